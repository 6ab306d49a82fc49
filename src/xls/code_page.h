#pragma once
// Byte strings of Excel 5.0/95 workbooks, in the code page the workbook's CODEPAGE record names
// (Windows-1252 when it names none): single-byte pages through a 256-entry table made once,
// East Asian double-byte pages through Qt's converters.

#include "xls/byte_view.h"

#include <QString>
#include <QStringDecoder>
#include <array>
#include <cstdint>
#include <memory>

namespace xls {

// The character of one Windows-1252 byte (bytes the page leaves undefined keep their value, as
// Windows and common decoders do).
char16_t Cp1252Character(uint8_t byte);

class CodePage {
public:
    CodePage();  // Windows-1252
    // The code page of a CODEPAGE record's value. One no converter here knows reads as
    // Windows-1252, so that the ASCII text a cut list needs still reads.
    static CodePage FromBiff(uint16_t codePage);

    QString Decode(ByteView bytes) const;
    // The converter's name (for messages and tests).
    const QString& Name() const { return name_; }

private:
    QString name_;
    std::array<char16_t, 256> table_{};
    // Double-byte pages only; stateless, so one converter serves every string.
    std::shared_ptr<QStringDecoder> decoder_;
    bool utf16_ = false;  // code page 1200: UTF-16LE or single bytes, string by string
};

}  // namespace xls
