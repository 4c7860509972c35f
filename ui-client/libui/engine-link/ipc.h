// IPC: the desktop application's only way to command loftra-engine. Each
// command is one message value (a map with "action") written on a new
// loopback connection to the engine's control port; the engine answers on
// the same connection with one value, except for "stop", which gets none.
// The engine must run as this user (libipc refuses any other listener).
//
// Thread safety: both operations may be called from any thread at once;
// each command owns its connection, and the port is atomic.
#ifndef LOFTRA_LIBUI_IPC_H
#define LOFTRA_LIBUI_IPC_H

#include <atomic>

#include "PObject.h"

class IPC {
public:
    // Stores the engine's control port for every later command; returns 0.
    static int initialize(int port);
    // Sends `command` and merges the reply into `reply` (fresh and empty).
    // 0 when the engine answered "ack" "ok" without "error" (or at once for
    // "stop"); -1 on any failure, `reply` then holding what was decoded.
    static int handleCommand(const PObject& command, PObject& reply);
    // The verdict on a decoded reply: 0 for "ack" "ok" without "error",
    // else -1 (an "error" member is logged).
    static int checkReply(const PObject& reply);

private:
    // 0 until the engine reported its port; kept after the engine stops.
    static std::atomic<int> m_port;
};

#endif
