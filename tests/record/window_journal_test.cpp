// The journal behind the real main window on the built-in machine: the operator's clicks and
// the machine's measures, and what the journal holds after them; a journal that cannot write
// never stops the measuring.

#include "journal_reader.h"

#include "console/console_fixture.h"
#include "record/journal.h"
#include "support/other_user.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <sys/stat.h>

namespace {

const QString kPieces =
    QStringLiteral("SELECT row_index, reference, target, measured, piece, pieces FROM pieces ORDER BY id");

}  // namespace

class WindowJournalTest : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        journalPath = TempPath(QStringLiteral("registro/produccion.sqlite"));
    }

    void OpenJournal()
    {
        ASSERT_TRUE(journal.Open(journalPath)) << journal.Problem().toStdString();
        window->SetProductionRecord(&journal);
    }

    // One finished measure on the built-in machine: the counter reaches `measured` and a poll
    // sees it; then the cut, and the counter falls.
    void MeasurePiece(int32_t measured)
    {
        Show(measured, machine().Preselection());
        Show(0, machine().Preselection());
    }

    void RunRow(int index)
    {
        Select(index);
        ClickRun();
        Advance(plc::Station::kPollIntervalMs);
    }

    bool WarningShown() const { return !window->lblSinRegistro->isHidden(); }

    // The console closed the hard way and started again: a new window and journal on the same
    // file, the station panel loaded (not connected), and then the record given to the window.
    StationPanel* Restart()
    {
        window.reset();
        theRun.reset();
        journal.Close();
        dialogs.notices.clear();
        easyCom->writes.clear();
        NewWindow();
        StationPanel* station = AddBuiltInPanel();
        OpenJournal();
        return station;
    }

    QString journalPath;
    record::Journal journal;
};

TEST_F(WindowJournalTest, AListWorkedThroughIsInTheJournalPieceByPieceInOrder)
{
    OpenJournal();
    ConnectBuiltIn();
    const QString workbook =
        LoadRows(QStringLiteral("pedido.xls"),
                 {Header(), QJsonArray{"R-1", 1495, 2, 0, 0}, QJsonArray{"R-2", 800, 1, 0, 0}});
    RunRow(0);
    MeasurePiece(1502);
    MeasurePiece(1499);  // R-1 finished, R-2 starts by itself
    MeasurePiece(803);   // R-2 finished, and the list

    EXPECT_EQ(ListRows(), (QStringList{"R-1|1495|2|2|3001", "R-2|800|1|1|803"}));
    // A finished list abandons nothing: neither a new load nor the station deselected.
    LoadRows(QStringLiteral("pedido.xls"), {Header(), QJsonArray{"R-3", 500, 1, 0, 0}});
    RunRow(0);
    MeasurePiece(501);
    ClickPanel(window->MeasuringPanel());
    ASSERT_EQ(window->MeasuringPanel(), nullptr);

    JournalReader reader(journalPath);
    EXPECT_EQ(reader.Rows(kPieces), (QStringList{"0|R-1|1495|1502|1|2", "0|R-1|1495|1499|2|2",
                                                 "1|R-2|800|803|1|1", "0|R-3|500|501|1|1"}));
    EXPECT_EQ(reader.Rows(QStringLiteral(
                  "SELECT kind, cause, row_index, reference, value, measured FROM journal ORDER BY id")),
              (QStringList{
                  "list_loaded|-|-|-|2|-",
                  "row_started|run|0|R-1|1495|-",
                  "piece|-|0|R-1|-|1502",
                  "piece|-|0|R-1|-|1499",
                  "row_finished|-|0|R-1|3001|-",
                  "row_started|automatic|1|R-2|800|-",
                  "piece|-|1|R-2|-|803",
                  "row_finished|-|1|R-2|803|-",
                  "list_finished|-|1|R-2|-|-",
                  "list_loaded|-|-|-|1|-",
                  "row_started|run|0|R-3|500|-",
                  "piece|-|0|R-3|-|501",
                  "row_finished|-|0|R-3|501|-",
                  "list_finished|-|0|R-3|-|-",
              }));
    EXPECT_EQ(reader.Rows(QStringLiteral("SELECT DISTINCT station_id, station_name, workbook FROM journal")),
              QStringList{QStringLiteral("L1|Linea L1|") + workbook});
    EXPECT_FALSE(WarningShown());
    EXPECT_TRUE(dialogs.notices.isEmpty()) << dialogs.notices.join(u'\n').toStdString();
}

