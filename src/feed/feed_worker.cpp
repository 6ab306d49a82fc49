#include "feed/feed_worker.h"

#include "feed/payload.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QSslConfiguration>
#include <QSslSocket>
#include <algorithm>
#include <functional>
#include <mqtt/async_client.h>
#include <mutex>

namespace feed {

namespace {
// Integrators follow the feed with QT_LOGGING_RULES="corvalen.feed.info=true"; problems are
// warnings and show without it.
Q_LOGGING_CATEGORY(lcFeedWork, "corvalen.feed", QtWarningMsg)

// The contexts of the publishes that are no journal entry.
constexpr int64_t kStateContext = -1;
constexpr int64_t kShiftContext = -2;

// CONNACK: MQTT 3.1.1 return codes and MQTT 5 reason codes.
constexpr int kV3UnacceptableVersion = 1;
constexpr int kV3IdentifierRejected = 2;
constexpr int kV3BadLogin = 4;
constexpr int kV3NotAuthorised = 5;

bool RefusesVersion5(int code, int reason)
{
    return code == kV3UnacceptableVersion || reason == mqtt::UNSUPPORTED_PROTOCOL_VERSION;
}

bool RefusesLogin(int code, int reason)
{
    return code == kV3BadLogin || code == kV3NotAuthorised || reason == mqtt::BAD_USER_NAME_OR_PASSWORD ||
           reason == mqtt::NOT_AUTHORIZED || reason == mqtt::BAD_AUTHENTICATION_METHOD;
}

bool RefusesClientId(int code, int reason)
{
    return code == kV3IdentifierRejected || reason == mqtt::CLIENT_IDENTIFIER_NOT_VALID;
}

std::string Std(const QString& text) { return text.toStdString(); }

void* Context(int64_t value) { return reinterpret_cast<void*>(static_cast<intptr_t>(value)); }
int64_t FromContext(void* context) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(context)); }

QString NowUtc() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

}  // namespace

// The way from Paho's threads to the worker: work is queued to the worker's thread while the
// worker lives; after Close nothing more is queued, and what was queued dies with the worker.
class PostBox {
public:
    explicit PostBox(FeedWorker* worker) : worker_(worker) {}
    void Post(std::function<void(FeedWorker&)> work)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (worker_ == nullptr)
            return;
        FeedWorker* worker = worker_;
        QMetaObject::invokeMethod(
            worker, [worker, work = std::move(work)] { work(*worker); }, Qt::QueuedConnection);
    }
    void Close()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        worker_ = nullptr;
    }

private:
    std::mutex mutex_;
    FeedWorker* worker_;
};

// Paho's answer to an action (a connect, a publish, a subscribe), read on Paho's thread and posted
// with the number of the connection it belongs to.
class PahoAnswers final : public mqtt::iaction_listener {
public:
    using Answer = std::function<void(FeedWorker&, int64_t context, bool success, int code, int reason)>;
    PahoAnswers(std::shared_ptr<PostBox> box, Answer answer)
        : box_(std::move(box)), answer_(std::move(answer))
    {}
    void on_success(const mqtt::token& token) override { Forward(token, true); }
    void on_failure(const mqtt::token& token) override { Forward(token, false); }

private:
    void Forward(const mqtt::token& token, bool success)
    {
        const int64_t context = FromContext(token.get_user_context());
        const int code = token.get_return_code();
        const int reason = int(token.get_reason_code());
        box_->Post([answer = answer_, context, success, code, reason](FeedWorker& worker) {
            answer(worker, context, success, code, reason);
        });
    }

    std::shared_ptr<PostBox> box_;
    Answer answer_;
};

// One connection to the broker: a client of its own with its listeners. Destroyed, it takes
// everything the client still held with it.
struct BrokerConnection {
    int generation = 0;
    int version = 5;
    // The options the client was connected with, TLS's among them, live as long as the client.
    std::unique_ptr<mqtt::ssl_options> ssl;
    std::unique_ptr<mqtt::connect_options> options;
    std::unique_ptr<PahoAnswers> connectAnswers;
    std::unique_ptr<PahoAnswers> deliveryAnswers;
    std::unique_ptr<PahoAnswers> subscribeAnswers;
    std::unique_ptr<mqtt::async_client> client;  // last: destroyed before what it calls

