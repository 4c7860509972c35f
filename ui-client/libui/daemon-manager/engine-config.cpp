// The engine's paths, its configuration file and its command line.
#include "engine-config.h"

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Logger.h"
#include "protocol-ui.h"
#include "qt-text.h"
#include "sh-api.h"

namespace {

const char kComponent[] = "daemon_mgr_debug";

// Joined to the bundle with a "/" put in between, whereas the two paths below start with their own
// "/" and are appended straight to the data folder.
constexpr char kEngineProgram[] = "Contents/MacOS/loftra-engine";
constexpr char kConfigFile[] = "/config/client.conf";
constexpr char kBridgePortFile[] = "/config/rovoru-rorediz.port";

}  // namespace

// Only the data folder and the bundle go through cleanPath; the log and pid paths are joined to
// `root` as given and so rely on it having no trailing "/". With root "/x" the filter database
// becomes "/x/data/db/filter.sqlite".
DaemonInfo DaemonInfo::Build(const QString& root)
{
    const QString data = QDir::cleanPath(root + "/" + "data");
    const QString bundle = QDir::cleanPath(root + "/" + "Loftra.app");
    const QString resources = bundle + "/Contents/Resources";
    DaemonInfo info;
    info.db_path = Utf8(data + "/db");
    info.log_path = Utf8(root + "/" + "log");
    info.log_file_path = Utf8(root + "/" + "log" + "/daemon.log");
    info.log_level_file_path = Utf8(resources + "/" + "log_template" + "/" + "syncfolder_c.debug");
    info.config_path = Utf8(data + kConfigFile);
    info.pid_file_path = Utf8(root + "/daemon.pid");
    info.fstat_db_path = Utf8(data + "/db" + "/file-status.sqlite");
    info.filter_db_path = Utf8(data + "/db" + "/filter.sqlite");
    info.system_filter_path = Utf8(resources + "/conf/filter");
    info.cert_path = Utf8(data + "/certs.pem");
    return info;
}

void DaemonInfo::resolveRealPaths()
{
    // The list holds pointers, so each field is rewritten in place. A path added to the struct
    // must be added here as well, or it keeps its unresolved form.
    for (ustring* path : {&db_path, &log_path, &log_file_path, &log_level_file_path, &config_path, &pid_file_path,
                          &fstat_db_path, &filter_db_path, &system_filter_path, &cert_path}) {
        // A lookup that fails leaves the path as built.
        SHAPIGetRealPath(*path);
    }
}

int ReadBridgePort(const QString& port_file)
{
    if (!QFileInfo::exists(port_file)) {
        LF_ERROR(kComponent, "Pontd port file not found");
        return 0;
    }
    QFile file(port_file);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        LF_ERROR(kComponent, "Open port file failed");
        return 0;
    }
    // The line keeps its newline: "5000\n" reaches the parser as it stands, which works because
    // white space around the number is accepted.
    const QByteArray line = file.readLine();
    // The number ends at a NUL byte, as a C string would.
    const qsizetype nul = line.indexOf('\0');
    const QByteArray text = nul >= 0 ? line.left(nul) : line;
    // 0 and values above 65535 are no port either: the engine would refuse
    // them and not start.
    const int port = ParseBridgePort(std::string(text.constData(), static_cast<size_t>(text.size())));
    // A negative result is the parser's refusal, turned here into 0, the caller's "no bridge".
    if (port < 0) {
        LF_ERROR(kComponent, "Invalid port file content: '%s'", line.constData());
        return 0;
    }
    return port;
}

// Touches neither disk nor globals, so the result depends on the arguments alone. Values are text,
// hence the ports are written in decimal; a bridge port of 0 is still written, as "0".
Config EngineConfig(const DaemonInfo& info, int ui_port, int bridge_port)
{
    Config config;
    config[ustring("db_path")] = info.db_path;
    config[ustring("filter_db_path")] = info.filter_db_path;
    config[ustring("log_path")] = info.log_path;
    config[ustring("log_file_path")] = info.log_file_path;
    config[ustring("log_level_file_path")] = info.log_level_file_path;
    config[ustring("config_path")] = info.config_path;
    config[ustring("pid_file_path")] = info.pid_file_path;
    config[ustring("fstat_db_path")] = info.fstat_db_path;
    config[ustring("ui_port")] = ustring(std::to_string(ui_port).c_str());
    config[ustring("system_filter_path")] = info.system_filter_path;
    config[ustring("cert_path")] = info.cert_path;
    config[ustring("pontd_port")] = ustring(std::to_string(bridge_port).c_str());
    config[ustring("support_snapshot")] = ustring("false");
    return config;
}

int PrepareEngineLaunch(const QString& root, int ui_port, EngineLaunch& launch)
{
    const QString data = QDir::cleanPath(root + "/" + "data");
    const QString bundle = QDir::cleanPath(root + "/" + "Loftra.app");
    launch.program = bundle + "/" + kEngineProgram;
    DaemonInfo info = DaemonInfo::Build(root);
    info.resolveRealPaths();
    // One level; the application's start makes it too.
    QDir().mkdir(data + "/config");
    // The engine's first argument is the path as built.
    launch.arguments = QStringList{data + kConfigFile, QString::number(ui_port)};
    // The file is written under its real path while the engine is given the path as built. The two
    // differ as text when a link lies on the way, but lead to the same file.
    launch.config_file = QString::fromUtf8(info.config_path.c_str());
    // Read anew for each start, and a missing bridge port does not stop the launch.
    const Config config = EngineConfig(info, ui_port, ReadBridgePort(data + kBridgePortFile));
    // `launch` is already filled at this point, so the return value alone tells the caller whether
    // it may be used. errno is read at once, before another call can change it.
    if (config.write(info.config_path) != 0) {
        LF_ERROR(kComponent, "Cannot write the engine's configuration '%s': %s", info.config_path.c_str(),
                 strerror(errno));
        return -1;
    }
    return 0;
}
