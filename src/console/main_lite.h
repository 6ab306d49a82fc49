#pragma once
// TfrmMainLite: the operator's main window. Its controls carry the names the operators' manuals
// and the integrators use; handlers are named by control and event.
//
// Sources, by responsibility:
//   main_lite.cpp           layout, creation, activation, destruction
//   station_file.cpp        LoadStations (the station file)
//   main_lite_station.cpp   StationClick, the poll TimerConnectedTimer, logo and menu handlers
//   main_lite_cutlist.cpp   end of measure (Timer2Timer, CompleteCut), run, load, save, sort,
//                           reset buttons; the list itself is Cuts (cut_list.cpp, no widgets)
//   main_lite_record.cpp    what the window tells the production record, and its warning
//   main_lite_feed.cpp      the station's state for whoever follows it, and the plant feed's notice

#include "common/program_paths.h"
#include "console/cut_list.h"
#include "console/production_record.h"
#include "console/station_state.h"

#include <QDomDocument>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace widgets {
class PictureBox;
class SevenSegmentDisplay;
}  // namespace widgets
namespace plc {
class TEasyConnection;
}

namespace console {

class TfrmMainLite : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMainLite(QWidget* parent = nullptr);  // builds the layout, then FormCreate
    ~TfrmMainLite() override;                          // FormDestroy

    // --- Life ---------------------------------------------------------------------------------
    void FormCreate();
    void FormActivate();
    void FormDestroy();
    void LoadStations(bool reload);

    // --- Station selection and poll -----------------------------------------------------------
    void StationClick(QObject* sender);
    void TimerConnectedTimer();
    // Shows whether the measuring station's link is lost: the displays dimmed and the
    // end-of-measure signal off while it is; an end of measure seen before the loss is dropped
    // when the loss begins and again when the link comes back.
    void ShowLinkState();
    void ImageVarnokDblClick();
    void mnuPLCInfoClick();
    void mnuPLCOpcionesClick();
    // Opens the production report for the station whose panel popped up mnuPLC.
    void mnuPLCProduccionClick();

    // --- End of measure and cut list ----------------------------------------------------------
    void Timer2Timer();
    void CompleteCut();
    // Forgets an end of measure that was seen but not booked yet (EndReached false,
    // MeasuredLength 0): a piece is booked only on the row it was measured for, and only for
    // what the console saw.
    void DropPendingMeasure();
    void btnRUNClick(QObject* sender);
    void btnLoadClick();
    void btnSaveClick(QObject* sender);
    // "Guardar con progreso...": the whole list as it stands (captions, widths, every cell with
    // the done counts and measured totals) to a workbook the load button gives back as it was.
    void mnuSaveProgressClick();
    void btnResetPreselectionClick();
    void btnResetCounterClick();
    void lvPedidosColumnClick(int column);
    int lvPedidosCompare(QTreeWidgetItem* item1, QTreeWidgetItem* item2) const;
    void lvPedidosEditing(QTreeWidgetItem* item, bool& allowEdit);

    // --- Production record --------------------------------------------------------------------
    // The record the window tells of every booked piece (before the list shows it) and of the
    // run's events; not owned, nullptr for none. A record that is not ready is reported at once.
    void SetProductionRecord(ProductionRecord* record);
    // Brings back the station's last list when the record kept it unfinished: its rows with
    // their progress, the current row selected but not running, nothing sent to the PLC. Once,
    // with a record and a station and before any list is loaded; SetProductionRecord and the
    // first load of the stations call it.
    void ResumeUnfinishedList();

    // --- Production report --------------------------------------------------------------------
    // What "Producción..." in the station panel's menu does with that panel's station id. The
    // program sets it (the report reads the journal, which the console does not see); the item
    // is in mnuPLC only while one is set. An empty function takes the item away.
    void SetProductionReport(std::function<void(const QString& stationId)> open);

    // --- Following the station ----------------------------------------------------------------
    // Who is told the station's state (link, counter, preselection, machine flags, running row):
    // at once, and then each time it changes, checked every kStateCheckMs. An empty function
    // stops it.
    void SetStateFollower(std::function<void(const StationState&)> follower);
    StationState StationStateNow() const;
    static constexpr int kStateCheckMs = 200;
    // The plant feed's problem for the operator (e.g. the broker refuses the login): shown in
    // lblRedPlanta while it lasts, and said once in a notice; an empty text takes it away.
    void ShowPlantFeedProblem(const QString& problem);

