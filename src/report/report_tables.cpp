/*
 * Defines the columns shared by the report window, the print and the exports. For each table there
 * is a fixed caption list and a Cell function that maps an item and a column index to a QVariant.
 * A QString cell is treated as text and aligned left. Any other type is a number that the callers
 * format and align right, and that the workbook writes as a number, so each case's return type
 * decides how every output treats its column. A column outside the list gives an empty QVariant.
 * The helpers format local times with their offset, minutes, metres, and Spanish numbers with
 * thousand points and a decimal comma.
 */
#include "report/report_tables.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace report {

const QStringList& RowCaptions()
{
    // Built on the first call and kept for good; callers hold references to it, and the indices in
    // RowCell follow its order.
    static const QStringList captions{
        QStringLiteral("Referencia"),
        QStringLiteral("Libro"),
        QStringLiteral("Objetivo (cm)"),
        QStringLiteral("Tol. (cm)"),
        QStringLiteral("Piezas"),
        QStringLiteral("Fuera de tol."),
        QStringLiteral("Total medido (m)"),
        QStringLiteral("Desviación media (cm)"),
        QStringLiteral("Desviación máxima (cm)"),
    };
    return captions;
}

QVariant RowCell(const RowSummary& row, int column)
{
    switch (column) {
    case 0:
        return row.reference;
    case 1:
        return WorkbookName(row.workbook);
    case 2:
        return row.target;
    case 3:
        // A tolerance that changed within the range has no single value to show, so this cell
        // becomes text.
        return row.toleranceChanged ? QStringLiteral("varias") : ToleranceText(row.tolerance);
    case 4:
        return row.pieces;
    case 5:
        return row.outOfTolerance;
    case 6:
        return Metres(row.totalMeasured);
    case 7:
        // Rounded here to two decimals, so the workbook and the CSV carry the same mean that the
        // window shows.
        return RoundedMean(row.meanDeviation);
    case 8:
        return row.largestDeviation;
    }
    return {};
}

const QStringList& PieceCaptions()
{
    static const QStringList captions{
        QStringLiteral("Hora"),          QStringLiteral("Referencia"),  QStringLiteral("Pieza"),
        QStringLiteral("Objetivo (cm)"), QStringLiteral("Medido (cm)"), QStringLiteral("Desviación (cm)"),
    };
    return captions;
}

QVariant PieceCell(const Piece& piece, int column)
{
    switch (column) {
    case 0:
        // Text cut from the journal's ISO string, which keeps its own offset; the workbook
        // replaces this column with a date cell and an offset column.
        return LocalTimeText(piece.timeLocal);
    case 1:
        return piece.reference;
    case 2:
        return piece.piece;
    case 3:
        return piece.target;
    case 4:
        return piece.measured;
    case 5:
        return piece.Deviation();
    }
    return {};
}

const QStringList& HourCaptions()
{
    static const QStringList captions{QStringLiteral("Hora"), QStringLiteral("Piezas"),
                                      QStringLiteral("Metros (m)"), QStringLiteral("Fuera de tol."),
                                      QStringLiteral("Parada (min)")};
    return captions;
}

QVariant HourCell(const HourFigures& hour, int column)
{
    switch (column) {
    case 0:
        // Text at minute precision; the workbook writes this column as a date instead.
        return LocalMsText(hour.from, false);
    case 1:
        return hour.pieces;
    case 2:
        return Metres(hour.measured);
    case 3:
        return hour.outOfTolerance;
    case 4:
        return Minutes(hour.stoppedMs);
    }
    return {};
}

const QStringList& ShiftCaptions()
{
    static const QStringList captions{QStringLiteral("Desde"),         QStringLiteral("Hasta"),
                                      QStringLiteral("Piezas"),        QStringLiteral("Metros (m)"),
                                      QStringLiteral("Fuera de tol."), QStringLiteral("Paradas"),
                                      QStringLiteral("Parada (min)"),  QStringLiteral("Disponibilidad (%)")};
    return captions;
}

