/*
 * Runs the simulated PLC: one sim::Machine holds the memory and the cutting cycle, a 20 ms timer
 * advances it, and the Host Link slave and the FINS server both read and write that same machine.
 * Execute turns each command line into calls on the machine or the links and returns the single
 * reply line main prints. The Host Link fault, PLC mode and hold setting are also kept in the
 * Simulator because a pseudo-terminal reopen destroys the slave: CloseHostLink saves them from the
 * old peer and OpenHostLink applies them to the new one. Start must succeed before ReadyLine has
 * endpoints to report.
 */
#include "simulator.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <limits>

using sim::hostlink::FaultKind;

namespace {

// Decimal with an optional sign, 0x hex and -0x hex are accepted, case-insensitively: "0x1F" gives
// 31, "-0x10" gives -16, "1F" fails. On failure *value is left as it was, so callers test the
// result.
bool ParseNumber(const QString& text, qint64* value)
{
    bool ok = false;
    qint64 v = 0;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = text.mid(2).toLongLong(&ok, 16);
    else if (text.startsWith(QLatin1String("-0x"), Qt::CaseInsensitive))
        v = -text.mid(3).toLongLong(&ok, 16);
    else
        v = text.toLongLong(&ok, 10);
    if (ok)
        *value = v;
    return ok;
}

// Both bounds are inclusive; a number that parses but lies outside still has been written to
// *value.
bool ParseInRange(const QString& text, qint64 low, qint64 high, qint64* value)
{
    return ParseNumber(text, value) && *value >= low && *value <= high;
}

// A 16-bit word given as 0..65535 (or 0x0000..0xFFFF) or as a negative number down to -32768.
bool ParseWord(const QString& text, uint16_t* word)
{
    qint64 v = 0;
    if (!ParseInRange(text, -32768, 65535, &v))
        return false;
    *word = static_cast<uint16_t>(v);
    return true;
}

QString Ok(const QString& text = {})
{
    // An empty text gives a bare "OK", so "get cuts" before any piece is cut replies just "OK".
    return text.isEmpty() ? QStringLiteral("OK") : QStringLiteral("OK ") + text;
}
QString Err(const QString& text) { return QStringLiteral("ERR ") + text; }

}  // namespace

Simulator::Simulator(const SimulatorOptions& options, QObject* parent)
    : QObject(parent), options_(options), machine_(options.machine)
{
    // Every 20 ms the machine is brought up to the current time, so counters move even when no
    // command or request arrives.
    tick_.setInterval(20);
    connect(&tick_, &QTimer::timeout, this, [this] { machine_.AdvanceToNow(); });
}

Simulator::~Simulator()
{
    // Closing first saves the link state and detaches the slave; the link path is removed only
    // while it is a symlink, so a regular file placed there is left alone.
    CloseHostLink();
    if (!options_.linkPath.isEmpty()) {
        const QFileInfo link(options_.linkPath);
        if (link.isSymLink())
            QFile::remove(options_.linkPath);
    }
}

bool Simulator::Start(QString* error)
{
    machine_.AdvanceToNow();
    tick_.start();
    // Host Link is opened only for --pty or --serial; a failure returns before FINS is tried, with
    // `error` set by OpenHostLink.
    if ((options_.pty || !options_.serialDevice.isEmpty()) && !OpenHostLink(error))
        return false;
    if (options_.fins) {
        // The FINS server gets the same machine_ as the Host Link slave, so a word written over
        // one link reads back over the other.
        fins_ = std::make_unique<sim::FinsServer>(machine_);
        if (!fins_->Listen(options_.finsAddress, options_.finsPort, error))
            return false;
    }
    return true;
}

QString Simulator::ReadyLine() const
{
    // A link that is not configured is reported as "-".
    const QString hostLink = endpoint_ ? endpoint_->ClientPath() : QStringLiteral("-");
    QString fins = QStringLiteral("-");
    if (fins_)
        fins = QStringLiteral("%1:%2").arg(fins_->Address().toString()).arg(fins_->Port());
    return QStringLiteral("READY hostlink=%1 fins=%2").arg(hostLink, fins);
}

