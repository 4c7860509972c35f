// The local, database and server listings of one folder level.
#include "three-way-merge-helper.h"

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ConfinedPath.h"
#include "ErrorCodes.h"
#include "FileEventDB.h"
#include "Logger.h"
#include "PStream.h"
#include "ProtoCommon.h"
#include "ProtocolClient.h"
#include "ProtocolFactory.h"
#include "filter-helper.h"
#include "pobject-helper.h"
#include "unix-permission-helper.h"

namespace {

const char kLog[] = "syncer_debug";
const int kListTimeout = 90;
// The system filter of the listings is the one of this server version.
const long kSystemFilterVersion = 4150;

ustring Number(unsigned long long n) { return ustring(std::to_string(n)); }

// A node's owner, group or mode. One that is no integer from 0 to 2^32 - 1
// names nobody and grants nothing (the owner and group ~0, the mode 0),
// with a log line: cut to 32 bits, 2^32 + n would read as n (the account
// itself, root, a mode that lets everyone read). The node itself stays,
// so that the merge never takes the item for one gone from the server.
uint32_t NodePermission(const PObject& node, const char* key, uint32_t refused, int32_t worker_id)
{
    if (!node.hasMember(key))
        return 0;
    const PObject& value = node[key];
    if (value.isInteger() && value.asUInt64() <= 0xFFFFFFFFULL)
        return value.asUInt32();
    LF_WARNING(kLog, "Syncer (%d): server node '%s': %s %s does not fit 32 bits, refused (read as granting nothing)",
               worker_id, node["path"].asString().c_str(), key, value.toString().c_str());
    return refused;
}

}  // namespace

// ---------------------------------------------------------------------------
// Records.

ThreeWayMergeHelper::Context::Context()
    : worker_id(0), abort_flag(nullptr), scan_local(false), scan_db(false), scan_server(false), root_only(false)
{
    Clear();
}

void ThreeWayMergeHelper::Context::Clear()
{
    entry.clear();
    connection.clear();
    worker_id = 0;
    abort_flag = nullptr;
    dir_queue.clear();
    records_removed = 0;
}

ustring ThreeWayMergeHelper::FileInfo::Attribute::ToString() const
{
    ustring s("{mtime: ");
    s += Number(mtime) + ", exec_bit: " + Number(exec_bit) + ", uid:" + Number(uid) + ", gid: " + Number(gid) +
         ", mode: " + Number(mode) + ", mac_attr_size: " + Number(mac_attr_size) + ", mac_attr_hash: '" +
         mac_attr_hash + "', acl: '" + acl + "', acl_hash: '" + acl_hash + "', share_priv_hash: '" +
         share_priv_hash + "'}";
    return s;
}

ustring ThreeWayMergeHelper::FileInfo::ToString() const
{
    ustring s("name = ");
    s += name + ", file_type = " + ustring(std::to_string(static_cast<int>(file_type))) + ", file_hash = " +
         file_hash + ", file_size = " + Number(file_size) + ", sync_id = " + Number(sync_id) +
         ", max_sync_id = " + Number(max_sync_id) + ", server_attr: " + server_attr.ToString() +
         ", local_attr: " + local_attr.ToString();
    return s;
}

// ---------------------------------------------------------------------------
// Paths.

ustring ThreeWayMergeHelper::GetPrefix() const
{
    return context_.path == ustring("/") ? ustring() : context_.path;
}

ustring ThreeWayMergeHelper::GetScanPath(const ustring& name) const
{
    const ustring prefix = GetPrefix();
    if (!prefix.empty() && name.empty())
        return prefix;
    return prefix + "/" + name;
}

ustring ThreeWayMergeHelper::GetServerPath() const
{
    const Registry::Entry& entry = context_.entry;
    if (context_.path == ustring("/"))
        return entry.remote_path;
    if (entry.remote_path == ustring("/"))
        return context_.path;
    return entry.remote_path + context_.path;
}

