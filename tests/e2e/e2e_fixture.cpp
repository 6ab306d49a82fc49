/*
 * Shared set-up and helpers for the end-to-end tests. StartConsole holds a lock on the program
 * folder, puts the station file there, builds the run and then the main window on a link, and
 * waits for the first activation, which reads that file. The click helpers drive the window's
 * widgets; the list readers take the pieces from column 2 and the done count from column 3.
 * VirtualTimeTest's RunUntil moves the clock and stops as soon as more pieces are booked than cut.
 * The subclasses supply the machine: the simulated PLC, the built-in machine behind the
 * StoppingEasyCom wrapper, or plcsim on real time.
 */
#include "e2e_fixture.h"

#include "common/program_paths.h"
#include "common/settings.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <cstring>
#include <stdexcept>

namespace {

// The console reads its station file from the folder of the running program, which for these
// tests is the test program's own folder. Test processes that run side by side take turns on
// it: the files exist only while one window's first activation reads them.
class ProgramFolderFiles {
public:
    // The lock is taken before any file is touched, so two test processes never write or remove
    // each other's station file.
    ProgramFolderFiles(const QByteArray& stationFile, const QMap<QString, QByteArray>& pictures)
        : dir_(QCoreApplication::applicationDirPath()),
          lock_(dir_ + QStringLiteral("/e2e-program-folder.lock"))
    {
        lock_.setStaleLockTime(0);  // a lock left by a crashed test is recognised by its process
        // This waits up to 150 s. An exception here leaves StartConsole, and gtest reports it as a
        // failure of the test.
        if (!lock_.tryLock(150000))
            throw std::runtime_error("the program folder stayed locked by another test for 150 s");
        QDir().mkpath(dir_ + QStringLiteral("/data"));
        QDir().mkpath(dir_ + QStringLiteral("/bin/images"));
        // Only a null array removes the file, so the console starts with no station at all. An
        // empty, non-null array writes an empty file.
        if (stationFile.isNull())
            QFile::remove(dir_ + QStringLiteral("/data/machines lite.xml"));
        else
            write(QStringLiteral("/data/machines lite.xml"), stationFile);
        for (auto it = pictures.cbegin(); it != pictures.cend(); ++it)
            write(QStringLiteral("/bin/images/") + it.key(), it.value());
    }
    // Only the files this object wrote are removed. The folders stay, and a station file that was
    // removed is not put back.
    ~ProgramFolderFiles()
    {
        for (const QString& path : written_)
            QFile::remove(path);
        lock_.unlock();
    }
    ProgramFolderFiles(const ProgramFolderFiles&) = delete;
    ProgramFolderFiles& operator=(const ProgramFolderFiles&) = delete;

private:
    // A failed open or a short write throws. Only a file written in full is noted in written_ for
    // removal.
    void write(const QString& relative, const QByteArray& content)
    {
        QFile file(dir_ + relative);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            throw std::runtime_error("cannot write " + file.fileName().toStdString());
        written_.append(file.fileName());
    }

    QString dir_;
    QLockFile lock_;
    QStringList written_;
};

// The element is left open so that callers can add attributes and then close it with
// "/>\n</estaciones>\n".
const QByteArray kHostLinkStation =
    "<estaciones>\n  <estacion name=\"Linea 1\" PLC=\"4\" Serial=\"0\" Speed=\"4\" id=\"L1\" ";

QByteArray ZkStation(const QString& address)
{
    // The address goes into the attribute as Latin-1 bytes.
    return "<estaciones><estacion name=\"ZK 1\" PLC=\"6\" type=\"ZK\" TCPIP=\"" + address.toLatin1() +
           "\" id=\"Z1\"/></estaciones>";
}

}  // namespace

// The rows go to the script as JSON on its standard input. Closing the write channel lets the
// script see the end of its input. The script gets 10 s to start and 60 s to finish; a timeout, a
// crash or a nonzero exit throws with the script's stderr.
void WriteWorkbook(const QString& path, const QJsonArray& rows)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(E2E_TEST_DIR "/write_workbook.py"), path});
    if (!python.waitForStarted(10000))
        throw std::runtime_error("cannot start /usr/bin/python3");
    python.write(QJsonDocument(rows).toJson());
    python.closeWriteChannel();
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit ||
        python.exitCode() != 0)
        throw std::runtime_error("write_workbook.py failed: " + python.readAllStandardError().toStdString());
}

QJsonArray Rows(std::initializer_list<QJsonArray> rows)
{
    QJsonArray list;
    // Each row becomes one element. For example, Rows({{"A",1},{"B",2}}) gives an array of two
    // arrays, not a flat array of four values.
    for (const QJsonArray& row : rows)
        list.append(row);
    return list;
}