bool Simulator::OpenHostLink(QString* error)
{
    // An empty serialDevice means --pty was set, because Start and the hostlink command only call
    // this in that case.
    endpoint_ = options_.serialDevice.isEmpty()
                    ? sim::SerialEndpoint::OpenPty(error)
                    : sim::SerialEndpoint::OpenDevice(options_.serialDevice, error);
    if (!endpoint_)
        return false;
    slave_ = std::make_unique<sim::HostLinkSlave>(machine_, endpoint_->Fd());
    // The fault, mode and hold state kept here are applied before any request can be read, so they
    // carry over a reopen, a fault's remaining count included.
    slave_->Peer().SetFault(hostLinkFault_);
    slave_->Peer().SetMode(mode_);
    slave_->SetLineRate(options_.lineRate);
    if (holdHostLink_)
        slave_->Peer().Hold();
    // Line errors only go to stderr; the simulator keeps running.
    connect(slave_.get(), &sim::HostLinkSlave::ioError, this,
            [](const QString& message) { std::fprintf(stderr, "plcsim: %s\n", qPrintable(message)); });
    // The result is UpdateLink's; when the symlink cannot be made, the new line stays open anyway.
    return UpdateLink(error);
}

void Simulator::CloseHostLink()
{
    if (slave_) {
        // Saved before the peer is destroyed, so a fault with a count left, or a mode changed over
        // Host Link, survives a reopen.
        hostLinkFault_ = slave_->Peer().Fault();
        mode_ = slave_->Peer().Mode();
        // The slave lets go of the line before it is destroyed, and the endpoint whose descriptor
        // it used is released only after it.
        slave_->Detach();
        slave_.reset();
    }
    endpoint_.reset();
}

// Points the --link symlink at the current pty slave, replacing the old link in one step.
bool Simulator::UpdateLink(QString* error)
{
    // Nothing to do without --link, and a serial device is never linked.
    if (options_.linkPath.isEmpty() || !options_.serialDevice.isEmpty())
        return true;
    const QFileInfo existing(options_.linkPath);
    // A real file or directory at the link path is not replaced.
    if (existing.exists() && !existing.isSymLink()) {
        if (error)
            *error =
                QStringLiteral("%1 exists and is not a symlink: not replacing it").arg(options_.linkPath);
        return false;
    }
    // The new link is made at PATH.new and renamed over PATH, because rename() replaces the target
    // in one step: a client opening PATH finds either the old slave or the new one. A leftover
    // PATH.new is removed first because QFile::link fails when the name exists.
    const QString temporary = options_.linkPath + QStringLiteral(".new");
    QFile::remove(temporary);
    if (!QFile::link(endpoint_->ClientPath(), temporary) ||
        std::rename(QFile::encodeName(temporary).constData(),
                    QFile::encodeName(options_.linkPath).constData()) != 0) {
        if (error)
            *error = QStringLiteral("cannot create the link %1 to %2")
                         .arg(options_.linkPath, endpoint_->ClientPath());
        // The temporary link is cleaned up and PATH keeps its previous target.
        QFile::remove(temporary);
        return false;
    }
    return true;
}

