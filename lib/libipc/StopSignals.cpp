// Stop signals taken only inside the control loop's wait.
#include "StopSignals.h"

#include <poll.h>
#include <signal.h>

#include <initializer_list>

namespace {

volatile sig_atomic_t g_stop = 0;
// The mask main had before Install: what ppoll lets through.
sigset_t g_wait_mask;

void OnStop(int) { g_stop = 1; }

}  // namespace

namespace StopSignals {

void Install()
{
    struct sigaction stop;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = 0;
    stop.sa_handler = OnStop;
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        sigaction(sig, &stop, nullptr);
        sigaddset(&stops, sig);
    }
    struct sigaction ignore;
    sigemptyset(&ignore.sa_mask);
    ignore.sa_flags = 0;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);
    pthread_sigmask(SIG_BLOCK, &stops, &g_wait_mask);
}

bool Requested() { return g_stop != 0; }

bool WaitReadable(int fd, int seconds)
{
    if (fd < 0 || g_stop) {
        return false;
    }
    pollfd p;
    p.fd = fd;
    p.events = POLLIN;
    p.revents = 0;
    const timespec wait = {seconds, 0};
    return ppoll(&p, 1, &wait, &g_wait_mask) > 0 && (p.revents & POLLIN) != 0;
}

}  // namespace StopSignals