// What another program reading the file sees at the moment the list shows a piece: the piece.
TEST_F(WindowJournalTest, EachPieceIsCommittedBeforeTheListShowsIt)
{
    OpenJournal();
    ConnectBuiltIn();
    LoadRows(QStringLiteral("pedido.xls"), {Header(), QJsonArray{"R-1", 1000, 4, 0, 0}});
    RunRow(0);

    JournalReader reader(journalPath);
    QStringList seen;  // "done shown / pieces in the file" at each change of the done cell
    const QMetaObject::Connection watch = QObject::connect(
        window->lvPedidos->model(), &QAbstractItemModel::dataChanged, window.get(),
        [&](const QModelIndex& from, const QModelIndex& to) {
            if (from.column() > run::CutList::kDoneColumn || to.column() < run::CutList::kDoneColumn)
                return;
            seen << Row(0)->text(run::CutList::kDoneColumn) + QStringLiteral(" / ") +
                        reader.Value(QStringLiteral("SELECT count(*) FROM pieces")).toString();
        });
    for (int32_t measured : {1001, 1000, 1003, 1002})
        MeasurePiece(measured);
    QObject::disconnect(watch);

    EXPECT_EQ(seen, (QStringList{"1 / 1", "2 / 2", "3 / 3", "4 / 4"}));
}

TEST_F(WindowJournalTest, TheEventsAroundTheRunAreInTheJournal)
{
    OpenJournal();
    StationPanel* station = ConnectBuiltIn();
    const QString first = LoadRows(QStringLiteral("pedido.xls"), {Header(), QJsonArray{"R-1", 1495, 3, 0, 0},
                                                                  QJsonArray{"R-2", 800, 2, 0, 0}});
    RunRow(0);
    // A measure that ended and was not booked yet, dropped by RUN on another row.
    Show(1502, 1495);
    ASSERT_EQ(theRun->State(), run::RunState::EndSeen);
    RunRow(1);
    ASSERT_NE(theRun->State(), run::RunState::EndSeen);

    QTest::mouseClick(window->btnResetPreselection, Qt::LeftButton);
    QTest::mouseClick(window->btnResetCounter, Qt::LeftButton);
    Advance(0);

    // The machine falls silent: the link counts as lost after enough missed exchanges, and is
    // back once the station could open it again.
    easyCom->silent = true;
    Advance(3 * plc::Station::kPollIntervalMs);
    ASSERT_TRUE(station->Station()->Lost());
    easyCom->silent = false;
    Advance(plc::Station::kRetryIntervalMs + plc::Station::kPollIntervalMs);
    ASSERT_FALSE(station->Station()->Lost());

    // Another list loaded while R-2 runs.
    const QString second =
        LoadRows(QStringLiteral("segundo.xls"), {Header(), QJsonArray{"S-1", 500, 1, 0, 0}});
    RunRow(0);
    // The station deselected while S-1 runs.
    ClickPanel(station);
    ASSERT_EQ(window->MeasuringPanel(), nullptr);

    JournalReader reader(journalPath);
    EXPECT_EQ(reader.Rows(QStringLiteral("SELECT kind, cause, row_index, reference, value, workbook, "
                                         "station_id FROM journal ORDER BY id")),
              (QStringList{
                  "list_loaded|-|-|-|2|" + first + "|L1",
                  "row_started|run|0|R-1|1495|" + first + "|L1",
                  "run_abandoned|pending_measure_dropped|0|R-1|1502|" + first + "|L1",
                  "row_started|run|1|R-2|800|" + first + "|L1",
                  "preselection_by_hand|-|1|R-2|0|" + first + "|L1",
                  "counter_by_hand|-|1|R-2|0|" + first + "|L1",
                  "link_lost|-|1|R-2|-|" + first + "|L1",
                  "link_back|-|1|R-2|-|" + first + "|L1",
                  "run_abandoned|load|1|R-2|-|" + first + "|L1",
                  "list_loaded|-|-|-|1|" + second + "|L1",
                  "row_started|run|0|S-1|500|" + second + "|L1",
                  "run_abandoned|deselection|0|S-1|-|" + second + "|L1",
              }));
    EXPECT_EQ(reader.Rows(QStringLiteral("SELECT count(*) FROM pieces")), QStringList{"0"});
}

