// xls-dump prints the first worksheet as the cut list reads it.

#include "xls/workbook.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Holds the exit code and the decoded standard output and error of one xls-dump run.
struct DumpRun {
    int status;
    QString out, err;
};

DumpRun Dump(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The C locale fixes the output: a dot as decimal point and dates such as 29 Feb 2024
    // 00:00:00, whatever the machine's settings.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(CORVALEN_BINARY_DIR "/tools/xls-dump/xls-dump"), args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

DumpRun Dump(const QString& path) { return Dump(QStringList{path}); }

TEST(XlsDump, HeaderWidthsAndRowsUpToTheFirstEmptyCell)
{
    const DumpRun r = Dump(QStringLiteral(CORVALEN_FIXTURES_DIR "/xls/lista_libreoffice.xls"));
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // The dump prints the header, then the header columns' widths in pixels, then each row up to
    // its first empty cell. It stops at row 5, whose column A is empty, and row 4 ends after
    // column 5 because its column 6 is empty.
    EXPECT_EQ(
        r.out,
        QStringLiteral(
            "Referencia\tLongitud\tPiezas\tHechas\tMedido\tFecha de entrega\t¿Urgente?\tDoble\tEtiqueta\n"
            "156\t94\t94\t71\t188\t188\t188\t188\t188\n"
            "Cañón Ñandú-1\t1500\t3\t0\t0\t29 Feb 2024 00:00:00\tTrue\t3000\t0\n"
            "Pieza «B» ü\t1234.5\t0.1\t-7\t1E+20\t31 Dec 2023 18:30:00\t0\t#DIV/0!\t0\n"
            "P3\t123456789.123457\t0.000012345\t7\t31 Dec 1899 13:45:30\n"));
}

TEST(XlsDump, EscapesTabsLineFeedsAndBackslashes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("esc.xls"));
    xls::Workbook book;
    xls::Worksheet& sheet = book.AddSheet();
    sheet.SetText(1, 1, QStringLiteral("Ref\tA"));
    sheet.SetText(1, 2, QStringLiteral("C:\\listas"));
    sheet.SetText(2, 1, QStringLiteral("dos\nlíneas"));
    sheet.SetText(3, 2, QStringLiteral("sin referencia"));
    book.Save(path);
    const DumpRun r = Dump(path);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // Tab, line feed and backslash print as \t, \n and \\, and the two header columns get two
    // default widths of 80. Row 2 stops at its empty B2, and row 3 is not printed because A3 is
    // empty.
    EXPECT_EQ(r.out, QStringLiteral("Ref\\tA\tC:\\\\listas\n80\t80\ndos\\nlíneas\n"));
}

TEST(XlsDump, UnreadableFileOrEmptyA1IsOneLineOnStderr)
{
    QTemporaryDir dir;
    const QString emptyA1 = dir.filePath(QStringLiteral("vacia.xls"));
    xls::Workbook book;
    book.AddSheet().SetText(2, 1, QStringLiteral("A2"));
    book.Save(emptyA1);
    const QString garbage = dir.filePath(QStringLiteral("basura.xls"));
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(2048, '\0'));  // binary: neither a workbook nor a text list
    f.close();
    const struct {
        QString path;
        const char* reason;
    } cases[] = {
        {emptyA1, "A1"}, {garbage, "signature"}, {dir.filePath(QStringLiteral("no.xls")), "cannot open"}};
    for (const auto& c : cases) {
        const DumpRun r = Dump(c.path);
        EXPECT_EQ(r.status, 1) << c.path.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        // Each failure writes exactly one line on standard error and nothing on standard output.
        EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.reason))) << r.err.toStdString();
    }
}

// Only a regular file is read: a device would never end and a pipe with no writer would never
// open.
TEST(XlsDump, DevicesAndPipesAreRefusedAtOnce)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("tuberia.xls"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    // A character device, a pipe nobody writes to and a folder must each be refused before any
    // read, so the run ends instead of hanging until the 60 s wait gives up.
    for (const QString& path : {QStringLiteral("/dev/zero"), fifo, dir.path()}) {
        const DumpRun r = Dump(path);
        EXPECT_EQ(r.status, 1) << path.toStdString();
        EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("cannot read"))) << r.err.toStdString();
    }
}

// --help prints the usage and succeeds, naming every format the load reads (not only .xls); a
// call without exactly one file shows it as an error.
TEST(XlsDump, HelpAndUsage)
{
    for (const char* help : {"--help", "-h"}) {
        const DumpRun r = Dump(QStringList{QString::fromLatin1(help)});
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("usage: xls-dump FILE\n"))) << r.out.toStdString();
        // The space after .xls keeps it from matching inside .xlsx.
        for (const char* format : {".xls ", ".xlsx", ".ods", ".csv"})
            EXPECT_TRUE(r.out.contains(QString::fromLatin1(format))) << format << r.out.toStdString();
        EXPECT_FALSE(r.out.contains(QStringLiteral("Excel 97-2003 workbook"))) << r.out.toStdString();
        EXPECT_TRUE(r.err.isEmpty());
    }
    for (const QStringList& args :
         {QStringList{}, QStringList{QStringLiteral("a.xls"), QStringLiteral("b.xls")}}) {
        const DumpRun r = Dump(args);
        // Exit code 2 marks a wrong call, distinct from the 1 of a file that cannot be read.
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("usage: xls-dump"))) << r.err.toStdString();
    }
}

}  // namespace