void ThreeWayMergeHelper::SortByName(std::list<FileInfo>& list)
{
    // Sorted as an array of the nodes' names (a list's own merge sort chases
    // pointers across the heap), then the nodes are moved into that order;
    // no entry is copied. strcmp compares unsigned bytes up to the first
    // NUL, as ustring's < does.
    std::vector<std::pair<const char*, std::list<FileInfo>::iterator>> order;
    order.reserve(list.size());
    for (auto it = list.begin(); it != list.end(); ++it)
        order.emplace_back(it->name.c_str(), it);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return std::strcmp(a.first, b.first) < 0; });
    for (const auto& entry : order)
        list.splice(list.end(), list, entry.second);
}

// ---------------------------------------------------------------------------
// Local listing.

int ThreeWayMergeHelper::GetLocalFileList(std::list<FileInfo>& out)
{
    const Registry::Entry& entry = context_.entry;
    const ustring folder = entry.local_path + GetPrefix();
    if (context_.root_only) {
        File self(folder, true);
        if (!self.Exists())
            return 0;
        FileInfo info;
        info.file_type = self.GetSupportedFileType();
        info.file_size = (self.IsFile() || self.IsSymbolicLink()) ? self.GetSize() : 0;
        info.local_attr.mtime = static_cast<uint32_t>(self.GetLastModifiedTime());
        // FAT keeps times in two-second steps.
        if (entry.is_msdos)
            info.local_attr.mtime &= ~1u;
        if (Logger::Admits(Logger::LV_DEBUG, kLog))
            LF_DEBUG(kLog, "LocalFileListBuilder add: %s", info.ToString().c_str());
        out.push_back(info);
        return 0;
    }
    LocalFileListBuilder builder(out, entry, entry.local_path.length());
    // A folder whose content cannot be read is not an empty one: taken for
    // empty, its files would count as removed locally (and be removed on
    // the server, or fetched again). The pass fails and is retried.
    int flags = FileHelper::kWalkExamine | FileHelper::kWalkNoDescent | FileHelper::kWalkFailUnreadable;
    if (entry.is_msdos)
        flags |= FileHelper::kWalkMsdosTime;
    // Reached from the session root without following a link, as the
    // confined jobs reach a file: the entries' own examinations (fstatat in
    // this very folder, not following) are then what the case table trusts
    // to pass a file as unchanged, with no second look at each.
    const int fd = ConfinedPath::OpenFolder(entry.local_path, context_.path);
    if (fd < 0) {
        const int err = errno;
        // Gone, no folder now, or a link now: nothing of the session's lies there.
        if (err == ENOENT || err == ENOTDIR || err == ELOOP)
            return 0;
        LF_ERROR(kLog, "three-way-merge-helper(%d): Cannot open local folder '%s'. %s", context_.worker_id,
                 folder.c_str(), strerror(err));
        return ERR_SYSTEM;
    }
    const int rc = FileHelper::WalkFolder(fd, folder, builder, flags, context_.abort_flag);
    if (rc == FileHelper::kWalkUnreadable) {
        LF_ERROR(kLog, "three-way-merge-helper(%d): Cannot read local folder '%s'.", context_.worker_id,
                 folder.c_str());
        return ERR_SYSTEM;
    }
    if (rc < 0) {
        LF_NOTE(kLog, "three-way-merge-helper(%d): Interrupted while building local list '%s'.", context_.worker_id,
                folder.c_str());
        return -1;
    }
    return 0;
}

