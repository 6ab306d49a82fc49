#pragma once

// A plain POSIX client of a pseudo-terminal, for talking Host Link to plcsim without any of
// the console's link code.

#include <QString>

#include <string>

class PtyClient {
public:
    explicit PtyClient(const QString& path);  // opens in raw mode; throws std::runtime_error
    ~PtyClient();
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;

    void Send(const std::string& bytes);
    // Reads until a CR has arrived (and `extra` more bytes after it), or `timeoutMs` passes.
    std::string ReadReply(int timeoutMs = 10000, std::size_t extra = 0);
    // Reads whatever arrives within `windowMs` (for checks that nothing comes).
    std::string ReadFor(int windowMs);
    int reads() const { return reads_; }  // read calls that returned data, since the last Send
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    int reads_ = 0;
};

// "@00" + body + FCS + "*" + CR + NUL, as the console frames a command.
std::string ConsoleFrame(const std::string& body);
// The reply a PLC gives: "@00" + body + FCS + "*" + CR.
std::string PlcReply(const std::string& body);
