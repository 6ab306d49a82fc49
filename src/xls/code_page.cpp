#include "xls/code_page.h"

namespace xls {

namespace {

// Windows-1252 0x80-0x9F; the rest of the page is Latin-1. Unassigned bytes keep their value,
// as Windows does.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::array<char16_t, 256> Cp1252Table()
{
    std::array<char16_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[size_t(b)] = char16_t(b);
    for (int b = 0; b < 32; ++b)
        t[0x80 + size_t(b)] = kCp1252High[b];
    return t;
}

// Converter names for the code pages Excel writes; nothing for the ones read by the table.
QString ConverterName(uint16_t cp)
{
    switch (cp) {
    case 367:
        return QStringLiteral("US-ASCII");
    case 1252:
    case 1200:   // see CodePage::Decode
    case 32769:  // Excel's own number for Windows-1252 in old files
        return {};
    case 10000:
    case 32768:
        return QStringLiteral("macintosh");
    case 932:
        return QStringLiteral("windows-932");
    case 936:
        return QStringLiteral("GBK");
    case 949:
        return QStringLiteral("windows-949");
    case 950:
        return QStringLiteral("windows-950");
    default:
        break;
    }
    if (cp >= 1250 && cp <= 1258)
        return QStringLiteral("windows-%1").arg(cp);
    if (cp == 874)
        return QStringLiteral("windows-874");
    if (cp >= 437 && cp <= 869)
        return QStringLiteral("IBM%1").arg(cp);
    return QStringLiteral("windows-%1").arg(cp);
}

bool IsDoubleByte(uint16_t cp) { return cp == 932 || cp == 936 || cp == 949 || cp == 950; }

}  // namespace

char16_t Cp1252Character(uint8_t byte)
{
    return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : char16_t(byte);
}

CodePage::CodePage() : name_(QStringLiteral("windows-1252")), table_(Cp1252Table()) {}

CodePage CodePage::FromBiff(uint16_t codePage)
{
    CodePage page;
    if (codePage == 1200) {
        page.utf16_ = true;
        page.name_ = QStringLiteral("UTF-16LE");
        return page;
    }
    const QString name = ConverterName(codePage);
    if (name.isEmpty())
        return page;
    auto decoder =
        std::make_shared<QStringDecoder>(name.toLatin1().constData(), QStringDecoder::Flag::Stateless);
    if (!decoder->isValid())
        return page;
    page.name_ = name;
    if (IsDoubleByte(codePage)) {
        page.decoder_ = std::move(decoder);
        return page;
    }
    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        const QString c = decoder->decode(QByteArrayView(&byte, 1));
        page.table_[size_t(b)] = c.size() == 1 ? c[0].unicode() : char16_t(0xFFFD);
    }
    return page;
}

QString CodePage::Decode(ByteView bytes) const
{
    if (utf16_ && bytes.size() % 2 == 0) {
        // Gnumeric writes Excel 95 workbooks under code page 1200 (UTF-16): a text that needs
        // it as UTF-16LE, a plain ASCII one as single bytes. A NUL byte, which no single-byte
        // text holds, in a high-byte position tells them apart.
        bool wide = false;
        for (size_t i = 1; i < bytes.size() && !wide; i += 2)
            wide = bytes.data()[i] == 0;
        if (wide) {
            QString out(qsizetype(bytes.size() / 2), Qt::Uninitialized);
            for (size_t i = 0; i < bytes.size() / 2; ++i)
                out[qsizetype(i)] = QChar(char16_t(bytes.data()[2 * i] | (bytes.data()[2 * i + 1] << 8)));
            return out;
        }
    }
    if (decoder_) {
        return decoder_->decode(
            QByteArrayView(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    }
    QString out(qsizetype(bytes.size()), Qt::Uninitialized);
    QChar* dst = out.data();
    for (size_t i = 0; i < bytes.size(); ++i)
        dst[i] = QChar(table_[bytes.data()[i]]);
    return out;
}

}  // namespace xls
