#pragma once
// The report's two tables, column by column: their captions and each cell's value, a number
// where the cell is one (so a spreadsheet sums it) and text elsewhere. The window's tables and
// the exports take their columns from here, so what is shown is what is exported.

#include "report/production_report.h"

#include <QStringList>
#include <QVariant>

namespace report {

// The rows: Referencia, Objetivo (cm), Piezas, Total medido (cm), Desviación media (cm),
// Desviación máxima (cm).
const QStringList& RowCaptions();
// int, qint64 or double for number cells, QString for text.
QVariant RowCell(const RowSummary& row, int column);

// The pieces: Hora, Referencia, Pieza, Objetivo (cm), Medido (cm), Desviación (cm).
const QStringList& PieceCaptions();
QVariant PieceCell(const Piece& piece, int column);

// A booking's local time as the operator reads it, "dd/MM/yyyy HH:mm:ss +hh:mm" (with its offset
// from UTC), from the journal's ISO 8601 text (the station's clock at the time, whatever the zone
// of the reader).
QString LocalTimeText(const QString& isoLocal);

// A mean deviation as shown and exported: cm to two decimals.
double RoundedMean(double mean);

}  // namespace report
