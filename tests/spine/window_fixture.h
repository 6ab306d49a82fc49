#pragma once
// The main window in the offscreen platform with its run, on a virtual clock: its stations are
// kind-1 stations on the built-in simulated machine (standing still) unless the station file
// says otherwise. Dialogs are recorded and the settings store is a temporary one.

#include "console/main_window.h"
#include "console/station_panel.h"
#include "run/run.h"
#include "support/recording_dialogs.h"
#include "support/temp_settings.h"
#include "support/virtual_station.h"

#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

using namespace console;

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

class WindowTest : public ::testing::Test {
protected:
    WindowTest() : vm(VirtualBuiltInMachine::StandingMachine()), run(vm.clock) {}

    // A window as the program makes it, not yet shown (so not yet activated).
    std::unique_ptr<MainWindow> MakeWindow() { return std::make_unique<MainWindow>(run, vm.environment); }

    // The operator's click on a panel's free area, between the picture and the right-hand icons.
    static void ClickPanel(StationPanel* panel)
    {
        QTest::mouseClick(panel, Qt::LeftButton, Qt::NoModifier, QPoint(panel->width() - 24, 112));
    }


    TempSettings settings;
    RecordingDialogs dialogs;
    VirtualBuiltInMachine vm;
    run::Run run;
};
