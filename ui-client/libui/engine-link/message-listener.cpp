// The engine notification listener's accept thread and dispatch.
#include "message-listener.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "IPCInbox.h"
#include "Logger.h"

namespace {

const char* const kComponent = "msg_mgr_debug";

bool Stopping(const int* flag) { return __atomic_load_n(flag, __ATOMIC_ACQUIRE) != 0; }

}  // namespace

MessageListener::MessageListener(int first_port, Sink& sink) : m_sink(sink), m_port(first_port) {}

MessageListener::~MessageListener()
{
    stop();
    if (m_wake[0] >= 0) {
        ::close(m_wake[0]);
        ::close(m_wake[1]);
    }
}

int MessageListener::start()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!Stopping(&m_stop)) {
        LF_ERROR(kComponent, "Listen thread already running");
        return kStarted;
    }
    int bound = -1;
    for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
        if (attempt > 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kStartPauseMs));
        }
        LF_INFO(kComponent, "Original listen port: %d", m_port.load());
        bound = m_listener.prepare(m_port.load());
        if (bound > 0) {
            break;
        }
        LF_ERROR(kComponent, "find available port failed, try again");
    }
    if (bound <= 0) {
        LF_ERROR(kComponent, "find available port failed after %d attempts from port %d", kStartAttempts,
                 m_port.load());
        return kNoPort;
    }
    m_port.store(bound);
    // The accept thread sleeps until a connection comes or stop() writes
    // here: an idle desk wakes for nothing.
    if (m_wake[0] < 0 && pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        LF_ERROR(kComponent, "pipe: %s (%d)", strerror(errno), errno);
        m_wake[0] = m_wake[1] = -1;
        m_listener.close();
        return kNoThread;
    }
    char drained[64];
    while (read(m_wake[0], drained, sizeof(drained)) > 0) {
    }
    __atomic_store_n(&m_stop, 0, __ATOMIC_RELEASE);
    try {
        m_thread = std::thread([this] { acceptExec(); });
    } catch (const std::system_error& e) {
        LF_ERROR(kComponent, "create listen thread failed: %s", e.what());
        __atomic_store_n(&m_stop, 1, __ATOMIC_RELEASE);
        return kNoThread;
    }
    return kStarted;
}

void MessageListener::stop()
{
    LF_DEBUG(kComponent, "Stop loop");
    std::lock_guard<std::mutex> guard(m_mutex);
    __atomic_store_n(&m_stop, 1, __ATOMIC_RELEASE);
    if (m_wake[1] >= 0) {
        const char one = 1;
        if (write(m_wake[1], &one, 1) < 0 && errno != EAGAIN) {
            LF_ERROR(kComponent, "cannot wake the accept thread: %s (%d)", strerror(errno), errno);
        }
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_listener.fd() >= 0) {
        LF_INFO(kComponent, "Close main socket");
        m_listener.close();
    }
    LF_DEBUG(kComponent, "Exit message mgr main loop");
}

void MessageListener::acceptExec()
{
    // Every sender's connection stays open while it has more to say (the
    // engine keeps one for all its notices); each is read as its bytes
    // arrive, so a slow sender holds back no other.
    std::vector<std::unique_ptr<IPCInbox>> peers;
    std::vector<pollfd> waits;
    while (!Stopping(&m_stop)) {
        waits.assign(2 + peers.size(), pollfd());
        waits[0].fd = m_listener.fd();
        waits[0].events = POLLIN;
        waits[1].fd = m_wake[0];
        waits[1].events = POLLIN;
        for (size_t i = 0; i < peers.size(); ++i) {
            waits[2 + i].fd = peers[i]->fd();
            waits[2 + i].events = POLLIN;
        }
        const int ready = poll(waits.data(), waits.size(), -1);
        if (ready < 0 && errno != EINTR) {
            LF_ERROR(kComponent, "poll: %s (%d)", strerror(errno), errno);
            return;
        }
        if (ready <= 0 || Stopping(&m_stop)) {
            continue;  // a stop (seen by the loop's test) or a signal
        }
        // Older connections first: a peer's values stay in the order sent.
        size_t kept = 0;
        for (size_t i = 0; i < peers.size(); ++i) {
            if (waits[2 + i].revents == 0 || handleReadable(*peers[i])) {
                peers[kept++] = std::move(peers[i]);
            }
        }
        peers.resize(kept);
        if ((waits[0].revents & POLLIN) == 0) {
            continue;
        }
        int fd = m_listener.accept();
        if (fd < 0) {
            // Another user's connection, or a failed accept: logged by libipc.
            LF_ERROR(kComponent, "Failed to accept connection. %s, %d", strerror(errno), errno);
            continue;
        }
        if (peers.size() >= kMaxSenders) {
            LF_ERROR(kComponent, "%zu local senders connected already: connection refused", peers.size());
            ::close(fd);
            continue;
        }
        peers.emplace_back(new IPCInbox(fd));
        // A one-shot sender's value is usually there at once.
        if (!handleReadable(*peers.back())) {
            peers.pop_back();
        }
    }
}

bool MessageListener::handleReadable(IPCInbox& peer)
{
    std::vector<PObject> messages;
    const IPCInbox::ReadResult result = peer.read(messages);
    for (const PObject& message : messages) {
        LF_DEBUG(kComponent, "message: %s", message.toString().c_str());
        Dispatch(message, m_sink);
    }
    // Confirmed once handed on: a sender sends again what it has no word of.
    if (peer.confirm() != 0 || result != IPCInbox::kOpen) {
        if (result == IPCInbox::kBroken) {
            LF_ERROR(kComponent, "Failed to recieve message from channel for sock %d", peer.fd());
        }
        return false;
    }
    return true;
}

bool MessageListener::Dispatch(const PObject& message, Sink& sink)
{
    if (!message.isMap()) {
        LF_ERROR(kComponent, "message is not a map: dropped");
        return false;
    }
    if (message.hasMember("daemon_port")) {
        const PObject& value = message["daemon_port"];
        const long long port = value.isInteger() ? value.asInteger() : 0;
        if (port < 1 || port > 65535) {
            // The supervisor would wait for a port it can never use.
            LF_ERROR(kComponent, "daemon_port %s is not a port in 1-65535: dropped", value.toString().c_str());
            return false;
        }
        sink.daemonPort(static_cast<int>(port));
        return true;
    }
    if (message.hasMember("action")) {
        const PObject& action = message["action"];
        const ustring name = action.isString() ? action.asString() : ustring("");
        if (name == "list_version" || name == "share_link") {
            sink.downloadCommand(message);
            return true;
        }
        if (name == "daemon_reload_session" && message.hasMember("session_id") &&
            message["session_id"].isInteger()) {
            sink.reloadSession(message["session_id"].asUInt64());
            return true;
        }
        return false;
    }
    sink.daemonNotify(message);
    return true;
}
