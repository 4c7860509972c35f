/*
 * Checks the level with one relaxed load, then passes the caller's arguments to the system log.
 */
#include "watch-log.h"

#include <stdarg.h>
#include <syslog.h>

std::atomic<int> g_log_level{kLogError};

void watch_log(int level, const char* format, ...) {
    if (level != kAlways && g_log_level.load(std::memory_order_relaxed) < level) return;
    va_list args;
    va_start(args, format);
    vsyslog(LOG_ERR, format, args);
    va_end(args);
}
