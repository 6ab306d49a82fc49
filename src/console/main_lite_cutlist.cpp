// The measuring workflow: the end-of-measure signal, the cut list (load, run, book, save, sort)
// and the two reset buttons beside the counter.
//
// The list itself is Cuts (console/cut_list.h); lvPedidos shows its rows in the same order, one
// item per row, and the handlers refresh the items of the rows they changed.

#include "console/main_lite.h"

#include "common/dialogs.h"
#include "common/settings.h"
#include "console/open_folder.h"
#include "link/easy_connection.h"
#include "widgets/seven_segment_display.h"
#include "xls/cell_text.h"
#include "xls/sheet_data.h"
#include "xls/workbook.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <optional>
#include <vector>

namespace console {

namespace {

const QColor kBlinkGreen(0, 89, 0);

// Why a workbook could not be loaded, in the operator's words.
QString LoadFailureReason(xls::Error::Kind kind)
{
    switch (kind) {
    case xls::Error::Kind::Damaged:
        return QStringLiteral("El fichero está dañado: no se puede leer como lista de cortes.");
    case xls::Error::Kind::NotAWorkbook:
        return QStringLiteral("El fichero no es una lista de cortes que el programa pueda leer "
                              "(libro de Excel .xls, .xlsx, hoja .ods o texto .csv).");
    case xls::Error::Kind::Unsupported:
        return QStringLiteral("El libro es de un formato o una versión que el programa no lee. "
                              "Guárdelo como «Libro de Excel 97-2003 (.xls)».");
    case xls::Error::Kind::Encrypted:
        return QStringLiteral("El libro está protegido con contraseña. Guárdelo sin contraseña.");
    case xls::Error::Kind::TooLarge:
        return QStringLiteral("El fichero es demasiado grande para ser una lista de cortes.");
    case xls::Error::Kind::Unreadable:
        return QStringLiteral("No se puede leer el fichero: no existe, no es un fichero normal "
                              "o no tiene permiso para leerlo.");
    case xls::Error::Kind::WriteFailed:
        break;
    }
    return QStringLiteral("No se puede leer el fichero.");
}

// Reads the first worksheet: the header row's run of texts from A1, then one row per line down
// to the first empty reference, each up to its first empty cell. Throws xls::Error; returns the
// operator's reason in `problem` for a workbook that reads but holds no cut list.
std::optional<CutListSheet> ReadWorkbookList(const QString& path, QString& problem)
{
    const xls::Workbook book = xls::Workbook::Open(path);
    if (book.SheetCount() < 1) {
        problem = QStringLiteral("El libro no tiene ninguna hoja.");
        return std::nullopt;
    }
    const xls::Worksheet& sheet = book.Sheet(1);
    CutListSheet list;
    QString text = sheet.CellText(1, 1);
    if (text.isEmpty()) {
        problem = QStringLiteral("La celda A1 de la primera hoja está vacía: falta la fila de títulos "
                                 "de la lista.");
        return std::nullopt;
    }
    // The sheet's last column and last row end a row and the list as an empty cell would.
    auto next = [&sheet](int row, int column) {
        return row <= xls::kMaxRows && column <= xls::kMaxColumns ? sheet.CellText(row, column) : QString();
    };
    for (int column = 1; !text.isEmpty(); ++column) {
        list.captions.append(text);
        list.widths.push_back(xls::ColumnWidthPixels(sheet.ColumnWidth(column)));
        text = next(1, column + 1);
    }
    for (int row = 2;; ++row) {
        text = next(row, 1);
        if (text.isEmpty())
            break;
        QStringList& cells = list.rows.emplace_back();
        for (int column = 1; !text.isEmpty(); ++column) {
            cells.append(text);
            text = next(row, column + 1);
        }
    }
    return list;
}

// A cell written as a number when it holds a whole number that reads back as the same text
// (an operator's spreadsheet sums those); "0800", "+5", "1500,5" or a date stay texts.
bool IsWholeNumberText(const QString& text, double& value)
{
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok);
    if (!ok)
        return false;
    value = double(number);
    return xls::NumberText(value) == text;
}

// The list as it stands, as the load reads it back: the header row with the captions and the
// column widths, then every row with all its cells in the list's present order.
xls::Workbook WriteListWithProgress(const CutList& list)
{
    xls::Workbook book;
    xls::Worksheet& sheet = book.AddSheet();
    for (int column = 0; column < int(list.Captions().size()); ++column)
        sheet.SetText(1, column + 1, list.Captions()[column]);
    for (int column = 0; column < int(list.Widths().size()); ++column)
        sheet.SetColumnWidth(column + 1, xls::ColumnWidthCharacters(list.Widths()[size_t(column)]));
    for (int index = 0; index < list.RowCount(); ++index) {
        const QStringList& cells = list.Cells(index);
        for (int column = 0; column < int(cells.size()); ++column) {
            double number = 0;
            if (IsWholeNumberText(cells[column], number))
                sheet.SetNumber(index + 2, column + 1, number);
            else
                sheet.SetText(index + 2, column + 1, cells[column]);
        }
    }
    return book;
}

// What the operator reads when a save could not be completed.
void ShowSaveFailure(const QString& target)
{
    CurrentDialogs().ShowMessage(QStringLiteral("No se pudo guardar el fichero: ") + target +
                                 QStringLiteral("\nNo se pudo escribir entero (disco lleno, sin permiso "
                                                "o carpeta inexistente). Si ya había un fichero con "
                                                "ese nombre, sigue como estaba."));
}

}  // namespace

