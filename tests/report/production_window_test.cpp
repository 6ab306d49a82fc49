// The report window on real journal files, opened as the console opens it (the one report window,
// on a station): what it shows, how it shows a read running in the background, a newer read
// taking the place of an older one, the window closed or destroyed while it reads or exports, and
// its exports read back by other programs (python3's csv module, xlrd).

#include "journal_file.h"
#include "report_window_support.h"

#include "report/deviation_chart.h"
#include "report/production_window.h"
#include "report/report_export.h"
#include "report/report_tables.h"
#include "report/shift.h"
#include "support/recording_dialogs.h"
#include "support/temp_settings.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QThreadPool>
#include <QValueAxis>

using namespace report;

namespace {

QByteArray RunPython(const QStringList& arguments)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), arguments);
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return python.readAllStandardOutput();
}

// Every line of a CSV file as python3's csv module reads it (UTF-8 with its mark, `;`).
QJsonArray ReadCsv(const QString& path)
{
    return QJsonDocument::fromJson(
               RunPython({QStringLiteral("-c"),
                          QStringLiteral("import csv, json, sys\n"
                                         "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                                         "    json.dump(list(csv.reader(f, delimiter=';', strict=True)), "
                                         "sys.stdout)\n"),
                          path}))
        .array();
}

// Every sheet of an .xls as xlrd reads it: [{"name": ..., "rows": [[...], ...]}].
QJsonArray XlrdSheets(const QString& path, bool types = false)
{
    QStringList arguments{QStringLiteral(CONSOLE_TEST_DIR "/read_workbook.py"), path};
    if (types)
        arguments << QStringLiteral("--types");
    return QJsonDocument::fromJson(RunPython(arguments)).array();
}

// The lines of a sheet from `first` on (below its station and range).
QJsonArray Below(const QJsonArray& lines, qsizetype first)
{
    QJsonArray below;
    for (qsizetype k = first; k < lines.size(); ++k)
        below.append(lines[k]);
    return below;
}

QJsonArray Strings(const QStringList& texts)
{
    QJsonArray array;
    for (const QString& t : texts)
        array.append(t);
    return array;
}

// Lets what runs in the background end and what it posted arrive.
void SettleBackground()
{
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(20);
}

class ProductionWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A PC set to English: the report writes its numbers the Spanish way all the same.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        reports = std::make_unique<ProductionReports>(journal.Path());
    }
    void TearDown() override
    {
        reports.reset();
        SettleBackground();
        QLocale::setDefault(QLocale::system());
    }

    // As the console's station menu opens it; the window, once its read is shown.
    ProductionWindow* Open(const QString& station)
    {
        reports->Open(station);
        ProductionWindow* report = reports->Window();
        EXPECT_TRUE(WaitForRead(report));
        return report;
    }

    // The range as the operator types it, then "Actualizar", and the read shown.
    static void ShowRange(ProductionWindow* report, const QDateTime& from, const QDateTime& to)
    {
        report->fromEdit->setDateTime(from.toLocalTime());
        report->toEdit->setDateTime(to.toLocalTime());
        QTest::mouseClick(report->refreshButton, Qt::LeftButton);
        EXPECT_TRUE(WaitForRead(report));
    }

    // The window shows a read running: it says so, takes no "Actualizar" nor export, and its
    // pointer is busy.
    static void ExpectReading(const ProductionWindow* report)
    {
        EXPECT_TRUE(report->Reading());
        EXPECT_EQ(report->statusLabel->text(), QStringLiteral("Leyendo el registro de producción..."));
        EXPECT_FALSE(report->refreshButton->isEnabled());
        EXPECT_FALSE(report->exportXlsButton->isEnabled());
        EXPECT_FALSE(report->exportCsvButton->isEnabled());
        EXPECT_EQ(report->cursor().shape(), Qt::BusyCursor);
    }
    static void ExpectIdle(const ProductionWindow* report, bool exportable = true)
    {
        EXPECT_FALSE(report->Reading());
        EXPECT_FALSE(report->Exporting());
        EXPECT_TRUE(report->refreshButton->isEnabled());
        EXPECT_EQ(report->exportXlsButton->isEnabled(), exportable);
        EXPECT_EQ(report->exportCsvButton->isEnabled(), exportable);
        EXPECT_EQ(report->cursor().shape(), Qt::ArrowCursor);
    }

    TempSettings settings;
    RecordingDialogs dialogs;
    JournalFile journal;
    std::unique_ptr<ProductionReports> reports;
};