// A journal that cannot be opened: the operator is told once, a warning stays on the window, and
// the pieces are measured and booked in the list as always.
TEST_F(WindowJournalTest, AJournalThatCannotBeOpenedNeverStopsTheMeasuring)
{
    struct Case {
        const char* what;
        std::function<bool(record::Journal&)> open;  // false: the case cannot be shown here
    };
    const QString garbage = TempPath(QStringLiteral("basura.sqlite"));
    const QString readOnly = TempPath(QStringLiteral("solo-lectura"));
    const Case cases[] = {
        {"a file of garbage",
         [&](record::Journal& journal) {
             QFile file(garbage);
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(QByteArray(4096, 'x'));
             file.close();
             journal.Open(garbage);
             return true;
         }},
        {"a folder the user cannot write in",
         [&](record::Journal& journal) {
             EXPECT_TRUE(QDir().mkpath(readOnly));
             EXPECT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0555), 0);
             EXPECT_EQ(::chmod(QFile::encodeName(temp.path()).constData(), 0755), 0);
             AsOrdinaryUser user;
             if (!user.Effective())
                 return false;
             journal.Open(readOnly + QStringLiteral("/produccion.sqlite"));
             return true;
         }},
    };
    ConnectBuiltIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.notices.clear();
        record::Journal broken;
        if (!c.open(broken))
            continue;  // running as root and the switch to an ordinary user was refused
        ASSERT_FALSE(broken.Ready());
        window->SetProductionRecord(&broken);
        ASSERT_EQ(dialogs.notices.size(), 1);
        EXPECT_TRUE(dialogs.notices[0].startsWith(
            QStringLiteral("No se puede guardar el registro de producción.\n") + broken.Problem() + u'\n'))
            << dialogs.notices[0].toStdString();
        EXPECT_TRUE(WarningShown());

        LoadRows(QStringLiteral("pedido.xls"), {Header(), QJsonArray{"R-1", 1000, 2, 0, 0}});
        RunRow(0);
        MeasurePiece(1001);
        MeasurePiece(1002);
        EXPECT_EQ(ListRows(), QStringList{"R-1|1000|2|2|2003"});
        EXPECT_EQ(dialogs.notices.size(), 1);
        EXPECT_TRUE(WarningShown());
        window->SetProductionRecord(nullptr);
        EXPECT_FALSE(WarningShown());
    }
    ::chmod(QFile::encodeName(readOnly).constData(), 0755);
    EXPECT_FALSE(QFile::exists(readOnly + QStringLiteral("/produccion.sqlite")));
}

// A journal that stops taking entries while the machine measures (another program holds the
// file): told once, the warning stays while pieces go unrecorded, and goes when one is kept.
TEST_F(WindowJournalTest, AJournalThatStopsTakingEntriesIsShownUntilItTakesThemAgain)
{
    OpenJournal();
    ConnectBuiltIn();
    LoadRows(QStringLiteral("pedido.xls"), {Header(), QJsonArray{"R-1", 1000, 5, 0, 0}});
    RunRow(0);
    MeasurePiece(1001);
    EXPECT_FALSE(WarningShown());

    JournalReader other(journalPath);
    ASSERT_TRUE(other.Exec(QStringLiteral("BEGIN IMMEDIATE")));
    MeasurePiece(1002);
    EXPECT_TRUE(WarningShown());
    MeasurePiece(1003);
    EXPECT_TRUE(WarningShown());
    ASSERT_EQ(dialogs.notices.size(), 1);
    EXPECT_TRUE(
        dialogs.notices[0].contains(QStringLiteral("No se puede escribir en el registro de producción")))
        << dialogs.notices[0].toStdString();
    ASSERT_TRUE(other.Exec(QStringLiteral("COMMIT")));

    MeasurePiece(1004);
    EXPECT_FALSE(WarningShown());
    EXPECT_EQ(dialogs.notices.size(), 1);
    EXPECT_EQ(ListRows(), QStringList{"R-1|1000|5|4|4010"});
    EXPECT_EQ(other.Rows(QStringLiteral("SELECT piece, measured FROM pieces ORDER BY id")),
              (QStringList{"1|1001", "4|1004"}));
    // Once it takes entries again, the journal is given the list as the operator sees it, and the
    // gap is an entry of its own (pieces 2 and 3 not kept): a restart gives back what was on
    // screen, not 4 done and 2005 cm measured.
    EXPECT_EQ(
        other.Rows(QStringLiteral("SELECT kind, cause, row_index, reference, value FROM journal"
                                  " WHERE id > (SELECT max(id) FROM pieces WHERE piece = 1) ORDER BY id")),
        (QStringList{"piece|-|0|R-1|-", "record_gap|entries_refused|0|R-1|2"}));
    EXPECT_EQ(other.Rows(QStringLiteral("SELECT count(*) FROM list_snapshots")), QStringList{"2"});
    MeasurePiece(1005);
    ASSERT_EQ(ListRows(), QStringList{"R-1|1000|5|5|5015"});
    LoadRows(QStringLiteral("siguiente.xls"), {Header(), QJsonArray{"R-2", 500, 1, 0, 0}});
    StationPanel* station = Restart();
    EXPECT_EQ(ListRows(), QStringList{"R-2|500|1|0|0"});

    // A list left with pieces to make after a gap comes back as the screen showed it.
    ClickPanel(station);
    Advance(0);
    ASSERT_TRUE(station->Station()->Connected());
    LoadRows(QStringLiteral("tercera.xls"), {Header(), QJsonArray{"R-3", 700, 11, 0, 0}});
    RunRow(0);
    MeasurePiece(701);
    MeasurePiece(702);
    ASSERT_TRUE(other.Exec(QStringLiteral("BEGIN IMMEDIATE")));
    for (int32_t measured : {703, 704, 705, 706})
        MeasurePiece(measured);
    ASSERT_TRUE(other.Exec(QStringLiteral("COMMIT")));
    MeasurePiece(707);
    const QStringList seen = ListRows();
    ASSERT_EQ(seen, QStringList{"R-3|700|11|7|4928"});
    Restart();
    EXPECT_EQ(ListRows(), seen);
}

