// The system-log messages of loftra-watch. Every message goes out with
// priority LOG_ERR; whether it goes out at all is decided by the level it
// needs against g_log_level (3 at start; SIGUSR1 raises it, SIGUSR2 lowers
// it): errors need 3, a dropped client 6, debug lines 7, kAlways none.
#ifndef LOFTRA_WATCH_LOG_H
#define LOFTRA_WATCH_LOG_H

#include <atomic>

enum WatchLogLevel { kAlways = -1, kLogError = 3, kLogClient = 6, kLogDebug = 7 };

// Written by signal handlers, read by every thread: a lock-free atomic.
extern std::atomic<int> g_log_level;

void watch_log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

#endif  // LOFTRA_WATCH_LOG_H