TEST_F(ProductionWindowTest, TheReportShowsTheStationsRowsAndPiecesOfTheRange)
{
    const QString list = QStringLiteral("/listas/pedido.xls");
    journal.Book("L1", list, "R-1", 1000, 1003, Utc("06:05:00.000"), 1, 2, 0, "Cortadora 1");
    journal.Book("L2", list, "R-8", 400, 380, Utc("06:06:00.000"));
    journal.Book("L1", list, "R-1", 1000, 996, Utc("06:10:00.000"), 2, 2, 0, "Cortadora 1");
    journal.Book("L1", list, "R-2", 250, 252, Utc("06:20:00.000"), 1, 1, 1, "Cortadora 1");
    journal.Book("L1", list, "R-3", 80, 80, Utc("14:00:00.000"), 1, 1, 2, "Cortadora 1");

    const TimeRange shiftBefore = CurrentShift();
    ProductionWindow* report = Open(QStringLiteral("L1"));
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->isVisible());
    EXPECT_TRUE(report->isWindow());
    EXPECT_EQ(report->StationId(), QStringLiteral("L1"));
    EXPECT_EQ(report->stationBox->currentText(), QStringLiteral("Cortadora 1 (L1)"));
    EXPECT_EQ(report->stationBox->count(), 2);  // L1 and L2, the stations of the journal
    EXPECT_EQ(report->windowTitle(), QStringLiteral("Producción - Cortadora 1 (L1)"));
    // The current shift, to the minute the fields show.
    const TimeRange shiftAfter = CurrentShift();
    EXPECT_TRUE(report->fromEdit->dateTime() == shiftBefore.from ||
                report->fromEdit->dateTime() == shiftAfter.from);
    EXPECT_TRUE(report->toEdit->dateTime() == shiftBefore.to || report->toEdit->dateTime() == shiftAfter.to);

    ShowRange(report, Utc("06:00:00.000"), Utc("14:00:00.000"));
    EXPECT_EQ(
        TableTexts(report->rowTable),
        (QStringList{"Referencia|Libro|Objetivo/(cm)|Tol./(cm)|Piezas|Fuera de tol.|Total "
                     "medido/(m)|Desviación media/(cm)|"
                     "Desviación máxima/(cm)",
                     "R-1|pedido.xls|1000|—|2|0|19,99|-0,50|-4", "R-2|pedido.xls|250|—|1|0|2,52|2,00|2"}));
    EXPECT_EQ(TableTexts(report->pieceTable),
              (QStringList{"Hora|Referencia|Pieza|Objetivo/(cm)|Medido/(cm)|Desviación/(cm)",
                           "10/03/2026 07:05:00 +01:00|R-1|1|1000|1003|3",
                           "10/03/2026 07:10:00 +01:00|R-1|2|1000|996|-4",
                           "10/03/2026 07:20:00 +01:00|R-2|1|250|252|2"}));
    EXPECT_EQ(report->chart->Deviations()->points(), (QList<QPointF>{{1, 3}, {2, -4}, {3, 2}}));
    EXPECT_EQ(report->chart->ZeroLine()->count(), 2);
    EXPECT_EQ(report->chart->ZeroLine()->at(0).y(), 0);
    EXPECT_EQ(report->statusLabel->text(), QStringLiteral("3 piezas en 2 filas."));
    ExpectIdle(report);

    // A piece booked meanwhile shows on "Actualizar"; the menu again brings the same window.
    journal.Book("L1", list, "R-2", 250, 251, Utc("06:30:00.000"), 1, 1, 1, "Cortadora 1");
    QTest::mouseClick(report->refreshButton, Qt::LeftButton);
    ASSERT_TRUE(WaitForRead(report));
    EXPECT_EQ(report->chart->Deviations()->count(), 4);
    EXPECT_EQ(Open(QStringLiteral("L1")), report);

    // Closed, it lets go of what it read and comes back on the current shift.
    EXPECT_FALSE(report->testAttribute(Qt::WA_QuitOnClose));
    ShowRange(report, Utc("06:00:00.000"), Utc("06:15:00.000"));
    ASSERT_EQ(report->Data().pieces.size(), 2u);
    report->close();
    EXPECT_FALSE(report->isVisible());
    EXPECT_TRUE(report->Data().pieces.empty());
    EXPECT_EQ(report->chart->Deviations()->count(), 0);
    EXPECT_EQ(Open(QStringLiteral("L1")), report);
    EXPECT_TRUE(report->isVisible());
    EXPECT_EQ(report->fromEdit->dateTime(), CurrentShift().from);
}

// [report] shifts written by hand in the INI file: a list the report cannot use is named in the
// window (not only in the log) and the default shifts are used; the unquoted list the README shows
// is taken.
TEST_F(ProductionWindowTest, TheShiftSettingAsWrittenByHandIsTakenOrNamed)
{
    auto writeIni = [this](const QByteArray& line) {
        QFile ini(settings.Path());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[report]\n" + line + "\n");
    };
    writeIni("shifts=6h,14h");
    ProductionWindow* report = Open(QStringLiteral("L1"));
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->settingLabel->isVisible());
    EXPECT_EQ(report->settingLabel->text(),
              QStringLiteral("El ajuste [report] shifts=«6h,14h» no es una lista de horas de inicio de turno "
                             "(HH:mm separadas por comas): se usan los turnos 06:00,14:00,22:00."));
    EXPECT_TRUE(QList<QTime>({QTime(6, 0), QTime(14, 0), QTime(22, 0)})
                    .contains(report->fromEdit->dateTime().time()));

    report->close();
    writeIni("shifts=07:00,19:00");  // unquoted: the INI reader splits it at the comma
    report = Open(QStringLiteral("L1"));
    EXPECT_FALSE(report->settingLabel->isVisible());
    const QTime from = report->fromEdit->dateTime().time();
    EXPECT_TRUE(from == QTime(7, 0) || from == QTime(19, 0)) << from.toString().toStdString();
    EXPECT_EQ(report->toEdit->dateTime().time(), from == QTime(7, 0) ? QTime(19, 0) : QTime(7, 0));
}

// A gap in what the journal kept is in the report: its pieces are not in the tables, and the line
// under them says when and how many.
TEST_F(ProductionWindowTest, AGapInTheJournalIsShownWithThePieces)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    journal.Book("L1", "/a.xls", "R-1", 1000, 1003, now.addSecs(-60));
    const run::RecordPlace place{QStringLiteral("L1"), QStringLiteral("Linea L1"), QStringLiteral("/a.xls")};
    run::RunEvent gap;
    gap.kind = run::RunEvent::Kind::RecordGap;
    gap.cause = run::RunEvent::Cause::EntriesRefused;
    gap.value = 4;
    ASSERT_TRUE(journal.Journal().RecordEvent(place, gap));
    gap.cause = run::RunEvent::Cause::FileReplaced;
    gap.value = 0;
    ASSERT_TRUE(journal.Journal().RecordEvent(place, gap));
    QStringList times;
    {
        JournalReader reader(journal.Path());
        times = reader.Rows(
            QStringLiteral("SELECT time_local FROM journal WHERE kind = 'record_gap' ORDER BY id"));
    }
    ASSERT_EQ(times.size(), 2);

    ProductionWindow* report = Open(QStringLiteral("L1"));
    ASSERT_NE(report, nullptr);
    ShowRange(report, now.addSecs(-3600), now.addSecs(3600));
    EXPECT_EQ(
        report->statusLabel->text(),
        QStringLiteral("1 pieza en 1 fila.\nHueco en el registro hasta el %1: 4 piezas sin registrar.\n"
                       "Hueco en el registro hasta el %2: el fichero del registro se había borrado o movido.")
            .arg(LocalTimeText(times[0]), LocalTimeText(times[1])));
}

