// SignalHandler: the self-pipe from SIGTERM to the Qt event loop.
#include "signal-handler.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "Logger.h"

namespace {
const char kComponent[] = "ui_mgr_debug";
}

int SignalHandler::sigtermFd[2] = {-1, -1};
volatile sig_atomic_t SignalHandler::s_signal = 0;

bool SignalHandler::createSocketPair()
{
    if (sigtermFd[0] >= 0) return true;
    // Non-blocking: a burst of signals must never block the handler on a
    // full pair.
    return socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sigtermFd) == 0;
}

SignalHandler::SignalHandler(QObject* /*arg*/)
{
    if (sigtermFd[1] < 0) return;
    m_notifier = new QSocketNotifier(sigtermFd[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalHandler::handleSigTerm);
    connect(this, &SignalHandler::EmitSigterm, QCoreApplication::instance(), &QCoreApplication::quit);
}

SignalHandler::~SignalHandler()
{
    LF_INFO(kComponent, "SignalHandler destructor start");
    delete m_notifier;
    m_notifier = nullptr;
    LF_INFO(kComponent, "SignalHandler destructor OK");
}

void SignalHandler::termSignalHandler(int sig)
{
    const int saved = errno;
    s_signal = sig;
    if (sigtermFd[0] >= 0) {
        const char byte = 1;
        // A full pair already holds a wake-up; nothing else can be done here.
        if (write(sigtermFd[0], &byte, 1) < 0) {
        }
    }
    errno = saved;
}

void SignalHandler::handleSigTerm()
{
    m_notifier->setEnabled(false);
    char byte;
    if (read(sigtermFd[1], &byte, 1) < 0 && errno != EAGAIN) {
        LF_ERROR(kComponent, "Reading the TERM socket pair failed: %s", strerror(errno));
    }
    LF_INFO(kComponent, "Catch signal: %d", static_cast<int>(s_signal));
    LF_INFO(kComponent, "emit signal");
    emit EmitSigterm();
    m_notifier->setEnabled(true);
}
