// The engine's session commands.
#include "session-commands.h"

#include <QDir>
#include <QString>

#include "Places.h"
#include "sh-api.h"
#include "system-settings.h"

namespace {

// Turns stored session and connection rows into the messages the engine reads, and derives the
// folders those messages name. Each path hangs off the data root, and an unknown root yields ""
// instead of a path that starts at "/". The shorter add_session builder only supplies the current
// root and hands over to the longer one, which sets the keys. Ids are widened to unsigned long
// long and flags become 0 or 1 on the way out.
std::string RealSessionConfigPath(const std::string& data, uint64_t session_id)
{
    // Without this check an empty folder and id 7 would give "/session/7", an absolute path
    // outside the data root.
    if (data.empty())
        return "";
    ustring path = ustring(data + "/session/" + std::to_string(session_id));
    // A folder not made yet keeps its spelled path (the engine reports it).
    SHAPIGetRealPath(path);
    return std::string(path.c_str(), path.length());
}

}  // namespace

std::string SessionConfigPath(uint64_t session_id) { return RealSessionConfigPath(DataFolderPath(), session_id); }

std::string EngineWorkingDir()
{
    const std::string root = DataRootPath();
    return root.empty() ? "" : root + "/temp";
}

PObject BuildAddSessionCommand(const SessionInfo& info, bool sync_mode)
{
    return BuildAddSessionCommand(info, sync_mode, DataRootPath());
}

PObject BuildAddSessionCommand(const SessionInfo& info, bool sync_mode, const std::string& root)
{
    // The empty root is kept apart because "/data" would be a valid path. cleanPath drops doubled
    // slashes: "/srv/app/" gives "/srv/app/data".
    const std::string data =
        root.empty() ? "" : QDir::cleanPath(QString::fromStdString(root) + "/data").toStdString();
    PObject msg;
    msg["action"] = "add_session";
    msg["sync_mode"] = sync_mode ? 1 : 0;
    msg["session_id"] = static_cast<unsigned long long>(info.id);
    msg["connection_id"] = static_cast<unsigned long long>(info.conn_id);
    msg["share_name"] = info.share_name;
    msg["view_id"] = static_cast<unsigned long long>(info.view_id);
    msg["node_id"] = static_cast<unsigned long long>(info.node_id);
    msg["sync_folder"] = info.sync_folder;
    msg["remote_path"] = info.remote_path;
    // info.id must already be the stored row's id: it goes out as session_id and also names this
    // folder.
    msg["config_path"] = ustring(RealSessionConfigPath(data, info.id));
    msg["read_only"] = info.is_read_only ? 1 : 0;
    msg["sync_direction"] = static_cast<int>(info.sync_direction);
    msg["ignore_local_remove"] = info.ignore_local_remove ? 1 : 0;
    msg["conflict_policy"] = info.conflict_policy;
    msg["rename_conflict"] = info.rename_conflict ? 1 : 0;
    // Follows the rule of EngineWorkingDir(), but from the root passed in, so config_path and
    // working_dir lie under the same root.
    msg["working_dir"] = ustring(root.empty() ? "" : root + "/temp");
    msg["attribute_check_strength"] = static_cast<int>(info.attribute_check_strength);
    return msg;
}

// Sets no "action", so the caller names the command in `msg` itself.
void ConnectionEntryToPObject(const ConnectionEntry& entry, PObject& msg)
{
    const ConnectionInfo& info = entry.conn_info;
    // Asked for on each call; a message built before the proxy setting changes keeps the old
    // values.
    const ProxyInfo proxy = SystemSettings::getProxySetting();
    msg["connection_id"] = static_cast<unsigned long long>(info.conn_id);
    msg["server_name"] = info.server_name;
    msg["connection_mode"] = static_cast<int>(info.mode);
    msg["server_ip"] = info.server_ip;
    msg["server_port"] = static_cast<int>(info.server_port);
    msg["hb_id"] = info.hb_id;
    msg["protocol_version"] = static_cast<int>(info.protocol_ver);
    msg["use_ssl"] = info.use_ssl ? 1 : 0;
    msg["ssl_allow_untrust"] = info.ssl_allow_untrust ? 1 : 0;
    msg["ssl_signature"] = info.ssl_signature;
    // The proxy keys are written even when use_proxy is 0, so the set of keys does not depend on
    // the setting.
    msg["use_proxy"] = proxy.use_proxy ? 1 : 0;
    msg["use_sys_proxy"] = proxy.use_sys_proxy ? 1 : 0;
    msg["proxy_ip"] = ustring(proxy.proxy_ip);
    msg["proxy_port"] = static_cast<int>(proxy.proxy_port);
    msg["proxy_username"] = ustring(proxy.user_name);
    msg["proxy_password"] = ustring(proxy.password);
    msg["proxy_domain"] = ustring(proxy.domain);
    msg["proxy_host"] = ustring(proxy.host);
    msg["tunnel_ip"] = ustring(entry.tunnel_info.tunnel_ip);
    msg["tunnel_port"] = static_cast<int>(entry.tunnel_info.tunnel_port);
    msg["session"] = info.session;
    msg["computer_name"] = info.computer_name;
    msg["username"] = info.username;
    msg["package_version"] = static_cast<int>(info.version_info.build_number);
    msg["package_major"] = static_cast<int>(info.version_info.major);
    msg["package_minor"] = static_cast<int>(info.version_info.minor);
}