void TfrmMainLite::ShowCutRow(int index)
{
    QTreeWidgetItem* item = lvPedidos->topLevelItem(index);
    const QStringList& cells = Cuts.Cells(index);
    for (int column = 0; column < int(cells.size()); ++column) {
        if (item->text(column) != cells[column])
            item->setText(column, cells[column]);
    }
}

void TfrmMainLite::ShowCutList()
{
    lvPedidos->clear();
    lvPedidos->setColumnCount(int(Cuts.Captions().size()));
    lvPedidos->setHeaderLabels(Cuts.Captions());
    for (int column = 0; column < int(Cuts.Widths().size()); ++column)
        lvPedidos->setColumnWidth(column, Cuts.Widths()[size_t(column)]);

    QList<QTreeWidgetItem*> items;
    items.reserve(Cuts.RowCount());
    for (int index = 0; index < Cuts.RowCount(); ++index)
        items.append(new QTreeWidgetItem(Cuts.Cells(index)));
    lvPedidos->setUpdatesEnabled(false);
    lvPedidos->addTopLevelItems(items);
    lvPedidos->setUpdatesEnabled(true);
}

void TfrmMainLite::ShowRunningRow()
{
    const std::optional<int> running = Cuts.RunningIndex();
    CurrentItem = running ? lvPedidos->topLevelItem(*running) : nullptr;
}

// --- End of measure --------------------------------------------------------------------------

void TfrmMainLite::Timer2Timer()
{
    // A poll in progress has not finished updating the kept values.
    if (!TimerConnected->isActive())
        return;
    // With the link lost the kept values are old: no signal, nothing latched, nothing booked.
    if (LinkLostShown)
        return;

    const int32_t preselection = lcdPreseleccionMts->Tag;
    const int32_t counter = lcdContadorMts->Tag;
    if (preselection != 0 && counter >= preselection) {
        lcdContadorMts->SetBackgroundColor(
            lcdContadorMts->BackgroundColor() == QColor(Qt::black) ? kBlinkGreen : QColor(Qt::black));
        lblFinMedicion->show();
        // A running row takes only a piece measured against its own length: a PLC that did not
        // take the row's preselection is still measuring another row's pieces.
        if (Cuts.MeasuredForRun(preselection)) {
            MeasuredLength = counter;
            EndReached = true;
        }
    } else {
        lcdContadorMts->SetBackgroundColor(Qt::black);
        lblFinMedicion->hide();
        if (EndReached && Cuts.HasRunningRow()) {
            EndReached = false;
            try {
                CompleteCut();
            } catch (const CutListError& error) {
                // The row could not take the piece; it stays as it was, and the machine goes on.
                qWarning("cut list: %s", error.what());
                CurrentDialogs().ShowNotice(error.Text());
            }
        }
    }
    lcdContadorCts->SetBackgroundColor(lcdContadorMts->BackgroundColor());
}