TEST_F(ProductionWindowTest, WhileItReadsItSaysSoAndShowsTheLastReadUntilTheNewArrives)
{
    journal.Book("L1", "/listas/a.xls", "R-1", 1000, 1002, Utc("06:05:00.000"));
    reports->Open(QStringLiteral("L1"));
    ProductionWindow* report = reports->Window();
    ASSERT_NE(report, nullptr);
    // Open returned before the journal was read: the station is there, nothing read yet.
    EXPECT_EQ(report->StationId(), QStringLiteral("L1"));
    ExpectReading(report);
    ASSERT_TRUE(WaitForRead(report));
    ExpectIdle(report);

    ShowRange(report, Utc("06:00:00.000"), Utc("07:00:00.000"));
    ASSERT_EQ(report->Data().pieces.size(), 1u);
    journal.Book("L1", "/listas/a.xls", "R-1", 1000, 999, Utc("06:06:00.000"));
    QTest::mouseClick(report->refreshButton, Qt::LeftButton);
    ExpectReading(report);
    EXPECT_EQ(report->Data().pieces.size(), 1u);
    EXPECT_EQ(report->pieceTable->model()->rowCount(), 1);
    ASSERT_TRUE(WaitForRead(report));
    EXPECT_EQ(report->pieceTable->model()->rowCount(), 2);
    EXPECT_EQ(report->statusLabel->text(), QStringLiteral("2 piezas en 1 fila."));
    ExpectIdle(report);
}

TEST_F(ProductionWindowTest, ANewerReadTakesThePlaceOfOneStillRunning)
{
    // A long shift read first, a short range asked for while it runs: only the short one shows.
    journal.BookMany("L1", 40000, Utc("06:00:00.000"), 500);
    journal.Book("L1", "/listas/a.xls", "R-1", 1000, 1001, Utc("15:00:00.000"), 1, 2);
    journal.Book("L1", "/listas/a.xls", "R-1", 1000, 998, Utc("15:01:00.000"), 2, 2);
    ProductionWindow* report = Open(QStringLiteral("L1"));
    ASSERT_NE(report, nullptr);
    std::vector<int> shown;
    QObject::connect(report->pieceTable->model(), &QAbstractItemModel::modelReset, report,
                     [&] { shown.push_back(report->pieceTable->model()->rowCount()); });

    report->SetRange(Utc("06:00:00.000"), Utc("14:00:00.000"));
    ExpectReading(report);
    report->SetRange(Utc("15:00:00.000"), Utc("16:00:00.000"));
    ExpectReading(report);
    ASSERT_TRUE(WaitForRead(report));
    SettleBackground();  // the first read, had it been kept, would arrive by now
    EXPECT_EQ(shown, std::vector<int>{2});
    EXPECT_EQ(report->Data().pieces.size(), 2u);
    EXPECT_EQ(report->statusLabel->text(), QStringLiteral("2 piezas en 1 fila."));
    ExpectIdle(report);

    // The long one, asked for alone, is read whole.
    report->SetRange(Utc("06:00:00.000"), Utc("14:00:00.000"));
    ASSERT_TRUE(WaitForRead(report));
    EXPECT_EQ(report->Data().pieces.size(), 40000u);
    EXPECT_EQ(report->chart->Deviations()->count(), DeviationChart::kMaxPoints / 2);  // a median a group
    EXPECT_EQ(report->chart->Extremes().size(), DeviationChart::kMaxPoints);
}

TEST_F(ProductionWindowTest, ClosedWhileReadingItShowsNothingOfThatRead)
{
    journal.BookMany("L1", 5000, Utc("06:00:00.000"), 1000);
    ProductionWindow* report = Open(QStringLiteral("L1"));
    ASSERT_NE(report, nullptr);
    report->SetRange(Utc("06:00:00.000"), Utc("14:00:00.000"));
    ExpectReading(report);
    report->close();
    ExpectIdle(report);
    SettleBackground();
    EXPECT_TRUE(report->Data().pieces.empty());
    EXPECT_EQ(report->pieceTable->model()->rowCount(), 0);
    EXPECT_EQ(report->chart->Deviations()->count(), 0);

    // Opened again, it reads again.
    report = Open(QStringLiteral("L1"));
    report->SetRange(Utc("06:00:00.000"), Utc("14:00:00.000"));
    ASSERT_TRUE(WaitForRead(report));
    EXPECT_EQ(report->Data().pieces.size(), 5000u);
}

TEST_F(ProductionWindowTest, DestroyedWhileReadingAndExportingTheExportIsStillWrittenWhole)
{
    journal.BookMany("L1", 5000, Utc("06:00:00.000"), 1000);
    ProductionWindow* report = Open(QStringLiteral("L1"));
    ASSERT_NE(report, nullptr);
    report->SetRange(Utc("06:00:00.000"), Utc("14:00:00.000"));
    ASSERT_TRUE(WaitForRead(report));
    const QString path = journal.Folder() + QStringLiteral("/turno.csv");
    dialogs.saveAnswers.push_back(path);
    QTest::mouseClick(report->exportCsvButton, Qt::LeftButton);
    QTest::mouseClick(report->refreshButton, Qt::LeftButton);
    EXPECT_TRUE(report->Exporting());
    EXPECT_TRUE(report->Reading());
    reports.reset();  // the program ends: its report window goes
    SettleBackground();
    // Whole: the pieces' section ends with the last of the 5,000 pieces.
    const QJsonArray lines = ReadCsv(path);
    const qsizetype pieces = lines.toVariantList().indexOf(QVariantList{QStringLiteral("Piezas")});
    ASSERT_GT(pieces, 0);
    EXPECT_EQ(lines.size(), pieces + 1 + 1 + 5000);
    EXPECT_EQ(lines.last().toArray()[2], QStringLiteral("5000"));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
}

