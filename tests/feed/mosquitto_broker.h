#pragma once
// A real Mosquitto broker for the feed's tests, in a folder of its own, on a loopback port of its
// own: logins from a password file, sessions and queued messages kept across a stop and a start
// (as a plant's broker keeps them), and on request TLS with a CA and a server certificate made
// for the test. Also a subscriber (mosquitto_sub) that collects what arrives, as a plant's
// consumer would.

#include "support/wait_until.h"

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class MosquittoBroker {
public:
    static constexpr const char* kUser = "linea";
    static constexpr const char* kPassword = "Cable-2026";

    enum class Security {
        Plain,
        Tls,                      // TLS only, with a server certificate from the test's CA
        TlsAndClientCertificate,  // and every client shows a certificate from that CA too
    };
    // The server certificate the broker shows over TLS: one for the name the console asks for
    // (localhost, 127.0.0.1), one for another name, or one that has expired.
    enum class ServerCertificate { Good, OtherName, Expired };
    // `folder` holds the broker's files.
    MosquittoBroker(const QString& folder, Security security);
    ~MosquittoBroker();

    bool Start();  // the first start picks the port; later ones reuse it
    void Stop();   // as a service stop: it saves its sessions
    void Kill();   // as a crash or a power cut: what it had not saved is gone
    // Before the first start: lines added to the broker's configuration.
    void AddConfig(const QByteArray& lines) { extraConfig_ += lines; }
    void SetServerCertificate(ServerCertificate kind) { serverCertificate_ = kind; }
    // An ACL file (Mosquitto's format) from now on; a running broker reads it again. A broker
    // given none lets every login write and read everything.
    bool SetAcl(const QByteArray& text);
    // Adds (or changes) a login and has the running broker read the password file again.
    bool SetLogin(const QString& user, const QString& password);

    int Port() const { return port_; }
    bool Tls() const { return security_ != Security::Plain; }
    QString CaFile() const;
    // A client certificate from the test's CA (TlsAndClientCertificate), and its key.
    QString ClientCertificateFile() const;
    QString ClientKeyFile() const;
    QString Log() const;
    QString Problem() const { return problem_; }

private:
    bool Run(const QString& program, const QStringList& arguments);
    bool MakeCertificates();

    QString folder_;
    Security security_;
    ServerCertificate serverCertificate_ = ServerCertificate::Good;
    QByteArray extraConfig_;
    bool acl_ = false;
    int port_ = 0;
    QProcess process_;
    QString problem_;
};

// One message as the subscriber printed it.
struct Received {
    QString topic;
    QByteArray payload;
    QJsonObject Json() const;
};

// Publishes one message (QoS 1) as `user` with mosquitto_pub; false when it could not.
bool PublishOnce(const MosquittoBroker& broker, const QString& topic, const QByteArray& payload,
                 const QString& user = QString::fromLatin1(MosquittoBroker::kUser),
                 const QString& password = QString::fromLatin1(MosquittoBroker::kPassword));

class Subscriber {
public:
    // Follows `topic` on the broker with a session the broker keeps (QoS 1, clean session off).
    Subscriber(const MosquittoBroker& broker, const QString& topic, const QString& id);
    Subscriber(const MosquittoBroker& broker, const QString& topic, const QString& id, const QString& user,
               const QString& password);
    ~Subscriber();
    bool Started() const { return started_; }
    // Reads what arrived so far.
    const std::vector<Received>& Messages();
    // The seq of each message on `topic`, in the order they came, and with duplicates dropped.
    std::vector<int64_t> Seqs(const QString& topic);
    std::vector<int64_t> DistinctSeqs(const QString& topic);

private:
    QProcess process_;
    QByteArray pending_;
    std::vector<Received> messages_;
    bool started_ = false;
};
