#include "feed/plant_feed.h"

#include "feed/payload.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QMetaObject>
#include <functional>
#include <mqtt/async_client.h>
#include <mutex>

namespace feed {

namespace {
// Integrators follow the feed with QT_LOGGING_RULES="corvalen.feed.info=true"; problems are
// warnings and show without it.
Q_LOGGING_CATEGORY(lcFeed, "corvalen.feed", QtWarningMsg)

// MQTT 3.1.1 CONNACK: 4 bad user name or password, 5 not authorised.
bool LoginRefused(int code) { return code == 4 || code == 5; }

std::string Std(const QString& text) { return text.toStdString(); }

void* Context(int64_t value) { return reinterpret_cast<void*>(static_cast<intptr_t>(value)); }
int64_t FromContext(void* context) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(context)); }

}  // namespace

// The way from Paho's threads to the feed: work is queued to the feed's thread while the feed
// lives; after Close nothing more is queued, and what was queued dies with the feed.
class PostBox {
public:
    explicit PostBox(PlantFeed* feed) : feed_(feed) {}
    void Post(std::function<void(PlantFeed&)> work)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (feed_ == nullptr)
            return;
        PlantFeed* feed = feed_;
        QMetaObject::invokeMethod(
            feed, [feed, work = std::move(work)] { work(*feed); }, Qt::QueuedConnection);
    }
    void Close()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        feed_ = nullptr;
    }

private:
    std::mutex mutex_;
    PlantFeed* feed_;
};

// Paho's answer to an action (a connect, a publish), read on Paho's thread and posted.
class PahoListener final : public mqtt::iaction_listener {
public:
    using Answer =
        std::function<void(PlantFeed&, int64_t context, bool success, int code, const QString& message)>;
    PahoListener(std::shared_ptr<PostBox> box, Answer answer)
        : box_(std::move(box)), answer_(std::move(answer))
    {}
    void on_success(const mqtt::token& token) override { Forward(token, true); }
    void on_failure(const mqtt::token& token) override { Forward(token, false); }

private:
    void Forward(const mqtt::token& token, bool success)
    {
        const int64_t context = FromContext(token.get_user_context());
        const int code = token.get_return_code();
        const QString message = QString::fromStdString(mqtt::exception::error_str(code));
        box_->Post([answer = answer_, context, success, code, message](PlantFeed& feed) {
            answer(feed, context, success, code, message);
        });
    }

    std::shared_ptr<PostBox> box_;
    Answer answer_;
};

PlantFeed::PlantFeed(FeedSettings settings, QString journalPath, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), journalPath_(std::move(journalPath)),
      postBox_(std::make_shared<PostBox>(this))
{
    connectListener_ = std::make_unique<PahoListener>(
        postBox_, [](PlantFeed& feed, int64_t attempt, bool success, int code, const QString& message) {
            if (success)
                feed.OnConnected(int(attempt));
            else
                feed.OnConnectFailed(int(attempt), code, message);
        });
    deliveryListener_ = std::make_unique<PahoListener>(
        postBox_, [](PlantFeed& feed, int64_t id, bool success, int, const QString&) {
            if (success)
                feed.OnDelivered(id);
            else
                feed.OnDeliveryFailed(id);
        });
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &PlantFeed::Connect);
    sweep_.setInterval(2000);
    connect(&sweep_, &QTimer::timeout, this, &PlantFeed::Pump);
}

PlantFeed::~PlantFeed()
{
    retry_.stop();
    sweep_.stop();
    postBox_->Close();
    if (client_ == nullptr)
        return;
    try {
        // A console that closes says so itself: the broker keeps the will for a silent one.
        if (connected_) {
            const QByteArray offline = OfflinePayload(stationId_);
            client_
                ->publish(mqtt::make_message(Std(StationTopic(QStringLiteral("state"))), offline.constData(),
                                             size_t(offline.size()), 1, true))
                ->wait_for(std::chrono::milliseconds(500));
            client_->disconnect(200)->wait_for(std::chrono::milliseconds(500));
        }
    } catch (const mqtt::exception& error) {
        qCInfo(lcFeed, "leaving the broker: %s", error.what());
    }
    try {
        client_->disable_callbacks();
    } catch (const mqtt::exception& error) {
        // Paho refuses while a connection is being made. Its answers still go nowhere: the post
        // box is closed, and the client is destroyed before the listeners.
        qCInfo(lcFeed, "leaving the broker while connecting: %s", error.what());
    }
    client_.reset();
}

