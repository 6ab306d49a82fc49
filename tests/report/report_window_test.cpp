// The report window as the operator opens it: a right click on the station panel of the real
// main window, "Producción..." in the menu, then the tables, the chart and the exports, read back
// by other programs.

#include "journal_file.h"

#include "common/program_paths.h"
#include "console/console_fixture.h"
#include "report/deviation_chart.h"
#include "report/production_window.h"
#include "report/report_export.h"
#include "report/shift.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QValueAxis>

using namespace report;

namespace {

// Every line of a CSV file as python3's csv module reads it (UTF-8 with its mark, `;`).
QJsonArray ReadCsv(const QString& path)
{
    QProcess python;
    python.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import csv, json, sys\n"
                        "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                        "    json.dump(list(csv.reader(f, delimiter=';', strict=True)), sys.stdout)\n"),
         path});
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

QJsonArray Strings(const QStringList& texts)
{
    QJsonArray array;
    for (const QString& t : texts)
        array.append(t);
    return array;
}

QStringList TableTexts(const QTableView* table)
{
    const QAbstractItemModel* model = table->model();
    QStringList rows;
    QStringList captions;
    for (int c = 0; c < model->columnCount(); ++c)
        captions << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().replace(u'\n', u'/');
    rows << captions.join(u'|');
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c)
            cells << model->data(model->index(r, c), Qt::DisplayRole).toString();
        rows << cells.join(u'|');
    }
    return rows;
}

class ReportWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());  // the tables' numbers as the test reads them
        savedAppDir = AppDir;
        AppDir = programDir.path();
        ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("data")));
        QFile station(programDir.filePath(QStringLiteral("data/machines lite.xml")));
        ASSERT_TRUE(station.open(QIODevice::WriteOnly));
        station.write("<?xml version='1.0'?>\n<estaciones>\n  <estacion name='Cortadora 1' id='L1'/>\n"
                      "</estaciones>\n");
        station.close();
        // The program's journal, where the settings store names it.
        WriteSetting(QStringLiteral("record"), QStringLiteral("database"), journal.Path());

        window = std::make_unique<TfrmMainLite>();
        window->Timer2->stop();
        window->TimerConnected->stop();
        // The test's station file, loaded here: the first activation would load the program's.
        window->FirstActivation = false;
        window->LoadStations(false);
        ASSERT_EQ(window->StationPanels().size(), 1);
        reports = std::make_unique<ProductionReports>(record::JournalPath());
        window->SetProductionReport([this](const QString& id) { reports->Open(id); });
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        reports.reset();
        window.reset();
        AppDir = savedAppDir;
        QLocale::setDefault(QLocale::system());
    }

    // The operator's way in: a right click on the panel, a click on "Producción..." in the menu.
    ProductionWindow* OpenFromTheStationMenu()
    {
        const QList<plc::TEasyConnection*> panels = window->StationPanels();
        EXPECT_EQ(panels.size(), 1);
        if (panels.isEmpty())
            return nullptr;
        plc::TEasyConnection* panel = panels.front();
        EXPECT_EQ(panel->childAt(panel->rect().center()), nullptr) << "the middle of the panel is not free";
        // Through the window, as the window system delivers it: Qt makes the context menu
        // request of the right button's press there.
        QTest::mouseClick(window->windowHandle(), Qt::RightButton, {},
                          panel->mapTo(window.get(), panel->rect().center()));
        EXPECT_TRUE(window->mnuPLC->isVisible());
        EXPECT_TRUE(window->mnuPLC->actions().contains(window->mnuPLCProduccion));
        const QRect item = window->mnuPLC->actionGeometry(window->mnuPLCProduccion);
        EXPECT_FALSE(item.isEmpty());
        QTest::mouseClick(window->mnuPLC, Qt::LeftButton, {}, item.center());
        EXPECT_FALSE(window->mnuPLC->isVisible());
        return reports->Window();
    }

    // The range as the operator types it, then "Actualizar".
    static void ShowRange(ProductionWindow* report, const QDateTime& from, const QDateTime& to)
    {
        report->fromEdit->setDateTime(from.toLocalTime());
        report->toEdit->setDateTime(to.toLocalTime());
        QTest::mouseClick(report->refreshButton, Qt::LeftButton);
    }

    TempSettings settings;
    RecordingDialogs dialogs;
    QTemporaryDir programDir;
    QString savedAppDir;
    JournalFile journal;
    std::unique_ptr<TfrmMainLite> window;
    std::unique_ptr<ProductionReports> reports;
};

