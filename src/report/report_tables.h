#pragma once
// The report's two tables, column by column: their captions and each cell's value, a number
// where the cell is one (so a spreadsheet sums it) and text elsewhere. The window's tables and
// the exports take their columns from here, so what is shown is what is exported.

#include "report/production_report.h"

#include <QStringList>
#include <QVariant>

namespace report {

// The rows: Referencia, Libro (the workbook's file name, so that the same reference and length of
// two orders are told apart), Objetivo (cm), Tol. (cm) ("±2", "—" for none, "varias" when its
// pieces were booked with different ones), Piezas, Fuera de tol., Total medido (m), Desviación
// media (cm), Desviación máxima (cm).
const QStringList& RowCaptions();
// int, qint64 or double for number cells, QString for text.
QVariant RowCell(const RowSummary& row, int column);

// The pieces: Hora, Referencia, Pieza, Objetivo (cm), Medido (cm), Desviación (cm).
const QStringList& PieceCaptions();
QVariant PieceCell(const Piece& piece, int column);

// The hours: Hora, Piezas, Metros (m), Fuera de tol., Parada (min).
const QStringList& HourCaptions();
QVariant HourCell(const HourFigures& hour, int column);

// The shifts: Desde, Hasta, Piezas, Metros (m), Fuera de tol., Paradas, Parada (min),
// Disponibilidad (%) (a
// dash for a shift not begun yet).
const QStringList& ShiftCaptions();
QVariant ShiftCell(const PeriodFigures& shift, int column);

// The stoppages: Desde, Hasta, Motivo, Duración (min).
const QStringList& StoppageCaptions();
QVariant StoppageCell(const Stoppage& stoppage, int column);

// A moment (ms since the epoch) in this PC's local time with its offset from UTC, as
// LocalTimeText writes a booking's; `seconds` false leaves them out.
QString LocalMsText(qint64 ms, bool seconds = true);

// A stretch's figures on one line: "1.234 piezas · 1.850,20 m · 12 fuera de tolerancia ·
// 3 paradas, 42,0 min · disponibilidad 87 %".
QString FiguresText(const PeriodFigures& figures);

// A duration in minutes, to the tenth.
double Minutes(qint64 ms);

// A booking's local time as the operator reads it, "dd/MM/yyyy HH:mm:ss +hh:mm" (with its offset
// from UTC), from the journal's ISO 8601 text (the station's clock at the time, whatever the zone
// of the reader).
QString LocalTimeText(const QString& isoLocal);

// A mean deviation as shown and exported: cm to two decimals.
double RoundedMean(double mean);

// A tolerance as shown and exported: "±2", "—" for none.
QString ToleranceText(const std::optional<int>& tolerance);

// A total length as shown and exported: centimetres to metres, to the centimetre.
double Metres(qint64 centimetres);

// The workbook's file name without its folder, as the rows show it.
QString WorkbookName(const QString& workbook);

// Numbers as a Spanish supervisor writes them, whatever the system's locale: a decimal comma and
// a point between thousands from five digits on (1500, 10.500, -1.234.567; 19,99).
QString SpanishNumber(qint64 value);
QString SpanishNumber(double value, int decimals);

// "1 fila", "2 filas": a count with its noun, singular for one.
QString Counted(qint64 count, const QString& one, const QString& many);

}  // namespace report
