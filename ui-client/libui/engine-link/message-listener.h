// MessageListener: the desktop application's listening end of the engine
// link, without Qt. It listens on 127.0.0.1 at the first free port from a
// first port upward and accepts connections of this user only (libipc
// refuses any other peer, once, at the accept). loftra-engine keeps one
// connection open for all its notices and reports its port on one of its
// own; each connection carries message values one after another, read as
// they arrive and handed to the Sink in order, then confirmed to the sender
// by count (IPCInbox), which sends again what was not confirmed when a
// connection ended. MessageHandler turns the Sink's calls into signals.
//
// Threads: start() and stop() from one owning thread; the Sink is called on
// the accept thread, one message at a time, in arrival order.
#ifndef LOFTRA_LIBUI_MESSAGE_LISTENER_H
#define LOFTRA_LIBUI_MESSAGE_LISTENER_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "IPCInbox.h"
#include "IPCListener.h"
#include "PObject.h"

class MessageListener {
public:
    // What the engine's messages ask of the supervisor.
    class Sink {
    public:
        virtual ~Sink() = default;
        // The engine's control port, in 1-65535.
        virtual void daemonPort(int port) = 0;
        // A notice ("notify" and its fields), whole.
        virtual void daemonNotify(const PObject& message) = 0;
        virtual void reloadSession(uint64_t session_id) = 0;
        // A "list_version" or "share_link" request, whole.
        virtual void downloadCommand(const PObject& message) = 0;
    };

    // Results of start().
    enum StartResult {
        kStarted = 0,      // listening (or already was)
        kNoPort = -1,      // no port could be bound and listened on, after kStartAttempts
        kNoThread = -3,    // the accept thread could not be made
    };

    // Full port searches start() makes before it gives up, and the pause
    // between them.
    static constexpr int kStartAttempts = 3;
    static constexpr int kStartPauseMs = 200;
    // Most senders connected at once (an engine, its port report, scripts).
    static constexpr size_t kMaxSenders = 64;

    // `sink` must outlive the listener. Nothing listens before start().
    MessageListener(int first_port, Sink& sink);
    ~MessageListener();
    MessageListener(const MessageListener&) = delete;
    MessageListener& operator=(const MessageListener&) = delete;

    int start();
    // Stops and joins the accept thread and stops listening; safe when not
    // running.
    void stop();
    // The bound port after start(); before, the first port to try.
    int port() const { return m_port.load(); }

    // Hands one decoded message to `sink` by its keys: "daemon_port" first
    // (dropped, with a log line, outside 1-65535), then "action", else a
    // notice. Returns false when the message was dropped or ignored.
    static bool Dispatch(const PObject& message, Sink& sink);

private:
    void acceptExec();
    // Reads and hands on what `peer` has sent; false when it is done with.
    bool handleReadable(IPCInbox& peer);

    Sink& m_sink;
    IPCListener m_listener;
    std::atomic<int> m_port;
    // 1 while no accept thread runs or one has been told to stop; also the
    // abort flag of the receive in progress (atomic accesses only).
    int m_stop = 1;
    std::mutex m_mutex;  // serialises start() and stop()
    std::thread m_thread;
    int m_wake[2] = {-1, -1};  // stop() writes to [1] to end the accept wait
};

#endif
