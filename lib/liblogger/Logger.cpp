// Logger implementation: destinations, thresholds, time-stamped lines and
// size-based rotation of the log file, all under one mutex.
#include "Logger.h"

#include <sys/stat.h>
#include <syslog.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "Config.h"

namespace {

// The lock in use before Initialize, so that threads logging before it (or
// a program that never calls it) are serialised too.
pthread_mutex_t g_default_lock = PTHREAD_MUTEX_INITIALIZER;

// Name of the numbered file n. Built without a length limit: a log path near
// PATH_MAX must rotate into the right files, never into truncated names.
std::string NumberedName(const ustring& path, int n)
{
    return std::string(path.c_str()) + "_" + std::to_string(n);
}

bool IsStandardStream(FILE* fp) { return fp == stdout || fp == stderr || fp == stdin; }

}  // namespace

Logger::Type Logger::log_type = Logger::TYPE_STDOUT;
FILE* Logger::log_fp = stderr;
ustring Logger::log_path;
int Logger::rotate_cnt = 50;
int* Logger::log_size = nullptr;
std::map<ustring, int, Logger::ComponentLess> Logger::log_level;
std::atomic<int> Logger::log_max_level{Logger::kDefaultThreshold};
bool Logger::log_initialized = true;
pthread_mutex_t* Logger::log_lock = &g_default_lock;
uint64_t* Logger::log_rotated_count_shared = nullptr;
uint64_t Logger::log_rotated_count_private = 0;

void Logger::InitializeLock()
{
    if (log_lock)
        return;
    pthread_mutex_t* m = new pthread_mutex_t;
    pthread_mutex_init(m, nullptr);
    log_lock = m;
}

void Logger::DestroyLock()
{
    if (log_lock && log_lock != &g_default_lock) {
        pthread_mutex_destroy(log_lock);
        delete log_lock;
    }
    log_lock = nullptr;
}

void Logger::Lock()
{
    if (log_lock)
        pthread_mutex_lock(log_lock);
}

void Logger::Unlock()
{
    if (log_lock)
        pthread_mutex_unlock(log_lock);
}

void Logger::InitializeSharedData()
{
    if (!log_size) {
        log_size = new int(-1);
    }
    if (!log_rotated_count_shared) {
        log_rotated_count_shared = new uint64_t(0);
    }
}

void Logger::DestroySharedData()
{
    delete log_size;
    log_size = nullptr;
    delete log_rotated_count_shared;
    log_rotated_count_shared = nullptr;
}

int Logger::Initialize(Type type, const ustring& path, const ustring& level_file, int rotate_count)
{
    DestroySharedData();
    DestroyLock();
    InitializeLock();
    InitializeSharedData();
    if (!log_lock || !log_size || !log_rotated_count_shared)
        return -1;

    log_level[ustring("default_component")] = kDefaultThreshold;
    if (!level_file.empty()) {
        Config levels;
        levels.read(level_file);
        std::vector<ustring> keys;
        for (const auto& kv : levels)
            keys.push_back(kv.first);
        for (const ustring& key : keys)
            log_level[key] = levels.get_int(key);
    }
    ThresholdsChanged();

    // A file from an earlier Initialize is closed, not leaked.
    if (log_fp && !IsStandardStream(log_fp))
        std::fclose(log_fp);
    log_fp = nullptr;

    log_type = type;
    if (type != TYPE_FILE) {
        log_fp = type == TYPE_STDERR ? stderr : type == TYPE_STDOUT ? stdout : nullptr;
        log_path.clear();
        *log_size = -1;
        *log_rotated_count_shared = 0;
        log_rotated_count_private = 0;
        log_initialized = true;
        return 0;
    }

    if (path.empty())
        return -1;
    FILE* fp = std::fopen(path.c_str(), "ae");
    if (!fp)
        return -1;
    log_fp = fp;
    log_path = path;
    rotate_cnt = rotate_count;
    *log_rotated_count_shared = 0;
    log_rotated_count_private = 0;
    log_initialized = true;
    *log_size = GetFileSize(path);
    return 0;
}

