#pragma once
// Errors raised inside the machine link. Each carries its message as UTF-8.

#include <QString>
#include <stdexcept>

namespace plc {

// The console's connection error: a PLC answered the link test wrongly.
class EConnection : public std::runtime_error {
public:
    explicit EConnection(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// A serial port or UDP socket failed (cannot open, not open, write or read error).
class EPortError : public std::runtime_error {
public:
    explicit EPortError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

inline QString ErrorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

}  // namespace plc
