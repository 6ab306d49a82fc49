// The vendor's library installed beside the program: the console loads it by name and calls it;
// a library that lacks one of the four functions is not used.

#include "link/easycom.h"
#include "support/temp_settings.h"

#include <QCoreApplication>
#include <QLibrary>
#include <cstring>
#include <gtest/gtest.h>

using namespace plc;

namespace {

int32_t FakeCalls()
{
    QLibrary fake(QCoreApplication::applicationDirPath() + QStringLiteral("/EASY_COM"));
    using CallsFn = int32_t (*)();
    const auto calls = reinterpret_cast<CallsFn>(fake.resolve("FakeEasyComCalls"));
    return calls != nullptr ? calls() : -1;
}

#if defined(FAKE_EASY_COM_INCOMPLETE)

// A library without all four functions is not used, and no machine stands in for it unless the
// settings store chooses the built-in one.
TEST(VendorLibrary, ALibraryWithoutAllFourFunctionsIsRefusedByName)
{
    TempSettings settings;
    QString whyNot;
    EXPECT_EQ(ChooseEasyCom(whyNot), nullptr);
    EXPECT_EQ(whyNot,
              QStringLiteral("a la biblioteca libEASY_COM.so le falta la función Write_Object_Value"));
    EXPECT_EQ(CurrentEasyCom().Open_ComPort(9, 19200), 2);  // as a port that is not open
    EXPECT_EQ(FakeCalls(), 0);

    WriteSetting(QStringLiteral("easycom"), QStringLiteral("machine"), QStringLiteral("builtin"));
    EasyCom* builtIn = ChooseEasyCom(whyNot);
    ASSERT_NE(builtIn, nullptr);
    EXPECT_TRUE(builtIn->IsSimulated());
    EXPECT_TRUE(whyNot.isEmpty());
    EXPECT_EQ(builtIn->Open_ComPort(9, 19200), 0);
    EXPECT_EQ(FakeCalls(), 0);
    builtIn->Close_ComPort();
}

#else

TEST(VendorLibrary, IsLoadedFromTheProgramDirectoryAndCalled)
{
    TempSettings settings;
    QString whyNot;
    ASSERT_NE(ChooseEasyCom(whyNot), nullptr) << whyNot.toStdString();
    EasyCom& lib = CurrentEasyCom();
    ASSERT_FALSE(lib.IsSimulated());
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

#endif

}  // namespace
