/*
 * Turns one zip entry's XML into a stream of events read one at a time. Refill feeds 64 KiB chunks
 * to expat, whose callbacks record start, end and text events; names, attribute values and text
 * are stored end to end in one arena and located by offset. Next hands out the buffered events and
 * refills once they run out, and a refill clears all three buffers, so a view from Name, Text or
 * Attribute holds only until the next refill. An error found inside a callback is kept in abort_
 * and thrown once expat returns, since no exception may cross expat. Element depth and namespace
 * count are capped, a document type declaration is refused, and parameter entities are never
 * parsed.
 */
#include "xls/xml_part.h"

#include <expat.h>

#include <charconv>
#include <cstring>

namespace xls {

namespace {

constexpr int kChunk = 64 * 1024;
// expat joins a namespace URI and a local name with this byte; Intern splits them at it.
constexpr char kNamespaceSeparator = '\x01';

XML_Parser P(void* parser) { return static_cast<XML_Parser>(parser); }

}  // namespace

// expat's callbacks: each records one event in the part's buffer. No exception may leave them
// (expat is C): a reason to stop is kept in abort_ and the parser stopped.
struct XmlPart::Handlers {
    static void Start(void* data, const XML_Char* name, const XML_Char** atts)
    {
        auto* self = static_cast<XmlPart*>(data);
        // depth_ rises on each start and falls in End. Going over kMaxXmlDepth keeps the error for
        // ThrowParseError and stops the parser without recording the element.
        if (++self->depth_ > kMaxXmlDepth) {
            self->abort_ = std::make_unique<Error>("part \"" + self->name_ + "\" nests elements more than " +
                                                       std::to_string(kMaxXmlDepth) +
                                                       " deep, beyond what a cut list can be",
                                                   Error::Kind::TooLarge, Error::Detail::TooComplex);
            XML_StopParser(P(self->parser_), XML_FALSE);
            return;
        }
        const char* local = nullptr;
        Event e{StartElement, self->Intern(name, local), 0, 0, 0, 0};
        e.len = uint32_t(std::strlen(local));
        e.off = uint32_t(self->arena_.size());
        self->arena_.append(local, e.len);
        e.attrBegin = uint32_t(self->attrs_.size());
        // atts holds name and value pairs and ends with a null name.
        for (const XML_Char** a = atts; *a; a += 2) {
            AttrRef r{};
            const char* attrLocal = nullptr;
            r.ns = self->Intern(a[0], attrLocal);
            r.nameLen = uint32_t(std::strlen(attrLocal));
            r.nameOff = uint32_t(self->arena_.size());
            self->arena_.append(attrLocal, r.nameLen);
            r.valueLen = uint32_t(std::strlen(a[1]));
            r.valueOff = uint32_t(self->arena_.size());
            self->arena_.append(a[1], r.valueLen);
            self->attrs_.push_back(r);
        }
        e.attrEnd = uint32_t(self->attrs_.size());
        self->events_.push_back(e);
    }

    static void End(void* data, const XML_Char* name)
    {
        auto* self = static_cast<XmlPart*>(data);
        --self->depth_;
        const char* local = nullptr;
        Event e{EndElement, self->Intern(name, local), 0, 0, 0, 0};
        e.len = uint32_t(std::strlen(local));
        e.off = uint32_t(self->arena_.size());
        self->arena_.append(local, e.len);
        self->events_.push_back(e);
    }

    static void Text(void* data, const XML_Char* text, int length)
    {
        auto* self = static_cast<XmlPart*>(data);
        // expat hands a run of text over in pieces (at line ends, references, chunk ends):
        // pieces that follow one another make one token, as the arena holds them end to end.
        if (!self->events_.empty() && self->events_.back().type == Characters &&
            self->events_.back().off + self->events_.back().len == self->arena_.size()) {
            self->events_.back().len += uint32_t(length);
        } else {
            self->events_.push_back(
                Event{Characters, 0, uint32_t(self->arena_.size()), uint32_t(length), 0, 0});
        }
        self->arena_.append(text, size_t(length));
    }

    // Any DOCTYPE is refused as it is met, before expat reads the declaration's contents.
    static void Doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        auto* self = static_cast<XmlPart*>(data);
        self->abort_ = std::make_unique<Error>(
            "part \"" + self->name_ + "\" has a document type declaration, which a workbook part never has",
            Error::Kind::Damaged);
        XML_StopParser(P(self->parser_), XML_FALSE);
    }
};

XmlPart::XmlPart(std::unique_ptr<ZipEntryReader> source, std::string name)
    : source_(std::move(source)), name_(std::move(name))
{
    parser_ = XML_ParserCreateNS(nullptr, kNamespaceSeparator);
    if (!parser_)
        throw std::bad_alloc();
    XML_SetUserData(P(parser_), this);
    XML_SetElementHandler(P(parser_), &Handlers::Start, &Handlers::End);
    XML_SetCharacterDataHandler(P(parser_), &Handlers::Text);
    XML_SetStartDoctypeDeclHandler(P(parser_), &Handlers::Doctype);
    // External parameter entities are never fetched or parsed.
    XML_SetParamEntityParsing(P(parser_), XML_PARAM_ENTITY_PARSING_NEVER);
    events_.reserve(4096);
    arena_.reserve(size_t(kChunk) * 2);
}

