#pragma once
// The integrator's settings of the machine's link and of the run, read once at start-up from the
// settings store. A value that cannot be used is named in the log and its default taken.

#include "link/station_settings.h"

#include <QtGlobal>

namespace app {

// [hostlink] fast_read=1: a Host Link read ends at its reply's terminator. With it,
// [hostlink] poll_interval_ms (kShortestPollIntervalMs .. 1000) is the pause between two polls,
// for machines that hold the counter at the end of a measure for less than the designed time;
// without fast_read the designed 1 s stays. `pollIntervalMs` is the pause without the setting.
plc::LinkOptions ReadLinkOptions(int pollIntervalMs);
constexpr int kShortestPollIntervalMs = 20;

// [machine] waiting_s: how long a counter that does not move while a running machine measures
// a row means that the machine waits for the operator's counter reset (0: never told so).
qint64 ReadMachineWaitingMs();

}  // namespace app
