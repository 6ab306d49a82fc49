#pragma once
// The whole console as the operator meets it: the real main window in the offscreen platform,
// its station read from the station file at the first activation, clicks on the panel, the
// workbook chosen in the open dialog, a row picked with the mouse, RUN pressed, and the window's
// two timer handlers running against a machine that measures and cuts on its own (the PLC
// simulator over Host Link or FINS, or the built-in machine behind the vendor library).

#include "console/main_lite.h"
#include "link/easy_connection.h"
#include "link/easycom_builtin.h"
#include "link/qt_serial_link.h"
#include "support/icon_index.h"
#include "support/plcsim_handle.h"
#include "support/recording_dialogs.h"
#include "support/tapped_serial_link.h"
#include "support/temp_settings.h"

#include <QByteArrayList>
#include <QJsonArray>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

using namespace console;
using namespace plc;

class QTreeWidgetItem;

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& texts, std::ostream* os)
{
    *os << '[' << texts.join(QStringLiteral(" | ")).toStdString() << ']';
}

// Writes a one-sheet workbook with python3-xlwt: rows of cells (text, number or null).
void WriteWorkbook(const QString& path, const QJsonArray& rows);

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Puts the station file (and the pictures under bin/images/) beside the program, creates the
    // main window, shows it and lets its first activation load the station, as at start-up. The
    // files are taken away again once loaded. A null station file: none at all.
    void StartConsole(const QByteArray& stationFile, const QMap<QString, QByteArray>& pictures = {});
    // A Host Link station on COM1, which the settings store points at the simulator's line.
    void StartHostLinkConsole(PlcSimHandle& sim, const QByteArray& extraAttributes = {});
    // A FINS-only simulator on a loopback address of its own.
    static std::unique_ptr<PlcSimHandle> StartFinsSimulator();

    TEasyConnection* Panel() const;  // the station panel, nullptr when there is none
    // The operator's left click on the middle of the panel (on whatever child lies there).
    void ClickPanel();
    // btnLoad clicked; the open dialog answers `path`.
    void LoadWorkbook(const QString& path);
    QString MakeWorkbook(const QString& name, const QJsonArray& rows);
    void ClickRow(int index);  // a mouse click on the row
    void ClickRun();

    // One round of the window's timers: the poll, then the end-of-measure check, then whatever
    // events are pending (the real timers of the window tick there too).
    void Round();

    QTreeWidgetItem* Row(int index) const;
    QStringList RowTexts(int index) const;
    int BookedPieces() const;   // sum of the done cells (D) of every row
    bool ListComplete() const;  // every row's done count has reached its pieces

    TempSettings settings;
    RecordingDialogs dialogs;
    QTemporaryDir temp;
    SerialTap tap;
    std::unique_ptr<TfrmMainLite> window;
};

// A cut list worked through against the PLC simulator over Host Link: a machine at 1000 cm/s
// that cuts 2 s after reaching the preselection and runs 1 cm past it, so that every piece
// measures its length + 1 cm. Pieces take seconds, a poll a good half second (three reads, each
// waiting out its time-out): every cut is seen below and above the preselection.
class HostLinkRunTest : public EndToEndTest {
protected:
    static constexpr int kOvershoot = 1;
    static QStringList MachineOptions();

    void SetUp() override;
    void TearDown() override;

    // Station connected, list loaded, the first row selected and started.
    void StartList(const QJsonArray& rows);
    int PiecesCut();  // pieces the machine has cut since it started
    // Rounds until `done` holds or maxRounds have run; at every round the list must not hold
    // more pieces than the machine cut. Returns whether `done` came. A round without a link
    // returns at once: `pauseMs` before each round gives the console's reopening its seconds.
    bool RunUntil(const std::function<bool()>& done, int maxRounds, int pauseMs = 0);
    // Each row's measured total is its done count times the pieces' true length.
    void ExpectMeasuredTotals();

    std::unique_ptr<PlcSimHandle> sim;
};

// The vendor library as the built-in simulated machine answers it; stops the machine the moment
// the console writes preselection 0 while `stopWhen` holds. It can also fail counter reads, as
// the vendor's library does on a bad line (the built-in machine never fails an open port's read).
class StoppingEasyCom final : public EasyCom {
public:
    explicit StoppingEasyCom(EasyCom& inner) : inner_(inner) {}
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
    EasyCom& inner_;
};

// A station of the vendor's library on the built-in machine: 1000 cm/s, cut 800 ms after the
// preselection, 1 cm run-on; the run switch starts off.
class BuiltInRunTest : public EndToEndTest {
protected:
    void SetUp() override;
    void TearDown() override;
    void StartBuiltInStation();
    // Rounds spaced out by a short pause (calls on the built-in machine return at once, and the
    // machine needs time to work) until `done` or maxRounds; the list must never hold more pieces
    // than the machine cut since the test began.
    bool RunUntil(const std::function<bool()>& done, int maxRounds);
    int PiecesCut() const;

    std::unique_ptr<StoppingEasyCom> easyCom;
    int cutBefore = 0;
};
