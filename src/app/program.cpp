#include "app/program.h"

#include "app/machine_settings.h"

#include "common/helpers.h"
#include "common/program_paths.h"
#include "common/settings.h"
#include "console/main_window.h"
#include "feed/feed_settings.h"
#include "feed/plant_feed.h"
#include "link/easycom_builtin.h"
#include "record/journal.h"
#include "record/station_lock.h"
#include "report/production_window.h"
#include "report/shift.h"
#include "run/run.h"
#include "sim/machine.h"

namespace app {

Program::Program() : Program(Options()) {}

Program::Program(Options options)
{
    // A station runs in one console at a time: a second console started on it (by mistake) would
    // resume the list the first one runs and write into the same journal. It opens nothing.
    LoadGlobals();
    if (const QString stationId = console::FirstStationId(); !stationId.isEmpty()) {
        stationLock_ = std::make_unique<record::StationLock>();
        if (!stationLock_->Acquire(record::JournalPath(), stationId)) {
            refusal_ = stationLock_->Holder();
            qWarning("%s", qUtf8Printable(refusal_));
            return;
        }
    }

    // The stations' link: the system's clock, the settings read once, the vendor library or
    // the built-in machine (only when the settings store chose it).
    link_.clock = &SystemClock();
    link_.options = ReadLinkOptions(options.pollIntervalMs);
    if (plc::BuiltInMachineChosen()) {
        machine_ = std::make_unique<sim::Machine>(sim::MachineConfig{}, link_.clock);
        builtIn_ = plc::MakeBuiltInEasyCom(*machine_);
    }
    easyCom_ = std::make_unique<plc::ChosenEasyCom>(builtIn_.get());
    link_.easyCom = easyCom_.get();

    // The journal outlives the run and the window that write to it. One that cannot be opened
    // is reported by the window, which measures all the same.
    journal_ = std::make_unique<record::Journal>();
    journal_->Open(record::JournalPath());
    run_ = std::make_unique<run::Run>(*link_.clock);
    run_->SetMachineWaitingAfter(ReadMachineWaitingMs());
    run_->SetMaxLength(run::MaxLengthSetting());
    run_->SetDefaultTolerance(run::ToleranceSetting());
    window_ = std::make_unique<console::MainWindow>(*run_, link_);
    window_->SetProductionRecord(journal_.get());

    // "Producción..." in a station panel's menu: one report window on the same journal file.
    reports_ = std::make_unique<report::ProductionReports>(record::JournalPath());
    window_->SetProductionReport([this](const QString& stationId) { reports_->Open(stationId); });

    // The plant feed, when the settings name a broker: pieces and events from the journal, the
    // station's state from the run. Its client id follows the station the console starts with
    // unless the settings name one.
    feed::FeedSettings settings = feed::ReadFeedSettings(QString());
    if (settings.Enabled()) {
        // The shift summary counts the report's shifts ([report] shifts, read once here; a
        // setting that is no list of starts gives the default ones, as in the report).
        const report::ShiftSetting shifts = report::ReadShiftSetting();
        const QString starts = shifts.problem.isEmpty() ? shifts.text : report::kDefaultShifts;
        settings.shiftAt = [starts](const QDateTime& at) {
            const report::TimeRange shift = report::ShiftAt(at.toLocalTime(), starts);
            return feed::ShiftSpan{shift.from, shift.to};
        };
        feed_ = std::make_unique<feed::PlantFeed>(std::move(settings), journal_->Path(), *link_.clock);
        feed::PlantFeed* feed = feed_.get();
        QObject::connect(feed, &feed::PlantFeed::ProblemChanged, window_.get(),
                         [this](const QString& problem) { window_->ShowPlantFeedProblem(problem); });
        journal_->SetOnWritten([feed] { feed->EntryWritten(); });
        run_->SetStateFollower([feed](const run::StationState& state) { feed->SetState(state); });
    }
}

Program::~Program()
{
    // The feed goes first, telling the broker the console is gone; then the window with its
    // stations, the run, and last the journal they wrote to.
    if (feed_) {
        run_->SetStateFollower({});
        journal_->SetOnWritten({});
        feed_.reset();
    }
    window_.reset();
    reports_.reset();
    run_.reset();
    journal_.reset();
    stationLock_.reset();  // the station is free for another console once this one has let go of all
}

}  // namespace app
