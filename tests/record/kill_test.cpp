// The console killed at random moments while it runs a list fast, dozens of times, on the
// built-in machine and on the PLC simulator over a pseudo-terminal. After each kill the journal
// must hold every piece the list had shown, none twice and nothing torn; the one piece that may
// be past them is the one committed at the moment of the kill, before the list could show it.
// Each restart must bring the list back exactly as the journal has it.

#include "journal_reader.h"

#include "support/plcsim_handle.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <random>
#include <set>

namespace {

struct Piece {
    int row = 0;
    int piece = 0;
    int measured = 0;
    bool operator==(const Piece&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Piece& p)
{
    return os << "row " << p.row << " piece " << p.piece << " measured " << p.measured;
}

struct Row {
    QString reference;
    int length = 0;
    int pieces = 0;
};

// The list's rows as the workbook gives them, nothing done.
std::vector<Row> ListRows()
{
    std::vector<Row> rows;
    for (int k = 0; k < 8; ++k)
        rows.push_back({QStringLiteral("K-%1").arg(k + 1), 100 + 37 * k, 40});
    return rows;
}

void WriteList(const QString& path, const std::vector<Row>& rows)
{
    QStringList lines{QStringLiteral("Referencia;Longitud (cm);Piezas;Hechas;Medido (cm)")};
    for (const Row& row : rows)
        lines << QStringLiteral("%1;%2;%3;0;0").arg(row.reference).arg(row.length).arg(row.pieces);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(lines.join(u'\n').toUtf8() + '\n');
}

// The list as the pieces make it: each row's cells "reference|length|pieces|done|measured".
QStringList ListAfter(const std::vector<Row>& rows, const std::vector<Piece>& pieces)
{
    std::vector<int> done(rows.size(), 0);
    std::vector<int> total(rows.size(), 0);
    for (const Piece& p : pieces) {
        done[size_t(p.row)] = p.piece;
        total[size_t(p.row)] += p.measured;
    }
    QStringList list;
    for (size_t k = 0; k < rows.size(); ++k)
        list << QStringLiteral("%1|%2|%3|%4|%5")
                    .arg(rows[k].reference)
                    .arg(rows[k].length)
                    .arg(rows[k].pieces)
                    .arg(done[k])
                    .arg(total[k]);
    return list;
}

std::vector<Piece> JournalPieces(const QString& path)
{
    std::vector<Piece> pieces;
    JournalReader reader(path);
    for (const QString& line :
         reader.Rows(QStringLiteral("SELECT row_index, piece, measured FROM pieces ORDER BY id"))) {
        const QStringList cells = line.split(u'|');
        pieces.push_back({cells[0].toInt(), cells[1].toInt(), cells[2].toInt()});
    }
    return pieces;
}

struct Figures {
    int kills = 0;
    int pieces = 0;
    int committedNotShown = 0;
    int cyclesWithoutPiece = 0;
};

class KillTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        // The driver runs from a folder of its own: its station file sits beside it.
        const QString program = temp.filePath(QStringLiteral("record-kill-driver"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(KILL_DRIVER_PATH), program));
        QFile(program).setPermissions(QFile::permissions(program) | QFileDevice::ExeOwner);
        driver = program;
        ASSERT_TRUE(QDir().mkpath(temp.filePath(QStringLiteral("data"))));
        ASSERT_TRUE(QDir().mkpath(temp.filePath(QStringLiteral("config/Corvalen"))));
        journal = temp.filePath(QStringLiteral("produccion.sqlite"));
        workbook = temp.filePath(QStringLiteral("pedido.csv"));
        WriteList(workbook, rows);
    }