XmlPart::~XmlPart()
{
    if (parser_)
        XML_ParserFree(P(parser_));
}

uint16_t XmlPart::Intern(const char* name, const char*& local)
{
    const char* sep = std::strchr(name, kNamespaceSeparator);
    if (!sep) {
        local = name;
        return 0;
    }
    local = sep + 1;
    const std::string_view uri(name, size_t(sep - name));
    // A part uses a handful of namespaces: the last one found is nearly always the one.
    for (size_t i = namespaces_.size(); i-- > 1;)
        if (namespaces_[i] == uri)
            return uint16_t(i);
    // At 1024 namespaces the parser is stopped and 0 returned, so this one name reads as
    // unnamespaced until the stop takes effect.
    if (namespaces_.size() >= 1024) {
        // Called from expat: no exception may pass through it.
        if (!abort_)
            abort_ =
                std::make_unique<Error>("part \"" + name_ + "\" uses more namespaces than any workbook part",
                                        Error::Kind::TooLarge, Error::Detail::TooComplex);
        XML_StopParser(P(parser_), XML_FALSE);
        return 0;
    }
    namespaces_.emplace_back(uri);
    return uint16_t(namespaces_.size() - 1);
}

long XmlPart::Line() const { return long(XML_GetCurrentLineNumber(P(parser_))); }

void XmlPart::ThrowParseError()
{
    // A stopped parser also reports a failed parse, so a kept reason comes before expat's generic
    // one.
    if (abort_)
        throw *abort_;
    throw Error("part \"" + name_ + "\" is not well-formed XML: " +
                    XML_ErrorString(XML_GetErrorCode(P(parser_))) + " (line " + std::to_string(Line()) + ")",
                Error::Kind::Damaged);
}

void XmlPart::Refill()
{
    // Clearing here ends every view handed out from the previous batch.
    events_.clear();
    attrs_.clear();
    arena_.clear();
    next_ = 0;
    // A chunk may complete no event (the middle of a long tag), so chunks are fed until one yields
    // events or the entry is exhausted.
    while (events_.empty() && !fed_) {
        void* buffer = XML_GetBuffer(P(parser_), kChunk);
        if (!buffer)
            throw std::bad_alloc();
        const qint64 n = source_->read(static_cast<char*>(buffer), kChunk);
        if (n < 0) {
            source_->ThrowIfFailed();
            throw Error("part \"" + name_ + "\" cannot be read", Error::Kind::Damaged);
        }
        // The entry is over once it gives nothing more: its sizes and checksum have then been
        // checked.
        const bool last = n == 0;
        if (last) {
            source_->ThrowIfFailed();
            fed_ = true;
        }
        if (XML_ParseBuffer(P(parser_), int(n), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
            ThrowParseError();
    }
}

XmlPart::Token XmlPart::Next()
{
    if (next_ >= events_.size()) {
        Refill();
        if (events_.empty()) {
            // After the end every call returns EndDocument, and current_ points at a fixed end
            // event instead of a stale buffer entry.
            current_ = &end_;
            return EndDocument;
        }
    }
    current_ = &events_[next_++];
    return current_->type;
}

bool XmlPart::NextStart()
{
    for (;;) {
        const Token token = Next();
        if (token == StartElement)
            return true;
        if (token == EndDocument)
            return false;
    }
}

// Meant right after a StartElement: consumes through its matching end tag, or stops at the end of
// the part.
void XmlPart::Skip()
{
    for (int depth = 1; depth > 0;) {
        const Token token = Next();
        if (token == StartElement)
            ++depth;
        else if (token == EndElement)
            --depth;
        else if (token == EndDocument)
            return;
    }
}

XmlPart::Attr XmlPart::AttributeAt(size_t i) const
{
    // i counts from 0 within the current element's attributes; current_ must be a StartElement.
    const AttrRef& r = attrs_[current_->attrBegin + i];
    return {namespaces_[r.ns], View(r.nameOff, r.nameLen), View(r.valueOff, r.valueLen)};
}

// An absent attribute gives an empty view, the same as an empty value; HasAttribute tells the two
// apart.
std::string_view XmlPart::Attribute(std::string_view ns, std::string_view name) const
{
    for (uint32_t i = current_->attrBegin; i < current_->attrEnd; ++i) {
        const AttrRef& r = attrs_[i];
        if (View(r.nameOff, r.nameLen) == name && namespaces_[r.ns] == ns)
            return View(r.valueOff, r.valueLen);
    }
    return {};
}

bool XmlPart::HasAttribute(std::string_view ns, std::string_view name) const
{
    for (uint32_t i = current_->attrBegin; i < current_->attrEnd; ++i) {
        const AttrRef& r = attrs_[i];
        if (View(r.nameOff, r.nameLen) == name && namespaces_[r.ns] == ns)
            return true;
    }
    return false;
}

// Trims ASCII blanks, accepts one leading '+' and reads decimal with from_chars: " +12 " gives 12
// and "-5" gives -5, while "", "1.0" and values that overflow long long give false.
bool ParseInt(std::string_view text, long long& value)
{
    while (!text.empty() &&
           (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace xls
