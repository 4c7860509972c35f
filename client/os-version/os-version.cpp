/*
 * Splits the running kernel's release text into three numbers and compares such numbers with the
 * first release that has the needed inotify features.
 */
#include "os-version.h"

#include <stdlib.h>
#include <sys/utsname.h>

int ParseKernelRelease(const char* release, int& major, int& minor, int& bugfix) {
    int* parts[3] = {&major, &minor, &bugfix};
    major = minor = bugfix = 0;
    const char* p = release;
    for (int i = 0; i < 3; ++i) {
        // strtol would also take spaces or a sign, so a digit is required first. "6." gives 6.0.0,
        // "x" fails.
        if (*p < '0' || *p > '9') return i == 0 ? -1 : 0;
        char* end = nullptr;
        long v = strtol(p, &end, 10);
        if (v < 0 || v > 1000000) return -1;
        *parts[i] = static_cast<int>(v);
        if (*end != '.') return 0;
        p = end + 1;
    }
    return 0;
}

int GetKernelVersion(int& major, int& minor, int& bugfix) {
    struct utsname name;
    if (uname(&name) != 0) return -1;
    return ParseKernelRelease(name.release, major, minor, bugfix);
}

bool KernelHasInotify(int major, int minor, int bugfix) {
    // A later part counts only when the earlier ones are equal: 3.0.0 passes, 2.4.40 does not.
    if (major != 2) return major > 2;
    if (minor != 6) return minor > 6;
    return bugfix >= 36;
}