TEST_F(ProductionWindowTest, AJournalThatCannotBeReadIsSaidInTheWindow)
{
    journal.Journal().Close();
    ASSERT_TRUE(QFile::remove(journal.Path()));
    ProductionWindow* report = Open(QStringLiteral("L1"));
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->StationId(), QStringLiteral("L1"));
    EXPECT_EQ(report->stationBox->count(), 1);
    EXPECT_TRUE(report->statusLabel->text().startsWith(
        QStringLiteral("No se puede leer el registro de producción (")))
        << report->statusLabel->text().toStdString();
    EXPECT_EQ(report->statusLabel->styleSheet(), QStringLiteral("color: #b00000;"));
    EXPECT_EQ(report->rowTable->model()->rowCount(), 0);
    EXPECT_EQ(report->chart->Deviations()->count(), 0);
    ExpectIdle(report, false);
}

class ReportExportTest : public ProductionWindowTest {
protected:
    void SetUp() override
    {
        ProductionWindowTest::SetUp();
        const QString list = QStringLiteral("/listas/pedido.xls");
        // References as operators type them: some a spreadsheet would take for a formula.
        journal.Book("L1", list, "=SUM(A1:A9)", 1000, 1003, Utc("06:05:00.000"), 1, 2);
        journal.Book("L1", list, "=SUM(A1:A9)", 1000, 998, Utc("06:06:00.000"), 2, 2);
        journal.Book("L1", list, "-R7", 500, 497, Utc("06:07:00.000"), 1, 1, 1);
        journal.Book("L1", list, "+34 cable", 250, 250, Utc("06:08:00.000"), 1, 1, 2);
        journal.Book("L1", list, "@hilo", 80, 81, Utc("06:09:00.000"), 1, 1, 3);
        journal.Book("L1", list, "Línea; \"ñ\"", 120, 121, Utc("06:10:00.000"), 1, 3, 4);
        journal.Book("L1", list, "Línea; \"ñ\"", 120, 120, Utc("06:11:00.000"), 2, 3, 4);
        journal.Book("L1", list, "Línea; \"ñ\"", 120, 120, Utc("06:12:00.000"), 3, 3, 4);
        report = Open(QStringLiteral("L1"));
        ASSERT_NE(report, nullptr);
        ShowRange(report, Utc("06:00:00.000"), Utc("07:00:00.000"));
        ASSERT_EQ(report->Data().pieces.size(), 8u);
    }
    ProductionWindow* report = nullptr;
};

TEST_F(ReportExportTest, CsvReadsBackCellByCell)
{
    const QString path = journal.Folder() + QStringLiteral("/turno.csv");
    dialogs.saveAnswers.push_back(path);
    QTest::mouseClick(report->exportCsvButton, Qt::LeftButton);
    ASSERT_EQ(dialogs.saveDialogs.size(), 1);
    EXPECT_TRUE(dialogs.saveDialogs[0].endsWith(
        QStringLiteral("produccion-L1-") + report->fromEdit->dateTime().toString("yyyyMMdd-HHmm") + ".csv"))
        << dialogs.saveDialogs[0].toStdString();
    // Written in the background: the window says where, and takes no other export meanwhile.
    EXPECT_TRUE(report->Exporting());
    EXPECT_EQ(report->statusLabel->text(),
              QStringLiteral("Exportando a %1...").arg(QDir::toNativeSeparators(path)));
    EXPECT_FALSE(report->exportCsvButton->isEnabled());
    EXPECT_FALSE(report->exportXlsButton->isEnabled());
    EXPECT_TRUE(report->refreshButton->isEnabled());
    EXPECT_EQ(report->cursor().shape(), Qt::BusyCursor);
    ASSERT_TRUE(WaitForExport(report));
    ExpectIdle(report);
    EXPECT_EQ(report->statusLabel->text(), QStringLiteral("8 piezas en 5 filas."));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF" + QStringLiteral("Estación;").toUtf8()))
        << bytes.left(40).toStdString();
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n"));  // CRLF line ends, nothing else

    // At its top the station and the range; then each table under its name.
    const qint64 from = Utc("06:00:00.000").toMSecsSinceEpoch();
    const qint64 to = Utc("07:00:00.000").toMSecsSinceEpoch();
    const QJsonArray top{Strings({"Estación", "Linea L1 (L1)"}), Strings({"Desde", LocalMsText(from, false)}),
                         Strings({"Hasta", LocalMsText(to, false)}), QJsonArray{}, Strings({"Filas"})};
    const QJsonArray expected{
        Strings({"Referencia", "Libro", "Objetivo (cm)", "Tol. (cm)", "Piezas", "Fuera de tol.",
                 "Total medido (m)", "Desviación media (cm)", "Desviación máxima (cm)"}),
        Strings({"'=SUM(A1:A9)", "pedido.xls", "1000", "—", "2", "0", "20,01", "0,5", "3"}),
        Strings({"'-R7", "pedido.xls", "500", "—", "1", "0", "4,97", "-3", "-3"}),
        Strings({"'+34 cable", "pedido.xls", "250", "—", "1", "0", "2,5", "0", "0"}),
        Strings({"'@hilo", "pedido.xls", "80", "—", "1", "0", "0,81", "1", "1"}),
        Strings({"Línea; \"ñ\"", "pedido.xls", "120", "—", "3", "0", "3,61", "0,33", "1"}),
        QJsonArray{},
        Strings({"Turnos"}),
        Strings({"Desde", "Hasta", "Piezas", "Metros (m)", "Fuera de tol.", "Paradas", "Parada (min)",
                 "Disponibilidad (%)"}),
    };
    const QJsonArray pieces{
        Strings({"Piezas"}),
        Strings({"Hora", "Referencia", "Pieza", "Objetivo (cm)", "Medido (cm)", "Desviación (cm)"}),
        Strings({"10/03/2026 07:05:00 +01:00", "'=SUM(A1:A9)", "1", "1000", "1003", "3"}),
        Strings({"10/03/2026 07:06:00 +01:00", "'=SUM(A1:A9)", "2", "1000", "998", "-2"}),
        Strings({"10/03/2026 07:07:00 +01:00", "'-R7", "1", "500", "497", "-3"}),
        Strings({"10/03/2026 07:08:00 +01:00", "'+34 cable", "1", "250", "250", "0"}),
        Strings({"10/03/2026 07:09:00 +01:00", "'@hilo", "1", "80", "81", "1"}),
        Strings({"10/03/2026 07:10:00 +01:00", "Línea; \"ñ\"", "1", "120", "121", "1"}),
        Strings({"10/03/2026 07:11:00 +01:00", "Línea; \"ñ\"", "2", "120", "120", "0"}),
        Strings({"10/03/2026 07:12:00 +01:00", "Línea; \"ñ\"", "3", "120", "120", "0"}),
    };
    const QJsonArray read = ReadCsv(path);
    ASSERT_GT(read.size(), top.size() + expected.size() + pieces.size())
        << QJsonDocument(read).toJson().toStdString();
    const auto expectLines = [&](const QJsonArray& lines, qsizetype at) {
        for (qsizetype line = 0; line < lines.size(); ++line)
            EXPECT_EQ(read[at + line], lines[line])
                << "line " << at + line + 1 << ": "
                << QJsonDocument(read[at + line].toArray()).toJson().toStdString();
    };
    expectLines(top, 0);
    expectLines(expected, top.size());
    // The shift's line: its pieces and metres; then the hours and the stoppages; the pieces last.
    const QJsonArray shift = read[top.size() + expected.size()].toArray();
    EXPECT_EQ(shift[2], QStringLiteral("8")) << QJsonDocument(shift).toJson().toStdString();
    EXPECT_EQ(shift[3], QStringLiteral("31,9")) << QJsonDocument(shift).toJson().toStdString();
    const qsizetype hours = read.toVariantList().indexOf(QVariantList{QStringLiteral("Horas")});
    const qsizetype stoppages = read.toVariantList().indexOf(QVariantList{QStringLiteral("Paradas")});
    EXPECT_GT(hours, top.size() + expected.size());
    EXPECT_GT(stoppages, hours);
    expectLines(pieces, read.size() - pieces.size());
}

