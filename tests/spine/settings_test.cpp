/*
 * Checks the settings store, which keeps text values by section and name in a file, and the
 * machine settings read from it. TempSettings gives each test, and each table case, its own store
 * file, so every read starts from a missing store and no value leaks between tests. ReadSetting
 * returns its third argument when nothing is stored and throws ESettingsError when the stored
 * value is not text. ReadLinkOptions and ReadMachineWaitingMs turn stored text into link and run
 * options, falling back on their defaults for unusable values.
 */
#include "app/machine_settings.h"
#include "common/settings.h"
#include "run/run.h"
#include "support/temp_settings.h"

#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QSettings>
#include <gtest/gtest.h>

namespace {

TEST(SettingsStore, MissingStoreGivesTheDefaultAndWriteThenReadGivesTheValue)
{
    // Before any write the store file does not exist, and reading returns the default.
    TempSettings temp;
    EXPECT_EQ(ReadSetting(QStringLiteral("config"), QStringLiteral("import_dir"), QStringLiteral("C:\\")),
              QStringLiteral("C:\\"));

    WriteSetting(QStringLiteral("config"), QStringLiteral("import_dir"),
                 QStringLiteral("/home/op/pedidos ñ"));
    // The first write creates the store file at temp.Path().
    EXPECT_TRUE(QFileInfo::exists(temp.Path()));
    EXPECT_EQ(ReadSetting(QStringLiteral("config"), QStringLiteral("import_dir"), QStringLiteral("C:\\")),
              QStringLiteral("/home/op/pedidos ñ"));
    // Another name and another section stay at their defaults.
    EXPECT_EQ(ReadSetting(QStringLiteral("config"), QStringLiteral("other"), QStringLiteral("d")),
              QStringLiteral("d"));
    EXPECT_EQ(ReadSetting(QStringLiteral("ports"), QStringLiteral("import_dir"), QStringLiteral("d")),
              QStringLiteral("d"));
}

TEST(SettingsStore, EmptyValueAndValueWithNulAreText)
{
    TempSettings temp;
    // An empty stored value is present text: it comes back empty rather than as the default "x".
    WriteSetting(QStringLiteral("config"), QStringLiteral("import_dir"), QString());
    EXPECT_EQ(ReadSetting(QStringLiteral("config"), QStringLiteral("import_dir"), QStringLiteral("x")),
              QString());

    // A stored NUL ends the text, so only "abc" is read back.
    WriteSetting(QStringLiteral("config"), QStringLiteral("import_dir"),
                 QStringLiteral("abc") + QChar(u'\0') + QStringLiteral("def"));
    EXPECT_EQ(ReadSetting(QStringLiteral("config"), QStringLiteral("import_dir"), QStringLiteral("x")),
              QStringLiteral("abc"));
}

TEST(SettingsStore, ValueOfAnotherTypeIsAnErrorNamingTheValue)
{
    TempSettings temp;
    {
        // A value written by someone else as a non-text type (on the registry: a DWORD).
        QSettings other(temp.Path(), QSettings::IniFormat);
        // A QPoint written through QSettings is not stored as text, so ReadSetting must reject it.
        other.setValue(QStringLiteral("config/import_dir"), QVariant::fromValue(QPoint(3, 4)));
        other.sync();
    }
    try {
        ReadSetting(QStringLiteral("config"), QStringLiteral("import_dir"), QStringLiteral("C:\\"));
        // This line is reached only if ReadSetting did not throw.
        FAIL() << "no error";
    } catch (const ESettingsError& e) {
        EXPECT_STREQ(e.what(), "Invalid data type for 'import_dir'");
    }
}

TEST(SettingsStore, ReadsAValueWrittenByHandInTheStoreFile)
{
    TempSettings temp;
    QFile file(temp.Path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The INI file doubles the backslash as an escape, so the value reads back with a single one.
    file.write("[config]\nimport_dir=D:\\\\Pedidos\n");
    file.close();
    EXPECT_EQ(ReadSetting(QStringLiteral("config"), QStringLiteral("import_dir"), QStringLiteral("C:\\")),
              QStringLiteral("D:\\Pedidos"));
}

}  // namespace

// The integrator's poll interval is taken only with the fast read, and only a whole number of
// milliseconds from 20 to 1000; anything else leaves the interval the program was given.
TEST(MachineSettings, ThePollIntervalNeedsTheFastReadAndAUsableValue)
{
    // The first two columns are the stored texts, nullptr meaning nothing is written; the last two
    // are the expected options.
    const struct {
        const char* fastRead;  // nullptr: not set
        const char* interval;
        bool fast;
        int pollIntervalMs;
    } cases[] = {
        {nullptr, nullptr, false, 1000},  {"1", nullptr, true, 1000}, {"1", "250", true, 250},
        {"1", "20", true, 20},            {"1", "19", true, 1000},    {"1", "1001", true, 1000},
        {"1", "0,5", true, 1000},         {"1", " 100 ", true, 100},  {nullptr, "250", false, 1000},
        {"0", "250", false, 1000},
    };
    // 19 and 1001 are just outside the accepted range. "0,5" is not a whole number, while the
    // blanks around " 100 " are trimmed. An interval is ignored when the fast read is missing or
    // "0".
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fastRead ? c.fastRead : "-") + " " + (c.interval ? c.interval : "-"));
        TempSettings temp;
        if (c.fastRead)
            WriteSetting(QStringLiteral("hostlink"), QStringLiteral("fast_read"), QString::fromLatin1(c.fastRead));
        if (c.interval)
            WriteSetting(QStringLiteral("hostlink"), QStringLiteral("poll_interval_ms"),
                         QString::fromLatin1(c.interval));
        // 1000 is the interval the program was given. It comes back whenever the stored interval
        // is not taken.
        const plc::LinkOptions options = app::ReadLinkOptions(1000);
        EXPECT_EQ(options.fastRead, c.fast);
        EXPECT_EQ(options.pollIntervalMs, c.pollIntervalMs);
    }
}

TEST(MachineSettings, TheMachineWaitingTime)
{
    const struct {
        const char* seconds;
        qint64 ms;
    } cases[] = {{nullptr, run::Run::kDefaultMachineWaitingMs}, {"45", 45000}, {"0", 0}, {"-1", 30000}, {"x", 30000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds ? c.seconds : "-");
        TempSettings temp;
        if (c.seconds)
            WriteSetting(QStringLiteral("machine"), QStringLiteral("waiting_s"), QString::fromLatin1(c.seconds));
        // A fresh TempSettings per case means the missing-value case really reads an empty store.
        EXPECT_EQ(app::ReadMachineWaitingMs(), c.ms);
    }
}