    ~BrokerConnection()
    {
        if (client == nullptr)
            return;
        try {
            client->disable_callbacks();
        } catch (const mqtt::exception& error) {
            // Paho refuses while a connection is being made. Its answers still go nowhere: they
            // carry this connection's number, which is no longer the worker's.
            qCInfo(lcFeedWork, "leaving a connection still being made: %s", error.what());
        }
        client.reset();
    }
};

FeedWorker::FeedWorker(FeedSettings settings, QString journalPath)
    : settings_(std::move(settings)), journalPath_(std::move(journalPath)), shift_(settings_.shiftAt),
      postBox_(std::make_shared<PostBox>(this))
{
    // The timers are children: they move to the worker's thread with it.
    for (QTimer* timer : {&retry_, &silence_, &steady_, &sweep_, &status_, &progress_, &shiftCheck_})
        timer->setParent(this);
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &FeedWorker::Connect);
    silence_.setSingleShot(true);
    connect(&silence_, &QTimer::timeout, this, [this] {
        Drop(phase_ == Phase::Connecting ? QStringLiteral("no answer to the connection")
                                         : QStringLiteral("no confirmation from the broker for %1 s")
                                               .arg(silence_.interval() / 1000.0));
    });
    steady_.setSingleShot(true);
    steady_.setInterval(kSteadyMs);
    connect(&steady_, &QTimer::timeout, this, [this] {
        retryMs_ = kFirstRetryMs;
        SetProblem(takeoverProblem_, QString());
    });
    sweep_.setInterval(2000);
    connect(&sweep_, &QTimer::timeout, this, &FeedWorker::EntryWritten);
    status_.setInterval(kStatusEveryMs);
    connect(&status_, &QTimer::timeout, this, [this] {
        outbox_.Flush();
        if (outbox_.Cursor() != statusCursor_)
            stateDirty_ = true;
        PublishState();
    });
    progress_.setSingleShot(true);
    progress_.setInterval(kProgressEveryMs);
    connect(&progress_, &QTimer::timeout, this,
            [this] { emit Progress(phase_ == Phase::Connected, outbox_.Cursor(), newest_); });
    // The shift starts on the minute: a coarse timer could wake a few seconds early or late.
    shiftCheck_.setSingleShot(true);
    shiftCheck_.setTimerType(Qt::PreciseTimer);
    connect(&shiftCheck_, &QTimer::timeout, this, &FeedWorker::OnShiftCheck);
}

FeedWorker::~FeedWorker()
{
    postBox_->Close();
    connection_.reset();
}

void FeedWorker::Leave()
{
    postBox_->Close();
    for (QTimer* timer : {&retry_, &silence_, &steady_, &sweep_, &status_, &progress_, &shiftCheck_})
        timer->stop();
    if (connection_ != nullptr && phase_ == Phase::Connected) {
        // A console that closes says so itself: the broker keeps the will for a silent one.
        try {
            const QByteArray offline = OfflinePayload(stationId_, session_, series_);
            connection_->client
                ->publish(mqtt::make_message(Std(Topic(QStringLiteral("state"))), offline.constData(),
                                             size_t(offline.size()), 1, true))
                ->wait_for(std::chrono::milliseconds(500));
            connection_->client->disconnect(200)->wait_for(std::chrono::milliseconds(500));
        } catch (const mqtt::exception& error) {
            qCInfo(lcFeedWork, "leaving the broker: %s", error.what());
        }
    }
    connection_.reset();
    phase_ = Phase::Idle;
    outbox_.Flush();
    outbox_.Close();
    shift_.Close();
    delete probe_;
    probe_ = nullptr;
}

void FeedWorker::EntryWritten()
{
    if (outboxOpen_)
        newest_ = std::max(newest_, outbox_.Newest());
    ReportProgress();
    Pump();
}

void FeedWorker::SetState(const run::StationState& state)
{
    if (state_ == state)
        return;
    state_ = state;
    stateDirty_ = true;
    if (stationId_.isEmpty() && !state.stationId.isEmpty()) {
        stationId_ = state.stationId;
        SetProblem(idProblem_, QString());
        Begin();
    }
    PublishState();
}

void FeedWorker::NoStation()
{
    if (!stationId_.isEmpty())
        return;
    qCWarning(lcFeedWork, "no plant feed: the station has no id (the station file's id attribute)");
    SetProblem(idProblem_, NamesProblem(settings_, QString()));
}

