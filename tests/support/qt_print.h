/*
 * Gives GoogleTest PrintTo overloads for QString, QStringList and the Qt JSON types, each printed
 * as one line of text.
 */
#pragma once
// Readable Qt texts in GoogleTest's failure messages.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
// The items are joined with " | " inside brackets, so {"a", "b"} prints as [a | b].
inline void PrintTo(const QStringList& texts, std::ostream* os)
{
    *os << '[' << texts.join(QStringLiteral(" | ")).toStdString() << ']';
}
// JSON as it would be sent.
inline void PrintTo(const QJsonObject& object, std::ostream* os)
{
    *os << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}
// Printed compact, on one line.
inline void PrintTo(const QJsonArray& array, std::ostream* os)
{
    *os << QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString();
}
inline void PrintTo(const QJsonValue& value, std::ostream* os)
{
    // A lone value cannot be a JSON document, so it is wrapped in a one-element array and the
    // brackets are cut off: 5 becomes "[5]", which prints as 5.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    *os << wrapped.mid(1, wrapped.size() - 2).toStdString();
}
