// The PLC falls silent for seconds in the middle of a cut list, the serial device goes away and
// comes back, the PLC refuses every write for a long while; on virtual time. At every step every
// piece booked must be one the machine cut, with the length it cut; while the link is lost the
// operator sees it where he looks; the console reopens the link by itself and carries on. A
// machine left waiting for the reset of a cut the console never saw is freed by the operator's
// counter reset button, never by the console on its own.

#include "e2e_fixture.h"

#include "support/icon_index.h"
#include "widgets/picture_box.h"
#include "widgets/seven_segment_display.h"

#include <QLabel>
#include <QMap>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using sim::hostlink::FaultKind;

namespace {

// Two rows of different lengths, so that a piece measured against one row's length and booked
// on the other shows.
const QJsonArray kOutageList = Rows({{"R-1", 350, 2, 0, 0}, {"R-2", 800, 2, 0, 0}});
constexpr int kOutagePieces = 4;
constexpr int kOutageOvershoot = 1;
constexpr qint64 kSilentMs = 10000;     // some 10 s without an answer: several cuts
constexpr qint64 kLostWithinMs = 4000;  // the lost link shows within this, and stays shown

class LostLinkTest : public SimulatedPlcTest {
protected:
    void SetUp() override { RunMachine(2000, kOutageOvershoot); }

    void StartList(const QJsonArray& rows)
    {
        ASSERT_NO_FATAL_FAILURE(SimulatedPlcTest::StartList(rows));
        litCounter = window->lcdContadorMts->LitColor();
        // What the operator sees at each poll: a machine standing with its counter at 0.
        QObject::connect(&Station(), &plc::Station::polled, window.get(), [this] {
            const bool live = Station().Connected() && !Station().Lost();
            if (operatorWatches && live && theRun->Preselection() != 0 && theRun->Counter() == 0)
                ++standingPolls;
            else
                standingPolls = 0;
        });
    }

    // The lengths the machine cut, each as often as it cut it.
    QMap<int, int> Cuts()
    {
        plc.machine.AdvanceToNow();
        QMap<int, int> cuts;
        for (const int32_t length : plc.machine.CutLengths())
            ++cuts[length];
        return cuts;
    }

    // Every row holds only pieces of its own length as the machine cut them, and no more of
    // them than the machine cut. False (and a failure) otherwise.
    bool BooksMatchCuts(const char* when)
    {
        const QMap<int, int> cuts = Cuts();
        for (int i = 0; i < window->lvPedidos->topLevelItemCount(); ++i) {
            const QStringList row = RowTexts(i);
            const int cutLength = row[1].toInt() + kOutageOvershoot;
            if (row[4].toInt() != row[3].toInt() * cutLength || row[3].toInt() > cuts.value(cutLength)) {
                ADD_FAILURE() << when << ": " << row.join(u'|').toStdString() << " where the machine cut "
                              << cuts.value(cutLength) << " pieces of " << cutLength << " cm";
                return false;
            }
        }
        return true;
    }

    // Each row's measured total is its done count times the pieces' true length.
    void ExpectMeasuredTotals()
    {
        for (int i = 0; i < window->lvPedidos->topLevelItemCount(); ++i) {
            const QStringList row = RowTexts(i);
            EXPECT_EQ(row[4].toInt(), row[3].toInt() * (row[1].toInt() + kOutageOvershoot))
                << row.join(u'|').toStdString();
        }
    }

    // Moves the clock on until `done` or maxMs, checking the books at every step. What the
    // operator does once the link is back: a machine that cut a piece while the console could
    // not see it waits for a counter reset the console will not send (it never saw that cut).
    // He sees it standing, the link live, a preselection set and the counter at 0 poll after
    // poll, and presses the counter reset button. In a sound run the counter is at 0 for two
    // polls at most: the one that books the cut and the one right after the next set-up.
    bool Work(const std::function<bool()>& done, qint64 maxMs, const char* when)
    {
        bool booksMatch = true;
        return RunUntil(
                   [&] {
                       if (standingPolls >= 3) {
                           QTest::mouseClick(window->btnResetCounter, Qt::LeftButton);
                           ++resetPresses;
                           standingPolls = 0;
                       }
                       booksMatch = booksMatch && BooksMatchCuts(when);
                       return !booksMatch || done();
                   },
                   maxMs) &&
               booksMatch;
    }

