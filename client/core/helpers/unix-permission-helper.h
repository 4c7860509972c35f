// UnixPermissionHelper: permission values of transfer messages. Stateless.
#ifndef LOFTRA_UNIX_PERMISSION_HELPER_H
#define LOFTRA_UNIX_PERMISSION_HELPER_H

#include "ustring.h"

class UnixPermissionHelper {
public:
    // uid, gid and mode in decimal joined by "+": 0+0+420.
    static ustring MakeHash(unsigned uid, unsigned gid, unsigned mode);
    // 1 when any execute bit (0100, 0010, 0001) is set.
    static unsigned UnixModeToExecBit(unsigned mode);
    // Not available on this platform: log and give 0. Nothing calls them.
    static unsigned PermissionToUnixMode(unsigned permission);
    static unsigned UnixModeToPermission(unsigned mode);
};

#endif  // LOFTRA_UNIX_PERMISSION_HELPER_H
