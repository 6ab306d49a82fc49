#pragma once
// A console (the test driver: the real window, journal and plant feed on the built-in machine)
// in a folder of its own: its program, its station file with its own station id, its settings
// store naming the broker (none with port 0: no feed), its journal and its cut list.

#include <QByteArray>
#include <QDateTime>
#include <QProcess>
#include <QString>
#include <cstdint>
#include <vector>

class FeedConsole {
public:
    // `settings`: more of the settings store, as INI lines ("[report]\nshifts=06:00\n").
    FeedConsole(const QString& folder, const QString& stationId, int brokerPort, int piecesPerRow = 40,
                const QByteArray& settings = {});
    ~FeedConsole();

    bool Start();        // until the list runs (or it came back finished)
    void Kill();         // SIGKILL
    bool StopMachine();  // no more pieces
    bool Running() const { return process_.state() == QProcess::Running; }
    qint64 Pid() const { return process_.processId(); }

    QString JournalPath() const;
    // The journal ids of the pieces (or the events) it booked, in order.
    std::vector<int64_t> PieceIds() const;
    std::vector<int64_t> EventIds() const;
    // The journal ids of the pieces it booked in [from, to), in order.
    std::vector<int64_t> PieceIdsIn(const QDateTime& from, const QDateTime& to) const;
    QString Output();
    QString Problem() const { return problem_; }

private:
    QString folder_;
    QProcess process_;
    QByteArray output_;
    QString problem_;
};
