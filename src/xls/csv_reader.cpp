#include "xls/csv_reader.h"

#include <QStringDecoder>
#include <array>
#include <string>

namespace xls {

namespace {

constexpr qsizetype kMaxBytes = qsizetype(64) << 20;

// Windows-1252 at 0x80-0x9F; the five codes it leaves undefined keep their value, as decoders
// commonly do.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString DecodeText(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                          : QStringConverter::Utf16BE,
                             QStringConverter::Flag::Stateless);
        QString text = utf16(QByteArrayView(bytes).sliced(2));
        if (text.contains(QChar(0)))
            throw Error("a text list with a NUL character: not a cut list", Error::Kind::NotAWorkbook);
        return text;
    }
    if (bytes.contains('\0'))
        throw Error("not a workbook: binary data with no compound file signature and no zip header",
                    Error::Kind::NotAWorkbook);
    QByteArrayView body(bytes);
    if (body.startsWith("\xEF\xBB\xBF"))
        body = body.sliced(3);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(body);
    if (!utf8.hasError())
        return text;
    text.clear();
    text.reserve(body.size());
    for (const char c : body) {
        const auto b = static_cast<unsigned char>(c);
        text += QChar(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
    }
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

std::optional<double> CsvNumber(QStringView field)
{
    field = field.trimmed();
    qsizetype i = 0;
    if (i < field.size() && field[i] == u'-')
        ++i;
    const qsizetype intStart = i;
    while (i < field.size() && field[i] >= u'0' && field[i] <= u'9')
        ++i;
    const qsizetype intDigits = i - intStart;
    qsizetype fracDigits = 0;
    if (i < field.size() && (field[i] == u'.' || field[i] == u',')) {
        ++i;
        const qsizetype fracStart = i;
        while (i < field.size() && field[i] >= u'0' && field[i] <= u'9')
            ++i;
        fracDigits = i - fracStart;
        if (fracDigits == 0)
            return std::nullopt;
    }
    if (i != field.size() || intDigits == 0 || intDigits > 15)
        return std::nullopt;
    if (intDigits > 1 && field[intStart] == u'0')
        return std::nullopt;  // "007" is a reference
    QString plain = field.toString();
    plain.replace(u',', u'.');
    bool ok = false;
    const double value = plain.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::unique_ptr<SheetData> ReadCsv(const QByteArray& bytes)
{
    if (bytes.size() > kMaxBytes)
        throw Error("a text list of " + std::to_string(bytes.size()) +
                        " bytes, beyond what a cut list can be",
                    Error::Kind::TooLarge);
    const QString text = DecodeText(bytes);
    // Web pages and XML spreadsheets saved with an .xls name (a common "Excel export") are no
    // text lists: read as one, they would show their markup as the list.
    const QStringView start = QStringView(text).trimmed().left(16);
    for (const QStringView markup : {u"<?xml", u"<html", u"<!doctype", u"<table", u"<workbook"})
        if (start.startsWith(markup, Qt::CaseInsensitive))
            throw Error(
                "an HTML or XML document, not a workbook the cut list reads (save it as .xlsx, .xls or .csv)",
                Error::Kind::NotAWorkbook);
    const QChar separator = DetectSeparator(text);
    auto sheet =
        std::make_unique<SheetData>(QStringLiteral("Sheet1"), std::make_shared<const std::vector<QString>>());

    int row = 0, column = 0;
    QString field;
    bool quoted = false, wasQuoted = false;
    auto endField = [&] {
        if (!field.isEmpty() && row < kMaxRows && column < kMaxColumns) {
            StoredCell cell;
            const std::optional<double> number = CsvNumber(field);
            if (number) {
                cell.kind = StoredCell::Number;
                cell.number = *number;
            } else {
                cell.kind = StoredCell::OwnText;
                cell.string = sheet->AddOwnString(field);
            }
            sheet->Put(row, column, cell);
        }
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
    return sheet;
}

}  // namespace xls
