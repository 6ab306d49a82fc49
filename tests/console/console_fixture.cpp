#include "console_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <cstring>
#include <ostream>
#include <stdexcept>

namespace {

constexpr int kTimerNeverFires = 24 * 3600 * 1000;

QByteArray RunPython(const QString& script, const QStringList& args, const QByteArray& input)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(CONSOLE_TEST_DIR "/") + script} + args);
    if (!python.waitForStarted(10000))
        throw std::runtime_error("cannot start /usr/bin/python3 for " + script.toStdString());
    python.write(input);
    python.closeWriteChannel();
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit ||
        python.exitCode() != 0)
        throw std::runtime_error(script.toStdString() +
                                 " failed: " + python.readAllStandardError().toStdString());
    return python.readAllStandardOutput();
}

}  // namespace

int32_t RecordingEasyCom::Write_Object_Value(int32_t zero, int32_t objectCode, int32_t index, int32_t length,
                                             void* data)
{
    int32_t value = 0;
    if (data != nullptr && length == 4) {
        std::memcpy(&value, data, 4);
    } else if (data != nullptr && length == 1) {
        value = *static_cast<const uint8_t*>(data);
    }
    writes.push_back({objectCode, index, value});
    return inner_.Write_Object_Value(zero, objectCode, index, length, data);
}

void PrintTo(const RecordingEasyCom::Write& write, std::ostream* os)
{
    *os << "{object " << write.objectCode << ", index " << write.index << ", value " << write.value << "}";
}

void WriteWorkbook(const QString& path, const QJsonArray& rows, const QJsonArray& widths)
{
    const QJsonObject description{{QStringLiteral("rows"), rows}, {QStringLiteral("widths"), widths}};
    RunPython(QStringLiteral("write_workbook.py"), {path}, QJsonDocument(description).toJson());
}

QJsonArray ReadWorkbook(const QString& path, bool types)
{
    QStringList arguments{path};
    if (types)
        arguments << QStringLiteral("--types");
    return QJsonDocument::fromJson(RunPython(QStringLiteral("read_workbook.py"), arguments, {})).array();
}

QStringList RowTexts(const QTreeWidgetItem* item)
{
    QStringList texts;
    for (int c = 0; c < item->columnCount(); ++c)
        texts << item->text(c);
    return texts;
}

void ConsoleTest::SetUp()
{
    ASSERT_TRUE(temp.isValid());
    SetEasyCom(nullptr);
    easyCom = std::make_unique<RecordingEasyCom>(BuiltInEasyCom());
    SetEasyCom(easyCom.get());

    // The machine stands still: the tests set its counter.
    machine().SetRunning(false);
    machine().SetCounter(0);
    machine().SetPreselection(0);
    machine().Advance(std::chrono::milliseconds(0));

    window = std::make_unique<TfrmMainLite>();
    AppDir = QStringLiteral(CORVALEN_SOURCE_DIR "/data");
    // The tests call the handlers themselves; the poll timer stays "on" (as between two polls)
    // without ever firing by itself.
    window->Timer2->stop();
    window->TimerConnected->start(kTimerNeverFires);
}

void ConsoleTest::TearDown()
{
    window.reset();
    SetEasyCom(nullptr);
}

TEasyConnection* ConsoleTest::AddPanel(int kind, const QString& id, const QString& machineType)
{
    auto* panel = new TEasyConnection(window.get());
    panel->PlcKind = kind;
    panel->MachineType = machineType;
    panel->SetSerial(0, 4);
    panel->StationId = id;
    TfrmMainLite* w = window.get();
    panel->OnClick = [w](QObject* sender) { w->StationClick(sender); };
    panel->Setup(QStringLiteral("Linea ") + id);
    return panel;
}

TEasyConnection* ConsoleTest::ConnectBuiltIn()
{
    TEasyConnection* panel = AddPanel(1);
    window->StationClick(panel);
    EXPECT_TRUE(panel->Connected);
    return panel;
}

QString ConsoleTest::LoadRows(const QString& name, const QJsonArray& rows, const QJsonArray& widths)
{
    const QString path = TempPath(name);
    WriteWorkbook(path, rows, widths);
    dialogs.openAnswers.push_back(path);
    window->btnLoadClick();
    return path;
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
    window->lvPedidos->clearSelection();
    window->lvPedidos->setCurrentItem(Row(index));
    Row(index)->setSelected(true);
}

void ConsoleTest::PollAndCheck()
{
    window->TimerConnectedTimer();
    window->Timer2Timer();
}
