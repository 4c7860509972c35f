// HandlerHelper: the conversion of a server reply's "error" code into an
// engine error code (ErrorCodes.h), and two platform checks (free space
// through the file library's platform seam). Stateless.
#ifndef LOFTRA_HANDLER_HELPER_H
#define LOFTRA_HANDLER_HELPER_H

#include <cstdint>

#include "ustring.h"

class HandlerHelper {
public:
    // Explicit codes first (quota, permissions, disabled services, ...);
    // every other code by its class, bits 12 to 15. Classes 0xE and 0xF have
    // no meaning of their own and give ERR_SYSTEM.
    static int ConvertResponseErrorToHandlerError(uint32_t code);
    // Always false here: no path of this platform is a drive root.
    static bool IsDriveRoot(const ustring& path);
    // Whether the volume holding path has room for a new version of `size`
    // bytes and the working files made beside it (its signature and a
    // margin). A volume that cannot be asked answers true: the writes then
    // report a full disk themselves.
    static bool IsEnoughFreeSpace(const ustring& path, unsigned long long size);
};

#endif  // LOFTRA_HANDLER_HELPER_H
