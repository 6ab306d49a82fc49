#pragma once
// The program: everything the console is made of, built in order and joined. The settings store
// is read here, once; the journal, the run, the window, the report and the plant feed are made
// and handed what they need. main() runs it, and so do the tests that start a whole console.

#include "common/clock.h"
#include "link/easycom.h"
#include "link/plc_protocol.h"

#include <memory>

namespace console {
class MainWindow;
}
namespace feed {
class PlantFeed;
}
namespace record {
class Journal;
class StationLock;
}
namespace report {
class ProductionReports;
}
namespace run {
class Run;
}
namespace sim {
class Machine;
}

namespace app {

class Program {
public:
    // What a test program may change of the program it starts; the console runs with the defaults.
    struct Options {
        int pollIntervalMs = 1000;
    };
    Program();
    explicit Program(Options options);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Another console holds the station this one would start with: nothing was opened (no journal,
    // window, station or feed), and Refusal() says which console has it.
    bool Refused() const { return !refusal_.isEmpty(); }
    const QString& Refusal() const { return refusal_; }

    console::MainWindow& Window() { return *window_; }
    run::Run& Run() { return *run_; }
    record::Journal& Journal() { return *journal_; }
    // The built-in simulated machine, when the settings store chose it; nullptr otherwise.
    sim::Machine* BuiltInMachine() { return machine_.get(); }
    // The plant feed, when the settings store names a broker; nullptr otherwise.
    feed::PlantFeed* PlantFeed() { return feed_.get(); }

private:
    QString refusal_;
    std::unique_ptr<record::StationLock> stationLock_;
    std::unique_ptr<sim::Machine> machine_;
    std::unique_ptr<plc::EasyCom> builtIn_;
    std::unique_ptr<plc::ChosenEasyCom> easyCom_;
    plc::LinkEnvironment link_;
    std::unique_ptr<record::Journal> journal_;
    std::unique_ptr<run::Run> run_;
    std::unique_ptr<report::ProductionReports> reports_;
    std::unique_ptr<console::MainWindow> window_;
    std::unique_ptr<feed::PlantFeed> feed_;
};

}  // namespace app
