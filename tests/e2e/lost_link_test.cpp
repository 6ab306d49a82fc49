// The PLC falls silent for many polls in the middle of a cut list, the serial device goes away
// and comes back, the PLC refuses every write for a long while. At every round every piece
// booked must be one the machine cut, with the length it cut; while the link is lost the
// operator sees it where he looks; the console reopens the link by itself and carries on. A
// machine left waiting for the reset of a cut the console never saw is freed by the operator's
// counter reset button, never by the console on its own.

#include "e2e_fixture.h"

#include "widgets/picture_box.h"
#include "widgets/seven_segment_display.h"

#include <QLabel>
#include <QMap>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>

using namespace widgets;

namespace {

// Two rows of different lengths, so that a piece measured against one row's length and booked
// on the other shows.
const QJsonArray kList{QJsonArray{"R-1", 350, 2, 0, 0}, QJsonArray{"R-2", 800, 2, 0, 0}};
constexpr int kPieces = 4;
constexpr int kSilentRounds = 14;  // some 10 s without an answer: several cuts

class LostLinkTest : public HostLinkRunTest {
protected:
    // The lengths the machine cut, each as often as it cut it.
    QMap<int, int> Cuts()
    {
        QMap<int, int> cuts;
        for (const QString& length : sim->Command(QStringLiteral("get cuts")).split(u',', Qt::SkipEmptyParts))
            ++cuts[length.toInt()];
        return cuts;
    }

    // Every row holds only pieces of its own length as the machine cut them, and no more of
    // them than the machine cut.
    void ExpectBooksMatchCuts(const char* when)
    {
        const QMap<int, int> cuts = Cuts();
        for (int i = 0; i < window->lvPedidos->topLevelItemCount(); ++i) {
            const QStringList row = RowTexts(i);
            const int cutLength = row[1].toInt() + kOvershoot;
            EXPECT_EQ(row[4].toInt(), row[3].toInt() * cutLength)
                << when << ": " << row.join(u'|').toStdString();
            EXPECT_LE(row[3].toInt(), cuts.value(cutLength)) << when << ": " << row.join(u'|').toStdString();
        }
    }

    // What the operator does once the link is back: a machine that cut a piece while the
    // console could not see it waits for a counter reset the console will not send (it never
    // saw that cut). He sees it standing, the link live, a preselection set and the counter at
    // 0 poll after poll, and presses the counter reset button. In a sound run the counter is
    // at 0 for one poll at most: the console's own reset after a booking starts the next piece.
    void OperatorFreesAStandingMachine()
    {
        const bool live = Panel()->Connected && !Panel()->LinkLost();
        if (live && window->lcdPreseleccionMts->Tag != 0 && window->lcdContadorMts->Tag == 0)
            ++standingRounds;
        else
            standingRounds = 0;
        if (standingRounds >= 3) {
            QTest::mouseClick(window->btnResetCounter, Qt::LeftButton);
            ++resetPresses;
            standingRounds = 0;
        }
    }

    // Rounds until `done` or maxRounds, checking the books at every round. A round without a
    // link returns at once: `pauseMs` gives the console's reopening its seconds.
    bool Run(const std::function<bool()>& done, int maxRounds, const char* when, int pauseMs = 0)
    {
        for (int round = 0; round < maxRounds && !done(); ++round) {
            if (pauseMs > 0)
                QThread::msleep(pauseMs);
            Round();
            if (operatorWatches)
                OperatorFreesAStandingMachine();
            ExpectBooksMatchCuts(when);
            if (HasFailure())
                return false;
        }
        return done();
    }

    bool LostShown() const
    {
        return Panel()->CaptionBar->text() == QStringLiteral("Linea 1 — SIN COMUNICACIÓN") &&
               window->LinkLostShown && !window->lblFinMedicion->isVisible() &&
               window->lcdContadorMts->LitColor() != litCounter;
    }

    bool LiveShown() const
    {
        return Panel()->CaptionBar->text() == QStringLiteral("Linea 1") && !window->LinkLostShown &&
               window->lcdContadorMts->LitColor() == litCounter;
    }

