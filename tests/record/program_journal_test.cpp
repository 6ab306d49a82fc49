// The program opens its journal at start-up: beside the settings, or where the settings store
// says, in WAL mode and with the schema, before the operator has done anything.

#include "journal_reader.h"

#include "app/program.h"
#include "common/settings.h"
#include "console/main_window.h"
#include "record/journal.h"
#include "record/station_lock.h"
#include "support/temp_settings.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// Waits until the journal at `path` has its schema; false after 20 s.
bool WaitForJournal(const QString& path, QProcess& program)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000 && program.state() == QProcess::Running) {
        if (QFileInfo(path).size() > 0 &&
            JournalReader(path).Value(QStringLiteral("SELECT version FROM schema_version")).toInt() ==
                record::Journal::kSchemaVersion)
            return true;
        QThread::msleep(50);
    }
    return false;
}

// The console program started with the settings folder under `temp` (the built-in machine), beside
// the build's station file (station L1, connected at start).
void StartConsole(QProcess& program, const QTemporaryDir& temp)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), temp.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(CORVALEN_LITE_PATH), QStringList{});
    ASSERT_TRUE(program.waitForStarted(10000));
}

// Ends a console this test started, by its process id, the hard way (as a crash or a power cut).
void Kill(QProcess& program)
{
    program.kill();
    program.waitForFinished(10000);
}

}  // namespace

// A station runs in one console at a time. A second console started on the station of a running
// one (by mistake) says which console has it and opens nothing: it does not resume the list the
// first one has, and writes nothing into the journal. Once the first console is gone (killed, so
// only the system lets go of its lock), the next start takes the station.
TEST(ProgramJournal, ASecondConsoleOnTheSameStationOpensNothing)
{
    QTemporaryDir temp;
    ASSERT_TRUE(QDir().mkpath(temp.filePath(QStringLiteral("config/Corvalen"))));
    {
        QFile ini(temp.filePath(QStringLiteral("config/Corvalen/corvalen.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[easycom]\nmachine=builtin\n");
    }
    // A list of the station with pieces to make: each console that starts on it resumes it.
    const QString path = temp.filePath(QStringLiteral("config/Corvalen/produccion.sqlite"));
    {
        record::Journal journal;
        ASSERT_TRUE(journal.Open(path)) << journal.Problem().toStdString();
        const run::CutListSheet sheet{{"Referencia", "Longitud", "Piezas", "Hechas", "Medido"},
                                      {80, 80, 80, 80, 80},
                                      {{"R-1", "1000", "3", "1", "1002"}}};
        run::RunEvent loaded;
        loaded.kind = run::RunEvent::Kind::ListLoaded;
        loaded.value = 1;
        ASSERT_TRUE(journal.RecordList(
            {QStringLiteral("L1"), QStringLiteral("Linea 1"), QStringLiteral("/l/p.xls")}, loaded, sheet));
    }
    auto count = [&path](const char* where) {
        return JournalReader(path)
            .Value(QStringLiteral("SELECT count(*) FROM journal WHERE %1").arg(QString::fromLatin1(where)))
            .toInt();
    };

    QProcess first;
    ASSERT_NO_FATAL_FAILURE(StartConsole(first, temp));
    ASSERT_TRUE(WaitUntil([&] { return count("kind = 'list_resumed'") == 1; }, 20000));
    const int entries = count("1");

    QProcess second;
    ASSERT_NO_FATAL_FAILURE(StartConsole(second, temp));
    QString said;
    const bool refused = WaitUntil(
        [&] {
            said += QString::fromUtf8(second.readAllStandardError());
            return said.contains(QStringLiteral("ya está abierta"));
        },
        20000);
    QThread::msleep(1000);  // time to have resumed the list, had it opened anything
    const int resumedAfterSecond = count("kind = 'list_resumed'");
    const int entriesAfterSecond = count("1");
    const qint64 firstPid = first.processId();
    Kill(second);
    Kill(first);
    ASSERT_TRUE(refused) << said.toStdString();
    EXPECT_TRUE(said.contains(
        QStringLiteral("La estación «L1» ya está abierta en otra consola (proceso %1 en el equipo ")
            .arg(firstPid)))
        << said.toStdString();
    EXPECT_EQ(resumedAfterSecond, 1);
    EXPECT_EQ(entriesAfterSecond, entries);

    QProcess third;
    ASSERT_NO_FATAL_FAILURE(StartConsole(third, temp));
    QFile lock(record::StationLock::LockPath(path, QStringLiteral("L1")));
    const qint64 thirdPid = third.processId();
    const bool taken = WaitUntil(
        [&] {
            if (!lock.open(QIODevice::ReadOnly))
                return false;
            const bool mine = lock.readAll().contains("pid=" + QByteArray::number(thirdPid) + '\n');
            lock.close();
            return mine;
        },
        20000);
    const bool resumed = WaitUntil([&] { return count("kind = 'list_resumed'") == 2; }, 20000);
    const QString thirdSaid = QString::fromUtf8(third.readAllStandardError());
    Kill(third);
    EXPECT_TRUE(taken);
    EXPECT_TRUE(resumed);
    EXPECT_FALSE(thirdSaid.contains(QStringLiteral("ya está abierta"))) << thirdSaid.toStdString();
}

// A notice given at start-up (a journal that cannot be opened) belongs to the main window: it
// shows once the window is shown, as the window's own, in front of it; never mapped before the
// window and so behind it.
TEST(ProgramJournal, AStartUpNoticeStandsInFrontOfTheMainWindow)
{
    TempSettings settings;
    QTemporaryDir temp;
    const QString folder = temp.filePath(QStringLiteral("carpeta.sqlite"));
    ASSERT_TRUE(QDir().mkpath(folder));
    WriteSetting(QStringLiteral("record"), QStringLiteral("database"), folder);
    auto notices = [] {
        QList<QMessageBox*> boxes;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box != nullptr &&
                box->text().startsWith(QStringLiteral("No se puede guardar el registro de producción")))
                boxes << box;
        }
        return boxes;
    };

    app::Program program;
    ASSERT_EQ(notices().size(), 1);
    QMessageBox* box = notices()[0];
    EXPECT_FALSE(box->isVisible()) << "shown before its window";
    EXPECT_EQ(box->parentWidget(), &program.Window());

    program.Window().show();
    ASSERT_TRUE(WaitUntil([box] { return box->isVisible(); }, 5000));
    EXPECT_TRUE(program.Window().isVisible());
    ASSERT_NE(box->windowHandle(), nullptr);
    EXPECT_EQ(box->windowHandle()->transientParent(), program.Window().windowHandle());
    box->close();
}