    bool LostShown() const
    {
        return Panel()->CaptionBar->text() == QStringLiteral("Linea 1 — SIN COMUNICACIÓN") &&
               theRun->LinkLost() && !EndOfMeasureShown() && window->lcdContadorMts->LitColor() != litCounter;
    }

    bool LiveShown() const
    {
        return Panel()->CaptionBar->text() == QStringLiteral("Linea 1") && !theRun->LinkLost() &&
               window->lcdContadorMts->LitColor() == litCounter;
    }

    // Moves the clock on for ms: from kLostWithinMs on, the lost link must show at every step.
    void StayLost(qint64 ms, const char* when)
    {
        const qint64 from = clock.NowMs();
        qint64 notShownAt = -1;
        Work(
            [&] {
                const qint64 elapsed = clock.NowMs() - from;
                if (elapsed >= kLostWithinMs && notShownAt < 0 && !LostShown())
                    notShownAt = elapsed;
                return elapsed >= ms;
            },
            ms + 10, when);
        EXPECT_EQ(notShownAt, -1) << when << ": the lost link was not shown " << notShownAt
                                  << " ms on; caption " << Panel()->CaptionBar->text().toStdString();
    }

    // Once the link is back, the list is finished with the operator watching; he had to free
    // the machine `presses` times (a machine that cut a piece while the console could not see
    // it waits for a reset). Whatever the machine cut before the link came back is never booked.
    void ExpectListFinished(const char* when, int presses)
    {
        const int bookedAtBack = BookedPieces();
        const int cutAtBack = PiecesCut();
        operatorWatches = true;
        ASSERT_TRUE(Work([this] { return ListComplete(); }, 120000, when))
            << "booked " << BookedPieces() << ", cut " << PiecesCut() << "; "
            << RowTexts(0).join(u'|').toStdString() << "; " << RowTexts(1).join(u'|').toStdString()
            << "; counter reset pressed " << resetPresses << " times";
        operatorWatches = false;
        EXPECT_EQ(resetPresses, presses) << "times the operator had to free the machine";
        EXPECT_EQ(BookedPieces(), kOutagePieces);
        EXPECT_LE(BookedPieces() - bookedAtBack, PiecesCut() - cutAtBack)
            << "a piece cut while the console could not see it was booked";
        ExpectMeasuredTotals();
    }

    // The PLC stays silent for kSilentMs from the moment `silenceNow` holds (checked before every
    // frame goes on the line), then answers again; the list must then finish, the operator
    // pressing the counter reset `presses` times.
    void SilenceOnce(const std::function<bool(const QString& command)>& silenceNow, int presses)
    {
        bool silent = false;
        tap.beforeCommand = [&](const QString& command) {
            if (!silent && silenceNow(command)) {
                silent = true;
                plc.hostLink.SetFault({FaultKind::NoReply, -1});
            }
        };
        ASSERT_TRUE(Work([&] { return silent; }, 60000, "before the silence")) << "the moment never came";
        tap.beforeCommand = nullptr;
        const int booked = BookedPieces();
        StayLost(kSilentMs, "while the PLC is silent");
        EXPECT_EQ(BookedPieces(), booked) << "a piece was booked while the PLC was silent";
        EXPECT_EQ(window->MeasuringPanel(), Panel());  // still selected: the console keeps trying

        plc.hostLink.SetFault({});
        ASSERT_TRUE(
            Work([this] { return Station().Connected() && LiveShown(); }, 10000, "while the link comes back"))
            << Station().LinkHint().toStdString();
        ASSERT_NO_FATAL_FAILURE(ExpectListFinished("after the silence", presses));
        EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
    }

    QColor litCounter;
    bool operatorWatches = false;
    int standingPolls = 0;
    int resetPresses = 0;
};

}  // namespace

// The end of a measure is on the display (the machine is about to cut) when the PLC falls silent.
TEST_F(LostLinkTest, SilentPlcAtTheEndOfAMeasure)
{
    ASSERT_NO_FATAL_FAILURE(StartList(kOutageList));
    SilenceOnce([this](const QString&) { return EndOfMeasureShown() && BookedPieces() == 1; }, 1);
}

// The console has booked the last piece of a row and sets up the next row when the PLC falls
// silent: none of the set-up's replies reach the console, and the counter reset never goes out
// (its read of IR 1201 is not answered). The console makes it again once the link is back: the
// machine measures on without the operator.
TEST_F(LostLinkTest, SilentPlcWhileTheNextRowIsSetUp)
{
    ASSERT_NO_FATAL_FAILURE(StartList(kOutageList));
    SilenceOnce(
        [this](const QString& command) { return BookedPieces() == 2 && command.startsWith(u"WD2005"); }, 0);
}

