#include "xls/csv_reader.h"

#include "xls/code_page.h"

#include <QStringDecoder>
#include <array>
#include <string>

namespace xls {

namespace {

constexpr qsizetype kMaxBytes = qsizetype(64) << 20;

QChar Cp1252(unsigned char b) { return QChar(Cp1252Character(b)); }

// UTF-16 after its byte-order mark. The order is taken from the text when the text says it
// clearly (a list is mostly ASCII, whose every other byte is 0): a file whose mark was written
// the wrong way round reads as LibreOffice reads it. Where the text does not tell, the mark does.
QString DecodeUtf16(QByteArrayView body, bool markSaysLittleEndian)
{
    qsizetype zerosEven = 0, zerosOdd = 0;
    for (qsizetype i = 0; i + 1 < body.size(); i += 2) {
        zerosEven += body[i] == 0;
        zerosOdd += body[i + 1] == 0;
    }
    bool littleEndian = markSaysLittleEndian;
    if (zerosOdd > 2 * zerosEven)
        littleEndian = true;
    else if (zerosEven > 2 * zerosOdd)
        littleEndian = false;
    QStringDecoder utf16(littleEndian ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                         QStringConverter::Flag::Stateless);
    QString text = utf16(body);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);  // the mark itself, read in the other order
    if (text.contains(QChar(0)))
        throw Error("a text list with a NUL character: not a cut list", Error::Kind::NotAWorkbook);
    return text;
}

// UTF-8 as far as it is valid, each byte that is not as its Windows-1252 character; and how
// many characters of more than one byte were valid UTF-8 and how many bytes were not.
QString DecodeUtf8Mixed(QByteArrayView body, qsizetype& multiByte, qsizetype& invalid)
{
    QString text;
    text.reserve(body.size());
    multiByte = invalid = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(body.data());
    const qsizetype n = body.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            text += QChar(char16_t(b));
            ++i;
            continue;
        }
        // The length of a well-formed sequence starting here (no overlong forms, no surrogates,
        // nothing above U+10FFFF), or 0.
        int length = 0;
        char32_t code = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            code = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            code = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            code = b & 0x07;
        }
        bool ok = length > 0 && i + length <= n;
        for (int k = 1; ok && k < length; ++k) {
            ok = (p[i + k] & 0xC0) == 0x80;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        if (ok)
            ok = !(length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) &&
                 !(length == 4 && (code < 0x10000 || code > 0x10FFFF));
        if (!ok) {
            text += Cp1252(b);
            ++invalid;
            ++i;
            continue;
        }
        const char32_t c[1] = {code};
        text += QString::fromUcs4(c, 1);
        ++multiByte;
        i += length;
    }
    return text;
}

QString DecodeText(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return DecodeUtf16(QByteArrayView(bytes).sliced(2), bytes.startsWith("\xFF\xFE"));
    if (bytes.contains('\0'))
        throw Error("not a workbook: binary data with no compound file signature and no zip header",
                    Error::Kind::NotAWorkbook);
    QByteArrayView body(bytes);
    const bool utf8Mark = body.startsWith("\xEF\xBB\xBF");
    if (utf8Mark)
        body = body.sliced(3);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(body);
    if (!utf8.hasError())
        return text;
    // Not all valid UTF-8. The file is decided as a whole: written in UTF-8 when its mark says
    // so or when its valid characters of more than one byte outnumber the bytes that are not
    // (a Windows-1252 byte or two pasted into a UTF-8 list: those read as Windows-1252, the
    // rest as UTF-8); else Windows-1252 throughout, as older office programs write.
    qsizetype multiByte = 0, invalid = 0;
    text = DecodeUtf8Mixed(body, multiByte, invalid);
    if (utf8Mark || multiByte > invalid)
        return text;
    text.clear();
    text.reserve(body.size());
    for (const char c : body)
        text += Cp1252(static_cast<unsigned char>(c));
    return text;
}

QChar DetectSeparator(const QString& text)
{
    int semicolons = 0, commas = 0, tabs = 0;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == u'"')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == u'\n' || c == u'\r')
            break;
        else if (c == u';')
            ++semicolons;
        else if (c == u',')
            ++commas;
        else if (c == u'\t')
            ++tabs;
    }
    if (semicolons >= commas && semicolons >= tabs && semicolons > 0)
        return u';';
    if (commas >= tabs && commas > 0)
        return u',';
    if (tabs > 0)
        return u'\t';
    return u',';
}

}  // namespace

