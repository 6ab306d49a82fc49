#pragma once
// The main window in the offscreen platform on a virtual clock: the run, the station of a station
// file the test writes, and the built-in simulated machine behind the vendor library (every
// write recorded), all moving only when the test moves the clock. Dialogs are recorded, the
// settings store is a temporary one, workbooks are written and read back by xlwt and xlrd. The
// operator's actions are clicks on the live widgets.

#include "support/qt_print.h"
#include "console/main_window.h"
#include "console/station_panel.h"
#include "support/recording_dialogs.h"
#include "support/temp_settings.h"
#include "support/virtual_station.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTreeWidgetItem>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

using namespace console;


// The vendor library as the built-in machine answers it, with every write recorded.
class RecordingEasyCom final : public plc::EasyCom {
public:
    struct Write {
        int32_t objectCode;
        int32_t index;
        int32_t value;  // 4-byte writes as a signed number, 1-byte writes as the byte
        bool operator==(const Write&) const = default;
    };

    explicit RecordingEasyCom(plc::EasyCom& inner) : inner_(inner) {}

    int32_t Open_ComPort(uint8_t port, int32_t baudRate) override { return inner_.Open_ComPort(port, baudRate); }
    int32_t Close_ComPort() override { return inner_.Close_ComPort(); }
    int32_t Read_Object_Value(int32_t zero, int32_t objectCode, int32_t index, void* buffer) override
    {
        if (silent)
            return 7;
        if (failReads > 0 && objectCode == 10) {
            --failReads;
            return 7;
        }
        return inner_.Read_Object_Value(zero, objectCode, index, buffer);
    }
    int32_t Write_Object_Value(int32_t zero, int32_t objectCode, int32_t index, int32_t length,
                               void* data) override;
    bool IsSimulated() const override { return inner_.IsSimulated(); }

    std::vector<Write> writes;
    int failReads = 0;   // the next so many length reads (object 10) fail
    bool silent = false;  // every read and write fails, as with the machine's line cut
    int refuseWrites = 0;  // the next so many writes are refused (status 5)

private:
    plc::EasyCom& inner_;
};

void PrintTo(const RecordingEasyCom::Write& write, std::ostream* os);

// The warnings logged while it lives.
class LoggedWarnings {
public:
    LoggedWarnings()
    {
        Texts().clear();
        previous_ = qInstallMessageHandler(Record);
    }
    ~LoggedWarnings() { qInstallMessageHandler(previous_); }
    QStringList texts() const { return Texts(); }

private:
    static QStringList& Texts()
    {
        static QStringList texts;
        return texts;
    }
    static void Record(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtWarningMsg)
            Texts().append(text);
    }
    QtMessageHandler previous_ = nullptr;
};

// Writes a one-sheet workbook with xlwt. rows: arrays of cells (text, number, or null for no
// cell); widths: [column, width in 1/256 characters] pairs.
void WriteWorkbook(const QString& path, const QJsonArray& rows, const QJsonArray& widths = {});
// Every sheet of a workbook as xlrd reads it: [{"name": ..., "rows": [[...], ...]}]; with
// `types` also each cell's xlrd type ("types", row by row: 1 text, 2 number, 3 date) and each
// column's width in 1/256 of a character ("widths").
QJsonArray ReadWorkbook(const QString& path, bool types = false);

// Texts of a list row: caption, then sub-items.
QStringList RowTexts(const QTreeWidgetItem* item);
// The usual header row of a cut list.
QJsonArray Header();

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new run and main window (shown and activated) on the same machine, as after a restart.
    void NewWindow();
    // A station panel made from a station element with these attributes (as the station file
    // gives them), at the next place in the panels' column.
    StationPanel* AddPanel(const QString& attributes);
    // A kind-1 station on COM1 at 57,600 bit/s with this id, of this machine type.
    StationPanel* AddBuiltInPanel(const QString& id = QStringLiteral("L1"), const QString& type = QString());
    // Adds a measuring station on the built-in machine, clicks it and lets it connect.
    StationPanel* ConnectBuiltIn();
    // The operator's click on the panel's free area.
    void ClickPanel(StationPanel* panel);
    // Writes a workbook under the temporary folder, answers the open dialog with it, clicks the
    // load button and waits for the load to end.
    QString LoadRows(const QString& name, const QJsonArray& rows, const QJsonArray& widths = {});
    // The load button clicked with the dialog answering `path`; waits for the load to end.
    void ClickLoad(const QString& path);
    QString TempPath(const QString& name) const { return temp.filePath(name); }
    QStringList ListRows() const;  // every row's texts joined by "|"
    QTreeWidgetItem* Row(int index) const;
    // A mouse click on the row, as the operator selects it.
    void Select(int index);
    void ClickRun();
    // Waits (real time) until a save ends.
    void WaitForSave();
    // The save button's main part clicked, or an item of its menu chosen; waits for the save.
    void Save(QObject* control);
    // A click on a column header of the list.
    void ClickHeader(int column);

    // Moves the virtual clock on.
    void Advance(qint64 ms) { vm->clock.Advance(ms); }
    // Sets the machine's counter and preselection and lets a poll read them.
    void Show(int32_t counter, int32_t preselection);
    sim::Machine& machine() { return vm->machine; }

    TempSettings settings;
    RecordingDialogs dialogs;
    QTemporaryDir temp;
    std::unique_ptr<VirtualBuiltInMachine> vm;
    std::unique_ptr<RecordingEasyCom> easyCom;
    std::unique_ptr<run::Run> theRun;
    std::unique_ptr<MainWindow> window;
};
