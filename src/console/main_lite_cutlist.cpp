// The measuring workflow: the end-of-measure signal, the cut list (load, run, book, save, sort)
// and the two reset buttons beside the counter.
//
// A cut-list row holds text cells: caption = reference (A), then length (B), pieces (C),
// done (D) and measured total (E) as the item's columns 1 to 4; later cells are only shown.

#include "console/main_lite.h"

#include "console/dialogs.h"
#include "console/helpers.h"
#include "console/settings.h"
#include "link/easy_connection.h"
#include "widgets/seven_segment_display.h"
#include "xls/workbook.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kLengthColumn = 1;     // B
constexpr int kPiecesColumn = 2;     // C
constexpr int kDoneColumn = 3;       // D
constexpr int kMeasuredColumn = 4;   // E

const QColor kBlinkGreen(0, 89, 0);

int CellNumber(const QTreeWidgetItem* row, int column)
{
    return StrToIntDef0(row->text(column), 0);
}

// ASCII letters fold to upper case; every other character keeps its value.
inline char16_t FoldAscii(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? char16_t(c - (u'a' - u'A')) : c;
}

// Texts compared character by character after folding the ASCII letters, by UTF-16 code unit
// (for the Latin-1 characters the operators type these are the values of their 8-bit codes);
// a prefix comes before the longer text. Returns the difference of the first differing
// characters, or of the lengths.
int CompareFolded(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const int ca = FoldAscii(a[i].unicode());
        const int cb = FoldAscii(b[i].unicode());
        if (ca != cb)
            return ca - cb;
    }
    return int(a.size() - b.size());
}

// The text with its ASCII letters folded; shares the text when there is nothing to fold.
QString FoldedKey(const QString& text)
{
    const auto lower = std::find_if(text.cbegin(), text.cend(),
                                    [](QChar c) { return c.unicode() >= u'a' && c.unicode() <= u'z'; });
    if (lower == text.cend())
        return text;
    QString key = text;
    for (QChar& c : key)
        c = QChar(FoldAscii(c.unicode()));
    return key;
}

// Order of two folded keys by UTF-16 code unit, a prefix first.
bool KeyLess(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t* pa = a.utf16();
    const char16_t* pb = b.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        if (pa[i] != pb[i])
            return pa[i] < pb[i];
    }
    return a.size() < b.size();
}

}  // namespace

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
        lcdContadorMts->SetBackgroundColor(lcdContadorMts->BackgroundColor() == QColor(Qt::black)
                                               ? kBlinkGreen
                                               : QColor(Qt::black));
        lblFinMedicion->show();
        // A running row takes only a piece measured against its own length: a PLC that did not
        // take the row's preselection is still measuring another row's pieces.
        if (CurrentItem == nullptr || CellNumber(CurrentItem, kLengthColumn) == preselection) {
            MeasuredLength = counter;
            EndReached = true;
        }
    } else {
        lcdContadorMts->SetBackgroundColor(Qt::black);
        lblFinMedicion->hide();
        if (EndReached && CurrentItem != nullptr) {
            EndReached = false;
            try {
                CompleteCut();
            } catch (...) {
                // The row could not take the piece (see CompleteCut); it stays as it was.
            }
        }
    }
    lcdContadorCts->SetBackgroundColor(lcdContadorMts->BackgroundColor());
}

