// The desktop services the application reaches through one small set of
// free functions: the computer's host name, the file manager's badges and
// folder icons, the login item, real paths and the machine identity (the
// UUID text the engine's link action and the desktop's own server requests
// carry). Each does its work on the calling thread and returns when it is
// done. The Linux layer under them is sh-api-linux.h.
//
// Thread safety: no state is kept between calls; the identity file is
// guarded against other processes by its lock file only.
#ifndef LOFTRA_LIBUI_SH_API_H
#define LOFTRA_LIBUI_SH_API_H

#include <QString>

#include "ustring.h"

// The host name, decoded as UTF-8; false (name untouched) when it cannot be
// read.
bool SHAPIGetComputerName(QString& name);
// Redraws the file manager's badges: nothing to ask on this platform.
void SHAPIRefreshIconOverlay();
// Gives `folder` the product's folder icon with the bundle's set_file_icon
// tool; a missing tool or a failed run is logged and changes nothing else.
void SHAPIChangeFolderIcon(QString folder);
// Switch the login item on or off (the autostart file is rewritten whole).
void SHAPILinkStartUp();
void SHAPIUnlinkStartUp();
// Nothing to do on this platform.
void SHAPIUpdateDirectoryURL();
// Replaces `path` by its real path: 0, or -1 with `path` unchanged.
int SHAPIGetRealPath(ustring& path);
// Sets `uuid` to the machine identity kept in `folder` (".uuid" under the
// lock "uuid-lock"), making and saving a new one when there is none or it
// is malformed. 0; -1 when no identity could be made (`uuid` emptied). A
// new identity that cannot be saved is still returned (logged).
int SHAPIGetMachineUUID(const ustring& folder, ustring& uuid);

#endif  // LOFTRA_LIBUI_SH_API_H
