#pragma once
// A seven-segment display: a number of digit positions painted with lit and unlit segments.
// Its value is text, shown right-aligned; a point lights the decimal point of the digit before
// it instead of taking a position of its own. A blank or any character without a segment
// pattern leaves its position unlit.

#include <QColor>
#include <QTimer>
#include <QWidget>
#include <cstdint>

namespace widgets {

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

    // How a change of value is shown: at once, or the new value taking over the old one step by
    // step (one step per `delayMs`): from the top, from the bottom, from the left, from the right,
    // or segment by segment round the digit (spiral). RandomStyle picks one at each change.
    enum class Animation { None, Spiral, Up, Down, Left, Right, RandomStyle };
    void SetAnimation(Animation animation, int delayMs);
    Animation AnimationStyle() const { return animation_; }
    int AnimationDelay() const { return delayMs_; }
    bool Animating() const { return step_ < steps_; }

    // Which segments are lit at each digit position, left to right: bits 0-6 are segments a-g,
    // bit 7 the decimal point: what the operator sees once a change has been shown.
    QVector<uint8_t> LitSegments() const;
    // The same for what is painted at this moment, which differs while a change is being shown.
    QVector<uint8_t> ShownCells() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVector<uint8_t> CellsOf(const QString& text) const;
    void Step();

    int digitCount_ = 6;
    QColor lit_{0, 255, 0};
    QColor unlit_{28, 55, 23};
    QColor background_{Qt::black};
    QString text_;
    Animation animation_ = Animation::None;
    int delayMs_ = 0;
    Animation running_ = Animation::None;  // the style of the change being shown
    QVector<uint8_t> from_;
    int step_ = 0;
    int steps_ = 0;
    QTimer stepTimer_;
};

}  // namespace widgets
