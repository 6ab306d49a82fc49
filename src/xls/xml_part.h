#pragma once
// Reading one XML part of a workbook package with QXmlStreamReader. A document type declaration
// is refused outright: no workbook part has one, and it is what entity-expansion attacks (the
// "billion laughs") need. Malformed XML is a damaged workbook.

#include "xls/workbook.h"
#include "xls/zip_archive.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>
#include <memory>
#include <string>

namespace xls {

// The value of an attribute by namespace and local name (an attribute without a prefix has no
// namespace); empty when absent.
inline QStringView Attribute(const QXmlStreamAttributes& attributes, QStringView ns, QStringView name)
{
    for (const QXmlStreamAttribute& a : attributes)
        if (a.name() == name && a.namespaceUri() == ns)
            return a.value();
    return {};
}
inline bool HasAttribute(const QXmlStreamAttributes& attributes, QStringView ns, QStringView name)
{
    for (const QXmlStreamAttribute& a : attributes)
        if (a.name() == name && a.namespaceUri() == ns)
            return true;
    return false;
}
// An attribute without a prefix.
inline QStringView Attribute(const QXmlStreamAttributes& attributes, QStringView name)
{
    return Attribute(attributes, QStringView(), name);
}

class XmlPart {
public:
    XmlPart(const QByteArray& bytes, std::string name) : reader_(bytes), name_(std::move(name)) {}
    // Reads the part as it inflates.
    XmlPart(std::unique_ptr<ZipEntryReader> source, std::string name)
        : source_(std::move(source)), reader_(source_.get()), name_(std::move(name))
    {}

    QXmlStreamReader& reader() { return reader_; }
    const std::string& name() const { return name_; }

    // The next token. Throws Error (Damaged) on malformed XML or a document type declaration.
    QXmlStreamReader::TokenType Next()
    {
        const QXmlStreamReader::TokenType token = reader_.readNext();
        if (token == QXmlStreamReader::DTD)
            throw Error("part \"" + name_ +
                            "\" has a document type declaration, which a workbook part never has",
                        Error::Kind::Damaged);
        if (token == QXmlStreamReader::Invalid && source_)
            source_->ThrowIfFailed();
        if (token == QXmlStreamReader::Invalid)
            throw Error("part \"" + name_ +
                            "\" is not well-formed XML: " + reader_.errorString().toStdString() + " (line " +
                            std::to_string(reader_.lineNumber()) + ")",
                        Error::Kind::Damaged);
        return token;
    }

    // Moves to the next start element; false at the end of the document.
    bool NextStart()
    {
        for (;;) {
            const QXmlStreamReader::TokenType token = Next();
            if (token == QXmlStreamReader::StartElement)
                return true;
            if (token == QXmlStreamReader::EndDocument)
                return false;
        }
    }

    // Skips the current element and everything inside it.
    void Skip()
    {
        for (int depth = 1; depth > 0;) {
            const QXmlStreamReader::TokenType token = Next();
            if (token == QXmlStreamReader::StartElement)
                ++depth;
            else if (token == QXmlStreamReader::EndElement)
                --depth;
            else if (token == QXmlStreamReader::EndDocument)
                return;
        }
    }

private:
    std::unique_ptr<ZipEntryReader> source_;
    QXmlStreamReader reader_;
    std::string name_;
};

}  // namespace xls