// The journal deleted, or moved away, while the console runs: the next entry finds another file
// (or none) at the path, the operator is told once, and the entries go on into a new journal at
// the configured path, which is given the running list: a restart gives back what the screen
// showed. Nothing goes into the file that left the path.
TEST_F(WindowJournalTest, AJournalDeletedOrMovedAwayIsFollowedByANewOneAtItsPath)
{
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved away" : "deleted");
        journalPath = TempPath(moved ? QStringLiteral("movido/produccion.sqlite")
                                     : QStringLiteral("borrado/produccion.sqlite"));
        StationPanel* station = Restart();
        ClickPanel(station);
        Advance(0);
        ASSERT_TRUE(station->Station()->Connected());
        LoadRows(QStringLiteral("pedido.xls"), {Header(), QJsonArray{"R-1", 1000, 5, 0, 0}});
        RunRow(0);
        MeasurePiece(1001);

        const qlonglong lastId =
            JournalReader(journalPath).Value(QStringLiteral("SELECT max(id) FROM journal")).toLongLong();
        const QString away = journalPath + QStringLiteral(".antiguo");
        if (moved)
            ASSERT_TRUE(QFile::rename(journalPath, away));
        else
            ASSERT_TRUE(QFile::remove(journalPath));
        ASSERT_FALSE(QFile::exists(journalPath));
        MeasurePiece(1002);
        MeasurePiece(1003);
        EXPECT_FALSE(WarningShown());
        ASSERT_EQ(dialogs.notices.size(), 1) << dialogs.notices.join(u'\n').toStdString();
        EXPECT_EQ(
            dialogs.notices[0],
            QStringLiteral("El registro de producción %1 se ha borrado o movido mientras se usaba. Se sigue "
                           "anotando en un registro nuevo en el mismo sitio, con la lista en curso.")
                .arg(QDir::toNativeSeparators(journalPath)));

        ASSERT_TRUE(QFile::exists(journalPath));
        {
            JournalReader now(journalPath);
            EXPECT_EQ(
                now.Rows(QStringLiteral("SELECT kind, cause, piece, measured FROM journal ORDER BY id")),
                (QStringList{"piece|-|2|1002", "record_gap|file_replaced|-|-", "piece|-|3|1003"}));
            // Its ids go on from the old journal's: the plant feed's consumers take rising ids only.
            EXPECT_EQ(now.Value(QStringLiteral("SELECT min(id) FROM journal")).toLongLong(), lastId + 1);
        }
        // SQLite writes nothing into a file that moved, not even the log it closes with: that log,
        // named after the path, is put aside beside it (never deleted, never laid on the new file).
        const QStringList aside =
            QFileInfo(journalPath).dir().entryList({QStringLiteral("produccion.sqlite-wal.anterior-*")});
        EXPECT_EQ(aside.size(), 1) << aside.join(u' ').toStdString();
        EXPECT_EQ(QFile::exists(away), moved);
        const QStringList seen = ListRows();
        ASSERT_EQ(seen, QStringList{"R-1|1000|5|3|3006"});
        Restart();
        EXPECT_EQ(ListRows(), seen);
    }
}

