/*
 * Builds a folder with a console program, its station file, settings and an eight-row cut list,
 * runs the program as a child process and queries the SQLite journal it keeps there. Start waits
 * on the child's standard error for a "running" line; StopMachine writes "stop" to its standard
 * input and waits for "stopped"; both append to one output buffer that Output also returns. Each
 * id query opens the journal under a fresh connection name and removes it before returning.
 */
#include "feed_console.h"

#include "mosquitto_broker.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <unistd.h>

namespace {

bool Write(const QString& path, const QByteArray& text)
{
    QFile file(path);
    // True only when the file opened and every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

std::vector<int64_t> Ids(const QString& journal, const QString& where)
{
    std::vector<int64_t> ids;
    // Qt keeps database connections under global names, so a unique one avoids clashing with any
    // other open connection.
    const QString name = QUuid::createUuid().toString();
    {
        // The inner scope ends the database and query objects before removeDatabase, which expects
        // no copies of the connection to remain.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(journal);
        if (db.open()) {
            QSqlQuery query(db);
            // The condition is pasted into the SQL as text; a journal that fails to open or to
            // answer yields an empty list.
            if (query.exec(QStringLiteral("SELECT id FROM journal WHERE ") + where +
                           QStringLiteral(" ORDER BY id")))
                while (query.next())
                    ids.push_back(query.value(0).toLongLong());
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ids;
}

}  // namespace

FeedConsole::FeedConsole(const QString& folder, const QString& stationId, int brokerPort, int piecesPerRow,
                         const QByteArray& moreSettings)
    : folder_(folder)
{
    const QDir dir(folder_);
    dir.mkpath(QStringLiteral("data"));
    dir.mkpath(QStringLiteral("config/Corvalen"));
    // The program beside its station file: a hard link where the file system allows, else a copy.
    const QString program = dir.filePath(QStringLiteral("console"));
    if (::link(CONSOLE_DRIVER_PATH, program.toLocal8Bit().constData()) != 0)
        QFile::copy(QStringLiteral(CONSOLE_DRIVER_PATH), program);
    // One station, named "Linea " plus its id, with autorun set.
    Write(dir.filePath(QStringLiteral("data/machines lite.xml")),
          "<estaciones>\n  <estacion name=\"Linea " + stationId.toUtf8() +
              "\" Serial=\"0\" Speed=\"4\" id=\"" + stationId.toUtf8() +
              "\" autorun=\"1\"/>\n</estaciones>\n");
    QByteArray settings = "[easycom]\nmachine=builtin\n";
    // A port of zero or below writes no [mqtt] section at all.
    if (brokerPort > 0)
        settings += "\n[mqtt]\nhost=127.0.0.1\nport=" + QByteArray::number(brokerPort) +
                    "\nuser=" + MosquittoBroker::kUser + "\npassword=" + MosquittoBroker::kPassword +
                    "\nkeepalive=2\n";
    // Appended last, after the machine and broker sections; the shift test passes a [report]
    // section here.
    settings += moreSettings;
    Write(dir.filePath(QStringLiteral("config/Corvalen/corvalen.ini")), settings);
    QByteArray list = "Referencia;Longitud (cm);Piezas;Hechas;Medido (cm)\n";
    // Rows K-1 to K-8, lengths 100 + 37k cm (100, 137, …, 359), each with piecesPerRow pieces and
    // none done.
    for (int k = 0; k < 8; ++k)
        list += "K-" + QByteArray::number(k + 1) + ';' + QByteArray::number(100 + 37 * k) + ';' +
                QByteArray::number(piecesPerRow) + ";0;0\n";
    Write(dir.filePath(QStringLiteral("pedido.csv")), list);
}

FeedConsole::~FeedConsole() { Kill(); }

QString FeedConsole::JournalPath() const
{
    return QDir(folder_).filePath(QStringLiteral("produccion.sqlite"));
}

bool FeedConsole::Start()
{
    const QDir dir(folder_);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points the child's configuration home at the folder written above; offscreen lets it run
    // with no display.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process_.setProcessEnvironment(environment);
    // Cleared so lines from an earlier run of the same folder cannot count as this start's
    // "running".
    output_.clear();
    process_.start(dir.filePath(QStringLiteral("console")),
                   {JournalPath(), dir.filePath(QStringLiteral("pedido.csv")), QStringLiteral("builtin")});
    if (!process_.waitForStarted(10000)) {
        problem_ = process_.errorString();
        return false;
    }
    // Stops on "running", on "finished" or on the child exiting; only "running" is success,
    // otherwise problem_ holds everything the child printed.
    const bool running = WaitUntil(
        [&] {
            output_ += process_.readAllStandardError();
            return output_.contains("running\n") || output_.contains("finished\n") ||
                   process_.state() != QProcess::Running;
        },
        60000);
    if (!running || !output_.contains("running\n")) {
        problem_ = QString::fromUtf8(output_);
        return false;
    }
    return true;
}

void FeedConsole::Kill()
{
    // Returns at once if the child is not running, so the destructor after an explicit Kill does
    // nothing.
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.kill();
    process_.waitForFinished(10000);
}

bool FeedConsole::StopMachine()
{
    // The answer comes on standard error, read into the same buffer Start uses.
    process_.write("stop\n");
    return WaitUntil(
        [&] {
            output_ += process_.readAllStandardError();
            return output_.contains("stopped\n");
        },
        10000);
}

QString FeedConsole::Output()
{
    output_ += process_.readAllStandardError();
    return QString::fromUtf8(output_);
}

std::vector<int64_t> FeedConsole::PieceIds() const
{
    return Ids(JournalPath(), QStringLiteral("kind = 'piece'"));
}
std::vector<int64_t> FeedConsole::EventIds() const
{
    return Ids(JournalPath(), QStringLiteral("kind <> 'piece'"));
}
std::vector<int64_t> FeedConsole::PieceIdsIn(const QDateTime& from, const QDateTime& to) const
{
    // Half-open range [from, to), both bounds turned to UTC ISO text with milliseconds and
    // compared against time_utc.
    return Ids(JournalPath(),
               QStringLiteral("kind = 'piece' AND time_utc >= '%1' AND time_utc < '%2'")
                   .arg(from.toUTC().toString(Qt::ISODateWithMs), to.toUTC().toString(Qt::ISODateWithMs)));
}