// The column order matters to the helpers: index 2 is the piece count, 3 the done count and 4 the
// measured length.
QJsonArray Header() { return QJsonArray{"Referencia", "Longitud (cm)", "Piezas", "Hechas", "Medido (cm)"}; }

// --- EndToEndTest -------------------------------------------------------------------------------

void EndToEndTest::TearDown()
{
    // The window was built with a reference to *theRun, so it must be destroyed first.
    window.reset();  // closes the station's link while its peer still runs
    theRun.reset();
}

void ExpectHostLinkRunEnded(const QStringList& sent)
{
    // What the console sends a Host Link machine while it only watches it: the flags, the
    // counter and the preselection.
    static const QStringList polls{QStringLiteral("RR12050001"), QStringLiteral("RD20000002"),
                                   QStringLiteral("RD20050002")};
    // Only the last preselection-0 write counts. Example: [..., "WD200500000000", "RR12010001",
    // "WR12018000", "RR12050001"] passes. The ASSERTs return early, so the checks after them are
    // skipped when the write is missing.
    const qsizetype end = sent.lastIndexOf(QStringLiteral("WD200500000000"));
    ASSERT_GE(end, 0);
    ASSERT_GE(sent.size(), end + 3);
    EXPECT_EQ(sent[end + 1], QStringLiteral("RR12010001"));
    EXPECT_TRUE(sent[end + 2].startsWith(QStringLiteral("WR1201"))) << sent[end + 2].toStdString();
    // The hex after "WR1201" is parsed. For a four-digit word, a value of at least 0x8000 means
    // bit 15 is set.
    EXPECT_GE(sent[end + 2].mid(6).toUInt(nullptr, 16), 0x8000u) << "the reset bit was not set";
    for (const QString& command : sent.mid(end + 3))
        EXPECT_TRUE(polls.contains(command)) << "after the end of the run: " << command.toStdString();
}

void EndToEndTest::StartConsole(const plc::LinkEnvironment& link, const QByteArray& stationFile,
                                const QMap<QString, QByteArray>& pictures)
{
    ASSERT_TRUE(temp.isValid());
    // The old window goes before the old run, for the same reason as in TearDown.
    window.reset();
    theRun.reset();
    // The files live only until this function returns, so they are gone once the activation has
    // read them.
    ProgramFolderFiles files(stationFile, pictures);
    theRun = std::make_unique<run::Run>(*link.clock);
    window = std::make_unique<MainWindow>(*theRun, link);
    window->show();
    // The first activation comes from the platform once the window is shown.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get())) << "the window was never activated";
    // The console looks for its station file under AppDir, so AppDir must be the folder the files
    // were written to.
    EXPECT_EQ(AppDir, QCoreApplication::applicationDirPath());
}

StationPanel* EndToEndTest::Panel() const
{
    const QList<StationPanel*> panels = window->StationPanels();
    // Only the first panel is used. The tests' station files declare a single station.
    return panels.isEmpty() ? nullptr : panels.first();
}

plc::Station& EndToEndTest::Station() const
{
    StationPanel* panel = Panel();
    // This throws instead of using an ASSERT, because the function must return a reference.
    if (panel == nullptr || panel->Station() == nullptr)
        throw std::logic_error("no station panel with its station");
    return *panel->Station();
}

void EndToEndTest::ClickPanel()
{
    StationPanel* panel = Panel();
    ASSERT_NE(panel, nullptr);
    const QPoint middle = panel->rect().center();
    // The click goes to the child under the middle point, in that child's coordinates, so the same
    // widget gets it as it would a real click.
    QWidget* target = panel->childAt(middle);
    if (target == nullptr)
        target = panel;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(panel, middle));
}

void EndToEndTest::LoadWorkbook(const QString& path)
{
    ASSERT_TRUE(window->btnLoad->isEnabled());
    // The answer is queued before the click and taken by the open dialog. An answer still queued
    // afterwards means the dialog never showed.
    dialogs.openAnswers.push_back(path);
    // The spy exists before the click, so a load that ends inside the click is still caught and no
    // wait is needed.
    QSignalSpy ended(window.get(), &MainWindow::cutListLoadEnded);
    QTest::mouseClick(window->btnLoad, Qt::LeftButton);
    EXPECT_TRUE(dialogs.openAnswers.empty()) << "the open dialog was not shown";
    if (ended.isEmpty()) {
        ASSERT_TRUE(ended.wait(30000)) << "the load did not end";
    }
}

QString EndToEndTest::MakeWorkbook(const QString& name, const QJsonArray& sheet)
{
    const QString path = temp.filePath(name);
    WriteWorkbook(path, sheet);
    return path;
}

QString EndToEndTest::MakeList(const QString& name, const QJsonArray& rows)
{
    QJsonArray sheet;
    sheet.append(Header());
    for (const auto& row : rows)
        sheet.append(row);
    return MakeWorkbook(name, sheet);
}

