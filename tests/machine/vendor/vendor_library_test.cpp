// The vendor's library installed beside the program: the console finds it by name through the
// program's own choice (no built-in machine chosen) and calls it; a station's calls are made on a
// thread of their own and their answers come back through the event loop. A library that lacks
// one of the four functions is not used.

#include "link/easycom.h"
#include "link/easycom_builtin.h"
#include "link/station.h"
#include "sim/machine.h"
#include "support/temp_settings.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QTest>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace plc;

namespace {

QFunctionPointer Fake(const char* function)
{
    QLibrary fake(QCoreApplication::applicationDirPath() + QStringLiteral("/EASY_COM"));
    return fake.resolve(function);
}

int32_t FakeCalls()
{
    const auto calls = reinterpret_cast<int32_t (*)()>(Fake("FakeEasyComCalls"));
    return calls != nullptr ? calls() : -1;
}

#if defined(FAKE_EASY_COM_INCOMPLETE)

// A library without all four functions is not used, and no machine stands in for it unless the
// settings store chooses the built-in one.
TEST(VendorLibrary, ALibraryWithoutAllFourFunctionsIsRefusedByName)
{
    TempSettings settings;
    ChosenEasyCom vendor(nullptr);
    QString whyNot;
    EXPECT_EQ(vendor.Library(whyNot), nullptr);
    EXPECT_EQ(whyNot,
              QStringLiteral("a la biblioteca libEASY_COM.so le falta la función Write_Object_Value"));

    VirtualClock clock;
    LinkEnvironment environment;
    environment.clock = &clock;
    environment.easyCom = &vendor;
    StationSettings cutter;
    cutter.SetSerial(8, 2);
    Station station(cutter, environment);
    station.Connect();
    clock.Advance(0);
    EXPECT_FALSE(station.Connected());
    EXPECT_EQ(station.LinkHint(),
              QStringLiteral("Fallo conexión; código de error = -1 para PLC:1 a la biblioteca "
                             "libEASY_COM.so le falta la función Write_Object_Value"));
    EXPECT_EQ(FakeCalls(), 0);

    WriteSetting(QStringLiteral("easycom"), QStringLiteral("machine"), QStringLiteral("builtin"));
    ASSERT_TRUE(BuiltInMachineChosen());
    sim::Machine machine({}, &clock);
    const std::unique_ptr<EasyCom> builtIn = MakeBuiltInEasyCom(machine);
    ChosenEasyCom chosen(builtIn.get());
    EasyCom* library = chosen.Library(whyNot);
    ASSERT_EQ(library, builtIn.get());
    EXPECT_TRUE(library->IsSimulated());
    EXPECT_TRUE(whyNot.isEmpty());
    EXPECT_EQ(library->Open_ComPort(9, 19200), 0);
    EXPECT_EQ(FakeCalls(), 0);
    library->Close_ComPort();
}

#else

constexpr int kAnswerMs = 5000;  // how long a test waits for the library's answers at most

TEST(VendorLibrary, IsLoadedFromTheProgramDirectoryAndCalled)
{
    TempSettings settings;
    ChosenEasyCom vendor(nullptr);
    QString whyNot;
    EasyCom* found = vendor.Library(whyNot);
    ASSERT_NE(found, nullptr) << whyNot.toStdString();
    EXPECT_EQ(vendor.Library(whyNot), found);  // looked for once, kept
    EasyCom& lib = *found;
    ASSERT_FALSE(lib.IsSimulated());
    EXPECT_TRUE(lib.CallsMayWait());
    const int32_t before = FakeCalls();
    ASSERT_GE(before, 0);

    EXPECT_EQ(lib.Open_ComPort(3, 19200), 1003);
    EXPECT_EQ(lib.Open_ComPort(9, 19200), 0);
    int32_t preselection = -400;
    EXPECT_EQ(lib.Write_Object_Value(0, 10, 20, 4, &preselection), 0);
    uint8_t buffer[4] = {};
    EXPECT_EQ(lib.Read_Object_Value(0, 10, 20, buffer), 0);
    int32_t back = 0;
    std::memcpy(&back, buffer, 4);
    EXPECT_EQ(back, -400);
    EXPECT_EQ(lib.Read_Object_Value(0, 10, 50, buffer), 5);
    EXPECT_EQ(lib.Close_ComPort(), 0);
    EXPECT_EQ(FakeCalls() - before, 6);
}

// A station on COM9 at 19,200 bit/s (the only port the stand-in opens): it connects, writes, polls
// and closes through the library, never on the window's thread.
TEST(VendorLibrary, AStationCallsItOnAThreadOfItsOwn)
{
    TempSettings settings;
    ChosenEasyCom vendor(nullptr);
    QString whyNot;
    EasyCom* lib = vendor.Library(whyNot);
    ASSERT_NE(lib, nullptr) << whyNot.toStdString();
    int32_t counter = 1234;  // the stand-in keeps what is written: the counter the poll reads
    ASSERT_EQ(lib->Write_Object_Value(0, 10, 50, 4, &counter), 0);
    const auto lastThread = reinterpret_cast<uint64_t (*)()>(Fake("FakeEasyComLastThread"));
    ASSERT_NE(lastThread, nullptr);
    const uint64_t windowThread = std::hash<std::thread::id>{}(std::this_thread::get_id());
    ASSERT_EQ(lastThread(), windowThread);

    VirtualClock clock;  // the station's own timers; the library's answers come through the event loop
    LinkEnvironment environment;
    environment.clock = &clock;
    environment.easyCom = &vendor;
    StationSettings cutter;
    cutter.name = QStringLiteral("Cortadora");
    cutter.SetSerial(8, 2);
    Station station(cutter, environment);
    std::vector<Poll> polls;
    std::vector<WriteDone> writes;
    QObject::connect(&station, &Station::polled, [&](const Poll& poll) { polls.push_back(poll); });
    QObject::connect(&station, &Station::writeDone, [&](const WriteDone& write) { writes.push_back(write); });
    station.SetPolling(true);
    const int32_t before = FakeCalls();

    station.Connect();
    EXPECT_EQ(station.LinkAttempt(), Station::Attempt::Connecting);  // the answer comes later
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return station.LinkAttempt() != Station::Attempt::Connecting; }, kAnswerMs));
    ASSERT_TRUE(station.Connected()) << station.LinkHint().toStdString();
    EXPECT_EQ(station.LinkHint(), QStringLiteral("Conectado COM:9 a 19200"));
    EXPECT_FALSE(station.OnSimulatedMachine());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !station.Busy(); }, kAnswerMs));  // the first state read
    EXPECT_EQ(FakeCalls() - before, 4);
    EXPECT_NE(lastThread(), windowThread);

    // A write, then at once a poll that reads it back.
    station.WritePreselection(-400);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !polls.empty(); }, kAnswerMs));
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_TRUE(writes[0].taken);
    EXPECT_EQ(polls[0].counter, 1234);
    EXPECT_EQ(polls[0].preselection, -400);
    EXPECT_EQ(FakeCalls() - before, 4 + 1 + 5);
    EXPECT_NE(lastThread(), windowThread);

    station.Disconnect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return FakeCalls() - before == 11; }, kAnswerMs));  // Close_ComPort
    EXPECT_NE(lastThread(), windowThread);
    EXPECT_FALSE(station.Connected());
}

// The library's answers to a station that is gone, or that was disconnected meanwhile, are
// dropped: nothing of them reaches it.
TEST(VendorLibrary, AnswersToADisconnectedStationAreDropped)
{
    TempSettings settings;
    ChosenEasyCom vendor(nullptr);
    VirtualClock clock;
    LinkEnvironment environment;
    environment.clock = &clock;
    environment.easyCom = &vendor;
    StationSettings cutter;
    cutter.SetSerial(8, 2);
    Station station(cutter, environment);
    int linkChanges = 0;
    QObject::connect(&station, &Station::linkChanged, [&] { ++linkChanges; });
    const int32_t before = FakeCalls();

    station.Connect();
    station.Disconnect();  // before the library answers the opening
    // The library makes its calls in order: by the time it closes, the opening's answer is on
    // its way back, and it is delivered here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return FakeCalls() - before >= 2; }, kAnswerMs));  // open, close
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(station.LinkAttempt(), Station::Attempt::None);
    EXPECT_FALSE(station.Connected());
    EXPECT_EQ(linkChanges, 2);  // connecting, disconnected: nothing after
    EXPECT_EQ(FakeCalls() - before, 2);
}

#endif

}  // namespace
