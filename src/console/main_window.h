#pragma once
// The operator's main window: lays out the displays, the station panel and the cut list, shows
// what the run says (the measuring station's counter and preselection, the end of each measure,
// the list and its running row) and hands on what the operator does. The controls carry the
// object names the operators' manuals and the integrators use (lvPedidos, btnRUN, ...).
//
// Sources, by responsibility:
//   main_window.cpp            layout, creation, first activation
//   station_file.cpp           the station file: the station panel and its station
//   main_window_station.cpp    station selection, the displays, the end-of-measure signal
//   main_window_cut_list.cpp   load, save, sort, RUN and the reset buttons
//   main_window_record.cpp     the record's warning and the list resumed after a restart
//   main_window_feed.cpp       the plant feed's notice
// The work itself is elsewhere: the run (run::Run) and the stations (plc::Station) have no
// widgets; the workbooks are read and written on a thread of their own.

#include "common/clock.h"
#include "console/cut_list_files.h"
#include "console/station_panel.h"
#include "link/plc_protocol.h"
#include "run/run.h"

#include <QDomElement>
#include <QFutureWatcher>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace widgets {
class PictureBox;
class SevenSegmentDisplay;
}  // namespace widgets

namespace console {

// The id of the station the console starts with: the first station of the station file beside the
// program (its default id when it names none); empty when there is no readable file or station.
QString FirstStationId();

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // The window shows `run` (not owned) and makes the stations of the station file with
    // `link` (not owned; its clock also blinks the end-of-measure signal).
    MainWindow(run::Run& run, const plc::LinkEnvironment& link, QWidget* parent = nullptr);
    ~MainWindow() override;

    // --- The stations -------------------------------------------------------------------------
    // Reads the station file beside the program (data/machines lite.xml) and makes the panel of
    // its first station; at the first load the kept list comes back and an autorun station
    // connects. Any error shows one message box; the panel stays in the state reached.
    void LoadStations(bool reload);
    // Makes the panel of one station element and its station, at `position` (0 the first) in
    // the panels' column. Throws std::exception for an attribute that cannot be read or a bad
    // picture; the panel stays in the state reached (blank, without its station, when a link
    // attribute was wrong).
    StationPanel* AddStationPanel(const QDomElement& station, int position);
    // A click on a station panel: selects and connects it as the measuring station, or
    // disconnects and deselects it (a "Q250-RX" is an auxiliary station: clicks connect and
    // disconnect it).
    void OnStationClicked(StationPanel* panel);
    QList<StationPanel*> StationPanels() const;
    StationPanel* MeasuringPanel() const { return measuring_; }
    StationPanel* AuxiliaryPanel() const { return auxiliary_; }

    // --- The cut list -------------------------------------------------------------------------
    // RUN on the selected row.
    void RunSelectedRow();
    // The open dialog, then the workbook read on a thread of its own; the list is replaced when
    // the whole workbook is read.
    void ChooseAndLoadCutList();
    // Loads a workbook without the dialog (what the dialog's answer does).
    void LoadCutList(const QString& path);
    bool Loading() const { return loading_ != nullptr; }
    // Save (beside the loaded workbook) or Save as (asks for the name): the references only.
    void SaveReferences(bool askName);
    // "Guardar con progreso...": the whole list as it stands, which the load gives back.
    void SaveWithProgress();
    bool Saving() const { return saving_ != nullptr; }
    void SortByColumn(int column);
    void ClearPreselection();
    void ClearCounter();
    // A double click on the logo enables the load button, with or without a station.
    void EnableLoadByHand();

    // --- The record, the report, the plant ------------------------------------------------------
    // The record the run tells of every piece and event (not owned; nullptr for none). One that
    // is not ready is reported at once; a kept list comes back once the stations are loaded.
    void SetProductionRecord(run::ProductionRecord* record);
    // Brings back the station's last list when the run's record kept it unfinished: its rows with
    // their progress, the current row selected but not running, nothing sent to the PLC. Once,
    // with a record and a station and before any list is loaded.
    void ResumeUnfinishedList();
    // What "Producción..." in the station panel's menu does with that panel's station id; the
    // item is in mnuPLC only while one is set.
    void SetProductionReport(std::function<void(const QString& stationId)> open);
    // The plant feed's problem (e.g. the broker refuses the login): shown in lblRedPlanta while it
    // lasts, and said once in a notice; an empty text takes it away.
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
    QLabel* lblAvisoMaquina = nullptr;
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

signals:
    // A load ended: the list was replaced, or the message said why not.
    void cutListLoadEnded(bool loaded);
    // A save ended: written, or the message said why not.
    void saveEnded(bool saved);

protected:
    bool event(QEvent* event) override;          // the first activation loads the stations
    void showEvent(QShowEvent* event) override;  // asks to be the active window when first shown

private:
    void BuildLayout();
    void ConnectRun();
    // The measuring station's link changed: the title and the load button once it connects.
    void OnMeasuringLinkChanged();
    void OnWriteDone(const plc::WriteDone& write);
    // Why the measuring station cannot take a cut list (its PLC holds no counter nor
    // preselection); empty when it can, or with none.
    QString ListRefusal() const;
    // The load and RUN buttons' tool tips: what they do, and the refusal while there is one.
    void ShowListRefusal();
    void ShowValues();
    void ShowEndOfMeasure();
    void BlinkEndOfMeasure();
    void ShowLinkLost();
    void ShowMachineNotice();
    void ShowCutList();
    void ShowCutRow(int index);
    void ShowSortedList(const std::vector<int>& from);
    void ShowRunningRow(bool automatic);
    // The running row's done count in LabelCuts, whole.
    void ShowProgress();
    // The mark in the running row's first cell, on no other row.
    void MarkRunningRow();
    void ShowStopped(const QString& message);
    void ShowRecordState(bool recorded);
    void LoadEnded();
    void SaveEnded(const QString& target);
    void StartSave(const QString& target, std::function<QString(const QString&)> write);
    void OpenProductionReport();

    run::Run& run_;
    const plc::LinkEnvironment& link_;
    std::unique_ptr<Timer> blink_;
    QTimer* dateTimer_ = nullptr;

    bool firstActivation_ = true;
    QPointer<StationPanel> measuring_;
    QPointer<StationPanel> auxiliary_;
    bool awaitingConnect_ = false;     // the operator selected the measuring station; it connects
    QPointer<StationPanel> menuPanel_;  // the panel that last popped up mnuPLC
    run::CutList::SortOrder sortOrder_;
    QTreeWidgetItem* markedRow_ = nullptr;  // the row that carries the running mark, if any
    bool linkLostShown_ = false;
    QString loadHint_;  // the load and RUN buttons' own tool tips
    QString runHint_;

    std::unique_ptr<QFutureWatcher<LoadedList>> loading_;
    QString loadingPath_;
    std::unique_ptr<QFutureWatcher<QString>> saving_;

    bool recordFailing_ = false;
    bool resumeTried_ = false;
    std::function<void(const QString& stationId)> openProductionReport_;
    QString plantFeedProblem_;
};

}  // namespace console