void EndToEndTest::ClickRow(int index)
{
    QTreeWidgetItem* item = Row(index);
    ASSERT_NE(item, nullptr);
    // Scrolling first keeps the row's rectangle inside the viewport. A click outside it would
    // select nothing.
    window->lvPedidos->scrollToItem(item);
    QTest::mouseClick(window->lvPedidos->viewport(), Qt::LeftButton, {},
                      window->lvPedidos->visualItemRect(item).center());
    ASSERT_EQ(window->lvPedidos->selectedItems(), QList<QTreeWidgetItem*>{item});
}

void EndToEndTest::ClickRun()
{
    ASSERT_TRUE(window->btnRUN->isEnabled());
    QTest::mouseClick(window->btnRUN, Qt::LeftButton);
}

QTreeWidgetItem* EndToEndTest::Row(int index) const { return window->lvPedidos->topLevelItem(index); }

QStringList EndToEndTest::RowTexts(int index) const
{
    QStringList texts;
    if (const QTreeWidgetItem* item = Row(index)) {
        for (int c = 0; c < item->columnCount(); ++c)
            texts << item->text(c);
    }
    return texts;
}

int EndToEndTest::BookedPieces() const
{
    int booked = 0;
    for (int i = 0; i < window->lvPedidos->topLevelItemCount(); ++i)
        booked += Row(i)->text(3).toInt();
    return booked;
}

bool EndToEndTest::ListComplete() const
{
    const int rows = window->lvPedidos->topLevelItemCount();
    for (int i = 0; i < rows; ++i) {
        if (Row(i)->text(3).toInt() < Row(i)->text(2).toInt())
            return false;
    }
    // An empty list is never complete. Example: pieces "2" and done "2" make a row complete; done
    // "1" does not.
    return rows > 0;
}

bool EndToEndTest::EndOfMeasureShown() const { return !window->lblFinMedicion->isHidden(); }

// --- VirtualTimeTest ----------------------------------------------------------------------------

int VirtualTimeTest::PiecesCut()
{
    // The machine's state is brought up to the clock's time before its pieces are counted.
    Machine().AdvanceToNow();
    return Machine().PiecesCut();
}

bool VirtualTimeTest::RunUntil(const std::function<bool()>& done, qint64 maxMs, qint64 stepMs)
{
    bool overbooked = false;
    const bool came = Clock().AdvanceUntil(
        [&] {
            // Overbooking is checked before `done` at every step. Example: booked 2 with 1 cut
            // stops the run, records a failure and returns false.
            if (BookedPieces() > PiecesCut()) {
                overbooked = true;
                return true;
            }
            return done();
        },
        maxMs, stepMs);
    EXPECT_FALSE(overbooked) << "a piece was booked that the machine never cut: booked " << BookedPieces()
                             << ", cut " << PiecesCut();
    return came && !overbooked;
}

bool VirtualTimeTest::NextPoll(qint64 maxMs)
{
    // The number is taken before the clock moves. Any poll that reaches it therefore began from
    // now on.
    const uint64_t next = Station().NextPollNumber();
    return Clock().AdvanceUntil([&] { return Station().LastPoll().number >= next; }, maxMs);
}

// --- SimulatedPlcTest ---------------------------------------------------------------------------

SimulatedPlcTest::SimulatedPlcTest() : plc(clock), link(plc.Environment())
{
    // Every port is wrapped by the tap, so the tests can read tap.Commands() and act on
    // tap.beforeCommand before a command goes out.
    link.makeSerialPort = TappedSerialPorts(tap, plc.line.PortFactory());
}

void SimulatedPlcTest::StartHostLinkConsole(const QByteArray& extraAttributes)
{
    StartConsole(link, kHostLinkStation + extraAttributes + "/>\n</estaciones>\n");
}

void SimulatedPlcTest::StartZkConsole()
{
    StartConsole(link, ZkStation(QString::fromLatin1(SimulatedPlc::kAddress)));
}

void SimulatedPlcTest::RunMachine(int dwellMs, int overshoot, sim::CutCycle cycle)
{
    plc.machine.SetSpeed(1000);
    plc.machine.SetOvershoot(overshoot);
    plc.machine.SetCutDwell(dwellMs);
    plc.machine.SetCycle(cycle);
    // The machine is switched on last, after all of its settings.
    plc.machine.SetRunning(true);
}