TEST(ProgramJournal, OpensItsJournalAtStartUp)
{
    struct Case {
        const char* what;
        QString setting;  // [record] database; empty: none
        QString journal;  // relative to the temporary folder
    };
    const Case cases[] = {
        {"beside the settings", {}, QStringLiteral("config/Corvalen/produccion.sqlite")},
        {"where the settings say", QStringLiteral("%1/registros/linea1.sqlite"),
         QStringLiteral("registros/linea1.sqlite")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir temp;
        ASSERT_TRUE(QDir().mkpath(temp.filePath(QStringLiteral("config/Corvalen"))));
        QFile ini(temp.filePath(QStringLiteral("config/Corvalen/corvalen.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[easycom]\nmachine=builtin\n");
        if (!c.setting.isEmpty())
            ini.write(QStringLiteral("[record]\ndatabase=%1\n").arg(c.setting.arg(temp.path())).toUtf8());
        ini.close();

        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), temp.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(CORVALEN_LITE_PATH), QStringList{});
        ASSERT_TRUE(program.waitForStarted(10000));

        const QString path = temp.filePath(c.journal);
        const bool opened = WaitForJournal(path, program);
        program.kill();  // this test's own child, by its process id
        program.waitForFinished(10000);
        ASSERT_TRUE(opened) << path.toStdString();
        EXPECT_EQ(JournalReader(path).Value(QStringLiteral("PRAGMA journal_mode")).toString(),
                  QStringLiteral("wal"));
    }
}