    // The PLC stays silent for kSilentRounds rounds from the moment `silenceNow` holds (checked
    // before every frame goes on the line), then answers again; the list must then finish.
    void SilenceOnce(const std::function<bool(const QString& command)>& silenceNow)
    {
        litCounter = window->lcdContadorMts->LitColor();
        bool silent = false;
        tap.beforeCommand = [&](const QString& command) {
            if (!silent && silenceNow(command)) {
                silent = true;
                sim->Command(QStringLiteral("fault hostlink noreply always"));
            }
        };
        ASSERT_TRUE(Run([&] { return silent; }, 60, "before the silence")) << "the moment never came";
        tap.beforeCommand = nullptr;
        const int booked = BookedPieces();
        bool lostSeen = false;
        for (int round = 0; round < kSilentRounds; ++round) {
            QThread::msleep(500);  // the machine works on meanwhile, as during real polls
            Round();
            ExpectBooksMatchCuts("while the PLC is silent");
            EXPECT_FALSE(window->EndReached);
            lostSeen = lostSeen || LostShown();
            if (round >= 3) {
                EXPECT_TRUE(LostShown())
                    << "round " << round << ": " << Panel()->CaptionBar->text().toStdString();
            }
        }
        EXPECT_TRUE(lostSeen);
        EXPECT_EQ(BookedPieces(), booked) << "a piece was booked while the PLC was silent";
        EXPECT_EQ(window->ActiveStation, Panel());  // still selected: the console keeps trying

        sim->Command(QStringLiteral("fault hostlink none"));
        ASSERT_TRUE(
            Run([&] { return Panel()->Connected && LiveShown(); }, 40, "while the link comes back", 200))
            << Panel()->LinkIcon->Hint().toStdString();
        operatorWatches = true;
        ASSERT_TRUE(Run([&] { return ListComplete(); }, 150, "after the silence"))
            << "booked " << BookedPieces() << ", cut " << PiecesCut() << "; "
            << RowTexts(0).join(u'|').toStdString() << "; " << RowTexts(1).join(u'|').toStdString()
            << "; counter reset pressed " << resetPresses << " times";
        EXPECT_LE(resetPresses, 1) << "the operator had to free the machine more than once for one outage";
        EXPECT_EQ(BookedPieces(), kPieces);
        ExpectMeasuredTotals();
        EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
    }

