// Loftra requests: server and account information, listings, activity,
// versions, download link, empty folder, registration, unlink and backup
// tasks. Each is one exchange of the frame; the reply's members are copied
// into plain records only after the whole reply has arrived.
#include <cstdlib>
#include <utility>

#include "ProtoCommon.h"
#include "ProtocolFactory.h"
#include "proto-ui.h"

namespace {

// Command bytes of the requests that have no name in the shared table.
const unsigned int kCmdQueryServer = 25;
const unsigned int kCmdList = 26;
const unsigned int kCmdListVersion = 28;
// The same byte as SERVER_REQUEST_CMD_SHARE_LINK in ServerRequest.h; the two have to stay equal.
const unsigned int kCmdGetLink = 29;
const unsigned int kCmdUpload = 32;

// Copies through c_str(), so the result ends at the first zero byte. The copy is complete before
// the temporary returned by asString goes away.
std::string Text(const PObject& value) { return value.asString().c_str(); }

// Kind of entry: "file" 0, "dir" 1, "symlink" 2, other text -1; without
// `file_type` the `is_dir` flag decides; with neither -1.
int ConvertFileType(const PObject& entry)
{
    // The text wins over the flag: an entry with "symlink" and is_dir true gives 2. An unknown
    // text gives -1 and does not fall back to the flag.
    if (entry.hasMember("file_type")) {
        const std::string type = Text(entry["file_type"]);
        if (type == "file") {
            return 0;
        }
        if (type == "dir") {
            return 1;
        }
        if (type == "symlink") {
            return 2;
        }
        return -1;
    }
    if (entry.hasMember("is_dir")) {
        return entry["is_dir"].asBool() ? 1 : 0;
    }
    return -1;
}

// Turns one listed entry into a Node. With withRemoved false, is_removed is not read and keeps the
// value a new Node starts with.
Loftra::Node ReadNode(const PObject& entry, bool withRemoved)
{
    Loftra::Node node;
    node.node_id = entry["node_id"].asUInt64();
    node.sync_id = entry["sync_id"].asUInt64();
    node.file_size = entry["file_size"].asUInt64();
    node.mtime = entry["mtime"].asUInt32();
    node.name = Text(entry["name"]);
    node.file_hash = Text(entry["file_hash"]);
    if (withRemoved) {
        node.is_removed = entry["is_removed"].asUInt64() == 1;
    }
    node.file_type = ConvertFileType(entry);
    // Derived from the converted type and not from the entry's own flag, so the two fields cannot
    // disagree: a symlink, type 2, is not a directory.
    node.is_dir = node.file_type == 1;
    return node;
}

Loftra::View ReadView(const PObject& entry)
{
    Loftra::View view;
    view.view_id = entry["view_id"].asUInt64();
    // An entry without a node id takes its view id instead, which is why view_id has to be read
    // first.
    view.node_id = entry.hasMember("node_id") ? entry["node_id"].asUInt64() : view.view_id;
    view.name = Text(entry["name"]);
    const std::string privilege = Text(entry["privilege"]);
    // Maps "read-write" to 2 and "read-only" to 1; other text, including an empty one, becomes 0,
    // so an unknown privilege grants nothing.
    view.privilege = privilege == "read-write" ? 2 : privilege == "read-only" ? 1 : 0;
    view.version = entry["version"].asInt32();
    view.share_priv_disabled = entry["share_priv_disabled"].asBool();
    view.is_encryption = entry["is_encryption"].asBool();
    view.is_mounted = entry["is_mounted"].asBool();
    return view;
}

// Flattens one version item into a record. The index and view id are supplied by the caller,
// because they come from the item's position and the request and are not read from the item.
Loftra::VersionData ReadVersion(const PObject& item, int index, unsigned long long viewId)
{
    Loftra::VersionData version;
    version.index = index;
    version.file_hash = Text(item["file"]["hash"]);
    version.file_size = item["file"]["size"].asUInt64();
    version.mac_attribute_hash = Text(item["mac_attribute"]["hash"]);
    version.mac_attribute_size = item["mac_attribute"]["size"].asUInt64();
    // The modification time sits inside a map of the same name, as does exec_bit below, while
    // ctime is a direct member.
    version.mtime = item["mtime"]["mtime"].asUInt32();
    version.ctime = item["ctime"].asUInt32();
    version.sync_id = item["sync_id"].asUInt64();
    version.view_id = viewId;
    version.uid = item["unix_perm"]["uid"].asUInt32();
    version.gid = item["unix_perm"]["gid"].asUInt32();
    version.exec_bit = item["exec_bit"]["exec_bit"].asBool();
    version.file_type = ConvertFileType(item);
    version.is_dir = version.file_type == 1;
    version.is_removed = item["is_removed"].asBool();
    version.path = Text(item["path"]);
    version.client_id = Text(item["client_id"]);
    return version;
}

// The leading decimal digits of a text; 0 when it starts otherwise.
int32_t LeadingNumber(const std::string& text)
{
    // Kept in 64 bits so that one step past the 32-bit range still fits: the largest value that is
    // multiplied is 2147483647, which gives at most 21474836479.
    int64_t value = 0;
    for (char c : text) {
        // Stops at the first character that is not a digit or once the value has left the 32-bit
        // range. "443/tcp" gives 443, "-1" gives 0, and "99999999999" stops after ten digits and
        // is clamped to 2147483647 below.
        if (c < '0' || c > '9' || value > INT32_MAX) {
            break;
        }
        value = value * 10 + (c - '0');
    }
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

void AddSearchCriteria(PObject& request, const Loftra::SearchNodeFilter& filter)
{
    // The file type "folder" has two effects: it limits the listing to directories here and is
    // also sent as a criterion below.
    request["list_dir_only"] = filter.file_type == "folder";
    // The plain ListNode sends true for this member; filtered listings send false.
    request["merge_local"] = false;
    request["list_removed"] = filter.list_removed;
    // The reference leads into the request, so the assignments below build the nested map in
    // place. Bounds, limit and offset are sent even when the caller left them at their defaults.
    PObject& criteria = request["search_criteria"];
    criteria["sort_direction"] = ustring(filter.sort_direction);
    criteria["file_type"] = ustring(filter.file_type);
    criteria["keyword"] = ustring(filter.keyword);
    criteria["sort_by"] = ustring(filter.sort_by);
    criteria["version_ctime_upper_bound"] = static_cast<unsigned long long>(filter.version_ctime_upper_bound);
    criteria["version_ctime_lower_bound"] = static_cast<unsigned long long>(filter.version_ctime_lower_bound);
    criteria["version_mtime_upper_bound"] = static_cast<unsigned long long>(filter.version_mtime_upper_bound);
    criteria["version_mtime_lower_bound"] = static_cast<unsigned long long>(filter.version_mtime_lower_bound);
    criteria["version_file_size_upper_bound"] =
        static_cast<unsigned long long>(filter.version_file_size_upper_bound);
    criteria["version_file_size_lower_bound"] =
        static_cast<unsigned long long>(filter.version_file_size_lower_bound);
    criteria["limit"] = static_cast<unsigned long long>(filter.limit);
    criteria["offset"] = static_cast<unsigned long long>(filter.offset);
}

// A path or a node id, whichever addresses the entry of a request.
PObject Where(const std::string& path)
{
    PObject where;
    where["path"] = ustring(path);
    return where;
}

PObject Where(unsigned long long nodeId)
{
    PObject where;
    where["node_id"] = nodeId;
    return where;
}

void AddWhere(PObject& request, const PObject& where)
{
    // Copies the members of an address made by Where, which holds either "path" or "node_id". This
    // lets one shared routine serve both overloads of a call; a member of the same name already in
    // the request is replaced.
    for (const auto& member : where.asMap()) {
        request[member.first] = member.second;
    }
}

}  // namespace

// Local checks made before anything is sent. They run in the order address, authentication,
// arguments, and the first that fails sets the error, so bad arguments are reported only when the
// other two are in order. Public calls run this themselves because Request does not.
int Loftra::CheckRequest(bool account, bool argumentsValid)
{
    if (m_serverAddress.empty()) {
        SetError(ERROR_INVALID, "missing server ip address");
        return -1;
    }
    if (account && !HasAuthInfo()) {
        SetError(ERROR_INVALID, "missing authentication info");
        return -1;
    }
    if (!argumentsValid) {
        SetError(ERROR_INVALID, "invalid arguments");
        return -1;
    }
    return 0;
}

// Common path of the calls below: build the request for the action, add authentication, let fill
// add the call's own members, exchange, and turn an error member into -1. A result of 0 therefore
// means that the reply holds no error and may be read. As a template defined in this source file,
// it can be instantiated only by code here.
template <typename Fill>
int Loftra::Request(const char* action, unsigned int command, bool account, bool withView,
                    unsigned long long viewId, Fill fill, PObject& reply)
{
    // The server-information request is built bare: it may precede knowing
    // the server's build.
    ProtocolFactory factory;
    // The view id and build number must reach the factory before BuildProtocol, which creates the
    // request from them.
    if (withView) {
        factory.SetViewId(viewId);
    }
    if (account || withView) {
        factory.SetVersionBuilderNumber(m_serverVersion);
    }
    PObject request;
    factory.BuildProtocol(action, request);
    if (account) {
        AppendAuthInfo(request);
    }
    // Runs after the standard members and authentication are in place, so a member set by fill
    // replaces one of the same name. It is called before Request returns, which is why the lambdas
    // may capture the caller's arguments by reference.
    fill(request);
    if (RunProtocol(command, request, reply) != 0) {
        return -1;
    }
    // The exchange itself succeeded here; the server refused the operation, so the error comes
    // from its reply.
    if (reply.hasMember("error")) {
        // The const view selects the const operator[], so reading cannot go through the mutable
        // one that the request builders use to add members.
        SetReplyError(std::as_const(reply)["error"]);
        return -1;
    }
    return 0;
}

int Loftra::QueryServer(ServerInfo& info)
{
    // Only the server address is required, since this request carries no authentication.
    if (CheckRequest(false, true) != 0) {
        return -1;
    }
    PObject reply;
    auto fill = [](PObject& request) { request["get_all"] = true; };
    if (Request("query_server_info", kCmdQueryServer, false, false, 0, fill, reply) != 0) {
        return -1;
    }
    info.database_serial = Text(std::as_const(reply)["database_serial"]);
    info.server_id = Text(std::as_const(reply)["server_id"]);
    // This section and the two below are optional: when one is absent, its fields in info keep
    // what the caller had there and the call still succeeds.
    if (reply.hasMember("package_version")) {
        const PObject& version = std::as_const(reply)["package_version"];
        info.package_major = version["major"].asUInt32();
        info.package_minor = version["minor"].asUInt32();
        info.package_build = version["build"].asUInt32();
    }
    if (reply.hasMember("hbm")) {
        const PObject& hbm = std::as_const(reply)["hbm"];
        info.hbm_major = hbm["major"].asUInt32();
        info.hbm_minor = hbm["minor"].asUInt32();
        info.hbm_build = hbm["build"].asUInt32();
        info.hbm_fix = hbm["fix"].asUInt32();
        info.hbm_unique = Text(hbm["unique"]);
    }
    if (reply.hasMember("server_alias")) {
        info.server_alias = Text(std::as_const(reply)["server_alias"]);
    }
    ClearError();
    return 0;
}

int Loftra::QueryUser(UserInfo& info)
{
    if (CheckRequest(true, true) != 0) {
        return -1;
    }
    PObject reply;
    auto fill = [](PObject& request) { request["get_view"] = true; };
    if (Request("query_user_info", SCMD_LIST_VIEW, true, false, 0, fill, reply) != 0) {
        return -1;
    }
    info.uid = std::as_const(reply)["uid"].asUInt32();
    info.gid = std::as_const(reply)["gid"].asUInt32();
    info.is_admin_group = std::as_const(reply)["is_admin_group"].asBool();
    // Views are appended to those already in info, so a caller that reuses the record clears the
    // list first.
    for (const PObject& entry : std::as_const(reply)["view_list"].asArray()) {
        info.views.push_back(ReadView(entry));
    }
    ClearError();
    return 0;
}

int Loftra::ListNode(unsigned long long viewId, const std::string& path, bool dirsOnly, std::vector<Node>& nodes)
{
    // A zero view id or an empty path is refused locally, before a connection is used.
    if (CheckRequest(true, viewId != 0 && !path.empty()) != 0) {
        return -1;
    }
    PObject reply;
    auto fill = [&](PObject& request) {
        request["path"] = ustring(path);
        request["list_dir_only"] = dirsOnly;
        request["merge_local"] = true;
    };
    if (Request("list", kCmdList, true, true, viewId, fill, reply) != 0) {
        return -1;
    }
    // Reached only after the whole reply has arrived without an error, so a failed call leaves
    // nodes as it was. Entries are appended, and their removed flag is not read in this form.
    for (const PObject& entry : std::as_const(reply)["node_list"].asArray()) {
        nodes.push_back(ReadNode(entry, false));
    }
    ClearError();
    return 0;
}

// Shared part of the two filtered overloads below. It makes no checks of its own, so each caller
// runs CheckRequest first.
int Loftra::ListNodeFiltered(unsigned long long viewId, const PObject& where, const SearchNodeFilter& filter,
                             std::vector<Node>& nodes, int& totalCount)
{
    PObject reply;
    auto fill = [&](PObject& request) {
        AddWhere(request, where);
        AddSearchCriteria(request, filter);
    };
    if (Request("list", kCmdList, true, true, viewId, fill, reply) != 0) {
        return -1;
    }
    for (const PObject& entry : std::as_const(reply)["node_list"].asArray()) {
        nodes.push_back(ReadNode(entry, true));
    }
    // This is the figure the server reports and not the number of entries appended, so the two may
    // differ.
    totalCount = std::as_const(reply)["total_count"].asInt32();
    ClearError();
    return 0;
}

int Loftra::ListNode(unsigned long long viewId, const std::string& path, SearchNodeFilter filter,
                     std::vector<Node>& nodes, int& totalCount)
{
    if (CheckRequest(true, viewId != 0 && !path.empty()) != 0) {
        return -1;
    }
    return ListNodeFiltered(viewId, Where(path), filter, nodes, totalCount);
}

int Loftra::ListNode(unsigned long long viewId, unsigned long long nodeId, SearchNodeFilter filter,
                     std::vector<Node>& nodes, int& totalCount)
{
    // Only the view id is checked; a node id of 0 is passed on, whereas ListActivity refuses it.
    if (CheckRequest(true, viewId != 0) != 0) {
        return -1;
    }
    return ListNodeFiltered(viewId, Where(nodeId), filter, nodes, totalCount);
}

int Loftra::ListActivityAt(unsigned long long viewId, const PObject& where, unsigned long long startDate,
                           unsigned long long endDate, unsigned int interval, int tzOffset,
                           std::vector<NodeActivity>& activities)
{
    PObject reply;
    auto fill = [&](PObject& request) {
        // Activity uses the same action and command as a listing. This member marks the
        // difference, and the result is then read from activity_list instead of node_list.
        request["list_activity"] = true;
        AddWhere(request, where);
        request["activity_start_date"] = startDate;
        request["activity_end_date"] = endDate;
        request["activity_interval"] = interval;
        request["activity_tz_offset"] = tzOffset;
    };
    if (Request("list", kCmdList, true, true, viewId, fill, reply) != 0) {
        return -1;
    }
    // Each entry becomes one record, appended in the order of the reply; totals are neither summed
    // nor sorted here.
    for (const PObject& entry : std::as_const(reply)["activity_list"].asArray()) {
        NodeActivity activity;
        activity.timestamp = entry["timestamp"].asInt32();
        activity.activity_count = entry["activity_count"].asInt32();
        activities.push_back(activity);
    }
    ClearError();
    return 0;
}

int Loftra::ListActivity(unsigned long long viewId, unsigned long long nodeId, unsigned long long startDate,
                         unsigned long long endDate, unsigned int interval, int tzOffset,
                         std::vector<NodeActivity>& activities)
{
    // Both ids must be nonzero here, before Where turns the node id into the address that
    // ListActivityAt sends.
    if (CheckRequest(true, viewId != 0 && nodeId != 0) != 0) {
        return -1;
    }
    return ListActivityAt(viewId, Where(nodeId), startDate, endDate, interval, tzOffset, activities);
}

int Loftra::ListActivity(unsigned long long viewId, const std::string& path, unsigned long long startDate,
                         unsigned long long endDate, unsigned int interval, int tzOffset,
                         std::vector<NodeActivity>& activities)
{
    if (CheckRequest(true, viewId != 0 && !path.empty()) != 0) {
        return -1;
    }
    return ListActivityAt(viewId, Where(path), startDate, endDate, interval, tzOffset, activities);
}

int Loftra::ListVersionAt(unsigned long long viewId, const PObject& where, std::vector<VersionData>& versions)
{
    PObject reply;
    auto fill = [&](PObject& request) { AddWhere(request, where); };
    if (Request("list_version", kCmdListVersion, true, true, viewId, fill, reply) != 0) {
        return -1;
    }
    // The array belongs to reply, so this reference holds only while reply exists and is left
    // unchanged.
    const PObject::array_type& items = std::as_const(reply)["items"].asArray();
    for (size_t i = 0; i < items.size(); ++i) {
        // Numbers the items from 1 by their place in this reply. If versions already held three
        // records, the first one added still gets index 1.
        versions.push_back(ReadVersion(items[i], static_cast<int>(i + 1), viewId));
    }
    return 0;
}

int Loftra::ListVersion(unsigned long long viewId, const std::string& path, std::vector<VersionData>& versions)
{
    if (CheckRequest(true, viewId != 0 && !path.empty()) != 0) {
        return -1;
    }
    return ListVersionAt(viewId, Where(path), versions);
}

int Loftra::ListVersion(unsigned long long viewId, unsigned long long nodeId, std::vector<VersionData>& versions)
{
    if (CheckRequest(true, viewId != 0) != 0) {
        return -1;
    }
    return ListVersionAt(viewId, Where(nodeId), versions);
}

int Loftra::GetDownloadLink(unsigned long long viewId, const std::string& path, DownloadLinkInfo& info)
{
    // Passes true for the arguments, so only the address and authentication are checked locally;
    // the view id and path go out as given.
    if (CheckRequest(true, true) != 0) {
        return -1;
    }
    PObject reply;
    auto fill = [&](PObject& request) {
        request["path"] = ustring(path);
        // The link request carries the address and SSL setting that this client itself uses.
        request["host"] = ustring(m_serverAddress);
        request["use_ssl"] = m_useSSL;
    };
    if (Request("get_link", kCmdGetLink, true, true, viewId, fill, reply) != 0) {
        return -1;
    }
    info.sharing_url = Text(std::as_const(reply)["sharing_url"]);
    info.link_id = Text(std::as_const(reply)["link_id"]);
    info.redirect_server = Text(std::as_const(reply)["link_well"]["redirect_server"]);
    info.host_id = Text(std::as_const(reply)["link_well"]["host_id"]);
    info.external_ip = Text(std::as_const(reply)["host"]["external_ip"]);
    // The port is read as text and converted: "5001" becomes 5001, and an empty text becomes 0.
    info.external_port = LeadingNumber(Text(std::as_const(reply)["host"]["external_port"]));
    info.use_https = std::as_const(reply)["host"]["use_https"].asBool();
    ClearError();
    return 0;
}

int Loftra::UploadEmptyFolder(unsigned long long viewId, const std::string& path, unsigned long long& nodeId)
{
    if (CheckRequest(true, viewId != 0 && !path.empty()) != 0) {
        return -1;
    }
    PObject reply;
    // The folder is described entirely by these members; no file content accompanies the request
    // in this exchange.
    auto fill = [&](PObject& request) {
        request["path"] = ustring(path);
        request["sync_id"] = 0;
        request["max_id"] = 0;
        request["is_dir"] = true;
        request["file_type"] = "dir";
    };
    if (Request("upload", kCmdUpload, true, true, viewId, fill, reply) != 0) {
        return -1;
    }
    // The call succeeds even when the reply has no node id, and nodeId then keeps its earlier
    // value. A caller that must tell the cases apart presets it.
    if (reply.hasMember("node_id")) {
        nodeId = std::as_const(reply)["node_id"].asUInt64();
    }
    ClearError();
    return 0;
}

int Loftra::RegisterSession(const std::vector<RegisterSessionInfo>& sessions, bool markReadonly)
{
    if (CheckRequest(true, true) != 0) {
        return -1;
    }
    PObject reply;
    auto fill = [&](PObject& request) {
        // The reference leads into the request's own list, so entries pushed below become part of
        // the request directly. With no sessions the loop adds nothing and the request is still
        // sent.
        PObject::array_type& list = request["session_list"].asArray();
        for (const RegisterSessionInfo& session : sessions) {
            PObject entry;
            entry["relative_path"] = ustring(session.relative_path);
            entry["view_id"] = static_cast<unsigned long long>(session.view_id);
            list.push_back(entry);
        }
        request["mark_readonly"] = markReadonly;
    };
    // SCMD_REQUEST also carries the unlink and backup calls below, so the action name given to the
    // factory distinguishes them and not the command byte.
    if (Request("register_session", SCMD_REQUEST, true, false, 0, fill, reply) != 0) {
        return -1;
    }
    ClearError();
    return 0;
}

int Loftra::UnlinkConnection()
{
    if (CheckRequest(true, true) != 0) {
        return -1;
    }
    PObject reply;
    // The empty fill adds nothing: the action and the authentication make up the whole request,
    // and success is simply a reply without an error.
    if (Request("unlink_connection", SCMD_REQUEST, true, false, 0, [](PObject&) {}, reply) != 0) {
        return -1;
    }
    ClearError();
    return 0;
}

int Loftra::QueryBackup(unsigned long long viewId, std::vector<std::string>& relativePaths)
{
    if (CheckRequest(true, true) != 0) {
        return -1;
    }
    PObject reply;
    // The view id reaches the request through the factory, as withView is true, so fill has
    // nothing to add.
    if (Request("query_backup_task", SCMD_REQUEST, true, true, viewId, [](PObject&) {}, reply) != 0) {
        return -1;
    }
    // A reply without a task list counts as no tasks: the result is 0 and relativePaths stays
    // unchanged. Otherwise the paths are appended to those already there.
    if (reply.hasMember("task_list")) {
        for (const PObject& task : std::as_const(reply)["task_list"].asArray()) {
            relativePaths.push_back(Text(task["relative_path"]));
        }
    }
    ClearError();
    return 0;
}