TEST_F(ReportWindowTest, TheStationMenuOpensTheReportOfThatStation)
{
    const QString list = QStringLiteral("/listas/pedido.xls");
    journal.Book("L1", list, "R-1", 1000, 1003, Utc("06:05:00.000"), 1, 2, 0, "Cortadora 1");
    journal.Book("L2", list, "R-8", 400, 380, Utc("06:06:00.000"));
    journal.Book("L1", list, "R-1", 1000, 996, Utc("06:10:00.000"), 2, 2, 0, "Cortadora 1");
    journal.Book("L1", list, "R-2", 250, 252, Utc("06:20:00.000"), 1, 1, 1, "Cortadora 1");
    journal.Book("L1", list, "R-3", 80, 80, Utc("14:00:00.000"), 1, 1, 2, "Cortadora 1");

    const TimeRange shiftBefore = CurrentShift();
    ProductionWindow* report = OpenFromTheStationMenu();
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->isVisible());
    EXPECT_TRUE(report->isWindow());
    EXPECT_EQ(report->StationId(), QStringLiteral("L1"));
    EXPECT_EQ(report->stationBox->currentText(), QStringLiteral("Cortadora 1 (L1)"));
    EXPECT_EQ(report->stationBox->count(), 2);  // L1 and L2, the stations of the journal
    // The current shift, to the minute the fields show.
    const TimeRange shiftAfter = CurrentShift();
    EXPECT_TRUE(report->fromEdit->dateTime() == shiftBefore.from ||
                report->fromEdit->dateTime() == shiftAfter.from);
    EXPECT_TRUE(report->toEdit->dateTime() == shiftBefore.to || report->toEdit->dateTime() == shiftAfter.to);

    ShowRange(report, Utc("06:00:00.000"), Utc("14:00:00.000"));
    EXPECT_EQ(TableTexts(report->rowTable),
              (QStringList{"Referencia|Objetivo/(cm)|Piezas|Total medido/(cm)|Desviación media/(cm)|"
                           "Desviación máxima/(cm)",
                           "R-1|1000|2|1999|-0.50|-4", "R-2|250|1|252|2.00|2"}));
    EXPECT_EQ(TableTexts(report->pieceTable),
              (QStringList{"Hora|Referencia|Pieza|Objetivo/(cm)|Medido/(cm)|Desviación/(cm)",
                           "10/03/2026 07:05:00|R-1|1|1000|1003|3", "10/03/2026 07:10:00|R-1|2|1000|996|-4",
                           "10/03/2026 07:20:00|R-2|1|250|252|2"}));
    EXPECT_EQ(report->chart->Deviations()->count(), 3);
    EXPECT_EQ(report->chart->Deviations()->at(1), QPointF(2, -4));
    EXPECT_EQ(report->chart->ZeroLine()->count(), 2);
    EXPECT_EQ(report->chart->ZeroLine()->at(0).y(), 0);
    EXPECT_EQ(report->statusLabel->text(), QStringLiteral("3 piezas en 2 filas."));

    // A piece booked meanwhile shows on "Actualizar"; the menu again brings the same window.
    journal.Book("L1", list, "R-2", 250, 251, Utc("06:30:00.000"), 1, 1, 1, "Cortadora 1");
    QTest::mouseClick(report->refreshButton, Qt::LeftButton);
    EXPECT_EQ(report->chart->Deviations()->count(), 4);
    EXPECT_EQ(OpenFromTheStationMenu(), report);
    EXPECT_EQ(reports->Window(), report);

    // Closed, it lets go of what it read; the menu brings it back on the current shift. The
    // console's window alone keeps the program.
    EXPECT_FALSE(report->testAttribute(Qt::WA_QuitOnClose));
    ShowRange(report, Utc("06:00:00.000"), Utc("06:15:00.000"));
    report->close();
    EXPECT_FALSE(report->isVisible());
    EXPECT_TRUE(report->Data().pieces.empty());
    EXPECT_EQ(report->chart->Deviations()->count(), 0);
    EXPECT_EQ(OpenFromTheStationMenu(), report);
    EXPECT_TRUE(report->isVisible());
    EXPECT_EQ(report->fromEdit->dateTime(), CurrentShift().from);
}

