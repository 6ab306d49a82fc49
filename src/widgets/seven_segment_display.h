#pragma once
// A seven-segment display: a number of digit positions painted with lit and unlit segments.
// Its value is text, shown right-aligned; a point lights the decimal point of the digit before
// it instead of taking a position of its own. A blank or any character without a segment
// pattern leaves its position unlit.

#include <QColor>
#include <QWidget>
#include <cstdint>

class SevenSegmentDisplay : public QWidget {
    Q_OBJECT
public:
    explicit SevenSegmentDisplay(QWidget* parent = nullptr);

    void SetDigitCount(int count);
    int DigitCount() const { return digitCount_; }
    void SetLitColor(const QColor& color);
    void SetUnlitColor(const QColor& color);
    void SetBackgroundColor(const QColor& color);
    QColor BackgroundColor() const { return background_; }
    QColor LitColor() const { return lit_; }
    QColor UnlitColor() const { return unlit_; }

    void SetText(const QString& text);
    QString Text() const { return text_; }

    // Which segments are lit at each digit position, left to right: bits 0-6 are segments a-g,
    // bit 7 the decimal point. Lets tests read what the operator sees.
    QVector<uint8_t> LitSegments() const;

    // The caller's own value kept with the display (the console keeps the last polled length).
    int32_t Tag = 0;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int digitCount_ = 6;
    QColor lit_{0, 255, 0};
    QColor unlit_{28, 55, 23};
    QColor background_{Qt::black};
    QString text_;
};
