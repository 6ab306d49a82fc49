// The cut list on the window: lvPedidos shows the run's list row for row, in the same order;
// the handlers hand the operator's actions to the run (RUN, sort, the reset buttons) and read and
// write the workbooks on a thread of their own.

#include "widgets/dialogs.h"
#include "common/settings.h"
#include "console/cut_list_files.h"
#include "console/main_window.h"
#include "console/open_folder.h"
#include "widgets/icons.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QToolButton>
#include <QTreeWidget>
#include <QtConcurrent/QtConcurrentRun>

namespace console {

using run::CutList;

namespace {
// LabelCuts's face: the form's, bold.
constexpr int kProgressPointSize = 8;
}  // namespace

// --- The list as the window shows it -----------------------------------------------------------

void MainWindow::ShowCutList()
{
    const CutList& list = run_.List();
    markedRow_ = nullptr;  // its item goes with the list
    lvPedidos->clear();
    lvPedidos->setColumnCount(int(list.Captions().size()));
    lvPedidos->setHeaderLabels(list.Captions());
    for (int column = 0; column < int(list.Widths().size()); ++column)
        lvPedidos->setColumnWidth(column, list.Widths()[size_t(column)]);

    QList<QTreeWidgetItem*> items;
    items.reserve(list.RowCount());
    for (int index = 0; index < list.RowCount(); ++index)
        items.append(new QTreeWidgetItem(list.Cells(index)));
    lvPedidos->setUpdatesEnabled(false);
    lvPedidos->addTopLevelItems(items);
    lvPedidos->setUpdatesEnabled(true);
    ShowProgress();
    MarkRunningRow();
}

void MainWindow::ShowCutRow(int index)
{
    QTreeWidgetItem* item = lvPedidos->topLevelItem(index);
    if (item == nullptr)
        return;
    const QStringList& cells = run_.List().Cells(index);
    for (int column = 0; column < int(cells.size()); ++column) {
        if (item->text(column) != cells[column])
            item->setText(column, cells[column]);
    }
    ShowProgress();
    if (run_.RunningIndex() == index)
        lvPedidos->scrollToItem(item);
}

void MainWindow::ShowProgress()
{
    const QString text = run_.ProgressText();
    // The form's bold face; a smaller one for a count that would not fit the label's two lines
    // whole (a digit hidden under the scissors or cut off would misread the row's progress).
    QFont font = LabelCuts->font();
    const QRect room = LabelCuts->contentsRect();
    for (int size = kProgressPointSize; size >= 5; --size) {
        font.setPointSize(size);
        const QRect needed =
            QFontMetrics(font).boundingRect(room, int(LabelCuts->alignment()) | Qt::TextWordWrap, text);
        if (needed.width() <= room.width() && needed.height() <= room.height())
            break;
    }
    if (font != LabelCuts->font())
        LabelCuts->setFont(font);
    LabelCuts->setText(text);
}

void MainWindow::MarkRunningRow()
{
    // Only the preselection told which row the machine cuts once the operator selected another:
    // the running row carries the run button's triangle in its first cell, through sorts too
    // (the item moves with its row).
    static const QIcon mark(widgets::RunningRowIcon());
    const std::optional<int> running = run_.RunningIndex();
    QTreeWidgetItem* item = running ? lvPedidos->topLevelItem(*running) : nullptr;
    if (item == markedRow_)
        return;
    if (markedRow_ != nullptr)
        markedRow_->setIcon(0, QIcon());
    if (item != nullptr)
        item->setIcon(0, mark);
    markedRow_ = item;
}

void MainWindow::ShowRunningRow(bool automatic)
{
    ShowProgress();
    MarkRunningRow();
    const std::optional<int> running = run_.RunningIndex();
    if (!automatic || !running)
        return;
    // The list went on by itself: the operator sees the row the machine works for now.
    QTreeWidgetItem* next = lvPedidos->topLevelItem(*running);
    lvPedidos->setCurrentItem(next);
    next->setSelected(true);
    lvPedidos->scrollToItem(next);
}

void MainWindow::ShowStopped(const QString& message)
{
    QApplication::beep();
    lvPedidos->clearSelection();
    ShowProgress();
    MarkRunningRow();
    CurrentDialogs().ShowMessage(message);
}

void MainWindow::ShowSortedList(const std::vector<int>& from)
{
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

// --- The operator's actions ----------------------------------------------------------------------

void MainWindow::RunSelectedRow()
{
    const QList<QTreeWidgetItem*> selected = lvPedidos->selectedItems();
    if (selected.isEmpty())
        return;
    const run::RunStart start = run_.Start(lvPedidos->indexOfTopLevelItem(selected.first()));
    switch (start.outcome) {
    case run::RunStart::Outcome::Started:
    case run::RunStart::Outcome::NoStation:
        break;
    case run::RunStart::Outcome::AllPiecesDone:
        QApplication::beep();
        break;
    case run::RunStart::Outcome::Refused:
        QApplication::beep();
        CurrentDialogs().ShowMessage(start.message);
        break;
    }
}

void MainWindow::SortByColumn(int column)
{
    // The list sorts itself here, never automatically; its header stays clickable (switching the
    // view's own sorting off would make the sections ignore clicks).
    sortOrder_ = CutList::Clicked(sortOrder_, column);
    run_.Sort(sortOrder_);
}

void MainWindow::ClearPreselection() { run_.ClearPreselectionByHand(); }

void MainWindow::ClearCounter() { run_.ClearCounterByHand(); }

// --- Load ----------------------------------------------------------------------------------------

void MainWindow::ChooseAndLoadCutList()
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
    if (chosen)
        LoadCutList(*chosen);
}

void MainWindow::LoadCutList(const QString& path)
{
    if (loading_)
        return;  // one load at a time
    // The whole workbook is read, on a thread of its own, before the list is touched: a file that
    // cannot be read leaves the list, its running row, its progress and the buttons as they were.
    loadingPath_ = path;
    loading_ = std::make_unique<QFutureWatcher<LoadedList>>();
    connect(loading_.get(), &QFutureWatcherBase::finished, this, &MainWindow::LoadEnded);
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    loading_->setFuture(QtConcurrent::run(ReadCutList, path));
}

void MainWindow::LoadEnded()
{
    const LoadedList read = loading_->result();
    loading_.reset();
    QGuiApplication::restoreOverrideCursor();
    const QString path = loadingPath_;
    if (!read.sheet) {
        emit cutListLoadEnded(false);
        CurrentDialogs().ShowMessage(QStringLiteral("No se pudo cargar el fichero: ") + path +
                                     QStringLiteral("\n") + read.problem);
        return;
    }
    resumeTried_ = true;  // a list the operator loaded is never replaced by a kept one
    run_.Load(*read.sheet, path);
    try {
        WriteSetting(QStringLiteral("config"), QStringLiteral("import_dir"), QFileInfo(path).absolutePath());
    } catch (const ESettingsError& error) {
        // The list is loaded all the same; the next open dialog starts elsewhere.
        qWarning("import_dir: %s", error.what());
    }
    btnSave->setEnabled(true);
    btnRUN->setEnabled(ListRefusal().isEmpty());
    emit cutListLoadEnded(true);
}

// --- Save ----------------------------------------------------------------------------------------

void MainWindow::SaveReferences(bool askName)
{
    QString target = run_.Workbook() + QStringLiteral("(SAVE).xls");
    if (askName) {
        const std::optional<QString> chosen = CurrentDialogs().GetSaveFileName(this, target);
        if (!chosen)
            return;
        target = *chosen;
    }
    if (run_.List().RowCount() == 0)
        return;
    const run::CutListSheet list = run_.List().Sheet();
    StartSave(target, [list](const QString& to) { return WriteCutList(list, to, false); });
}

void MainWindow::SaveWithProgress()
{
    if (run_.List().RowCount() == 0)
        return;
    const std::optional<QString> chosen =
        CurrentDialogs().GetSaveFileName(this, run_.Workbook() + QStringLiteral("(PROGRESO).xls"));
    if (!chosen)
        return;
    // The dialog lets the window run: the list is taken as it stands once the name is given.
    const run::CutListSheet list = run_.List().Sheet();
    StartSave(*chosen, [list](const QString& to) { return WriteCutList(list, to, true); });
}

void MainWindow::StartSave(const QString& target, std::function<QString(const QString&)> write)
{
    if (saving_)
        return;  // one save at a time
    saving_ = std::make_unique<QFutureWatcher<QString>>();
    connect(saving_.get(), &QFutureWatcherBase::finished, this, [this, target] { SaveEnded(target); });
    saving_->setFuture(QtConcurrent::run(std::move(write), target));
}

void MainWindow::SaveEnded(const QString& target)
{
    const QString problem = saving_->result();
    saving_.reset();
    emit saveEnded(problem.isEmpty());
    if (!problem.isEmpty()) {
        qWarning("cut list save %s: %s", qUtf8Printable(target), qUtf8Printable(problem));
        CurrentDialogs().ShowMessage(SaveFailureText(target));
    }
}

}  // namespace console
