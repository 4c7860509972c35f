// The engine's "add_session" command, built in one place for both the
// normal add at link time and the re-add after a connection upgrade, so
// that the two can never send different keys for the same stored session;
// and the 26 keys of a connection that "link_connection" and
// "reload_connection" carry.
//
// Thread safety: no state; callable from any thread.
#ifndef LOFTRA_LIBUI_SESSION_COMMANDS_H
#define LOFTRA_LIBUI_SESSION_COMMANDS_H

#include <string>

#include "PObject.h"
#include "SystemDB.h"

// The session's configuration folder: <data root>/data/session/<id>,
// resolved to its real path where it exists. Both "" when the data root is
// unknown.
std::string SessionConfigPath(uint64_t session_id);
// The engine's working folder: <data root>/temp.
std::string EngineWorkingDir();

// "add_session" for the stored session `info` with its 16 keys; `sync_mode`
// goes out as the integer 0 or 1, booleans as 0 or 1, ids unsigned.
PObject BuildAddSessionCommand(const SessionInfo& info, bool sync_mode);
// The same with the paths below the data root `root` (a supervisor staged
// elsewhere than the running bundle's root).
PObject BuildAddSessionCommand(const SessionInfo& info, bool sync_mode, const std::string& root);

// Adds the connection's 26 keys to `msg`. The proxy keys come from the
// desk's one proxy setting, not from the entry; the proxy password and the
// login session go in clear text, as the engine needs them (PObject's
// toString masks both for the log).
void ConnectionEntryToPObject(const ConnectionEntry& entry, PObject& msg);

#endif  // LOFTRA_LIBUI_SESSION_COMMANDS_H
