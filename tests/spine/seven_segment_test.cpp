/*
 * Checks the seven-segment display widget: how a text becomes one segment mask per digit cell,
 * which colours it paints, and how an animated change steps towards the new value. LitSegments
 * gives the target masks at once, while ShownCells gives what is on screen partway through an
 * animation. The animation tests run the Qt event loop until Animating reports false. SetAnimation
 * has to come before the SetText it should apply to.
 */
#include "widgets/seven_segment_display.h"

#include <QCoreApplication>
#include <QImage>
#include <array>
#include <gtest/gtest.h>

using namespace widgets;

namespace {

constexpr uint8_t kZero = 0x3F, kOne = 0x06, kTwo = 0x5B, kThree = 0x4F, kFour = 0x66, kFive = 0x6D,
                  kEight = 0x7F, kMinus = 0x40, kPoint = 0x80;

// The digit count is set before the text so the text is laid out over that many cells. Each call
// builds a new display, so no earlier text or animation carries over between cases.
QVector<uint8_t> cells(int digits, const char* text)
{
    SevenSegmentDisplay display;
    display.SetDigitCount(digits);
    display.SetText(QString::fromLatin1(text));
    return display.LitSegments();
}

TEST(SevenSegmentDisplay, ShowsTextRightAlignedWithPointsOnThePositionBefore)
{
    EXPECT_EQ(cells(6, "123"), (QVector<uint8_t>{0, 0, 0, kOne, kTwo, kThree}));
    // A leading point has no character before it, so it takes a cell of its own and shifts the
    // digits no further right.
    EXPECT_EQ(cells(6, ".45"), (QVector<uint8_t>{0, 0, 0, kPoint, kFour, kFive}));
    // Here the point shares the cell of the "1" before it, so three characters fill only two
    // cells.
    EXPECT_EQ(cells(3, "1.5"), (QVector<uint8_t>{0, kOne | kPoint, kFive}));
    EXPECT_EQ(cells(3, "8."), (QVector<uint8_t>{0, 0, kEight | kPoint}));
    EXPECT_EQ(cells(3, "-1"), (QVector<uint8_t>{0, kMinus, kOne}));
    EXPECT_EQ(cells(3, "0"), (QVector<uint8_t>{0, 0, kZero}));
    EXPECT_EQ(cells(3, ""), (QVector<uint8_t>{0, 0, 0}));
    // A space takes a cell of its own and leaves that cell unlit.
    EXPECT_EQ(cells(3, "1 2"), (QVector<uint8_t>{kOne, 0, kTwo}));
    EXPECT_EQ(cells(3, "A1"), (QVector<uint8_t>{0, 0, kOne}));               // no pattern: unlit
    EXPECT_EQ(cells(3, "12345"), (QVector<uint8_t>{kThree, kFour, kFive}));  // the rightmost show
}

TEST(SevenSegmentDisplay, PaintsLitAndUnlitSegmentsOnItsBackground)
{
    SevenSegmentDisplay display;
    display.resize(90, 60);
    display.SetDigitCount(1);
    display.SetLitColor(QColor(0, 255, 0));
    display.SetUnlitColor(QColor(28, 55, 23));
    display.SetBackgroundColor(Qt::black);
    // Only pixels exactly equal to one of the three set colours are counted. Pixels of any other
    // colour fall into none of the three counts.
    auto colours = [&](const char* text) {
        display.SetText(QString::fromLatin1(text));
        const QImage image = display.grab().toImage();
        int lit = 0, unlit = 0, background = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb px = image.pixel(x, y);
                if (px == qRgb(0, 255, 0))
                    ++lit;
                else if (px == qRgb(28, 55, 23))
                    ++unlit;
                else if (px == qRgb(0, 0, 0))
                    ++background;
            }
        return std::array<int, 3>{lit, unlit, background};
    };
    const auto blank = colours("");
    EXPECT_EQ(blank[0], 0);
    // With no text, the segments are still drawn, but in the unlit colour on the background.
    EXPECT_GT(blank[1], 0);
    EXPECT_GT(blank[2], 0);
    const auto one = colours("1");
    const auto eight = colours("8.");
    EXPECT_GT(one[0], 0);
    // One more than double allows for the "1" lighting two of the eight parts that "8." lights.
    EXPECT_GT(eight[0], one[0] * 2);  // seven segments and the point against two
    // With every segment and the point lit, no pixel of the unlit colour is left.
    EXPECT_EQ(eight[1], 0);
}

void RunAnimation(SevenSegmentDisplay& display)
{
    // WaitForMoreEvents blocks until an event arrives, so each pass waits for the animation's own
    // timer. When no animation is running, the loop never enters.
    while (display.Animating())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

TEST(SevenSegmentDisplay, ChangeFromTheTopTakesOverRowByRow)
{
    SevenSegmentDisplay display;
    display.SetDigitCount(1);
    display.SetText(QStringLiteral("8"));
    EXPECT_FALSE(display.Animating());  // no animation asked for: at once
    // The "8" above appeared at once because no animation had been set yet. From here on, each
    // change of text steps from the old cells to the new ones.
    display.SetAnimation(SevenSegmentDisplay::Animation::Down, 1);
    display.SetText(QStringLiteral("1"));
    ASSERT_TRUE(display.Animating());
    // Top row (a, b, f) already shows the "1", the rest still the "8".
    EXPECT_EQ(display.ShownCells(), QVector<uint8_t>{0x5E});
    // LitSegments already reports the target while ShownCells still mixes the rows of the old and
    // the new digit.
    EXPECT_EQ(display.LitSegments(), QVector<uint8_t>{kOne});
    RunAnimation(display);
    EXPECT_EQ(display.ShownCells(), QVector<uint8_t>{kOne});

    // Setting the text that is already shown starts nothing.
    display.SetText(QStringLiteral("1"));  // same value: nothing to show
    EXPECT_FALSE(display.Animating());
}

TEST(SevenSegmentDisplay, ChangeFromTheLeftAndRandomStylesEndOnTheNewValue)
{
    SevenSegmentDisplay display;
    display.SetDigitCount(3);
    display.SetText(QStringLiteral("888"));
    display.SetAnimation(SevenSegmentDisplay::Animation::Left, 1);
    display.SetText(QStringLiteral("123"));
    // The Left style replaces cells from the left, so right after SetText only the first cell has
    // its new digit.
    EXPECT_EQ(display.ShownCells(), (QVector<uint8_t>{kOne, kEight, kEight}));
    RunAnimation(display);
    EXPECT_EQ(display.ShownCells(), (QVector<uint8_t>{kOne, kTwo, kThree}));

    display.SetAnimation(SevenSegmentDisplay::Animation::RandomStyle, 1);
    // Whatever RandomStyle does in between, every change must end with the shown cells equal to
    // the target masks, including texts with points and a minus.
    for (const char* text : {"4", ".45", "-12", "0", "888."}) {
        display.SetText(QString::fromLatin1(text));
        RunAnimation(display);
        EXPECT_EQ(display.ShownCells(), display.LitSegments()) << text;
    }
}

}  // namespace
