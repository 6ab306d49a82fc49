// plcsim: a simulated PLC of the measuring and cutting machine, served over Host Link (a
// pseudo-terminal or a serial device) and FINS/UDP, driven by commands on standard input.

#include "simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A socketpair used as a self-pipe: the signal handler writes to [1], and a QSocketNotifier on [0]
// turns that byte into a quit inside the Qt event loop.
int signalPipe[2] = {-1, -1};

// Only write() is called, which may be used in a signal handler; the byte's value is never read,
// only its arrival wakes the loop, so a failed write is simply dropped.
void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// Shown by --help through QCommandLineParser; it documents the standard-input command language
// that Simulator::Execute parses and the READY line printed below.
const char* const kDescription = R"(Simulated PLC of the cable measuring and cutting machine.

It serves Host Link C-mode (unit 00) on a pseudo-terminal (--pty) or a serial device
(--serial, 57600 bit/s 7E2 XON/XOFF) and FINS over UDP (--fins). When everything listens it
prints one line and flushes it:
  READY hostlink=<pty slave or device path, or -> fins=<address:port, or ->

Memory: DM and CIO (the IR/SR area of Host Link) words 0..9999. Counter DM 2000/2001 and
preselection DM 2005/2006 (cm, low word first); counter reset request IR 1201 bit 15 (the PLC
clears it and the counter); IR 1205 bit 3 = stopped, bit 10 = guard closed; CIO 0 bit 0 =
running; CIO 1 bits 2-4 = guard closed; DM 1004 = identification word 0x1004. Status bits are
rewritten when the run state or the guard changes. Host Link writes need MONITOR or PROGRAM
mode (SC 02/00); the PLC starts in RUN.

The machine measures while a preselection other than 0 is set, holds the counter at the
preselection (+ overshoot) for the dwell, then cuts, which clears the counter. Handshake cycle
(default): after a cut it waits for the counter reset request before the next piece. Free-running
cycle (--free-running): the next piece starts right after the cut, and with preselection 0 the
counter grows without cuts.

Commands on standard input, one per line, each answered by one line "OK [value]" or
"ERR reason" (numbers are decimal, or hexadecimal with 0x):
  start | stop                 run switch on / off
  guard open | guard close
  speed CM_PER_S | overshoot CM | dwell MS
  cycle handshake | cycle free  the machine's cut cycle (see above)
  counter N | preselection N   set the length words (32-bit, cm)
  dm ADDR VALUE | cio ADDR VALUE        write a word
  hold cio ADDR VALUE | release cio ADDR   make a CIO word read VALUE whatever is written
  mode run|monitor|program      set the Host Link PLC's operating mode (as after a restart)
  get dm ADDR | get cio ADDR | get counter | get preselection | get pieces | get cuts (lengths of the pieces cut, comma-separated) | get mode
                               answer "OK <decimal>" (mode: 0 PROGRAM, 2 MONITOR, 3 RUN)
  get held hostlink | get held fins    replies kept by "hold" (below)
  get unread hostlink          bytes sent on the pseudo-terminal and not yet read by the client
  hold hostlink | hold fins    from now on make each reply when its command comes in (faults
                               included) but keep it instead of sending it
  release hostlink | release fins     send the kept replies now, in order, and stop keeping;
                               "OK <how many>". A held Host Link reply is lost if the line is
                               reopened or closed; the holding goes on over a reopen
  fault hostlink KIND [COUNT|always|off] [ARG]
      KIND: none, noreply, badfcs, errorcode CODE (2 hex digits; data kept),
            shorterror [CODE] (error reply without data, default 15),
            extrachar [CHAR] (one character or a code, default LF, sent after the CR),
            xoff (a stray XOFF, 0x13, sent after the CR),
            slow MS (characters spaced by MS), late MS (whole reply after MS)
  fault fins KIND [COUNT|always|off] [ARG]
      KIND: none, noreply, errorcode CODE (4 hex digits, no data), short (header, command
            and end code only), late MS, othersender (reply from another port),
            flags CODE (4 hex digits ORed into the end code of a normal reply, data kept:
            8000 relay error, 0080 fatal and 0040 non-fatal CPU unit error),
            truncate N (the normal reply less its last N bytes)
      COUNT: the fault spoils the next COUNT replies, then clears itself; without COUNT it
      stays until "fault ... none" or "... off". For errorcode, slow and late, a single
      word after KIND is the argument.
  hostlink reopen              new pseudo-terminal; the --link symlink follows; "OK <path>"
  hostlink close               close the pseudo-terminal (and remove the --link symlink)
  quit                         exit (also on end of input, SIGTERM and SIGINT))";

