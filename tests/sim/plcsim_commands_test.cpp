// plcsim as a program: its standard-input commands, its life cycle, and an independent FINS
// client (the npm package omron-fins) reading it.

#include "support/plcsim_handle.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Options for a simulator without its Host Link line, with any extra command-line arguments passed
// through.
PlcSimHandle::Options NoLines(QStringList extra = {})
{
    PlcSimHandle::Options options;
    options.hostLink = false;
    options.extraArgs = std::move(extra);
    return options;
}

}  // namespace

TEST(PlcSimCommands, SetAndGetMachineAndMemory)
{
    // Speed 0, stopped and guard open start the machine still, so the words read below change only
    // through the commands sent.
    PlcSimHandle sim(NoLines({QStringLiteral("--speed"), QStringLiteral("0"), QStringLiteral("--stopped"),
                              QStringLiteral("--guard-open")}));
    EXPECT_EQ(sim.Get(QStringLiteral("cio 1205")), 0x0008);
    EXPECT_EQ(sim.Get(QStringLiteral("cio 0")), 0);
    sim.Command(QStringLiteral("guard close"));
    // Closing the guard turns 0x0008 into 0x0408 in CIO 1205 and puts 0x001C into CIO 1.
    EXPECT_EQ(sim.Get(QStringLiteral("cio 1205")), 0x0408);
    EXPECT_EQ(sim.Get(QStringLiteral("cio 1")), 0x001C);
    sim.Command(QStringLiteral("start"));
    // Starting takes the 0x0008 out of CIO 1205 and sets CIO 0 to 1.
    EXPECT_EQ(sim.Get(QStringLiteral("cio 1205")), 0x0400);
    EXPECT_EQ(sim.Get(QStringLiteral("cio 0")), 1);

    sim.Command(QStringLiteral("counter -1"));
    EXPECT_EQ(sim.Get(QStringLiteral("counter")), -1);
    // The counter spans two DM words; -1 fills the upper one, DM 2001, with 0xFFFF.
    EXPECT_EQ(sim.Get(QStringLiteral("dm 2001")), 0xFFFF);
    sim.Command(QStringLiteral("preselection 0x10000"));
    // 0x10000 does not fit in the low 16 bits, so its 1 lands in the upper word, DM 2006.
    EXPECT_EQ(sim.Get(QStringLiteral("dm 2006")), 1);
    sim.Command(QStringLiteral("dm 1004 0xBEEF"));
    EXPECT_EQ(sim.Get(QStringLiteral("dm 1004")), 0xBEEF);
    sim.Command(QStringLiteral("cio 9999 65535"));
    EXPECT_EQ(sim.Get(QStringLiteral("cio 9999")), 65535);

    // A held word reads the held value whatever the machine writes into it.
    sim.Command(QStringLiteral("hold cio 0 0x000F"));
    // Stopping sets CIO 0 back to 0, as the read after release shows, yet while held it reads
    // 0x000F.
    sim.Command(QStringLiteral("stop"));
    EXPECT_EQ(sim.Get(QStringLiteral("cio 0")), 0x000F);
    sim.Command(QStringLiteral("release cio 0"));
    EXPECT_EQ(sim.Get(QStringLiteral("cio 0")), 0);

    // Every one of these must throw; 65536 is one past a 16-bit word and 4294967296 is 2 to the
    // 32nd, one past 32 bits.
    for (const char* bad : {"dm 10000 1",
                            "dm 1 65536",
                            "cio x 1",
                            "counter 4294967296",
                            "get dm -1",
                            "speed -1",
                            "guard ajar",
                            "fault hostlink slow",
                            "fault hostlink slow 1 x",
                            "fault hostlink errorcode 1 1G",
                            "fault hostlink noreply 2 x",
                            "fault hostlink xoff 1 x",
                            "fault fins noreply",
                            "fault modbus noreply",
                            "hostlink reopen",
                            "jump",
                            "hold fins",
                            "release hostlink",
                            "hold modbus",
                            "get held fins",
                            "get held",
                            "get unread hostlink"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(sim.Command(QString::fromLatin1(bad)), std::runtime_error);
    }
    // After all the refusals the process still answers, and none of them changed DM 1004.
    EXPECT_EQ(sim.Get(QStringLiteral("dm 1004")), 0xBEEF);  // still serving after refusals
}

TEST(PlcSimCommands, MachineCutsPiecesWhileRunning)
{
    PlcSimHandle sim(NoLines({QStringLiteral("--speed"), QStringLiteral("2000"), QStringLiteral("--dwell"),
                              QStringLiteral("10"), QStringLiteral("--overshoot"), QStringLiteral("3"),
                              QStringLiteral("--free-running")}));
    sim.Command(QStringLiteral("preselection 50"));
    // Polls as fast as the process answers, for at most 10 s; the check after the loop reports a
    // timeout.
    QDeadlineTimer deadline(10000);
    while (sim.Get(QStringLiteral("pieces")) < 2 && !deadline.hasExpired()) {
    }
    EXPECT_GE(sim.Get(QStringLiteral("pieces")), 2);
    sim.Command(QStringLiteral("stop"));
    const int32_t counter = sim.Get(QStringLiteral("counter"));
    EXPECT_GE(counter, 0);
    // Preselection 50 plus overshoot 3 bounds the counter after a stop at 53.
    EXPECT_LE(counter, 53);

    // Handshake: after the next cut the machine waits for the counter reset request.
    EXPECT_THROW(sim.Command(QStringLiteral("cycle sometimes")), std::runtime_error);
    sim.Command(QStringLiteral("cycle handshake"));
    sim.Command(QStringLiteral("start"));
    const int32_t before = sim.Get(QStringLiteral("pieces"));
    auto waitForPieces = [&](int32_t pieces) {
        QDeadlineTimer until(10000);
        while (sim.Get(QStringLiteral("pieces")) < pieces && !until.hasExpired()) {
        }
        return sim.Get(QStringLiteral("pieces"));
    };
    EXPECT_EQ(waitForPieces(before + 1), before + 1);
    // Busy-waits 300 ms; in handshake mode no further piece may be cut while the reset request is
    // missing.
    QDeadlineTimer quiet(300);  // a piece takes 35 ms: several would be cut by now
    while (!quiet.hasExpired()) {
    }
    EXPECT_EQ(sim.Get(QStringLiteral("pieces")), before + 1);
    EXPECT_EQ(sim.Get(QStringLiteral("counter")), 0);
    // Bit 15 of CIO 1201 is the counter reset request; once it is written the machine cuts the
    // next piece.
    sim.Command(QStringLiteral("cio 1201 0x8000"));
    EXPECT_EQ(waitForPieces(before + 2), before + 2);
}

TEST(PlcSimCommands, ExitsOnEndOfInputAndOnTermRemovingItsLink)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The same check runs twice, ending the process first by closing standard input and then by
    // SIGTERM, each with its own link path.
    for (const bool byTerm : {false, true}) {
        SCOPED_TRACE(byTerm ? "SIGTERM" : "end of input");
        const QString link = dir.filePath(byTerm ? QStringLiteral("term") : QStringLiteral("eof"));
        QProcess process;
        // Started directly rather than through PlcSimHandle, so the test chooses how the process
        // ends.
        process.start(QStringLiteral(PLCSIM_PATH), {QStringLiteral("--pty"), QStringLiteral("--link"), link});
        ASSERT_TRUE(process.waitForStarted(10000));
        QDeadlineTimer deadline(10000);
        // Waits for a whole line within what is left of the 10 s; if none comes, readLine yields
        // an empty string and the match below fails, printing it.
        while (!process.canReadLine() &&
               process.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
        }
        const QString ready = QString::fromUtf8(process.readLine()).trimmed();
        // With no FINS address given, the line reports "-" for FINS next to the pseudo-terminal
        // path.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^READY hostlink=/dev/pts/\\d+ fins=-$"))
                        .match(ready)
                        .hasMatch())
            << ready.toStdString();
        // The link must exist while the process runs and be gone after either way of ending, with
        // a normal exit and code 0.
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        if (byTerm)
            process.terminate();
        else
            process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_FALSE(QFileInfo(link).isSymLink());
    }
}

