#pragma once
// A station runs in one console at a time: the console that starts on a station holds a lock
// file beside the journal, one per station id, for as long as it runs. The system lets go of the
// lock when the process ends, however it ends (closed, crashed, killed, a power cut), so a station
// is never left locked by a console that is gone. A second console started on the same station
// finds the lock held and reads from the file which console holds it.

#include <QString>

namespace record {

class StationLock {
public:
    StationLock() = default;
    ~StationLock();
    StationLock(const StationLock&) = delete;
    StationLock& operator=(const StationLock&) = delete;

    // Takes the lock of `stationId` beside the journal at `journalPath`. False when another console
    // holds it: Holder() then says which, in the operator's words. A lock file that cannot be made
    // at all (a folder the user cannot write in) counts as taken, with a warning in the log: the
    // journal reports that folder itself, and measuring is never stopped for it.
    bool Acquire(const QString& journalPath, const QString& stationId);
    // The operator's message when Acquire found the station held by another console.
    const QString& Holder() const { return holder_; }
    // The lock file of a station beside a journal.
    static QString LockPath(const QString& journalPath, const QString& stationId);

private:
    void Release();

    QString holder_;
#ifdef Q_OS_WIN
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace record