QString FeedWorker::Topic(const QString& leaf) const
{
    return feed::Topic(settings_.prefix, stationId_, leaf);
}

void FeedWorker::Begin()
{
    if (settings_.clientId.isEmpty())
        settings_.clientId = stationId_;
    const QString refused = NamesProblem(settings_, stationId_);
    if (!refused.isEmpty()) {
        qCWarning(lcFeedWork, "no plant feed: %s", qUtf8Printable(refused));
        SetProblem(idProblem_, refused);
        return;
    }
    outboxOpen_ = outbox_.Open(journalPath_, settings_.clientId);
    if (outboxOpen_)
        series_ = outbox_.Series();
    else
        qCWarning(lcFeedWork, "no pieces to the plant: %s", qUtf8Printable(outbox_.Problem()));
    newest_ = outbox_.Newest();
    qCInfo(lcFeedWork, "plant feed to %s", qUtf8Printable(settings_.Describe()));
    sweep_.start();
    status_.start();
    Connect();
}

void FeedWorker::Connect()
{
    if (phase_ != Phase::Idle || stationId_.isEmpty() || !idProblem_.isEmpty())
        return;
    // An address with colons (IPv6) is bracketed in the URI.
    const QString host =
        settings_.host.contains(QLatin1Char(':')) ? u'[' + settings_.host + u']' : settings_.host;
    const QString uri = QStringLiteral("%1://%2:%3")
                            .arg(settings_.tls ? QStringLiteral("ssl") : QStringLiteral("tcp"), host)
                            .arg(settings_.port);
    const int generation = ++generation_;
    auto made = std::make_unique<BrokerConnection>();
    made->generation = generation;
    made->version = version_;
    made->connectAnswers = std::make_unique<PahoAnswers>(
        postBox_, [generation](FeedWorker& worker, int64_t, bool success, int code, int reason) {
            if (success)
                worker.OnConnected(generation);
            else
                worker.OnConnectFailed(generation, code, reason, QString());
        });
    made->deliveryAnswers = std::make_unique<PahoAnswers>(
        postBox_, [generation](FeedWorker& worker, int64_t id, bool success, int code, int reason) {
            // MQTT 5: a PUBACK with a reason code of 0x80 or above is a refusal.
            if (success && reason < 0x80)
                worker.OnDelivered(generation, id);
            else
                worker.OnDeliveryFailed(generation, id, code, reason);
        });
    made->subscribeAnswers =
        std::make_unique<PahoAnswers>(postBox_, [](FeedWorker&, int64_t, bool success, int code, int reason) {
            if (!success || reason >= 0x80)
                qCWarning(lcFeedWork,
                          "the broker does not let the console follow its replay requests "
                          "(code %d, reason 0x%x)",
                          code, reason);
        });
    try {
        // No Paho persistence: the journal is the store, and the client keeps nothing on disk.
        made->client = std::make_unique<mqtt::async_client>(
            Std(uri), Std(settings_.clientId),
            mqtt::create_options(version_ == 5 ? MQTTVERSION_5 : MQTTVERSION_3_1_1), nullptr);
    } catch (const mqtt::exception& error) {
        qCWarning(lcFeedWork, "no plant feed to %s: %s", qUtf8Printable(settings_.Describe()), error.what());
        SetProblem(idProblem_, QStringLiteral("no se puede usar el servidor MQTT %1.").arg(settings_.host));
        return;
    }
    mqtt::async_client& client = *made->client;
    client.set_connection_lost_handler([box = postBox_, generation](const std::string& cause) {
        const QString text = QString::fromStdString(cause);
        box->Post([generation, text](FeedWorker& worker) { worker.OnLost(generation, text); });
    });
    client.set_disconnected_handler(
        [box = postBox_, generation](const mqtt::properties&, mqtt::ReasonCode reason) {
            box->Post([generation, reason](FeedWorker& worker) {
                worker.OnServerDisconnect(generation, int(reason));
            });
        });
    // The one message the console takes from the broker: a replay request on its own topic.
    client.set_message_callback([box = postBox_, generation](mqtt::const_message_ptr message) {
        const QString topic = QString::fromStdString(message->get_topic());
        const QByteArray payload = QByteArray::fromStdString(message->get_payload_str());
        const bool retained = message->is_retained();
        box->Post([generation, topic, payload, retained](FeedWorker& worker) {
            worker.OnMessage(generation, topic, payload, retained);
        });
    });

    made->options = std::make_unique<mqtt::connect_options>();
    mqtt::connect_options& options = *made->options;
    options.set_mqtt_version(version_ == 5 ? MQTTVERSION_5 : MQTTVERSION_3_1_1);
    // The journal, not the broker's session, keeps what is not confirmed: each connection starts
    // clean and sends again from the outbox's place.
    if (version_ == 5)
        options.set_clean_start(true);
    else
        options.set_clean_session(true);
    options.set_keep_alive_interval(settings_.keepAliveSeconds);
    options.set_connect_timeout(kConnectTimeoutSeconds);
    options.set_automatic_reconnect(false);
    options.set_max_inflight(kMaxInFlight + 8);  // the state and the offline message beside the entries
    if (!settings_.user.isEmpty())
        options.set_user_name(Std(settings_.user));
    if (!settings_.password.isEmpty())
        options.set_password(Std(settings_.password));
    // Each connection has a session number of its own, carried by its birth and by its will, so a
    // consumer tells this connection's death from an earlier one's will.
    session_ = std::max<int64_t>(QDateTime::currentMSecsSinceEpoch(), session_ + 1);
    const QByteArray offline = OfflinePayload(stationId_, session_, series_);
    options.set_will(mqtt::will_options(Std(Topic(QStringLiteral("state"))), offline.constData(),
                                        size_t(offline.size()), 1, true));
    if (settings_.tls) {
        // The broker proves who it is: its certificate must chain to the CA (the given file, or
        // the system's) and name the host.
        made->ssl = std::make_unique<mqtt::ssl_options>();
        mqtt::ssl_options& ssl = *made->ssl;
        ssl.set_enable_server_cert_auth(true);
        ssl.set_verify(true);
        if (!settings_.caFile.isEmpty())
            ssl.set_trust_store(Std(settings_.caFile));
        if (!settings_.certFile.isEmpty())
            ssl.set_key_store(Std(settings_.certFile));
        if (!settings_.keyFile.isEmpty())
            ssl.set_private_key(Std(settings_.keyFile));
        // No TLS error handler: Paho may still call it from its own thread after the connection's
        // failure was answered and its objects destroyed. Why a certificate was not taken comes
        // from a handshake of the feed's own (ProbeTls).
        options.set_ssl(ssl);
    }
    connection_ = std::move(made);
    phase_ = Phase::Connecting;
    refused_ = false;
    dropping_ = false;
    silence_.start((kConnectTimeoutSeconds + 5) * 1000);
    try {
        client.connect(*connection_->options, nullptr, *connection_->connectAnswers);
    } catch (const mqtt::exception& error) {
        Drop(QStringLiteral("connecting: %1").arg(QString::fromUtf8(error.what())));
    }
}