TEST_F(ReportWindowTest, AJournalThatCannotBeReadIsSaidInTheWindow)
{
    journal.Journal().Close();
    ASSERT_TRUE(QFile::remove(journal.Path()));
    ProductionWindow* report = OpenFromTheStationMenu();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->StationId(), QStringLiteral("L1"));
    EXPECT_TRUE(report->statusLabel->text().startsWith(
        QStringLiteral("No se puede leer el registro de producción (")))
        << report->statusLabel->text().toStdString();
    EXPECT_EQ(report->rowTable->model()->rowCount(), 0);
    EXPECT_EQ(report->chart->Deviations()->count(), 0);
    EXPECT_FALSE(report->exportCsvButton->isEnabled());
    EXPECT_FALSE(report->exportXlsButton->isEnabled());
}

TEST_F(ReportWindowTest, WithoutAReportTheMenuHasNoProductionItem)
{
    EXPECT_TRUE(window->mnuPLC->actions().contains(window->mnuPLCProduccion));
    EXPECT_EQ(window->mnuPLCProduccion->text(), QStringLiteral("Producción..."));
    window->SetProductionReport(nullptr);
    const QList<QAction*> items = window->mnuPLC->actions();
    ASSERT_EQ(items.size(), 3);  // as the console has it alone: Información, a line, Opciones
    EXPECT_EQ(items[0], window->mnuPLCInfo);
    EXPECT_EQ(items[2], window->mnuPLCOpciones);
    window->SetProductionReport([](const QString&) {});
    window->SetProductionReport([](const QString&) {});
    EXPECT_EQ(window->mnuPLC->actions().size(), 5);  // once, after a line
}

