// UI_IPC: the sender of every engine notification to the desktop
// application. Each notification is one message map, sent to the desktop
// application's notification listener (the unix socket "ui_socket_path"
// when set, else 127.0.0.1:"ui_port").
//
// Messages are queued and leave in the order they were queued, from one
// sending thread, over one connection kept open (its listener's owner
// checked once, as it is made): what is queued when the thread wakes leaves
// in one write, and the thread waits for the listener to confirm it by
// count (IPCInbox) before the next. What is not confirmed when the
// connection ends is sent again on a new one, first; what the listener does
// not take within a few seconds (it is not running, or stopped reading) is
// logged and dropped, and while it stays unreachable later messages get one
// attempt each. No job or push waits for any of this: a caller finding the
// queue full waits a few seconds for room (kSendTimeoutSeconds plus the
// close wait of IPCSender), then drops its message.
// Callers must not hold a pool lock while queueing.
//
// Thread safety: any thread may call any member.
#ifndef LOFTRA_CORE_UI_IPC_H
#define LOFTRA_CORE_UI_IPC_H

#include <cstddef>
#include <cstdint>

#include "FileStatusTracker.h"
#include "PObject.h"

class UI_IPC {
public:
    // Longest wait for the connection and the write of one notification.
    static constexpr unsigned kSendTimeoutSeconds = 3;

    // Each returns 0 when the message was queued for sending and -1 when it
    // was dropped (the queue stayed full, or the engine is stopping). `abort`
    // may be null; raising it ends the wait for room in the queue.
    static int ReportFileSyncingEventToUI(const Event& event, int* abort = nullptr);
    static int ReportFileEventToUI(const Event& event, int* abort = nullptr);
    static int ReportNoopFileEventToUI(const Event& event, int* abort = nullptr);
    static int ReportFileROToUI(const Event& event, int* abort = nullptr);
    static int ReportFileNoPermToUI(const Event& event, int* abort = nullptr);
    static int ReportFileLockedEventToUI(const Event& event, int code, int* abort = nullptr);
    static int ReportSessionErrorToUI(uint64_t conn_id, uint64_t sess_id, int code, int* abort = nullptr);
    static int ReportConnectionErrorToUI(uint64_t conn_id, uint64_t sess_id, int code, int* abort = nullptr);
    static int SendMessage(const PObject& message, int* abort = nullptr);
    // Sends on this thread and waits for the listener to take the message:
    // 0 when it did, -1 otherwise (logged). Raising `abort` ends the send.
    static int SendNow(const PObject& message, int* abort = nullptr);
    // Waits until every queued message has been sent, or dropped as
    // unsendable, for at most `limit_ms`; past it the send in progress is
    // ended and what is left is dropped (logged), and messages queued later
    // are dropped at once. Called as the engine stops. True when the queue
    // emptied within the limit.
    static bool Drain(int limit_ms);
    // Most messages waiting at once (tests may lower it; at least 1).
    static void SetQueueLimit(size_t limit);

    // The message of a file notification: `notify` and the event's fields.
    static PObject BuildFileMessage(const char* notify, const Event& event);
    // Adds the event's fields to `message`.
    static void appendNotifyEventInfo(PObject& message, const Event& event);
};

#endif  // LOFTRA_CORE_UI_IPC_H