void FeedWorker::OnConnected(int generation)
{
    if (generation != generation_ || phase_ != Phase::Connecting)
        return;
    phase_ = Phase::Connected;
    silence_.stop();
    steady_.start();
    connectedSince_ = NowUtc();
    qCInfo(lcFeedWork, "connected to %s (MQTT %s, session %lld); sending from journal entry %lld",
           qUtf8Printable(settings_.Describe()), version_ == 5 ? "5" : "3.1.1",
           static_cast<long long>(session_), static_cast<long long>(outbox_.Cursor() + 1));
    SetProblem(connectProblem_, QString());
    if (!outboxOpen_ && (outboxOpen_ = outbox_.Open(journalPath_, settings_.clientId)))
        series_ = outbox_.Series();
    // What the broker had not confirmed goes again, in order.
    outbox_.Rewind();
    stateInFlight_ = false;
    stateDirty_ = true;
    birthDue_ = true;
    // The retained summary may be stale (pieces booked while the console was away, a shift that
    // began meanwhile): the shift is read again and goes out after the state and the entries.
    shiftInFlight_ = false;
    ReadShift();
    // The plant's replay requests, and the station's own state: a console of another journal
    // publishing there has the same station id.
    try {
        connection_->client->subscribe(Std(Topic(QStringLiteral("replay"))), 1, nullptr,
                                       *connection_->subscribeAnswers);
        connection_->client->subscribe(Std(Topic(QStringLiteral("state"))), 1, nullptr,
                                       *connection_->subscribeAnswers);
    } catch (const mqtt::exception& error) {
        qCInfo(lcFeedWork, "following replay requests and the state: %s", error.what());
    }
    PublishState();
    Pump();
    PublishShift();
    ReportProgress();
}

