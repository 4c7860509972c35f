// Logger: the process-wide logger. One destination per process (system log,
// standard output, standard error, or an appended file that rotates past
// 1 MiB into numbered files), a threshold per component read from a level
// file, and one mutex that serialises every writer so lines never interleave.
//
// Code logs through the LF_* macros below; each call's format string starts
// with the level word, the source file name and "(%d): " with the line number.
// A line is the local time stamp followed by that text; the logger ends the
// line with a line break when the text does not already end with one.
//
// Thread safety: LogMsg, LogMsg2, LogMSG_c and Rotate may be called from any
// thread. Initialize and Destroy replace the lock and must run while no other
// thread logs (program start and end); so do direct changes of log_level,
// which LogMsg reads without the lock to drop filtered lines cheaply.
//
// Secrets: never log a password, session, token or key in the clear; pass it
// through Logger::Redact, and use Logger::IsSecretKey to decide for values
// named by a key.
#ifndef LOFTRA_LOGGER_H
#define LOFTRA_LOGGER_H

#include <pthread.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "ustring.h"

class Logger {
public:
    // Destinations.
    enum Type { TYPE_SYSLOG = 1, TYPE_STDOUT = 2, TYPE_STDERR = 3, TYPE_FILE = 4 };

    // Levels use the system-log numbers; 1 is not used.
    enum Level {
        LV_EMERG = 0,
        LV_CRIT = 2,
        LV_ERROR = 3,
        LV_WARNING = 4,
        LV_NOTE = 5,
        LV_INFO = 6,
        LV_DEBUG = 7,
    };

    // Threshold of a component that the level file does not name.
    static constexpr int kDefaultThreshold = 4;
    // The live log file rotates once its size passes this many bytes.
    static constexpr int kRotateSize = 1048576;

    // Sets destination and thresholds; 0, or -1 for a file destination with
    // an empty path or a file that cannot be opened for appending.
    static int Initialize(Type type, const ustring& path, const ustring& level_file, int rotate_cnt);
    // Stops logging until the next Initialize; closes a log file.
    static void Destroy();

    // Whether a line of `level` under `component` would be written. The LF_*
    // macros ask first, so a filtered line costs neither its arguments (a
    // message value turned into text, say) nor its formatting.
    static bool Enabled(int level, const ustring& component);
    static bool Enabled(int level, const char* component);