// A trailing :PORT is split off only when the text has exactly one colon, so an IPv6 literal such
// as ::1 is taken whole as the host and *port keeps the value it already had. "HOST:9601" gives
// port 9601. A leading colon is not split, and the whole text then fails setAddress.
bool ParseHostPort(const QString& text, QHostAddress* address, quint16* port)
{
    QString host = text;
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon > 0 && text.count(QLatin1Char(':')) == 1) {
        bool ok = false;
        const uint p = text.mid(colon + 1).toUInt(&ok);
        // A port that is not a number or is over 65535 rejects the option instead of falling back
        // to the default port.
        if (!ok || p > 65535)
            return false;
        *port = static_cast<quint16>(p);
        host = text.left(colon);
    }
    return address->setAddress(host);
}

// When the option is absent *value keeps whatever it held. A value below `low` or one that is not
// a whole number prints a message and returns false; with low 0, "--dwell -5" is refused.
bool ParseCount(const QCommandLineParser& parser, const QString& name, int low, int* value)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const int v = parser.value(name).toInt(&ok);
    if (!ok || v < low) {
        std::fprintf(stderr, "plcsim: --%s needs a whole number from %d\n", qPrintable(name), low);
        return false;
    }
    *value = v;
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("plcsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("pty"), QStringLiteral("Serve Host Link on a new pseudo-terminal.")},
        {QStringLiteral("link"), QStringLiteral("Keep a symlink at PATH to the pseudo-terminal slave."),
         QStringLiteral("PATH")},
        {QStringLiteral("serial"), QStringLiteral("Serve Host Link on a serial device at 57600 7E2."),
         QStringLiteral("DEVICE")},
        {QStringLiteral("fins"), QStringLiteral("Serve FINS/UDP on ADDRESS (port 9600 unless given)."),
         QStringLiteral("ADDRESS[:PORT]")},
        {QStringLiteral("speed"), QStringLiteral("Feed speed in cm/s (default 100)."),
         QStringLiteral("CM_PER_S")},
        {QStringLiteral("overshoot"), QStringLiteral("Run-on past the preselection in cm (default 2)."),
         QStringLiteral("CM")},
        {QStringLiteral("dwell"),
         QStringLiteral("Time from the preselection to the cut in ms (default 4000)."), QStringLiteral("MS")},
        {QStringLiteral("free-running"),
         QStringLiteral("Start the next piece right after a cut, without waiting for the counter reset.")},
        {QStringLiteral("stopped"), QStringLiteral("Start with the run switch off.")},
        {QStringLiteral("guard-open"), QStringLiteral("Start with the guard open.")},
    });
    parser.addOption(
        {QStringLiteral("line-rate"),
         QStringLiteral("Pace Host Link replies as a serial line at BIT_S bit/s would, 11 bits a "
                        "character (7E2): 57600 for the PLC's line. Default: unpaced."),
         QStringLiteral("BIT_S")});
    // process() prints the help and exits for --help, and exits on unknown options, before any
    // check below runs.
    parser.process(app);

    SimulatorOptions options;
    options.pty = parser.isSet(QStringLiteral("pty"));
    options.linkPath = parser.value(QStringLiteral("link"));
    options.serialDevice = parser.value(QStringLiteral("serial"));
    // Usage errors end with status 2; failures while starting (socketpair, Simulator::Start) end
    // with 1.
    if (options.pty && !options.serialDevice.isEmpty()) {
        std::fprintf(stderr, "plcsim: --pty and --serial exclude each other\n");
        return 2;
    }
    // The symlink always points at a pseudo-terminal slave, so it has no meaning with a serial
    // device.
    if (!options.linkPath.isEmpty() && !options.pty) {
        std::fprintf(stderr, "plcsim: --link needs --pty\n");
        return 2;
    }
    if (parser.isSet(QStringLiteral("fins"))) {
        options.fins = true;
        if (!ParseHostPort(parser.value(QStringLiteral("fins")), &options.finsAddress, &options.finsPort)) {
            std::fprintf(stderr, "plcsim: --fins needs ADDRESS[:PORT], not %s\n",
                         qPrintable(parser.value(QStringLiteral("fins"))));
            return 2;
        }
    }
    // Zero is accepted for speed, overshoot and dwell; options not given leave the machine fields
    // at their initial values.
    if (!ParseCount(parser, QStringLiteral("speed"), 0, &options.machine.speedCmPerSecond) ||
        !ParseCount(parser, QStringLiteral("overshoot"), 0, &options.machine.overshootCm) ||
        !ParseCount(parser, QStringLiteral("dwell"), 0, &options.machine.cutDwellMs))
        return 2;
    if (parser.isSet(QStringLiteral("free-running")))
        options.machine.cycle = sim::CutCycle::FreeRunning;
    if (!ParseCount(parser, QStringLiteral("line-rate"), 0, &options.lineRate))
        return 2;
    // Both states are on unless the matching flag is given.
    options.machine.running = !parser.isSet(QStringLiteral("stopped"));
    options.machine.guardClosed = !parser.isSet(QStringLiteral("guard-open"));

    // Created before the handlers are installed, so a signal never finds signalPipe[1] still -1;
    // SOCK_CLOEXEC keeps the descriptors out of child processes.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        std::perror("plcsim: socketpair");
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets interrupted system calls resume instead of failing with EINTR; the stdin
    // handler still copes with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // With SIGPIPE ignored, writing to a pseudo-terminal or stdout whose reader has gone fails
    // with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    // quit() only makes exec() return; the Simulator is then destroyed normally, which closes Host
    // Link and removes the --link symlink.
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    Simulator simulator(options);
    QString error;
    // Start puts its reason in `error`; nothing has gone to stdout yet, so a client waiting for
    // the READY line sees the process end instead.
    if (!simulator.Start(&error)) {
        std::fprintf(stderr, "plcsim: %s\n", qPrintable(error));
        return 1;
    }
    // Flushed at once because stdout is fully buffered when it is a pipe, and a reader would
    // otherwise not see the line until the buffer filled.
    std::printf("%s\n", qPrintable(simulator.ReadyLine()));
    std::fflush(stdout);

    // Bytes read from stdin that do not end in a newline yet; commands may arrive split across
    // reads or several in one read.
    QByteArray input;
    constexpr qsizetype kMaxLine = 4096;
    QSocketNotifier stdinNotifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinNotifier, &QSocketNotifier::activated, &app, [&] {
        char buffer[1024];
        // The raw descriptor is read instead of stdio, so what the notifier reports as pending and
        // what is consumed stay in step.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // 0 is end of input and quits like the quit command; an EINTR read is dropped and the
        // notifier fires again while data is pending; other errors also quit.
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                return;
            // Disabled first so the notifier stops firing on a closed or exhausted descriptor
            // while the loop winds down.
            stdinNotifier.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        input.append(buffer, n);
        qsizetype end;
        while ((end = input.indexOf('\n')) >= 0) {
            // trimmed() also drops a CR, so CRLF line endings work, and blank lines get no reply
            // at all.
            const QString line = QString::fromUtf8(input.left(end)).trimmed();
            input.remove(0, end + 1);
            if (line.isEmpty())
                continue;
            bool quit = false;
            // Each non-empty line gets exactly one reply line, flushed before the next line is
            // handled, so a driver can pair replies with commands by order.
            const QString reply = simulator.Execute(line, &quit);
            std::printf("%s\n", qPrintable(reply));
            std::fflush(stdout);
            // Lines after quit in the same read are not run.
            if (quit) {
                stdinNotifier.setEnabled(false);
                QCoreApplication::quit();
                return;
            }
        }
        // Only the unterminated remainder is checked, after all complete lines are handled; past
        // 4096 bytes it is thrown away and one ERR line is printed for it.
        if (input.size() > kMaxLine) {
            input.clear();
            std::printf("ERR line longer than %d characters\n", static_cast<int>(kMaxLine));
            std::fflush(stdout);
        }
    });

    return app.exec();
}
