#pragma once
// The production report window: what one station cut between two times (the current shift by
// default), as a table per row of the list, a table per piece and a chart of each piece's
// deviation, with exports for the planners. It reads the journal file itself, read-only, while
// the console goes on writing to it.
//
// The window's thread never waits for the journal nor for a file: the stations and the pieces
// are read, summarized and made ready for the chart in the background, and the exports are
// written there too. While a read runs the window says so ("Leyendo el registro de
// producción..."), "Actualizar" and the exports are off and the pointer shows it is busy; what
// is shown until the read arrives is the last read. A newer read takes the place of one still
// running, whose result is dropped; a closed window drops its read.

#include "report/production_report.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <stop_token>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPrinter;
class QPushButton;
class QTabWidget;
class QTableView;
class QTimer;
template <typename T>
class QFutureWatcher;

namespace report {

class DeviationChart;
class HourBars;
class HourTableModel;
class PieceTableModel;
class ShiftTableModel;
class StoppageTableModel;
class RowTableModel;
struct DeviationLine;
struct ExportResult;
struct WindowRead;

class ProductionWindow final : public QWidget {
public:
    explicit ProductionWindow(QString journalPath, QWidget* parent = nullptr);
    ~ProductionWindow() override;

    // Shows the station (added to the list when the journal has none of it yet) and starts
    // reading the journal's stations and the station's pieces in the range shown.
    void ShowStation(const QString& stationId);
    // Sets the range (local time in the fields) and starts reading again.
    void SetRange(const QDateTime& from, const QDateTime& to);
    // Starts reading the journal again for the station and range shown ("Actualizar").
    void Refresh();
    // The range of the current shift, in the fields (nothing is read).
    void StartOnCurrentShift();
    // The current shift, day or week of shifts (periodBox's choice), in the fields (nothing is read).
    void SetPeriodAroundNow();
    // Asks for a file and writes the data shown to it in the background; a failure is told when
    // the writing ends.
    void ExportXls();
    void ExportCsv();
    // Asks for a file and writes the printed pages to it as a PDF, in the background.
    void ExportPdf();
    // Asks for a printer (choosePrinter) and prints the pages there, in the background.
    void Print();
    // Shows the system's print dialog; true when the supervisor chose to print.
    static bool AskForPrinter(QPrinter& printer, QWidget* parent);
    // How Print chooses the printer: the system's dialog unless replaced (tests print to a file).
    std::function<bool(QPrinter&, QWidget*)> choosePrinter = AskForPrinter;

    // The last read shown.
    const ProductionData& Data() const { return *data_; }
    QString StationId() const;
    // A read or an export is running in the background.
    bool Reading() const { return readWatcher_ != nullptr || arrived_ != nullptr; }
    bool Exporting() const { return exportWatcher_ != nullptr; }

    QComboBox* stationBox = nullptr;
    QDateTimeEdit* fromEdit = nullptr;
    QDateTimeEdit* toEdit = nullptr;
    QPushButton* refreshButton = nullptr;
    QPushButton* exportXlsButton = nullptr;
    QPushButton* exportCsvButton = nullptr;
    QPushButton* exportPdfButton = nullptr;
    QPushButton* printButton = nullptr;
    QTableView* rowTable = nullptr;
    QTableView* pieceTable = nullptr;
    QComboBox* periodBox = nullptr;  // "Turno", "Día", "Semana": the range around now it sets
    QTableView* shiftTable = nullptr;
    QTableView* hourTable = nullptr;
    QTableView* stoppageTable = nullptr;
    HourBars* hourBars = nullptr;
    QTabWidget* tabs = nullptr;  // "Filas y piezas", "Turnos", "Horas", "Paradas"
    DeviationChart* chart = nullptr;
    QLabel* figuresLabel = nullptr;  // the range's pieces, metres, stoppages and availability
    QLabel* statusLabel = nullptr;   // what was read, or why nothing could be
    QLabel* settingLabel = nullptr;  // shown while the shift setting cannot be used, saying why

protected:
    // Closed, the window lets go of what it read: a shift of pieces is not held while hidden.
    void hideEvent(QHideEvent* event) override;

private:
    void StartReading();
    void ReadArrived(QFutureWatcher<WindowRead>* watcher);
    void ShowArrived();
    void DropReading();
    void FillStations(const std::vector<Station>& stations, const QString& wanted);
    void ShowSettingProblems();
    // The settings the next read works with ([report] pause_minutes and shifts).
    ReportSettings ReadSettings();
    void ShowData(std::shared_ptr<const ProductionData> data, const DeviationLine& line);
    void ShowInTables(std::shared_ptr<const ProductionData> data);
    void StartExport(const QString& extension);
    void StartJob(const QString& kind, const QString& path, std::shared_ptr<QPrinter> printer);
    void ExportEnded(QFutureWatcher<ExportResult>* watcher);
    // The buttons, the pointer and the status line for what runs in the background.
    void ShowBusy();
    QString SuggestedPath(const QString& extension) const;

    QString journalPath_;
    std::shared_ptr<const ProductionData> data_;
    RowTableModel* rows_ = nullptr;
    PieceTableModel* pieces_ = nullptr;
    HourTableModel* hours_ = nullptr;
    ShiftTableModel* shifts_ = nullptr;
    StoppageTableModel* stoppages_ = nullptr;
    QString pauseProblem_;  // [report] pause_minutes cannot be used: why
    QString shiftProblem_;  // [report] shifts cannot be used: why

    QFutureWatcher<WindowRead>* readWatcher_ = nullptr;  // the read running; null when none
    std::stop_source readStop_;                          // stops it when it is no longer wanted
    std::unique_ptr<WindowRead> arrived_;                // a read the chart shows and the tables take next
    QTimer* tablesTurn_ = nullptr;                       // the next turn of the event loop, for the tables
    bool stationsWanted_ = false;                        // the station list is to be read again (ShowStation)
    QString readStatus_;                                 // what the status line says of the data shown
    bool readFailed_ = false;                            // the journal could not be read: nothing to export
    QFutureWatcher<ExportResult>* exportWatcher_ = nullptr;  // the export running; null when none
    QString exportPath_;
};

// The one report window of the program: made on the first Open, brought to the front after;
// closed, it is hidden and comes back on the current shift. It is deleted with this object only:
// a chart view deleted while the program runs leaves some of Qt Charts' items behind.
class ProductionReports {
public:
    explicit ProductionReports(QString journalPath) : journalPath_(std::move(journalPath)) {}
    ~ProductionReports();
    ProductionReports(const ProductionReports&) = delete;
    ProductionReports& operator=(const ProductionReports&) = delete;

    void Open(const QString& stationId);
    ProductionWindow* Window() const { return window_; }

private:
    QString journalPath_;
    QPointer<ProductionWindow> window_;
};

}  // namespace report
