// loftra-engine: start-up, the control listener and shutdown. The desktop
// application starts the engine with the path of its options file; the
// engine reports its control port to the application's notification port
// and then serves one control request per connection, each carried out by
// the application thread, until it is told to stop or gets a signal.
//
// Control connections are taken only from processes of this user, and the
// port is reported only to a listener of this user (IPCListener, IPCSender):
// the control actions link servers, queue work and stop the engine.
//
// Whatever keeps the engine from running (a bad options file, a second
// engine on the same pid file, a log, listener or port report that fails)
// ends it with a non-zero status and one line on standard error: it is also
// run by hand, and a silent fall-back to defaults costs a person hours.
#include <errno.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Channel.h"
#include "IPCListener.h"
#include "IPCSender.h"
#include "LoftraApp.h"
#include "Logger.h"
#include "PObject.h"
#include "PStream.h"
#include "PidFile.h"
#include "Settings.h"
#include "UI_IPC.h"

namespace {

const char* const kComponent = "client_debug";
const char* const kProgram = "loftra-engine";
const int kLogRotateCount = 50;
// One control request, and then its reply, must cross within this many
// seconds (seen between the channel's wait slices of 3 s): requests are
// served one at a time, so a connection that sends nothing (or a byte now
// and then) must not hold up the desktop application's next request for
// long. A stop signal ends such a wait at once.
const int kRequestSeconds = 5;

// Attempts at the port report, and the pause before the second (doubled
// at each attempt): about 15 s in all.
const int kReportAttempts = 5;
const int kReportFirstPauseMs = 1000;

volatile sig_atomic_t g_stop = 0;
// Read by the channel between its waits: set by a stop signal while a
// request or its reply is on the way.
sig_atomic_t g_abort_io = 0;
// The signal mask main waits with: the stop signals stay blocked everywhere
// else (every thread inherits that), so one that comes between the flag
// test and the wait is not lost for a whole accept wait; ppoll takes it the
// moment it waits.
sigset_t g_wait_mask;
sigset_t g_blocked;

void signal_handler(int)
{
    g_stop = 1;
    g_abort_io = 1;
}

const char* const kUsage =
    "* Controling application: \n"
    "    Control <action>\n"
    "\n"
    "* Controling session: \n"
    "    ControlSession <action> <session_id> \n"
    "\n"
    "* Supported actions: \n"
    "    stop\n"
    "    link\n"
    "    unlink\n"
    "    pause\n"
    "    resume\n"
    "    reload_session\n"
    "    add_session\n"
    "    remove_session\n"
    "\n";

// The block shown at every start: on the terminal in the foreground, in the
// log otherwise (a background engine's output goes nowhere anyone reads).
void usage(bool foreground)
{
    if (foreground) {
        std::fputs(kUsage, stdout);
        std::fflush(stdout);
        return;
    }
    std::string block(kUsage);
    for (size_t begin = 0, end; (end = block.find('\n', begin)) != std::string::npos; begin = end + 1) {
        LF_NOTE(kComponent, "%s", block.substr(begin, end - begin).c_str());
    }
}

void PrintHelp()
{
    std::printf("Usage: %s [OPTIONS_FILE [UI_PORT]]\n"
                "       %s --help\n"
                "\n"
                "The sync engine of Loftra Backup. It reads OPTIONS_FILE (one key = value a\n"
                "line, '#' starts a comment, values holding blanks in quotes), reports its\n"
                "control port to the desktop application at 127.0.0.1:ui_port and serves\n"
                "control requests until it is told to stop or gets SIGTERM. UI_PORT is\n"
                "accepted and ignored: the port comes from the file. Without OPTIONS_FILE\n"
                "every key keeps its default.\n"
                "\n"
                "Keys of the options file, with their defaults:\n"
                "%s"
                "\n"
                "Control requests (one message per connection):\n"
                "%s",
                kProgram, kProgram, Settings().describeKeys().c_str(), kUsage);
}

void Fail(const std::string& line) { std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str()); }

void InstallSignals()
{
    struct sigaction stop;
    sigemptyset(&stop.sa_mask);
    // Restarted calls are the ones that must finish anyway (a log write);
    // the waits a stop must end, poll and ppoll, fail with EINTR regardless.
    stop.sa_flags = SA_RESTART;
    stop.sa_handler = signal_handler;
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        sigaction(sig, &stop, nullptr);
    }
    struct sigaction ignore;
    sigemptyset(&ignore.sa_mask);
    ignore.sa_flags = 0;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);

    sigemptyset(&g_blocked);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        sigaddset(&g_blocked, sig);
    }
    pthread_sigmask(SIG_BLOCK, &g_blocked, &g_wait_mask);
}

