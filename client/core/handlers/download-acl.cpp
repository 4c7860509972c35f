// The download handler's privilege gate: the account's permission on the
// item from the server ACL of every level up to the share, as earlier
// events stored them, with the item's own level from the event.
#include <json/json.h>

#include <sstream>

#include "ACL_API.h"
#include "FileEventDB.h"
#include "FilteredEvent.h"
#include "ErrorCodes.h"
#include "Logger.h"
#include "handlers/DownloadRemoteHandler.h"

namespace {

const char kLog[] = "worker_debug";
// Filtered-event query flags of the local reload: the path's subtree,
// case-insensitively (5), and only rows of items gone meanwhile (7).
const int kReloadSubtreeAnyCase = FileEventDB::COND_SUBTREE | FileEventDB::COND_IGNORE_CASE;
const int kReloadSubtreeAnyCaseGone = kReloadSubtreeAnyCase | FileEventDB::COND_NOT_EXIST;

// `record` is the server's view (getServerEventByPath), which carries the
// server's ACL and unix mode in the plain columns.
ACL_API::ACL::Privilege LevelFromRecord(const DBFileInfo& record, const ustring& path, int level)
{
    // Builds one level of the chain from a stored server record. The caller supplies the level
    // number, which is the distance from the item: 0 for the item itself, 1 for its parent and so
    // on upwards.
    ACL_API::ACL::Privilege p;
    p.acl = record.aclAttribute.c_str();
    p.path = path.c_str();
    p.uid = record.unixUid;
    p.gid = record.unixGid;
    p.mode = record.unixMode;
    p.level = level;
    p.is_dir = record.fileType == DBFileInfo::TYPE_DIR;
    return p;
}

// The super node's members as the server sent them: "vantrel_acl" a string,
// "unix_mode" an int that is no negative number, "uid" and "gid" unsigned
// 32-bit. A missing (or null) member reads as empty or 0; anything else
// refuses the node, so no server value is narrowed into another owner or
// mode.
const struct {
    const char* key;
    Json::UInt64 max;
} kNodeNumbers[] = {{"unix_mode", 0x7FFFFFFF}, {"uid", 0xFFFFFFFF}, {"gid", 0xFFFFFFFF}};

// Fills the level's ACL text, mode, uid and gid from `node`; the empty text,
// or what is wrong with the node (then `p` is not to be used).
std::string ReadSuperNode(const Json::Value& node, ACL_API::ACL::Privilege& p)
{
    // Checked first because the member lookups below are only valid on an object; a string or a
    // number in the node list would otherwise throw there.
    if (!node.isObject())
        return "not an object";
    // The node is const, so looking up a missing member yields a null value and adds nothing to
    // the node. That is why isNull covers both an absent member and an explicit null.
    const Json::Value& acl = node["vantrel_acl"];
    if (!acl.isNull() && !acl.isString())
        return "\"vantrel_acl\" is not a string";
    p.acl = acl.isString() ? acl.asString() : std::string();
    // Paired by index with kNodeNumbers: mode, uid, gid in both. Reordering only one of the two
    // would put an owner into the mode or the other way round.
    uint32_t* const fields[] = {&p.mode, &p.uid, &p.gid};
    for (size_t i = 0; i < 3; ++i) {
        // For "uid", 4294967295 is taken and 4294967296 is refused as over the maximum; -1 is
        // refused because it is no unsigned value. Text such as "0" is refused too, since the type
        // has to be a number.
        const Json::Value& v = node[kNodeNumbers[i].key];
        if (v.isNull()) {
            *fields[i] = 0;
        } else if (v.isUInt64() && v.asUInt64() <= kNodeNumbers[i].max) {
            *fields[i] = static_cast<uint32_t>(v.asUInt64());
        } else {
            return std::string("\"") + kNodeNumbers[i].key + "\" is not an integer from 0 to " +
                   std::to_string(kNodeNumbers[i].max);
        }
    }
    return std::string();
}

}  // namespace