void Logger::Destroy()
{
    log_initialized = false;
    if (log_fp && !IsStandardStream(log_fp))
        std::fclose(log_fp);
    log_fp = nullptr;
    DestroyLock();
    DestroySharedData();
}

bool Logger::Enabled(int level, const ustring& component)
{
    // Read without the lock, as LogLocked reads it (see Logger.h).
    return Admits(level, component.c_str());
}

bool Logger::Enabled(int level, const char* component)
{
    // Lines every component writes need no look-up.
    if (!log_initialized)
        return false;
    if (level <= kDefaultThreshold && log_level.empty())
        return true;
    return Admits(level, component);
}

void Logger::SetThreshold(const ustring& component, int level)
{
    log_level[component] = level;
    ThresholdsChanged();
}

void Logger::DropThreshold(const ustring& component)
{
    log_level.erase(component);
    ThresholdsChanged();
}

void Logger::ClearThresholds()
{
    log_level.clear();
    ThresholdsChanged();
}

void Logger::ThresholdsChanged()
{
    int highest = kDefaultThreshold;
    for (const auto& entry : log_level)
        highest = std::max(highest, entry.second);
    log_max_level.store(highest, std::memory_order_relaxed);
}

void Logger::LogMsg(Level level, const ustring& component, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogLocked(level, component, format, args);
    va_end(args);
}

void Logger::LogMsg(Level level, const char* component, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogLocked(level, ustring(component ? component : ""), format, args);
    va_end(args);
}

void Logger::LogMsg2(Level level, const ustring& component, const char* format, va_list args)
{
    LogLocked(level, component, format, args);
}

void Logger::LogMSG_c(int level, char* component, const char* format, va_list args)
{
    LogLocked(level, ustring(component ? component : ""), format, args);
}

void Logger::LogLocked(int level, const ustring& component, const char* format, va_list args)
{
    if (!log_initialized)
        return;
    // Thresholds change only in Initialize, which runs while no other thread
    // logs, so a line that its component's threshold filters out is dropped
    // here without the lock. Only written lines need the rotation check.
    auto it = log_level.find(component);
    const int threshold = it == log_level.end() ? kDefaultThreshold : it->second;
    if (level > threshold)
        return;
    if (!log_lock)
        InitializeLock();

    Lock();
    // Made under the lock: without an Initialize, the first lines of two
    // threads would otherwise race to make the shared counters.
    if (!log_size || !log_rotated_count_shared)
        InitializeSharedData();
    // The stream is checked under the lock: Rotate may close it meanwhile.
    if (log_type != TYPE_SYSLOG && !log_fp) {
        Unlock();
        return;
    }
    if (log_rotated_count_shared && *log_rotated_count_shared != log_rotated_count_private) {
        if (log_type == TYPE_FILE) {
            if (log_fp)
                std::fclose(log_fp);
            log_fp = std::fopen(log_path.c_str(), "ae");
            if (log_fp && log_size)
                *log_size = GetFileSize(log_path);
        }
        log_rotated_count_private = *log_rotated_count_shared;
    }
    if (log_type != TYPE_SYSLOG && !log_fp) {
        Unlock();
        return;
    }

    if (log_type == TYPE_SYSLOG) {
        vsyslog(LOG_ERR, format, args);
    } else {
        int written = PrintToFilePointerV(format, args);
        if (log_type == TYPE_FILE && log_size && *log_size >= 0 && written >= 0) {
            *log_size += written;
            if (*log_size > kRotateSize) {
                if (Rotate() != 0) {
                    // Said in the log that goes on growing; the next try
                    // comes after another kRotateSize bytes.
                    const int err = errno;
                    PrintToFilePointer("[ERROR] Logger.cpp(%d): Failed to rotate the log file '%s'. (code: %d, "
                                       "reason: %s)",
                                       __LINE__, log_path.c_str(), err, std::strerror(err));
                }
                *log_size = 0;
            }
        }
    }
    Unlock();
}