// Lets the stop signals through for one exchange on a control connection:
// one ends the channel's wait at once, which then fails.
class StopsLetThrough {
public:
    StopsLetThrough()
    {
        g_abort_io = g_stop;
        pthread_sigmask(SIG_SETMASK, &g_wait_mask, nullptr);
    }
    ~StopsLetThrough()
    {
        pthread_sigmask(SIG_BLOCK, &g_blocked, nullptr);
        g_abort_io = 0;
    }
    StopsLetThrough(const StopsLetThrough&) = delete;
    StopsLetThrough& operator=(const StopsLetThrough&) = delete;
};

// Waits for a pending connection; a stop signal ends the wait at once (the
// signals are blocked outside the wait, so one that came before it is
// pending and ends it too).
bool WaitReady(const IPCListener& listener)
{
    if (listener.fd() < 0) {
        return false;
    }
    pollfd p;
    p.fd = listener.fd();
    p.events = POLLIN;
    p.revents = 0;
    return ppoll(&p, 1, nullptr, &g_wait_mask) > 0 && (p.revents & POLLIN) != 0;
}

// One attempt at the port report: 0 when the desktop application took it
// (it closed the connection in order, after reading the message), -1 when
// it may not have got the report.
int SendPortOnce(int ui_port, int port)
{
    IPCSender sender;
    if (sender.connect(ui_port) != 0) {
        // Also a connection the desktop application refused at once, before
        // its listener could be checked here.
        LF_ERROR(kComponent, "Failed to connect to port : %d", ui_port);
        return -1;
    }
    PObject message;
    message["daemon_port"] = port;
    if (sender.send(message) != 0) {
        LF_ERROR(kComponent, "Failed to send message.");
        return -1;
    }
    // The desktop application checks who sent the report while this end
    // is still connected, then closes; a reset means it refused the report.
    if (sender.close() != 0) {
        LF_ERROR(kComponent, "the desktop application did not take the port report");
        return -1;
    }
    return 0;
}

// Sleeps `ms`; a stop signal ends the sleep at once.
void PauseUnlessStopped(int ms)
{
    const timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    ppoll(nullptr, 0, &pause, &g_wait_mask);
}

// 0 when the desktop application got the port. A report it did not take
// (it was too busy to read it within the sender's wait, or could not tell
// whose it was) is sent again after a growing pause: without it the
// desktop application never links this engine.
int ReportPort(int ui_port, int port)
{
    int pause_ms = kReportFirstPauseMs;
    for (int attempt = 1;; ++attempt) {
        if (SendPortOnce(ui_port, port) == 0) {
            return 0;
        }
        if (attempt == kReportAttempts || g_stop) {
            return -1;
        }
        LF_WARNING(kComponent, "port report attempt %d of %d failed; sent again in %d ms", attempt, kReportAttempts,
                   pause_ms);
        PauseUnlessStopped(pause_ms);
        if (g_stop) {
            return -1;
        }
        pause_ms *= 2;
    }
}

// One connection: one request, one reply (none for "stop"). True when the
// request was "stop".
bool ServeOne(IPCListener& listener, LoftraApp& app)
{
    Channel channel(81920);
    PStream stream;
    PObject request;
    PObject reply;
    if (!WaitReady(listener)) {
        return false;
    }
    int fd = listener.accept();
    if (fd < 0) {
        LF_ERROR(kComponent, "accept fail.");
        return false;
    }
    if (channel.Open(fd, true) != 0) {
        LF_ERROR(kComponent, "open channel fail.");
        close(fd);
        return false;
    }
    channel.SetFlag(&g_abort_io);
    // For the whole exchange, the application's work included: two changes
    // of the mask a request, not two around each read and each send.
    StopsLetThrough stops;
    // The channel's own deadline, not a timer signal: no timer to arm and
    // disarm around each read and each send.
    channel.SetDeadline(kRequestSeconds);
    if (stream.Recv(channel, request) != 0) {
        LF_ERROR(kComponent, "Failed to recieve message from channel.");
        if (channel.DeadlinePassed() && !g_stop) {
            LF_ERROR(kComponent, "no whole control request within %d s; connection dropped", kRequestSeconds);
        }
        return false;
    }
    // toString masks the values of secret keys (passwords, sessions).
    LF_DEBUG(kComponent, "recieve msg >>> %s", request.toString().c_str());
    app.send_message(request, reply);
    const PObject& sent = request;
    if (sent["action"].asString() == ustring("stop")) {
        return true;
    }
    LF_DEBUG(kComponent, "send rsp <<< %s", reply.toString().c_str());
    channel.SetDeadline(kRequestSeconds);
    if (stream.Send(channel, reply) != 0) {
        LF_ERROR(kComponent, "Failed to send message from channel.");
    }
    return false;
}