    static void LogMsg(Level level, const ustring& component, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    // Same, without building a ustring for the component on every call.
    static void LogMsg(Level level, const char* component, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    static void LogMsg2(Level level, const ustring& component, const char* format, va_list args)
        __attribute__((format(printf, 3, 0)));
    static void LogMSG_c(int level, char* component, const char* format, va_list args)
        __attribute__((format(printf, 3, 0)));

    // Rotates the file destination; the caller holds the lock. 0, or -1 when
    // a rename, the removal of the oldest file or the reopening failed (a
    // missing numbered file is no failure). A failed rename leaves the files
    // as they are and the live file open, so nothing is overwritten and
    // logging goes on in the live file.
    static int Rotate();
    static void ReloadLogFile();
    static int GetFileSize(const ustring& path);

    // Time stamp plus the text to the current stream, flushed, without level
    // check or lock; returns the bytes written (0 without a stream).
    static int PrintToFilePointer(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static int PrintToFilePointerV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

    static void InitializeLock();
    static void DestroyLock();
    static void Lock();
    static void Unlock();
    static void InitializeSharedData();
    static void DestroySharedData();
    static void InitializeFileLock() {}
    static void DestroyFileLock() {}

    // Mask for a secret in a log line: "" for an empty secret (so "was a
    // password given" stays visible), "<redacted>" otherwise.
    static ustring Redact(const ustring& secret);
    // True for key names that hold secrets: passwords, one-time passwords,
    // passphrases, PINs, keys, tokens, secrets, credentials, cookies, the
    // login session and session ids, matched case-insensitively by whole
    // word of the key (see Logger.cpp for the rules).
    static bool IsSecretKey(const ustring& key);
    // The same for a key whose value is text. A backup session travels as a
    // number and a login session as text, so text under a key about a
    // session ("session_id" of a change's committer, "sessionId") is a login
    // session and secret too.
    static bool IsSecretText(const ustring& key);
    // Whether a line of `level` under `component` would be written: for
    // callers whose arguments cost (a text form built per entry).
    static bool Admits(int level, const char* component);

    // Process-wide state.
    static Type log_type;
    static FILE* log_fp;
    static ustring log_path;
    static int rotate_cnt;
    static int* log_size;
    // A component's threshold (lines of a higher level are dropped), set or
    // dropped outside Initialize's level file; ClearThresholds drops them
    // all, leaving every component at the default.
    static void SetThreshold(const ustring& component, int level);
    static void DropThreshold(const ustring& component);
    static void ClearThresholds();
    static bool log_initialized;
    static pthread_mutex_t* log_lock;
    static uint64_t* log_rotated_count_shared;
    static uint64_t log_rotated_count_private;

private:
    static void LogLocked(int level, const ustring& component, const char* format, va_list args)
        __attribute__((format(printf, 3, 0)));
    // Keeps log_max_level the highest threshold there is.
    static void ThresholdsChanged();

    // Thresholds by component, in byte order; looked up by a component's
    // literal without making a ustring of it (a check runs per log call).
    struct ComponentLess {
        using is_transparent = void;
        bool operator()(const ustring& a, const ustring& b) const { return std::strcmp(a.c_str(), b.c_str()) < 0; }
        bool operator()(const ustring& a, const char* b) const { return std::strcmp(a.c_str(), b) < 0; }
        bool operator()(const char* a, const ustring& b) const { return std::strcmp(a, b.c_str()) < 0; }
    };
    static std::map<ustring, int, ComponentLess> log_level;
    // No component writes a line above this level: such a line, a debug
    // line at a user's levels, is dropped without a look-up.
    static std::atomic<int> log_max_level;
};

#ifdef __FILE_NAME__
#define LOFTRA_LOG_FILE_NAME __FILE_NAME__
#else
#define LOFTRA_LOG_FILE_NAME __FILE__
#endif

#define LOFTRA_LOG_AT(level, word, component, fmt, ...)                                                   \
    do {                                                                                                 \
        if (Logger::Enabled(level, component))                                                           \
            Logger::LogMsg(level, component, word " " LOFTRA_LOG_FILE_NAME "(%d): " fmt, __LINE__,       \
                           ##__VA_ARGS__);                                                               \
    } while (0)

#define LF_EMERG(component, fmt, ...) LOFTRA_LOG_AT(Logger::LV_EMERG, "[EMERG]", component, fmt, ##__VA_ARGS__)
#define LF_CRIT(component, fmt, ...) LOFTRA_LOG_AT(Logger::LV_CRIT, "[CRIT]", component, fmt, ##__VA_ARGS__)
#define LF_ERROR(component, fmt, ...) LOFTRA_LOG_AT(Logger::LV_ERROR, "[ERROR]", component, fmt, ##__VA_ARGS__)
#define LF_WARNING(component, fmt, ...) LOFTRA_LOG_AT(Logger::LV_WARNING, "[WARNING]", component, fmt, ##__VA_ARGS__)
#define LF_NOTE(component, fmt, ...) LOFTRA_LOG_AT(Logger::LV_NOTE, "[NOTE]", component, fmt, ##__VA_ARGS__)
#define LF_INFO(component, fmt, ...) LOFTRA_LOG_AT(Logger::LV_INFO, "[INFO]", component, fmt, ##__VA_ARGS__)
#define LF_DEBUG(component, fmt, ...) LOFTRA_LOG_AT(Logger::LV_DEBUG, "[DEBUG]", component, fmt, ##__VA_ARGS__)

// Fatal assertion: a broken precondition is a programming error, never an
// error return. Logs one level-0 line under the component, then aborts.
#define LF_ASSERT(component, cond, message)                                                     \
    do {                                                                                        \
        if (!(cond)) {                                                                          \
            LF_EMERG(component, "Assertion failed on condition '%s', message: '%s'.", #cond,    \
                     static_cast<const char*>(message));                                        \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)

#endif  // LOFTRA_LOGGER_H
