// loftra-engine: start-up, the control listener and shutdown. The desktop
// application starts the engine with the path of its options file; the
// engine reports its control port to the application's notification port
// and then serves one control request per connection, each carried out by
// the application thread, until it is told to stop or gets a signal.
//
// Control connections are taken only from processes of this user, and the
// port is reported only to a listener of this user (IPCListener, IPCSender):
// the control actions link servers, queue work and stop the engine.
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "Channel.h"
#include "IPCListener.h"
#include "IPCSender.h"
#include "LoftraApp.h"
#include "Logger.h"
#include "PObject.h"
#include "PStream.h"
#include "Settings.h"

namespace {

const char* const kComponent = "client_debug";
const int kLogRotateCount = 50;

volatile sig_atomic_t g_stop = 0;
// The signal mask main waits with: the stop signals stay blocked everywhere
// else, so one that comes between the flag test and the wait is not lost
// for a whole accept wait; ppoll takes it the moment it waits.
sigset_t g_wait_mask;

void signal_handler(int) { g_stop = 1; }

void usage()
{
    std::printf(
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
        "\n");
    std::fflush(stdout);
}

void InstallSignals()
{
    struct sigaction stop;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = 0;
    stop.sa_handler = signal_handler;
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        sigaction(sig, &stop, nullptr);
    }
    struct sigaction ignore;
    sigemptyset(&ignore.sa_mask);
    ignore.sa_flags = 0;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);

    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        sigaddset(&stops, sig);
    }
    pthread_sigmask(SIG_BLOCK, &stops, &g_wait_mask);
}

// Waits up to 3 seconds for a pending connection; a stop signal ends the
// wait at once.
bool WaitReady(const IPCListener& listener)
{
    if (listener.fd() < 0) {
        return false;
    }
    pollfd p;
    p.fd = listener.fd();
    p.events = POLLIN;
    p.revents = 0;
    const timespec wait = {3, 0};
    return ppoll(&p, 1, &wait, &g_wait_mask) > 0 && (p.revents & POLLIN) != 0;
}

void WritePidFile(const ustring& path)
{
    FILE* fp = std::fopen(path.c_str(), "w");
    if (fp == nullptr) {
        LF_ERROR(kComponent, "failed to create pid file at '%s'", path.c_str());
        return;
    }
    std::fprintf(fp, "%d\n", static_cast<int>(getpid()));
    if (std::fclose(fp) != 0) {
        LF_ERROR(kComponent, "failed to create pid file at '%s'", path.c_str());
    }
    chmod(path.c_str(), 0644);
}

// 0 when the desktop application got the port.
int ReportPort(int ui_port, int port)
{
    IPCSender sender;
    if (sender.connect(ui_port) != 0) {
        LF_ERROR(kComponent, "Failed to connect to port : %d", ui_port);
        return -1;
    }
    PObject message;
    message["daemon_port"] = port;
    int rc = sender.send(message);
    if (rc != 0) {
        LF_ERROR(kComponent, "Failed to send message.");
    }
    sender.close();
    return rc;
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
    if (stream.Recv(channel, request) != 0) {
        LF_ERROR(kComponent, "Failed to recieve message from channel.");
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
    if (stream.Send(channel, reply) != 0) {
        LF_ERROR(kComponent, "Failed to send message from channel.");
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 3) {
        return -1;
    }
    if (setuid(getuid()) != 0) {
        std::perror("setuid");
        return -1;
    }
    // OpenSSL 3 guards its own state between threads; no lock callbacks.
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_DIGESTS,
                     nullptr);

    Settings* settings = Settings::getInstance();
    if (argc > 1) {
        settings->loadConfigSettings(argv[1]);
    }

    const ustring log_file = settings->getLogFilePath();
    const ustring level_file = settings->getLogLevelFilePath();
    if (settings->isForeground()) {
        if (Logger::Initialize(Logger::TYPE_STDOUT, ustring(), level_file, kLogRotateCount) != 0) {
            std::fprintf(stderr, "Loftra: client is not enabled %s %s\n", log_file.c_str(), level_file.c_str());
            return -1;
        }
    } else {
        if (Logger::Initialize(Logger::TYPE_FILE, log_file, level_file, kLogRotateCount) != 0) {
            std::fprintf(stderr, "Loftra: client is not enabled %s %s\n", log_file.c_str(), level_file.c_str());
            return -1;
        }
        LF_NOTE(kComponent, "daemon is now running in the background");
    }
    // The databases default to the engine's own folder, made owner-only;
    // a failure shows later as a failed link.
    settings->prepareDataFolder();

    InstallSignals();
    const ustring pid_file = settings->getPidFilePath();
    WritePidFile(pid_file);
    usage();

    LoftraApp app;
    int status = 0;
    IPCListener listener;
    if (app.run() != 0) {
        // Without the application thread no request would ever be answered.
        status = -1;
    } else {
        const ustring socket_path = settings->getSocketPath();
        bool listening = false;
        if (socket_path.empty()) {
            const int ui_port = settings->getUIPort();
            int port = listener.prepare(ui_port + 1);
            if (port < 0) {
                LF_ERROR(kComponent, "failed to listen on port local_port.");
            } else {
                LF_INFO(kComponent, "daemon is listening on local port %d", port);
                if (ReportPort(ui_port, port) != 0) {
                    LF_ERROR(kComponent, "failed to send daemon port back to ui");
                } else {
                    listening = true;
                }
            }
        } else if (listener.prepare(std::string(socket_path.c_str())) != 0) {
            LF_ERROR(kComponent, "failed to listen on port domain socket '%s'", socket_path.c_str());
        } else {
            LF_NOTE(kComponent, "daemon is listening on socket %s", socket_path.c_str());
            listening = true;
        }
        while (listening && !g_stop) {
            if (ServeOne(listener, app)) {
                break;
            }
        }
    }

    listener.close();
    app.kill();
    unlink(pid_file.c_str());
    LF_INFO(kComponent, "Loftra daemon is down.");
    return status;
}
