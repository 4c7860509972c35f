// The engine's session commands.
#include "session-commands.h"

#include "Places.h"
#include "sh-api.h"

std::string SessionConfigPath(uint64_t session_id)
{
    const std::string data = DataFolderPath();
    if (data.empty())
        return "";
    ustring path = ustring(data + "/session/" + std::to_string(session_id));
    // A folder not made yet keeps its spelled path (the engine reports it).
    SHAPIGetRealPath(path);
    return std::string(path.c_str(), path.length());
}

std::string EngineWorkingDir()
{
    const std::string root = DataRootPath();
    return root.empty() ? "" : root + "/temp";
}

PObject BuildAddSessionCommand(const SessionInfo& info, bool sync_mode)
{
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
    msg["config_path"] = ustring(SessionConfigPath(info.id));
    msg["read_only"] = info.is_read_only ? 1 : 0;
    msg["sync_direction"] = static_cast<int>(info.sync_direction);
    msg["ignore_local_remove"] = info.ignore_local_remove ? 1 : 0;
    msg["conflict_policy"] = info.conflict_policy;
    msg["rename_conflict"] = info.rename_conflict ? 1 : 0;
    msg["working_dir"] = ustring(EngineWorkingDir());
    msg["attribute_check_strength"] = static_cast<int>(info.attribute_check_strength);
    return msg;
}