// Returns 1 when the download may go on, ERR_NO_ACCESS_PERMISSION when the account is refused, and
// ERR_SYSTEM when no decision could be made or stored. A refusal is written to the filtered events
// first, so that a later event granting access can bring the item back through
// ReloadServerACLFilteredEvent.
int DownloadRemoteHandler::HandlePrivilegeGate()
{
    EventContext& ctx = GetContext();
    const DownloadItem event = Event();
    const ustring path = event.GetPath();
    std::set<unsigned int> groups;
    if (GetGroupSet("group", groups) < 0) {
        LF_ERROR(kLog, "Failed to get group set");
        return ERR_SYSTEM;
    }
    bool admin = false;
    if (GetisAdminGroupMember(admin) < 0)
        return ERR_SYSTEM;
    // An administrator leaves here before any chain is built, so neither the reload of filtered
    // events nor the callbacks further down happen for this account.
    if (admin) {
        LF_INFO(kLog, "user is local admin group member, pass permission check");
        return 1;
    }
    FileEventDB* db = ctx.GetEventDatabaseSafe();
    // 0 means no access, 1 read only, 2 read and write, as set by HandleACLPrivilegeCheck.
    int permission = 0;
    if (HandleACLPrivilegeCheck(groups, permission) < 0) {
        LF_ERROR(kLog, "Failed to check permission. path [%s]", path.c_str());
        // A failed check counts as a refusal only if a folder above the path is already filtered
        // for lack of permission, because the records needed for the chain may then never have
        // been stored. In other cases the failure stays an error, so that a database problem is
        // not recorded as a refusal.
        if (!db->HasParentServerFiltered(FilteredEvent::FILTER_NO_PERMISSION, path))
            return ERR_SYSTEM;
        LF_INFO(kLog, "Path '%s' match prefix in server_filter_table, marked it as no access permission",
                path.c_str());
        permission = 0;
    }
    if (permission == 0) {
        // The row has to be stored before the refusal is returned. If that fails the result is
        // ERR_SYSTEM, since a refusal without a row would leave nothing for a later reload to
        // find.
        const FilteredEvent row = DownloadItem::ToFilteredRow(ctx.GetEvent(), FilteredEvent::FILTER_NO_PERMISSION);
        if (db->setServerFilteredEvent(row) < 0) {
            LF_ERROR(kLog, "setFilteredEvent: failed to update server filtered database");
            return ERR_SYSTEM;
        }
        LF_INFO(kLog, "Path [%s] has no permission to access", path.c_str());
        return ERR_NO_ACCESS_PERMISSION;
    }
    LF_INFO(kLog, "Path [%s] has permission to access, download it", path.c_str());
    // Access is given now, so server events refused earlier under this path are queued again
    // before the callbacks for local changes are chosen.
    if (ReloadServerACLFilteredEvent() < 0) {
        LF_ERROR(kLog, "ACL change: Push re-download server event for path '%s' failed", path.c_str());
        return ERR_SYSTEM;
    }
    // Local changes held back under the path go up again once this job is
    // decided: all of them with write access; with read access only those of
    // items gone meanwhile, and only when a folder changed.
    if (permission == 2)
        SetErrorCallback(DownloadItem::MakeReloadLocalCallback(path, kReloadSubtreeAnyCase));
    else if (event.IsDirectory() && event.modify)
        SetErrorCallback(DownloadItem::MakeReloadLocalCallback(path, kReloadSubtreeAnyCaseGone));
    if (event.IsDirectory()) {
        std::vector<FilteredEvent> rows;
        // The flags are 0 here, without the subtree and case bits of the reload above. A row found
        // means the folder was itself refused earlier, and a three-way merge is issued for it.
        if (db->getServerFilteredEvent(FilteredEvent::FILTER_NO_PERMISSION, path, 0, rows) < 0) {
            LF_ERROR(kLog, "failed to dump server event for session '%llu'. path [%s]... ",
                     (unsigned long long)ctx.GetSessionId(), path.c_str());
            return ERR_SYSTEM;
        }
        if (!rows.empty())
            DownloadItem::IssueThreeWayMerge(ctx.GetSessionId(), path, !ctx.GetEntry().sync_mode);
    }
    return 1;
}

// The stored text is a count followed by that many ids: "2 100 101" gives 100 and 101, and ids
// beyond the count are not read. Empty text, or text without a leading number, is a success that
// adds no group. Only a failed read of the config value returns -1.
int DownloadRemoteHandler::GetGroupSet(const ustring& key, std::set<unsigned int>& groups)
{
    ustring value;
    if (GetContext().GetEventDatabaseSafe()->getConfigStrByKey(key, value) < 0) {
        LF_ERROR(kLog, "Failed to get user's group set");
        return -1;
    }
    std::istringstream in(value.c_str());
    int count = 0;
    if (!(in >> count))
        return 0;
    for (int i = 0; i < count; ++i) {
        unsigned int id = 0;
        // A list shorter than its count, or an id that is no number, ends the reading; the ids
        // read so far stay in the set.
        if (!(in >> id))
            break;
        groups.insert(id);
    }
    return 0;
}

// Leaves the output untouched when the config value cannot be read, so the caller has to look at
// the result before using it.
int DownloadRemoteHandler::GetisAdminGroupMember(bool& member)
{
    ustring value;
    if (GetContext().GetEventDatabaseSafe()->getConfigStrByKey("is_admin", value) < 0) {
        LF_ERROR(kLog, "Failed to get \"is_admin\" from config table");
        return -1;
    }
    // Text that does not start with a number reads as 0 and so as no administrator; "1" or any
    // other number but 0 makes the account one.
    member = atoi(value.c_str()) != 0;
    return 0;
}