QString Simulator::Execute(const QString& line, bool* quit)
{
    // Advanced before anything is read or changed, so a get or a write acts on the state at this
    // moment rather than at the last 20 ms tick.
    machine_.AdvanceToNow();
    // simplified() collapses runs of whitespace, so "dm  100   5" is three words.
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return Err(QStringLiteral("empty command"));
    const QString& verb = words[0];
    const qsizetype n = words.size();
    qint64 v = 0;
    qint64 a = 0;
    uint16_t word = 0;
    constexpr qint64 kInt32Min = std::numeric_limits<int32_t>::min();
    constexpr qint64 kInt32Max = std::numeric_limits<int32_t>::max();

    // Most commands match on the verb and an exact word count; a known verb with the wrong number
    // of words falls through to the "unknown command" reply at the end.
    if (verb == QLatin1String("quit") && n == 1) {
        *quit = true;
        return Ok();
    }
    if (verb == QLatin1String("mode") && n == 2) {
        // The PLC's operating mode as a restart leaves it (a PLC that restarts in RUN refuses
        // writes until a console puts it back into MONITOR).
        const QString& which = words[1];
        sim::hostlink::PlcMode mode = sim::hostlink::PlcMode::Run;
        if (which == QLatin1String("program"))
            mode = sim::hostlink::PlcMode::Program;
        else if (which == QLatin1String("monitor"))
            mode = sim::hostlink::PlcMode::Monitor;
        else if (which != QLatin1String("run"))
            return Err(QStringLiteral("mode takes run, monitor or program: %1").arg(which));
        // Kept even with no line open, so the next OpenHostLink starts the slave in this mode.
        mode_ = mode;
        if (slave_)
            slave_->Peer().SetMode(mode);
        return Ok();
    }
    if (verb == QLatin1String("start") && n == 1) {
        machine_.SetRunning(true);
        return Ok();
    }
    if (verb == QLatin1String("stop") && n == 1) {
        machine_.SetRunning(false);
        return Ok();
    }
    if (verb == QLatin1String("guard") && n == 2) {
        if (words[1] == QLatin1String("open")) {
            machine_.SetGuardClosed(false);
            return Ok();
        }
        if (words[1] == QLatin1String("close")) {
            machine_.SetGuardClosed(true);
            return Ok();
        }
        return Err(QStringLiteral("guard takes open or close"));
    }
    if ((verb == QLatin1String("speed") || verb == QLatin1String("overshoot") ||
         verb == QLatin1String("dwell")) &&
        n == 2) {
        // The ceiling of 10,000,000 keeps the value well inside int for the static_cast below.
        if (!ParseInRange(words[1], 0, 10'000'000, &v))
            return Err(QStringLiteral("%1 needs a number from 0 to 10000000").arg(verb));
        if (verb == QLatin1String("speed"))
            machine_.SetSpeed(static_cast<int>(v));
        else if (verb == QLatin1String("overshoot"))
            machine_.SetOvershoot(static_cast<int>(v));
        else
            machine_.SetCutDwell(static_cast<int>(v));
        return Ok();
    }
    if (verb == QLatin1String("cycle") && n == 2) {
        if (words[1] == QLatin1String("handshake")) {
            machine_.SetCycle(sim::CutCycle::Handshake);
            return Ok();
        }
        if (words[1] == QLatin1String("free")) {
            machine_.SetCycle(sim::CutCycle::FreeRunning);
            return Ok();
        }
        return Err(QStringLiteral("cycle takes handshake or free"));
    }
    if ((verb == QLatin1String("counter") || verb == QLatin1String("preselection")) && n == 2) {
        // The full signed 32-bit range is accepted, in hex too, such as 0x7FFFFFFF or -0x80000000.
        if (!ParseInRange(words[1], kInt32Min, kInt32Max, &v))
            return Err(QStringLiteral("%1 needs a 32-bit number").arg(verb));
        if (verb == QLatin1String("counter"))
            machine_.SetCounter(static_cast<int32_t>(v));
        else
            machine_.SetPreselection(static_cast<int32_t>(v));
        return Ok();
    }
    if ((verb == QLatin1String("dm") || verb == QLatin1String("cio")) && n == 3) {
        // The address is checked first, so with both a bad address and a bad value the reply names
        // the address.
        if (!ParseInRange(words[1], 0, sim::Machine::kWords - 1, &a))
            return Err(QStringLiteral("address out of range 0..9999: %1").arg(words[1]));
        if (!ParseWord(words[2], &word))
            return Err(QStringLiteral("not a 16-bit value: %1").arg(words[2]));
        if (verb == QLatin1String("dm"))
            machine_.WriteDm(static_cast<int>(a), word);
        else
            machine_.WriteCio(static_cast<int>(a), word);
        return Ok();
    }
    // Two words mean holding or releasing a whole link's replies; "hold cio" without an address
    // also lands here and gets HoldReplies' error.
    if ((verb == QLatin1String("hold") || verb == QLatin1String("release")) && n == 2)
        return HoldReplies(verb == QLatin1String("hold"), words[1]);
    if (verb == QLatin1String("hold") && n == 4 && words[1] == QLatin1String("cio")) {
        if (!ParseInRange(words[2], 0, sim::Machine::kWords - 1, &a))
            return Err(QStringLiteral("address out of range 0..9999: %1").arg(words[2]));
        if (!ParseWord(words[3], &word))
            return Err(QStringLiteral("not a 16-bit value: %1").arg(words[3]));
        machine_.HoldCio(static_cast<int>(a), word);
        return Ok();
    }
    if (verb == QLatin1String("release") && n == 3 && words[1] == QLatin1String("cio")) {
        if (!ParseInRange(words[2], 0, sim::Machine::kWords - 1, &a))
            return Err(QStringLiteral("address out of range 0..9999: %1").arg(words[2]));
        machine_.ReleaseCio(static_cast<int>(a));
        return Ok();
    }
    if (verb == QLatin1String("get") && n >= 2) {
        const QString& what = words[1];
        if ((what == QLatin1String("dm") || what == QLatin1String("cio")) && n == 3) {
            if (!ParseInRange(words[2], 0, sim::Machine::kWords - 1, &a))
                return Err(QStringLiteral("address out of range 0..9999: %1").arg(words[2]));
            const int address = static_cast<int>(a);
            return Ok(QString::number(what == QLatin1String("dm") ? machine_.ReadDm(address)
                                                                  : machine_.ReadCio(address)));
        }
        if ((what == QLatin1String("held") || what == QLatin1String("unread")) && n == 3)
            return GetLinkState(what, words[2]);
        if (n == 2) {
            if (what == QLatin1String("counter"))
                return Ok(QString::number(machine_.Counter()));
            if (what == QLatin1String("preselection"))
                return Ok(QString::number(machine_.Preselection()));
            if (what == QLatin1String("pieces"))
                return Ok(QString::number(machine_.PiecesCut()));
            if (what == QLatin1String("cuts")) {
                QStringList lengths;
                for (const int32_t length : machine_.CutLengths())
                    lengths << QString::number(length);
                return Ok(lengths.join(QLatin1Char(',')));
            }
            if (what == QLatin1String("mode")) {
                // With a line open the peer's own mode is reported, since Host Link commands can
                // change it; otherwise the saved mode_.
                const auto mode = slave_ ? slave_->Peer().Mode() : mode_;
                // PROGRAM is 0, MONITOR 2 and RUN 3, the numbers the help text lists.
                return Ok(QString::number(mode == sim::hostlink::PlcMode::Program   ? 0
                                          : mode == sim::hostlink::PlcMode::Monitor ? 2
                                                                                    : 3));
            }
        }
        // Reached for an unknown subject or a known one with the wrong number of words.
        return Err(QStringLiteral("get takes dm ADDR, cio ADDR, counter, preselection, pieces, cuts, mode, "
                                  "held hostlink, held fins or unread hostlink"));
    }
    if (verb == QLatin1String("fault") && n >= 3)
        return Fault(words);
    // Only reopen and close are handled, and only for a pseudo-terminal; any other second word
    // falls through to "unknown command".
    if (verb == QLatin1String("hostlink") && n == 2) {
        if (!options_.serialDevice.isEmpty())
            return Err(QStringLiteral("the line is a serial device, not a pseudo-terminal"));
        if (!options_.pty)
            return Err(QStringLiteral("no Host Link line (start with --pty)"));
        if (words[1] == QLatin1String("reopen")) {
            // Closing first saves the fault and mode, and OpenHostLink applies them to the new
            // pseudo-terminal and repoints the --link symlink.
            CloseHostLink();
            QString error;
            if (!OpenHostLink(&error))
                return Err(error);
            return Ok(endpoint_->ClientPath());
        }
        if (words[1] == QLatin1String("close")) {
            CloseHostLink();
            // close leaves no line open, so the symlink is removed instead of being left pointing
            // at a gone slave.
            if (!options_.linkPath.isEmpty() && QFileInfo(options_.linkPath).isSymLink())
                QFile::remove(options_.linkPath);
            return Ok();
        }
    }
    return Err(QStringLiteral("unknown command: %1").arg(line.simplified()));
}

