// The measuring workflow: the end-of-measure signal, the cut list (load, run, book, save, sort)
// and the two reset buttons beside the counter.
//
// A cut-list row holds text cells: caption = reference (A), then length (B), pieces (C),
// done (D) and measured total (E) as the item's columns 1 to 4; later cells are only shown.

#include "console/main_lite.h"

#include "common/dialogs.h"
#include "common/helpers.h"
#include "console/open_folder.h"
#include "common/settings.h"
#include "link/easy_connection.h"
#include "widgets/seven_segment_display.h"
#include "xls/sheet_data.h"
#include "xls/workbook.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <optional>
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

// A whole number of 1 or more written in plain digits, as the PLC takes it; nullopt for
// anything else ("1500,5", "250.7", "0", "-3", a text, an empty cell).
std::optional<int32_t> WholeNumberAboveZero(const QString& text)
{
    if (text.isEmpty() || !std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const int32_t value = text.toInt(&ok);
    if (!ok || value < 1)
        return std::nullopt;
    return value;
}

// Why a row cannot go to the machine, in the operator's words; empty when it can.
QString RowFault(const QTreeWidgetItem* row)
{
    if (!WholeNumberAboveZero(row->text(kPiecesColumn)))
        return QStringLiteral("el número de piezas «%1» no es un número entero de 1 o más")
            .arg(row->text(kPiecesColumn));
    if (!WholeNumberAboveZero(row->text(kLengthColumn)))
        return QStringLiteral("la longitud «%1» no es un número entero de centímetros mayor que 0")
            .arg(row->text(kLengthColumn));
    return {};
}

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

// A cut list as read from a workbook, before it goes into the list view.
struct ReadCutList {
    QStringList captions;
    std::vector<int> widths;
    std::vector<QStringList> rows;
};

// Reads the first worksheet: the header row's run of texts from A1, then one row per line down
// to the first empty reference, each up to its first empty cell. Throws xls::Error; returns the
// operator's reason in `problem` for a workbook that reads but holds no cut list.
std::optional<ReadCutList> ReadWorkbookList(const QString& path, QString& problem)
{
    const xls::Workbook book = xls::Workbook::Open(path);
    if (book.SheetCount() < 1) {
        problem = QStringLiteral("El libro no tiene ninguna hoja.");
        return std::nullopt;
    }
    const xls::Worksheet& sheet = book.Sheet(1);
    ReadCutList list;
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
    QTreeWidgetItem* row = selected.first();
    // A row that ends before its done cell cannot be started.
    if (row->columnCount() <= kDoneColumn)
        return;

    // Only a whole number of pieces and a whole length in centimetres above 0 go to the
    // machine: anything else would run it with no target or a wrong one. Started by the
    // list itself (no sender), the run ends here as after the last row, which already left
    // preselection 0 and a cleared counter.
    const QString fault = RowFault(row);
    if (!fault.isEmpty()) {
        QApplication::beep();
        if (sender == nullptr) {
            lvPedidos->clearSelection();
            LabelCuts->clear();
            CurrentDialogs().ShowMessage(QStringLiteral("La lista se ha detenido en la fila «%1»: %2.")
                                             .arg(row->text(0), fault));
        } else {
            CurrentDialogs().ShowMessage(QStringLiteral("No se puede empezar la fila «%1»: %2.")
                                             .arg(row->text(0), fault));
        }
        return;
    }

    const int32_t done = CellNumber(row, kDoneColumn);
    const int32_t pieces = CellNumber(row, kPiecesColumn);
    if (pieces <= done) {
        QApplication::beep();
        return;
    }

    CurrentItem = row;
    // A measure that ended before this row started was not cut for it.
    DropPendingMeasure();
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
    QString folder = QStringLiteral("C:\\");
    try {
        folder = ReadSetting(QStringLiteral("config"), QStringLiteral("import_dir"), folder);
    } catch (const ESettingsError& error) {
        // A value the store cannot give as text: the dialog starts in the default folder.
        qWarning("import_dir: %s", error.what());
    }
    const std::optional<QString> chosen =
        CurrentDialogs().GetOpenFileName(this, OpenDialogStartFolder(folder), QStringLiteral("Listas de corte|*.xls;*.xlsx;*.xlsm;*.ods;*.csv;*.txt|Ficheros Excel|*.xls;*.xlsx;*.xlsm|OpenDocument|*.ods|Texto|*.csv;*.txt|All|*.*"));
    if (!chosen)
        return;
    const QString path = *chosen;

    // The whole workbook is read before the list is touched: a file that cannot be read leaves
    // the list, its running row, its progress and the buttons as they were.
    std::optional<ReadCutList> read;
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

    ImportFileName = path;
    btnSave->setEnabled(false);
    btnRUN->setEnabled(false);

    // The rows go away: a row that was running must not be booked any more, its progress is no
    // longer shown, and the machine must not go on measuring for it.
    const bool wasRunning = CurrentItem != nullptr;
    if (wasRunning) {
        CurrentItem = nullptr;
        LabelCuts->clear();
        DropPendingMeasure();
    }
    lvPedidos->clear();
    lvPedidos->setColumnCount(int(read->captions.size()));
    lvPedidos->setHeaderLabels(read->captions);
    for (int column = 0; column < int(read->widths.size()); ++column)
        lvPedidos->setColumnWidth(column, read->widths[size_t(column)]);

    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(read->rows.size()));
    for (const QStringList& cells : read->rows)
        items.append(new QTreeWidgetItem(cells));
    lvPedidos->setUpdatesEnabled(false);
    lvPedidos->addTopLevelItems(items);
    lvPedidos->setUpdatesEnabled(true);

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
        qWarning("cut list save: %s", error.what());
        CurrentDialogs().ShowMessage(QStringLiteral("No se pudo guardar el fichero: ") + target +
                                     QStringLiteral("\nNo se pudo escribir entero (disco lleno, sin permiso "
                                                    "o carpeta inexistente). Si ya había un fichero con "
                                                    "ese nombre, sigue como estaba."));
    }
}

// --- Sort --------------------------------------------------------------------------------------

void TfrmMainLite::lvPedidosColumnClick(int column)
{
    // The list sorts itself here, never automatically; its header stays clickable (switching the
    // view's own sorting off would make the sections ignore clicks).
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