// After a restart the list is back as it was: rows, done counts, totals, the sort, the row that
// was running selected but not started; nothing goes to the PLC until RUN, and RUN goes on with
// the next piece of that row.
TEST_F(WindowJournalTest, AnUnfinishedListComesBackAfterARestartAndGoesOnAtRun)
{
    OpenJournal();
    ConnectBuiltIn();
    const QString workbook = LoadRows(QStringLiteral("pedido.xls"),
                                      {Header(), QJsonArray{"R-1", 1000, 2, 0, 0},
                                       QJsonArray{"R-2", 500, 3, 1, 498}, QJsonArray{"R-3", 700, 1, 0, 0}});
    RunRow(0);
    MeasurePiece(1001);
    ClickHeader(0);                   // by reference, reversed
    MeasurePiece(1002);               // R-1 finished: the last row now, so the list's end
    RunRow(1);                      // R-2, by the operator
    MeasurePiece(503);
    const QStringList before = ListRows();
    ASSERT_EQ(before, (QStringList{"R-3|700|1|0|0", "R-2|500|3|2|1001", "R-1|1000|2|2|2003"}));

    StationPanel* station = Restart();
    EXPECT_EQ(ListRows(), before);
    EXPECT_EQ(window->lvPedidos->currentItem(), Row(1));
    EXPECT_TRUE(Row(1)->isSelected());
    EXPECT_EQ(theRun->RunningIndex(), std::nullopt);
    EXPECT_EQ(theRun->Workbook(), workbook);
    // As after a load, once the station is connected.
    EXPECT_FALSE(window->btnRUN->isEnabled());
    EXPECT_FALSE(window->btnSave->isEnabled());
    ASSERT_EQ(dialogs.notices.size(), 1);
    EXPECT_TRUE(dialogs.notices[0].startsWith(
        QStringLiteral("Se ha recuperado la lista ") + QDir::toNativeSeparators(workbook) +
        QStringLiteral(" como estaba el ") +
        QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy"))))
        << dialogs.notices[0].toStdString();
    EXPECT_TRUE(dialogs.notices[0].contains(QStringLiteral("La fila «R-2» queda seleccionada.")));
    EXPECT_TRUE(
        dialogs.notices[0].endsWith(QStringLiteral("No se envía nada a la máquina hasta pulsar RUN.")));

    // Connected: the station's own start-up exchanges, and no preselection or counter reset.
    machine().SetPreselection(0);
    ClickPanel(station);
    Advance(0);
    ASSERT_TRUE(station->Station()->Connected());
    EXPECT_TRUE(window->btnRUN->isEnabled());
    EXPECT_TRUE(window->btnSave->isEnabled());
    EXPECT_TRUE(window->btnLoad->isEnabled());
    Show(500, 0);
    EXPECT_EQ(machine().Preselection(), 0);
    EXPECT_EQ(theRun->State(), run::RunState::Idle);
    EXPECT_EQ(ListRows(), before);

    ClickRun();
    Advance(plc::Station::kPollIntervalMs);
    EXPECT_EQ(machine().Preselection(), 500);
    MeasurePiece(501);
    EXPECT_EQ(ListRows(), (QStringList{"R-3|700|1|0|0", "R-2|500|3|3|1502", "R-1|1000|2|2|2003"}));
    JournalReader reader(journalPath);
    EXPECT_EQ(
        reader.Rows(QStringLiteral("SELECT kind, cause, row_index, reference FROM journal WHERE id > "
                                   "(SELECT max(id) FROM journal WHERE kind = 'list_sorted') ORDER BY id")),
        (QStringList{"piece|-|2|R-1", "row_finished|-|2|R-1", "list_finished|-|2|R-1",
                     "row_started|run|1|R-2", "piece|-|1|R-2", "list_resumed|-|1|R-2",
                     "row_started|run|1|R-2", "piece|-|1|R-2", "row_finished|-|1|R-2"}));

    // Finished rows and a list loaded anew: nothing more to give back.
    LoadRows(QStringLiteral("otro.xls"), {Header(), QJsonArray{"S-1", 300, 1, 1, 301}});
    Restart();
    EXPECT_EQ(theRun->List().RowCount(), 0);
    EXPECT_TRUE(dialogs.notices.isEmpty());
}