TEST_F(ReportExportTest, XlsReadsBackCellByCellWithNumbersAsNumbers)
{
    const QString path = journal.Folder() + QStringLiteral("/turno.xls");
    dialogs.saveAnswers.push_back(path);
    QTest::mouseClick(report->exportXlsButton, Qt::LeftButton);
    ASSERT_TRUE(WaitForExport(report));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
    ASSERT_EQ(dialogs.saveDialogs.size(), 1);
    EXPECT_TRUE(dialogs.saveDialogs[0].endsWith(QStringLiteral(".xls")));

    const QJsonArray sheets = XlrdSheets(path, true);
    ASSERT_EQ(sheets.size(), 5);
    QStringList names;
    for (const QJsonValue& sheet : sheets)
        names << sheet.toObject()["name"].toString();
    EXPECT_EQ(names, (QStringList{"Filas", "Turnos", "Horas", "Paradas", "Piezas"}));
    // Each sheet names the station and the range at its top, the range's ends as date cells.
    const double day = QDate(1899, 12, 30).daysTo(Utc("06:00:00.000").toLocalTime().date());
    const double fromSerial =
        day + Utc("06:00:00.000").toLocalTime().time().msecsSinceStartOfDay() / 86400000.0;
    for (const QJsonValue& sheet : sheets) {
        const QJsonArray rows = sheet.toObject()["rows"].toArray();
        ASSERT_GE(rows.size(), 4);
        EXPECT_EQ(rows[0].toArray()[0], QStringLiteral("Estación"));
        EXPECT_EQ(rows[0].toArray()[1], QStringLiteral("Linea L1 (L1)"));
        EXPECT_EQ(rows[1].toArray()[0], QStringLiteral("Desde"));
        EXPECT_NEAR(rows[1].toArray()[1].toDouble(), fromSerial, 1e-6);
        EXPECT_NEAR(rows[1].toArray()[3].toDouble(), fromSerial + 1.0 / 24, 1e-6);
        EXPECT_EQ(sheet.toObject()["types"].toArray()[1].toArray()[1], 3);  // a date
    }
    // The text of an .xls cell is never a formula: references go as typed.
    const QJsonArray rows{
        QJsonArray{"Referencia", "Libro", "Objetivo (cm)", "Tol. (cm)", "Piezas", "Fuera de tol.",
                   "Total medido (m)", "Desviación media (cm)", "Desviación máxima (cm)"},
        QJsonArray{"=SUM(A1:A9)", "pedido.xls", 1000, "—", 2, 0, 20.01, 0.5, 3},
        QJsonArray{"-R7", "pedido.xls", 500, "—", 1, 0, 4.97, -3, -3},
        QJsonArray{"+34 cable", "pedido.xls", 250, "—", 1, 0, 2.5, 0, 0},
        QJsonArray{"@hilo", "pedido.xls", 80, "—", 1, 0, 0.81, 1, 1},
        QJsonArray{"Línea; \"ñ\"", "pedido.xls", 120, "—", 3, 0, 3.61, 0.33, 1},
    };
    QJsonArray pieces{
        QJsonArray{"Hora", "UTC", "Referencia", "Pieza", "Objetivo (cm)", "Medido (cm)", "Desviación (cm)"},
        QJsonArray{"10/03/2026 07:05:00 +01:00", "=SUM(A1:A9)", 1, 1000, 1003, 3},
        QJsonArray{"10/03/2026 07:06:00 +01:00", "=SUM(A1:A9)", 2, 1000, 998, -2},
        QJsonArray{"10/03/2026 07:07:00 +01:00", "-R7", 1, 500, 497, -3},
        QJsonArray{"10/03/2026 07:08:00 +01:00", "+34 cable", 1, 250, 250, 0},
        QJsonArray{"10/03/2026 07:09:00 +01:00", "@hilo", 1, 80, 81, 1},
        QJsonArray{"10/03/2026 07:10:00 +01:00", "Línea; \"ñ\"", 1, 120, 121, 1},
        QJsonArray{"10/03/2026 07:11:00 +01:00", "Línea; \"ñ\"", 2, 120, 120, 0},
        QJsonArray{"10/03/2026 07:12:00 +01:00", "Línea; \"ñ\"", 3, 120, 120, 0},
    };
    struct {
        QJsonArray expected;
        QJsonArray read;
    } tables[] = {{rows, Below(sheets[0].toObject()["rows"].toArray(), 3)},
                  {pieces, Below(sheets[4].toObject()["rows"].toArray(), 3)}};
    // The pieces' times are date cells of the station's clock, their offset beside them.
    for (qsizetype r = 1; r < pieces.size(); ++r) {
        QJsonArray expected = pieces[r].toArray();
        const QString text = expected[0].toString();
        const QDateTime local = QDateTime::fromString(text.left(19), QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        expected[0] =
            QDate(1899, 12, 30).daysTo(local.date()) + local.time().msecsSinceStartOfDay() / 86400000.0;
        expected.insert(1, text.mid(20));
        QJsonArray read = tables[1].read[r].toArray();
        EXPECT_NEAR(read[0].toDouble(), expected[0].toDouble(), 1e-6) << r;
        read[0] = expected[0];
        tables[1].expected[r] = expected;
        tables[1].read[r] = read;
        EXPECT_EQ(sheets[4].toObject()["types"].toArray()[3 + r].toArray()[0], 3) << r;
    }
    for (const auto& t : tables) {
        ASSERT_EQ(t.read.size(), t.expected.size());
        for (qsizetype r = 0; r < t.expected.size(); ++r)
            EXPECT_EQ(t.read[r], t.expected[r]) << QJsonDocument(t.read[r].toArray()).toJson().toStdString();
    }
}

TEST_F(ReportExportTest, AFailedExportSaysWhereAndAnExportReplacesAWholeFile)
{
    const struct {
        QPushButton* button;
        const char* name;
    } exports[] = {{report->exportCsvButton, "turno.csv"}, {report->exportXlsButton, "turno.xls"}};
    for (const auto& e : exports) {
        dialogs.messages.clear();
        const QString missing = journal.Folder() + QStringLiteral("/no-existe/") + e.name;
        dialogs.saveAnswers.push_back(missing);
        QTest::mouseClick(e.button, Qt::LeftButton);
        ASSERT_TRUE(WaitForExport(report));
        ASSERT_EQ(dialogs.messages.size(), 1) << e.name;
        EXPECT_TRUE(dialogs.messages[0].startsWith(QStringLiteral("No se pudo guardar el fichero: ") +
                                                   missing + QStringLiteral("\n")))
            << dialogs.messages[0].toStdString();
        EXPECT_FALSE(QFile::exists(missing));
        ExpectIdle(report);

        // Cancelled: nothing written, nothing said.
        dialogs.messages.clear();
        QTest::mouseClick(e.button, Qt::LeftButton);
        EXPECT_FALSE(report->Exporting());
        EXPECT_TRUE(dialogs.messages.isEmpty());

        // Over a longer file of the same name: the new one whole, nothing of the old left over.
        const QString path = journal.Folder() + u'/' + QString::fromLatin1(e.name);
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(1 << 20, 'x'));
        old.close();
        dialogs.saveAnswers.push_back(path);
        QTest::mouseClick(e.button, Qt::LeftButton);
        ASSERT_TRUE(WaitForExport(report));
        EXPECT_TRUE(dialogs.messages.isEmpty()) << e.name;
        EXPECT_LT(QFileInfo(path).size(), 1 << 16) << e.name;
        EXPECT_FALSE(
            QDir(journal.Folder()).entryList(QDir::Files).join(u' ').contains(QStringLiteral(".tmp")))
            << QDir(journal.Folder()).entryList(QDir::Files).join(u' ').toStdString();
    }
    EXPECT_EQ(ReadCsv(journal.Folder() + QStringLiteral("/turno.csv")).size(), 33);
    EXPECT_EQ(XlrdSheets(journal.Folder() + QStringLiteral("/turno.xls")).size(), 5);
}

