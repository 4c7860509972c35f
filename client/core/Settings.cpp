// Settings: the engine's options file.
#include "Settings.h"

#include <arpa/inet.h>
#include <errno.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "Config.h"
#include "FileOp.h"
#include "Logger.h"

namespace {

// Holds the engine's options in one locked object: the constructor sets defaults,
// loadConfigSettings lays a file's values over them, and the getters hand out copies. A load first
// checks the parsed values, returning -1 at the first bad one, and only then assigns, so a refused
// file leaves every member as it was. prepareDataFolder judges the paths as they stand, so it
// belongs after the load. The mutex is not recursive: code that holds it must read the members
// directly and not through a getter.
const char* const kComponent = "client_debug";

// File names of the data defaults inside the engine's data folder.
const char* const kHistoryDbName = "history.sqlite";
const char* const kFStatDbName = "file-status.sqlite";
const char* const kFilterDbName = "filter.sqlite";
const char* const kSystemFilterName = "filter";

// An empty folder gives an empty path; joining anyway would give "/history.sqlite", a file in the
// root of the file system.
ustring InFolder(const ustring& folder, const char* name)
{
    if (folder.empty()) {
        return ustring();
    }
    return folder + "/" + name;
}

// Takes $HOME when it is an absolute path, else the password database's entry for the effective
// user. A relative folder is passed over in both, because the data paths built on it would change
// with the working directory. Empty when neither serves.
ustring HomeFolder()
{
    const char* home = getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return ustring(home);
    }
    const passwd* pw = getpwuid(geteuid());
    if (pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/') {
        return ustring(pw->pw_dir);
    }
    return ustring();
}

// Numbers the engine cannot run with are refused where they are read: no
// file workers would leave every upload queued forever, and a port outside
// 1-65535 cannot be bound or reached. 64 workers is far more than a disk or
// a link feeds and keeps the thread count sane.
struct NumberRange {
    const char* key;
    int low;
    int high;
};
// Both ends are allowed values. A new numeric option needs a row here as well as its number() call
// in the loader, since that call does no checking of its own.
const NumberRange kRanges[] = {
    {"worker_count", 1, 64},
    {"ui_port", 1, 65535},
    // 0: no bridge is running.
    {"pontd_port", 0, 65535},
};

// Every key the engine reads, in the order of the file's documentation.
struct KeyInfo {
    const char* key;
    const char* meaning;
};
// This table feeds both IsKnownKey and describeKeys. A key that is loaded but has no row here
// would take effect and still be reported as ignored; a row without a branch in describeKeys is
// printed with an empty value.
const KeyInfo kKeys[] = {
    {"ui_port", "the desktop application's notification port; the control port is the first free one above it"},
    {"socket_path", "unix socket for control requests instead of a TCP port (empty: TCP on 127.0.0.1)"},
    {"ui_socket_path", "unix socket of the desktop application's notification listener (empty: TCP ui_port)"},
    {"pid_file_path", "pid file, locked while the engine runs"},
    {"log_file_path", "log file (when is_foreground is not true)"},
    {"log_level_file_path", "per-component log levels, one name=level a line (default 4, 7 is debug)"},
    {"is_foreground", "true: log to standard output instead of the log file"},
    {"worker_count", "file-event workers running at once (1-64)"},
    {"fstat_db_path", "file-status database, emptied at every link"},
    {"filter_db_path", "global filter database"},
    {"system_filter_path", "system filter file; the same path with -v4150 appended is the one for newer servers"},
    {"cert_path", "trusted certificate authorities for server certificates, a PEM file (empty: the system's, "
                  "/etc/ssl/certs)"},
    {"watcher_socket_path", "unix socket of the file-system event watcher (empty: the user's runtime folder)"},
    {"pontd_port", "local TCP port of the connection bridge (0: none)"},
    {"relay_service_host", "relay service host[:port] asked for relays of a server behind NAT"},
    {"relay_service_global_host",
     "relay service host[:port] asked where a relay ID's server is, and for the site list"},
    {"relay_service_plain_http", "true: ask the relay service over plain http instead of verified https"},
    {"relay_service_ca_file", "trusted certificate authorities for the relay service (empty: the system's)"},
    {"history_db_path", "read, not used by the engine"},
    {"work_dir_name", "read, not used by the engine"},
    {"support_snapshot", "read, not used by the engine"},
};