namespace {

// The shape of a field made of digits and separators: how it reads, and what it says of the
// file's decimal mark.
struct NumberShape {
    enum Kind {
        Text,       // not a number under any reading
        Plain,      // digits only, or a value whose reading needs no decision of the file's
        Ambiguous,  // one separator, 1-3 digits before it (no leading 0), exactly 3 after:
                    // "2.000" is two thousand with grouping dots, two with a decimal point
    } kind = Text;
    QChar decimal;   // Plain: the decimal mark the value itself shows ('\0' for none)
    QChar grouping;  // Plain: the grouping mark it shows ('\0' for none)
};

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Digit runs between separators: "1.234,5" -> runs {1, 234, 5}, marks {'.', ','}.
NumberShape Shape(QStringView field)
{
    qsizetype i = 0;
    if (i < field.size() && field[i] == u'-')
        ++i;
    std::array<qsizetype, 8> runs{};
    std::array<QChar, 7> marks{};
    int count = 0;
    qsizetype run = 0;
    for (; i < field.size(); ++i) {
        const QChar c = field[i];
        if (IsDigit(c)) {
            ++run;
            continue;
        }
        if ((c != u'.' && c != u',') || run == 0 || count == 7)
            return {};
        marks[size_t(count)] = c;
        runs[size_t(count++)] = run;
        run = 0;
    }
    if (run == 0)
        return {};  // empty, "-", or ends on a separator ("12,")
    runs[size_t(count)] = run;
    const qsizetype firstStart = field.startsWith(u'-') ? 1 : 0;
    const bool leadingZero = runs[0] > 1 && field[firstStart] == u'0';  // "007" is a reference
    const bool zeroFirst = runs[0] == 1 && field[firstStart] == u'0';   // "0,5"
    if (leadingZero)
        return {};
    if (count == 0)
        return runs[0] <= 15 ? NumberShape{NumberShape::Plain, {}, {}} : NumberShape{};

    // The last mark is the decimal one when it differs from the marks before it or when it
    // stands once and cannot be grouping; all marks before it group in threes.
    const QChar last = marks[size_t(count - 1)];
    bool sameMarks = true;
    for (int k = 0; k < count; ++k)
        sameMarks = sameMarks && marks[size_t(k)] == last;
    auto groupsInThrees = [&](int groups) {
        if (runs[0] > 3 || zeroFirst)
            return false;
        for (int k = 1; k < groups; ++k)
            if (runs[size_t(k)] != 3)
                return false;
        return true;
    };
    qsizetype integerDigits = 0;
    if (sameMarks && count > 1) {
        // "1.234.567": grouping marks only, a whole number.
        for (int k = 0; k <= count; ++k)
            integerDigits += runs[size_t(k)];
        if (!groupsInThrees(count + 1) || integerDigits > 15)
            return {};
        return {NumberShape::Plain, {}, last};
    }
    if (!sameMarks) {
        // "1.234,5": one decimal mark after grouping of the other kind.
        for (int k = 0; k < count - 1; ++k)
            if (marks[size_t(k)] == last)
                return {};
        for (int k = 0; k < count; ++k)
            integerDigits += runs[size_t(k)];
        if (!groupsInThrees(count) || integerDigits > 15)
            return {};
        return {NumberShape::Plain, last, marks[0]};
    }
    // One mark.
    if (runs[0] > 15)
        return {};
    if (runs[1] != 3 || runs[0] > 3 || zeroFirst)
        return {NumberShape::Plain, last, {}};  // "1500,5", "0.500", "1500.000": a decimal mark
    return {NumberShape::Ambiguous, {}, {}};
}

// The value of a field of that shape read with `decimal` as the decimal mark.
std::optional<double> ValueWith(QStringView field, QChar decimal)
{
    QString plain;
    plain.reserve(field.size());
    for (const QChar c : field) {
        if (c == u'.' || c == u',') {
            if (c == decimal)
                plain += u'.';
        } else {
            plain += c;
        }
    }
    bool ok = false;
    const double value = plain.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// The fields of a text list in order: f(row, column, field), rows and columns from 0.
template <typename F>
void ForEachField(const QString& text, QChar separator, F f)
{
    int row = 0, column = 0;
    QString field;
    bool quoted = false, wasQuoted = false;
    auto endField = [&] {
        if (!field.isEmpty() && row < kMaxRows && column < kMaxColumns)
            f(row, column, QStringView(field));
        field.clear();
        wasQuoted = false;
        ++column;
    };
    auto endRecord = [&] {
        endField();
        ++row;
        column = 0;
    };
    const qsizetype n = text.size();
    bool recordHasContent = false;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < n && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == u'"' && field.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = recordHasContent = true;
        } else if (c == separator) {
            endField();
            recordHasContent = true;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            endRecord();
            recordHasContent = false;
            if (row >= kMaxRows)
                break;
        } else {
            field += c;
            recordHasContent = true;
        }
    }
    if (recordHasContent || quoted)
        endRecord();  // the last record without a line break
}

}  // namespace