// Builds the chain of levels from the item up to the super nodes and asks it about the user. A
// stored item gets its whole chain from the records, with level 0 then replaced by the event's
// values; a new item gets the parent's chain from level 1 with its own level added. Returns -1
// when the chain cannot be completed, and the permission is then not set.
int DownloadRemoteHandler::HandleACLPrivilegeCheck(const std::set<unsigned int>& groups, int& permission)
{
    EventContext& ctx = GetContext();
    FileEventDB* db = ctx.GetEventDatabaseSafe();
    const DownloadItem event = Event();
    const ustring path = event.GetPath();
    LF_INFO(kLog, "current_event: '%s'", ctx.GetEvent().ToString().c_str());
    ACL_API::ACL::UserInfo user;
    if (db->getUid(user.uid) < 0) {
        LF_ERROR(kLog, "Failed to get uid");
        return -1;
    }
    user.gids.insert(groups.begin(), groups.end());
    // The item's level comes from the event and not from the database, because the event carries
    // the newer ACL, owner and mode that this decision is about.
    ACL_API::ACL::Privilege own;
    own.acl = event.GetVantAcl().GetAcl().c_str();
    own.path = path.c_str();
    own.uid = event.GetUnixMode().GetUid();
    own.gid = event.GetUnixMode().GetGid();
    own.mode = event.GetUnixMode().GetMode();
    own.level = 0;
    own.is_dir = event.IsDirectory();

    DBFileInfo stored;
    // Only the result counts here: negative is an error, 0 means the item is new, above 0 it is
    // already recorded.
    const int found = db->getServerEventByPath(path, stored);
    if (found < 0) {
        LF_ERROR(kLog, "Failed to get base server entry. path [%s]", path.c_str());
        return -1;
    }
    ACL_API::ACL chain;
    const bool known = found > 0;
    if (known) {
        if (PreparePropagateACL(path, 0, chain) < 0) {
            LF_ERROR(kLog, "Failed to query path [%s] acl hierachy", path.c_str());
            return -1;
        }
        // PreparePropagateACL filled level 0 from the stored record, which predates this event, so
        // it is overwritten before the chain is asked.
        chain.UpdateLevelInfo(0, own);
    } else {
        // "/a/b/c" gives the parent "/a/b"; "/a" gives an empty string, which becomes "/". For the
        // path "/" itself no parent chain is read, and the chain holds only the event's level.
        const size_t slash = path.rfind('/');
        ustring parent = slash == ustring::npos ? ustring() : path.substr(0, slash);
        if (parent.empty())
            parent = "/";
        if (path != "/" && PreparePropagateACL(parent, 1, chain) < 0) {
            LF_ERROR(kLog, "Failed to query prefix [%s] acl hierachy", parent.c_str());
            return -1;
        }
        chain.AddPrivilege(own);
    }
    // Has to come after the chain is complete and before it is asked, since it adds an entry to
    // levels that are already there.
    if (ctx.GetEntry().share_name == "home")
        AdjustACLForSyncHome(chain, user.uid);
    if (known) {
        if (!chain.IsAccessible(user, 0))
            permission = 0;
        else if (chain.IsWritable(user))
            permission = 2;
        else
            permission = chain.IsReadable(user) ? 1 : 0;
    } else {
        // A new item has no read-only result: if it is accessible it gets 2. HandlePrivilegeGate
        // then takes the branch that sends up all local changes held back under the path.
        permission = chain.IsAccessible(user, 0) ? 2 : 0;
    }
    LF_DEBUG(kLog, "ACL: '%s'", chain.ToString().c_str());
    LF_INFO(kLog, "new perm: %d", permission);
    return 0;
}

// Walks from the path up to "/", adding one stored record per level. For "/a/b" from level 0 that
// is "/a/b" at 0, "/a" at 1 and "/" at 2, with the super nodes from 3. On failure the chain is
// left partly filled and must be dropped.
int DownloadRemoteHandler::PreparePropagateACL(const ustring& path, int level, ACL_API::ACL& chain)
{
    FileEventDB* db = GetContext().GetEventDatabaseSafe();
    ustring current = path.empty() ? ustring("/") : path;
    while (true) {
        DBFileInfo record;
        const int found = db->getServerEventByPath(current, record);
        if (found < 0) {
            LF_ERROR(kLog, "Failed to get server info. path [%s]", current.c_str());
            return -1;
        }
        // A missing record fails the walk: a chain with a gap would lack the entries inherited
        // from that level and could give a wrong permission.
        if (found == 0) {
            LF_WARNING(kLog, "No server record is found. path [%s]", current.c_str());
            return -1;
        }
        chain.AddPrivilege(LevelFromRecord(record, current, level));
        if (current == "/") {
            if (AppendSuperNode(level + 1, chain) < 0) {
                LF_ERROR(kLog, "Failed to append super node info");
                return -1;
            }
            LF_DEBUG(kLog, "PreparePropagateACL acl chain = '%s'", chain.ToString().c_str());
            return 0;
        }
        // "/a/b" becomes "/a", and "/a" becomes an empty string, which is turned into "/" so that
        // the test for the top level is reached.
        current = current.substr(0, current.rfind('/'));
        if (current.empty())
            current = "/";
        ++level;
    }
}