void SimulatedPlcTest::StartList(const QJsonArray& rows)
{
    ASSERT_NO_FATAL_FAILURE(StartHostLinkConsole());
    ASSERT_NE(Panel(), nullptr);
    ClickPanel();
    // On failure the link hint is shown to explain why no connection was made within 2 s of
    // virtual time.
    ASSERT_TRUE(clock.AdvanceUntil([&] { return Station().Connected(); }, 2000))
        << Station().LinkHint().toStdString();
    ASSERT_NO_FATAL_FAILURE(LoadWorkbook(MakeList(QStringLiteral("pedido.xls"), rows)));
    ASSERT_EQ(window->lvPedidos->topLevelItemCount(), rows.size());
    ASSERT_NO_FATAL_FAILURE(ClickRow(0));
    ASSERT_NO_FATAL_FAILURE(ClickRun());
    // RUN must have started the first row.
    ASSERT_EQ(theRun->RunningIndex(), 0);
}

// --- BuiltInTest --------------------------------------------------------------------------------

int32_t StoppingEasyCom::Read_Object_Value(int32_t zero, int32_t code, int32_t index, void* buffer)
{
    // Each forced failure uses up one count and returns kReadFailed without asking the inner
    // library.
    if (code == 10 && index == 50 && failCounterReads > 0) {
        --failCounterReads;
        return kReadFailed;
    }
    return inner_.Read_Object_Value(zero, code, index, buffer);
}

int32_t StoppingEasyCom::Write_Object_Value(int32_t zero, int32_t code, int32_t index, int32_t length,
                                            void* data)
{
    // The machine stops only on a 4-byte write of 0 to object 10, index 20, while stopWhen holds.
    // memcpy reads the value without relying on the buffer's alignment. The write still reaches
    // the machine, after it has stopped.
    if (code == 10 && index == 20 && length == 4 && data != nullptr && stopWhen && stopWhen()) {
        int32_t value = 0;
        std::memcpy(&value, data, 4);
        if (value == 0)
            machine_.SetRunning(false);
    }
    return inner_.Write_Object_Value(zero, code, index, length, data);
}

BuiltInTest::BuiltInTest() : easyCom(*vm.library, vm.machine)
{
    // From here on the station talks to the machine through the wrapper.
    vm.source.Set(&easyCom);
    sim::Machine& machine = vm.machine;
    machine.SetRunning(false);
    machine.SetSpeed(1000);
    machine.SetOvershoot(1);
    machine.SetCutDwell(2000);
}

void BuiltInTest::StartBuiltInStation()
{
    // The station element has no PLC attribute; the check below expects it to be read as kind 1.
    ASSERT_NO_FATAL_FAILURE(StartConsole(
        vm.environment,
        "<estaciones><estacion name=\"Linea 2\" Serial=\"0\" Speed=\"4\" id=\"B1\"/></estaciones>"));
    ASSERT_NE(Panel(), nullptr);
    EXPECT_EQ(Station().Settings().plcKind, 1);
    ClickPanel();
    // Advance(0) runs what is due at the current time without moving the clock.
    Advance(0);
    ASSERT_TRUE(Station().Connected()) << Station().LinkHint().toStdString();
}

void BuiltInTest::LoadAndSelect(const QJsonArray& rows)
{
    ASSERT_NO_FATAL_FAILURE(StartBuiltInStation());
    ASSERT_NO_FATAL_FAILURE(LoadWorkbook(MakeList(QStringLiteral("pedido.xls"), rows)));
    ASSERT_NO_FATAL_FAILURE(ClickRow(0));
    // The machine is switched on, but RUN is left to the test.
    vm.machine.SetRunning(true);
}

// --- PlcSimTest ---------------------------------------------------------------------------------

void PlcSimTest::TearDown()
{
    EndToEndTest::TearDown();
    // The console goes first and closes its link while plcsim is still running.
    sim.reset();
}

void PlcSimTest::StartHostLinkConsole(const QStringList& simOptions)
{
    PlcSimHandle::Options options;
    options.extraArgs = simOptions;
    sim = std::make_unique<PlcSimHandle>(options);
    // COM1 is pointed at plcsim's pseudo-terminal through the settings.
    WriteSetting(QStringLiteral("ports"), QStringLiteral("COM1"), sim->PtyPath());
    link.makeSerialPort = TappedSerialPorts(tap);
    link.options.fastRead = true;
    link.options.pollIntervalMs = kPollMs;
    StartConsole(link, kHostLinkStation + "/>\n</estaciones>\n");
}

void PlcSimTest::StartZkConsole()
{
    PlcSimHandle::Options options;
    options.hostLink = false;
    // Each test gets a loopback address of its own, so plcsim instances that run side by side do
    // not clash.
    options.finsAddress = uniqueLoopbackAddress();
    sim = std::make_unique<PlcSimHandle>(options);
    link.options.pollIntervalMs = kPollMs;
    StartConsole(link, ZkStation(sim->FinsHost()));
}

bool PlcSimTest::NextPoll()
{
    const uint64_t next = Station().NextPollNumber();
    // This waits on the system's clock, for at most 5 s.
    return WaitUntil([&] { return Station().LastPoll().number >= next; }, 5000);
}