void FeedWorker::OnConnectFailed(int generation, int code, int reason, const QString&)
{
    if (generation != generation_ || phase_ != Phase::Connecting)
        return;
    // MQTT 5: Paho gives the CONNACK's reason code as the failure's code.
    if (version_ == 5 && reason == 0 && code >= 0x80)
        reason = code;
    connection_.reset();
    phase_ = Phase::Idle;
    silence_.stop();
    if (version_ == 5 && RefusesVersion5(code, reason)) {
        version_ = 4;
        qCWarning(lcFeedWork,
                  "the broker %s does not speak MQTT 5: the feed goes on in MQTT 3.1.1, where a publish the "
                  "broker refuses cannot be told from one it took",
                  qUtf8Printable(settings_.Describe()));
        Connect();
        return;
    }
    if (RefusesLogin(code, reason)) {
        // A warning the first time; the retries that follow are refused alike.
        if (connectProblem_.isEmpty())
            qCWarning(lcFeedWork, "the broker %s refused the login (code %d, reason 0x%x)",
                      qUtf8Printable(settings_.Describe()), code, reason);
        else
            qCInfo(lcFeedWork, "refused again (code %d, reason 0x%x)", code, reason);
        SetProblem(
            connectProblem_,
            QStringLiteral("el servidor MQTT %1 rechaza el usuario o la contraseña.").arg(settings_.host));
    } else if (RefusesClientId(code, reason)) {
        if (connectProblem_.isEmpty())
            qCWarning(lcFeedWork, "the broker %s refused the client id %s",
                      qUtf8Printable(settings_.Describe()), qUtf8Printable(settings_.clientId));
        SetProblem(connectProblem_,
                   QStringLiteral("el servidor MQTT %1 no acepta el identificador de cliente %2.")
                       .arg(settings_.host, settings_.clientId));
    } else {
        qCInfo(lcFeedWork, "cannot connect to %s: code %d, reason 0x%x", qUtf8Printable(settings_.Describe()),
               code, reason);
        if (settings_.tls)
            ProbeTls();
    }
    RetryLater();
}

void FeedWorker::OnLost(int generation, const QString& cause)
{
    if (generation != generation_ || phase_ == Phase::Idle)
        return;
    if (phase_ == Phase::Connected)
        DropLater(QStringLiteral("lost: %1").arg(cause));
    else
        Drop(QStringLiteral("lost: %1").arg(cause));
}

void FeedWorker::OnServerDisconnect(int generation, int reason)
{
    if (generation != generation_)
        return;
    if (reason == mqtt::SESSION_TAKEN_OVER) {
        if (takeoverProblem_.isEmpty())
            qCWarning(lcFeedWork, "the broker %s gave the connection to another client with the id %s",
                      qUtf8Printable(settings_.Describe()), qUtf8Printable(settings_.clientId));
        SetProblem(takeoverProblem_,
                   QStringLiteral(
                       "el servidor MQTT %1 dio la conexión a otro cliente con el mismo identificador (%2).")
                       .arg(settings_.host, settings_.clientId));
    }
    Drop(QStringLiteral("the broker ended the connection (reason 0x%1)").arg(reason, 0, 16));
}

void FeedWorker::Drop(const QString& why)
{
    const bool wasConnected = phase_ == Phase::Connected;
    if (wasConnected)
        qCWarning(lcFeedWork, "lost the broker %s: %s", qUtf8Printable(settings_.Describe()),
                  qUtf8Printable(why));
    else
        qCInfo(lcFeedWork, "no connection to %s: %s", qUtf8Printable(settings_.Describe()),
               qUtf8Printable(why));
    connection_.reset();
    phase_ = Phase::Idle;
    silence_.stop();
    steady_.stop();
    shiftCheck_.stop();
    stateInFlight_ = false;
    shiftInFlight_ = false;
    outbox_.Rewind();
    ReportProgress();
    RetryLater();
}