// "Exportar PDF..." and "Imprimir..." make the same pages: read back by poppler's pdftotext, and
// drawn by its pdftoppm with ink on them.
TEST_F(ReportExportTest, PdfAndPrintedPagesReadBackAsTheReport)
{
    const auto run = [](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    };
    const auto expectReport = [&](const QString& pdf) {
        const QString text = QString::fromUtf8(
            run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}));
        for (const QString& wanted :
             {QStringLiteral("Informe de producción"), QStringLiteral("Estación: Linea L1 (L1)"),
              QStringLiteral("Desde %1 hasta %2")
                  .arg(LocalMsText(Utc("06:00:00.000").toMSecsSinceEpoch(), false),
                       LocalMsText(Utc("07:00:00.000").toMSecsSinceEpoch(), false)),
              QStringLiteral("8 piezas · 31,90 m · 0 fuera de tolerancia"), QStringLiteral("Turnos"),
              QStringLiteral("Disponibilidad"), QStringLiteral("Filas"), QStringLiteral("=SUM(A1:A9)"),
              QStringLiteral("Línea; \"ñ\""), QStringLiteral("Desviación máxima")})
            EXPECT_TRUE(text.contains(wanted)) << wanted.toStdString() << " not in:\n" << text.toStdString();
        // The first page drawn: the chart's ink, not an empty sheet.
        const QString png = pdf + QStringLiteral("-page");
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("40"),
                                         QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                         QStringLiteral("1"), QStringLiteral("-singlefile"), pdf, png});
        const QImage page(png + QStringLiteral(".png"));
        ASSERT_FALSE(page.isNull());
        EXPECT_LT(page.width(), page.height());  // A4 upright
        int coloured = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) {
                const QColor c = page.pixelColor(x, y);
                coloured += c.blue() - c.red() > 12 ? 1 : 0;  // the rows' blue bands
            }
        EXPECT_GT(coloured, 500);
    };

    const QString pdf = journal.Folder() + QStringLiteral("/turno.pdf");
    dialogs.saveAnswers.push_back(pdf);
    QTest::mouseClick(report->exportPdfButton, Qt::LeftButton);
    ASSERT_EQ(dialogs.saveDialogs.size(), 1);
    EXPECT_TRUE(dialogs.saveDialogs[0].endsWith(QStringLiteral(".pdf")));
    EXPECT_TRUE(report->Exporting());
    ASSERT_TRUE(WaitForExport(report));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
    expectReport(pdf);

    // Printed: the printer the supervisor chooses, here one that prints to a file.
    const QString printed = journal.Folder() + QStringLiteral("/impreso.pdf");
    int asked = 0;
    report->choosePrinter = [&](QPrinter& printer, QWidget*) {
        ++asked;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printed);
        return true;
    };
    QTest::mouseClick(report->printButton, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(report->Exporting());
    ASSERT_TRUE(WaitForExport(report));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
    expectReport(printed);

    // Cancelled in the print dialog: nothing printed, nothing said.
    report->choosePrinter = [&](QPrinter&, QWidget*) { return ++asked, false; };
    QTest::mouseClick(report->printButton, Qt::LeftButton);
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(report->Exporting());
    ExpectIdle(report);
}