void TfrmMainLite::CompleteCut()
{
    const std::optional<CutBooking> booking = Cuts.Book(MeasuredLength);
    if (!booking)
        return;
    // The record keeps the piece before the list shows it: a piece the operator saw booked is
    // kept, whatever happens to the console next.
    RecordBooking(*booking);
    ShowCutRow(booking->index);
    LabelCuts->setText(QString::number(booking->piece) + QStringLiteral(" / ") +
                       Cuts.Cell(booking->index, CutList::kPiecesColumn));
    LogShownPiece(*booking);

    // The PLC calls process pending messages: a load may end the run meanwhile, and the row
    // must not be touched after that.
    auto running = [this, &booking] { return Cuts.IsRunning(booking->row); };

    if (booking->then == CutBooking::Then::NextPiece) {
        if (ActiveStation != nullptr)
            ActiveStation->ResetCounter();
        if (running() && ActiveStation != nullptr)
            ActiveStation->SetPreselection(booking->length);
        if (running())
            lvPedidos->scrollToItem(CurrentItem);
    } else {
        RunEvent finished = RowEvent(RunEvent::Kind::RowFinished, booking->index);
        bool numeric = false;
        const int32_t total = Cuts.Cell(booking->index, CutList::kMeasuredColumn).toInt(&numeric);
        if (numeric)
            finished.value = total;
        RecordRunEvent(finished);
        if (booking->then == CutBooking::Then::EndOfList)
            RecordRunEvent(RowEvent(RunEvent::Kind::ListFinished, booking->index));
        if (ActiveStation != nullptr)
            ActiveStation->SetPreselection(0);
        if (ActiveStation != nullptr)
            ActiveStation->ResetCounter();
        lvPedidos->clearSelection();
        LabelCuts->clear();
        if (const std::optional<int> index = Cuts.NextRowToStart(*booking)) {
            QTreeWidgetItem* next = lvPedidos->topLevelItem(*index);
            lvPedidos->setCurrentItem(next);
            next->setSelected(true);
            lvPedidos->scrollToItem(next);
            MeasuredLength = 0;
            btnRUNClick(nullptr);
            return;
        }
    }
    MeasuredLength = 0;
}

void TfrmMainLite::DropPendingMeasure()
{
    EndReached = false;
    MeasuredLength = 0;
}

// --- Run ---------------------------------------------------------------------------------------

void TfrmMainLite::btnRUNClick(QObject* sender)
{
    if (ActiveStation == nullptr || !ActiveStation->Connected)
        return;
    const QList<QTreeWidgetItem*> selected = lvPedidos->selectedItems();
    if (selected.isEmpty())
        return;
    const int index = lvPedidos->indexOfTopLevelItem(selected.first());
    // An end of measure not booked yet belongs to the row that ran until now; a start drops it.
    std::optional<RunEvent> dropped;
    if (EndReached && Cuts.HasRunningRow()) {
        dropped = RowEvent(RunEvent::Kind::RunAbandoned);
        dropped->cause = RunEvent::Cause::PendingMeasureDropped;
        dropped->value = MeasuredLength;
    }
    const CutRowStart start = Cuts.Start(index);
    switch (start.refusal) {
    case CutRowStart::Refusal::None:
        break;
    case CutRowStart::Refusal::NoDoneCell:
        return;
    case CutRowStart::Refusal::Fault: {
        // Started by the list itself (no sender), the run ends here as after the last row, which
        // already left preselection 0 and a cleared counter.
        QApplication::beep();
        const QString reference = Cuts.Cell(index, CutList::kReferenceColumn);
        if (sender == nullptr) {
            lvPedidos->clearSelection();
            LabelCuts->clear();
            CurrentDialogs().ShowMessage(
                QStringLiteral("La lista se ha detenido en la fila «%1»: %2.").arg(reference, start.fault));
        } else {
            CurrentDialogs().ShowMessage(
                QStringLiteral("No se puede empezar la fila «%1»: %2.").arg(reference, start.fault));
        }
        return;
    }
    case CutRowStart::Refusal::AllPiecesDone:
        QApplication::beep();
        return;
    }

    ShowRunningRow();
    // A measure that ended before this row started was not cut for it.
    DropPendingMeasure();
    if (dropped)
        RecordRunEvent(*dropped);
    RunEvent started = RowEvent(RunEvent::Kind::RowStarted, index);
    started.cause = sender == nullptr ? RunEvent::Cause::Automatic : RunEvent::Cause::RunButton;
    started.value = start.length;
    RecordRunEvent(started);
    const QString doneText = Cuts.Cell(index, CutList::kDoneColumn);
    LabelCuts->setText((doneText == QStringLiteral("0") ? QStringLiteral("-") : doneText) +
                       QStringLiteral(" / ") + Cuts.Cell(index, CutList::kPiecesColumn));

    // Each call goes to the station selected at that moment. While a call waits the operator may
    // deselect the station, or load another list, which ends this run.
    auto running = [this, &start] { return Cuts.IsRunning(start.row) && ActiveStation != nullptr; };
    ActiveStation->SetPreselection(0);
    if (!running())
        return;
    ActiveStation->ResetCounter();
    if (!running())
        return;
    ActiveStation->SetPreselection(start.length);
}

