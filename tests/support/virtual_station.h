#pragma once
// A station on the built-in simulated machine, all in process on a virtual clock: the station's
// polls and time-outs, the vendor library's calls and the machine's feed and cuts move only when
// the test moves the clock, so a whole cut list runs deterministically in milliseconds.

#include "common/clock.h"
#include "link/easycom.h"
#include "link/easycom_builtin.h"
#include "link/station.h"
#include "sim/machine.h"

#include <memory>

// The program's library source, always giving the same library.
class FixedEasyCom final : public plc::EasyComSource {
public:
    explicit FixedEasyCom(plc::EasyCom* library) : library_(library) {}
    plc::EasyCom* Library(QString& whyNot) override
    {
        whyNot.clear();
        return library_;
    }
    void Set(plc::EasyCom* library) { library_ = library; }

private:
    plc::EasyCom* library_;
};

class VirtualBuiltInMachine {
public:
    // A machine that stands still (run switch off, guard closed): what a test sets is what a
    // station reads.
    static sim::MachineConfig StandingMachine()
    {
        sim::MachineConfig config;
        config.running = false;
        return config;
    }

    explicit VirtualBuiltInMachine(sim::MachineConfig config = {})
        : machine(config, &clock), library(plc::MakeBuiltInEasyCom(machine)), source(library.get())
    {
        environment.clock = &clock;
        environment.easyCom = &source;
    }

    // A kind-1 station on COM1 at 57,600 bit/s.
    std::unique_ptr<plc::Station> MakeStation(const QString& id = QStringLiteral("L1"),
                                              const QString& name = QStringLiteral("Linea 1"))
    {
        plc::StationSettings settings;
        settings.id = id;
        settings.name = name;
        settings.plcKind = 1;
        settings.SetSerial(0, 4);
        return std::make_unique<plc::Station>(settings, environment);
    }

    VirtualClock clock;
    sim::Machine machine;
    std::unique_ptr<plc::EasyCom> library;
    FixedEasyCom source;
    plc::LinkEnvironment environment;
};
