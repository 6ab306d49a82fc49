// How cell values read as text, which formats are dates, and list column widths in pixels.

#include "xls/biff_reader.h"
#include "xls/cell_text.h"
#include "xls/number_format.h"
#include "xls/workbook.h"

#include <QLocale>
#include <QTimeZone>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace {

// Checks the text and conversion helpers on fixed tables of input and expected output, and streams
// each input into the failure message. The helpers cover numbers shown with 15 significant digits,
// Excel serial days as dates, the text of each cell type, which formats count as dates, RK
// decoding and widths in pixels. One test compares NumberText with printf's 15-digit rounding over
// seeded random doubles.
TEST(NumberText, FifteenSignificantDigitsWithoutTrailingZeros)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1500, "1500"},
        {0, "0"},
        {-0.0, "0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1234.5678, "1234.5678"},
        {0.1 + 0.2, "0.3"},  // 0.30000000000000004 at 17 digits
        {123456789.123456789, "123456789.123457"},
        {1.0 / 3, "0.333333333333333"},
        {999999999999999, "999999999999999"},  // 15 digits: still plain
        {999999999999999.9, "1E+15"},          // rounds up to 16 integer digits
        {1e15, "1E+15"},
        {1e20, "1E+20"},
        {-1.5e100, "-1.5E+100"},
        {0.00001, "0.00001"},
        {0.000012345, "0.000012345"},
        {0.0000012345, "1.2345E-06"},
        {5e-324, "4.94065645841247E-324"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xls::NumberText(c.value, u'.'), QString::fromLatin1(c.text)) << c.value;
        // Only the separator character changes; digits and the exponent form stay the same.
        EXPECT_EQ(xls::NumberText(c.value, u','), QString::fromLatin1(c.text).replace(u'.', u',')) << c.value;
    }
    // Without an explicit separator, NumberText uses the system locale's decimal point.
    const QString point = QLocale::system().decimalPoint();
    EXPECT_EQ(xls::NumberText(2.75), QStringLiteral("2") + point + QStringLiteral("75"));
}

TEST(NumberText, AgreesWithPrintfRoundingOverRandomNumbers)
{
    // A fixed seed makes every run draw the same 200000 values.
    std::mt19937_64 random(20240229);
    for (int i = 0; i < 200000; ++i) {
        uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        // Random bit patterns include NaN, infinities and zero, which have no 15-digit form to
        // compare.
        if (!std::isfinite(value) || value == 0)
            continue;
        // On odd draws the value becomes a number with three decimals between -1e12 and 1e12, the
        // range that spreadsheets mostly hold.
        if (i % 2)
            value = double(int64_t(random() % 2000000000000000) - 1000000000000000) / 1000.0;
        char reference[40];
        // %.14e writes 15 significant digits, the precision NumberText keeps.
        std::snprintf(reference, sizeof reference, "%.14e", value);
        const QString text = xls::NumberText(value, u'.');
        // Both texts are parsed back, so the check is that they round to the same double, not that
        // they are spelled the same.
        EXPECT_EQ(text.toDouble(), std::strtod(reference, nullptr)) << reference << " " << text.toStdString();
    }
}

TEST(DateText, SerialDaysFromExcel1900WithItsMissingLeapDay)
{
    // Serial 59 is 28 February and 61 is 1 March, so 60 stands for Excel's 29 February 1900, which
    // never existed. Serial 0.5 falls at noon on the day before serial 1.
    const struct {
        double serial;
        QDateTime expected;
    } cases[] = {
        {1, QDateTime(QDate(1900, 1, 1), QTime(0, 0), QTimeZone::utc())},
        {59, QDateTime(QDate(1900, 2, 28), QTime(0, 0), QTimeZone::utc())},
        {61, QDateTime(QDate(1900, 3, 1), QTime(0, 0), QTimeZone::utc())},
        {36525, QDateTime(QDate(1999, 12, 31), QTime(0, 0), QTimeZone::utc())},
        {45351.573263888889, QDateTime(QDate(2024, 2, 29), QTime(13, 45, 30), QTimeZone::utc())},
        {45291.99998, QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58), QTimeZone::utc())},
        {45291.9999999, QDateTime(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc())},  // rounds to the second
        {0.5, QDateTime(QDate(1899, 12, 31), QTime(12, 0), QTimeZone::utc())},
        {2958465, QDateTime(QDate(9999, 12, 31), QTime(0, 0), QTimeZone::utc())},
    };
    for (const auto& c : cases) {
        const auto dt = xls::SerialToDateTime(c.serial);
        ASSERT_TRUE(dt) << c.serial;
        EXPECT_EQ(*dt, c.expected) << c.serial;
        // The expected text is built with the system locale's short format, so the check holds in
        // any locale.
        EXPECT_EQ(xls::DateText(c.serial), QLocale::system().toString(c.expected, QLocale::ShortFormat));
    }
    // Outside Excel's dates the number itself shows.
    for (double serial : {-1.0, 2958466.0, std::numeric_limits<double>::quiet_NaN()}) {
        // Negative serials, values past 2958465 (31 December 9999) and NaN give no date, and
        // DateText falls back to the number.
        EXPECT_FALSE(xls::SerialToDateTime(serial)) << serial;
        EXPECT_EQ(xls::DateText(serial), xls::NumberText(serial));
    }
}

