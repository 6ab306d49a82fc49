// The report window as the operator opens it: a right click on the station panel of the real
// main window, "Producción..." in the menu, then the tables and the chart. The window on its own
// (its reads in the background, its exports) is tested in production_window_test.cpp.

#include "journal_file.h"
#include "report_window_support.h"

#include "common/program_paths.h"
#include "console/console_fixture.h"
#include "report/deviation_chart.h"
#include "report/production_window.h"
#include "report/shift.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace report;

namespace {

class ReportWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A PC set to English: the report writes its numbers the Spanish way all the same.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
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

        theRun = std::make_unique<run::Run>(SystemClock());
        window = std::make_unique<console::MainWindow>(*theRun, link);
        reports = std::make_unique<ProductionReports>(record::JournalPath());
        window->SetProductionReport([this](const QString& id) { reports->Open(id); });
        window->show();
        // The first activation finds no station file beside the test program; the test's own
        // station file is loaded then.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        AppDir = programDir.path();
        window->LoadStations(false);
        ASSERT_EQ(window->StationPanels().size(), 1);
    }
    void TearDown() override
    {
        reports.reset();
        window.reset();
        theRun.reset();
        AppDir = savedAppDir;
        QLocale::setDefault(QLocale::system());
    }

    // The operator's way in: a right click on the panel, a click on "Producción..." in the menu.
    ProductionWindow* OpenFromTheStationMenu()
    {
        const QList<console::StationPanel*> panels = window->StationPanels();
        EXPECT_EQ(panels.size(), 1);
        if (panels.isEmpty())
            return nullptr;
        console::StationPanel* panel = panels.front();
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
        EXPECT_TRUE(WaitForRead(reports->Window()));  // the report reads in the background
        return reports->Window();
    }

    // The range as the operator types it, then "Actualizar", and the read shown.
    static void ShowRange(ProductionWindow* report, const QDateTime& from, const QDateTime& to)
    {
        report->fromEdit->setDateTime(from.toLocalTime());
        report->toEdit->setDateTime(to.toLocalTime());
        QTest::mouseClick(report->refreshButton, Qt::LeftButton);
        EXPECT_TRUE(WaitForRead(report));
    }

    TempSettings settings;
    RecordingDialogs dialogs;
    QTemporaryDir programDir;
    QString savedAppDir;
    JournalFile journal;
    plc::LinkEnvironment link;
    std::unique_ptr<run::Run> theRun;
    std::unique_ptr<console::MainWindow> window;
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
    EXPECT_EQ(report->chart->Deviations()->count(), 3);
    EXPECT_EQ(report->chart->Deviations()->at(1), QPointF(2, -4));
    EXPECT_EQ(report->chart->ZeroLine()->count(), 2);
    EXPECT_EQ(report->chart->ZeroLine()->at(0).y(), 0);
    EXPECT_EQ(report->statusLabel->text(), QStringLiteral("3 piezas en 2 filas."));

    // A piece booked meanwhile shows on "Actualizar"; the menu again brings the same window.
    journal.Book("L1", list, "R-2", 250, 251, Utc("06:30:00.000"), 1, 1, 1, "Cortadora 1");
    QTest::mouseClick(report->refreshButton, Qt::LeftButton);
    ASSERT_TRUE(WaitForRead(report));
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

}  // namespace
