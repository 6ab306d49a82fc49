/*
 * Runs the plant feed from the caller's thread: a FeedWorker, moved to a thread of its own, does
 * the work, while this side forwards journal writes and station states to it as queued calls. It
 * turns the worker's Progress reports into the connected flag, the waiting count and a silence
 * alarm. The operator's problem is the worker's when it has one, else the alarm's text.
 */
#include "feed/plant_feed.h"

#include "feed/feed_worker.h"

#include <QLoggingCategory>
#include <QMetaObject>

namespace feed {

namespace {
Q_LOGGING_CATEGORY(lcFeedFront, "corvalen.feed", QtWarningMsg)

// "2 min", "90 s": how long the plant has received nothing.
QString Duration(int seconds)
{
    // 120 gives "2 min", 90 gives "90 s".
    return seconds % 60 == 0 ? QStringLiteral("%1 min").arg(seconds / 60)
                             : QStringLiteral("%1 s").arg(seconds);
}
}  // namespace

PlantFeed::PlantFeed(FeedSettings settings, QString journalPath, QObject* parent)
    : PlantFeed(std::move(settings), std::move(journalPath), SystemClock(), parent)
{}

PlantFeed::PlantFeed(FeedSettings settings, QString journalPath, Clock& clock, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), clock_(clock),
      worker_(new FeedWorker(settings_, std::move(journalPath)))
{
    thread_.setObjectName(QStringLiteral("plant-feed"));
    // The worker has no parent so it can move, and it is deleted on its own thread when that
    // thread finishes.
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(worker_, &FeedWorker::Progress, this, &PlantFeed::OnProgress);
    connect(worker_, &FeedWorker::ProblemChanged, this, &PlantFeed::OnWorkerProblem);
    silence_ = clock_.MakeTimer([this] { CheckSilence(); });
    stationGrace_ = clock_.MakeTimer([this] {
        // Calls the worker's NoStation only when no state with a station id arrived before the
        // grace ended.
        if (!begun_)
            QMetaObject::invokeMethod(worker_, &FeedWorker::NoStation, Qt::QueuedConnection);
    });
    thread_.start();
}

PlantFeed::~PlantFeed()
{
    // The timers go first so no callback runs during teardown. The blocking call lets the worker
    // say the station offline before the thread quits, and the wait lets the thread's end delete
    // the worker.
    silence_.reset();
    stationGrace_.reset();
    QMetaObject::invokeMethod(worker_, &FeedWorker::Leave, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void PlantFeed::EntryWritten()
{
    QMetaObject::invokeMethod(worker_, &FeedWorker::EntryWritten, Qt::QueuedConnection);
}

void PlantFeed::SetState(const run::StationState& state)
{
    if (!stationSeen_) {
        stationSeen_ = true;
        stationGrace_->Start(kStationGraceMs);
    }
    if (!state.stationId.isEmpty())
        begun_ = true;
    FeedWorker* worker = worker_;
    QMetaObject::invokeMethod(
        worker, [worker, state] { worker->SetState(state); }, Qt::QueuedConnection);
}

void PlantFeed::OnProgress(bool connected, qint64 cursor, qint64 newest)
{
    const bool moved = cursor > cursor_;
    cursor_ = cursor;
    // Newest only grows, so a smaller report never shrinks the count. For example, newest 12 and
    // cursor 9 leave 3 waiting; a later cursor of 10 counts as moved and restarts the alarm from
    // now.
    newest_ = std::max<int64_t>(newest_, newest);
    if (connected != connected_) {
        connected_ = connected;
        emit ConnectedChanged(connected_);
    }
    if (Waiting() == 0) {
        waitingSinceMs_ = -1;
        silence_->Stop();
    } else if (moved || waitingSinceMs_ < 0) {
        // Something reached the plant (or began to wait): the alarm counts from now.
        waitingSinceMs_ = clock_.NowMs();
        silence_->Start(qint64(settings_.alarmAfterSeconds) * 1000);
    }
    if (moved || waitingSinceMs_ < 0)
        silent_ = false;
    UpdateProblem();
}

void PlantFeed::CheckSilence()
{
    if (waitingSinceMs_ < 0)
        return;
    // Warns once, when a silent stretch begins; later ticks only refresh the problem.
    if (!silent_)
        qCWarning(lcFeedFront, "the plant has received nothing for %d s while %lld entries wait",
                  settings_.alarmAfterSeconds, static_cast<long long>(Waiting()));
    silent_ = true;
    UpdateProblem();
}

void PlantFeed::OnWorkerProblem(const QString& problem)
{
    workerProblem_ = problem;
    UpdateProblem();
}

void PlantFeed::UpdateProblem()
{
    QString problem = workerProblem_;
    if (problem.isEmpty() && silent_)
        problem = QStringLiteral("la planta no recibe nada desde hace más de %1; %2 entradas esperan.")
                      .arg(Duration(settings_.alarmAfterSeconds))
                      .arg(Waiting());
    if (problem == problem_)
        return;
    problem_ = problem;
    emit ProblemChanged(problem_);
}

}  // namespace feed
