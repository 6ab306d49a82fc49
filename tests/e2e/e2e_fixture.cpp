#include "e2e_fixture.h"

#include "common/settings.h"
#include "link/easycom_builtin.h"
#include "sim/machine.h"
#include "widgets/icons.h"
#include "widgets/picture_box.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLockFile>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>
#include <chrono>
#include <cstring>
#include <stdexcept>

using namespace plc;
using namespace widgets;

namespace {

// The console reads its station file from the folder of the running program, which for these
// tests is the test program's own folder. Test processes that run side by side take turns on
// it: the files exist only while one window's first activation reads them.
class ProgramFolderFiles {
public:
    ProgramFolderFiles(const QByteArray& stationFile, const QMap<QString, QByteArray>& pictures)
        : dir_(QCoreApplication::applicationDirPath()),
          lock_(dir_ + QStringLiteral("/e2e-program-folder.lock"))
    {
        lock_.setStaleLockTime(0);  // a lock left by a crashed test is recognised by its process
        if (!lock_.tryLock(150000))
            throw std::runtime_error("the program folder stayed locked by another test for 150 s");
        QDir().mkpath(dir_ + QStringLiteral("/data"));
        QDir().mkpath(dir_ + QStringLiteral("/bin/images"));
        if (stationFile.isNull())
            QFile::remove(dir_ + QStringLiteral("/data/machines lite.xml"));
        else
            write(QStringLiteral("/data/machines lite.xml"), stationFile);
        for (auto it = pictures.cbegin(); it != pictures.cend(); ++it)
            write(QStringLiteral("/bin/images/") + it.key(), it.value());
    }
    ~ProgramFolderFiles()
    {
        for (const QString& path : written_)
            QFile::remove(path);
        lock_.unlock();
    }

private:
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

}  // namespace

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

// --- EndToEndTest -------------------------------------------------------------------------------

void EndToEndTest::SetUp()
{
    ASSERT_TRUE(temp.isValid());
    SetEasyCom(nullptr);
    TEasyConnection::SetSerialLinkFactory([this] { return std::make_unique<TappedSerialLink>(tap); });
}

void EndToEndTest::TearDown()
{
    window.reset();  // closes the station's link while its peer still runs
    TEasyConnection::SetSerialLinkFactory({});
}

void EndToEndTest::StartConsole(const QByteArray& stationFile, const QMap<QString, QByteArray>& pictures)
{
    ProgramFolderFiles files(stationFile, pictures);
    window = std::make_unique<TfrmMainLite>();
    window->show();
    // The first activation comes from the platform once the window is shown.
    for (int i = 0; i < 1000 && window->FirstActivation; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (window->FirstActivation)
            QThread::msleep(5);
    }
    ASSERT_FALSE(window->FirstActivation) << "the window was never activated";
    EXPECT_EQ(AppDir, QCoreApplication::applicationDirPath());
}

std::unique_ptr<PlcSimHandle> EndToEndTest::StartFinsSimulator()
{
    PlcSimHandle::Options options;
    options.hostLink = false;
    options.finsAddress = uniqueLoopbackAddress();
    return std::make_unique<PlcSimHandle>(options);
}

void EndToEndTest::StartHostLinkConsole(PlcSimHandle& sim, const QByteArray& extraAttributes)
{
    WriteSetting(QStringLiteral("ports"), QStringLiteral("COM1"), sim.PtyPath());
    StartConsole("<estaciones>\n  <estacion name=\"Linea 1\" PLC=\"4\" Serial=\"0\" Speed=\"4\" id=\"L1\" " +
                 extraAttributes + "/>\n</estaciones>\n");
}

TEasyConnection* EndToEndTest::Panel() const
{
    const QList<TEasyConnection*> panels = window->StationPanels();
    return panels.isEmpty() ? nullptr : panels.first();
}

void EndToEndTest::ClickPanel()
{
    TEasyConnection* panel = Panel();
    ASSERT_NE(panel, nullptr);
    const QPoint middle = panel->rect().center();
    QWidget* target = panel->childAt(middle);
    if (target == nullptr)
        target = panel;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(panel, middle));
}

void EndToEndTest::LoadWorkbook(const QString& path)
{
    ASSERT_TRUE(window->btnLoad->isEnabled());
    dialogs.openAnswers.push_back(path);
    QTest::mouseClick(window->btnLoad, Qt::LeftButton);
    EXPECT_TRUE(dialogs.openAnswers.empty()) << "the open dialog was not shown";
}

QString EndToEndTest::MakeWorkbook(const QString& name, const QJsonArray& rows)
{
    const QString path = temp.filePath(name);
    WriteWorkbook(path, rows);
    return path;
}