TEST(PlcSimCommands, RefusesToStartOnABusyAddress)
{
    const QString address = uniqueLoopbackAddress();
    PlcSimHandle first(NoLines({QStringLiteral("--fins"), address}));
    try {
        // The constructor must throw; reaching FAIL means a second simulator came up on the same
        // address.
        PlcSimHandle second(NoLines({QStringLiteral("--fins"), address}));
        FAIL() << "a second simulator started on " << address.toStdString();
    } catch (const std::runtime_error& error) {
        // The message must name the failed bind, not some other start-up error.
        EXPECT_NE(std::string(error.what()).find("cannot bind FINS socket"), std::string::npos)
            << error.what();
    }
}

// An independent FINS client reads what the simulator says it holds. Node.js and the package
// come from scripts/install-deps --test; without them this test fails.
TEST(PlcSimCommands, IndependentFinsClientReadsTheSameWords)
{
    PlcSimHandle::Options options = NoLines();
    options.finsAddress = uniqueLoopbackAddress();
    PlcSimHandle sim(options);
    sim.Command(QStringLiteral("dm 1004 0x2A5B"));
    sim.Command(QStringLiteral("cio 0 0x0F03"));
    sim.Command(QStringLiteral("guard open"));

    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    // A missing node or package fails the test with a hint instead of skipping it.
    ASSERT_FALSE(node.isEmpty()) << "node is not installed: run scripts/install-deps --test";
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral(NPM_MODULES_DIR "/omron-fins/package.json")))
        << "omron-fins is not installed in " NPM_MODULES_DIR ": run scripts/install-deps --test";
    QProcess client;
    // The script is given the module directory, host and port, and prints one line with the three
    // words.
    client.start(node, {QStringLiteral(FINS_READ_SCRIPT), QStringLiteral(NPM_MODULES_DIR), sim.FinsHost(),
                        QString::number(sim.FinsPort())});
    ASSERT_TRUE(client.waitForFinished(60000)) << "node did not finish";
    const QString output = QString::fromUtf8(client.readAllStandardOutput()).trimmed();
    ASSERT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();

    // The client's line is compared with the simulator's own Get answers, so both sides must read
    // the same words.
    const QString expected = QStringLiteral("dm1004=%1 cio0=%2 cio1=%3")
                                 .arg(sim.Get(QStringLiteral("dm 1004")))
                                 .arg(sim.Get(QStringLiteral("cio 0")))
                                 .arg(sim.Get(QStringLiteral("cio 1")));
    EXPECT_EQ(output, expected);
    // 10843 is the 0x2A5B written; 3842 is one below the 0x0F03 (3843) written to CIO 0, so its
    // lowest bit reads clear after the guard opens.
    EXPECT_EQ(expected, QStringLiteral("dm1004=10843 cio0=3842 cio1=0"));
}