QVariant ShiftCell(const PeriodFigures& shift, int column)
{
    switch (column) {
    case 0:
        return LocalMsText(shift.span.from, false);
    case 1:
        return LocalMsText(shift.span.to, false);
    case 2:
        return shift.pieces;
    case 3:
        return Metres(shift.measured);
    case 4:
        return shift.outOfTolerance;
    case 5:
        return shift.stoppages;
    case 6:
        return Minutes(shift.stoppedMs);
    case 7:
        // A span that has no length has no availability. The dash is text, so the cell aligns
        // left.
        if (shift.elapsedMs <= 0)
            return QStringLiteral("—");
        // A percentage with one decimal: an availability of 0.9234 gives round(923.4) / 10 = 92.3.
        return std::round(shift.Availability() * 1000) / 10;
    }
    return {};
}

const QStringList& StoppageCaptions()
{
    static const QStringList captions{QStringLiteral("Desde"), QStringLiteral("Hasta"),
                                      QStringLiteral("Motivo"), QStringLiteral("Duración (min)")};
    return captions;
}

QVariant StoppageCell(const Stoppage& stoppage, int column)
{
    switch (column) {
    case 0:
        return LocalMsText(stoppage.span.from);
    case 1:
        return LocalMsText(stoppage.span.to);
    case 2:
        return StoppageName(stoppage.kind);
    case 3:
        return Minutes(stoppage.span.Length());
    }
    return {};
}

QString LocalMsText(qint64 ms, bool seconds)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
    // offsetFromUtc is in seconds and may be negative: 3600 gives +01:00, and -16200 gives -04:30.
    const int offset = local.offsetFromUtc();
    const QString zone = QStringLiteral("%1%2:%3")
                             .arg(offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
                             .arg(std::abs(offset) / 3600, 2, 10, QChar(u'0'))
                             .arg(std::abs(offset) % 3600 / 60, 2, 10, QChar(u'0'));
    return local.toString(seconds ? QStringLiteral("dd/MM/yyyy HH:mm:ss")
                                  : QStringLiteral("dd/MM/yyyy HH:mm")) +
           u' ' + zone;
}

QString FiguresText(const PeriodFigures& figures)
{
    // Pieces, metres, pieces out of tolerance, and stoppages with their minutes, later joined by
    // middle dots.
    QStringList parts{Counted(figures.pieces, QStringLiteral("pieza"), QStringLiteral("piezas")),
                      SpanishNumber(Metres(figures.measured), 2) + QStringLiteral(" m"),
                      SpanishNumber(qint64(figures.outOfTolerance)) + QStringLiteral(" fuera de tolerancia"),
                      Counted(figures.stoppages, QStringLiteral("parada"), QStringLiteral("paradas")) +
                          QStringLiteral(", ") + SpanishNumber(Minutes(figures.stoppedMs), 1) +
                          QStringLiteral(" min")};
    // Rounded to a whole percent here, while the shift table keeps one decimal.
    parts << QStringLiteral("disponibilidad ") +
                 (figures.elapsedMs > 0
                      ? SpanishNumber(std::round(figures.Availability() * 100), 0) + QStringLiteral(" %")
                      : QStringLiteral("—"));
    return parts.join(QStringLiteral(" · "));
}

// Rounds to tenths of a minute: 95,000 ms is 15.83 tenths, which rounds to 16, giving 1.6.
double Minutes(qint64 ms) { return std::round(double(ms) / 6000) / 10; }

