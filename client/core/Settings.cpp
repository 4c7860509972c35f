// Settings: the engine's options file.
#include "Settings.h"

#include <errno.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "Config.h"
#include "Logger.h"

namespace {

const char* const kComponent = "client_debug";

// File names of the data defaults inside the engine's data folder.
const char* const kHistoryDbName = "history.sqlite";
const char* const kFStatDbName = "file-status.sqlite";
const char* const kFilterDbName = "filter.sqlite";
const char* const kSystemFilterName = "filter";

ustring InFolder(const ustring& folder, const char* name)
{
    if (folder.empty()) {
        return ustring();
    }
    return folder + "/" + name;
}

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

// One folder of the chain: made owner-only when missing; when present it
// must be a real folder (not a link) of this user.
int MakePrivateFolder(const std::string& path, bool tighten)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            LF_ERROR(kComponent, "cannot examine '%s': %s", path.c_str(), strerror(errno));
            return -1;
        }
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            LF_ERROR(kComponent, "cannot create '%s': %s", path.c_str(), strerror(errno));
            return -1;
        }
        if (lstat(path.c_str(), &st) != 0) {
            LF_ERROR(kComponent, "cannot examine '%s': %s", path.c_str(), strerror(errno));
            return -1;
        }
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        LF_ERROR(kComponent, "'%s' is not a folder of this user", path.c_str());
        return -1;
    }
    if (tighten && (st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) {
        LF_ERROR(kComponent, "cannot close '%s' to other users: %s", path.c_str(), strerror(errno));
        return -1;
    }
    return 0;
}

}  // namespace

const char* const Settings::kSystemFilterV4150Suffix = "-v4150";

Settings* Settings::getInstance()
{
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
    m_history_db_path = InFolder(m_data_folder, kHistoryDbName);
    m_fstat_db_path = InFolder(m_data_folder, kFStatDbName);
    m_filter_db_path = InFolder(m_data_folder, kFilterDbName);
    m_system_filter_path = InFolder(m_data_folder, kSystemFilterName);
}

int Settings::loadConfigSettings(const ustring& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Config config;
    if (config.read(path) != 0) {
        return -1;
    }
    // Config's getters add an absent key, so presence is asked first.
    auto has = [&config](const char* key) {
        auto it = config.find(ustring(key));
        return it != config.end() && !it->second.empty();
    };
    auto text = [&](const char* key, ustring& out) {
        if (has(key)) {
            out = config[ustring(key)];
        }
    };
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
    return 0;
}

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
        needed = needed || std::string(path->c_str()).compare(0, prefix.size(), prefix) == 0;
    }
    if (!needed) {
        return 0;
    }
    // Every missing folder on the way is made owner-only; only the data
    // folder itself is tightened when it already stands there.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        struct stat st;
        const std::string parent = folder.substr(0, slash);
        if (lstat(parent.c_str(), &st) == 0) {
            continue;
        }
        if (MakePrivateFolder(parent, false) != 0) {
            return -1;
        }
    }
    return MakePrivateFolder(folder, true);
}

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
