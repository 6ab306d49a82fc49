/*
 * Turns the journal's entries, the station's state and a shift's tally into compact JSON for the
 * broker, and builds and checks the names it is sent under. Pieces and events share the fields
 * that Common sets, and Payload picks between the two by IsPiece. ShiftTally::Add gathers pieces
 * one at a time, and ShiftPayload renders the tally with the shift's bounds in the station's own
 * offset. TopicLevel percent-encodes a station id into a single topic level. NamesProblem runs
 * before anything is published and returns the first reason, in Spanish, why nothing can be sent,
 * or an empty string when everything fits.
 */
#include "feed/payload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cstdlib>

namespace feed {

namespace {

// An optional integer becomes a qint64, or JSON null when it is absent, so consumers always find
// the key.
template <typename T>
QJsonValue OrNull(const std::optional<T>& value)
{
    return value ? QJsonValue(qint64(*value)) : QJsonValue(QJsonValue::Null);
}

// seq is the journal's entry id, by which consumers drop an entry that arrives twice. reference is
// null whenever row is absent, even when the entry carries reference text.
QJsonObject Common(const JournalEntry& entry, const QString& series)
{
    return QJsonObject{{QStringLiteral("schema"), kPayloadSchema},
                       {QStringLiteral("series"), series},
                       {QStringLiteral("seq"), qint64(entry.id)},
                       {QStringLiteral("time"), entry.timeUtc},
                       {QStringLiteral("station"), entry.stationId},
                       {QStringLiteral("workbook"), entry.workbook},
                       {QStringLiteral("row"), OrNull(entry.row)},
                       {QStringLiteral("reference"),
                        entry.row ? QJsonValue(entry.reference) : QJsonValue(QJsonValue::Null)}};
}

QByteArray Compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// MQTT's limit for a string (a topic, a client id), in UTF-8 bytes.
constexpr qsizetype kMqttStringBytes = 65535;

// C0 controls below 0x20, plus DEL and the C1 range 0x7F–0x9F.
bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// The first control character of `text`, as U+XXXX; empty when none.
QString FirstControl(const QString& text)
{
    // Walks code points, so a character outside the BMP counts once. A tab (9) gives "U+0009" and
    // 0x9F gives "U+009F": the hex is padded to four digits and upper-cased.
    for (const char32_t c : text.toUcs4())
        if (IsControl(c))
            return QStringLiteral("U+") +
                   QStringLiteral("%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
    return QString();
}

// A value as the operator reads it in a message: at most 40 characters.
QString Shown(const QString& text) { return text.size() <= 40 ? text : text.left(40) + QStringLiteral("…"); }

// A moment as the clock on the plant's wall reads it, with its offset from UTC, always written as
// ±HH:MM ("2026-12-14T06:00:00+01:00", "…+00:00" rather than "Z"): a board shows the shift's hours
// as the station's own.
QString WithOffset(const QDateTime& moment)
{
    // The offset is in seconds, and its sign is written apart from the magnitude. For -16200:
    // minutes = 270, giving "-04:30". With an offset of 0 the result ends in "+00:00".
    const int offset = moment.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return moment.toOffsetFromUtc(offset).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

// Piece fields are added on top of the common ones. A missing target, measured, piece or pieces
// value is written as null.
QByteArray PiecePayload(const JournalEntry& entry, const QString& series)
{
    QJsonObject object = Common(entry, series);
    object.insert(QStringLiteral("target"), OrNull(entry.target));
    object.insert(QStringLiteral("measured"), OrNull(entry.measured));
    object.insert(QStringLiteral("piece"), OrNull(entry.piece));
    object.insert(QStringLiteral("pieces"), OrNull(entry.pieces));
    return Compact(object);
}

QByteArray EventPayload(const JournalEntry& entry, const QString& series)
{
    QJsonObject object = Common(entry, series);
    object.insert(QStringLiteral("kind"), entry.kind);
    object.insert(QStringLiteral("cause"),
                  entry.cause.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(entry.cause));
    object.insert(QStringLiteral("value"), OrNull(entry.value));
    return Compact(object);
}

QByteArray Payload(const JournalEntry& entry, const QString& series)
{
    return entry.IsPiece() ? PiecePayload(entry, series) : EventPayload(entry, series);
}

// The deviation is measured minus target, so 1203 against 1200 gives +3. A piece counts as out of
// tolerance only when it carries a tolerance and |deviation| exceeds it. Once any piece has
// carried a tolerance, toleranceGiven stays true. Only the latest kDeviations deviations are kept,
// and the oldest is dropped first.
void ShiftTally::Add(int64_t seq, const QString& timeUtc, int target, int measured,
                     std::optional<int> tolerance)
{
    ++pieces;
    measuredCm += measured;
    const int deviation = measured - target;
    if (tolerance) {
        toleranceGiven = true;
        if (std::abs(deviation) > *tolerance)
            ++outOfTolerance;
    }
    deviations.push_back(deviation);
    if (deviations.size() > size_t(kDeviations))
        deviations.pop_front();
    lastPieceUtc = timeUtc;
    lastSeq = seq;
}

QByteArray ShiftPayload(const ShiftTally& tally, const QString& stationId, const QString& stationName,
                        const QString& series, const QString& timeUtc)
{
    QJsonArray deviations;
    for (const int deviation : tally.deviations)
        deviations.append(deviation);
    // With no pieces, last_piece and last_seq are sent as null rather than the tally's default
    // values. out_of_tolerance is null whenever no piece carried a tolerance, so a real zero can
    // be told from "not known". Metres come from whole centimetres: 12345 cm gives 123.45.
    const bool none = tally.pieces == 0;
    return Compact(QJsonObject{
        {QStringLiteral("schema"), kPayloadSchema},
        {QStringLiteral("station"), stationId},
        {QStringLiteral("name"), stationName},
        {QStringLiteral("series"), series},
        {QStringLiteral("time"), timeUtc},
        {QStringLiteral("shift"), QJsonObject{{QStringLiteral("from"), WithOffset(tally.from)},
                                              {QStringLiteral("to"), WithOffset(tally.to)}}},
        {QStringLiteral("pieces"), qint64(tally.pieces)},
        // Whole centimetres: at most two decimals, never a rounding error of the sum.
        {QStringLiteral("metres"), double(tally.measuredCm) / 100.0},
        {QStringLiteral("out_of_tolerance"),
         tally.toleranceGiven ? QJsonValue(qint64(tally.outOfTolerance)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("deviations"), deviations},
        {QStringLiteral("last_piece"), none ? QJsonValue(QJsonValue::Null) : QJsonValue(tally.lastPieceUtc)},
        {QStringLiteral("last_seq"),
         none ? QJsonValue(QJsonValue::Null) : QJsonValue(qint64(tally.lastSeq))}});
}

// Encodes '/' (the level separator), '+' and '#' (wildcards), controls, and '%' itself, so that an
// encoded id cannot be confused with a plain one. Each UTF-8 byte becomes %XX in upper case: "A/B"
// gives "A%2FB", and U+0085 gives "%C2%85". Every other character passes through unchanged.
QString TopicLevel(const QString& stationId)
{
    QString level;
    level.reserve(stationId.size());
    for (const char32_t c : stationId.toUcs4()) {
        if (c == U'/' || c == U'+' || c == U'#' || c == U'%' || IsControl(c)) {
            const QByteArray bytes = QString::fromUcs4(&c, 1).toUtf8();
            for (const char byte : bytes)
                level += QStringLiteral("%%1").arg(uint(quint8(byte)), 2, 16, QLatin1Char('0')).toUpper();
        } else {
            level += QString::fromUcs4(&c, 1);
        }
    }
    return level;
}

// Only the station id is encoded. The prefix and the leaf are used as they stand, and the prefix
// is checked for control characters in NamesProblem.
QString Topic(const QString& prefix, const QString& stationId, const QString& leaf)
{
    return QStringLiteral("%1/%2/%3").arg(prefix, TopicLevel(stationId), leaf);
}

// The checks run in order and the first failure is returned. An empty station id, control
// characters in the prefix or in the client id, a topic longer than MQTT's limit, and a client id
// longer than that limit each block every publish.
QString NamesProblem(const FeedSettings& settings, const QString& stationId)
{
    if (stationId.isEmpty())
        return QStringLiteral(
            "la estación no tiene identificador (atributo id del fichero de estaciones); no "
            "se envía nada a la planta.");
    const QString control = FirstControl(settings.prefix);
    if (!control.isEmpty())
        return QStringLiteral(
                   "el prefijo de los temas (prefix) tiene un carácter de control (%1); no se envía "
                   "nada a la planta.")
            .arg(control);
    const QString clientControl = FirstControl(settings.clientId);
    if (!clientControl.isEmpty())
        return QStringLiteral(
                   "el identificador de cliente (client_id) «%1» tiene un carácter de control (%2); "
                   "no se envía nada a la planta.")
            .arg(Shown(settings.clientId), clientControl);
    // The longest topic is the state's or the events'.
    const qsizetype topicBytes = Topic(settings.prefix, stationId, QStringLiteral("events")).toUtf8().size();
    // The length is counted in UTF-8 bytes after percent-encoding, which can triple the size of a
    // special character.
    if (topicBytes > kMqttStringBytes)
        return QStringLiteral("el identificador de estación «%1» es demasiado largo: sus temas tendrían %2 "
                              "bytes, y MQTT admite %3; no se envía nada a la planta.")
            .arg(Shown(stationId))
            .arg(topicBytes)
            .arg(kMqttStringBytes);
    // The client id is measured in UTF-8 bytes against the same 65535 limit, so a long id in a
    // non-Latin script fails sooner than its character count suggests.
    const qsizetype clientBytes = settings.clientId.toUtf8().size();
    if (clientBytes > kMqttStringBytes)
        return QStringLiteral(
                   "el identificador de cliente «%1» es demasiado largo (%2 bytes; MQTT admite %3); no "
                   "se envía nada a la planta.")
            .arg(Shown(settings.clientId))
            .arg(clientBytes)
            .arg(kMqttStringBytes);
    return QString();
}

QString EntryTopic(const QString& prefix, const JournalEntry& entry)
{
    return Topic(prefix, entry.stationId,
                 entry.IsPiece() ? QStringLiteral("pieces") : QStringLiteral("events"));
}

// Any link other than Connected or Lost is sent as "none". row is null when the station has no
// row. connected_since is null while it is empty.
QByteArray StatePayload(const run::StationState& state, const QString& timeUtc, const FeedStatus& status)
{
    using Link = run::StationState::Link;
    const QString link = state.link == Link::Connected ? QStringLiteral("connected")
                         : state.link == Link::Lost    ? QStringLiteral("lost")
                                                       : QStringLiteral("none");
    QJsonValue row(QJsonValue::Null);
    if (state.row)
        row = QJsonObject{{QStringLiteral("index"), *state.row},
                          {QStringLiteral("reference"), state.reference},
                          {QStringLiteral("length"), qint64(state.length)},
                          {QStringLiteral("done"), state.piecesDone},
                          {QStringLiteral("pieces"), state.pieces},
                          {QStringLiteral("workbook"), state.workbook}};
    // online is true here and false in OfflinePayload. Both carry station, session and series,
    // which are the fields they have in common.
    return Compact(QJsonObject{{QStringLiteral("schema"), kPayloadSchema},
                               {QStringLiteral("online"), true},
                               {QStringLiteral("time"), timeUtc},
                               {QStringLiteral("station"), state.stationId},
                               {QStringLiteral("name"), state.stationName},
                               {QStringLiteral("link"), link},
                               {QStringLiteral("simulation"), state.simulation},
                               {QStringLiteral("counter"), qint64(state.counter)},
                               {QStringLiteral("preselection"), qint64(state.preselection)},
                               {QStringLiteral("machine_running"), state.machineRunning},
                               {QStringLiteral("guard_closed"), state.guardClosed},
                               {QStringLiteral("end_of_measure"), state.endOfMeasure},
                               {QStringLiteral("row"), row},
                               {QStringLiteral("session"), qint64(status.session)},
                               {QStringLiteral("birth"), status.birth},
                               {QStringLiteral("connected_since"), status.connectedSince.isEmpty()
                                                                       ? QJsonValue(QJsonValue::Null)
                                                                       : QJsonValue(status.connectedSince)},
                               {QStringLiteral("series"), status.series},
                               {QStringLiteral("confirmed_seq"), qint64(status.confirmed)},
                               {QStringLiteral("waiting"), qint64(status.waiting)}});
}

// Carries identity alone: there is no time, no row and no counters, only enough to say which
// session of which station went offline.
QByteArray OfflinePayload(const QString& stationId, int64_t session, const QString& series)
{
    return Compact(QJsonObject{{QStringLiteral("schema"), kPayloadSchema},
                               {QStringLiteral("online"), false},
                               {QStringLiteral("station"), stationId},
                               {QStringLiteral("session"), qint64(session)},
                               {QStringLiteral("series"), series}});
}

}  // namespace feed