class ReportExportTest : public ReportWindowTest {
protected:
    void SetUp() override
    {
        ReportWindowTest::SetUp();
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
        report = OpenFromTheStationMenu();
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
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBFReferencia;Objetivo (cm);")) << bytes.left(40).toStdString();
    EXPECT_EQ(bytes.count("\r\n"), 1 + 5 + 1 + 1 + 8);  // CRLF line ends, nothing else
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n"));

    const QJsonArray expected{
        Strings({"Referencia", "Objetivo (cm)", "Piezas", "Total medido (cm)", "Desviación media (cm)",
                 "Desviación máxima (cm)"}),
        Strings({"'=SUM(A1:A9)", "1000", "2", "2001", "0,5", "3"}),
        Strings({"'-R7", "500", "1", "497", "-3", "-3"}),
        Strings({"'+34 cable", "250", "1", "250", "0", "0"}),
        Strings({"'@hilo", "80", "1", "81", "1", "1"}),
        Strings({"Línea; \"ñ\"", "120", "3", "361", "0,33", "1"}),
        QJsonArray{},
        Strings({"Hora", "Referencia", "Pieza", "Objetivo (cm)", "Medido (cm)", "Desviación (cm)"}),
        Strings({"10/03/2026 07:05:00", "'=SUM(A1:A9)", "1", "1000", "1003", "3"}),
        Strings({"10/03/2026 07:06:00", "'=SUM(A1:A9)", "2", "1000", "998", "-2"}),
        Strings({"10/03/2026 07:07:00", "'-R7", "1", "500", "497", "-3"}),
        Strings({"10/03/2026 07:08:00", "'+34 cable", "1", "250", "250", "0"}),
        Strings({"10/03/2026 07:09:00", "'@hilo", "1", "80", "81", "1"}),
        Strings({"10/03/2026 07:10:00", "Línea; \"ñ\"", "1", "120", "121", "1"}),
        Strings({"10/03/2026 07:11:00", "Línea; \"ñ\"", "2", "120", "120", "0"}),
        Strings({"10/03/2026 07:12:00", "Línea; \"ñ\"", "3", "120", "120", "0"}),
    };
    const QJsonArray read = ReadCsv(path);
    ASSERT_EQ(read.size(), expected.size()) << QJsonDocument(read).toJson().toStdString();
    for (qsizetype line = 0; line < expected.size(); ++line)
        EXPECT_EQ(read[line], expected[line])
            << "line " << line + 1 << ": " << QJsonDocument(read[line].toArray()).toJson().toStdString();
}

TEST_F(ReportExportTest, XlsReadsBackCellByCellWithNumbersAsNumbers)
{
    const QString path = journal.Folder() + QStringLiteral("/turno.xls");
    dialogs.saveAnswers.push_back(path);
    QTest::mouseClick(report->exportXlsButton, Qt::LeftButton);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
    ASSERT_EQ(dialogs.saveDialogs.size(), 1);
    EXPECT_TRUE(dialogs.saveDialogs[0].endsWith(QStringLiteral(".xls")));

    const QJsonArray sheets = ReadWorkbook(path);
    ASSERT_EQ(sheets.size(), 2);
    // The text of an .xls cell is never a formula: references go as typed.
    const QJsonArray rows{
        QJsonArray{"Referencia", "Objetivo (cm)", "Piezas", "Total medido (cm)", "Desviación media (cm)",
                   "Desviación máxima (cm)"},
        QJsonArray{"=SUM(A1:A9)", 1000, 2, 2001, 0.5, 3},
        QJsonArray{"-R7", 500, 1, 497, -3, -3},
        QJsonArray{"+34 cable", 250, 1, 250, 0, 0},
        QJsonArray{"@hilo", 80, 1, 81, 1, 1},
        QJsonArray{"Línea; \"ñ\"", 120, 3, 361, 0.33, 1},
    };
    const QJsonArray pieces{
        QJsonArray{"Hora", "Referencia", "Pieza", "Objetivo (cm)", "Medido (cm)", "Desviación (cm)"},
        QJsonArray{"10/03/2026 07:05:00", "=SUM(A1:A9)", 1, 1000, 1003, 3},
        QJsonArray{"10/03/2026 07:06:00", "=SUM(A1:A9)", 2, 1000, 998, -2},
        QJsonArray{"10/03/2026 07:07:00", "-R7", 1, 500, 497, -3},
        QJsonArray{"10/03/2026 07:08:00", "+34 cable", 1, 250, 250, 0},
        QJsonArray{"10/03/2026 07:09:00", "@hilo", 1, 80, 81, 1},
        QJsonArray{"10/03/2026 07:10:00", "Línea; \"ñ\"", 1, 120, 121, 1},
        QJsonArray{"10/03/2026 07:11:00", "Línea; \"ñ\"", 2, 120, 120, 0},
        QJsonArray{"10/03/2026 07:12:00", "Línea; \"ñ\"", 3, 120, 120, 0},
    };
    const struct {
        QJsonArray expected;
        QJsonArray read;
    } tables[] = {{rows, sheets[0].toObject()["rows"].toArray()},
                  {pieces, sheets[1].toObject()["rows"].toArray()}};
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
        ASSERT_EQ(dialogs.messages.size(), 1) << e.name;
        EXPECT_TRUE(dialogs.messages[0].startsWith(QStringLiteral("No se pudo guardar el fichero: ") +
                                                   missing + QStringLiteral("\n")))
            << dialogs.messages[0].toStdString();
        EXPECT_FALSE(QFile::exists(missing));

        // Cancelled: nothing written, nothing said.
        dialogs.messages.clear();
        QTest::mouseClick(e.button, Qt::LeftButton);
        EXPECT_TRUE(dialogs.messages.isEmpty());

        // Over a longer file of the same name: the new one whole, nothing of the old left over.
        const QString path = journal.Folder() + u'/' + QString::fromLatin1(e.name);
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(1 << 20, 'x'));
        old.close();
        dialogs.saveAnswers.push_back(path);
        QTest::mouseClick(e.button, Qt::LeftButton);
        EXPECT_TRUE(dialogs.messages.isEmpty()) << e.name;
        EXPECT_LT(QFileInfo(path).size(), 1 << 16) << e.name;
        EXPECT_FALSE(
            QDir(journal.Folder()).entryList(QDir::Files).join(u' ').contains(QStringLiteral(".tmp")))
            << QDir(journal.Folder()).entryList(QDir::Files).join(u' ').toStdString();
    }
    EXPECT_EQ(ReadCsv(journal.Folder() + QStringLiteral("/turno.csv")).size(), 16);
    EXPECT_EQ(ReadWorkbook(journal.Folder() + QStringLiteral("/turno.xls")).size(), 2);
}