// Adds the levels above the share, taken from the "super_node" config text. With no such text the
// chain simply ends at the share. Text that is there but cannot be used is an error, so that no
// permission is worked out from half of it.
int DownloadRemoteHandler::AppendSuperNode(int level, ACL_API::ACL& chain)
{
    ustring text;
    if (GetContext().GetEventDatabaseSafe()->getConfigStrByKey("super_node", text) < 0 || text.empty())
        return 0;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    Json::Value root;
    std::string errors;
    std::istringstream in(std::string(text.c_str(), text.length()));
    bool parsed = false;
    try {
        parsed = Json::parseFromStream(builder, in, &root, &errors);
    } catch (const Json::Exception& e) {
        // The reader throws on nesting deeper than its stack limit.
        errors = e.what();
    }
    if (!parsed) {
        LF_ERROR(kLog, "Failed to parse super node info '%s': (%s)", text.c_str(), errors.c_str());
        return -1;
    }
    // The object test must come first: looking up a member in an array or a number makes the JSON
    // library throw, and this line is outside the try block. A missing "node_list" reads as null
    // and is refused as no array.
    if (!root.isObject() || !root["node_list"].isArray()) {
        LF_ERROR(kLog, "super node format mismatch!!");
        return -1;
    }
    const Json::Value& nodes = root["node_list"];
    for (Json::ArrayIndex i = 0; i < nodes.size(); ++i) {
        ACL_API::ACL::Privilege p;
        p.is_dir = true;
        // Levels go on from the share in list order: called with 3, two nodes get 3 and 4. The
        // first node in the list is therefore the one nearest to the share.
        p.level = level + static_cast<int>(i);
        const std::string wrong = ReadSuperNode(nodes[i], p);
        if (!wrong.empty()) {
            LF_ERROR(kLog, "Refused super node %u: %s", i, wrong.c_str());
            return -1;
        }
        chain.AddPrivilege(p);
    }
    return 0;
}

// Adds one allow entry for the user to a chain of the "home" share. When a subfolder is synced the
// entry goes in through AddACEToRoot, otherwise it goes to the level whose path is "/".
void DownloadRemoteHandler::AdjustACLForSyncHome(ACL_API::ACL& chain, unsigned int uid)
{
    LF_INFO(kLog, "Add owner_full_control to user %d", uid);
    ACL_API::ACLRule::Entry entry;
    entry.type = 1;
    entry.id = uid;
    entry.permission = 0x1FFF;
    entry.inherit = 0x6;
    entry.allow = true;
    entry.level = 0;
    if (IsSubfolderSync())
        chain.AddACEToRoot(entry);
    else
        chain.AddACE("/", entry);
}

bool DownloadRemoteHandler::IsSubfolderSync() const
{
    return GetContext().GetEntry().remote_path != "/";
}

// Pushes every server event that was filtered for lack of permission under the path back into the
// session. The rows are only read here, not deleted. No rows is a success; a failed query returns
// -1, which the gate turns into ERR_SYSTEM.
int DownloadRemoteHandler::ReloadServerACLFilteredEvent()
{
    EventContext& ctx = GetContext();
    const ustring path = ctx.GetPath();
    LF_INFO(kLog, "ReloadServerACLFilteredEvent: reload server filtered events from database for session '%llu'. path [%s]",
            (unsigned long long)ctx.GetSessionId(), path.c_str());
    std::vector<FilteredEvent> rows;
    if (ctx.GetEventDatabaseSafe()->getServerFilteredEvent(FilteredEvent::FILTER_NO_PERMISSION, path, 5, rows) < 0) {
        LF_WARNING(kLog, "failed to dump server event for session '%llu'. path [%s]... ",
                   (unsigned long long)ctx.GetSessionId(), path.c_str());
        return -1;
    }
    for (const FilteredEvent& row : rows) {
        LF_DEBUG(kLog, "path = '%s', sync_id = %llu", row.path.c_str(), (unsigned long long)row.syncID);
        DownloadItem::PushServerEvent(row, ctx.GetSessionId());
    }
    return 0;
}