// Keys the desktop application writes for its own use.
const char* const kIgnoredKeys[] = {"db_path", "log_path", "config_path"};

bool IsKnownKey(const ustring& key)
{
    for (const KeyInfo& info : kKeys) {
        if (key == ustring(info.key)) {
            return true;
        }
    }
    for (const char* ignored : kIgnoredKeys) {
        if (key == ustring(ignored)) {
            return true;
        }
    }
    return false;
}

// A relay service host goes into the requests' URL as it is: a name or an
// address, optionally with a port, and nothing that could make the URL
// point elsewhere (a path, a user part, a query).
bool IsHostAndPort(const std::string& text)
{
    std::string host = text;
    std::string port;
    if (!host.empty() && host[0] == '[') {
        const size_t close = host.find(']');
        // No closing bracket, or nothing between the two.
        if (close == std::string::npos || close == 1)
            return false;
        // Hex digits and colons alone are no address ("[::180A80]"); the URL
        // would be refused at the first relay request instead of here.
        in6_addr address;
        if (inet_pton(AF_INET6, host.substr(1, close - 1).c_str(), &address) != 1)
            return false;
        // After the bracket there may be nothing or a colon with a port; a colon with nothing
        // behind it is refused.
        const std::string rest = host.substr(close + 1);
        if (!rest.empty() && rest[0] != ':')
            return false;
        port = rest.empty() ? std::string() : rest.substr(1);
        if (!rest.empty() && port.empty())
            return false;
    } else {
        // Splits at the first colon, so an IPv6 address without brackets leaves colons in the port
        // part and fails the digit test below.
        const size_t colon = host.find(':');
        if (colon != std::string::npos) {
            port = host.substr(colon + 1);
            host.resize(colon);
            // Refused here because an empty port further down means that none was given, and
            // "relay:" would pass as "relay".
            if (port.empty())
                return false;
        }
        if (host.empty() || host.front() == '.' || host.front() == '-')
            return false;
        // The cast matters: isalnum is undefined for a negative char, which bytes above 127 are
        // where char is signed. Such bytes are meant to be refused here, as are "/", "@" and "?".
        for (char c : host)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-')
                return false;
    }
    if (port.empty())
        return true;
    // The length limit is what keeps std::stoi from throwing: at most 99999 reaches it, and the
    // range test then refuses anything above 65535.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int number = std::stoi(port);
    return number >= 1 && number <= 65535;
}

}  // namespace

const char* const Settings::kSystemFilterV4150Suffix = "-v4150";

Settings* Settings::getInstance()
{
    // Built on the first call, safely even when threads race for it. The constructor looks up the
    // home folder, so a change of $HOME after that call no longer moves the defaults.
    static Settings instance;
    return &instance;
}

ustring Settings::DefaultDataFolder()
{
    ustring home = HomeFolder();
    if (home.empty()) {
        return ustring();
    }
    return home + "/.LoftraBackup/engine";
}

Settings::Settings()
    : m_pid_file_path("/var/run/loftra-daemon.pid"),
      m_log_file_path("/var/log/loftra-daemon.log"),
      m_log_level_file_path("/var/log/loftra-daemon.debug"),
      m_work_dir_name(".VazuruzAzaraviVuvuradiz"),
      m_worker_count(3),
      m_ui_port(1024),
      m_is_foreground(false),
      m_support_snapshot(false),
      m_pontd_port(0),
      m_data_folder(DefaultDataFolder())
{
    // Set in the body because m_data_folder is declared last and so is initialised last; an
    // initialiser for these four would read it before it exists. With no home folder all four stay
    // empty.
    m_history_db_path = InFolder(m_data_folder, kHistoryDbName);
    m_fstat_db_path = InFolder(m_data_folder, kFStatDbName);
    m_filter_db_path = InFolder(m_data_folder, kFilterDbName);
    m_system_filter_path = InFolder(m_data_folder, kSystemFilterName);
}

