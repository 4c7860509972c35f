// Permission values of transfer messages.
#include "unix-permission-helper.h"

#include <string>

#include "Logger.h"

ustring UnixPermissionHelper::MakeHash(unsigned uid, unsigned gid, unsigned mode)
{
    // Mode is written in decimal, not octal: uid 1000, gid 100, mode 0644 give "1000+100+420".
    return ustring(std::to_string(uid) + "+" + std::to_string(gid) + "+" + std::to_string(mode));
}

unsigned UnixPermissionHelper::UnixModeToExecBit(unsigned mode)
{
    // Any one of the three execute bits is enough: 0744 gives 1, 0644 gives 0.
    return (mode & 0111) ? 1 : 0;
}

unsigned UnixPermissionHelper::PermissionToUnixMode(unsigned)
{
    LF_ERROR("worker_debug", "PermissionToUnixMode is not implemented on this platform.");
    // The log line alone marks the failure; 0 also reads as a mode.
    return 0;
}

unsigned UnixPermissionHelper::UnixModeToPermission(unsigned)
{
    LF_ERROR("worker_debug", "UnixModeToPermission is not implemented on this platform.");
    return 0;
}
