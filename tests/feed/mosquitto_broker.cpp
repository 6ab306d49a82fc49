/*
 * Runs a real mosquitto process and its command-line tools for the feed's tests. The first Start
 * picks a free loopback port, writes a default login, and under TLS makes a CA, a server
 * certificate and, if asked, a client certificate with openssl, then writes the configuration;
 * later starts reuse that file and port, so persisted sessions survive. Start then waits until the
 * port accepts connections. SetLogin and SetAcl rewrite their files and send SIGHUP to a running
 * broker so it reads them again. PublishOnce and Subscriber drive mosquitto_pub and mosquitto_sub
 * against the same port, and Subscriber turns their printed lines into Received messages.
 */
#include "mosquitto_broker.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <pwd.h>
#include <set>
#include <signal.h>
#include <unistd.h>

namespace {

// What the broker keeps for a subscriber that is away: as good as no limit. Not 0 ("no limit"):
// with it, Mosquitto before 2.0.22 drops a client's connection right after each publish its ACL
// refuses, and the refusal (PUBACK 0x87) may or may not reach the client first.
constexpr int kMaxQueued = 1000000;

// Listening on port 0 lets the system choose a free port; the server closes when it goes out of
// scope, which frees the port for mosquitto. Returns 0 when listening fails.
int FreePort()
{
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

// A readiness probe: true only when a TCP connection to loopback succeeds within 200 ms.
bool Accepts(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    return socket.waitForConnected(200);
}

}  // namespace

MosquittoBroker::MosquittoBroker(const QString& folder, Security security)
    : folder_(folder), security_(security)
{
    // Output is appended to mosquitto.log, the file the configuration also logs to and Log()
    // reads, so the text from every start and stop builds up in one place.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(QDir(folder_).filePath(QStringLiteral("mosquitto.log")),
                                   QIODevice::Append);
}

MosquittoBroker::~MosquittoBroker() { Stop(); }

// Fails on a 30 s timeout, a crash or a non-zero exit code, and puts the program name and its
// merged output in problem_ for the test to print.
bool MosquittoBroker::Run(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        problem_ = program + QStringLiteral(" failed: ") + QString::fromUtf8(tool.readAll());
        return false;
    }
    return true;
}

