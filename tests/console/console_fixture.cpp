/*
 * Gives the console tests their helpers. Python scripts write and read workbooks over stdin and
 * stdout. A wrapper around the vendor library records each write and can fail reads and writes on
 * demand. Fixture methods act as the operator through mouse clicks on the live window. SetUp
 * builds the virtual machine, routes its library through the recorder, then opens the window;
 * TearDown takes them down in reverse order, the window and run before the recorder, and the
 * recorder before the machine whose library it forwards to.
 */
#include "console_fixture.h"

#include "common/program_paths.h"
#include "widgets/picture_box.h"

#include <QAction>
#include <QDomDocument>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <cstring>
#include <ostream>
#include <stdexcept>

namespace {

// Runs a script from the test folder with the given input on stdin and returns its stdout. Failing
// to start within 10 s, running over 60 s, crashing or exiting non-zero all throw runtime_error
// carrying the script's stderr.
QByteArray RunPython(const QString& script, const QStringList& args, const QByteArray& input)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(CONSOLE_TEST_DIR "/") + script} + args);
    if (!python.waitForStarted(10000))
        throw std::runtime_error("cannot start /usr/bin/python3 for " + script.toStdString());
    python.write(input);
    // Closing stdin gives the script the end of its input; a script that reads all of stdin would
    // otherwise wait until the timeout.
    python.closeWriteChannel();
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        throw std::runtime_error(script.toStdString() + " failed: " + python.readAllStandardError().toStdString());
    return python.readAllStandardOutput();
}

}  // namespace

int32_t RecordingEasyCom::Write_Object_Value(int32_t zero, int32_t objectCode, int32_t index, int32_t length,
                                             void* data)
{
    // Null data, or any length other than 4 or 1, is recorded as value 0. memcpy reads the 4 bytes
    // without assuming alignment, and a 1-byte value is taken unsigned, so 0xFF is recorded as
    // 255.
    int32_t value = 0;
    if (data != nullptr && length == 4) {
        std::memcpy(&value, data, 4);
    } else if (data != nullptr && length == 1) {
        value = *static_cast<const uint8_t*>(data);
    }
    // The write is recorded before silent or refuseWrites decides its outcome, so failed and
    // refused writes also appear in writes.
    writes.push_back({objectCode, index, value});
    // silent is checked first, so while it is set, refuseWrites is not used up.
    if (silent)
        return 7;
    if (refuseWrites > 0) {
        --refuseWrites;
        return 5;
    }
    return inner_.Write_Object_Value(zero, objectCode, index, length, data);
}

// GoogleTest uses this overload to print a Write in failure messages, for example {object 3, index
// 0, value 12}.
void PrintTo(const RecordingEasyCom::Write& write, std::ostream* os)
{
    *os << "{object " << write.objectCode << ", index " << write.index << ", value " << write.value << "}";
}

void WriteWorkbook(const QString& path, const QJsonArray& rows, const QJsonArray& widths)
{
    const QJsonObject description{{QStringLiteral("rows"), rows}, {QStringLiteral("widths"), widths}};
    // The script gets {"rows": ..., "widths": ...} as JSON on stdin and writes the file at path.
    RunPython(QStringLiteral("write_workbook.py"), {path}, QJsonDocument(description).toJson());
}

QJsonArray ReadWorkbook(const QString& path, bool types)
{
    QStringList arguments{path};
    if (types)
        arguments << QStringLiteral("--types");
    // Output that is not a JSON array gives an empty array.
    return QJsonDocument::fromJson(RunPython(QStringLiteral("read_workbook.py"), arguments, {})).array();
}

QStringList RowTexts(const QTreeWidgetItem* item)
{
    QStringList texts;
    for (int c = 0; c < item->columnCount(); ++c)
        texts << item->text(c);
    return texts;
}

QJsonArray Header() { return QJsonArray{"Referencia", "Longitud (cm)", "Piezas", "Hechas", "Medido (cm)"}; }

void ConsoleTest::SetUp()
{
    ASSERT_TRUE(temp.isValid());
    // The machine stands still: the tests set its counter, or switch it on.
    vm = std::make_unique<VirtualBuiltInMachine>(VirtualBuiltInMachine::StandingMachine());
    easyCom = std::make_unique<RecordingEasyCom>(*vm->library);
    vm->source.Set(easyCom.get());
    NewWindow();
}

void ConsoleTest::NewWindow()
{
    // The window is built on the run, so it is destroyed first. The old run is reset before the
    // new one is made, so two never exist together.
    window.reset();
    theRun.reset();
    theRun = std::make_unique<run::Run>(vm->clock);
    window = std::make_unique<MainWindow>(*theRun, vm->environment);
    // Shown, so that clicks land where the operator's would; its first activation finds no
    // station file beside the test program, and the tests make their panels themselves.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(window->StationPanels().isEmpty());
    // AppDir is set to the source tree's data folder once the window has been made and shown.
    AppDir = QStringLiteral(CORVALEN_SOURCE_DIR "/data");
}

