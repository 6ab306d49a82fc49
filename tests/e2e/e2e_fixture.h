#pragma once
// The whole console as the operator meets it: the real main window in the offscreen platform,
// its run, its station read from the station file beside the program at the first activation,
// clicks on the panel, the workbook chosen in the open dialog, a row picked with the mouse, RUN
// pressed, against a machine that measures and cuts on its own.
//
// Most tests run on virtual time: the simulated PLC (Host Link over a simulated serial line, FINS
// over a simulated UDP network) or the built-in machine behind the vendor library, the stations,
// the run and the window's blink all on one VirtualClock that the test moves. A few run on the
// system's clock against plcsim over a real pseudo-terminal and loopback UDP, to prove the
// transports end to end.

#include "console/main_window.h"
#include "console/station_panel.h"
#include "link/station.h"
#include "run/run.h"
#include "sim/machine.h"
#include "support/plcsim_handle.h"
#include "support/qt_print.h"
#include "support/recording_dialogs.h"
#include "support/simulated_plc.h"
#include "support/tapped_serial_port.h"
#include "support/temp_settings.h"
#include "support/virtual_station.h"

#include <QJsonArray>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>

using namespace console;

class QTreeWidgetItem;

// Writes a one-sheet workbook with python3-xlwt: rows of cells (text, number or null).
void WriteWorkbook(const QString& path, const QJsonArray& rows);
// The rows one after another (a braced list of one QJsonArray would be a copy of it).
QJsonArray Rows(std::initializer_list<QJsonArray> rows);
// The usual header row of a cut list.
QJsonArray Header();

// The end of a run on a Host Link wire, in the commands `sent`: preselection 0, then the counter
// reset (its flag word read, written back with the reset bit), then only polls.
void ExpectHostLinkRunEnded(const QStringList& sent);

class EndToEndTest : public ::testing::Test {
protected:
    void TearDown() override;  // the window and the run go while the machine's side still runs

    // Puts the station file (and the pictures under bin/images/) beside the program, makes the run
    // and the main window on `link`, shows the window and lets its first activation load the
    // station, as at start-up. The files are taken away again once loaded. A null station file:
    // none at all.
    void StartConsole(const plc::LinkEnvironment& link, const QByteArray& stationFile,
                      const QMap<QString, QByteArray>& pictures = {});

    StationPanel* Panel() const;  // the station panel, nullptr when there is none
    plc::Station& Station() const;
    // The operator's left click on the middle of the panel (on whatever child lies there).
    void ClickPanel();
    // btnLoad clicked, the open dialog answering `path`; waits (real time) for the load to end.
    void LoadWorkbook(const QString& path);
    // A workbook under the temporary folder: the header row, then `rows`.
    QString MakeList(const QString& name, const QJsonArray& rows);
    QString MakeWorkbook(const QString& name, const QJsonArray& sheet);
    void ClickRow(int index);  // a mouse click on the row
    void ClickRun();

    QTreeWidgetItem* Row(int index) const;
    QStringList RowTexts(int index) const;
    int BookedPieces() const;        // sum of the done cells (D) of every row
    bool ListComplete() const;       // every row's done count has reached its pieces
    bool EndOfMeasureShown() const;  // FIN MEDICION on the window

    TempSettings settings;
    RecordingDialogs dialogs;
    QTemporaryDir temp;
    std::unique_ptr<run::Run> theRun;
    std::unique_ptr<MainWindow> window;
};

// A console on virtual time. The fixtures below give the clock and the machine.
class VirtualTimeTest : public EndToEndTest {
protected:
    virtual VirtualClock& Clock() = 0;
    virtual sim::Machine& Machine() = 0;

    // Pieces the machine has cut, up to now.
    int PiecesCut();
    // Moves the clock on in steps of stepMs until `done` holds (checked before every step) or
    // maxMs have passed; at every step the list must not hold more pieces than the machine cut.
    bool RunUntil(const std::function<bool()>& done, qint64 maxMs, qint64 stepMs = 10);
    // The same for ms, whatever happens.
    void RunFor(qint64 ms)
    {
        RunUntil([] { return false; }, ms);
    }
    void Advance(qint64 ms) { Clock().Advance(ms); }
    // Moves the clock on until a poll that begins from now on has ended.
    bool NextPoll(qint64 maxMs = 10000);
};