void FeedWorker::OnDelivered(int generation, int64_t id)
{
    if (generation != generation_ || phase_ != Phase::Connected)
        return;
    if (id == kStateContext) {
        stateInFlight_ = false;
        PublishState();
    } else if (id == kShiftContext) {
        shiftInFlight_ = false;
        PublishShift();
    } else if (id > 0) {
        if (!outbox_.Acknowledge(id))
            qCWarning(lcFeedWork, "%s", qUtf8Printable(outbox_.Problem()));
        SetProblem(publishProblem_, QString());
        ReportProgress();
    }
    ArmSilence();
    Pump();
}

void FeedWorker::OnDeliveryFailed(int generation, int64_t id, int code, int reason)
{
    if (generation != generation_ || phase_ != Phase::Connected)
        return;
    if (reason >= 0x80) {
        // The broker refused it (MQTT 5): the cursor stays, nothing more goes on this connection,
        // and the next one tries again after the pause.
        const QString topic = id == kStateContext   ? Topic(QStringLiteral("state"))
                              : id == kShiftContext ? Topic(QStringLiteral("shift"))
                                                    : QString();
        QString where = topic;
        if (where.isEmpty()) {
            const std::optional<JournalEntry> entry = outbox_.Entry(id);
            where = entry ? EntryTopic(settings_.prefix, *entry) : Topic(QStringLiteral("pieces"));
        }
        if (publishProblem_.isEmpty())
            qCWarning(lcFeedWork, "the broker %s refuses what the console publishes on %s (reason 0x%x)",
                      qUtf8Printable(settings_.Describe()), qUtf8Printable(where), reason);
        else
            qCInfo(lcFeedWork, "refused again on %s (reason 0x%x)", qUtf8Printable(where), reason);
        SetProblem(publishProblem_, QStringLiteral("el servidor no deja publicar en %1.").arg(where));
        refused_ = true;
        Drop(QStringLiteral("a publish refused"));
        return;
    }
    // A failure on a live connection: start again from the cursor on a new one.
    DropLater(QStringLiteral("journal entry %1 not confirmed (code %2)").arg(id).arg(code));
}

void FeedWorker::OnMessage(int generation, const QString& topic, const QByteArray& payload, bool retained)
{
    if (generation != generation_ || phase_ != Phase::Connected)
        return;
    if (topic == Topic(QStringLiteral("state"))) {
        // Another console under this station id: a state of another journal's series, online or
        // the will of a connection made in the last minutes (a session is its connection's time).
        // The broker takes the connection from one to give it to the other, and back.
        const QJsonObject state = QJsonDocument::fromJson(payload).object();
        const QString series = state.value(QStringLiteral("series")).toString();
        const bool recent =
            QDateTime::currentMSecsSinceEpoch() - state.value(QStringLiteral("session")).toInteger() <
            kClashWindowMs;
        if ((state.value(QStringLiteral("online")).toBool() || recent) && !series.isEmpty() &&
            !series_.isEmpty() && series != series_) {
            if (takeoverProblem_.isEmpty())
                qCWarning(lcFeedWork, "another console (journal series %s) publishes as the station %s",
                          qUtf8Printable(series), qUtf8Printable(stationId_));
            SetProblem(takeoverProblem_,
                       QStringLiteral("otra consola publica también como la estación %1; cada "
                                      "consola necesita un identificador propio.")
                           .arg(stationId_));
        }
        return;
    }
    if (topic != Topic(QStringLiteral("replay")))
        return;
    // A kept request would be answered again at every connection: only live ones are taken.
    if (retained) {
        qCInfo(lcFeedWork, "a retained replay request on %s is not taken", qUtf8Printable(topic));
        return;
    }
    const QJsonObject request = QJsonDocument::fromJson(payload).object();
    const QString series = request.value(QStringLiteral("series")).toString();
    const int64_t from = request.value(QStringLiteral("from")).toInteger(0);
    if (series != series_ || from < 1) {
        qCInfo(lcFeedWork, "a replay request not for this journal (series %s, from %lld) is not taken",
               qUtf8Printable(series), static_cast<long long>(from));
        return;
    }
    if (sinceReplay_.isValid() && sinceReplay_.elapsed() < kReplayIntervalMs) {
        qCWarning(lcFeedWork, "a replay from seq %lld is not taken: one was taken less than %d s ago",
                  static_cast<long long>(from), kReplayIntervalMs / 1000);
        return;
    }
    sinceReplay_.start();
    qCWarning(lcFeedWork, "the plant asked for the entries from seq %lld again",
              static_cast<long long>(from));
    outbox_.ReplayFrom(from);
    Pump();
}