// The order matters: the CA must exist first because issue signs with ca.key and ca.crt. The &&
// chain stops at the first failing step, and the client certificate is made only for
// TlsAndClientCertificate. If server.ext cannot be opened, this returns false without setting
// problem_.
bool MosquittoBroker::MakeCertificates()
{
    const QDir dir(folder_);
    auto path = [&](const QString& name) { return dir.filePath(name); };
    QFile extensions(path(QStringLiteral("server.ext")));
    if (!extensions.open(QIODevice::WriteOnly))
        return false;
    extensions.write(serverCertificate_ == ServerCertificate::OtherName
                         ? "subjectAltName=DNS:otro.example\n"
                         : "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    extensions.close();
    const QString openssl = QStringLiteral("openssl");
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // A key and a certificate signed by the test's CA: <name>.key, <name>.crt.
    auto issue = [&](const QString& name, const QString& subject, const QStringList& extra) {
        // Two steps: req makes the key and a signing request, then x509 signs it with the CA;
        // -CAcreateserial creates the serial file on the first signing.
        return Run(openssl, QStringList{QStringLiteral("req")} + ec +
                                QStringList{QStringLiteral("-keyout"), path(name + QStringLiteral(".key")),
                                            QStringLiteral("-out"), path(name + QStringLiteral(".csr")),
                                            QStringLiteral("-subj"), subject}) &&
               Run(openssl, QStringList{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                                        path(name + QStringLiteral(".csr")), QStringLiteral("-CA"), CaFile(),
                                        QStringLiteral("-CAkey"), path(QStringLiteral("ca.key")),
                                        QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                                        path(name + QStringLiteral(".crt")), QStringLiteral("-days"),
                                        // valid until the moment it is made: expired a second later
                                        name == QStringLiteral("server") &&
                                                serverCertificate_ == ServerCertificate::Expired
                                            ? QStringLiteral("0")
                                            : QStringLiteral("2")} +
                                extra);
    };
    // The CA is self-signed and valid for two days, long enough for any test run.
    return Run(openssl,
               QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                   QStringList{QStringLiteral("-keyout"), path(QStringLiteral("ca.key")),
                               QStringLiteral("-out"), CaFile(), QStringLiteral("-days"), QStringLiteral("2"),
                               QStringLiteral("-subj"), QStringLiteral("/CN=Planta CA")}) &&
           issue(QStringLiteral("server"),
                 serverCertificate_ == ServerCertificate::OtherName ? QStringLiteral("/CN=otro.example")
                                                                    : QStringLiteral("/CN=localhost"),
                 {QStringLiteral("-extfile"), path(QStringLiteral("server.ext"))}) &&
           (security_ != Security::TlsAndClientCertificate ||
            issue(QStringLiteral("client"), QStringLiteral("/CN=L1"), {}));
}

QString MosquittoBroker::CaFile() const { return QDir(folder_).filePath(QStringLiteral("ca.crt")); }
QString MosquittoBroker::ClientCertificateFile() const
{
    return QDir(folder_).filePath(QStringLiteral("client.crt"));
}
QString MosquittoBroker::ClientKeyFile() const
{
    return QDir(folder_).filePath(QStringLiteral("client.key"));
}

QString MosquittoBroker::Log() const
{
    QFile file(QDir(folder_).filePath(QStringLiteral("mosquitto.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// mosquitto_passwd -b takes the password on the command line. -c is added only when no file exists
// yet, because -c starts a new file and would drop earlier logins.
bool MosquittoBroker::SetLogin(const QString& user, const QString& password)
{
    const QString file = QDir(folder_).filePath(QStringLiteral("passwd"));
    QStringList arguments{QStringLiteral("-b"), file, user, password};
    if (!QFile::exists(file))
        arguments.prepend(QStringLiteral("-c"));
    if (!Run(QStringLiteral("mosquitto_passwd"), arguments))
        return false;
    if (process_.state() == QProcess::Running)
        ::kill(pid_t(process_.processId()), SIGHUP);  // reads the password file again
    return true;
}

bool MosquittoBroker::Start()
{
    const QDir dir(folder_);
    // Only the first Start writes the configuration, so AddConfig, SetServerCertificate and the
    // choice of ACL must come before it. Later starts keep the same port and folder, and with them
    // the persisted sessions.
    if (port_ == 0) {
        port_ = FreePort();
        // The default login is added only when no password file exists yet, so logins set with
        // SetLogin before the first start are kept as they are.
        if (!QFile::exists(dir.filePath(QStringLiteral("passwd"))) &&
            !SetLogin(QString::fromLatin1(kUser), QString::fromLatin1(kPassword)))
            return false;
        if (Tls() && !MakeCertificates())
            return false;
        QFile config(dir.filePath(QStringLiteral("mosquitto.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        QByteArray text = "listener " + QByteArray::number(port_) + " 127.0.0.1\n" +
                          "allow_anonymous false\npassword_file " +
                          dir.filePath(QStringLiteral("passwd")).toUtf8() +
                          "\npersistence true\npersistence_location " + folder_.toUtf8() +
                          "/\nmax_queued_messages " + QByteArray::number(kMaxQueued) + "\nlog_dest file " +
                          dir.filePath(QStringLiteral("mosquitto.log")).toUtf8() +
                          "\nlog_type error\nlog_type warning\n"
                          "log_type notice\nlog_type information\n";
        // Started as root, the broker would become the user "mosquitto", who cannot read this
        // test's private folder: it stays whoever runs the test.
        if (const passwd* user = getpwuid(geteuid()))
            text += "user " + QByteArray(user->pw_name) + "\n";
        if (acl_)
            text += "acl_file " + dir.filePath(QStringLiteral("acl")).toUtf8() + "\n";
        // Lines from AddConfig follow the base lines.
        text += extraConfig_;
        if (security_ == Security::TlsAndClientCertificate)
            text += "require_certificate true\n";
        if (Tls())
            text += "cafile " + CaFile().toUtf8() + "\ncertfile " +
                    dir.filePath(QStringLiteral("server.crt")).toUtf8() + "\nkeyfile " +
                    dir.filePath(QStringLiteral("server.key")).toUtf8() + "\n";
        config.write(text);
    }
    process_.start(QStringLiteral("mosquitto"),
                   {QStringLiteral("-c"), dir.filePath(QStringLiteral("mosquitto.conf"))});
    if (!process_.waitForStarted(5000)) {
        problem_ = QStringLiteral("mosquitto did not start: ") + process_.errorString();
        return false;
    }
    // The wait ends early if the process exits, so the state is checked again afterwards. A broker
    // that died while binding fails here, and its log becomes the problem text.
    if (!WaitUntil([&] { return Accepts(port_) || process_.state() != QProcess::Running; }, 10000) ||
        process_.state() != QProcess::Running) {
        problem_ = QStringLiteral("mosquitto does not listen: ") + Log();
        return false;
    }
    return true;
}

// SIGTERM lets mosquitto save its sessions and queued messages; after 10 s it is killed.
void MosquittoBroker::Stop()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// SIGKILL gives the broker no chance to save, which is how a crash is imitated.
void MosquittoBroker::Kill()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.kill();
    process_.waitForFinished(5000);
}

bool MosquittoBroker::SetAcl(const QByteArray& text)
{
    QFile file(QDir(folder_).filePath(QStringLiteral("acl")));
    // A short write counts as a failure. acl_ is set only after the file is written, and Start
    // reads acl_ to add the acl_file line.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    file.close();
    acl_ = true;
    if (process_.state() == QProcess::Running)
        ::kill(pid_t(process_.processId()), SIGHUP);  // reads the ACL file again
    return true;
}

// Under TLS the tool connects by the name localhost so the server certificate's name matches;
// otherwise it uses 127.0.0.1. The result is true only when mosquitto_pub exits with 0 within 10
// s.
bool PublishOnce(const MosquittoBroker& broker, const QString& topic, const QByteArray& payload,
                 const QString& user, const QString& password)
{
    QProcess tool;
    QStringList arguments{
        QStringLiteral("-h"), broker.Tls() ? QStringLiteral("localhost") : QStringLiteral("127.0.0.1"),
        QStringLiteral("-p"), QString::number(broker.Port()),
        QStringLiteral("-u"), user,
        QStringLiteral("-P"), password,
        QStringLiteral("-q"), QStringLiteral("1"),
        QStringLiteral("-t"), topic,
        QStringLiteral("-m"), QString::fromUtf8(payload)};
    if (broker.Tls())
        arguments << QStringLiteral("--cafile") << broker.CaFile();
    tool.start(QStringLiteral("mosquitto_pub"), arguments);
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// A payload that is not a JSON object gives an empty object.
QJsonObject Received::Json() const { return QJsonDocument::fromJson(payload).object(); }

Subscriber::Subscriber(const MosquittoBroker& broker, const QString& topic, const QString& id)
    : Subscriber(broker, topic, id, QString::fromLatin1(MosquittoBroker::kUser),
                 QString::fromLatin1(MosquittoBroker::kPassword))
{}

// -c with a fixed -i id makes the broker keep the session, so QoS 1 messages sent while the
// subscriber is away arrive when one with the same id comes back. -F "%t %p" prints each message
// as its topic, a space and the payload on one line. A client certificate is passed whenever its
// file exists.
Subscriber::Subscriber(const MosquittoBroker& broker, const QString& topic, const QString& id,
                       const QString& user, const QString& password)
{
    const bool tls = broker.Tls();
    QStringList arguments{QStringLiteral("-h"),
                          tls ? QStringLiteral("localhost") : QStringLiteral("127.0.0.1"),
                          QStringLiteral("-p"),
                          QString::number(broker.Port()),
                          QStringLiteral("-u"),
                          user,
                          QStringLiteral("-P"),
                          password,
                          QStringLiteral("-q"),
                          QStringLiteral("1"),
                          QStringLiteral("-c"),
                          QStringLiteral("-i"),
                          id,
                          QStringLiteral("-t"),
                          topic,
                          QStringLiteral("-F"),
                          QStringLiteral("%t %p")};
    if (tls)
        arguments << QStringLiteral("--cafile") << broker.CaFile();
    if (QFile::exists(broker.ClientCertificateFile()))
        arguments << QStringLiteral("--cert") << broker.ClientCertificateFile() << QStringLiteral("--key")
                  << broker.ClientKeyFile();
    process_.start(QStringLiteral("mosquitto_sub"), arguments);
    // started_ says only that the process was launched, not that it has connected or subscribed.
    started_ = process_.waitForStarted(5000);
}

// Asks mosquitto_sub to end, kills it after 3 s if it has not, then waits once more so no process
// is left behind.
Subscriber::~Subscriber()
{
    process_.terminate();
    if (!process_.waitForFinished(3000))
        process_.kill();
    process_.waitForFinished(3000);
}

// New output is added to pending_, and only complete lines are taken, so a partial line waits for
// the next call. Each line is split at its first space: "a/b {\"seq\":1}" gives topic "a/b" and
// payload "{\"seq\":1}". A line with no space, or one that starts with a space, is dropped.
const std::vector<Received>& Subscriber::Messages()
{
    pending_ += process_.readAllStandardOutput();
    qsizetype end;
    while ((end = pending_.indexOf('\n')) >= 0) {
        const QByteArray line = pending_.left(end);
        pending_.remove(0, end + 1);
        const qsizetype space = line.indexOf(' ');
        if (space > 0)
            messages_.push_back({QString::fromUtf8(line.left(space)), line.mid(space + 1)});
    }
    return messages_;
}

// A payload without a "seq" number gives 0.
std::vector<int64_t> Subscriber::Seqs(const QString& topic)
{
    std::vector<int64_t> seqs;
    for (const Received& message : Messages())
        if (message.topic == topic)
            seqs.push_back(message.Json().value(QStringLiteral("seq")).toInteger());
    return seqs;
}

// Keeps the first occurrence of each seq in arrival order, so the QoS 1 redeliveries 3, 4, 3, 5
// give 3, 4, 5.
std::vector<int64_t> Subscriber::DistinctSeqs(const QString& topic)
{
    std::vector<int64_t> distinct;
    std::set<int64_t> seen;
    for (int64_t seq : Seqs(topic))
        if (seen.insert(seq).second)
            distinct.push_back(seq);
    return distinct;
}
