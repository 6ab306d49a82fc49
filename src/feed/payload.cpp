#include "feed/payload.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace feed {

namespace {

template <typename T>
QJsonValue OrNull(const std::optional<T>& value)
{
    return value ? QJsonValue(qint64(*value)) : QJsonValue(QJsonValue::Null);
}

QJsonObject Common(const JournalEntry& entry)
{
    return QJsonObject{{QStringLiteral("schema"), kPayloadSchema},
                       {QStringLiteral("seq"), qint64(entry.id)},
                       {QStringLiteral("time"), entry.timeUtc},
                       {QStringLiteral("station"), entry.stationId},
                       {QStringLiteral("workbook"), entry.workbook},
                       {QStringLiteral("row"), OrNull(entry.row)},
                       {QStringLiteral("reference"),
                        entry.row ? QJsonValue(entry.reference) : QJsonValue(QJsonValue::Null)}};
}

QByteArray Compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

}  // namespace

QByteArray PiecePayload(const JournalEntry& entry)
{
    QJsonObject object = Common(entry);
    object.insert(QStringLiteral("target"), OrNull(entry.target));
    object.insert(QStringLiteral("measured"), OrNull(entry.measured));
    object.insert(QStringLiteral("piece"), OrNull(entry.piece));
    object.insert(QStringLiteral("pieces"), OrNull(entry.pieces));
    return Compact(object);
}

QByteArray EventPayload(const JournalEntry& entry)
{
    QJsonObject object = Common(entry);
    object.insert(QStringLiteral("kind"), entry.kind);
    object.insert(QStringLiteral("cause"),
                  entry.cause.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(entry.cause));
    object.insert(QStringLiteral("value"), OrNull(entry.value));
    return Compact(object);
}

QByteArray Payload(const JournalEntry& entry)
{
    return entry.IsPiece() ? PiecePayload(entry) : EventPayload(entry);
}

QString Topic(const QString& prefix, const QString& stationId, const QString& leaf)
{
    QString station = stationId;
    for (QChar& c : station) {
        if (c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('#'))
            c = QLatin1Char('_');
    }
    if (station.isEmpty())
        station = QStringLiteral("_");
    return QStringLiteral("%1/%2/%3").arg(prefix, station, leaf);
}

QString EntryTopic(const QString& prefix, const JournalEntry& entry)
{
    return Topic(prefix, entry.stationId,
                 entry.IsPiece() ? QStringLiteral("pieces") : QStringLiteral("events"));
}

QByteArray StatePayload(const run::StationState& state, const QString& timeUtc)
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
                               {QStringLiteral("row"), row}});
}

QByteArray OfflinePayload(const QString& stationId)
{
    return Compact(QJsonObject{{QStringLiteral("schema"), kPayloadSchema},
                               {QStringLiteral("online"), false},
                               {QStringLiteral("station"), stationId}});
}

}  // namespace feed