    // --- Controls -----------------------------------------------------------------------------
    widgets::PictureBox* ImageVarnok = nullptr;
    QLabel* DateLabel = nullptr;
    QFrame* ShapeRed = nullptr;
    QLabel* PanelInfo = nullptr;
    QFrame* Panel_Contador = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* LabelMts = nullptr;
    QLabel* LabelCts = nullptr;
    widgets::SevenSegmentDisplay* lcdContadorMts = nullptr;
    widgets::SevenSegmentDisplay* lcdContadorCts = nullptr;
    QLabel* lblFinMedicion = nullptr;
    QLabel* lblSinRegistro = nullptr;  // shown while bookings cannot be recorded
    QLabel* lblRedPlanta = nullptr;    // shown while the plant feed has a problem for the operator
    QLabel* Label4 = nullptr;
    widgets::SevenSegmentDisplay* lcdPreseleccionMts = nullptr;
    widgets::SevenSegmentDisplay* lcdPreseleccionCts = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QToolButton* btnResetCounter = nullptr;
    QToolButton* btnResetPreselection = nullptr;
    QFrame* Panel1 = nullptr;
    widgets::PictureBox* Image1 = nullptr;
    QLabel* LabelCuts = nullptr;
    QTreeWidget* lvPedidos = nullptr;
    QToolButton* btnRUN = nullptr;
    QToolButton* btnLoad = nullptr;
    QToolButton* btnSave = nullptr;
    QMenu* pmSave = nullptr;
    QAction* Save1 = nullptr;
    QAction* mnuSaveAS = nullptr;
    QAction* mnuSaveProgress = nullptr;
    QMenu* mnuPLC = nullptr;
    QAction* mnuPLCInfo = nullptr;
    QAction* mnuPLCOpciones = nullptr;
    QAction* mnuPLCProduccion = nullptr;  // in mnuPLC while a production report is set
    QTimer* TimerConnected = nullptr;
    QTimer* Timer2 = nullptr;
    QTimer* DateTimer = nullptr;
    QTimer* TimerState = nullptr;  // checks the station's state for its follower
    QDomDocument XMLEstaciones;

    // --- Fields -------------------------------------------------------------------------------
    plc::TEasyConnection* ActiveStation = nullptr;
    plc::TEasyConnection* AuxStation = nullptr;
    CutList Cuts;                            // the cut list lvPedidos shows, row for row
    QTreeWidgetItem* CurrentItem = nullptr;  // lvPedidos' item of the running row of Cuts
    int32_t MeasuredLength = 0;
    bool EndReached = false;
    int SortColumn = 0;
    bool SortDescending = false;
    QString ImportFileName;
    bool FirstActivation = true;
    bool LinkLostShown = false;  // the displays show the measuring station's link as lost

    QPointer<plc::TEasyConnection> mnuPLCStation;  // the panel that last popped up mnuPLC

    // The station panels this window owns (those LoadStations created).
    QList<plc::TEasyConnection*> StationPanels() const;

protected:
    bool event(QEvent* event) override;          // window activation -> FormActivate
    void showEvent(QShowEvent* event) override;  // asks to be the active window when first shown

private:
    // Shows Cuts in lvPedidos: its captions, column widths and one item per row.
    void ShowCutList();
    // Shows the cells of Cuts' row `index` in lvPedidos' item at the same place.
    void ShowCutRow(int index);
    // Points CurrentItem at lvPedidos' item of Cuts' running row (nullptr with none).
    void ShowRunningRow();

    // The measuring station and the list's workbook, as an entry of the record gives them.
    RecordPlace PlaceNow() const;
    // An event about Cuts' row at `index` (the running row when nullopt and one runs).
    RunEvent RowEvent(RunEvent::Kind kind, std::optional<int> index = std::nullopt) const;
    void RecordBooking(const CutBooking& booking);
    // Logs a piece the list now shows (category corvalen.pieces, info; off unless enabled).
    static void LogShownPiece(const CutBooking& booking);
    void RecordRunEvent(const RunEvent& event, const RecordPlace& place);
    void RecordRunEvent(const RunEvent& event) { RecordRunEvent(event, PlaceNow()); }
    // An event that comes with the whole list as it now stands (a load, a sort).
    void RecordListEvent(const RunEvent& event);
    // Shows or takes away the warning after an entry: the operator is told once when the record
    // stops taking entries, and the warning stays until one is taken again.
    void ShowRecordState(bool recorded);

    ProductionRecord* record_ = nullptr;
    bool recordFailing_ = false;
    bool resumeTried_ = false;
    bool resumedListWaits_ = false;                    // a list came back before its station was connected
    plc::TEasyConnection* linkLostStation_ = nullptr;  // the station whose lost link was recorded
    std::function<void(const QString& stationId)> openProductionReport_;
    std::function<void(const StationState&)> stateFollower_;
    std::optional<StationState> stateTold_;  // the state the follower was last told
    QString plantFeedProblem_;
};

// The one main window; the station panel reaches the window through it.
extern TfrmMainLite* frmMainLite;

}  // namespace console
