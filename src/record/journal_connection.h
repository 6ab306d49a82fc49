#pragma once
// A connection of the record's own readers to the journal file (JournalReader, FeedCursor): made
// with a name of its own, checked to be a journal this program reads, closed and removed when it
// goes. For the record module's files only: the other modules read through JournalReader.
//
// Qt SQL's connections belong to the thread that opened them: a connection is opened, used and
// closed on one thread.

#include <QString>

class QSqlDatabase;
class QSqlError;

namespace record {

// "No se puede leer el registro de producción", the start of every reading problem.
QString CannotReadText();

class JournalConnection {
public:
    enum class Access { ReadOnly, ReadWrite };

    // `purpose` names the connection among the program's ("journal-reader", "feed-cursor").
    explicit JournalConnection(const QString& purpose);
    ~JournalConnection();
    JournalConnection(const JournalConnection&) = delete;
    JournalConnection& operator=(const JournalConnection&) = delete;

    // Opens the journal at `path`, which must exist (nothing is created here) and be a journal
    // (with the journal's mark) of a schema this program knows. A read or write that meets the console's
    // commit waits up to `busyTimeoutMs` for it. False with Problem() in the operator's words.
    bool Open(const QString& path, Access access, int busyTimeoutMs);
    void Close();
    bool IsOpen() const { return open_; }

    QSqlDatabase Database() const;
    const QString& Path() const { return path_; }
    const QString& Problem() const { return problem_; }
    // Before a read or a write: true with Problem() cleared when open; false when not, with the
    // problem of the failed Open (or one saying it is not open).
    bool Ready();
    // Problem() becomes "`what` (the file): the database's words"; returns false.
    bool Fail(const QString& what, const QSqlError& error);

private:
    bool OpenFile(Access access, int busyTimeoutMs);
    bool Refuse(const QString& why);

    QString name_;
    QString path_;
    QString problem_;
    bool open_ = false;
};

}  // namespace record