void EndToEndTest::ClickRow(int index)
{
    QTreeWidgetItem* item = Row(index);
    ASSERT_NE(item, nullptr);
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

void EndToEndTest::Round()
{
    window->TimerConnectedTimer();
    window->Timer2Timer();
    QCoreApplication::processEvents();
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
    return rows > 0;
}

// --- HostLinkRunTest ----------------------------------------------------------------------------

QStringList HostLinkRunTest::MachineOptions()
{
    return {QStringLiteral("--speed"), QStringLiteral("1000"),        QStringLiteral("--dwell"),
            QStringLiteral("2000"),    QStringLiteral("--overshoot"), QString::number(kOvershoot)};
}

void HostLinkRunTest::SetUp()
{
    EndToEndTest::SetUp();
    PlcSimHandle::Options options;
    options.extraArgs = MachineOptions();
    sim = std::make_unique<PlcSimHandle>(options);
}

void HostLinkRunTest::TearDown()
{
    EndToEndTest::TearDown();
    sim.reset();
}

void HostLinkRunTest::StartList(const QJsonArray& rows)
{
    StartHostLinkConsole(*sim);
    ASSERT_NE(Panel(), nullptr);
    ClickPanel();
    ASSERT_TRUE(Panel()->Connected) << Panel()->LinkIcon->Hint().toStdString();
    // Appended, not braced: a braced list of one QJsonArray is a copy of it for Clang.
    QJsonArray sheet;
    sheet.append(QJsonArray{"Referencia", "Longitud (cm)", "Piezas", "Hechas", "Medido (cm)"});
    for (const auto& row : rows)
        sheet.append(row);
    LoadWorkbook(MakeWorkbook(QStringLiteral("pedido.xls"), sheet));
    ASSERT_EQ(window->lvPedidos->topLevelItemCount(), rows.size());
    ClickRow(0);
    ClickRun();
    ASSERT_EQ(window->CurrentItem, Row(0));
}

int HostLinkRunTest::PiecesCut() { return sim->Get(QStringLiteral("pieces")); }

bool HostLinkRunTest::RunUntil(const std::function<bool()>& done, int maxRounds, int pauseMs)
{
    for (int round = 0; round < maxRounds; ++round) {
        if (done())
            return true;
        if (pauseMs > 0)
            QThread::msleep(pauseMs);
        Round();
        const int booked = BookedPieces();
        const int cut = PiecesCut();
        EXPECT_LE(booked, cut) << "a piece was booked that the machine never cut (round " << round << ")";
        if (booked > cut)
            return false;
    }
    return done();
}

void HostLinkRunTest::ExpectMeasuredTotals()
{
    for (int i = 0; i < window->lvPedidos->topLevelItemCount(); ++i) {
        const QStringList row = RowTexts(i);
        ASSERT_GE(row.size(), 5);
        EXPECT_EQ(row[4].toInt(), row[3].toInt() * (row[1].toInt() + kOvershoot))
            << row.join(u'|').toStdString();
    }
}

// --- BuiltInRunTest -----------------------------------------------------------------------------

int32_t StoppingEasyCom::Read_Object_Value(int32_t zero, int32_t code, int32_t index, void* buffer)
{
    if (code == 10 && index == 50 && failCounterReads > 0) {
        --failCounterReads;
        return kReadFailed;
    }
    return inner_.Read_Object_Value(zero, code, index, buffer);
}

int32_t StoppingEasyCom::Write_Object_Value(int32_t zero, int32_t code, int32_t index, int32_t length,
                                            void* data)
{
    if (code == 10 && index == 20 && length == 4 && data != nullptr && stopWhen && stopWhen()) {
        int32_t value = 0;
        std::memcpy(&value, data, 4);
        if (value == 0)
            BuiltInMachine().SetRunning(false);
    }
    return inner_.Write_Object_Value(zero, code, index, length, data);
}

void BuiltInRunTest::SetUp()
{
    EndToEndTest::SetUp();
    sim::Machine& machine = BuiltInMachine();
    machine.SetRunning(false);
    machine.SetCycle(sim::CutCycle::Handshake);
    machine.RequestCounterReset();  // nothing left waiting from an earlier test
    machine.Advance(std::chrono::milliseconds(0));
    machine.SetSpeed(1000);
    machine.SetOvershoot(1);
    machine.SetCutDwell(800);
    machine.SetPreselection(0);
    machine.SetCounter(0);
    machine.SetGuardClosed(true);
    cutBefore = machine.PiecesCut();
    easyCom = std::make_unique<StoppingEasyCom>(BuiltInEasyCom());
    SetEasyCom(easyCom.get());
}

void BuiltInRunTest::TearDown()
{
    EndToEndTest::TearDown();
    SetEasyCom(nullptr);
    BuiltInMachine().SetRunning(false);
}

void BuiltInRunTest::StartBuiltInStation()
{
    ASSERT_NO_FATAL_FAILURE(StartConsole(
        "<estaciones><estacion name=\"Linea 2\" Serial=\"0\" Speed=\"4\" id=\"B1\"/></estaciones>"));
    ASSERT_NE(Panel(), nullptr);
    EXPECT_EQ(Panel()->PlcKind, 1);
    ClickPanel();
    ASSERT_TRUE(Panel()->Connected) << Panel()->LinkIcon->Hint().toStdString();
}

int BuiltInRunTest::PiecesCut() const { return BuiltInMachine().PiecesCut() - cutBefore; }

bool BuiltInRunTest::RunUntil(const std::function<bool()>& done, int maxRounds)
{
    for (int round = 0; round < maxRounds; ++round) {
        if (done())
            return true;
        Round();
        EXPECT_LE(BookedPieces(), PiecesCut())
            << "a piece was booked that the machine never cut (round " << round << ")";
        if (BookedPieces() > PiecesCut())
            return false;
        QThread::msleep(10);
    }
    return done();
}