// --- Load and save -------------------------------------------------------------------------

void TfrmMainLite::btnLoadClick()
{
    QString folder = QStringLiteral("C:\\");
    try {
        folder = ReadSetting(QStringLiteral("config"), QStringLiteral("import_dir"), folder);
    } catch (const ESettingsError& error) {
        // A value the store cannot give as text: the dialog starts in the default folder.
        qWarning("import_dir: %s", error.what());
    }
    const std::optional<QString> chosen = CurrentDialogs().GetOpenFileName(
        this, OpenDialogStartFolder(folder),
        QStringLiteral("Listas de corte|*.xls;*.xlsx;*.xlsm;*.ods;*.csv;*.txt|Ficheros "
                       "Excel|*.xls;*.xlsx;*.xlsm|OpenDocument|*.ods|Texto|*.csv;*.txt|All|*.*"));
    if (!chosen)
        return;
    const QString& path = *chosen;

    // The whole workbook is read before the list is touched: a file that cannot be read leaves
    // the list, its running row, its progress and the buttons as they were.
    std::optional<CutListSheet> read;
    QString problem;
    try {
        read = ReadWorkbookList(path, problem);
    } catch (const xls::Error& error) {
        qWarning("cut list %s", error.what());
        problem = LoadFailureReason(error.kind());
    } catch (const std::exception& error) {
        qWarning("cut list %s: %s", qUtf8Printable(path), error.what());
        problem = LoadFailureReason(xls::Error::Kind::Damaged);
    }
    if (!read) {
        CurrentDialogs().ShowMessage(QStringLiteral("No se pudo cargar el fichero: ") + path +
                                     QStringLiteral("\n") + problem);
        return;
    }

    // A row that runs with pieces to make is abandoned where it was: in the list being replaced.
    std::optional<RunEvent> abandoned;
    RecordPlace abandonedPlace;
    if (Cuts.RunWantsPieces()) {
        abandoned = RowEvent(RunEvent::Kind::RunAbandoned);
        abandoned->cause = RunEvent::Cause::Load;
        abandonedPlace = PlaceNow();
    }

    ImportFileName = path;
    btnSave->setEnabled(false);
    btnRUN->setEnabled(false);

    // The rows go away: a row that was running must not be booked any more, its progress is no
    // longer shown, and the machine must not go on measuring for it.
    const bool wasRunning = Cuts.HasRunningRow();
    Cuts.Load(std::move(*read));
    if (abandoned)
        RecordRunEvent(*abandoned, abandonedPlace);
    ShowRunningRow();
    if (wasRunning) {
        LabelCuts->clear();
        DropPendingMeasure();
    }
    ShowCutList();
    resumeTried_ = true;  // a list the operator loaded is never replaced by a kept one
    resumedListWaits_ = false;
    RunEvent loaded = RowEvent(RunEvent::Kind::ListLoaded);
    loaded.value = Cuts.RowCount();
    RecordListEvent(loaded);

    try {
        WriteSetting(QStringLiteral("config"), QStringLiteral("import_dir"), QFileInfo(path).absolutePath());
    } catch (const ESettingsError& error) {
        // The list is loaded all the same; the next open dialog starts elsewhere.
        qWarning("import_dir: %s", error.what());
    }
    btnSave->setEnabled(true);
    btnRUN->setEnabled(true);

    // Last, as it waits for the PLC (and lets other clicks in meanwhile).
    if (wasRunning && ActiveStation != nullptr && ActiveStation->Connected)
        ActiveStation->SetPreselection(0);
}

