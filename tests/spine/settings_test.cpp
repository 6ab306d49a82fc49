#include "common/settings.h"
#include "support/temp_settings.h"

#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QSettings>
#include <gtest/gtest.h>

namespace {

TEST(SettingsStore, MissingStoreGivesTheDefaultAndWriteThenReadGivesTheValue)
{
    TempSettings temp;
    EXPECT_EQ(ReadSetting(QStringLiteral("config"), QStringLiteral("import_dir"), QStringLiteral("C:\\")),
              QStringLiteral("C:\\"));

    WriteSetting(QStringLiteral("config"), QStringLiteral("import_dir"),
                 QStringLiteral("/home/op/pedidos ñ"));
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
    WriteSetting(QStringLiteral("config"), QStringLiteral("import_dir"), QString());
    EXPECT_EQ(ReadSetting(QStringLiteral("config"), QStringLiteral("import_dir"), QStringLiteral("x")),
              QString());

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
        other.setValue(QStringLiteral("config/import_dir"), QVariant::fromValue(QPoint(3, 4)));
        other.sync();
    }
    try {
        ReadSetting(QStringLiteral("config"), QStringLiteral("import_dir"), QStringLiteral("C:\\"));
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
    file.write("[config]\nimport_dir=D:\\\\Pedidos\n");
    file.close();
    EXPECT_EQ(ReadSetting(QStringLiteral("config"), QStringLiteral("import_dir"), QStringLiteral("C:\\")),
              QStringLiteral("D:\\Pedidos"));
}

}  // namespace