TEST(ReportXlsTest, PiecesBeyondASheetGoOnTheNextSheet)
{
    // An Excel 97-2003 sheet holds 65,536 rows.
    ProductionData data;
    for (int k = 0; k < 65535 + 3; ++k) {
        Piece p;
        p.timeLocal = QStringLiteral("2026-03-10T07:00:00.000+01:00");
        p.reference = QStringLiteral("R");
        p.target = 100;
        p.measured = 100 + k % 7;
        p.piece = k + 1;
        data.pieces.push_back(p);
    }
    Summarize(data);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("grande.xls"));
    ExportXls(data, QStringLiteral("L1"), path);
    const QJsonArray sheets = XlrdSheets(path);
    ASSERT_EQ(sheets.size(), 6);
    EXPECT_EQ(sheets[5].toObject()["name"], QStringLiteral("Piezas 2"));
    const QJsonArray rows = sheets[0].toObject()["rows"].toArray();
    EXPECT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[4],
              (QJsonArray{"R", "", 100, "—", 65538, 0, 67504.08, 3, 6}));  // 65,538 x 100 + 9,362 x 21 + 6 cm
    // Below the station, the range and the captions, 65,532 pieces a sheet.
    const QJsonArray first = sheets[4].toObject()["rows"].toArray();
    const QJsonArray second = sheets[5].toObject()["rows"].toArray();
    ASSERT_EQ(first.size(), 65536);
    ASSERT_EQ(second.size(), 4 + 6);
    EXPECT_EQ(second[3], first[3]);  // the captions again
    EXPECT_EQ(first[65535].toArray()[3], 65532);
    EXPECT_EQ(second[4].toArray()[3], 65533);
    EXPECT_EQ(second[9].toArray()[3], 65538);
}

