// Port names off Windows: settings store first, then COMn -> /dev/ttyS(n-1).

#include "link/port_names.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

using namespace plc;

namespace {

TEST(ResolvePortName, MapsComNamesOnly)
{
    TempSettings settings;
    // The stored entry for COM3 takes precedence over the COMn rule, which would otherwise give
    // /dev/ttyS2.
    WriteSetting("ports", "COM3", "/dev/ttyUSB0");
    EXPECT_EQ(ResolvePortName("COM3"), "/dev/ttyUSB0");
    EXPECT_EQ(ResolvePortName("COM1"), "/dev/ttyS0");
    EXPECT_EQ(ResolvePortName("COM12"), "/dev/ttyS11");
    EXPECT_EQ(ResolvePortName("/dev/pts/4"), "/dev/pts/4");
    // Only "COM" followed by digits from 1 upward is mapped; no digits, trailing letters, lower
    // case and COM0 all pass through unchanged.
    EXPECT_EQ(ResolvePortName("COM"), "COM");
    EXPECT_EQ(ResolvePortName("COM1a"), "COM1a");
    EXPECT_EQ(ResolvePortName("com1"), "com1");
    EXPECT_EQ(ResolvePortName("COM0"), "COM0");
}

}  // namespace
