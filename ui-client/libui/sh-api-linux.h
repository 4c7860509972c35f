// The Linux layer under sh-api.h: where the login item lives and what it
// says, how a folder gets its icon, and the shape and making of a machine
// identity. Kept apart so that tests reach each step with a folder of
// their own.
//
// Thread safety: no state; each function may be called from any thread.
#ifndef LOFTRA_LIBUI_SH_API_LINUX_H
#define LOFTRA_LIBUI_SH_API_LINUX_H

#include <QString>

#include "ustring.h"

// The login item's file name in the autostart folder.
extern const char* const kAutoStartFileName;

// $XDG_CONFIG_HOME/autostart when that variable is set to an absolute path,
// else ~/.config/autostart.
QString AutoStartFolder();
// The program the login item starts: the installed bundle's launcher where
// there is one, else the desk of the bundle this program runs from, so that
// the item never names a program that is not there.
QString AutoStartProgram();
// The text of the autostart file: `launcher` as Exec=,
// quoted as the desktop entry format asks, and `enable` as Hidden= (its
// negation) and X-GNOME-Autostart-enabled=.
QByteArray AutoStartText(const QString& launcher, bool enable);
// Writes the autostart file `fileName` in AutoStartFolder() whole (a new
// file renamed over the old one), creating the folder when missing; the
// file is never removed. 0, or -1 (logged) with the old file left in place.
int CreateAutoStart(const QString& fileName, bool enable);
// Writes the autostart file `fileName` again, keeping it on or off, when it
// exists and names another program than AutoStartProgram() (the installed
// bundle came or went, the desk moved). 0, or -1 (logged).
int RefreshAutoStart(const QString& fileName);

// The resource folder of the bundle this program runs from
// (<data root>/Loftra.app/Contents/Resources); "" when the data root is
// unknown.
QString ResourceFolder();
// Runs <resources>/tools/set_file_icon with the folder icon of
// <resources>/images and `folder`, and waits for it. 0, or -1 (logged) when
// the tool is missing, cannot start or fails.
int ChangeFolderIcon(const QString& resources, const QString& folder);

// 36 characters: groups of 8, 4, 4, 4 and 12 hexadecimal digits (either
// case) joined by "-".
bool IsMachineUUID(const ustring& text);
// A new identity of that shape from 16 bytes of the kernel's random
// source: 0, or -1 (logged, `uuid` untouched) when none can be drawn.
int NewMachineUUID(ustring& uuid);

#endif  // LOFTRA_LIBUI_SH_API_LINUX_H
