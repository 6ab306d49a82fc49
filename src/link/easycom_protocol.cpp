#include "link/easycom_protocol.h"

#include "common/helpers.h"
#include "link/easycom.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <deque>

namespace plc {

namespace {

// Read results of the vendor library.
constexpr int32_t kEasyComDone = 0;
constexpr int32_t kEasyComNotRead = 2;  // the one status that voids the running value

int32_t EasyComBufferAsInt32()
{
    uint32_t raw = 0;
    for (int i = 0; i < 4; ++i)
        raw |= static_cast<uint32_t>(EasyComBuffer[i]) << (8 * i);
    return static_cast<int32_t>(raw);
}

uint16_t EasyComBufferAsUInt16() { return static_cast<uint16_t>(EasyComBuffer[0] | (EasyComBuffer[1] << 8)); }

// The thread on which the vendor's calls are made, one for the program: the library keeps one
// port for all stations, and its calls follow each other in the order they were asked for.
QObject* LibraryThread()
{
    static QThread* thread = nullptr;
    static QObject* context = nullptr;
    if (thread == nullptr) {
        thread = new QThread;
        thread->setObjectName(QStringLiteral("easycom"));
        context = new QObject;
        context->moveToThread(thread);
        thread->start();
        qAddPostRoutine([] {
            // A call that hangs in the library must not hold the program's end for ever.
            thread->quit();
            thread->wait(3000);
        });
    }
    return context;
}

// No library to talk through: every call fails as on a port that is not open.
class NoEasyCom final : public EasyCom {
public:
    int32_t Open_ComPort(uint8_t, int32_t) override { return kNotOpen; }
    int32_t Close_ComPort() override { return kEasyComDone; }
    int32_t Read_Object_Value(int32_t, int32_t, int32_t, void*) override { return kNotOpen; }
    int32_t Write_Object_Value(int32_t, int32_t, int32_t, int32_t, void*) override { return kNotOpen; }
    bool IsSimulated() const override { return false; }
    bool CallsMayWait() const override { return false; }

private:
    static constexpr int32_t kNotOpen = 2;
};

struct StateWords {
    int32_t guardStatus = 0;
    uint16_t guard = 0;
    int32_t runningStatus = 0;
    uint16_t running = 0;
};

}  // namespace

// Makes the library's calls: at once on the station's clock, or on the library's thread; a
// cancel (or the end of the protocol) drops the answers still to come.
class EasyComProtocol::Calls {
public:
    explicit Calls(Clock& clock)
        : timer_(clock.MakeTimer([this] {
              // In the order they were asked for; a cancel drops those still waiting.
              while (!pending_.empty()) {
                  const std::function<void()> call = std::move(pending_.front());
                  pending_.pop_front();
                  call();
              }
          })),
          alive_(std::make_shared<bool>(true))
    {}
    ~Calls() { *alive_ = false; }