TEST(ReportXlsTest, PiecesBeyondASheetGoOnTheNextSheet)
{
    // An Excel 97-2003 sheet holds 65,536 rows: the captions and 65,535 pieces.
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
    ExportXls(data, path);
    const QJsonArray sheets = ReadWorkbook(path);
    ASSERT_EQ(sheets.size(), 3);
    const QJsonArray rows = sheets[0].toObject()["rows"].toArray();
    EXPECT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1], (QJsonArray{"R", 100, 65538, 6750408, 3, 6}));  // 65,538 x 100 + 9,362 x 21 + 6
    const QJsonArray first = sheets[1].toObject()["rows"].toArray();
    const QJsonArray second = sheets[2].toObject()["rows"].toArray();
    ASSERT_EQ(first.size(), 65536);
    ASSERT_EQ(second.size(), 4);
    EXPECT_EQ(second[0], first[0]);  // the captions again
    EXPECT_EQ(first[65535].toArray()[2], 65535);
    EXPECT_EQ(second[1].toArray()[2], 65536);
    EXPECT_EQ(second[3].toArray()[2], 65538);
}

}  // namespace

namespace {

TEST(ReportChartTest, EveryPieceUpToTheLimitThenEachGroupsExtremes)
{
    for (const int count : {0, 1, 7, DeviationChart::kMaxPoints, DeviationChart::kMaxPoints + 1, 100000}) {
        auto data = std::make_shared<ProductionData>();
        for (int k = 0; k < count; ++k) {
            Piece p;
            p.target = 1000;
            p.measured = 1000 + (k * 7919) % 23 - 9;  // -9 .. 13, scattered
            data->pieces.push_back(p);
        }
        if (count > 100) {  // one piece far short, one far long
            data->pieces[size_t(count / 3)].measured = 1000 - 40;
            data->pieces[size_t(count - 2)].measured = 1000 + 55;
        }
        Summarize(*data);
        DeviationChart chart;
        chart.SetData(data);
        const QList<QPointF> points = chart.Deviations()->points();
        if (count <= DeviationChart::kMaxPoints) {
            ASSERT_EQ(points.size(), count);
        }
        EXPECT_LE(points.size(), DeviationChart::kMaxPoints) << count;
        EXPECT_GE(points.size(), std::min(count, DeviationChart::kMaxPoints / 2)) << count;
        double previous = 0;
        for (const QPointF& point : points) {
            // Each point a piece: its place in the range (from 1) and its deviation.
            EXPECT_GT(point.x(), previous) << count;
            previous = point.x();
            ASSERT_EQ(point.x(), std::floor(point.x()));
            EXPECT_EQ(point.y(), data->pieces[size_t(point.x()) - 1].Deviation())
                << count << " at " << point.x();
        }
        if (count > 100) {
            EXPECT_TRUE(points.contains(QPointF(count / 3 + 1, -40))) << count;
            EXPECT_TRUE(points.contains(QPointF(count - 1, 55))) << count;
        }
        EXPECT_EQ(chart.ZeroLine()->count(), 2);
        // A handful of ticks at a round step, whatever the count.
        const auto* x = qobject_cast<QValueAxis*>(chart.chart()->axes(Qt::Horizontal).value(0));
        ASSERT_NE(x, nullptr);
        EXPECT_GE(x->max(), count) << count;
        EXPECT_LE((x->max() - x->min()) / x->tickInterval(), 10) << count;
        EXPECT_GE((x->max() - x->min()) / x->tickInterval(), count < 6 ? 1 : 3) << count;
    }
}

}  // namespace
