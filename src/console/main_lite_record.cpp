// What the window tells the production record, and the warning it keeps while the record cannot
// take entries. The measuring never waits for the record: an entry that fails is reported and
// the piece is shown and counted all the same.

#include "console/main_lite.h"

#include "common/dialogs.h"
#include "link/easy_connection.h"

#include <QLabel>

namespace console {

void TfrmMainLite::SetProductionRecord(ProductionRecord* record)
{
    record_ = record;
    recordFailing_ = false;
    lblSinRegistro->hide();
    if (record_ != nullptr && !record_->Ready())
        ShowRecordState(false);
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
