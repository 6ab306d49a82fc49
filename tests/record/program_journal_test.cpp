// The program opens its journal at start-up: beside the settings, or where the settings store
// says, in WAL mode and with the schema, before the operator has done anything.

#include "journal_reader.h"

#include "record/journal.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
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

}  // namespace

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
