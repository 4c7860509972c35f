// ThreadSanitizer: the relay end links UDT without the relay library, so it
// returns the library's list of UDT's own races itself.
#include "udt-tsan-suppressions.h"

extern "C" const char* __tsan_default_suppressions()
{
    return LibPunch::kUdtTsanSuppressions;
}
