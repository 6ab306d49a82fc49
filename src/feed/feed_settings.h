#pragma once
// The plant feed's settings, from the settings store's [mqtt] section. The feed is off unless
// `host` names a broker.
//   host       the broker (name or address); empty: no feed
//   port       1883, or 8883 with TLS, unless given
//   client_id  how the broker knows this console; the station's id unless given
//   user, password, or password_file: a file whose first line is the password (the integrator
//              makes it readable by the console's user alone); it wins over password
//   alarm_after  seconds without anything reaching the plant while entries wait, after which the
//              operator is told; 120 unless given (10 to 86400)
//   tls        on/off (also 1/0, true/false, yes/no, sí/no)
//   ca_file, cert_file, key_file   for TLS
//   prefix     the first level of every topic; "corvalen" unless given
//   keepalive  seconds without traffic after which the link to the broker is checked, and lost
//              after one and a half times that without an answer; 30 unless given (1 to 3600)
// The password is never written to the log nor shown: Describe() leaves it out. A settings file
// that holds it is made readable by its owner alone when the settings are read (see
// common/settings.h).
// The shifts the feed's shift summary counts are not the feed's own: the program hands it the
// report's ([report] shifts) as a function.

#include <QDateTime>
#include <QHash>
#include <QString>
#include <functional>

namespace feed {

// A shift: from its start (included) to the next one (excluded), in local time.
struct ShiftSpan {
    QDateTime from;
    QDateTime to;
};
// The shift around a moment (in local time).
using ShiftFinder = std::function<ShiftSpan(const QDateTime& at)>;

struct FeedSettings {
    QString host;
    int port = 1883;
    QString clientId;
    QString user;
    QString password;
    bool tls = false;
    QString caFile;
    QString certFile;
    QString keyFile;
    QString prefix = QStringLiteral("corvalen");
    int keepAliveSeconds = 30;
    int alarmAfterSeconds = 120;
    // The plant's shifts, for the summary of the current one (<prefix>/<station>/shift); without
    // them the feed publishes no summary.
    ShiftFinder shiftAt;
    QString problem;  // a value that could not be used (its default was taken instead); empty: none

    bool Enabled() const { return !host.isEmpty(); }
    // Where and as whom the feed connects, for the log: never the password.
    QString Describe() const;
};

// The settings from the section's values (name -> text), for the station `stationId`.
FeedSettings FeedSettingsFrom(const QHash<QString, QString>& values, const QString& stationId);

// The settings from the store's [mqtt] section. A store that cannot be read gives no feed.
FeedSettings ReadFeedSettings(const QString& stationId);

}  // namespace feed