void PlantFeed::EntryWritten() { Pump(); }

void PlantFeed::SetState(const run::StationState& state)
{
    if (state_ == state)
        return;
    state_ = state;
    stateSent_ = false;
    if (stationId_.isEmpty() && !state.stationId.isEmpty()) {
        stationId_ = state.stationId;
        Begin();
    }
    PublishState();
}

void PlantFeed::Begin()
{
    if (settings_.clientId.isEmpty())
        settings_.clientId = stationId_;
    outboxOpen_ = outbox_.Open(journalPath_, settings_.clientId);
    if (!outboxOpen_)
        qCWarning(lcFeed, "no pieces to the plant: %s", qUtf8Printable(outbox_.Problem()));

    // An address with colons (IPv6) is bracketed in the URI.
    const QString host =
        settings_.host.contains(QLatin1Char(':')) ? u'[' + settings_.host + u']' : settings_.host;
    const QString uri = QStringLiteral("%1://%2:%3")
                            .arg(settings_.tls ? QStringLiteral("ssl") : QStringLiteral("tcp"), host)
                            .arg(settings_.port);
    try {
        // No Paho persistence: the journal is the store, and the client keeps nothing on disk.
        client_ = std::make_unique<mqtt::async_client>(Std(uri), Std(settings_.clientId), nullptr);
    } catch (const mqtt::exception& error) {
        qCWarning(lcFeed, "no plant feed to %s: %s", qUtf8Printable(settings_.Describe()), error.what());
        SetProblem(QStringLiteral("no se puede usar el servidor MQTT %1.").arg(settings_.host));
        return;
    }
    client_->set_connection_lost_handler([box = postBox_](const std::string& cause) {
        const QString text = QString::fromStdString(cause);
        box->Post([text](PlantFeed& feed) { feed.OnLost(text); });
    });
    qCInfo(lcFeed, "plant feed to %s", qUtf8Printable(settings_.Describe()));
    sweep_.start();
    Connect();
}

void PlantFeed::Connect()
{
    if (client_ == nullptr || connected_ || connecting_)
        return;
    mqtt::connect_options options;
    options.set_mqtt_version(MQTTVERSION_3_1_1);
    // The journal, not the broker's session, keeps what is not confirmed: each connection starts clean
    // and sends again from the outbox's place.
    options.set_clean_session(true);
    options.set_keep_alive_interval(settings_.keepAliveSeconds);
    options.set_connect_timeout(10);
    options.set_automatic_reconnect(false);
    options.set_max_inflight(kMaxInFlight + 8);  // the state and the offline message beside the entries
    if (!settings_.user.isEmpty())
        options.set_user_name(Std(settings_.user));
    if (!settings_.password.isEmpty())
        options.set_password(Std(settings_.password));
    const QByteArray offline = OfflinePayload(stationId_);
    options.set_will(mqtt::will_options(Std(StationTopic(QStringLiteral("state"))), offline.constData(),
                                        size_t(offline.size()), 1, true));
    if (settings_.tls) {
        // The broker proves who it is: its certificate must chain to the CA (the given file, or the
        // system's) and name the host.
        mqtt::ssl_options ssl;
        ssl.set_enable_server_cert_auth(true);
        ssl.set_verify(true);
        if (!settings_.caFile.isEmpty())
            ssl.set_trust_store(Std(settings_.caFile));
        if (!settings_.certFile.isEmpty())
            ssl.set_key_store(Std(settings_.certFile));
        if (!settings_.keyFile.isEmpty())
            ssl.set_private_key(Std(settings_.keyFile));
        // No TLS error handler: Paho C++ 1.2 keeps a pointer to the ssl_options it was set on, and
        // connect_options holds a copy, so OpenSSL's errors would be handed to a destroyed object.
        options.set_ssl(std::move(ssl));
    }
    connecting_ = true;
    ++attempt_;
    try {
        client_->connect(options, Context(attempt_), *connectListener_);
    } catch (const mqtt::exception& error) {
        connecting_ = false;
        qCInfo(lcFeed, "connecting to the broker: %s", error.what());
        RetryLater();
    }
}