bool LocalFileListBuilder::IsIgnored(const DIR_ENTRY& entry, const ustring& full_path)
{
    if (entry.type != FS_TYPE_FILE && entry.type != FS_TYPE_DIR && entry.type != FS_TYPE_LINK)
        return true;
    // The engine's own working folder (transfers in progress, the recycle
    // bin) lies in the session folder but is never the user's: a merge must
    // not send it, whatever the system filter names.
    const ustring& working = entry_.working_dir;
    if (!working.empty() && full_path.length() >= working.length() &&
        std::memcmp(full_path.c_str(), working.c_str(), working.length()) == 0 &&
        (full_path.length() == working.length() || full_path.c_str()[working.length()] == '/')) {
        LF_DEBUG(kLog, "path '%s' is the session's working folder in LocalFileListBuilder", full_path.c_str());
        return true;
    }
    // Made once for each entry (no text joined or compared through a copy).
    const bool at_root = full_path.length() <= root_length_;
    ustring relative;
    if (at_root)
        relative.assign("/", 1);
    else
        relative.assign(full_path.c_str() + root_length_, full_path.length() - root_length_);
    // Joined as the server folder of a pass is: a session kept at the
    // server's root has no doubled slash for the profiles to miss.
    const bool remote_root = entry_.remote_path.length() == 1 && entry_.remote_path.c_str()[0] == '/';
    ustring server_path = at_root ? entry_.remote_path : remote_root ? relative : entry_.remote_path + relative;
    FilterContext filter(entry.type == FS_TYPE_DIR, std::move(relative), full_path, std::move(server_path),
                         kSystemFilterVersion);
    filter.SetLocalWatch(entry_.local_path);
    if (root_examined_ == 0) {
        struct stat root;
        root_examined_ = lstat(entry_.local_path.c_str(), &root) == 0 ? 1 : -1;
        root_dev_ = root_examined_ == 1 ? static_cast<uint64_t>(root.st_dev) : 0;
    }
    if (root_examined_ == 1 && entry.mode != 0)
        filter.SetDevices(root_dev_, entry.dev);
    if (entry_.white_list)
        filter.SetWhiteList(*entry_.white_list);
    if (entry_.black_list)
        filter.SetBlackList(*entry_.black_list);
    if (entry_.server_black_lists)
        filter.SetProfileSet(*entry_.server_black_lists);
    int reason = FilterHelper::TestSystemFilter(filter);
    if (reason != 0) {
        LF_DEBUG(kLog, "path '%s' blacked by system filter in LocalFileListBuilder (reason: %d)", full_path.c_str(),
                 reason);
        return true;
    }
    reason = FilterHelper::TestCommonFilter(filter);
    if (reason != 0) {
        LF_DEBUG(kLog, "path '%s' blacked by common filter in LocalFileListBuilder (reason: %d)", full_path.c_str(),
                 reason);
        return true;
    }
    return false;
}

int LocalFileListBuilder::Handle(const DIR_ENTRY& entry, const ustring& full_path)
{
    // Built in place: an entry is some thirty strings.
    list_.emplace_back();
    ThreeWayMergeHelper::FileInfo& info = list_.back();
    FileList::Attribute attr;
    FileHelper::GetNameAndAttribute(entry, full_path, info.name, attr);
    info.file_type = entry.type == FS_TYPE_FILE  ? SUPPORTED_FILE_TYPE_FILE
                     : entry.type == FS_TYPE_DIR ? SUPPORTED_FILE_TYPE_DIRECTORY
                                                 : SUPPORTED_FILE_TYPE_SYMLINK;
    info.file_size = attr.size;
    info.local_attr.mtime = attr.mtime;
    // A file's exec bit as the upload records it: a chmod leaves the time
    // alone, and is a change all the same.
    if (info.file_type == SUPPORTED_FILE_TYPE_FILE)
        info.local_attr.exec_bit = UnixPermissionHelper::UnixModeToExecBit(entry.mode);
    // The exact stamp the case table compares with the record's.
    if (info.file_type == SUPPORTED_FILE_TYPE_FILE && S_ISREG(entry.mode)) {
        info.local_mtime_ns = entry.mtime_ns;
        info.inode = entry.ino;
        info.local_examined = true;
    }
    if (debug_)
        LF_DEBUG(kLog, "LocalFileListBuilder add: %s", info.ToString().c_str());
    return 1;
}

// ---------------------------------------------------------------------------
// Database listing.

int ThreeWayMergeHelper::GetDBFileList(std::list<FileInfo>& out)
{
    FileEventDB* db = context_.entry.event_db.get();
    if (db == nullptr)
        return ERR_SYSTEM;
    // The children's listing holds the folder itself only for the root. It
    // comes in path order; the records of one name under several spellings
    // of the folder (ASCII case) are kept in the order the merge has always
    // met them, the reverse, by building the listing backwards and moving it
    // in at the end.
    std::list<FileInfo> listed;
    const int rc = db->readChildren(context_.path, [&](const DBFileInfo& r) {
        AddDBRecord(r, context_.path, context_.root_only, listed);
    });
    if (rc < 0)
        return ERR_SYSTEM;
    out.splice(out.end(), listed);
    return 0;
}

