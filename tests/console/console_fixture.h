#pragma once
// A main window in the offscreen platform with recorded dialogs and a temporary settings store,
// station panels made by hand, the built-in simulated machine behind the vendor library (with
// every write recorded), and workbooks written and read back by xlwt and xlrd.

#include "console/main_lite.h"
#include "link/easy_connection.h"
#include "link/easycom_builtin.h"
#include "sim/machine.h"
#include "support/recording_dialogs.h"
#include "support/temp_settings.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTreeWidgetItem>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace console;
using namespace plc;

// The vendor library as the built-in machine answers it, with every write recorded.
class RecordingEasyCom final : public EasyCom {
public:
    struct Write {
        int32_t objectCode;
        int32_t index;
        int32_t value;  // 4-byte writes as a signed number, 1-byte writes as the byte
        bool operator==(const Write&) const = default;
    };

    explicit RecordingEasyCom(EasyCom& inner) : inner_(inner) {}

    int32_t Open_ComPort(uint8_t port, int32_t baudRate) override
    {
        return inner_.Open_ComPort(port, baudRate);
    }
    int32_t Close_ComPort() override { return inner_.Close_ComPort(); }
    int32_t Read_Object_Value(int32_t zero, int32_t objectCode, int32_t index, void* buffer) override
    {
        return inner_.Read_Object_Value(zero, objectCode, index, buffer);
    }
    int32_t Write_Object_Value(int32_t zero, int32_t objectCode, int32_t index, int32_t length,
                               void* data) override;
    bool IsSimulated() const override { return inner_.IsSimulated(); }

    std::vector<Write> writes;

private:
    EasyCom& inner_;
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

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A station panel owned by the window, clicks routed to StationClick.
    TEasyConnection* AddPanel(int kind, const QString& id = QStringLiteral("L1"),
                              const QString& machineType = QString());
    // Adds and connects a measuring station on the built-in machine.
    TEasyConnection* ConnectBuiltIn();
    // Writes a workbook under the temporary folder and loads it through the open dialog.
    QString LoadRows(const QString& name, const QJsonArray& rows, const QJsonArray& widths = {});
    QString TempPath(const QString& name) const { return temp.filePath(name); }
    QStringList ListRows() const;  // every row's texts joined by "|"
    QTreeWidgetItem* Row(int index) const;
    void Select(int index);

    // One poll, then one end-of-measure tick, as the two timers would run them.
    void PollAndCheck();

    sim::Machine& machine() { return BuiltInMachine(); }

    TempSettings settings;
    RecordingDialogs dialogs;
    QTemporaryDir temp;
    std::unique_ptr<RecordingEasyCom> easyCom;
    std::unique_ptr<TfrmMainLite> window;
};
