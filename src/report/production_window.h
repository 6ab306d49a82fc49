#pragma once
// The production report window: what one station cut between two times (the current shift by
// default), as a table per row of the list, a table per piece and a chart of each piece's
// deviation, with exports for the planners. It reads the journal file itself, read-only, while
// the console goes on writing to it.

#include "report/production_report.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;
class QTableView;

namespace report {

class DeviationChart;
class PieceTableModel;
class RowTableModel;

class ProductionWindow final : public QWidget {
public:
    explicit ProductionWindow(QString journalPath, QWidget* parent = nullptr);
    ~ProductionWindow() override;

    // Shows the station (added to the list when the journal has none of it yet) and reads its
    // pieces in the range shown.
    void ShowStation(const QString& stationId);
    // Sets the range (local time in the fields) and reads again.
    void SetRange(const QDateTime& from, const QDateTime& to);
    // Reads the journal again for the station and range shown ("Actualizar").
    void Refresh();
    // The range of the current shift, in the fields (nothing is read).
    void StartOnCurrentShift();
    void ExportXls();
    void ExportCsv();

    const ProductionData& Data() const { return *data_; }
    QString StationId() const;

    QComboBox* stationBox = nullptr;
    QDateTimeEdit* fromEdit = nullptr;
    QDateTimeEdit* toEdit = nullptr;
    QPushButton* refreshButton = nullptr;
    QPushButton* exportXlsButton = nullptr;
    QPushButton* exportCsvButton = nullptr;
    QTableView* rowTable = nullptr;
    QTableView* pieceTable = nullptr;
    DeviationChart* chart = nullptr;
    QLabel* statusLabel = nullptr;  // what was read, or why nothing could be

protected:
    // Closed, the window lets go of what it read: a shift of pieces is not held while hidden.
    void hideEvent(QHideEvent* event) override;

private:
    void FillStations(const QString& wanted);
    void ShowData(std::shared_ptr<const ProductionData> data);
    QString SuggestedPath(const QString& extension) const;

    QString journalPath_;
    std::shared_ptr<const ProductionData> data_;
    RowTableModel* rows_ = nullptr;
    PieceTableModel* pieces_ = nullptr;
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