    void WriteStation(const QByteArray& station, const QByteArray& settings)
    {
        QFile file(temp.filePath(QStringLiteral("data/machines lite.xml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<estaciones>\n  " + station + "\n</estaciones>\n");
        QFile ini(temp.filePath(QStringLiteral("config/Corvalen/corvalen.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(settings);
    }

    // Starts the console, kills it after a random time once it runs, `kills` times, and checks
    // the journal and the list after every kill.
    void KillAgainAndAgain(const QString& mode, int kills, int minMs, int maxMs)
    {
        const unsigned seed = std::random_device{}();
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> wait(minMs, maxMs);
        std::vector<Piece> shown;  // every piece the list showed, across restarts
        const QRegularExpression pieceLine(
            QStringLiteral(R"(piece shown: row (\d+) "[^"]*" piece (\d+)/\d+ measured (-?\d+) cm)"));

        for (int cycle = 0; cycle < kills; ++cycle) {
            SCOPED_TRACE("cycle " + std::to_string(cycle));
            // What the journal holds now is what the next start must bring back.
            const std::vector<Piece> before = cycle > 0 ? JournalPieces(journal) : std::vector<Piece>{};
            QProcess console;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"), temp.filePath(QStringLiteral("config")));
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                               QStringLiteral("corvalen.pieces.info=true"));
            console.setProcessEnvironment(environment);
            console.start(driver, {journal, workbook, mode});
            ASSERT_TRUE(console.waitForStarted(10000));

            QByteArray output;
            while (!output.contains("running\n") && !output.contains("finished\n") &&
                   console.state() == QProcess::Running) {
                console.waitForReadyRead(100);
                output += console.readAllStandardError();
            }
            ASSERT_TRUE(output.contains("running\n")) << output.toStdString();
            QThread::msleep(ulong(wait(random)));
            console.kill();  // SIGKILL, to this test's own child
            console.waitForFinished(10000);
            output += console.readAllStandardError();

            // The list that came back is the one the journal held after the last kill.
            QStringList resumed;
            for (const QByteArray& line : output.split('\n')) {
                if (line.startsWith("resumed: "))
                    resumed << QString::fromUtf8(line.mid(9));
            }
            if (!before.empty()) {
                EXPECT_EQ(resumed, ListAfter(rows, before)) << output.toStdString();
            }

            const int shownBefore = int(shown.size());
            for (const QString& line : QString::fromUtf8(output).split(u'\n')) {
                const QRegularExpressionMatch m = pieceLine.match(line);
                if (m.hasMatch())
                    shown.push_back({m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()});
            }

            JournalReader reader(journal);
            ASSERT_EQ(reader.Rows(QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
            const std::vector<Piece> kept = JournalPieces(journal);
            // Every piece shown is kept, in order; at most the one being shown is past them.
            ASSERT_GE(kept.size(), shown.size());
            ASSERT_LE(kept.size(), shown.size() + 1);
            for (size_t k = 0; k < shown.size(); ++k)
                ASSERT_EQ(kept[k], shown[k]) << "piece " << k;
            if (kept.size() == shown.size() + 1) {
                ++figures.committedNotShown;
                shown.push_back(kept.back());  // the next start shows it
            }
            // None twice: every row's pieces are numbered 1, 2, 3 ... with no gap or repeat.
            std::map<int, int> last;
            for (const Piece& p : kept) {
                ASSERT_EQ(p.piece, last[p.row] + 1) << p;
                last[p.row] = p.piece;
            }
            ++figures.kills;
            if (int(shown.size()) == shownBefore)
                ++figures.cyclesWithoutPiece;
        }
        figures.pieces = int(shown.size());
        std::cout << "[ FIGURES  ] " << mode.toStdString() << ": " << figures.kills << " kills, "
                  << figures.pieces << " pieces kept, " << figures.committedNotShown
                  << " committed at the kill before the list showed them, " << figures.cyclesWithoutPiece
                  << " kills before any piece of that run" << std::endl;
        EXPECT_GE(figures.pieces, kills) << "the runs were too short to prove anything";
    }

    QTemporaryDir temp;
    QString driver;
    QString journal;
    QString workbook;
    const std::vector<Row> rows = ListRows();
    Figures figures;
};

}  // namespace

TEST_F(KillTest, BuiltInMachine)
{
    WriteStation(R"(<estacion name="Linea 1" Serial="0" Speed="4" id="L1" autorun="1"/>)",
                 "[easycom]\nmachine=builtin\n");
    KillAgainAndAgain(QStringLiteral("builtin"), 30, 50, 2500);
}

TEST_F(KillTest, PlcSimulatorOverHostLink)
{
    PlcSimHandle::Options options;
    options.extraArgs =
        QStringList{QStringLiteral("--speed"), QStringLiteral("2000"),        QStringLiteral("--dwell"),
                    QStringLiteral("1200"),    QStringLiteral("--overshoot"), QStringLiteral("1")};
    PlcSimHandle sim(options);
    // The integrator's fast read: a poll in a few tens of milliseconds, so that each run between
    // two kills books pieces (at the designed timing a piece takes a few seconds of polls).
    WriteStation(R"(<estacion name="Linea 1" PLC="4" Serial="0" Speed="4" id="L1" autorun="1"/>)",
                 "[ports]\nCOM1=" + sim.PtyPath().toUtf8() + "\n[hostlink]\nfast_read=1\n");
    KillAgainAndAgain(QStringLiteral("plcsim"), 12, 1500, 6000);
}