bool ThreeWayMergeHelper::AddDBRecord(const DBFileInfo& r, const ustring& folder, bool root_only,
                                      std::list<FileInfo>& listed)
{
    if ((r.path == folder) != root_only)
        return false;
    // Built in place: an entry is some thirty strings.
    listed.emplace_front();
    FileInfo& info = listed.front();
    info.name = r.path == folder ? ustring() : FileHelper::GetBaseName(r.path);
    info.file_type = (r.fileType == DBFileInfo::TYPE_FILE || r.fileType == DBFileInfo::TYPE_DIR ||
                      r.fileType == DBFileInfo::TYPE_SYMLINK)
                         ? static_cast<SupportedFileType>(r.fileType)
                         : SUPPORTED_FILE_TYPE_UNSUPPORTED;
    info.file_hash = r.fileCheckSum;
    info.file_size = r.fileSize;
    info.sync_id = r.syncID;
    info.max_sync_id = r.maxSyncID;
    info.local_mtime_ns = r.localMtimeNs;
    info.inode = r.inode;

    FileInfo::Attribute& s = info.server_attr;
    s.mtime = r.fileModTime;
    s.exec_bit = r.serverExecBit;
    s.uid = r.serverUnixUid;
    s.gid = r.serverUnixGid;
    s.mode = r.serverUnixMode;
    s.mac_attr_hash = r.macHash;
    s.acl = r.serverAclAttribute;
    s.acl_hash = r.serverAclHash;
    s.share_priv_hash = r.serverSharePrivHash;
    s.share_priv_deny_list = r.serverSharePrivDenyList;
    s.share_priv_ro_list = r.serverSharePrivRoList;
    s.share_priv_rw_list = r.serverSharePrivRwList;
    s.share_priv_disabled = static_cast<int32_t>(r.serverSharePrivDisabled);

    FileInfo::Attribute& l = info.local_attr;
    l.mtime = r.localFileModTime;
    l.exec_bit = r.execBit;
    l.uid = r.unixUid;
    l.gid = r.unixGid;
    l.mode = r.unixMode;
    l.mac_attr_hash = r.macHash;
    l.acl = r.aclAttribute;
    l.acl_hash = r.aclHash;
    l.share_priv_hash = r.sharePrivHash;
    l.share_priv_deny_list = r.sharePrivDenyList;
    l.share_priv_ro_list = r.sharePrivRoList;
    l.share_priv_rw_list = r.sharePrivRwList;
    l.share_priv_disabled = static_cast<int32_t>(r.sharePrivDisabled);
    if (Logger::Admits(Logger::LV_DEBUG, kLog))
        LF_DEBUG(kLog, "GetDBFileList: %s", info.ToString().c_str());
    return true;
}

// ---------------------------------------------------------------------------
// Server listing.

