#include "report/report_tables.h"

#include <cmath>

namespace report {

const QStringList& RowCaptions()
{
    static const QStringList captions{
        QStringLiteral("Referencia"),
        QStringLiteral("Objetivo (cm)"),
        QStringLiteral("Piezas"),
        QStringLiteral("Total medido (cm)"),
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
        return row.target;
    case 2:
        return row.pieces;
    case 3:
        return row.totalMeasured;
    case 4:
        return RoundedMean(row.meanDeviation);
    case 5:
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

QString LocalTimeText(const QString& isoLocal)
{
    // yyyy-MM-ddTHH:mm:ss.zzz+hh:mm, as the journal writes it: cut, not parsed, so that 100,000
    // pieces cost nothing and the time stays the one the station's clock showed. The offset
    // stays with it: the hour the clocks repeat on the autumn night comes twice, once +02:00 and
    // once +01:00.
    if (isoLocal.size() < 19 || isoLocal[4] != u'-' || isoLocal[10] != u'T')
        return isoLocal;
    QString text =
        isoLocal.mid(8, 2) + u'/' + isoLocal.mid(5, 2) + u'/' + isoLocal.left(4) + u' ' + isoLocal.mid(11, 8);
    qsizetype offset = 19;
    if (offset < isoLocal.size() && isoLocal[offset] == u'.') {
        ++offset;
        while (offset < isoLocal.size() && isoLocal[offset].isDigit())
            ++offset;
    }
    const QStringView zone = QStringView(isoLocal).mid(offset);
    if (zone == u"Z")
        text += QStringLiteral(" +00:00");
    else if (!zone.isEmpty())
        text += u' ' + zone.toString();
    return text;
}

double RoundedMean(double mean) { return std::round(mean * 100) / 100; }

}  // namespace report