xls::CellValue Value(xls::CellValue::Type type, double number = 0, int code = 0, const QString& text = {})
{
    xls::CellValue v;
    v.type = type;
    v.number = number;
    // boolean is taken from number, so Value(T::Boolean, 1) is true.
    v.boolean = number != 0;
    v.errorCode = code;
    v.text = text;
    return v;
}

TEST(CellText, EachKindOfValue)
{
    using T = xls::CellValue::Type;
    const struct {
        xls::CellValue value;
        QString text;
    } cases[] = {
        {Value(T::Empty), QString()},
        {Value(T::Text, 0, 0, QStringLiteral("Cañón\t1")), QStringLiteral("Cañón\t1")},
        {Value(T::Number, 1500), QStringLiteral("1500")},
        {Value(T::Boolean, 1), QStringLiteral("True")},
        {Value(T::Boolean, 0), QStringLiteral("False")},
        {Value(T::Error, 0, 0x07), QStringLiteral("#DIV/0!")},
        {Value(T::Error, 0, 0x2A), QStringLiteral("#N/A")},
        {Value(T::Error, 0, 0x00), QStringLiteral("#NULL!")},
        {Value(T::Error, 0, 0x0F), QStringLiteral("#VALUE!")},
        {Value(T::Error, 0, 0x17), QStringLiteral("#REF!")},
        {Value(T::Error, 0, 0x1D), QStringLiteral("#NAME?")},
        {Value(T::Error, 0, 0x24), QStringLiteral("#NUM!")},
        {Value(T::Date, 36525), xls::DateText(36525)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xls::CellText(c.value), c.text) << int(c.value.type);
}

TEST(DateFormats, BuiltInNumbersAndFormatStrings)
{
    // Built-in format numbers that count as dates; the next loop lists neighbouring numbers that
    // do not.
    for (int id : {14, 15, 16, 17, 18, 19, 20, 21, 22, 45, 46, 47, 27, 36, 50, 58})
        EXPECT_TRUE(xls::IsBuiltInDateFormat(id)) << id;
    for (int id : {0, 1, 2, 10, 13, 23, 26, 37, 44, 48, 49, 59, 164})
        EXPECT_FALSE(xls::IsBuiltInDateFormat(id)) << id;
    // Letters count only outside quotes and after a backslash, so "0.00\" days\"" is no date and
    // "hh\\hmm" is one. Bracketed elapsed hours such as [h] count, and colour names such as [Red]
    // do not.
    const struct {
        const char* format;
        bool date;
    } cases[] = {
        {"dd/mm/yyyy", true},
        {"yyyy-mm-dd hh:mm:ss", true},
        {"[h]:mm:ss", true},
        {"[$-C0A]d\\ \"de\"\\ mmmm\\ \"de\"\\ yyyy", true},
        {"hh\\hmm\\mss\\s", true},
        {"mm:ss.0", true},
        {"General", false},
        {"@", false},
        {"0.00", false},
        {"#,##0.00\\ \"€\"", false},
        {"0.00\" days\"", false},
        {"[Red]0.00;[Blue]-0.00", false},
        {"\"Yes\";\"Yes\";\"No\"", false},
        {"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xls::IsDateFormatString(QString::fromUtf8(c.format)), c.date) << c.format;
}

TEST(Rk, FourEncodings)
{
    EXPECT_EQ(xls::DecodeRk((1500u << 2) | 2), 1500);
    EXPECT_EQ(xls::DecodeRk((uint32_t(-7) << 2) | 2), -7);
    // The |3 form divides the integer by 100, and |1 does the same to the float form: 1.5 becomes
    // 0.015.
    EXPECT_EQ(xls::DecodeRk((12345u << 2) | 3), 123.45);
    EXPECT_EQ(xls::DecodeRk(0x3FF80000), 1.5);
    EXPECT_EQ(xls::DecodeRk(0x3FF80000 | 1), 0.015);
}

TEST(ColumnWidthPixels, TimesTenRoundedHalfToEven)
{
    // Pixels are characters × 10, with ties rounded to even: 11.25 gives 112.5, then 112; 11.75
    // gives 117.5, then 118; 0.05 gives 0; 0.15 gives 2.
    const struct {
        double chars;
        int pixels;
    } cases[] = {{8, 80},   {8.43, 84}, {3000 / 256.0, 117},  {11.25, 112},       {11.75, 118}, {0.05, 0},
                 {0.15, 2}, {0, 0},     {255.99609375, 2560}, {4000 / 256.0, 156}};
    for (const auto& c : cases)
        EXPECT_EQ(xls::ColumnWidthPixels(c.chars), c.pixels) << c.chars;
}

}  // namespace
