#pragma once
// Reading one XML part of a workbook package with expat, token by token. The part is fed to
// expat in chunks as it inflates; what one chunk yields is kept until it has been read, so
// memory follows the chunk, not the part. Names, attribute values and text are UTF-8 views that
// stay valid until the next call of Next().
//
// A part is always read to its very end: a zip entry is checked (sizes, CRC-32) only once all
// of it has inflated, and a part whose XML ends before its bytes do must not escape that check.
//
// Refused as damaged: malformed XML, a document type declaration (no workbook part has one, and
// it is what entity-expansion attacks need; without it expat expands no entity). Refused as too
// large: elements nested deeper than kMaxXmlDepth (no workbook part needs a tenth of it; an
// unbounded depth makes the parser keep every open element).

#include "xls/workbook.h"
#include "xls/zip_archive.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xls {

constexpr int kMaxXmlDepth = 256;

class XmlPart {
public:
    enum Token : uint8_t { StartElement, EndElement, Characters, EndDocument };
    struct Attr {
        std::string_view ns, name, value;
    };

    // Reads the part as it inflates.
    XmlPart(std::unique_ptr<ZipEntryReader> source, std::string name);
    ~XmlPart();
    XmlPart(const XmlPart&) = delete;
    XmlPart& operator=(const XmlPart&) = delete;

    const std::string& name() const { return name_; }

    // The next token. Throws Error (Damaged) on malformed XML, a document type declaration or a
    // damaged zip entry; (TooLarge) past kMaxXmlDepth.
    Token Next();
    // Moves to the next start element; false at the end of the document.
    bool NextStart();
    // Skips the current element and everything inside it.
    void Skip();

    // Of the current start or end element.
    std::string_view Name() const { return View(current_->off, current_->len); }
    std::string_view Namespace() const { return namespaces_[current_->ns]; }
    bool Is(std::string_view ns, std::string_view name) const { return Name() == name && Namespace() == ns; }
    // Of the current start element.
    size_t AttributeCount() const { return current_->attrEnd - current_->attrBegin; }
    Attr AttributeAt(size_t i) const;
    // The value of an attribute by namespace and local name (an attribute without a prefix has
    // no namespace); empty when absent.
    std::string_view Attribute(std::string_view ns, std::string_view name) const;
    std::string_view Attribute(std::string_view name) const { return Attribute({}, name); }
    bool HasAttribute(std::string_view ns, std::string_view name) const;
    // Of the current characters token (a run of text may come in several).
    std::string_view Text() const { return View(current_->off, current_->len); }

    // Line of the input the parser has reached (for messages).
    long Line() const;

private:
    struct Event {
        Token type;
        uint16_t ns;
        uint32_t off, len;
        uint32_t attrBegin, attrEnd;
    };
    struct AttrRef {
        uint16_t ns;
        uint32_t nameOff, nameLen, valueOff, valueLen;
    };
    struct Handlers;

    void Refill();
    [[noreturn]] void ThrowParseError();
    std::string_view View(uint32_t off, uint32_t len) const { return {arena_.data() + off, len}; }
    // Splits expat's "uri\x01local" name: the namespace's index, the local name's offset.
    uint16_t Intern(const char* name, const char*& local);

    std::unique_ptr<ZipEntryReader> source_;
    bool fed_ = false;  // all input has been given to expat
    std::string name_;
    void* parser_ = nullptr;
    std::vector<Event> events_;
    std::vector<AttrRef> attrs_;
    std::string arena_;
    std::vector<std::string> namespaces_{std::string()};
    size_t next_ = 0;
    const Event* current_ = nullptr;
    Event end_{EndDocument, 0, 0, 0, 0, 0};
    int depth_ = 0;
    std::unique_ptr<Error> abort_;  // why a handler stopped the parser
};

// Whole numbers and text as the readers need them from UTF-8 views.
// The number the text is, if it is a decimal integer (optional sign, digits) that fits.
bool ParseInt(std::string_view text, long long& value);
inline QString ToQString(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

}  // namespace xls