std::optional<double> CsvNumber(QStringView field, QChar decimalMark)
{
    field = field.trimmed();
    const NumberShape shape = Shape(field);
    switch (shape.kind) {
    case NumberShape::Text:
        return std::nullopt;
    case NumberShape::Plain:
        return ValueWith(field,
                         shape.decimal.isNull() ? (shape.grouping == u'.' ? u',' : u'.') : shape.decimal);
    case NumberShape::Ambiguous:
        if (decimalMark.isNull())
            return std::nullopt;
        return ValueWith(field, decimalMark);
    }
    return std::nullopt;
}

std::unique_ptr<SheetData> ReadCsv(const QByteArray& bytes, LoadBudget& budget)
{
    if (bytes.size() > kMaxBytes)
        throw Error("a text list of " + std::to_string(bytes.size()) +
                        " bytes, beyond what a cut list can be",
                    Error::Kind::TooLarge);
    const QString text = DecodeText(bytes);
    // Web pages and XML documents saved with an .xls name (a common "Excel export") are no
    // text lists: read as one, they would show their markup as the list. Text that begins with
    // a tag (an element, a comment, a declaration) is markup, whichever tag it is.
    const QStringView start = QStringView(text).trimmed();
    if (start.size() >= 2 && start[0] == u'<' &&
        (start[1].isLetter() || start[1] == u'!' || start[1] == u'?' || start[1] == u'/'))
        throw Error(
            "an HTML or XML document, not a workbook the cut list reads (save it as .xlsx, .xls or .csv)",
            Error::Kind::NotAWorkbook, Error::Detail::Markup);
    const QChar separator = DetectSeparator(text);

    // The file's decimal mark, from the values that show it by themselves: a value that reads
    // two ways ("2.000", "1,500") is read the file's way, and stays text in a file that shows
    // no way or both (the run then refuses it by name instead of cutting 2 cm for 2000).
    bool point = false, comma = false;
    ForEachField(text, separator, [&](int, int, QStringView field) {
        const NumberShape shape = Shape(field.trimmed());
        if (shape.kind != NumberShape::Plain)
            return;
        point = point || shape.decimal == u'.' || shape.grouping == u',';
        comma = comma || shape.decimal == u',' || shape.grouping == u'.';
    });
    const QChar decimalMark = point == comma ? QChar() : point ? QChar(u'.') : QChar(u',');

    auto sheet = std::make_unique<SheetData>(QStringLiteral("Sheet1"),
                                             std::make_shared<const std::vector<QString>>(), &budget);
    ForEachField(text, separator, [&](int row, int column, QStringView field) {
        StoredCell cell;
        if (const std::optional<double> number = CsvNumber(field, decimalMark)) {
            cell.kind = StoredCell::Number;
            cell.number = *number;
        } else {
            cell.kind = StoredCell::OwnText;
            cell.string = sheet->AddOwnString(field.toString());
        }
        sheet->Put(row, column, cell);
    });
    sheet->EndLoad();
    return sheet;
}

std::unique_ptr<SheetData> ReadCsv(const QByteArray& bytes)
{
    LoadBudget budget;
    return ReadCsv(bytes, budget);
}

}  // namespace xls
