// The English texts of the system error codes, indexed by the negated code.
#include "ErrorCodes.h"

namespace {

// Turns an error code into its English text by one table lookup. Code -n reads entry n, so the
// entries must stay in the order of ErrorCode: -5 reads entry 5, "Protocal error". A text inserted
// in the middle would shift the text of each later code.
const char* const kErrorTexts[] = {
    "Successful",
    "Interrupted",
    "I/O error",
    "System error",
    "Invalid argument",
    "Protocal error",
    "Authentication failure",
    "Server error",
    "Event conflict",
    "Connection timeout",
    "Incompatible version",
    "No such entry",
    "Invalid username",
    "Password and username not matched",
    "HBM disabled",
    "User quota not enough",
    "Disk is full",
    "Sync Folder is miss",
    "View missing/invalid",
    "no permission ",
    "pull event by path, but the path is missing",
    "connection about by setting flag",
    "Local Disk is full",
    "file locked or no permission",
    "ssl certificate verify fail",
    "ssl certificate changed",
    "permission is read-only",
    "no permission to access",
    "retry server download on local modified",
    "server enc share not mounted",
    "sync folder not mounted",
    "sync folder not mounted",
    "no access permission",
    "build number changed",
    "file too big",
    "IP is not allowed",
    "database id is changed",
    "Otp required",
    "user max tries",
    "Invalid otp",
    "Otp enforced",
    "Share quota full",
    "Authentication failure and need wipe",
    "Server home service disabled",
    "User password expired",
    "User has no privilege",
    "User information is unavailable",
};

// ERR_LAST is -46, so 1 - ERR_LAST is 47, one entry for each code from 0 to -46. Only the count is
// checked here, not the order.
static_assert(sizeof(kErrorTexts) / sizeof(kErrorTexts[0]) == 1 - ERR_LAST,
              "one text per error code");

}  // namespace

const char* GetErrorString(int code)
{
    // This test has to come before the negation: it keeps the index within 0..46, and the lowest
    // int has no positive counterpart to negate to.
    if (code > 0 || code < ERR_LAST) {
        return "Unknown error";
    }
    return kErrorTexts[-code];
}
