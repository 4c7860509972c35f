// Settings: the engine's start-up options, read once from the options file
// the desktop application writes (the engine's first argument). Every key
// has a default; a key missing from the file or written with an empty value
// keeps what the setting held. One bad line, or a number outside its
// allowed range, rejects the whole file; a key the engine does not know is
// reported as a warning and otherwise ignored.
//
// The databases and the system filter default to files in the engine's own
// data folder (DefaultDataFolder), never in a folder other users can write.
//
// Thread safety: every getter copies its value out under the settings mutex,
// so any engine thread may read. The loader holds the mutex for the whole
// load; main loads once before other threads exist.
#ifndef LOFTRA_CORE_SETTINGS_H
#define LOFTRA_CORE_SETTINGS_H

#include <mutex>
#include <string>
#include <vector>

#include "linkwell.h"
#include "ustring.h"

class Settings {
public:
    // Suffix of the system filter for server builds from 4150 on.
    static const char* const kSystemFilterV4150Suffix;

    // The process-wide instance, made on first use.
    static Settings* getInstance();

    // A fresh set of defaults (tests; the engine uses getInstance).
    Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // 0, or -1 when the file cannot be read, a line does not parse or a
    // number is out of range; on failure nothing changes. A second load
    // starts from the first's values. `error` (when given) gets one line
    // naming the file, the line and the reason; `warnings` one line per key
    // the engine does not know.
    int loadConfigSettings(const ustring& path);
    int loadConfigSettings(const ustring& path, std::string* error, std::vector<std::string>* warnings);

    // The keys of the options file with their values (a fresh object: the
    // defaults) and what each is for, one indented line per key.
    std::string describeKeys();

    ustring getHistoryDbPath();
    ustring getFStatDbPath();
    ustring getFilterDbPath();
    ustring getSystemFilterPath();
    ustring getSystemFilterV4150Path();
    ustring getPidFilePath();
    ustring getLogFilePath();
    ustring getLogLevelFilePath();
    ustring getCertPath();
    ustring getWorkDirName();
    int getWorkerCount();
    ustring getSocketPath();
    ustring getUISocketPath();
    // Unix socket of the file-system event watcher; empty: the detector's
    // default in the user's private runtime folder.
    ustring getWatcherSocketPath();
    int getUIPort();
    bool isForeground();
    int getPontdPort();
    bool isSupportSnapshot();
    // Where the route finder asks the relay service, and how it checks it.
    Linkwell::ServiceConfig getRelayServiceConfig();

    // The folder of the default databases and system filter: the engine
    // folder under the per-user data root ($HOME/.LoftraBackup/engine).
    // Empty when no home folder is known.
    static ustring DefaultDataFolder();

    // Creates the default data folder (owner-only, 0700) when a data path
    // setting still names a file inside it; a folder that is already there
    // must be a real folder of this user and loses any group or other access.
    // 0 when nothing is needed or the folder is ready, else -1 (logged).
    int prepareDataFolder();

private:
    std::mutex m_mutex;
    ustring m_history_db_path;
    ustring m_fstat_db_path;
    ustring m_filter_db_path;
    ustring m_system_filter_path;
    ustring m_pid_file_path;
    ustring m_log_file_path;
    ustring m_log_level_file_path;
    ustring m_cert_path;
    ustring m_work_dir_name;
    int m_worker_count;
    ustring m_socket_path;
    ustring m_ui_socket_path;
    ustring m_watcher_socket_path;
    int m_ui_port;
    bool m_is_foreground;
    bool m_support_snapshot;
    int m_pontd_port;
    Linkwell::ServiceConfig m_relay_service;
    // DefaultDataFolder() at construction.
    ustring m_data_folder;
};

#endif  // LOFTRA_CORE_SETTINGS_H