int Settings::loadConfigSettings(const ustring& path)
{
    return loadConfigSettings(path, nullptr, nullptr);
}

// The checks run in a fixed order (numbers, relay hosts, flags, readable files), so a file with
// several faults reports the first one in that order, not necessarily the one on the lowest line.
// Warnings are appended to the caller's list after all checks have passed; a refused file adds
// none.
int Settings::loadConfigSettings(const ustring& path, std::string* error, std::vector<std::string>* warnings)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string file(path.c_str());
    Config config;
    if (config.read(path) != 0) {
        // A line number above 0 means that a line was at fault; otherwise the message blames the
        // reading of the file as a whole.
        if (error != nullptr) {
            *error = config.error_line > 0 ? file + ": line " + std::to_string(config.error_line) + ": " +
                                                 config.error_reason
                                           : file + ": cannot read: " + config.error_reason;
        }
        return -1;
    }
    for (const NumberRange& range : kRanges) {
        auto it = config.find(ustring(range.key));
        // An absent key and an empty value both skip the check; the assignments below skip them
        // too.
        if (it == config.end() || it->second.empty()) {
            continue;
        }
        // get_int reads "2.5" as 2 and "abc" as 0: the whole text must be a number.
        const std::string text(it->second.c_str());
        // Allows for exactly one leading sign. For "-5" the first other character is at 1, so the
        // digits start there; for "--5" it is at 2, so the scan starts at 0, meets the sign and
        // refuses the text.
        const size_t digits = text.find_first_not_of("+-") == 1 ? 1 : 0;
        const bool whole = text.size() > digits &&
                           text.find_first_not_of("0123456789", digits) == std::string::npos;
        // strtoll stops at the limits of long long instead of wrapping, so a number of thirty
        // digits is still out of range. The 0 for a text that is no number is only a filler:
        // pontd_port allows 0, so `whole` has to be tested separately.
        const long long value = whole ? std::strtoll(text.c_str(), nullptr, 10) : 0;
        if (!whole || value < range.low || value > range.high) {
            // For worker_count = "65" the message ends in: is out of range (allowed 1-64).
            if (error != nullptr) {
                *error = file + ": line " + std::to_string(config.key_lines[ustring(range.key)]) + ": " +
                         range.key + " = \"" + text + "\" is " + (whole ? "out of range" : "not a whole number") +
                         " (allowed " + std::to_string(range.low) + "-" + std::to_string(range.high) + ")";
            }
            return -1;
        }
    }
    // Looks the key up with [], which would add a missing one, so call it only for a key already
    // found in the file.
    auto line_of = [&](const char* key) {
        return file + ": line " + std::to_string(config.key_lines[ustring(key)]) + ": " + key + " = \"" +
               config[ustring(key)].c_str() + "\"";
    };
    for (const char* key : {"relay_service_host", "relay_service_global_host"}) {
        auto it = config.find(ustring(key));
        if (it != config.end() && !it->second.empty() && !IsHostAndPort(it->second.c_str())) {
            if (error != nullptr)
                *error = line_of(key) + " is not a host name or address with an optional :port";
            return -1;
        }
    }
    // get_bool takes anything but "true" for false: "yes" or "1" would quietly mean false.
    for (const char* key : {"is_foreground", "support_snapshot", "relay_service_plain_http"}) {
        auto it = config.find(ustring(key));
        if (it != config.end() && !it->second.empty() && it->second != ustring("true") &&
            it->second != ustring("false")) {
            if (error != nullptr)
                *error = line_of(key) + " must be true or false";
            return -1;
        }
    }
    // Found out now rather than as a failed relay request or an untrusted
    // server much later.
    for (const char* key : {"relay_service_ca_file", "cert_path"}) {
        auto it = config.find(ustring(key));
        if (it != config.end() && !it->second.empty() && access(it->second.c_str(), R_OK) != 0) {
            // Saved at once, since building the message may allocate and change errno.
            const int err = errno;
            if (error != nullptr)
                *error = line_of(key) + ": " + std::strerror(err);
            return -1;
        }
    }
    if (warnings != nullptr) {
        for (const auto& pair : config) {
            if (!IsKnownKey(pair.first)) {
                warnings->push_back(file + ": line " + std::to_string(config.key_lines[pair.first]) +
                                    ": unknown key '" + pair.first.c_str() + "' is ignored");
            }
        }
    }
    // Config's getters add an absent key, so presence is asked first.
    auto has = [&config](const char* key) {
        // An empty value counts as absent, so a file cannot set an option back to empty; the
        // member keeps what it held.
        auto it = config.find(ustring(key));
        return it != config.end() && !it->second.empty();
    };
    auto text = [&](const char* key, ustring& out) {
        if (has(key)) {
            out = config[ustring(key)];
        }
    };
    // Relies on the range check above: a key without a row in kRanges would get whatever get_int
    // makes of its text.
    auto number = [&](const char* key, int& out) {
        if (has(key)) {
            out = config.get_int(ustring(key));
        }
    };
    auto flag = [&](const char* key, bool& out) {
        if (has(key)) {
            out = config.get_bool(ustring(key));
        }
    };
    // Nothing from here on returns an error, so a load that gets this far applies every value. Put
    // any new check above this point, or a refused file could leave the settings half changed.
    text("history_db_path", m_history_db_path);
    text("fstat_db_path", m_fstat_db_path);
    text("filter_db_path", m_filter_db_path);
    text("system_filter_path", m_system_filter_path);
    text("pid_file_path", m_pid_file_path);
    text("log_file_path", m_log_file_path);
    text("log_level_file_path", m_log_level_file_path);
    text("cert_path", m_cert_path);
    text("work_dir_name", m_work_dir_name);
    number("worker_count", m_worker_count);
    text("socket_path", m_socket_path);
    text("ui_socket_path", m_ui_socket_path);
    text("watcher_socket_path", m_watcher_socket_path);
    number("ui_port", m_ui_port);
    flag("is_foreground", m_is_foreground);
    flag("support_snapshot", m_support_snapshot);
    number("pontd_port", m_pontd_port);
    // The relay settings are std::string members, which text() cannot fill.
    auto text_of = [&](const char* key, std::string& out) {
        if (has(key)) {
            out = config[ustring(key)].c_str();
        }
    };
    text_of("relay_service_host", m_relay_service.default_host);
    text_of("relay_service_global_host", m_relay_service.global_host);
    flag("relay_service_plain_http", m_relay_service.plain_http);
    text_of("relay_service_ca_file", m_relay_service.ca_file);
    return 0;
}