// hold hostlink|fins: keep the replies made from now on; release hostlink|fins: send the kept
// ones in order and stop keeping, "OK <how many>". A test makes a reply as late as it likes with
// these, without waiting out a delay.
QString Simulator::HoldReplies(bool hold, const QString& link)
{
    if (link == QLatin1String("hostlink")) {
        if (!options_.pty && options_.serialDevice.isEmpty())
            return Err(QStringLiteral("no Host Link line (start with --pty or --serial)"));
        // Recorded even with no line open, so a later OpenHostLink makes the new slave hold from
        // the start.
        holdHostLink_ = hold;
        if (hold) {
            if (slave_)
                slave_->Peer().Hold();
            return Ok();
        }
        // Release sends the kept replies and reports how many; with no slave, after "hostlink
        // close", there is nothing kept and the count is 0.
        return Ok(QString::number(slave_ ? slave_->Peer().Release() : 0));
    }
    if (link == QLatin1String("fins")) {
        if (!fins_)
            return Err(QStringLiteral("no FINS server (start with --fins)"));
        if (hold) {
            fins_->Peer().Hold();
            return Ok();
        }
        return Ok(QString::number(fins_->Peer().Release()));
    }
    return Err(QStringLiteral("hold and release take hostlink, fins or cio ADDR: %1").arg(link));
}

