// The report's printed pages (PaintReport, declared in report_export.h): drawn with a QPainter on
// any paged device, a printer or a PDF writer, away from the window's thread.

#include "report/report_export.h"
#include "report/report_tables.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>

namespace report {

namespace {

// Lays the pages out from the top down, starting a new page when the next thing does not fit.
class PageWriter {
public:
    PageWriter(QPagedPaintDevice& device, QPainter& painter) : device_(device), painter_(painter)
    {
        // The page is the device's whole paint area in its own units; y_ is the next free height,
        // starting at the top.
        page_ = QRectF(0, 0, device.width(), device.height());
        y_ = page_.top();
    }

    // Adding a quarter to the font's height keeps lines apart. Measuring against the device gives
    // the figure in the page's units.
    double LineHeight() const { return QFontMetricsF(painter_.font(), &device_).height() * 1.25; }

    // Room for `height` more, or a new page.
    void Need(double height)
    {
        // At the top of a page nothing moves, even when `height` is more than a page: a fresh page
        // would be no taller, and each call would open an empty one.
        if (y_ + height <= page_.bottom() || y_ == page_.top())
            return;
        device_.newPage();
        y_ = page_.top();
    }

    void Text(const QString& text, bool bold = false, double scale = 1)
    {
        QFont font = painter_.font();
        const QFont kept = font;
        font.setBold(bold);
        // The font changes only for this line and is restored afterwards. `scale` multiplies the
        // current size: 8.5 pt at 1.6 gives 13.6 pt for the title.
        font.setPointSizeF(kept.pointSizeF() * scale);
        painter_.setFont(font);
        // Measured after the font change, so a larger line takes more height.
        const double height = LineHeight();
        Need(height);
        painter_.drawText(QRectF(page_.left(), y_, page_.width(), height), Qt::AlignLeft | Qt::AlignVCenter,
                          text);
        y_ += height;
        painter_.setFont(kept);
    }

    // Moves down without checking room; the next Text, Image or Table starts a new page if the
    // space ran out.
    void Skip(double lines) { y_ += LineHeight() * lines; }

    void Image(const QImage& image)
    {
        if (image.isNull())
            return;
        // The image spans the page width and keeps its proportions: 1200 by 600 on a
        // 2000-unit-wide page takes 1000 units of height. A null image returned above, so the
        // width here is not zero.
        const double height = page_.width() * image.height() / image.width();
        Need(height);
        painter_.drawImage(QRectF(page_.left(), y_, page_.width(), height), image);
        y_ += height;
    }

