/*
 * Adapts the report's tables to Qt item views. Each subclass supplies its row count, its captions
 * and single cells from the shared ProductionData. ReportTableModel turns each cell into display
 * text, alignment or the raw value only when a view asks. SetData swaps the whole data set inside
 * a model reset, so attached views drop their old rows and indexes and ask again.
 */
#include "report/report_models.h"

#include "report/report_tables.h"

namespace report {

void ReportTableModel::SetData(std::shared_ptr<const ProductionData> data)
{
    // The views are told before the pointer changes and rebuild after endResetModel, so none reads
    // rows through indexes from the old data.
    beginResetModel();
    data_ = std::move(data);
    endResetModel();
}

int ReportTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(Captions().size());
}

QVariant ReportTableModel::data(const QModelIndex& index, int role) const
{
    // Views may ask before any SetData. This check also keeps every Cell override from
    // dereferencing a null data_.
    if (!index.isValid() || data_ == nullptr)
        return {};
    if (role != Qt::DisplayRole && role != Qt::TextAlignmentRole && role != Qt::EditRole)
        return {};
    // A value counts as a number by its type alone: anything but QString is right-aligned and
    // formatted.
    const QVariant value = Cell(index.row(), index.column());
    const bool number = value.typeId() != QMetaType::QString;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
    // EditRole hands out the raw value unformatted, and text is shown as it is.
    if (role == Qt::EditRole || !number)
        return value;
    // Doubles show two decimals and other numbers show as integers, with a thousands point from
    // five digits on: 12345.5 reads 12.345,50.
    if (value.typeId() == QMetaType::Double)
        return SpanishNumber(value.toDouble(), 2);
    return SpanishNumber(value.toLongLong());
}

QVariant ReportTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal && section < Captions().size()) {
        // The unit under the name: the columns stay as narrow as their numbers, and both tables
        // fit side by side.
        QString caption = Captions()[section];
        return caption.replace(QStringLiteral(" ("), QStringLiteral("\n("));
    }
    if (orientation == Qt::Horizontal)
        return {};
    // Vertical headers number the rows from 1.
    return section + 1;
}

int RowTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || data_ == nullptr ? 0 : int(data_->rows.size());
}

const QStringList& RowTableModel::Captions() const { return RowCaptions(); }

// Called only from data() after data_ was checked, with a row the view took from rowCount.
QVariant RowTableModel::Cell(int row, int column) const { return RowCell(data_->rows[size_t(row)], column); }

int PieceTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || data_ == nullptr ? 0 : int(data_->pieces.size());
}

const QStringList& PieceTableModel::Captions() const { return PieceCaptions(); }

QVariant PieceTableModel::Cell(int row, int column) const
{
    return PieceCell(data_->pieces[size_t(row)], column);
}

int HourTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || data_ == nullptr ? 0 : int(data_->hours.size());
}

const QStringList& HourTableModel::Captions() const { return HourCaptions(); }

QVariant HourTableModel::Cell(int row, int column) const
{
    return HourCell(data_->hours[size_t(row)], column);
}

int ShiftTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || data_ == nullptr ? 0 : int(data_->shifts.size());
}

const QStringList& ShiftTableModel::Captions() const { return ShiftCaptions(); }

QVariant ShiftTableModel::Cell(int row, int column) const
{
    return ShiftCell(data_->shifts[size_t(row)], column);
}

int StoppageTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || data_ == nullptr ? 0 : int(data_->runTimes.stoppages.size());
}

const QStringList& StoppageTableModel::Captions() const { return StoppageCaptions(); }

QVariant StoppageTableModel::Cell(int row, int column) const
{
    return StoppageCell(data_->runTimes.stoppages[size_t(row)], column);
}

}  // namespace report