QString LocalTimeText(const QString& isoLocal)
{
    // yyyy-MM-ddTHH:mm:ss.zzz+hh:mm, as the journal writes it: cut, not parsed, so that 100,000
    // pieces cost nothing and the time stays the one the station's clock showed. The offset
    // stays with it: the hour the clocks repeat on the autumn night comes twice, once +02:00 and
    // once +01:00.
    if (isoLocal.size() < 19 || isoLocal[4] != u'-' || isoLocal[10] != u'T')
        return isoLocal;
    // 2026-03-10T07:05:00.000+01:00 becomes 10/03/2026 07:05:00 here, and gains its offset below.
    QString text =
        isoLocal.mid(8, 2) + u'/' + isoLocal.mid(5, 2) + u'/' + isoLocal.left(4) + u' ' + isoLocal.mid(11, 8);
    qsizetype offset = 19;
    // Fractional seconds of any length are skipped, so the zone starts at the first character
    // after them.
    if (offset < isoLocal.size() && isoLocal[offset] == u'.') {
        ++offset;
        while (offset < isoLocal.size() && isoLocal[offset].isDigit())
            ++offset;
    }
    const QStringView zone = QStringView(isoLocal).mid(offset);
    // A trailing Z is written as +00:00, like the other offsets.
    if (zone == u"Z")
        text += QStringLiteral(" +00:00");
    else if (!zone.isEmpty())
        text += u' ' + zone.toString();
    return text;
}

double RoundedMean(double mean) { return std::round(mean * 100) / 100; }

QString ToleranceText(const std::optional<int>& tolerance)
{
    return tolerance ? QStringLiteral("±") + SpanishNumber(qint64(*tolerance)) : QStringLiteral("—");
}

// Lengths are kept in centimetres: 12345 cm gives 123.45 m.
double Metres(qint64 centimetres) { return double(centimetres) / 100; }

QString WorkbookName(const QString& workbook)
{
    // The journal keeps the path the console loaded, written on Windows or elsewhere.
    const qsizetype slash = std::max(workbook.lastIndexOf(u'/'), workbook.lastIndexOf(u'\\'));
    // With no separator at all the index is -1, and the whole text is returned.
    return workbook.mid(slash + 1);
}

namespace {

// Digits with a point between thousands when there are five or more of them.
QString GroupedDigits(const QString& digits)
{
    // Four digits stay ungrouped: 1234 stays 1234, while 12345 becomes 12.345.
    if (digits.size() < 5)
        return digits;
    QString grouped;
    for (qsizetype k = 0; k < digits.size(); ++k) {
        // A point goes before each digit that has a multiple of three digits after it: for
        // 1234567, before the 2 and the 5, giving 1.234.567.
        if (k > 0 && (digits.size() - k) % 3 == 0)
            grouped += u'.';
        grouped += digits[k];
    }
    return grouped;
}

}  // namespace

QString SpanishNumber(qint64 value)
{
    // The magnitude is taken in unsigned arithmetic, so even the lowest qint64 has digits to
    // print.
    const QString digits = QString::number(value < 0 ? -quint64(value) : quint64(value));
    return (value < 0 ? QStringLiteral("-") : QString()) + GroupedDigits(digits);
}

QString SpanishNumber(double value, int decimals)
{
    // The decimal part is split off before grouping, so only the whole part gets thousand points:
    // 12345.678 with two decimals gives 12.345,68.
    QString text = QString::number(std::abs(value), 'f', decimals);  // C locale: digits and a point
    const qsizetype point = text.indexOf(u'.');
    QString whole = GroupedDigits(point < 0 ? text : text.left(point));
    if (point >= 0)
        whole += u',' + text.mid(point + 1);
    // -0,00 is 0,00: a mean that rounds to nothing has no side.
    const bool negative =
        value < 0 && std::any_of(whole.begin(), whole.end(), [](QChar c) { return c >= u'1' && c <= u'9'; });
    return (negative ? QStringLiteral("-") : QString()) + whole;
}

QString Counted(qint64 count, const QString& one, const QString& many)
{
    // Only exactly 1 takes the singular: 0 gives 0 piezas.
    return SpanishNumber(count) + u' ' + (count == 1 ? one : many);
}

}  // namespace report