int Logger::Rotate()
{
    // Only a log file rotates. For the other destinations the path is empty,
    // the numbered names would be "_0", "_1", ... of the working folder, and
    // closing the stream would silence the logger.
    if (log_type != TYPE_FILE || log_path.empty())
        return -1;
    // A numbered file that is missing is normal (few rotations so far). Any
    // other failure stops the rotation where it is: going on would rename
    // the next file over the one that did not move, losing it, and a live
    // file that could not move is kept open so that logging goes on.
    int count = rotate_cnt < 1 ? 1 : rotate_cnt;
    for (int n = count - 2; n >= 0; --n) {
        if (std::rename(NumberedName(log_path, n).c_str(), NumberedName(log_path, n + 1).c_str()) != 0 &&
            errno != ENOENT)
            return -1;
    }
    if (std::remove(NumberedName(log_path, count - 1).c_str()) != 0 && errno != ENOENT)
        return -1;

    if (std::rename(log_path.c_str(), NumberedName(log_path, 0).c_str()) != 0)
        return -1;
    if (log_fp && !IsStandardStream(log_fp))
        std::fclose(log_fp);
    log_fp = std::fopen(log_path.c_str(), "ae");
    if (!log_fp)
        return -1;
    if (log_rotated_count_shared)
        ++*log_rotated_count_shared;
    ++log_rotated_count_private;
    return 0;
}

void Logger::ReloadLogFile()
{
    if (log_type != TYPE_FILE)
        return;
    Lock();
    if (log_fp && !IsStandardStream(log_fp))
        std::fclose(log_fp);
    log_fp = std::fopen(log_path.c_str(), "ae");
    if (log_fp && log_size)
        *log_size = GetFileSize(log_path);
    Unlock();
}

int Logger::GetFileSize(const ustring& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return static_cast<int>(static_cast<uint32_t>(st.st_size));
    int err = errno;
    PrintToFilePointer("stat(%s): %s (%d)\n", path.c_str(), std::strerror(err), err);
    return 0;
}

int Logger::PrintToFilePointer(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = PrintToFilePointerV(format, args);
    va_end(args);
    return n;
}

int Logger::PrintToFilePointerV(const char* format, va_list args)
{
    FILE* fp = log_fp;
    if (!fp)
        return 0;

    // The whole line is built first and written with one call, so that
    // other processes appending to the same file cannot split it.
    char stack_buf[2048];
    time_t now = time(nullptr);
    struct tm tm_now;
    localtime_r(&now, &tm_now);
    size_t stamp = strftime(stack_buf, sizeof(stack_buf), "%b %d %H:%M:%S ", &tm_now);

    va_list copy;
    va_copy(copy, args);
    int body = vsnprintf(stack_buf + stamp, sizeof(stack_buf) - stamp, format, copy);
    va_end(copy);
    if (body < 0)
        return 0;

    std::vector<char> heap;
    char* line = stack_buf;
    size_t total = stamp + static_cast<size_t>(body);
    if (total + 2 > sizeof(stack_buf)) {
        heap.resize(total + 2);
        std::memcpy(heap.data(), stack_buf, stamp);
        vsnprintf(heap.data() + stamp, static_cast<size_t>(body) + 1, format, args);
        line = heap.data();
    }
    // One message is one line.
    if (total == 0 || line[total - 1] != '\n') {
        line[total++] = '\n';
        line[total] = 0;
    }
    size_t written = fwrite(line, 1, total, fp);
    fflush(fp);
    return static_cast<int>(written);
}

ustring Logger::Redact(const ustring& secret)
{
    return secret.empty() ? ustring() : ustring("<redacted>");
}