void FeedWorker::DropLater(const QString& why)
{
    // The connection is going (the client refused a publish, a delivery failed, Paho says the
    // link is lost). Paho tells of it from more than one thread: a refusal the broker sent just
    // before (a PUBACK 0x87) may come a moment after. Nothing more is sent meanwhile.
    if (refused_ && dropping_)
        return;
    refused_ = true;
    dropping_ = true;
    const int generation = generation_;
    QTimer::singleShot(kDropAfterMs, this, [this, generation, why] {
        if (generation == generation_ && phase_ == Phase::Connected)
            Drop(why);
    });
}

void FeedWorker::RetryLater()
{
    if (retry_.isActive())
        return;
    retry_.start(retryMs_);
    retryMs_ = qMin(retryMs_ * 2, kLastRetryMs);
}

void FeedWorker::ArmSilence()
{
    // One and a half keep-alives without a confirmation while one is awaited: the connection is
    // as good as lost, whether the client noticed or not.
    if (outbox_.InFlight() == 0 && !stateInFlight_ && !shiftInFlight_) {
        silence_.stop();
        return;
    }
    silence_.start(settings_.keepAliveSeconds * 1500);
}

void FeedWorker::Pump()
{
    if (phase_ != Phase::Connected || refused_)
        return;
    if (!outboxOpen_ && !(outboxOpen_ = outbox_.Open(journalPath_, settings_.clientId)))
        return;
    const bool idle = outbox_.InFlight() == 0 && !stateInFlight_ && !shiftInFlight_;
    while (outbox_.InFlight() < size_t(kMaxInFlight)) {
        const std::vector<JournalEntry> entries = outbox_.Next(kMaxInFlight - int(outbox_.InFlight()));
        if (entries.empty())
            break;
        // A shift that began before its timer was due: the new one is read first, so its pieces
        // among these entries count in it.
        if (shift_.Known() && shift_.Over(QDateTime::currentDateTime()))
            ReadShift();
        for (const JournalEntry& entry : entries) {
            newest_ = std::max(newest_, entry.id);
            if (!Publish(EntryTopic(settings_.prefix, entry), Payload(entry, series_), false, entry.id)) {
                DropLater(QStringLiteral("the client refused a message"));
                return;
            }
            if (shift_.Take(entry))
                shiftDirty_ = true;
        }
    }
    if (outbox_.InFlight() == 0)
        outbox_.Flush();
    PublishShift();
    if (idle || !silence_.isActive())
        ArmSilence();
}

void FeedWorker::PublishState()
{
    if (phase_ != Phase::Connected || refused_ || !state_ || stateInFlight_ || !stateDirty_)
        return;
    FeedStatus status;
    status.session = session_;
    status.birth = birthDue_;
    status.connectedSince = connectedSince_;
    status.series = series_;
    status.confirmed = outbox_.Cursor();
    status.waiting = std::max<int64_t>(0, newest_ - outbox_.Cursor());
    run::StationState state = *state_;
    if (state.stationId.isEmpty())
        state.stationId = stationId_;
    const QByteArray payload = StatePayload(state, NowUtc(), status);
    if (!Publish(Topic(QStringLiteral("state")), payload, true, kStateContext)) {
        DropLater(QStringLiteral("the client refused a message"));
        return;
    }
    statusCursor_ = status.confirmed;
    stateInFlight_ = true;
    stateDirty_ = false;
    birthDue_ = false;
    if (!silence_.isActive())
        ArmSilence();
}

void FeedWorker::ReadShift()
{
    if (!shift_.Enabled())
        return;
    if (shift_.Read(journalPath_, stationId_, QDateTime::currentDateTime())) {
        shiftDirty_ = true;
        shiftProblem_.clear();
    } else if (shift_.Problem() != shiftProblem_) {
        // Once per cause: it is tried again every kShiftCheckMs.
        shiftProblem_ = shift_.Problem();
        qCWarning(lcFeedWork, "no shift summary: %s", qUtf8Printable(shiftProblem_));
    }
    ArmShiftCheck();
}

void FeedWorker::ArmShiftCheck()
{
    const qint64 left = shift_.Known() ? shift_.MsLeft(QDateTime::currentDateTime()) : kShiftCheckMs;
    shiftCheck_.start(int(std::clamp<qint64>(left, 1, kShiftCheckMs)));
}

