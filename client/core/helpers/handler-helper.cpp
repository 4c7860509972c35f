// Server reply codes to engine error codes.
#include "handler-helper.h"

#include <cerrno>
#include <cstring>

#include "ErrorCodes.h"
#include "FilePlatform.h"
#include "Logger.h"

int HandlerHelper::ConvertResponseErrorToHandlerError(uint32_t code)
{
    switch (code) {
    case 0x1002:
    case 0x1007:
        return ERR_HBM_DISABLED;
    case 0x1003:
        return ERR_HOME_DISABLED;
    case 0x100D:
        return ERR_NO_PRIVILEGE;
    case 0x100E:
        return ERR_USER_INFO_UNAVAILABLE;
    case 0x2002:
        return ERR_AUTH_WIPE;
    case 0x3002:
        return ERR_NO_PERMISSION;
    case 0x3003:
        return ERR_PULL_PATH_MISSING;
    case 0x3004:
        return ERR_READ_ONLY;
    case 0x3005:
        return ERR_ENC_SHARE_UNMOUNTED;
    case 0x4001:
        return ERR_QUOTA;
    case 0x4002:
        return ERR_DISK_FULL;
    case 0x4003:
        return ERR_SHARE_QUOTA;
    case 0x9003:
    case 0x9005:
        return ERR_NO_ACCESS_PERMISSION;
    case 0x9004:
        return ERR_NO_ACCESS;
    case 0xD001:
        return ERR_IP_NOT_ALLOWED;
    default:
        break;
    }
    // One entry per value of the 4-bit class, so no code reads past the end;
    // the classes 0xE and 0xF are not used by servers and count as a
    // generic failure.
    static const int kByClass[16] = {
        ERR_SYSTEM,      ERR_AUTH,        ERR_AUTH,        ERR_VIEW_INVALID,
        ERR_SYSTEM,      ERR_INCOMPATIBLE, ERR_SYSTEM,     ERR_SYSTEM,
        ERR_INTERRUPTED, ERR_INTERRUPTED, ERR_INTERRUPTED, ERR_INTERRUPTED,
        ERR_SYSTEM,      ERR_INTERRUPTED, ERR_SYSTEM,      ERR_SYSTEM,
    };
    return kByClass[(code >> 12) & 0xF];
}

bool HandlerHelper::IsDriveRoot(const ustring&)
{
    return false;
}

bool HandlerHelper::IsEnoughFreeSpace(const ustring& path, unsigned long long size)
{
    unsigned long long available = 0;
    if (FilePlatform::Get()->FreeSpace(path.c_str(), &available) != 0) {
        const int error = errno;
        LF_WARNING("worker_debug", "Cannot read the free space of '%s'. (%d, %s)", path.c_str(), error,
                   strerror(error));
        return true;
    }
    // The new content arrives (or is patched) in the working directory on
    // the same volume while the old version still stands; its signature
    // (at most 12 bytes per block of 2048 or more) and a margin for the
    // working files go beside it. The old version's space is not counted:
    // it is freed only after the new one is in place.
    const unsigned long long kMargin = 1ULL << 20;
    const unsigned long long needed = size + size / 128 + kMargin;
    return needed >= size && available >= needed;
}