int ThreeWayMergeHelper::GetServerFileList(std::list<FileInfo>& out)
{
    const Registry::Entry& entry = context_.entry;
    const ustring folder = GetServerPath();
    const ConnectionInfo& info = context_.connection.getConnectionInfo();
    ProtocolFactory factory;
    factory.SetVersionBuilderNumber(info.version_info.build_number);
    factory.SetSession(info.session);
    factory.SetViewId(entry.view_id);
    PObject request;
    if (context_.root_only) {
        factory.BuildProtocol("query_node", request);
        request["path"] = folder;
    } else {
        factory.BuildProtocol("list", request);
        request["path"] = folder;
        request["list_dir_only"] = false;
        request["merge_local"] = false;
    }
    PStream stream;
    ProtocolClient client(&stream, context_.connection);
    client.SetAbortFlag(context_.abort_flag);
    PObject reply_value;
    const int rc = client.Request(request, reply_value, kListTimeout);
    if (rc < 0) {
        LF_ERROR(kLog, "three-way-merge-helper(%d): list server node failed '%s' with view id '%llu'.",
                 context_.worker_id, folder.c_str(), static_cast<unsigned long long>(entry.view_id));
        return rc;
    }
    const PObject& reply = reply_value;
    if (reply.hasMember("error")) {
        const uint32_t code = reply["error"]["code"].asUInt32();
        LF_ERROR(kLog, "three-way-merge-helper(%d): Failed to list node. (code: %d, reason: %s)", context_.worker_id,
                 static_cast<int>(code), reply["error"]["reason"].asString().c_str());
        return ProtoResp2ErrorCode(code);
    }
    if (Logger::Admits(Logger::LV_DEBUG, kLog))
        LF_DEBUG(kLog, "GetServerFileList: %s", reply.toString().c_str());
    const size_t before = out.size();
    AppendServerNodes(reply, folder, context_.root_only, context_.worker_id, out);
    // Items under the working folder's name are never the user's: on the
    // server side of the merge they are as good as absent.
    Cursor first = out.begin();
    std::advance(first, before);
    for (Cursor it = first; it != out.end();) {
        if (ConfinedPath::RefuseWorkingFolderPath(GetScanPath(it->name), "three-way-merge-helper"))
            it = out.erase(it);
        else
            ++it;
    }
    return 0;
}

void ThreeWayMergeHelper::AppendServerNodes(const PObject& reply, const ustring& folder, bool root_only,
                                            int32_t worker_id, std::list<FileInfo>& out)
{
    const bool debug = Logger::Admits(Logger::LV_DEBUG, kLog);
    std::vector<const PObject*> nodes;
    if (root_only) {
        if (reply.hasMember("node"))
            nodes.push_back(&reply["node"]);
    } else if (reply["node_list"].isArray()) {
        for (const PObject& node : reply["node_list"].asArray())
            nodes.push_back(&node);
    }
    for (const PObject* node_ptr : nodes) {
        const PObject& node = *node_ptr;
        const ustring path = node["path"].asString();
        const bool self = path == folder;
        FileInfo info;
        info.name = self ? ustring() : node["name"].asString();
        // A name is joined to local paths: one that is not a plain name of
        // this folder, or a path that could climb out, is never used.
        if (!PObjectHelper::IsSafeServerPath(path) || (!self && !PObjectHelper::IsSafeServerName(info.name))) {
            LF_WARNING(kLog, "Syncer (%d): server node refused: name '%s', path '%s'", worker_id,
                       info.name.c_str(), path.c_str());
            continue;
        }
        info.file_type = PObjectHelper::GetSupportedFileType(node);
        info.file_hash = node["file_hash"].asString();
        info.file_size = node["file_size"].asUInt64();
        info.sync_id = node["sync_id"].asUInt64();
        info.max_sync_id = node["max_id"].asUInt64();
        FileInfo::Attribute& s = info.server_attr;
        s.mtime = node["mtime"].asUInt32();
        s.exec_bit = node["exec_bit"].asUInt32();
        s.uid = NodePermission(node, "unix_perm_uid", 0xFFFFFFFFU, worker_id);
        s.gid = NodePermission(node, "unix_perm_gid", 0xFFFFFFFFU, worker_id);
        s.mode = NodePermission(node, "unix_perm_mode", 0, worker_id);
        s.mac_attr_size = node["mac_attribute_size"].asUInt64();
        s.mac_attr_hash = node["mac_attribute_hash"].asString();
        s.acl = node["vant_acl"].asString();
        s.acl_hash = node["vant_acl_hash"].asString();
        s.share_priv_hash = node["share_priv_hash"].asString();
        s.share_priv_deny_list = node["share_priv_deny_list"].asString();
        s.share_priv_ro_list = node["share_priv_ro_list"].asString();
        s.share_priv_rw_list = node["share_priv_rw_list"].asString();
        s.share_priv_disabled = node["share_priv_disabled"].asInt32();
        if (debug)
            LF_DEBUG(kLog, "Syncer (%d): GetServerFileList: %s", worker_id, info.ToString().c_str());
        out.push_back(std::move(info));
    }
}