void TfrmMainLite::btnSaveClick(QObject* sender)
{
    QString target = ImportFileName + QStringLiteral("(SAVE).xls");
    if (sender != nullptr && sender == mnuSaveAS) {
        const std::optional<QString> chosen = CurrentDialogs().GetSaveFileName(this, target);
        if (!chosen)
            return;
        target = *chosen;
    }

    const int count = Cuts.RowCount();
    if (count == 0)
        return;

    try {
        xls::Workbook book;
        xls::Worksheet& sheet = book.AddSheet();
        for (int k = 0; k < count; ++k)
            sheet.SetText(k + 1, 1, Cuts.Cell(k, CutList::kReferenceColumn));
        book.Save(target);
    } catch (const std::exception& error) {
        qWarning("cut list save: %s", error.what());
        ShowSaveFailure(target);
    }
}

void TfrmMainLite::mnuSaveProgressClick()
{
    if (Cuts.RowCount() == 0)
        return;
    const std::optional<QString> chosen =
        CurrentDialogs().GetSaveFileName(this, ImportFileName + QStringLiteral("(PROGRESO).xls"));
    if (!chosen)
        return;
    const QString& target = *chosen;

    // The dialog lets the window run: the list is taken as it stands once the name is given.
    try {
        WriteListWithProgress(Cuts).Save(target);
    } catch (const std::exception& error) {
        qWarning("cut list save with progress: %s", error.what());
        ShowSaveFailure(target);
    }
}

// --- Sort --------------------------------------------------------------------------------------

void TfrmMainLite::lvPedidosColumnClick(int column)
{
    // The list sorts itself here, never automatically; its header stays clickable (switching the
    // view's own sorting off would make the sections ignore clicks).
    const CutList::SortOrder order = CutList::Clicked({SortColumn, SortDescending}, column);
    SortColumn = order.column;
    SortDescending = order.descending;

    const std::vector<int> from = Cuts.Sort(order);
    if (from.empty())
        return;
    // Later bookings name rows by their new places: the record keeps the list in its new order.
    RecordListEvent(RowEvent(RunEvent::Kind::ListSorted));

    // The items follow their rows, keeping their cells, the selection and the current row.
    // Taking them out and putting them back in order costs less than letting the list move them
    // one comparison at a time.
    QTreeWidgetItem* current = lvPedidos->currentItem();
    const QList<QTreeWidgetItem*> selected = lvPedidos->selectedItems();
    QList<QTreeWidgetItem*> sorted;
    sorted.reserve(qsizetype(from.size()));
    for (int index : from)
        sorted.append(lvPedidos->topLevelItem(index));
    lvPedidos->setUpdatesEnabled(false);
    lvPedidos->invisibleRootItem()->takeChildren();
    lvPedidos->addTopLevelItems(sorted);
    if (current != nullptr)
        lvPedidos->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    for (QTreeWidgetItem* item : selected)
        item->setSelected(true);
    lvPedidos->setUpdatesEnabled(true);
}

int TfrmMainLite::lvPedidosCompare(QTreeWidgetItem* item1, QTreeWidgetItem* item2) const
{
    // A row without a cell under the sort column counts as empty text there.
    const int order = CutList::Compare(item1->text(SortColumn), item2->text(SortColumn));
    return SortDescending ? -order : order;
}

void TfrmMainLite::lvPedidosEditing(QTreeWidgetItem* /*item*/, bool& allowEdit) { allowEdit = false; }

// --- Reset buttons -----------------------------------------------------------------------------

void TfrmMainLite::btnResetPreselectionClick()
{
    if (ActiveStation != nullptr && ActiveStation->Connected) {
        // Taken before the write, which lets other clicks in (a deselection among them).
        RunEvent event = RowEvent(RunEvent::Kind::PreselectionByHand);
        event.value = 0;
        const RecordPlace place = PlaceNow();
        ActiveStation->SetPreselection(0);
        RecordRunEvent(event, place);
    }
}

void TfrmMainLite::btnResetCounterClick()
{
    if (ActiveStation != nullptr && ActiveStation->Connected) {
        RunEvent event = RowEvent(RunEvent::Kind::CounterByHand);
        event.value = 0;
        const RecordPlace place = PlaceNow();
        ActiveStation->ResetCounter();
        RecordRunEvent(event, place);
    }
}

}  // namespace console