    QColor litCounter;
    bool operatorWatches = false;
    int standingRounds = 0;
    int resetPresses = 0;
};

// The end of a measure is on the display (the machine is about to cut) when the PLC falls silent.
TEST_F(LostLinkTest, SilentPlcAtTheEndOfAMeasure)
{
    ASSERT_NO_FATAL_FAILURE(StartList(kList));
    SilenceOnce([this](const QString&) { return window->EndReached && BookedPieces() == 1; });
}

// The console has booked the last piece of a row and sets up the next row when the PLC falls
// silent: none of the set-up reaches the machine, which goes on cutting the old row's length.
TEST_F(LostLinkTest, SilentPlcWhileTheNextRowIsSetUp)
{
    ASSERT_NO_FATAL_FAILURE(StartList(kList));
    SilenceOnce(
        [this](const QString& command) { return BookedPieces() == 2 && command.startsWith(u"WD2005"); });
}

// The machine is in the middle of a piece of the second row when the PLC falls silent.
TEST_F(LostLinkTest, SilentPlcInTheMiddleOfAMeasure)
{
    ASSERT_NO_FATAL_FAILURE(StartList(kList));
    SilenceOnce([this](const QString&) {
        return window->CurrentItem == Row(1) && window->lcdContadorMts->Tag > 100 &&
               window->lcdContadorMts->Tag < 600;
    });
}

// The serial device goes away (a USB adapter pulled) and comes back: the console reopens it by
// itself while the station stays selected. The operator's own click still disconnects, and a
// disconnected station is not reopened.
TEST_F(LostLinkTest, SerialDeviceComesBackWithoutTheOperator)
{
    ASSERT_NO_FATAL_FAILURE(StartList(kList));
    litCounter = window->lcdContadorMts->LitColor();
    ASSERT_TRUE(Run([this] { return BookedPieces() == 1; }, 60, "before the device goes"));
    sim->Command(QStringLiteral("hostlink close"));
    ASSERT_TRUE(Run([this] { return LostShown(); }, 6, "while the device is gone"));
    for (int round = 0; round < 6; ++round) {
        QThread::msleep(500);
        Round();
        ExpectBooksMatchCuts("while the device is gone");
    }
    EXPECT_TRUE(Panel()->LinkIcon->Hint().startsWith(
        QStringLiteral("Fallo conexión; código de error = -1 para PLC:4 Error de comunicación: ")))
        << Panel()->LinkIcon->Hint().toStdString();
    EXPECT_EQ(window->ActiveStation, Panel());

    sim->Command(QStringLiteral("hostlink reopen"));
    ASSERT_TRUE(Run([this] { return Panel()->Connected && LiveShown(); }, 40, "once the device is back", 200))
        << Panel()->LinkIcon->Hint().toStdString();
    EXPECT_EQ(IconIndex(Panel()->LinkIcon), 1);
    operatorWatches = true;
    ASSERT_TRUE(Run([this] { return ListComplete(); }, 150, "after the device came back"))
        << "booked " << BookedPieces() << ", cut " << PiecesCut() << "; counter reset pressed "
        << resetPresses << " times";
    EXPECT_LE(resetPresses, 1);
    operatorWatches = false;
    ExpectMeasuredTotals();

    // Lost again; this time the operator deselects the station: it stays disconnected.
    sim->Command(QStringLiteral("hostlink close"));
    ASSERT_TRUE(Run([this] { return LostShown(); }, 6, "gone again"));
    ClickPanel();
    EXPECT_EQ(window->ActiveStation, nullptr);
    EXPECT_FALSE(Panel()->Connected);
    EXPECT_TRUE(LiveShown());
    sim->Command(QStringLiteral("hostlink reopen"));
    const int tests = tap.Commands().count(QStringLiteral("TS1234"));
    for (int round = 0; round < 6; ++round) {
        QThread::msleep(700);  // more than one reopening interval in all
        Round();
    }
    EXPECT_FALSE(Panel()->Connected);
    EXPECT_EQ(tap.Commands().count(QStringLiteral("TS1234")), tests);
}

// The PLC refuses every write (as in RUN mode) for many minutes of the machine's work: the
// console says so without stopping, and the poll, the end of measure and the bookings go on.
TEST_F(LostLinkTest, RefusedWritesHeldForLongStopNothing)
{
    QJsonArray list;
    list.append(QJsonArray{"R-1", 500, 40, 0, 0});
    ASSERT_NO_FATAL_FAILURE(StartList(list));
    dialogs.onMessage = [](const QString& text) {
        ADD_FAILURE() << "a modal box stops the console: " << text.toStdString();
    };
    tap.beforeCommand = [this](const QString& command) {
        if (command.startsWith(u"WD") || command.startsWith(u"WR"))
            sim->Command(QStringLiteral("fault hostlink errorcode 1 01"));
    };
    // 3 s a piece: about 25 pieces are some 75 s of the machine's work.
    const int booked = BookedPieces();
    ASSERT_TRUE(Run([&] { return BookedPieces() >= booked + 25; }, 400, "with the writes refused"))
        << "booked " << BookedPieces() << ", cut " << PiecesCut();
    EXPECT_FALSE(Panel()->LinkLost());
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_TRUE(dialogs.notices.contains(QStringLiteral("Error grabando serial RR1201.15 and ON")))
        << dialogs.notices.join(u'|').toStdString();
    EXPECT_TRUE(dialogs.notices.contains(QStringLiteral("Error en PLC para SetPreselection ")));
    ExpectMeasuredTotals();
}

}  // namespace