// The chart at every size: every piece up to the limit, then each group by its median, the band
// of its middle pieces and its extremes; the deviation axis over the bulk, with a piece ten
// metres short and one half a metre long drawn at its edges and kept with their values.
TEST(ReportChartTest, EveryPieceUpToTheLimitThenEachGroupsSpreadWithFarPiecesAtTheEdge)
{
    for (const int count : {0, 1, 7, DeviationChart::kMaxPoints, DeviationChart::kMaxPoints + 1, 100000}) {
        auto data = std::make_shared<ProductionData>();
        for (int k = 0; k < count; ++k) {
            Piece p;
            p.target = 1000;
            p.measured = 1000 + (k * 7919) % 23 - 9;  // -9 .. 13, scattered
            data->pieces.push_back(p);
        }
        const int shortAt = count / 3;
        const int longAt = count - 2;
        if (count > 100) {  // one piece ten metres short, one half a metre long
            data->pieces[size_t(shortAt)].measured = 1000 - 1000;
            data->pieces[size_t(longAt)].measured = 1000 + 55;
        }
        Summarize(*data);
        DeviationChart chart;
        chart.SetData(data);
        const QValueAxis* y = chart.DeviationAxis();
        // The axis holds zero and every piece of the bulk, and not much more.
        EXPECT_LE(y->min(), count > 0 ? -9 : -1) << count;
        EXPECT_GE(y->max(), count > 1 ? 13 : 1) << count;
        EXPECT_LE(y->max() - y->min(), 100) << count;
        const auto deviationAt = [&](double x) {
            return std::clamp(double(data->pieces[size_t(x) - 1].Deviation()), y->min(), y->max());
        };

        const QList<QPointF> points = chart.Deviations()->points();
        const QList<QPointF> extremes = chart.Extremes();
        if (count <= DeviationChart::kMaxPoints) {
            ASSERT_EQ(points.size(), count);
            for (qsizetype k = 0; k < points.size(); ++k)
                ASSERT_EQ(points[k], QPointF(double(k + 1), deviationAt(double(k + 1)))) << count;
            EXPECT_TRUE(chart.SpreadLow().isEmpty());
            EXPECT_TRUE(extremes.isEmpty());
        } else {
            EXPECT_FALSE(chart.SpreadLow().isEmpty());
            EXPECT_LE(points.size(), DeviationChart::kMaxPoints / 2) << count;
            EXPECT_GE(points.size(), DeviationChart::kMaxPoints / 4) << count;
            // Each group's middle pieces make a band about as wide as the pieces spread (-9 .. 13),
            // around a calm median line: not one block from the lowest to the highest.
            const QList<QPointF> low = chart.SpreadLow();
            const QList<QPointF> high = chart.SpreadHigh();
            ASSERT_EQ(low.size(), points.size());
            ASSERT_EQ(high.size(), points.size());
            double steps = 0;
            double width = 0;
            int inside = 0;
            for (qsizetype k = 0; k < points.size(); ++k) {
                EXPECT_TRUE(low[k].y() <= points[k].y() && points[k].y() <= high[k].y()) << k;
                inside += low[k].y() >= -9 && high[k].y() <= 13 ? 1 : 0;
                width += high[k].y() - low[k].y();
                if (k > 0)
                    steps += std::abs(points[k].y() - points[k - 1].y());
            }
            EXPECT_GE(inside, points.size() - 2);  // all but the groups of the two far pieces
            if (count >= 100000) {                 // groups of 50 pieces
                EXPECT_GE(width / double(points.size()), 14);
                EXPECT_LT(steps / double(points.size() - 1), 3);
            }
            // The extremes are pieces at their own places: every bad piece is a dot.
            double previous = 0;
            for (const QPointF& point : extremes) {
                EXPECT_GE(point.x(), previous);
                previous = point.x();
                ASSERT_EQ(point.x(), std::floor(point.x()));
                ASSERT_EQ(point.y(), deviationAt(point.x())) << point.x();
            }
        }
        if (count > 100) {
            const QList<QPointF>& dots = count <= DeviationChart::kMaxPoints ? points : extremes;
            EXPECT_TRUE(dots.contains(QPointF(shortAt + 1, y->min()))) << count;
            EXPECT_TRUE(dots.contains(QPointF(longAt + 1, y->max()))) << count;
            EXPECT_EQ(chart.Beyond(),
                      (std::vector<BeyondMark>{{double(shortAt + 1), -1000}, {double(longAt + 1), 55}}))
                << count;
        } else {
            EXPECT_TRUE(chart.Beyond().empty()) << count;
        }
        EXPECT_EQ(chart.ZeroLine()->count(), 2);
        // A handful of ticks at a round step, whatever the count.
        const auto* x = qobject_cast<QValueAxis*>(chart.chart()->axes(Qt::Horizontal).value(0));
        ASSERT_NE(x, nullptr);
        EXPECT_GE(x->max(), count) << count;
        EXPECT_LE((x->max() - x->min()) / x->tickInterval(), 10) << count;
        EXPECT_GE((x->max() - x->min()) / x->tickInterval(), count < 6 ? 1 : 3) << count;
        EXPECT_LE(y->tickCount(), 12) << count;
    }
}

// What a supervisor reads on a 1024 x 768 screen: every button in view; a piece ten metres short
// drawn at the chart's edge with its value while the others keep their spread; the same reference
// and length of two orders told apart by their workbooks.
TEST_F(ProductionWindowTest, OnA1024By768ScreenAFarPieceAndTwoOrdersReadApart)
{
    const QString station = QStringLiteral("Cortadora de cable apantallado de la nave norte");
    for (int k = 0; k < 30; ++k)
        journal.Book("L1", "C:\\pedidos\\pedido-7.xls", "P-100", 1500, 1500 + k % 5 - 2,
                     Utc("06:05:00.000").addSecs(k * 60), k + 1, 30, 0, station);
    journal.Book("L1", "/listas/pedido-8.xls", "P-100", 1500, 500, Utc("07:00:00.000"), 1, 2, 0, station);
    journal.Book("L1", "/listas/pedido-8.xls", "P-100", 1500, 1501, Utc("07:01:00.000"), 2, 2, 0, station);

    ProductionWindow* report = Open(QStringLiteral("L1"));
    ASSERT_NE(report, nullptr);
    report->resize(1024, 768);
    ShowRange(report, Utc("06:00:00.000"), Utc("14:00:00.000"));
    QTest::qWait(50);
    EXPECT_LE(report->width(), 1024);
    EXPECT_LE(report->height(), 768);
    EXPECT_LE(report->minimumSizeHint().width(), 1024);
    EXPECT_LE(report->minimumSizeHint().height(), 700);
    for (QWidget* w : std::initializer_list<QWidget*>{
             report->stationBox, report->fromEdit, report->toEdit, report->refreshButton,
             report->exportXlsButton, report->exportCsvButton, report->exportPdfButton, report->printButton,
             report->periodBox, report->chart, report->rowTable, report->pieceTable}) {
        EXPECT_TRUE(w->isVisible()) << w->metaObject()->className();
        const QRect placed(w->mapTo(report, QPoint(0, 0)), w->size());
        EXPECT_TRUE(report->rect().contains(placed))
            << w->metaObject()->className() << " at " << placed.x() << "," << placed.y() << " "
            << placed.width() << "x" << placed.height();
    }

    EXPECT_EQ(TableTexts(report->rowTable),
              (QStringList{"Referencia|Libro|Objetivo/(cm)|Tol./(cm)|Piezas|Fuera de tol.|Total "
                           "medido/(m)|Desviación media/(cm)|"
                           "Desviación máxima/(cm)",
                           "P-100|pedido-7.xls|1500|—|30|0|450,00|0,00|-2",
                           "P-100|pedido-8.xls|1500|—|2|0|20,01|-499,50|-1000"}));
    EXPECT_EQ(report->statusLabel->text(), QStringLiteral("32 piezas en 2 filas."));
    const QValueAxis* y = report->chart->DeviationAxis();
    EXPECT_GE(y->min(), -30);
    EXPECT_LE(y->max(), 30);
    EXPECT_EQ(report->chart->Beyond(), (std::vector<BeyondMark>{{31, -1000}}));
    EXPECT_EQ(report->chart->Deviations()->at(30), QPointF(31, y->min()));
}

}  // namespace