// The folder is made only if at least one of the four data paths still lies in it; when the
// options file has moved them all elsewhere, nothing is created.
int Settings::prepareDataFolder()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_data_folder.empty()) {
        return 0;
    }
    const std::string folder(m_data_folder.c_str());
    const std::string prefix = folder + "/";
    bool needed = false;
    for (const ustring* path : {&m_history_db_path, &m_fstat_db_path, &m_filter_db_path, &m_system_filter_path}) {
        // Compares text only, without resolving links or "..". The slash at the end of the prefix
        // keeps a sibling such as "engine2" from counting as inside "engine". A path shorter than
        // the prefix simply does not match.
        needed = needed || std::string(path->c_str()).compare(0, prefix.size(), prefix) == 0;
    }
    if (!needed) {
        return 0;
    }
    // Every missing folder on the way is made owner-only; only the data
    // folder itself is tightened when it already stands there.
    std::string why;
    if (FSMakePrivateFolder(m_data_folder, &why) != 0) {
        LF_ERROR(kComponent, "%s", why.c_str());
        return -1;
    }
    return 0;
}

// Walks kKeys and writes two lines for each key: the key and its current value indented by four
// spaces, then the meaning by eight. A fresh object shows worker_count = "3".
std::string Settings::describeKeys()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto number = [](int value) { return std::to_string(value); };
    auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
    // The return type has to be spelled out: some branches give a C string and others a
    // std::string, from which the compiler could not deduce one type.
    auto value = [&](const std::string& key) -> std::string {
        if (key == "ui_port") return number(m_ui_port);
        if (key == "socket_path") return m_socket_path.c_str();
        if (key == "ui_socket_path") return m_ui_socket_path.c_str();
        if (key == "pid_file_path") return m_pid_file_path.c_str();
        if (key == "log_file_path") return m_log_file_path.c_str();
        if (key == "log_level_file_path") return m_log_level_file_path.c_str();
        if (key == "is_foreground") return flag(m_is_foreground);
        if (key == "worker_count") return number(m_worker_count);
        if (key == "fstat_db_path") return m_fstat_db_path.c_str();
        if (key == "filter_db_path") return m_filter_db_path.c_str();
        if (key == "system_filter_path") return m_system_filter_path.c_str();
        if (key == "cert_path") return m_cert_path.c_str();
        if (key == "watcher_socket_path") return m_watcher_socket_path.c_str();
        if (key == "pontd_port") return number(m_pontd_port);
        if (key == "history_db_path") return m_history_db_path.c_str();
        if (key == "work_dir_name") return m_work_dir_name.c_str();
        if (key == "support_snapshot") return flag(m_support_snapshot);
        if (key == "relay_service_host") return m_relay_service.default_host;
        if (key == "relay_service_global_host") return m_relay_service.global_host;
        if (key == "relay_service_plain_http") return flag(m_relay_service.plain_http);
        if (key == "relay_service_ca_file") return m_relay_service.ca_file;
        return std::string();
    };
    std::string text;
    for (const KeyInfo& info : kKeys) {
        text += std::string("    ") + info.key + " = \"" + value(info.key) + "\"\n        " + info.meaning + "\n";
    }
    return text;
}