void ConsoleTest::TearDown()
{
    window.reset();
    theRun.reset();
    easyCom.reset();
    vm.reset();
}

StationPanel* ConsoleTest::AddPanel(const QString& attributes)
{
    QDomDocument document;
    // The attributes are placed in a one-station document: for id="L1" it is <stations><station
    // id="L1"/></stations>. The panel gets the current panel count as its place, so panels stack
    // in the order they are added.
    EXPECT_TRUE(document.setContent(QStringLiteral("<stations><station %1/></stations>").arg(attributes)));
    return window->AddStationPanel(document.documentElement().firstChildElement(),
                                   int(window->StationPanels().size()));
}

StationPanel* ConsoleTest::AddBuiltInPanel(const QString& id, const QString& type)
{
    // With the defaults this gives name="Linea L1" PLC="1" Serial="0" Speed="4" id="L1". A
    // non-empty type appends type="...", and an empty one adds nothing.
    return AddPanel(QStringLiteral("name=\"Linea %1\" PLC=\"1\" Serial=\"0\" Speed=\"4\" id=\"%1\"%2")
                        .arg(id, type.isEmpty() ? QString() : QStringLiteral(" type=\"%1\"").arg(type)));
}

StationPanel* ConsoleTest::ConnectBuiltIn()
{
    StationPanel* panel = AddBuiltInPanel();
    ClickPanel(panel);
    // Advance(0) runs what is due now on the virtual clock, so the click's connection can complete
    // without time passing.
    Advance(0);
    EXPECT_TRUE(panel->Station()->Connected());
    return panel;
}

void ConsoleTest::ClickPanel(StationPanel* panel)
{
    // Between the picture and the right-hand icons there is the panel itself.
    QTest::mouseClick(panel, Qt::LeftButton, Qt::NoModifier, QPoint(panel->width() - 24, 112));
}

void ConsoleTest::ClickLoad(const QString& path)
{
    // The answer is queued before the click, so the open dialog the click brings up takes it.
    dialogs.openAnswers.push_back(path);
    // Without a connected station the operator enables the load button with a double click on
    // the logo.
    if (!window->btnLoad->isEnabled())
        QTest::mouseDClick(window->ImageVarnok, Qt::LeftButton);
    EXPECT_TRUE(window->btnLoad->isEnabled());
    // The spy exists before the click, and the wait happens only while a load is still running, so
    // a load that ends within the click is not waited for.
    QSignalSpy ended(window.get(), &MainWindow::cutListLoadEnded);
    QTest::mouseClick(window->btnLoad, Qt::LeftButton);
    if (window->Loading()) {
        EXPECT_TRUE(ended.wait(30000)) << "the load did not end";
    }
}

QString ConsoleTest::LoadRows(const QString& name, const QJsonArray& rows, const QJsonArray& widths)
{
    const QString path = TempPath(name);
    WriteWorkbook(path, rows, widths);
    ClickLoad(path);
    return path;
}

void ConsoleTest::WaitForSave()
{
    // With no save running, waiting for saveEnded would run the full 30 s and fail.
    if (!window->Saving())
        return;
    QSignalSpy ended(window.get(), &MainWindow::saveEnded);
    EXPECT_TRUE(ended.wait(30000)) << "the save did not end";
}

void ConsoleTest::Save(QObject* control)
{
    // The fixed point (10, 10) aims at the button's main part. A control that is neither the
    // button nor an action triggers nothing, but the wait for a save still runs.
    if (control == window->btnSave)
        QTest::mouseClick(window->btnSave, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    else if (auto* item = qobject_cast<QAction*>(control))
        item->trigger();
    WaitForSave();
}

void ConsoleTest::ClickHeader(int column)
{
    QHeaderView* header = window->lvPedidos->header();
    // The middle of the column's section in viewport coordinates, so the click hits it even when
    // the header is scrolled.
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, header->height() / 2));
}

QStringList ConsoleTest::ListRows() const
{
    QStringList rows;
    for (int i = 0; i < window->lvPedidos->topLevelItemCount(); ++i)
        rows << RowTexts(window->lvPedidos->topLevelItem(i)).join(u'|');
    return rows;
}

QTreeWidgetItem* ConsoleTest::Row(int index) const { return window->lvPedidos->topLevelItem(index); }

void ConsoleTest::Select(int index)
{
    QTreeWidget* list = window->lvPedidos;
    // Scrolling first brings the row into view, so its visual rect lies within the viewport.
    list->scrollToItem(Row(index));
    // On the reference: a wide list's row reaches past the viewport.
    const QRect place = list->visualRect(list->model()->index(index, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
    EXPECT_TRUE(Row(index)->isSelected());
}

void ConsoleTest::ClickRun()
{
    EXPECT_TRUE(window->btnRUN->isEnabled());
    QTest::mouseClick(window->btnRUN, Qt::LeftButton);
    Advance(0);
}

void ConsoleTest::Show(int32_t counter, int32_t preselection)
{
    machine().SetCounter(counter);
    machine().SetPreselection(preselection);
    Advance(plc::Station::kPollIntervalMs);
}