// get held hostlink|fins: replies kept by "hold". get unread hostlink: bytes sent on the
// pseudo-terminal that wait on the client's side, not read yet.
QString Simulator::GetLinkState(const QString& what, const QString& link)
{
    if (what == QLatin1String("held") && link == QLatin1String("hostlink")) {
        if (!options_.pty && options_.serialDevice.isEmpty())
            return Err(QStringLiteral("no Host Link line (start with --pty or --serial)"));
        // With the line closed nothing is kept, so 0 rather than an error.
        return Ok(QString::number(slave_ ? slave_->Peer().Held() : 0));
    }
    if (what == QLatin1String("held") && link == QLatin1String("fins")) {
        if (!fins_)
            return Err(QStringLiteral("no FINS server (start with --fins)"));
        return Ok(QString::number(fins_->Peer().Held()));
    }
    if (what == QLatin1String("unread") && link == QLatin1String("hostlink")) {
        if (!endpoint_)
            return Err(QStringLiteral("no Host Link line open"));
        // The endpoint reports a negative count when it cannot see its other end's input, which is
        // the case for a serial device.
        const int bytes = endpoint_->ClientUnreadBytes();
        if (bytes < 0)
            return Err(QStringLiteral("the line is a serial device: its other end's input cannot be seen"));
        return Ok(QString::number(bytes));
    }
    const QString links =
        what == QLatin1String("held") ? QStringLiteral("hostlink or fins") : QStringLiteral("hostlink");
    return Err(QStringLiteral("get %1 takes %2: %3").arg(what, links, link));
}