// Returns a copy, as the other getters do, because the lock ends with the call; a reference could
// be read while a load is rewriting the member.
ustring Settings::getHistoryDbPath()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_history_db_path;
}

ustring Settings::getFStatDbPath()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fstat_db_path;
}

ustring Settings::getFilterDbPath()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_filter_db_path;
}

ustring Settings::getSystemFilterPath()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_system_filter_path;
}

// Derived at each call from the current filter path, so setting system_filter_path moves both
// files: "/etc/f" gives "/etc/f-v4150".
ustring Settings::getSystemFilterV4150Path()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_system_filter_path + kSystemFilterV4150Suffix;
}

ustring Settings::getPidFilePath()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pid_file_path;
}

ustring Settings::getLogFilePath()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log_file_path;
}

ustring Settings::getLogLevelFilePath()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log_level_file_path;
}

// Empty unless an options file named one. The file was readable when it was loaded, which does not
// promise that it still is.
ustring Settings::getCertPath()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cert_path;
}

ustring Settings::getWorkDirName()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_work_dir_name;
}

// Either the default of 3 or a number that passed the 1-64 check, so callers need not guard
// against zero workers.
int Settings::getWorkerCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_worker_count;
}

ustring Settings::getSocketPath()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_socket_path;
}

ustring Settings::getUISocketPath()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ui_socket_path;
}

ustring Settings::getWatcherSocketPath()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_watcher_socket_path;
}

int Settings::getUIPort()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ui_port;
}

bool Settings::isForeground()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_is_foreground;
}

// 0, which is also the default, means that there is no bridge; test for it before using the value
// as a port.
int Settings::getPontdPort()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pontd_port;
}

bool Settings::isSupportSnapshot()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_support_snapshot;
}

// Copies the whole group under one lock, so that hosts, plain_http and ca_file belong together;
// one getter per field could mix the values of two loads.
Linkwell::ServiceConfig Settings::getRelayServiceConfig()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_relay_service;
}
