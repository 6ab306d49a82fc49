// Hostile files, each small on disk and built to make a reader take gigabytes or seconds: each is
// loaded by xls-dump in a process of its own, which must refuse it as too large for a cut list,
// saying which limit, within a bounded peak memory (measured by the system for that process).
// Times are not asserted here (bench/xls/hostile_bench prints them).

#include "hostile_files.h"
#include "measured_run.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace xls_test;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Far below what these files took before they were bounded (gigabytes), and above what a real
// cut list of 65,536 rows takes (tens of megabytes).
constexpr double kMaxPeakMegabytes = 400;

class HostileFiles : public testing::TestWithParam<HostileFile> {};

TEST_P(HostileFiles, AreRefusedWithinBoundedMemory)
{
    const HostileFile& file = GetParam();
    // Under the address sanitizer the large ones are only slow to make and read (every byte
    // checked: the text list takes a minute there, a second here), and its quarantine and shadow
    // memory make the peak say nothing of the reader: the plain build measures them.
    if (kAddressSanitizer && file.large)
        GTEST_SKIP() << "large hostile file: measured in the build without the address sanitizer";
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(file.name));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray bytes = MakeHostileFile(file);
        ASSERT_LE(bytes.size(), 64 << 20);  // within what the console reads at all
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // A reader that lost its bounds fails at 2 GB of address space instead of taking the machine.
    const MeasuredRun run = RunMeasured(QStringLiteral(CORVALEN_BINARY_DIR "/tools/xls-dump/xls-dump"),
                                        {path}, kAddressSanitizer ? 0 : 2048);
    std::printf("%s: exit %d, %.2f s, peak %.0f MB\n", file.name, run.exitCode, run.seconds,
                run.peakMegabytes);
    EXPECT_EQ(run.exitCode, 1) << run.standardError.toStdString();
    EXPECT_TRUE(run.standardError.contains("beyond what a cut list can be"))
        << run.standardError.toStdString();
    EXPECT_TRUE(run.standardError.contains(file.refusal)) << run.standardError.toStdString();
    if (!kAddressSanitizer) {
        EXPECT_LT(run.peakMegabytes, kMaxPeakMegabytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileFiles, testing::ValuesIn(xls_test::HostileFiles()),
                         [](const testing::TestParamInfo<HostileFile>& info) {
                             std::string n;
                             for (const char* p = info.param.name; *p && *p != '.'; ++p)
                                 n += std::isalnum(uint8_t(*p)) ? *p : '_';
                             return n;
                         });

}  // namespace