    void Run(bool onItsThread, std::function<void()> work, std::function<void()> then)
    {
        if (!onItsThread) {
            pending_.push_back([work = std::move(work), then = std::move(then)] {
                if (work)
                    work();
                then();
            });
            timer_->Start(0);
            return;
        }
        QMetaObject::invokeMethod(
            LibraryThread(),
            [this, work = std::move(work), then = std::move(then), alive = alive_, generation = generation_] {
                work();
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [this, then, alive, generation] {
                        if (*alive && generation == generation_)
                            then();
                    },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }

    // Fire and forget, in order after the calls already asked for.
    void RunAndForget(bool onItsThread, std::function<void()> work)
    {
        if (onItsThread)
            QMetaObject::invokeMethod(LibraryThread(), std::move(work), Qt::QueuedConnection);
        else
            work();
    }

    void Cancel()
    {
        pending_.clear();
        timer_->Stop();
        ++generation_;
    }

private:
    std::unique_ptr<Timer> timer_;
    std::deque<std::function<void()>> pending_;
    std::shared_ptr<bool> alive_;
    uint64_t generation_ = 0;
};

EasyComProtocol::EasyComProtocol(PlcStationLink& station)
    : station_(station), calls_(std::make_unique<Calls>(*station.environment.clock))
{}

EasyComProtocol::~EasyComProtocol() = default;

template <class Result>
void EasyComProtocol::Call(std::function<Result(EasyCom&)> call, std::function<void(Result)> done)
{
    static NoEasyCom none;
    EasyCom* library = library_ != nullptr ? library_ : &none;
    auto result = std::make_shared<Result>();
    calls_->Run(
        library->CallsMayWait(), [library, call = std::move(call), result] { *result = call(*library); },
        [done = std::move(done), result] { done(*result); });
}

void EasyComProtocol::Later(std::function<void()> done) { calls_->Run(false, nullptr, std::move(done)); }

void EasyComProtocol::Open(std::function<void(const PlcOpened&)> done)
{
    calls_->Cancel();
    const int32_t port = station_.settings.portNumber;
    // The library takes the port as one byte: a number that does not fit would open another
    // port, so it is not passed on.
    if (port < 0 || port > 255) {
        Later([done] { done(PlcOpened{}); });
        return;
    }
    // No library, no machine: the built-in one stands in only when it was chosen.
    QString missing;
    EasyCom* library =
        station_.environment.easyCom != nullptr ? station_.environment.easyCom->Library(missing) : nullptr;
    if (library == nullptr) {
        Later([done, missing] { done(PlcOpened{-1, false, missing}); });
        return;
    }
    library_ = library;
    const int32_t baudRate = station_.settings.baudRate;
    const bool simulated = library->IsSimulated();
    Call<int32_t>([port, baudRate](EasyCom& lib) { return lib.Open_ComPort(uint8_t(port), baudRate); },
                  [done, simulated](int32_t code) { done(PlcOpened{code, simulated, QString()}); });
}

void EasyComProtocol::Close()
{
    calls_->Cancel();
    if (library_ == nullptr && station_.environment.easyCom != nullptr) {
        QString missing;
        library_ = station_.environment.easyCom->Library(missing);
    }
    if (EasyCom* library = library_)
        calls_->RunAndForget(library->CallsMayWait(), [library] { library->Close_ComPort(); });
}

void EasyComProtocol::ReadLength(PlcLength which, std::function<void(std::optional<int32_t>)> done)
{
    const int32_t index = which == PlcLength::Counter ? 50 : 20;
    Call<std::optional<int32_t>>(
        [index](EasyCom& lib) -> std::optional<int32_t> {
            // A failed read leaves no length: the buffer may hold another read's value.
            if (lib.Read_Object_Value(0, 10, index, EasyComBuffer) != kEasyComDone)
                return std::nullopt;
            return EasyComBufferAsInt32();
        },
        [this, done](std::optional<int32_t> length) {
            station_.noteExchange(length.has_value());
            done(length);
        });
}

void EasyComProtocol::WritePreselection(int32_t value, std::function<void(const PlcWrite&)> done)
{
    Call<int32_t>(
        [value](EasyCom& lib) {
            int32_t copy = value;
            return lib.Write_Object_Value(0, 10, 20, 4, &copy);
        },
        [this, done](int32_t r) {
            station_.noteExchange(r == kEasyComDone);
            if (r == kEasyComDone)
                done(PlcWrite{true, true, QString()});
            else
                done(PlcWrite{true, false,
                              QStringLiteral("Error en PLC para SetPreselection Write_Object_Value = ") +
                                  QString::number(r)});
        });
}

void EasyComProtocol::RequestCounterReset(std::function<void(const PlcWrite&)> done)
{
    Call<int32_t>(
        [](EasyCom& lib) {
            EasyComBuffer[0] = 1;
            return lib.Write_Object_Value(0, 4, 44, 1, EasyComBuffer);
        },
        [this, done](int32_t r) {
            station_.noteExchange(r == kEasyComDone);
            if (r == kEasyComDone)
                done(PlcWrite{true, true, QString()});
            else
                done(PlcWrite{true, false, QStringLiteral("Error en Write_Object_Value = ") + QString::number(r)});
        });
}

void EasyComProtocol::ReadState(std::function<void(const PlcStateRead&)> done)
{
    station_.showActivity(true, false);
    Call<StateWords>(
        [](EasyCom& lib) {
            StateWords words;
            uint8_t block[32] = {};
            lib.Read_Object_Value(0, 4, 0, block);
            words.guardStatus = lib.Read_Object_Value(0, 0, 1, EasyComBuffer);
            words.guard = EasyComBufferAsUInt16();
            words.runningStatus = lib.Read_Object_Value(0, 1, 0, EasyComBuffer);
            words.running = EasyComBufferAsUInt16();
            return words;
        },
        [this, done](const StateWords& words) {
            PlcStateRead read;
            const bool guardRead = words.guardStatus == kEasyComDone;
            if (guardRead)
                read.guardClosed = IsBitSet(words.guard, 9);
            station_.noteExchange(guardRead);
            if (words.runningStatus != kEasyComNotRead)
                read.running = IsBitSet(words.running, 0);
            done(read);
        });
}

}  // namespace plc