// Splits a key into lower-case words at punctuation, at letter/digit changes
// and at camel-case humps ("X-AuthToken" -> x auth token, "APIKey" -> api
// key, "otpCode2" -> otp code 2).
static std::vector<std::string> KeyWords(const std::string& key)
{
    std::vector<std::string> words;
    std::string word;
    auto is_upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    auto is_lower = [](char c) { return c >= 'a' && c <= 'z'; };
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    for (size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        if (!is_upper(c) && !is_lower(c) && !is_digit(c)) {
            if (!word.empty())
                words.push_back(word);
            word.clear();
            continue;
        }
        if (!word.empty()) {
            const char prev = key[i - 1];
            const bool hump = is_upper(c) && (is_lower(prev) ||
                                              (is_upper(prev) && i + 1 < key.size() && is_lower(key[i + 1])));
            const bool digits = is_digit(c) != is_digit(prev);
            if (hump || digits) {
                words.push_back(word);
                word.clear();
            }
        }
        word += is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

static bool InList(const std::string& word, const char* const* list, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (word == list[i])
            return true;
    return false;
}

bool Logger::Admits(int level, const char* component)
{
    if (!log_initialized || level > log_max_level.load(std::memory_order_relaxed))
        return false;
    auto it = log_level.find(component ? component : "");
    return level <= (it == log_level.end() ? kDefaultThreshold : it->second);
}

// Whole words, not substrings: a substring test masks harmless keys
// ("key_count", "author", "session_id", the number of a backup session) and
// still misses secrets ("pwd", "otp"). The rules:
//  - a word that names a secret: passwords, one-time passwords and codes,
//    passphrases, PINs, tokens, secrets, credentials, cookies, session ids
//    ("sid") and authorisation values and challenges (the HTTP
//    "Authorization" and "Proxy-Authenticate" headers carry NTLM messages);
//  - a word that ends in one of the longer such names ("newpassword",
//    "accesstoken", "clientsecret");
//  - "key" and "session" only as the last word ("api_key", "private_key",
//    "key"; the login "session"): followed by another word they name
//    something about the key or session ("key_count", "session_id");
//  - a secret word followed by a word that only describes it ("auth_type",
//    "password_length", "token_expire_time", "otp_required") is no secret.
bool Logger::IsSecretKey(const ustring& key)
{
    static const char* const kSecretWords[] = {
        "password", "passwd", "pwd",    "pass",       "passphrase",  "passcode", "pin",
        "otp",      "totp",   "hotp",   "token",      "secret",      "credential", "credentials",
        "cookie",   "cookies", "sid",   "auth",       "authorization", "authenticate", "authentication",
        "apikey",   "privatekey",
        "secretkey", "accesskey", "authtoken", "signingkey"};
    static const char* const kSecretEndings[] = {"password", "passwd", "passphrase", "passcode", "token",
                                                 "secret",   "credential", "credentials", "cookie", "apikey",
                                                 "privatekey"};
    static const char* const kLastWordSecrets[] = {"key", "session"};
    static const char* const kDescriptions[] = {
        "count", "len",     "length", "size",    "type",    "id",     "ids",      "mode",  "method",
        "enabled", "enable", "required", "option", "options", "policy", "hint",   "expire", "expires",
        "expired", "expiry", "time",   "date",    "max",     "min",    "status",   "state", "error",
        "result", "version", "flag",   "level",   "strength", "changed"};
    const size_t n_secret = sizeof(kSecretWords) / sizeof(kSecretWords[0]);
    const size_t n_end = sizeof(kSecretEndings) / sizeof(kSecretEndings[0]);
    const size_t n_last = sizeof(kLastWordSecrets) / sizeof(kLastWordSecrets[0]);
    const size_t n_desc = sizeof(kDescriptions) / sizeof(kDescriptions[0]);

    const std::vector<std::string> words = KeyWords(key.c_str());
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        bool secret = InList(w, kSecretWords, n_secret);
        for (size_t e = 0; !secret && e < n_end; ++e) {
            const std::string ending(kSecretEndings[e]);
            secret = w.size() > ending.size() && w.compare(w.size() - ending.size(), ending.size(), ending) == 0;
        }
        if (!secret && i + 1 == words.size())
            secret = InList(w, kLastWordSecrets, n_last);
        if (!secret)
            continue;
        bool described = false;
        for (size_t j = i + 1; j < words.size() && !described; ++j)
            described = InList(words[j], kDescriptions, n_desc);
        if (!described)
            return true;
    }
    return false;
}

bool Logger::IsSecretText(const ustring& key)
{
    if (IsSecretKey(key))
        return true;
    for (const std::string& w : KeyWords(key.c_str())) {
        if (w == "session" || w == "sessionid")
            return true;
    }
    return false;
}