void TfrmMainLite::CompleteCut()
{
    QTreeWidgetItem* row = CurrentItem;
    if (row == nullptr)
        return;
    if (row->columnCount() <= kMeasuredColumn)
        throw std::runtime_error("the running cut-list row '" + row->text(0).toStdString() +
                                 "' has no measured-total cell");

    const int32_t measured = CellNumber(row, kMeasuredColumn);
    const int32_t done = CellNumber(row, kDoneColumn) + 1;
    const int32_t pieces = CellNumber(row, kPiecesColumn);
    const int32_t length = CellNumber(row, kLengthColumn);

    row->setText(kDoneColumn, QString::number(done));
    row->setText(kMeasuredColumn, QString::number(measured + MeasuredLength));
    LabelCuts->setText(row->text(kDoneColumn) + QStringLiteral(" / ") + row->text(kPiecesColumn));

    // The PLC calls process pending messages: a load may remove the row meanwhile (it ends the
    // run), and the row must not be touched after that.
    auto running = [this, row] { return CurrentItem == row; };

    if (done < pieces) {
        if (ActiveStation != nullptr)
            ActiveStation->ResetCounter();
        if (running() && ActiveStation != nullptr)
            ActiveStation->SetPreselection(length);
        if (running())
            lvPedidos->scrollToItem(row);
    } else {
        if (ActiveStation != nullptr)
            ActiveStation->SetPreselection(0);
        if (ActiveStation != nullptr)
            ActiveStation->ResetCounter();
        lvPedidos->clearSelection();
        LabelCuts->clear();
        const int index = running() ? lvPedidos->indexOfTopLevelItem(row) : -1;
        if (index >= 0 && index + 1 < lvPedidos->topLevelItemCount()) {
            QTreeWidgetItem* next = lvPedidos->topLevelItem(index + 1);
            lvPedidos->setCurrentItem(next);
            next->setSelected(true);
            lvPedidos->scrollToItem(next);
            btnRUNClick(nullptr);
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

void TfrmMainLite::btnRUNClick(QObject* /*sender*/)
{
    if (ActiveStation == nullptr || !ActiveStation->Connected)
        return;
    const QList<QTreeWidgetItem*> selected = lvPedidos->selectedItems();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem* row = selected.first();
    // A row that ends before its done cell cannot be started.
    if (row->columnCount() <= kDoneColumn)
        return;

    const int32_t done = CellNumber(row, kDoneColumn);
    const int32_t pieces = CellNumber(row, kPiecesColumn);
    if (pieces <= done) {
        QApplication::beep();
        return;
    }

    CurrentItem = row;
    const QString doneText = row->text(kDoneColumn);
    LabelCuts->setText((doneText == QStringLiteral("0") ? QStringLiteral("-") : doneText) +
                       QStringLiteral(" / ") + row->text(kPiecesColumn));

    // Each call goes to the station selected at that moment. While a call waits the operator may
    // deselect the station, or load another list, which ends this run.
    const int32_t length = CellNumber(row, kLengthColumn);
    auto running = [this, row] { return CurrentItem == row && ActiveStation != nullptr; };
    ActiveStation->SetPreselection(0);
    if (!running())
        return;
    ActiveStation->ResetCounter();
    if (!running())
        return;
    ActiveStation->SetPreselection(length);
}

// --- Load and save -------------------------------------------------------------------------

void TfrmMainLite::btnLoadClick()
{
    const QString folder = ReadSetting(QStringLiteral("config"), QStringLiteral("import_dir"),
                                       QStringLiteral("C:\\"));
    const std::optional<QString> chosen =
        CurrentDialogs().GetOpenFileName(this, folder, QStringLiteral("Ficheros Excel|*.xls|All|*.*"));
    if (!chosen)
        return;

    const QString path = *chosen;
    ImportFileName = path;
    btnSave->setEnabled(false);
    btnRUN->setEnabled(false);

    // The rows go away: a row that was running must not be booked any more, and its progress
    // is no longer shown.
    if (CurrentItem != nullptr) {
        CurrentItem = nullptr;
        LabelCuts->clear();
    }
    lvPedidos->setSortingEnabled(false);
    lvPedidos->clear();
    lvPedidos->setColumnCount(0);

    // Rows are gathered first and handed to the list in one go; on a failure what was read so
    // far (the last row as far as it got) still goes into the list.
    std::vector<QStringList> rows;
    bool complete = false;
    try {
        const xls::Workbook book = xls::Workbook::Open(path);
        const xls::Worksheet& sheet = book.Sheet(1);

        QString text = sheet.CellText(1, 1);
        if (text.isEmpty())
            throw xls::Error("cell A1 of " + path.toStdString() + " is empty: no cut-list header");
        for (int column = 1; !text.isEmpty(); ++column) {
            lvPedidos->setColumnCount(column);
            lvPedidos->headerItem()->setText(column - 1, text);
            lvPedidos->setColumnWidth(column - 1, xls::ColumnWidthPixels(sheet.ColumnWidth(column)));
            text = sheet.CellText(1, column + 1);
        }

        for (int row = 2;; ++row) {
            text = sheet.CellText(row, 1);
            if (text.isEmpty())
                break;
            rows.emplace_back();
            QStringList& cells = rows.back();
            for (int column = 1; !text.isEmpty(); ++column) {
                cells.append(text);
                text = sheet.CellText(row, column + 1);
            }
        }

        WriteSetting(QStringLiteral("config"), QStringLiteral("import_dir"), QFileInfo(path).absolutePath());
        complete = true;
    } catch (const std::exception&) {
        // An unreadable workbook ends the load without a word; the buttons stay disabled.
    }

    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(rows.size()));
    for (const QStringList& cells : rows)
        items.append(new QTreeWidgetItem(cells));
    lvPedidos->setUpdatesEnabled(false);
    lvPedidos->addTopLevelItems(items);
    lvPedidos->setUpdatesEnabled(true);

    if (complete) {
        btnSave->setEnabled(true);
        btnRUN->setEnabled(true);
    }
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

    const int count = lvPedidos->topLevelItemCount();
    if (count == 0)
        return;

    try {
        xls::Workbook book;
        xls::Worksheet& sheet = book.AddSheet();
        for (int k = 0; k < count; ++k)
            sheet.SetText(k + 1, 1, lvPedidos->topLevelItem(k)->text(0));
        book.Save(target);
    } catch (const std::exception& error) {
        CurrentDialogs().ShowMessage(QStringLiteral("No se pudo guardar el fichero: ") + target +
                                     QStringLiteral("\n") + QString::fromStdString(error.what()));
    }
}

// --- Sort --------------------------------------------------------------------------------------

void TfrmMainLite::lvPedidosColumnClick(int column)
{
    lvPedidos->setSortingEnabled(false);
    if (column == SortColumn) {
        SortDescending = !SortDescending;
    } else {
        SortColumn = column;
        SortDescending = false;
    }

    // The order lvPedidosCompare gives, with each row's text folded once instead of at every
    // comparison. Rows keep their cells, the selection and the current row.
    const int count = lvPedidos->topLevelItemCount();
    if (count < 2)
        return;
    QTreeWidgetItem* current = lvPedidos->currentItem();
    const QList<QTreeWidgetItem*> selected = lvPedidos->selectedItems();

    struct Entry {
        QString key;
        QTreeWidgetItem* item;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* item = lvPedidos->topLevelItem(i);
        entries.push_back({FoldedKey(item->text(SortColumn)), item});
    }
    const bool descending = SortDescending;
    std::stable_sort(entries.begin(), entries.end(), [descending](const Entry& a, const Entry& b) {
        return descending ? KeyLess(b.key, a.key) : KeyLess(a.key, b.key);
    });

    QList<QTreeWidgetItem*> sorted;
    sorted.reserve(count);
    for (const Entry& entry : entries)
        sorted.append(entry.item);

    // Taking the rows out and putting them back in order costs less than letting the list move
    // them one comparison at a time.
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
    const int order = CompareFolded(item1->text(SortColumn), item2->text(SortColumn));
    return SortDescending ? -order : order;
}

void TfrmMainLite::lvPedidosEditing(QTreeWidgetItem* /*item*/, bool& allowEdit)
{
    allowEdit = false;
}

// --- Reset buttons -----------------------------------------------------------------------------

void TfrmMainLite::btnResetPreselectionClick()
{
    if (ActiveStation != nullptr && ActiveStation->Connected)
        ActiveStation->SetPreselection(0);
}

void TfrmMainLite::btnResetCounterClick()
{
    if (ActiveStation != nullptr && ActiveStation->Connected)
        ActiveStation->ResetCounter();
}