// The machine is in the middle of a piece of the second row when the PLC falls silent.
TEST_F(LostLinkTest, SilentPlcInTheMiddleOfAMeasure)
{
    ASSERT_NO_FATAL_FAILURE(StartList(kOutageList));
    SilenceOnce(
        [this](const QString&) {
            return theRun->RunningIndex() == 1 && theRun->Counter() > 100 && theRun->Counter() < 600;
        },
        1);
}

// The serial device goes away (a USB adapter pulled) and comes back: the console reopens it by
// itself while the station stays selected. It goes the moment the first piece is booked, as the
// console sets the next one up: the set-up is made again once the device is back, and the
// machine goes on without the operator. The operator's own click still disconnects, and a
// disconnected station is not reopened.
TEST_F(LostLinkTest, SerialDeviceComesBackWithoutTheOperator)
{
    ASSERT_NO_FATAL_FAILURE(StartList(kOutageList));
    ASSERT_TRUE(Work([this] { return BookedPieces() == 1; }, 60000, "before the device goes"));
    plc.line.Unplug();
    StayLost(7000, "while the device is gone");
    EXPECT_TRUE(Station().LinkHint().startsWith(
        QStringLiteral("Fallo conexión; código de error = -1 para PLC:4 Error de comunicación: ")))
        << Station().LinkHint().toStdString();
    EXPECT_EQ(IconIndex(Panel()->LinkIcon), 2);
    EXPECT_EQ(window->MeasuringPanel(), Panel());

    plc.line.Plug();
    ASSERT_TRUE(
        Work([this] { return Station().Connected() && LiveShown(); }, 10000, "once the device is back"))
        << Station().LinkHint().toStdString();
    EXPECT_EQ(IconIndex(Panel()->LinkIcon), 1);
    ASSERT_NO_FATAL_FAILURE(ExpectListFinished("after the device came back", 0));

    // Lost again; this time the operator deselects the station: it stays disconnected.
    plc.line.Unplug();
    ASSERT_TRUE(Work([this] { return LostShown(); }, kLostWithinMs, "gone again"));
    ClickPanel();
    EXPECT_EQ(window->MeasuringPanel(), nullptr);
    EXPECT_FALSE(Station().Connected());
    EXPECT_TRUE(LiveShown());
    plc.line.Plug();
    const qsizetype tests = tap.Commands().count(QStringLiteral("TS1234"));
    RunFor(3 * plc::Station::kRetryIntervalMs);
    EXPECT_FALSE(Station().Connected());
    EXPECT_EQ(tap.Commands().count(QStringLiteral("TS1234")), tests);
}

// The PLC refuses every write (as in RUN mode) for many minutes of the machine's work: the
// console says so without stopping, and the poll, the end of measure and the bookings go on.
TEST_F(LostLinkTest, RefusedWritesHeldForLongStopNothing)
{
    // Pieces long enough that the poll after each set-up sees the new measure begin, though each
    // refused write costs a quiet wait on the line.
    ASSERT_NO_FATAL_FAILURE(StartList(Rows({{"R-1", 2000, 40, 0, 0}})));
    dialogs.onMessage = [](const QString& text) {
        ADD_FAILURE() << "a modal box stops the console: " << text.toStdString();
    };
    tap.beforeCommand = [this](const QString& command) {
        if (command.startsWith(u"WD") || command.startsWith(u"WR"))
            plc.hostLink.SetFault({FaultKind::ErrorCode, 1, "01"});
    };
    // Some 6 s a piece: 25 pieces are minutes of the machine's work.
    ASSERT_TRUE(Work([this] { return BookedPieces() >= 25; }, 400000, "with the writes refused"))
        << "booked " << BookedPieces() << ", cut " << PiecesCut();
    EXPECT_FALSE(Station().Lost());
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_TRUE(dialogs.notices.contains(QStringLiteral("Error grabando serial RR1201.15 and ON")))
        << dialogs.notices.join(u'|').toStdString();
    EXPECT_TRUE(dialogs.notices.contains(QStringLiteral("Error en PLC para SetPreselection ")));
    ExpectMeasuredTotals();
}