    // A table under its captions (a unit on a second line, as the window shows them; repeated on
    // each page it runs onto); numbers to the right. A table wider than the page is drawn in a
    // smaller type rather than cut.
    template <typename Item, typename CellOf>
    void Table(const QStringList& captions, const std::vector<Item>& items, CellOf cell)
    {
        // Every cell is turned into text first, because the column widths depend on all the rows
        // before the first one is drawn.
        std::vector<QStringList> texts;
        std::vector<std::vector<bool>> numbers;
        for (const Item& item : items) {
            QStringList row;
            std::vector<bool> number;
            for (int c = 0; c < captions.size(); ++c) {
                const QVariant value = cell(item, c);
                const bool isNumber = value.typeId() != QMetaType::QString;
                // Same formatting as the window: doubles with two decimals, other numbers as
                // integers.
                row << (!isNumber                             ? value.toString()
                        : value.typeId() == QMetaType::Double ? SpanishNumber(value.toDouble(), 2)
                                                              : SpanishNumber(value.toLongLong()));
                number.push_back(isNumber);
            }
            texts.push_back(row);
            numbers.push_back(number);
        }
        QStringList heads;
        // The caption is copied by value, so the replace acts on the copy: Metros (m) becomes
        // Metros over (m).
        for (QString caption : captions)
            heads << caption.replace(QStringLiteral(" ("), QStringLiteral("\n("));
        const QFont kept = painter_.font();
        QFont font = kept;
        std::vector<double> widths;
        double total = 0;
        // There are at most two measurements. If the table is too wide, the size shrinks by the
        // page width over the total, not below 5 pt, and the table is measured again: a total of
        // 2,400 on a 2,000-wide page turns 8.5 pt into about 7.08 pt.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const QFontMetricsF metrics(font, &device_);
            QFont bold = font;
            bold.setBold(true);
            const QFontMetricsF boldMetrics(bold, &device_);
            widths.assign(size_t(captions.size()), 0);
            for (int c = 0; c < heads.size(); ++c)
                for (const QString& line : heads[c].split(u'\n'))
                    widths[size_t(c)] = std::max(widths[size_t(c)], boldMetrics.horizontalAdvance(line));
            for (const QStringList& row : texts)
                for (int c = 0; c < row.size(); ++c)
                    widths[size_t(c)] = std::max(widths[size_t(c)], metrics.horizontalAdvance(row[c]));
            total = 0;
            for (double& w : widths)
                total += (w += metrics.horizontalAdvance(QStringLiteral("   ")));
            if (total <= page_.width())
                break;
            font.setPointSizeF(std::max(5.0, font.pointSizeF() * page_.width() / total));
        }
        painter_.setFont(font);
        // When even the smaller font does not fit, every column is squeezed by the same factor so
        // that the table ends at the page's right edge.
        const double fit = total > page_.width() ? page_.width() / total : 1;
        const double height = LineHeight();
        const auto drawRow = [&](const QStringList& row, const std::vector<bool>& number, bool caption) {
            QFont f = font;
            f.setBold(caption);
            painter_.setFont(f);
            // The caption row is two lines high, one for the name and one for its unit.
            const double rowHeight = caption ? height * 2 : height;
            double x = page_.left();
            for (int c = 0; c < row.size(); ++c) {
                const double w = widths[size_t(c)] * fit;
                // An inset of two units on each side keeps the texts of neighbouring cells apart.
                const QRectF box(x + 2, y_, w - 4, rowHeight);
                painter_.drawText(
                    box, Qt::AlignVCenter | (number[size_t(c)] ? Qt::AlignRight : Qt::AlignLeft), row[c]);
                x += w;
            }
            y_ += rowHeight;
            // A rule under the captions, as long as the scaled table.
            if (caption)
                painter_.drawLine(QPointF(page_.left(), y_), QPointF(page_.left() + total * fit, y_));
            painter_.setFont(font);
        };
        // Captions over numbers to the right, as their numbers.
        std::vector<bool> captionSides(size_t(captions.size()), false);
        // The captions take the alignment of the first row's cells; an empty table draws them all
        // to the left.
        if (!numbers.empty())
            captionSides = numbers.front();
        // Asks for room for the two-line captions plus one row, so captions never stand alone at
        // the foot of a page.
        Need(height * 3);
        drawRow(heads, captionSides, true);
        for (size_t r = 0; r < texts.size(); ++r) {
            // Page breaks are handled here rather than through Need, so the captions can be drawn
            // again at the top of each new page.
            if (y_ + height > page_.bottom()) {
                device_.newPage();
                y_ = page_.top();
                drawRow(heads, captionSides, true);
            }
            drawRow(texts[r], numbers[r], false);
        }
        // Restores the caller's font, which drawRow had replaced.
        painter_.setFont(kept);
    }

private:
    QPagedPaintDevice& device_;
    QPainter& painter_;
    QRectF page_;
    double y_ = 0;
};

}  // namespace

void PaintReport(QPagedPaintDevice& device, const ProductionData& data, const QString& station,
                 const QImage& chart)
{
    QPainter painter(&device);
    // The base font from which every Text and Table call scales.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(8.5);
    painter.setFont(font);
    PageWriter page(device, painter);
    page.Text(QStringLiteral("Informe de producción"), true, 1.6);
    page.Text(QStringLiteral("Estación: %1").arg(station));
    page.Text(QStringLiteral("Desde %1 hasta %2")
                  .arg(LocalMsText(data.range.from, false), LocalMsText(data.range.to, false)));
    // The range's total figures in one bold line.
    page.Text(FiguresText(data.total), true);
    page.Skip(0.5);
    page.Text(QStringLiteral("Turnos"), true, 1.2);
    page.Table(ShiftCaptions(), data.shifts, ShiftCell);
    page.Skip(0.5);
    page.Image(chart);
    page.Skip(0.5);
    page.Text(QStringLiteral("Filas"), true, 1.2);
    page.Table(RowCaptions(), data.rows, RowCell);
    // Ending the painter finishes the last page; on a QPdfWriter this is what writes the document
    // out.
    painter.end();
}

}  // namespace report
