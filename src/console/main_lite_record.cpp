// What the window tells the production record, and the warning it keeps while the record cannot
// take entries. The measuring never waits for the record: an entry that fails is reported and
// the piece is shown and counted all the same.

#include "console/main_lite.h"

#include "common/dialogs.h"
#include "link/easy_connection.h"

#include <QDir>
#include <QLabel>
#include <QLoggingCategory>
#include <QToolButton>
#include <QTreeWidget>

namespace console {

namespace {
// Integrators and the record's tests follow the booked pieces here, e.g. with
// QT_LOGGING_RULES="corvalen.pieces.info=true".
Q_LOGGING_CATEGORY(lcPieces, "corvalen.pieces", QtWarningMsg)
}  // namespace

void TfrmMainLite::SetProductionRecord(ProductionRecord* record)
{
    record_ = record;
    recordFailing_ = false;
    resumeTried_ = false;
    lblSinRegistro->hide();
    if (record_ != nullptr && !record_->Ready())
        ShowRecordState(false);
    ResumeUnfinishedList();
}

void TfrmMainLite::ResumeUnfinishedList()
{
    const QList<plc::TEasyConnection*> panels = StationPanels();
    if (record_ == nullptr || !record_->Ready() || resumeTried_ || panels.isEmpty() || Cuts.RowCount() > 0)
        return;
    resumeTried_ = true;
    const plc::TEasyConnection* station = panels.first();
    std::optional<KeptList> kept = record_->UnfinishedList(station->StationId);
    if (!kept)
        return;

    // As after a load: the rows; no row runs, so nothing goes to the PLC and no
    // measure is booked until the operator presses RUN.
    ImportFileName = kept->workbook;
    Cuts.Load(kept->sheet);
    ShowRunningRow();
    ShowCutList();
    if (kept->currentRow) {
        QTreeWidgetItem* item = lvPedidos->topLevelItem(*kept->currentRow);
        lvPedidos->setCurrentItem(item);
        lvPedidos->scrollToItem(item);
    }
    // Save and RUN as after a load, which needs the station connected: at start-up the list
    // comes back before the autorun connect, and the connect gives them.
    if (ActiveStation != nullptr && ActiveStation->Connected) {
        btnSave->setEnabled(true);
        btnRUN->setEnabled(true);
    } else {
        resumedListWaits_ = true;
    }

    const RecordPlace place{station->StationId, station->StationName(), ImportFileName};
    ShowRecordState(record_->ResumeList(place, *kept));
    const QString row = kept->currentRow ? QStringLiteral(" La fila «%1» queda seleccionada.")
                                               .arg(Cuts.Cell(*kept->currentRow, CutList::kReferenceColumn))
                                         : QString();
    CurrentDialogs().ShowNotice(
        QStringLiteral("Se ha recuperado la lista %1 como estaba el %2 (última anotación del registro de "
                       "producción), con las piezas hechas y los totales medidos.%3\n"
                       "No se envía nada a la máquina hasta pulsar RUN.")
            .arg(QDir::toNativeSeparators(kept->workbook),
                 kept->lastEntry.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")), row));
}

void TfrmMainLite::RecordListEvent(const RunEvent& event)
{
    if (record_ != nullptr)
        ShowRecordState(record_->RecordList(PlaceNow(), event, Cuts.Sheet()));
}

RecordPlace TfrmMainLite::PlaceNow() const
{
    RecordPlace place;
    if (ActiveStation != nullptr) {
        place.stationId = ActiveStation->StationId;
        place.stationName = ActiveStation->StationName();
    }
    place.workbook = ImportFileName;
    return place;
}

RunEvent TfrmMainLite::RowEvent(RunEvent::Kind kind, std::optional<int> index) const
{
    RunEvent event;
    event.kind = kind;
    if (!index)
        index = Cuts.RunningIndex();
    if (index && *index >= 0 && *index < Cuts.RowCount()) {
        event.index = index;
        event.reference = Cuts.Cell(*index, CutList::kReferenceColumn);
    }
    return event;
}

void TfrmMainLite::RecordBooking(const CutBooking& booking)
{
    if (record_ != nullptr)
        ShowRecordState(record_->RecordPiece(PlaceNow(), booking));
}

void TfrmMainLite::LogShownPiece(const CutBooking& booking)
{
    qCInfo(lcPieces, "piece shown: row %d \"%s\" piece %d/%d measured %d cm", booking.index,
           qUtf8Printable(booking.reference), booking.piece, booking.pieces, booking.measured);
}

void TfrmMainLite::RecordRunEvent(const RunEvent& event, const RecordPlace& place)
{
    if (record_ != nullptr)
        ShowRecordState(record_->RecordEvent(place, event));
}

void TfrmMainLite::ShowRecordState(bool recorded)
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
    const QString problem = record_ != nullptr ? record_->Problem() : QString();
    CurrentDialogs().ShowNotice(
        QStringLiteral("No se puede guardar el registro de producción.\n%1\nLa medición sigue: las piezas "
                       "se anotan en la lista, pero no quedan registradas mientras se vea el aviso "
                       "«Sin registro de producción».")
            .arg(problem));
}

}  // namespace console
