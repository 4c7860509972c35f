// Server reply codes to engine error codes.
#include "handler-helper.h"

#include "ErrorCodes.h"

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

bool HandlerHelper::IsEnoughFreeSpace(const ustring&, unsigned long long)
{
    return true;
}
