// The feed's settings from the [mqtt] section: defaults, TLS's port, values that cannot be used,
// and the password kept out of what is logged.

#include "feed/feed_settings.h"
#include "support/temp_settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace feed;

namespace {

using Values = QHash<QString, QString>;

struct Case {
    const char* what;
    Values values;
    bool enabled;
    int port;
    QString clientId;
    bool tls;
    QString prefix;
    bool problem;
};

}  // namespace

// Each row gives the [mqtt] values handed in and what must come out; `problem` true means the
// settings carry a non-empty problem text, while the other fields show the value actually used
// after a bad one is refused.
TEST(FeedSettingsTest, ValuesAndDefaults)
{
    // Worked rows: no section gives a disabled feed; "tls on" without a port gives 8883; "port
    // zero under tls" keeps 8883 yet reports a problem; "/planta/norte/" loses both outer slashes;
    // "planta/#" is refused and the default prefix stays.
    const Case cases[] = {
        {"no section: off", {}, false, 1883, "L1", false, "corvalen", false},
        {"host only", {{"host", " broker.planta "}}, true, 1883, "L1", false, "corvalen", false},
        {"tls takes 8883", {{"host", "b"}, {"tls", "on"}}, true, 8883, "L1", true, "corvalen", false},
        {"tls written as sí", {{"host", "b"}, {"tls", "Sí"}}, true, 8883, "L1", true, "corvalen", false},
        {"tls off", {{"host", "b"}, {"tls", "0"}}, true, 1883, "L1", false, "corvalen", false},
        {"port given with tls",
         {{"host", "b"}, {"tls", "true"}, {"port", "9001"}},
         true,
         9001,
         "L1",
         true,
         "corvalen",
         false},
        {"port not a number", {{"host", "b"}, {"port", "mil"}}, true, 1883, "L1", false, "corvalen", true},
        {"port out of range", {{"host", "b"}, {"port", "70000"}}, true, 1883, "L1", false, "corvalen", true},
        {"port zero under tls",
         {{"host", "b"}, {"tls", "on"}, {"port", "0"}},
         true,
         8883,
         "L1",
         true,
         "corvalen",
         true},
        {"tls unknown", {{"host", "b"}, {"tls", "quizá"}}, true, 1883, "L1", false, "corvalen", true},
        {"client id given",
         {{"host", "b"}, {"client_id", "corte-3"}},
         true,
         1883,
         "corte-3",
         false,
         "corvalen",
         false},
        {"prefix slashes trimmed",
         {{"host", "b"}, {"prefix", "/planta/norte/"}},
         true,
         1883,
         "L1",
         false,
         "planta/norte",
         false},
        {"prefix wildcard refused",
         {{"host", "b"}, {"prefix", "planta/#"}},
         true,
         1883,
         "L1",
         false,
         "corvalen",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The station id passed here, "L1", is the client id whenever `client_id` is absent, as
        // the expected column shows for every row but one.
        const FeedSettings settings = FeedSettingsFrom(c.values, QStringLiteral("L1"));
        EXPECT_EQ(settings.Enabled(), c.enabled);
        EXPECT_EQ(settings.port, c.port);
        EXPECT_EQ(settings.clientId, c.clientId);
        EXPECT_EQ(settings.tls, c.tls);
        EXPECT_EQ(settings.prefix, c.prefix);
        // On a mismatch the problem text is printed, so a wrong or missing message can be read
        // from the failure.
        EXPECT_EQ(!settings.problem.isEmpty(), c.problem) << settings.problem.toStdString();
    }
}

TEST(FeedSettingsTest, AKeepAliveOutsideOneToAnHourIsTheDefault)
{
    // Zero, one past an hour, a negative and a non-number each fall back to 30 seconds, and each
    // one names keepalive in the problem.
    for (const char* text : {"0", "3601", "-5", "diez"}) {
        const FeedSettings settings =
            FeedSettingsFrom({{"host", "b"}, {"keepalive", text}}, QStringLiteral("L1"));
        EXPECT_EQ(settings.keepAliveSeconds, 30) << text;
        EXPECT_TRUE(settings.problem.contains(QStringLiteral("keepalive"))) << text;
    }
    // One second is the lowest value kept as written.
    EXPECT_EQ(FeedSettingsFrom({{"host", "b"}, {"keepalive", "1"}}, QStringLiteral("L1")).keepAliveSeconds,
              1);
}

TEST(FeedSettingsTest, ReadFromTheStoreWithThePasswordKeptOutOfTheLog)
{
    // TempSettings gives this test a store of its own; before anything is written the feed reads
    // as disabled.
    TempSettings store;
    const QString station = QStringLiteral("L2");
    EXPECT_FALSE(ReadFeedSettings(station).Enabled());

    const Values values{{"host", "10.0.0.5"},  {"user", "linea"},     {"password", "s3creto"},
                        {"tls", "on"},         {"ca_file", "ca.pem"}, {"cert_file", "c.pem"},
                        {"key_file", "k.pem"}, {"prefix", "planta"},  {"keepalive", "12"}};
    // Each pair goes through WriteSetting into the [mqtt] section, the same path the console uses.
    for (auto it = values.begin(); it != values.end(); ++it)
        WriteSetting(QStringLiteral("mqtt"), it.key(), it.value());
    const FeedSettings settings = ReadFeedSettings(station);
    EXPECT_TRUE(settings.Enabled());
    EXPECT_EQ(settings.host, "10.0.0.5");
    // "tls" on with no port given gives 8883, and with no client_id the station id is used.
    EXPECT_EQ(settings.port, 8883);
    EXPECT_EQ(settings.clientId, station);
    EXPECT_EQ(settings.user, "linea");
    EXPECT_EQ(settings.password, "s3creto");
    EXPECT_EQ(settings.caFile, "ca.pem");
    EXPECT_EQ(settings.certFile, "c.pem");
    EXPECT_EQ(settings.keyFile, "k.pem");
    EXPECT_EQ(settings.prefix, "planta");
    EXPECT_EQ(settings.keepAliveSeconds, 12);
    // Describe must show host:port and the user, but the password must not appear in the text that
    // is logged.
    const QString described = settings.Describe();
    EXPECT_TRUE(described.contains("10.0.0.5:8883")) << described.toStdString();
    EXPECT_TRUE(described.contains("linea")) << described.toStdString();
    EXPECT_FALSE(described.contains("s3creto")) << described.toStdString();
}

// The settings file holding the broker's password is for its owner's eyes: made so when the
// console writes it, and narrowed when the feed reads one an integrator wrote readable by all.
// A file without a password keeps the permissions it was given.
TEST(FeedSettingsTest, ASettingsFileHoldingThePasswordIsReadableByItsOwnerAlone)
{
    const QFileDevice::Permissions forAll =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // Returns only the permission bits (for example 0600), or -1 when stat fails, so a missing
    // file cannot pass for any mode.
    auto mode = [](const QString& path) {
        struct stat status {};
        return ::stat(path.toLocal8Bit().constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
    };
    {
        TempSettings store;
        WriteSetting(QStringLiteral("config"), QStringLiteral("import_dir"), QStringLiteral("/listas"));
        // Widened to 0644 by hand; a later write without a password must leave that mode alone.
        ASSERT_TRUE(QFile::setPermissions(store.Path(), forAll));
        WriteSetting(QStringLiteral("config"), QStringLiteral("import_dir"), QStringLiteral("/listas/2"));
        EXPECT_EQ(mode(store.Path()), 0644);

        // Once a password is in the file it becomes 0600, and a later write of an unrelated key
        // keeps it at 0600.
        WriteSetting(QStringLiteral("mqtt"), QStringLiteral("password"), QStringLiteral("s3creto"));
        EXPECT_EQ(mode(store.Path()), 0600);
        WriteSetting(QStringLiteral("config"), QStringLiteral("import_dir"), QStringLiteral("/listas/3"));
        EXPECT_EQ(mode(store.Path()), 0600);
    }
    {
        TempSettings store;
        QFile file(store.Path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Written straight to disk, not through WriteSetting, so only ReadFeedSettings can be the
        // one that narrows the mode to 0600.
        file.write("[mqtt]\nhost=10.0.0.5\nuser=linea\npassword=s3creto\n");
        file.close();
        ASSERT_TRUE(QFile::setPermissions(store.Path(), forAll));
        EXPECT_EQ(ReadFeedSettings(QStringLiteral("L1")).password, "s3creto");
        EXPECT_EQ(mode(store.Path()), 0600);
    }
}

TEST(FeedSettingsTest, ThePasswordFromAFileWinsAndAFileThatCannotBeReadIsNamed)
{
    QTemporaryDir folder;
    QFile secret(folder.filePath(QStringLiteral("broker.pass")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    // The file ends its first line with CRLF and has a second line: only "de-fichero" is taken,
    // with no carriage return, and it wins over `password`.
    secret.write("de-fichero\r\nsegunda linea\n");
    secret.close();
    FeedSettings settings = FeedSettingsFrom(
        {{"host", "b"}, {"password", "en-ajustes"}, {"password_file", secret.fileName()}}, "L1");
    EXPECT_EQ(settings.password, "de-fichero");
    EXPECT_TRUE(settings.problem.isEmpty());

    // A password file that does not exist leaves the password empty and puts its path in the
    // problem.
    settings = FeedSettingsFrom({{"host", "b"}, {"password_file", folder.filePath("no-existe")}}, "L1");
    EXPECT_TRUE(settings.password.isEmpty());
    EXPECT_TRUE(settings.problem.contains("no-existe")) << settings.problem.toStdString();
}
