// The engine's start as the supervisor prepares it: the ten engine paths
// below the data root R (the data folder D = R/data, the bundle
// B = R/Loftra.app), the configuration file client.conf that loftra-engine
// reads (13 keys, written anew before every start), and the program and
// argument list it is started with.
//
// Thread safety: no state; the functions log under "daemon_mgr_debug".
#ifndef LOFTRA_LIBUI_ENGINE_CONFIG_H
#define LOFTRA_LIBUI_ENGINE_CONFIG_H

#include <QString>
#include <QStringList>

#include "Config.h"
#include "ustring.h"

// The ten engine paths of one start, each named after the key it feeds.
struct DaemonInfo {
    ustring db_path;
    ustring log_path;
    ustring log_file_path;
    ustring log_level_file_path;
    ustring config_path;
    ustring pid_file_path;
    ustring fstat_db_path;
    ustring filter_db_path;
    ustring system_filter_path;
    ustring cert_path;

    // The paths as built from the data root `root` (cleaned, no trailing
    // "/"), without looking at the disk.
    static DaemonInfo Build(const QString& root);
    // Replaces each path by its real path (links resolved); one that does
    // not exist yet (the file before the first start) stays as built.
    void resolveRealPaths();
};

// What one start of the engine needs.
struct EngineLaunch {
    QString program;        // B/Contents/MacOS/loftra-engine, as built
    QStringList arguments;  // D/config/client.conf as built, the ui port
    QString config_file;    // where client.conf was written (its real path)
};

// The bridge's control port from its port file (its first line, a decimal
// number in 1-65535 with white space around it allowed): the port, or 0
// ("no bridge") after one error line when the file is missing, unreadable
// or holds anything else. 0 rather than -1: the engine refuses a value
// outside 0-65535, and the bridge has often not written the file yet.
int ReadBridgePort(const QString& port_file);

// The key-value set of client.conf for `info` and the notification port.
Config EngineConfig(const DaemonInfo& info, int ui_port, int bridge_port);

// Builds the paths below `root`, makes D/config, writes client.conf (in one
// rename: a reader never sees half a file) and fills `launch`. 0, or -1
// after an error line when the file could not be written: the engine must
// not start then, as it would read an older file (another ui_port) or run
// with its defaults.
int PrepareEngineLaunch(const QString& root, int ui_port, EngineLaunch& launch);

#endif  // LOFTRA_LIBUI_ENGINE_CONFIG_H