// Opens the control listener and reports its port; an empty text, or the
// line that says why the engine cannot serve.
std::string OpenListener(IPCListener& listener, Settings& settings)
{
    const ustring socket_path = settings.getSocketPath();
    if (!socket_path.empty()) {
        if (listener.prepare(std::string(socket_path.c_str())) != 0) {
            LF_ERROR(kComponent, "failed to listen on port domain socket '%s'", socket_path.c_str());
            return std::string("cannot listen on the unix socket ") + socket_path.c_str() + " (see the log)";
        }
        LF_NOTE(kComponent, "daemon is listening on socket %s", socket_path.c_str());
        return std::string();
    }
    const int ui_port = settings.getUIPort();
    const int port = listener.prepare(ui_port + 1);
    if (port < 0) {
        LF_ERROR(kComponent, "failed to listen on port local_port.");
        return "cannot listen on 127.0.0.1 at any port from " + std::to_string(ui_port + 1) + " upward";
    }
    LF_INFO(kComponent, "daemon is listening on local port %d", port);
    if (ReportPort(ui_port, port) != 0) {
        LF_ERROR(kComponent, "failed to send daemon port back to ui");
        return "cannot report the control port to the desktop application at 127.0.0.1:" +
               std::to_string(ui_port) + " (nothing of this user listens there)";
    }
    return std::string();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 3) {
        Fail("too many arguments: an options file and a port at most (try --help)");
        return -1;
    }
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        PrintHelp();
        return 0;
    }
    if (argc > 1 && argv[1][0] == '-') {
        Fail(std::string("unknown option '") + argv[1] + "' (try --help)");
        return 1;
    }
    if (setuid(getuid()) != 0) {
        std::perror("setuid");
        return -1;
    }
    // OpenSSL 3 guards its own state between threads; no lock callbacks.
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_DIGESTS,
                     nullptr);

    Settings* settings = Settings::getInstance();
    std::vector<std::string> warnings;
    if (argc > 1) {
        std::string error;
        if (settings->loadConfigSettings(argv[1], &error, &warnings) != 0) {
            Fail(error);
            return 1;
        }
        for (const std::string& warning : warnings) {
            Fail("warning: " + warning);
        }
    }
    // Every relay-service client the route finder makes from now on.
    Linkwell::SetServiceConfig(settings->getRelayServiceConfig());

    const ustring pid_file = settings->getPidFilePath();
    std::string pid_error;
    const int pid_fd = LockPidFile(pid_file.c_str(), "engine", pid_error);
    if (pid_fd < 0) {
        Fail(pid_error);
        return 1;
    }
    auto release_pid_file = [&]() {
        unlink(pid_file.c_str());
        close(pid_fd);
    };

    const ustring log_file = settings->getLogFilePath();
    const ustring level_file = settings->getLogLevelFilePath();
    const bool foreground = settings->isForeground();
    errno = 0;
    if (Logger::Initialize(foreground ? Logger::TYPE_STDOUT : Logger::TYPE_FILE, foreground ? ustring() : log_file,
                           level_file, kLogRotateCount) != 0) {
        const int err = errno;
        Fail(std::string("cannot open the log file '") + log_file.c_str() +
             "': " + (err != 0 ? std::strerror(err) : "no log file named"));
        std::fprintf(stderr, "Loftra: client is not enabled %s %s\n", log_file.c_str(), level_file.c_str());
        release_pid_file();
        return -1;
    }
    if (!foreground) {
        LF_NOTE(kComponent, "daemon is now running in the background");
    }
    for (const std::string& warning : warnings) {
        LF_WARNING(kComponent, "%s", warning.c_str());
    }
    // The databases default to the engine's own folder, made owner-only;
    // a failure shows later as a failed link.
    settings->prepareDataFolder();

    InstallSignals();
    usage(foreground);

    LoftraApp app;
    int status = 0;
    IPCListener listener;
    if (app.run() != 0) {
        // Without the application thread no request would ever be answered.
        Fail("cannot start the application thread (see the log)");
        status = 1;
    } else {
        const std::string failure = OpenListener(listener, *settings);
        if (!failure.empty()) {
            Fail(failure);
            status = 1;
        }
        while (status == 0 && !g_stop) {
            if (ServeOne(listener, app)) {
                break;
            }
        }
    }

    listener.close();
    app.kill();
    // The last notices (a job's end, an error) still reach the application;
    // one that stopped taking them delays the exit by this at most.
    UI_IPC::Drain(IPCSender::kCloseWaitMs);
    release_pid_file();
    LF_INFO(kComponent, "Loftra daemon is down.");
    return status;
}
