#pragma once
// The table models of the report window: light views on the report's data (one cell made when
// the table asks for it), so 100,000 pieces open as fast as a dozen.

#include "report/production_report.h"

#include <QAbstractTableModel>
#include <memory>

namespace report {

class ReportTableModel : public QAbstractTableModel {
public:
    explicit ReportTableModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    // Shows other data (shared with the window and the other table).
    void SetData(std::shared_ptr<const ProductionData> data);

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

protected:
    virtual const QStringList& Captions() const = 0;
    virtual QVariant Cell(int row, int column) const = 0;
    std::shared_ptr<const ProductionData> data_;
};

// One line per row of the list: what was booked of it and how far it came out.
class RowTableModel final : public ReportTableModel {
public:
    using ReportTableModel::ReportTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;

protected:
    const QStringList& Captions() const override;
    QVariant Cell(int row, int column) const override;
};

// One line per booked piece, in time order.
class PieceTableModel final : public ReportTableModel {
public:
    using ReportTableModel::ReportTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;

protected:
    const QStringList& Captions() const override;
    QVariant Cell(int row, int column) const override;
};

// One line per hour of the range: pieces, metres, how long it stood.
class HourTableModel final : public ReportTableModel {
public:
    using ReportTableModel::ReportTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;

protected:
    const QStringList& Captions() const override;
    QVariant Cell(int row, int column) const override;
};

// One line per shift of the range.
class ShiftTableModel final : public ReportTableModel {
public:
    using ReportTableModel::ReportTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;

protected:
    const QStringList& Captions() const override;
    QVariant Cell(int row, int column) const override;
};

// One line per stoppage, in the order they began.
class StoppageTableModel final : public ReportTableModel {
public:
    using ReportTableModel::ReportTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;

protected:
    const QStringList& Captions() const override;
    QVariant Cell(int row, int column) const override;
};

}  // namespace report