void FeedWorker::OnShiftCheck()
{
    if (phase_ != Phase::Connected)
        return;
    if (!shift_.Known() || shift_.Over(QDateTime::currentDateTime()))
        ReadShift();
    else
        ArmShiftCheck();
    PublishShift();
}

void FeedWorker::PublishShift()
{
    if (phase_ != Phase::Connected || refused_ || !shift_.Known() || shiftInFlight_ || !shiftDirty_)
        return;
    const QByteArray payload =
        ShiftPayload(shift_.Tally(), stationId_, state_ ? state_->stationName : QString(), series_, NowUtc());
    if (!Publish(Topic(QStringLiteral("shift")), payload, true, kShiftContext)) {
        DropLater(QStringLiteral("the client refused a message"));
        return;
    }
    shiftInFlight_ = true;
    shiftDirty_ = false;
    if (!silence_.isActive())
        ArmSilence();
}

bool FeedWorker::Publish(const QString& topic, const QByteArray& payload, bool retained, int64_t id)
{
    if (connection_ == nullptr)
        return false;
    try {
        connection_->client->publish(
            mqtt::make_message(Std(topic), payload.constData(), size_t(payload.size()), 1, retained),
            Context(id), *connection_->deliveryAnswers);
        return true;
    } catch (const mqtt::exception& error) {
        qCWarning(lcFeedWork, "publishing to %s: %s", qUtf8Printable(topic), error.what());
        return false;
    }
}

void FeedWorker::ProbeTls()
{
    // Paho says only that the connection failed. A handshake of our own, with the same CA and
    // host name, says why the broker's certificate was not taken.
    if (probe_ != nullptr)
        return;
    probe_ = new QSslSocket(this);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (!settings_.caFile.isEmpty())
        configuration.setCaCertificates(QSslCertificate::fromPath(settings_.caFile));
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    probe_->setSslConfiguration(configuration);
    QSslSocket* probe = probe_;
    auto finish = [this, probe] {
        if (probe_ != probe)
            return;
        probe_ = nullptr;
        probe->abort();
        probe->deleteLater();
    };
    connect(probe, &QSslSocket::sslErrors, this, [this, finish](const QList<QSslError>& errors) {
        QString why;
        for (const QSslError& error : errors) {
            switch (error.error()) {
            case QSslError::CertificateExpired:
                why = QStringLiteral("su certificado caducó el %1")
                          .arg(error.certificate().expiryDate().toUTC().toString(Qt::ISODate));
                break;
            case QSslError::CertificateNotYetValid:
                why = QStringLiteral("su certificado aún no es válido");
                break;
            case QSslError::HostNameMismatch:
                if (why.isEmpty())
                    why = QStringLiteral("su certificado no es del nombre %1").arg(settings_.host);
                break;
            default:
                if (why.isEmpty())
                    why = QStringLiteral("su certificado no es de confianza (%1)").arg(error.errorString());
                break;
            }
        }
        if (!why.isEmpty()) {
            if (connectProblem_.isEmpty())
                qCWarning(lcFeedWork, "the broker %s is not trusted: %s",
                          qUtf8Printable(settings_.Describe()), qUtf8Printable(errors.front().errorString()));
            SetProblem(connectProblem_,
                       QStringLiteral("no se confía en el servidor MQTT %1: %2.").arg(settings_.host, why));
        }
        finish();
    });
    connect(probe, &QSslSocket::encrypted, this, finish);
    connect(probe, &QSslSocket::errorOccurred, this, finish);
    QTimer::singleShot(kConnectTimeoutSeconds * 1000, probe, finish);
    probe->connectToHostEncrypted(settings_.host, quint16(settings_.port));
}

void FeedWorker::ReportProgress()
{
    if (!progress_.isActive())
        progress_.start();
}

void FeedWorker::SetProblem(QString& slot, const QString& problem)
{
    slot = problem;
    EmitProblem();
}

void FeedWorker::EmitProblem()
{
    QString now;
    for (const QString* slot : {&idProblem_, &connectProblem_, &publishProblem_, &takeoverProblem_})
        if (now.isEmpty())
            now = *slot;
    if (now == shown_)
        return;
    shown_ = now;
    emit ProblemChanged(shown_);
}

}  // namespace feed