void PlantFeed::OnConnected(int attempt)
{
    if (attempt != attempt_)
        return;
    connecting_ = false;
    connected_ = true;
    retryMs_ = kFirstRetryMs;
    qCInfo(lcFeed, "connected to %s; sending from journal entry %lld", qUtf8Printable(settings_.Describe()),
           static_cast<long long>(outbox_.Cursor() + 1));
    SetProblem(QString());
    if (!outboxOpen_)
        outboxOpen_ = outbox_.Open(journalPath_, settings_.clientId);
    // What the broker had not confirmed goes again, in order.
    outbox_.Rewind();
    stateSent_ = false;
    emit ConnectedChanged(true);
    PublishState();
    Pump();
}

void PlantFeed::OnConnectFailed(int attempt, int code, const QString& message)
{
    if (attempt != attempt_)
        return;
    connecting_ = false;
    if (LoginRefused(code)) {
        // A warning the first time; the retries that follow are refused alike.
        if (problem_.isEmpty())
            qCWarning(lcFeed, "the broker %s refused the login (code %d)",
                      qUtf8Printable(settings_.Describe()), code);
        else
            qCInfo(lcFeed, "refused again (code %d)", code);
        SetProblem(
            QStringLiteral("el servidor MQTT %1 rechaza el usuario o la contraseña.").arg(settings_.host));
    } else {
        qCInfo(lcFeed, "cannot connect to %s: code %d %s", qUtf8Printable(settings_.Describe()), code,
               qUtf8Printable(message));
    }
    RetryLater();
}

void PlantFeed::OnLost(const QString& cause)
{
    if (!connected_)
        return;
    connected_ = false;
    qCWarning(lcFeed, "lost the broker %s: %s", qUtf8Printable(settings_.Describe()), qUtf8Printable(cause));
    outbox_.Rewind();
    emit ConnectedChanged(false);
    RetryLater();
}

void PlantFeed::OnDelivered(int64_t id)
{
    if (id > 0 && !outbox_.Acknowledge(id))
        qCWarning(lcFeed, "%s", qUtf8Printable(outbox_.Problem()));
    Pump();
}

void PlantFeed::OnDeliveryFailed(int64_t id)
{
    // A lost connection fails what was in flight; OnLost starts again from the outbox's place.
    // A failure on a live connection does the same, at once.
    qCInfo(lcFeed, "journal entry %lld not confirmed", static_cast<long long>(id));
    if (connected_ && id > 0) {
        outbox_.Rewind();
        Pump();
    }
}

void PlantFeed::RetryLater()
{
    if (retry_.isActive())
        return;
    retry_.start(retryMs_);
    retryMs_ = qMin(retryMs_ * 2, kLastRetryMs);
}

void PlantFeed::Pump()
{
    if (!connected_)
        return;
    if (!outboxOpen_ && !(outboxOpen_ = outbox_.Open(journalPath_, settings_.clientId)))
        return;
    while (outbox_.InFlight() < size_t(kMaxInFlight)) {
        const std::vector<JournalEntry> entries = outbox_.Next(kMaxInFlight - int(outbox_.InFlight()));
        if (entries.empty())
            return;
        for (const JournalEntry& entry : entries) {
            if (!Publish(EntryTopic(settings_.prefix, entry), Payload(entry), false, entry.id)) {
                OnLost(QStringLiteral("the client refused a message"));
                return;
            }
        }
    }
}

void PlantFeed::PublishState()
{
    if (!connected_ || !state_ || stateSent_)
        return;
    const QString station = state_->stationId.isEmpty() ? stationId_ : state_->stationId;
    const QByteArray payload =
        StatePayload(*state_, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    stateSent_ = Publish(Topic(settings_.prefix, station, QStringLiteral("state")), payload, true, 0);
    if (!stateSent_)
        OnLost(QStringLiteral("the client refused a message"));
}

bool PlantFeed::Publish(const QString& topic, const QByteArray& payload, bool retained, int64_t id)
{
    // A client that already knows its link is gone refuses the message: not handed over at all.
    if (!client_->is_connected())
        return false;
    try {
        client_->publish(
            mqtt::make_message(Std(topic), payload.constData(), size_t(payload.size()), 1, retained),
            Context(id), *deliveryListener_);
        return true;
    } catch (const mqtt::exception& error) {
        qCInfo(lcFeed, "publishing to %s: %s", qUtf8Printable(topic), error.what());
        return false;
    }
}

void PlantFeed::SetProblem(const QString& problem)
{
    if (problem == problem_)
        return;
    problem_ = problem;
    emit ProblemChanged(problem_);
}

QString PlantFeed::StationTopic(const QString& leaf) const
{
    return Topic(settings_.prefix, stationId_, leaf);
}

}  // namespace feed
