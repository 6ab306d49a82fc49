#pragma once
// The measuring station as the plant sees it, live: the link, the machine's values and the list's
// running row. The main window gives it to whoever follows the console (the plant feed) after
// every poll and every change the operator makes; equal states need not be passed on.

#include <QString>
#include <cstdint>
#include <optional>

namespace run {

struct StationState {
    enum class Link {
        None,       // the station is not selected
        Connected,  // the measuring station answers
        Lost,       // selected, but its link counts as lost
    };

    QString stationId;  // with no station selected, the first one; empty before the stations are loaded
    QString stationName;
    Link link = Link::None;
    bool simulation = false;  // the station measures on the built-in simulated machine
    int32_t counter = 0;      // cm, as the displays show it
    int32_t preselection = 0;
    bool machineRunning = false;  // the PLC's running flag
    bool guardClosed = false;
    bool endOfMeasure = false;  // an end of measure is shown and not booked yet

    // The list's running row; none when no row runs.
    std::optional<int> row;
    QString reference;
    int32_t length = 0;  // the row's target, cm
    int piecesDone = 0;
    int pieces = 0;
    QString workbook;

    bool operator==(const StationState&) const = default;
};

}  // namespace run
