// What the window shows of the production record: the warning while it cannot take entries,
// and the list it kept unfinished, brought back after a restart.

#include "widgets/dialogs.h"
#include "console/main_window.h"
#include "console/station_panel.h"

#include <QDir>
#include <QLabel>
#include <QToolButton>
#include <QTreeWidget>

namespace console {

void MainWindow::SetProductionRecord(run::ProductionRecord* record)
{
    run_.SetRecord(record);
    recordFailing_ = false;
    resumeTried_ = false;
    lblSinRegistro->hide();
    if (record != nullptr && !record->Ready())
        ShowRecordState(false);
    ResumeUnfinishedList();
}

void MainWindow::ResumeUnfinishedList()
{
    run::ProductionRecord* record = run_.Record();
    const QList<StationPanel*> panels = StationPanels();
    if (record == nullptr || !record->Ready() || resumeTried_ || panels.isEmpty() ||
        panels.first()->Station() == nullptr || run_.List().RowCount() > 0)
        return;
    resumeTried_ = true;
    const plc::StationSettings& station = panels.first()->Station()->Settings();
    std::optional<run::KeptList> kept = record->UnfinishedList(station.id);
    if (!kept)
        return;

    // As after a load: the rows; no row runs, so nothing goes to the PLC and no measure is
    // booked until the operator presses RUN.
    run_.Resume(*kept, run::RecordPlace{station.id, station.name, kept->workbook});
    if (kept->currentRow) {
        QTreeWidgetItem* item = lvPedidos->topLevelItem(*kept->currentRow);
        lvPedidos->setCurrentItem(item);
        lvPedidos->scrollToItem(item);
    }
    // Save and RUN as after a load, which needs the station connected: at start-up the list
    // comes back before the autorun connect, and the connect gives them.
    if (measuring_ != nullptr && measuring_->Station()->Connected()) {
        btnSave->setEnabled(true);
        btnRUN->setEnabled(ListRefusal().isEmpty());
    }
    const QString row = kept->currentRow
                            ? QStringLiteral(" La fila «%1» queda seleccionada.")
                                  .arg(run_.List().Cell(*kept->currentRow, run::CutList::kReferenceColumn))
                            : QString();
    CurrentDialogs().ShowNotice(
        QStringLiteral("Se ha recuperado la lista %1 como estaba el %2 (última anotación del registro de "
                       "producción), con las piezas hechas y los totales medidos.%3\n"
                       "No se envía nada a la máquina hasta pulsar RUN.")
            .arg(QDir::toNativeSeparators(kept->workbook),
                 kept->lastEntry.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")), row),
        this);
}

void MainWindow::ShowRecordState(bool recorded)
{
    if (recorded) {
        if (recordFailing_) {
            recordFailing_ = false;
            lblSinRegistro->hide();
        }
        return;
    }
    if (recordFailing_)
        return;
    recordFailing_ = true;
    lblSinRegistro->show();
    lblSinRegistro->raise();
    // A notice, not a modal box: the machine goes on measuring and the list on booking.
    const QString problem = run_.Record() != nullptr ? run_.Record()->Problem() : QString();
    CurrentDialogs().ShowNotice(
        QStringLiteral("No se puede guardar el registro de producción.\n%1\nLa medición sigue: las piezas "
                       "se anotan en la lista, pero no quedan registradas mientras se vea el aviso "
                       "«Sin registro de producción».")
            .arg(problem),
        this);
}

}  // namespace console
