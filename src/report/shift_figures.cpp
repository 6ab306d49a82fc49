/*
 * Works out when the machine was running a row, when it stood and why, from the journal's run
 * marks and piece times over a millisecond range. ReadReportSettings supplies the pause threshold.
 * UtcMs turns each mark's UTC text into milliseconds. WorkOutRunTimes replays the marks as a small
 * state machine for link loss, abandonment and running, then finds pauses between pieces inside
 * each running span. Union merges spans for the stopped total. Overlap lets a pause covered whole
 * by a link loss be dropped from the list while still counting in that total.
 */
#include "report/shift_figures.h"

#include "common/settings.h"

#include <QDate>
#include <algorithm>

namespace report {

// A Pause kind, and any value outside the three cases, falls out of the switch and gets the pause
// name.
QString StoppageName(Stoppage::Kind kind)
{
    switch (kind) {
    case Stoppage::Kind::LinkLost:
        return QStringLiteral("Enlace perdido");
    case Stoppage::Kind::RunAbandoned:
        return QStringLiteral("Marcha abandonada");
    case Stoppage::Kind::Pause:
        break;
    }
    return QStringLiteral("Pausa entre piezas");
}

ReportSettings ReadReportSettings(QString& problem)
{
    // Cleared first, so a caller reusing the string sees only this read's message.
    problem.clear();
    ReportSettings settings;
    QString text;
    try {
        text = ReadSetting(QStringLiteral("report"), QStringLiteral("pause_minutes"), QStringLiteral("5"))
                   .trimmed();
    } catch (const ESettingsError& error) {
        qWarning("report pause_minutes: %s", error.what());
        // An unreadable store gets "?", which fails the number test below, so the message quotes
        // it and the 5-minute default stays.
        text = QStringLiteral("?");
    }
    bool number = false;
    const int minutes = text.toInt(&number);
    // For example, "10" gives 600,000 ms, while "0", "1441", "5,5" and "" are refused and the
    // default 300,000 ms is kept.
    if (!number || minutes < 1 || minutes > 24 * 60) {
        problem = QStringLiteral("El ajuste [report] pause_minutes=«%1» no es un número de minutos (de 1 a "
                                 "1440): se toman 5.")
                      .arg(text);
        return settings;
    }
    // Widened to 64 bits before multiplying; 1440 minutes gives 86,400,000 ms.
    settings.pauseMs = qint64(minutes) * 60 * 1000;
    return settings;
}

qint64 UtcMs(const QString& isoUtc)
{
    // 2026-03-10T06:05:00.000Z
    const auto digits = [&](int at, int count) {
        int value = 0;
        for (int k = at; k < at + count; ++k) {
            const int d = isoUtc[k].unicode() - '0';
            if (d < 0 || d > 9)
                return -1;
            value = value * 10 + d;
        }
        return value;
    };
    // Only the exact 24-character journal shape takes the fast path, with separators checked at
    // positions 4, 10, 19 and 23. A non-digit in any field gives -1, which fails the date or sign
    // checks, and the text then goes to QDateTime.
    if (isoUtc.size() == 24 && isoUtc[4] == u'-' && isoUtc[10] == u'T' && isoUtc[19] == u'.' &&
        isoUtc[23] == u'Z') {
        const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2), hour = digits(11, 2),
                  minute = digits(14, 2), second = digits(17, 2), ms = digits(20, 3);
        const QDate date(year, month, day);
        // For example, 2026-03-10T06:05:00.000Z is the day's count since 1970 times 86,400,000,
        // plus (6·60+5)·60·1000 = 21,900,000 ms.
        if (date.isValid() && hour >= 0 && minute >= 0 && second >= 0 && ms >= 0)
            return (date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400000 +
                   ((hour * 60 + minute) * 60 + second) * qint64(1000) + ms;
    }
    return QDateTime::fromString(isoUtc, Qt::ISODateWithMs).toMSecsSinceEpoch();
}

qint64 Overlap(const std::vector<Span>& spans, Span within)
{
    qint64 total = 0;
    // The first span that ends after the stretch begins, then on until one begins after it ends.
    auto it = std::upper_bound(spans.begin(), spans.end(), within.from,
                               [](qint64 at, const Span& s) { return at < s.to; });
    // The upper_bound needs spans sorted and disjoint. For spans [0,10) and [20,30) within [5,25),
    // this adds 5 + 5 = 10.
    for (; it != spans.end() && it->from < within.to; ++it)
        total += std::max<qint64>(0, std::min(it->to, within.to) - std::max(it->from, within.from));
    return total;
}

namespace {

bool EndsARow(const QString& kind)
{
    return kind == u"row_finished" || kind == u"list_finished" || kind == u"list_loaded" ||
           kind == u"list_resumed" || kind == u"record_gap" || kind == u"run_abandoned";
}

// Empty or reversed spans are dropped, and touching ones are joined: [0,5), [5,8) and [3,4) become
// [0,8).
std::vector<Span> Union(std::vector<Span> spans)
{
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
    std::vector<Span> joined;
    for (const Span& s : spans) {
        if (s.Length() <= 0)
            continue;
        if (!joined.empty() && s.from <= joined.back().to)
            joined.back().to = std::max(joined.back().to, s.to);
        else
            joined.push_back(s);
    }
    return joined;
}

}  // namespace

RunTimes WorkOutRunTimes(const std::vector<record::RunMark>& marks, const std::vector<qint64>& pieceTimes,
                         Span range, qint64 endMs, const ReportSettings& settings)
{
    RunTimes times;
    // end is never before range.from, so the std::clamp below always gets lo ≤ hi, even when endMs
    // falls before the range.
    const qint64 end = std::max(range.from, std::min(endMs, range.to));
    // The state as the marks leave it; a mark before the range counts from the range's start.
    bool running = false;
    qint64 runningSince = 0;
    bool lost = false;
    qint64 lostSince = 0;
    bool abandoned = false;
    qint64 abandonedSince = 0;
    std::vector<Stoppage> stoppages;
    for (const record::RunMark& mark : marks) {
        // A mark before the range lands on range.from, and one after end lands on end, so a state
        // opened earlier counts from the range's start.
        const qint64 at = std::clamp(UtcMs(mark.timeUtc), range.from, end);
        if (mark.kind == u"link_lost") {
            // A repeated link_lost keeps the earliest start; a link_back with no loss open adds
            // nothing.
            if (!lost)
                lostSince = at;
            lost = true;
        } else if (mark.kind == u"link_back") {
            if (lost)
                stoppages.push_back({Stoppage::Kind::LinkLost, {lostSince, at}});
            lost = false;
        } else if (mark.kind == u"row_started") {
            if (abandoned)
                stoppages.push_back({Stoppage::Kind::RunAbandoned, {abandonedSince, at}});
            abandoned = false;
            if (running)  // the next row of the list: the run goes on
                continue;
            running = true;
            runningSince = at;
        } else if (EndsARow(mark.kind)) {
            if (running)
                times.running.push_back({runningSince, at});
            running = false;
            if (mark.kind == u"run_abandoned" && !abandoned) {
                abandoned = true;
                abandonedSince = at;
            }
        }
    }
    // States still open after the last mark last until end.
    if (running)
        times.running.push_back({runningSince, end});
    if (lost)
        stoppages.push_back({Stoppage::Kind::LinkLost, {lostSince, end}});
    if (abandoned)
        stoppages.push_back({Stoppage::Kind::RunAbandoned, {abandonedSince, end}});
    // Merged so each moment is looked at once in the pause search below.
    times.running = Union(times.running);

    // Pauses: while a row ran, from its start or a piece to the next piece or its end.
    for (const Span& run : times.running) {
        qint64 previous = run.from;
        auto it = std::lower_bound(pieceTimes.begin(), pieceTimes.end(), run.from);
        for (;; ++it) {
            // The gaps are measured from the run start to the first piece, from piece to piece,
            // and from the last piece to the run end. With pauseMs 300,000, run [0,1,000,000) and
            // pieces at 100,000 and 700,000, only [100,000,700,000) exceeds the threshold; the
            // final 300,000 equals it and is not a pause.
            const qint64 next = it != pieceTimes.end() && *it < run.to ? *it : run.to;
            if (next - previous > settings.pauseMs)
                stoppages.push_back({Stoppage::Kind::Pause, {previous, next}});
            previous = next;
            if (next == run.to)
                break;
        }
    }
    std::vector<Span> spans;
    for (const Stoppage& s : stoppages)
        spans.push_back(s.span);
    // Built from every stoppage, including pauses dropped below, so the stopped total is the same
    // either way.
    times.stopped = Union(spans);
    // A pause the link's loss covers whole is that loss, not a stoppage of its own.
    std::vector<Span> lostSpans;
    for (const Stoppage& s : stoppages)
        if (s.kind == Stoppage::Kind::LinkLost)
            lostSpans.push_back(s.span);
    lostSpans = Union(lostSpans);
    // Zero-length stoppages, which clamping can produce, are left out of the list.
    for (const Stoppage& s : stoppages)
        if (s.span.Length() > 0 &&
            (s.kind != Stoppage::Kind::Pause || Overlap(lostSpans, s.span) < s.span.Length()))
            times.stoppages.push_back(s);
    // A stable sort, so stoppages with the same start keep their push order: losses, then
    // abandonments, then pauses.
    std::stable_sort(times.stoppages.begin(), times.stoppages.end(),
                     [](const Stoppage& a, const Stoppage& b) { return a.span.from < b.span.from; });
    return times;
}

}  // namespace report
