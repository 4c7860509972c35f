// The desktop application's blocking server calls: each builds its own
// server client (Loftra) from a connection record, makes one request, waits
// for the answer or the client's time-out, and returns 0 or a negative code
// of the system's error table (ErrorCodes.h). The client's own error values
// never leave this module. Every failed request logs one error line under
// "proto_ui_debug".
//
// Callers run these away from the GUI thread (behind a busy sheet, on a
// worker): they block for up to the time-out. No state is shared between
// calls, so any number may run at once on different threads.
#ifndef LOFTRA_LIBUI_PROTOCOL_UI_H
#define LOFTRA_LIBUI_PROTOCOL_UI_H

#include <cstdint>
#include <vector>

#include "SystemDB.h"
#include "proto-ui.h"
#include "ustring.h"

// One share (view) of the storage server as the desktop application keeps it.
struct View {
    uint64_t view_id = 0;
    // The node of the share's root; the view id when the server gives none.
    uint64_t node_id = 0;
    // The server grants neither read-write nor read-only on the share.
    bool is_no_privilege = false;
    bool is_read_only = false;
    bool is_encryption = false;
    // Meaningful for encrypted shares: whether the share is mounted.
    bool is_mounted = false;
    ustring name;
};

// A share of the server's view list as a View.
View ViewFromServer(const Loftra::View& view);

// The system error code of a client error value (Loftra::Error); 0 for 0.
int ProtoErrorToSystemCode(int client_error);

// Lists the server folder `path` ("/" for the share's root) of view
// `view_id`, only its sub-folders when `dirs_only`. `nodes` is emptied
// first and on success holds the entries in the server's order. A failure
// is always negative, also when the client kept no error value of its own
// (a reply whose error carries code 0): the caller must never take a failed
// listing for an empty folder.
int ProHBGetNodeListBySession(std::vector<Loftra::Node>* nodes, const ConnectionEntry& entry, uint64_t view_id,
                              const ustring& path, bool dirs_only);

// Creates the empty folder `path` (inside the share, beginning with "/") in
// view `view_id`. `*node_id` is set to 0 first and, on success, to the new
// folder's node id (0 when the server's answer carries none).
int ProHBUploadEmptyFolder(uint64_t* node_id, const ConnectionEntry& entry, uint64_t view_id, const ustring& path);

#endif