// The simulated PLC on a virtual clock, a station of the station file talking to it over Host
// Link (a tapped serial line) or FINS. Its machine stands still until the test says otherwise.
class SimulatedPlcTest : public VirtualTimeTest {
protected:
    SimulatedPlcTest();
    VirtualClock& Clock() override { return clock; }
    sim::Machine& Machine() override { return plc.machine; }

    // A Host Link station on COM1 ("Linea 1", id L1).
    void StartHostLinkConsole(const QByteArray& extraAttributes = {});
    // A FINS station of type ZK at the simulated PLC's address ("ZK 1", id Z1).
    void StartZkConsole();
    // A machine at 1000 cm/s that runs `overshoot` cm past the preselection and cuts `dwellMs`
    // after reaching it, switched on.
    void RunMachine(int dwellMs, int overshoot = 1, sim::CutCycle cycle = sim::CutCycle::Handshake);
    // Host Link console connected, the list loaded, its first row selected and started.
    void StartList(const QJsonArray& rows);

    VirtualClock clock;
    SimulatedPlc plc;
    SerialTap tap;
    plc::LinkEnvironment link;
};

// The vendor library as the built-in simulated machine answers it; stops the machine the moment
// the console writes preselection 0 while `stopWhen` holds. It can also fail counter reads, as
// the vendor's library does on a bad line (the built-in machine never fails an open port's read).
class StoppingEasyCom final : public plc::EasyCom {
public:
    StoppingEasyCom(plc::EasyCom& inner, sim::Machine& machine) : inner_(inner), machine_(machine) {}
    int32_t Open_ComPort(uint8_t port, int32_t baudRate) override
    {
        return inner_.Open_ComPort(port, baudRate);
    }
    int32_t Close_ComPort() override { return inner_.Close_ComPort(); }
    int32_t Read_Object_Value(int32_t zero, int32_t code, int32_t index, void* buffer) override;
    int32_t Write_Object_Value(int32_t zero, int32_t code, int32_t index, int32_t length,
                               void* data) override;
    bool IsSimulated() const override { return inner_.IsSimulated(); }

    std::function<bool()> stopWhen;
    int failCounterReads = 0;  // the next so many counter reads (object 10, index 50) fail
    static constexpr int32_t kReadFailed = 7;

private:
    plc::EasyCom& inner_;
    sim::Machine& machine_;
};

// A station of the vendor's library on the built-in machine, on a virtual clock: 1000 cm/s, cut
// 2 s after the preselection (longer than a poll period), 1 cm run-on; the run switch starts off.
class BuiltInTest : public VirtualTimeTest {
protected:
    BuiltInTest();
    VirtualClock& Clock() override { return vm.clock; }
    sim::Machine& Machine() override { return vm.machine; }

    // The station file's kind-1 station on COM1 ("Linea 2", id B1), clicked and connected.
    void StartBuiltInStation();
    // Station connected, the list loaded and its first row selected; the machine switched on.
    void LoadAndSelect(const QJsonArray& rows);

    VirtualBuiltInMachine vm;
    StoppingEasyCom easyCom;
};

// The console on the system's clock against plcsim: Host Link over a real pseudo-terminal
// (through a tap that keeps the frames), FINS over loopback UDP. The station polls every
// kPollMs and ends each Host Link read at its reply's terminator, so that a machine at many
// times its speed works a list through in seconds.
class PlcSimTest : public EndToEndTest {
protected:
    static constexpr int kPollMs = 100;

    void TearDown() override;
    // plcsim with these options, and the console's Host Link station on COM1 pointed at its line.
    void StartHostLinkConsole(const QStringList& simOptions);
    // plcsim serving FINS only, on a loopback address of its own, and a ZK station there.
    void StartZkConsole();
    // Runs the event loop until a poll that begins from now on has ended.
    bool NextPoll();

    SerialTap tap;
    plc::LinkEnvironment link;
    std::unique_ptr<PlcSimHandle> sim;
};
