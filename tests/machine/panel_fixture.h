#pragma once
// A station panel drawing its station, on a virtual clock: the station's exchanges, polls and
// time-outs move only when the test moves the clock. A kind-1 station talks to the built-in
// simulated machine through a recording library that logs every call in the library's own terms
// and lets the test answer any of them itself; a Host Link or FINS station is given the
// environment of a simulated PLC on the same clock. Dialogs are recorded, the settings store is
// a temporary one.

#include "console/station_panel.h"
#include "support/icon_index.h"
#include "support/recording_dialogs.h"
#include "support/temp_settings.h"
#include "support/virtual_station.h"
#include "widgets/picture_box.h"

#include <QDomElement>
#include <QLabel>
#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

using namespace plc;
using namespace widgets;
using console::StationPanel;

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& texts, std::ostream* os)
{
    *os << "[\n  " << texts.join(QStringLiteral("\n  ")).toStdString() << "\n]";
}

// The vendor library's four calls as a station makes them, logged one line each, e.g.
//   Open_ComPort(3, 57600)
//   Read_Object_Value(0, 10, 50, EasyComBuffer)
//   Read_Object_Value(0, 4, 0, own buffer)
//   Write_Object_Value(0, 10, 20, 4, own buffer: 90 01 00 00)
//   Close_ComPort()
// ("EasyComBuffer" is the program's shared buffer, "own buffer" any other). The machine behind
// answers unless an answer of the test matches the call. Its answers come at once, on the
// station's clock, as the built-in machine's do; `simulated` says whether it stands for the
// built-in machine or for the vendor's own library.
class RecordingEasyCom final : public EasyCom {
public:
    explicit RecordingEasyCom(EasyCom& machine) : simulated(machine.IsSimulated()), machine_(machine) {}

    // Calls whose line begins with `prefix` fill their buffer with `bytes` and return `status`
    // instead of reaching the machine (the first answer that matches; each stays until cleared).
    void Answer(const QString& prefix, int32_t status, std::vector<uint8_t> bytes = {})
    {
        answers_.push_back({prefix, status, std::move(bytes)});
    }
    void ClearAnswers() { answers_.clear(); }

    int32_t Open_ComPort(uint8_t port, int32_t baudRate) override
    {
        const QString call = QStringLiteral("Open_ComPort(%1, %2)").arg(port).arg(baudRate);
        return Made(call, nullptr, false, [&] { return machine_.Open_ComPort(port, baudRate); });
    }
    int32_t Close_ComPort() override
    {
        return Made(QStringLiteral("Close_ComPort()"), nullptr, false,
                    [&] { return machine_.Close_ComPort(); });
    }
    int32_t Read_Object_Value(int32_t zero, int32_t objectCode, int32_t index, void* buffer) override
    {
        const QString call = QStringLiteral("Read_Object_Value(%1, %2, %3, %4)")
                                 .arg(zero)
                                 .arg(objectCode)
                                 .arg(index)
                                 .arg(Name(buffer));
        return Made(call, buffer, true,
                    [&] { return machine_.Read_Object_Value(zero, objectCode, index, buffer); });
    }
    int32_t Write_Object_Value(int32_t zero, int32_t objectCode, int32_t index, int32_t length,
                               void* data) override
    {
        QStringList bytes;
        for (int i = 0; data != nullptr && i < length && i < 32; ++i)
            bytes << QStringLiteral("%1").arg(static_cast<const uint8_t*>(data)[i], 2, 16, QLatin1Char('0'));
        const QString call = QStringLiteral("Write_Object_Value(%1, %2, %3, %4, %5: %6)")
                                 .arg(zero)
                                 .arg(objectCode)
                                 .arg(index)
                                 .arg(length)
                                 .arg(Name(data), bytes.join(u' '));
        return Made(call, data, false,
                    [&] { return machine_.Write_Object_Value(zero, objectCode, index, length, data); });
    }
    bool IsSimulated() const override { return simulated; }
    bool CallsMayWait() const override { return false; }

    QStringList calls;
    // Runs inside each call, before it is answered (with the buffer or data passed): what the
    // station shows meanwhile.
    std::function<void(const QString& call, const void* buffer)> during;
    bool simulated;

private:
    struct Rule {
        QString prefix;
        int32_t status;
        std::vector<uint8_t> bytes;
    };
    static QString Name(const void* buffer)
    {
        return buffer == static_cast<const void*>(EasyComBuffer) ? QStringLiteral("EasyComBuffer")
                                                                 : QStringLiteral("own buffer");
    }
    // `fills`: the call reads into the buffer (a read), so an answer fills it.
    int32_t Made(const QString& call, void* buffer, bool fills, const std::function<int32_t()>& machine)
    {
        calls << call;
        if (during)
            during(call, buffer);
        for (const Rule& rule : answers_) {
            if (!call.startsWith(rule.prefix))
                continue;
            if (fills && buffer != nullptr && !rule.bytes.empty())
                std::memcpy(buffer, rule.bytes.data(), rule.bytes.size());
            return rule.status;
        }
        return machine();
    }

    EasyCom& machine_;
    std::vector<Rule> answers_;
};

class PanelTest : public ::testing::Test {
protected:
    PanelTest() : vm(VirtualBuiltInMachine::StandingMachine()), lib(*vm.library) { vm.source.Set(&lib); }

    // A station of this kind and name; the test adds its port with SetSerial.
    static StationSettings StationOf(int32_t kind, const QString& name = QStringLiteral("Estación 1"))
    {
        StationSettings settings;
        settings.name = name;
        settings.plcKind = kind;
        return settings;
    }

    // A panel set up with the station's name, drawing its station, which is polled once
    // connected (as the window polls its measuring station). What the station tells goes to
    // `polls` and `writes`. The station's link objects come from `environment` (the built-in
    // machine's by default), which outlives the panel.
    std::unique_ptr<StationPanel> MakePanel(const StationSettings& settings)
    {
        return MakePanel(settings, vm.environment);
    }
    std::unique_ptr<StationPanel> MakePanel(const StationSettings& settings,
                                            const LinkEnvironment& environment)
    {
        auto panel = std::make_unique<StationPanel>(&window);
        panel->SetStation(std::make_unique<Station>(settings, environment));
        QObject::connect(panel->Station(), &Station::polled, &window,
                         [this](const Poll& poll) { polls.push_back(poll); });
        QObject::connect(panel->Station(), &Station::writeDone, &window,
                         [this](const WriteDone& write) { writes.push_back(write); });
        panel->Station()->SetPolling(true);
        panel->Setup(settings.name, QDomElement());  // no picture
        return panel;
    }

    void Advance(qint64 ms) { vm.clock.Advance(ms); }

    // Connects as the operator's click does and waits for the attempt to end (on success, with
    // the first state read).
    void Connect(StationPanel& panel)
    {
        Station& station = *panel.Station();
        station.Connect();
        ASSERT_TRUE(vm.clock.AdvanceUntil([&] { return !station.Busy(); }, 5000)) << "the attempt goes on";
    }

    // The next poll, once it has ended.
    Poll NextPoll()
    {
        const size_t before = polls.size();
        EXPECT_TRUE(vm.clock.AdvanceUntil([&] { return polls.size() > before; }, 10000)) << "no poll";
        return polls.size() > before ? polls.back() : Poll{};
    }
    sim::Machine& machine() { return vm.machine; }


    TempSettings settings;
    RecordingDialogs dialogs;
    VirtualBuiltInMachine vm;
    RecordingEasyCom lib;
    QWidget window;
    std::vector<Poll> polls;
    std::vector<WriteDone> writes;
};