// fault hostlink|fins KIND [COUNT|always|off] [ARG]
// For kinds that need ARG (errorcode, slow, late), a single word after KIND is ARG, applied always.
QString Simulator::Fault(const QStringList& words)
{
    const QString& link = words[1];
    const QString& kind = words[2];
    // The words after KIND: an optional COUNT, always or off, then at most one argument.
    QStringList rest = words.mid(3);
    const bool needsArg = kind == QLatin1String("errorcode") || kind == QLatin1String("slow") ||
                          kind == QLatin1String("late") || kind == QLatin1String("flags") ||
                          kind == QLatin1String("truncate");
    // -1 is the count meaning "until cleared"; "always" sets the same value explicitly.
    int count = -1;
    bool off = false;
    // A lone word after a kind that needs an argument is the argument, not the count: "late 500"
    // delays every reply by 500 ms, while "late 3 500" spoils the next 3 replies.
    if (!rest.isEmpty() && !(needsArg && rest.size() == 1)) {
        const QString c = rest.takeFirst();
        qint64 v = 0;
        if (c == QLatin1String("off"))
            off = true;
        else if (c == QLatin1String("always"))
            count = -1;
        else if (ParseInRange(c, 1, 1'000'000, &v))
            count = static_cast<int>(v);
        else
            return Err(QStringLiteral("fault count must be a number from 1, always or off: %1").arg(c));
    }
    if (rest.size() > 1)
        return Err(QStringLiteral("too many words for fault %1").arg(kind));
    if (needsArg && rest.isEmpty() && !off)
        return Err(QStringLiteral("fault %1 needs an argument").arg(kind));
    const QString arg = rest.isEmpty() ? QString() : rest.first();
    qint64 v = 0;

    if (link == QLatin1String("hostlink")) {
        sim::HostLinkFault fault;
        fault.count = count;
        // none or off replaces the whole fault, count included, with a default one.
        if (kind == QLatin1String("none") || off)
            fault = {};
        else if ((kind == QLatin1String("noreply") || kind == QLatin1String("badfcs") ||
                  kind == QLatin1String("xoff")) &&
                 !arg.isEmpty())
            return Err(QStringLiteral("fault %1 takes no argument").arg(kind));
        else if (kind == QLatin1String("noreply"))
            fault.kind = FaultKind::NoReply;
        else if (kind == QLatin1String("xoff")) {
            fault.kind = FaultKind::ExtraChar;  // a stray XOFF after the reply
            fault.extra = '\x13';
        } else if (kind == QLatin1String("badfcs"))
            fault.kind = FaultKind::BadFcs;
        else if (kind == QLatin1String("errorcode") || kind == QLatin1String("shorterror")) {
            fault.kind = kind == QLatin1String("errorcode") ? FaultKind::ErrorCode : FaultKind::ShortError;
            if (!arg.isEmpty()) {
                // Validated by parsing with a 0x prefix and requiring exactly two characters; "1a"
                // passes and is stored as "1A". Without an argument (shorterror only) fault.code
                // keeps its default.
                if (arg.size() != 2 || !ParseInRange(QStringLiteral("0x") + arg, 0, 255, &v))
                    return Err(QStringLiteral("end code must be two hexadecimal digits: %1").arg(arg));
                fault.code = arg.toUpper().toStdString();
            }
        } else if (kind == QLatin1String("extrachar")) {
            fault.kind = FaultKind::ExtraChar;
            // One character is taken literally, so "7" sends the character 7; longer text is a
            // code, so "0x07" or "13" sends that byte value.
            if (arg.size() == 1)
                fault.extra = arg[0].toLatin1();
            else if (!arg.isEmpty()) {
                if (!ParseInRange(arg, 0, 255, &v))
                    return Err(QStringLiteral("extra character must be one character or a code 0..255: %1")
                                   .arg(arg));
                fault.extra = static_cast<char>(v);
            }
        } else if (kind == QLatin1String("slow") || kind == QLatin1String("late")) {
            fault.kind = kind == QLatin1String("slow") ? FaultKind::Slow : FaultKind::Late;
            // The delay is limited to 600000 ms, that is ten minutes.
            if (!ParseInRange(arg, 0, 600'000, &v))
                return Err(QStringLiteral("delay must be 0..600000 ms: %1").arg(arg));
            fault.delayMs = static_cast<int>(v);
        } else {
            return Err(QStringLiteral("unknown host link fault: %1").arg(kind));
        }
        // Stored before it is applied, so a reopen or a later open restores it.
        hostLinkFault_ = fault;
        if (slave_)
            slave_->Peer().SetFault(fault);
        return Ok();
    }
    if (link == QLatin1String("fins")) {
        if (!fins_)
            return Err(QStringLiteral("no FINS server (start with --fins)"));
        // FINS faults go straight to the server's peer; the server is not rebuilt while the
        // Simulator lives, so nothing is saved here.
        sim::FinsFault fault;
        fault.count = count;
        using Kind = sim::FinsFault::Kind;
        if (kind == QLatin1String("none") || off)
            fault = {};
        else if (kind == QLatin1String("noreply"))
            fault.kind = Kind::NoReply;
        else if (kind == QLatin1String("short"))
            fault.kind = Kind::Short;
        else if (kind == QLatin1String("othersender"))
            fault.kind = Kind::OtherSender;
        else if (kind == QLatin1String("errorcode")) {
            fault.kind = Kind::ErrorCode;
            // Exactly four hex digits: "0101" passes, while "101" is refused even though it
            // parses.
            if (!ParseInRange(QStringLiteral("0x") + arg, 0, 0xFFFF, &v) || arg.size() != 4)
                return Err(QStringLiteral("end code must be four hexadecimal digits: %1").arg(arg));
            fault.endCode = static_cast<uint16_t>(v);
        } else if (kind == QLatin1String("late")) {
            fault.kind = Kind::Late;
            if (!ParseInRange(arg, 0, 600'000, &v))
                return Err(QStringLiteral("delay must be 0..600000 ms: %1").arg(arg));
            fault.delayMs = static_cast<int>(v);
        } else if (kind == QLatin1String("flags")) {
            fault.kind = Kind::Flags;
            if (!ParseInRange(QStringLiteral("0x") + arg, 0, 0xFFFF, &v) || arg.size() != 4)
                return Err(QStringLiteral("flags must be four hexadecimal digits: %1").arg(arg));
            fault.flags = static_cast<uint16_t>(v);
        } else if (kind == QLatin1String("truncate")) {
            fault.kind = Kind::Truncate;
            // At least one byte is dropped; 0 is refused.
            if (!ParseInRange(arg, 1, 255, &v))
                return Err(QStringLiteral("bytes to drop must be 1..255: %1").arg(arg));
            fault.cut = static_cast<int>(v);
        } else {
            return Err(QStringLiteral("unknown FINS fault: %1").arg(kind));
        }
        // This check comes after the kind is set, but the fault is applied only below it, so a
        // rejected command changes nothing.
        if (!arg.isEmpty() && (kind == QLatin1String("noreply") || kind == QLatin1String("short") ||
                               kind == QLatin1String("othersender")))
            return Err(QStringLiteral("fault %1 takes no argument").arg(kind));
        fins_->Peer().SetFault(fault);
        return Ok();
    }
    return Err(QStringLiteral("fault takes hostlink or fins: %1").arg(link));
}
