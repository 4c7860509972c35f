// UI_IPC: the sender of every engine notification to the desktop
// application. Each notification is one message map, sent on a connection of
// its own to the desktop application's notification listener (the unix
// socket "ui_socket_path" when set, else 127.0.0.1:"ui_port"); nothing is
// read back, and a message that cannot be sent is logged and dropped.
//
// Every send is bounded in time: connecting, writing and the close wait
// together give up after a few seconds (kSendTimeoutSeconds plus the close
// wait of IPCSender), or as soon as the caller's abort flag is raised, so a
// desktop application that stopped reading cannot hold an engine thread for
// long. Callers must not hold a pool lock while sending.
//
// Thread safety: no state of its own; any thread may call, each call opens
// its own connection.
#ifndef LOFTRA_CORE_UI_IPC_H
#define LOFTRA_CORE_UI_IPC_H

#include <cstdint>

#include "FileStatusTracker.h"
#include "PObject.h"

class UI_IPC {
public:
    // Longest wait for the connection and the write of one notification.
    static constexpr unsigned kSendTimeoutSeconds = 3;

    // Each returns 0 when the message was sent and -1 otherwise. `abort`
    // may be null; raising it ends a send in progress.
    static int ReportFileSyncingEventToUI(const Event& event, int* abort = nullptr);
    static int ReportFileEventToUI(const Event& event, int* abort = nullptr);
    static int ReportNoopFileEventToUI(const Event& event, int* abort = nullptr);
    static int ReportFileROToUI(const Event& event, int* abort = nullptr);
    static int ReportFileNoPermToUI(const Event& event, int* abort = nullptr);
    static int ReportFileLockedEventToUI(const Event& event, int code, int* abort = nullptr);
    static int ReportSessionErrorToUI(uint64_t conn_id, uint64_t sess_id, int code, int* abort = nullptr);
    static int ReportConnectionErrorToUI(uint64_t conn_id, uint64_t sess_id, int code, int* abort = nullptr);
    static int SendMessage(const PObject& message, int* abort = nullptr);

    // The message of a file notification: `notify` and the event's fields.
    static PObject BuildFileMessage(const char* notify, const Event& event);
    // Adds the event's fields to `message`.
    static void appendNotifyEventInfo(PObject& message, const Event& event);
};

#endif  // LOFTRA_CORE_UI_IPC_H
