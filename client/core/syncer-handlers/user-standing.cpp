// The user's standing on the server as a session stores it, and the swap of
// the session's profile folders.
#include "UserStanding.h"

#include <algorithm>
#include <cstdio>

#include "EventGenerator.h"
#include "FileEventDB.h"
#include "FileOp.h"
#include "FilterUtils.h"
#include "Logger.h"
#include "ProfileManager.h"
#include "ProtoCommon.h"
#include "ProtocolFactory.h"
#include "Registry.h"
#include "handlers/EventHandler.h"
#include "helpers/event-helper.h"

namespace {

const char kLog[] = "worker_debug";
const int kRequestTimeout = 90;

// Built from the length and not from a terminating zero, so a text holding a zero byte keeps its
// full length in comparisons.
std::string Text(const ustring& s)
{
    return std::string(s.c_str(), s.length());
}

// The local path of a received file, which the stream chose in the working
// folder. Only a binary value names one: a string would be a path the
// server picked, and the swap moves and removes what it names.
ustring ReceivedFile(const PObject& record)
{
    const PObject& file = record["file"];
    // The empty string means that there is no file: UpdateFolder refuses such a record and
    // CleanProfile passes over it.
    return file.isBinary() ? file.asBinary().path : ustring();
}

void AppendJsonString(std::string& out, const ustring& text)
{
    out += '"';
    for (size_t i = 0; i < text.length(); ++i) {
        // Without the cast, a platform with signed char would see the bytes of a UTF-8 letter as
        // negative, hence below 0x20, and escape them as control characters.
        const unsigned char c = static_cast<unsigned char>(text.c_str()[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            // Six characters and the closing zero need seven bytes; c is below 0x20 here, so four
            // hex digits are enough.
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

// JSON in the layout of PObject::toString (", " and ": " between members,
// integers as unsigned 64-bit decimals, secrets masked), so that a value
// stored as that text before holds the same bytes now. Strings are escaped;
// byte regions, which have no JSON form, are null.
void AppendJson(std::string& out, const PObject& value)
{
    switch (value.type()) {
    case PObject::TYPE_INTEGER:
        out += std::to_string(value.asUInt64());
        break;
    case PObject::TYPE_STRING:
        AppendJsonString(out, value.asString());
        break;
    case PObject::TYPE_ARRAY: {
        out += '[';
        bool first = true;
        for (const PObject& element : value.asArray()) {
            if (!first)
                out += ", ";
            first = false;
            AppendJson(out, element);
        }
        out += ']';
        break;
    }
    case PObject::TYPE_MAP: {
        out += '{';
        bool first = true;
        for (const auto& member : value.asMap()) {
            if (!first)
                out += ", ";
            first = false;
            AppendJsonString(out, member.first);
            out += ": ";
            // A string member and a member of another type are judged by different Logger tests,
            // both on the member's name.
            const bool secret = member.second.isString() ? Logger::IsSecretText(member.first)
                                                         : Logger::IsSecretKey(member.first);
            // The mask is made from a fixed text and not from the value, so it gives away neither
            // the secret nor its length. An empty secret is written as it is.
            if (secret && !member.second.isEmpty())
                AppendJsonString(out, Logger::Redact(ustring("x")));
            else
                AppendJson(out, member.second);
        }
        out += '}';
        break;
    }
    default:
        out += "null";
        break;
    }
}

}  // namespace

// StoreSuperNode both compares and stores this text. A change of spacing, escaping or masking
// makes it differ from what sessions have stored, and each of them would then rescan once.
std::string UserStanding::SuperNodeText(const PObject& super_node)
{
    std::string text;
    AppendJson(text, super_node);
    return text;
}

// The upper bound is inclusive: 4294967295 passes and 4294967296 does not. Callers ask this before
// asUInt32, which would otherwise have to cut the value.
bool UserStanding::IsUInt32(const PObject& value)
{
    return value.isInteger() && value.asUInt64() <= 0xFFFFFFFFULL;
}

int UserStanding::Worker() const
{
    return handler_.GetWorkerId();
}

// The count comes first, then each id, each followed by a space: groups 100 and 101 give "2 100
// 101 ", and an empty list or a value that is no array gives "0 ". The text is therefore never
// empty, which lets StoreGroupSet read an empty stored text as not set yet. The order of the ids
// counts.
std::string UserStanding::GroupSetText(const PObject& groups)
{
    const PObject::array_type empty;
    const PObject::array_type& list = groups.isArray() ? groups.asArray() : empty;
    std::string text = std::to_string(list.size()) + " ";
    for (const PObject& g : list)
        text += std::to_string(g.asUInt32()) + " ";
    return text;
}

// Sorts the hashes of all lists given in one call together, so neither the order of the records
// nor their division among the lists matters: b2 and c3 in one list and a1 in another give a1b2c3.
// Null pointers and values that are no arrays add nothing.
std::string UserStanding::HashGroup(const std::vector<const PObject*>& lists)
{
    std::vector<std::string> hashes;
    for (const PObject* list : lists) {
        if (list == nullptr || !list->isArray())
            continue;
        for (const PObject& record : list->asArray())
            hashes.push_back(Text(record["hash"].asString()));
    }
    std::sort(hashes.begin(), hashes.end());
    std::string text;
    for (const std::string& h : hashes)
        text += h;
    return text;
}

void UserStanding::StoreAdmin(const PObject& value)
{
    const bool admin = value.asBool();
    LF_DEBUG(kLog, "%s(%d): User is admin '%d'", source_, Worker(), admin ? 1 : 0);
    FileEventDB* db = handler_.GetContext().GetEventDatabase();
    // The null test comes first, so the update is not tried without a database. Either failure is
    // only logged, and the caller is not told.
    if (db == nullptr || db->updateConfigStrByKey("is_admin", admin ? "1" : "0") < 0)
        LF_ERROR(kLog, "%s(%d): Failed to update is_admin attribute", source_, Worker());
}

void UserStanding::StoreUid(const PObject& value)
{
    // Cut to 32 bits, a server's 2^32 would be uid 0.
    if (!IsUInt32(value)) {
        LF_ERROR(kLog, "%s(%d): Refused uid %s: not an integer from 0 to 4294967295", source_, Worker(),
                 value.toString().c_str());
        return;
    }
    LF_DEBUG(kLog, "%s(%d): User is uid '%u'", source_, Worker(), value.asUInt32());
    if (FileEventDB* db = handler_.GetContext().GetEventDatabase())
        db->updateUid(value.asUInt32());
}

// True means that an earlier set was replaced and the rescan was started. False covers the other
// outcomes: no database, a refused id, the same set again, or the first set this session stores.
bool UserStanding::StoreGroupSet(const PObject& groups)
{
    FileEventDB* db = handler_.GetContext().GetEventDatabase();
    if (db == nullptr)
        return false;
    // The whole list is checked before anything is written, so one bad id refuses the set: 100
    // together with 4294967296 leaves the stored group as it was.
    for (const PObject& g : groups.asArray()) {
        if (!IsUInt32(g)) {
            LF_ERROR(kLog, "%s(%d): Refused group set %s: %s is not an integer from 0 to 4294967295", source_,
                     Worker(), groups.toString().c_str(), g.toString().c_str());
            return false;
        }
    }
    const std::string server_group = GroupSetText(groups);
    ustring stored;
    db->getConfigStrByKey("group", stored);
    LF_DEBUG(kLog, "%s(%d): local group = '%s', server_group = '%s'", source_, Worker(), stored.c_str(),
             server_group.c_str());
    if (Text(stored) == server_group)
        return false;
    // An unwritten text is found different again at the next reply.
    db->updateConfigStrByKey("group", ustring(server_group));
    // An empty stored text was never set: the first value is no change.
    if (stored.empty())
        return false;
    LF_INFO(kLog, "[INFO] %s(%d): Group change from '%s' to '%s'\n", source_, Worker(), stored.c_str(),
            server_group.c_str());
    Registry::Entry entry = handler_.GetContext().GetEntry();
    // Another group set can change what the user may reach. The access data is rescanned, and the
    // events filtered for lack of permission are reloaded from the session's root.
    EventHelper::RescanACLEventDB(entry);
    EventHelper::ReloadLocalFilteredEvent(entry, "/", FilteredEvent::FILTER_NO_PERMISSION);
    return true;
}

// Follows the steps of StoreGroupSet: compare, store, then act only if an earlier text was there.
// A reply that is no map or has no node_list is ignored, so it cannot overwrite the stored text.
bool UserStanding::StoreSuperNode(const PObject& super_node)
{
    FileEventDB* db = handler_.GetContext().GetEventDatabase();
    if (db == nullptr || !super_node.isMap() || !super_node.hasMember("node_list"))
        return false;
    const std::string server_text = SuperNodeText(super_node);
    ustring stored;
    db->getConfigStrByKey("super_node", stored);
    LF_DEBUG(kLog, "%s(%d): server_super_str = '%s'", source_, Worker(), server_text.c_str());
    LF_DEBUG(kLog, "%s(%d): local_super_str = '%s'", source_, Worker(), stored.c_str());
    if (Text(stored) == server_text)
        return false;
    db->updateConfigStrByKey("super_node", ustring(server_text));
    if (stored.empty())
        return false;
    LF_INFO(kLog, "[INFO] %s(%d): Super node change from '%s' to '%s'\n", source_, Worker(), stored.c_str(),
            server_text.c_str());
    Registry::Entry entry = handler_.GetContext().GetEntry();
    EventHelper::RescanACLEventDB(entry);
    EventHelper::ReloadLocalFilteredEvent(entry, "/", FilteredEvent::FILTER_NO_PERMISSION);
    // Beyond what a group change does, the session's root is queued for a three-way merge.
    IssueSyncerThreeWayMergeEvent(entry.sess_id, "/", !entry.sync_mode);
    return true;
}

// The black lists come first and the on-write lists second, matching the text IsProfileChanged
// builds from the event. A set that is not loaded adds nothing, so a session with neither gives an
// empty text, equal to that of a server without profiles.
std::string UserStanding::LoadedHashText() const
{
    const EventContext& context = handler_.GetContext();
    std::string text;
    if (const ProfileSet* profiles = context.ServerBlackLists())
        text += profiles->GetHash();
    if (const ProfileSet* on_write = context.ServerOnWriteProfileLists())
        text += on_write->GetHash();
    return text;
}

bool UserStanding::ProfilesDiffer(const std::string& server_text) const
{
    const std::string loaded = LoadedHashText();
    LF_DEBUG(kLog, "%s(%d): Profile hashes: new '%s', old '%s'", source_, Worker(), server_text.c_str(),
             loaded.c_str());
    return server_text != loaded;
}

// Fetches the profiles, swaps the two folders one after the other and then replaces the session's
// filter. The result is 0, the request's own code, the code converted from the server's error, or
// -3 when a swap failed. Every path goes through CleanProfile, because the received files lie in
// the working folder whether or not they were used.
int UserStanding::ReloadProfile()
{
    const Registry::Entry& entry = handler_.GetContext().GetEntry();
    PObject request, reply;
    handler_.JobFactory().BuildProtocol("get_profile", request);

    int rc = handler_.AbortableRequest(request, reply, kRequestTimeout);
    if (rc != 0) {
        LF_ERROR(kLog, "[ERROR] %s(%d): ProtoGetProfile:(%d)\n", source_, Worker(), rc);
    } else if (reply.hasMember("error")) {
        LF_ERROR(kLog, "%s(%d): ReloadProfile: response: %s.", source_, Worker(),
                 static_cast<const PObject&>(reply)["error"].toString().c_str());
        rc = ProtoResp2ErrorCode(static_cast<const PObject&>(reply)["error"]["code"].asUInt32());
    } else if (UpdateProfile(reply) != 0) {
        // The on-write folder is left alone; the redo swaps both.
        LF_ERROR(kLog, "%s(%d): Update profile failed.", source_, Worker());
        rc = -3;
    } else if (UpdateOnWriteProfile(reply) != 0) {
        LF_ERROR(kLog, "%s(%d): Update OnWriteProfile failed.", source_, Worker());
        rc = -3;
    } else {
        Registry::Entry current;
        // Read again from the registry because UpdateFolder has just stored new profile sets
        // there, which the handler's own entry need not show. A session removed in the meantime is
        // skipped and the result stays 0.
        if (Registry::getInstance()->Find(entry.sess_id, current) == 1)
            ReplaceFilter(current, true);
    }
    CleanProfile(reply);
    return rc;
}

int UserStanding::UpdateProfile(PObject& reply)
{
    FileEventDB* db = handler_.GetContext().GetEventDatabase();
    if (db == nullptr)
        return -1;
    return UpdateFolder(reply, "profile_list", db->getProfilePath(), false);
}

int UserStanding::UpdateOnWriteProfile(PObject& reply)
{
    FileEventDB* db = handler_.GetContext().GetEventDatabase();
    if (db == nullptr)
        return -1;
    return UpdateFolder(reply, "on_write_profile_list", db->getServerOnWriteProfilePath(), true);
}

// Fills a .tmp folder beside the real one, moves the real one to .bak, moves .tmp into its place,
// removes .bak and loads the result into the registry. Up to the first of these moves a failure
// leaves the folder in use untouched. Returns 0, or -1 on failure.
int UserStanding::UpdateFolder(PObject& reply, const char* list_key, const ustring& folder, bool on_write)
{
    // An unopened database names no folder; ".tmp" would be made wherever
    // the engine runs.
    if (folder.empty())
        return -1;
    const ustring tmp = folder + ".tmp";
    const ustring bak = folder + ".bak";
    const auto cannot_move = [&](const ustring& from, const ustring& to) {
        LF_ERROR(kLog, "[ERROR] %s(%d): Cannot neither move or copy from '%s' to '%s'\n", source_, Worker(),
                 from.c_str(), to.c_str());
    };
    // A folder that does not exist yet holds no profile: made here, the swap
    // below goes through instead of failing at every pull. Profiles steer
    // what is synchronised, so the folders are this user's alone.
    std::string why;
    if (!IsFileExist(folder, false) && FSMakePrivateFolder(folder, &why) != 0) {
        LF_ERROR(kLog, "%s(%d): Cannot create profile folder '%s': %s", source_, Worker(), folder.c_str(),
                 why.c_str());
        return -1;
    }
    // Files an earlier failed attempt left in the temporary folder would be
    // loaded with the new ones.
    FSRemove(tmp);
    if (FSMakePrivateFolder(tmp, &why) != 0) {
        LF_ERROR(kLog, "%s(%d): Cannot create tmp_folder on '%s'", source_, Worker(), tmp.c_str());
        return -1;
    }
    const PObject& answer = reply;
    // A reply without this list leaves .tmp empty, and the swap then installs an empty folder: the
    // session ends up with no profiles of this kind.
    if (answer.hasMember(list_key) && answer[list_key].isArray()) {
        const PObject::array_type& records = answer[list_key].asArray();
        for (size_t i = 0; i < records.size(); ++i) {
            const ustring from = ReceivedFile(records[i]);
            // Files are named by their position in the reply, so the third record becomes "2" in
            // the .tmp folder. No name from the server enters the path.
            const ustring to = tmp + "/" + std::to_string(i).c_str();
            if (from.empty()) {
                cannot_move(from, to);
                return -1;
            }
            // A rename cannot cross file systems, so a copy is tried second. The record fails only
            // if both do. After a copy the source is still there, and CleanProfile removes it.
            if (FSRename(from, to, false) != 0 && FSCopy(from, to, true) != 0) {
                cannot_move(from, to);
                return -1;
            }
        }
    }
    // A .bak left by an earlier attempt would stand in the way of the rename below.
    FSRemove(bak);
    if (FSRename(folder, bak, false) != 0) {
        cannot_move(folder, bak);
        return -1;
    }
    if (FSRename(tmp, folder, false) != 0) {
        cannot_move(tmp, folder);
        // At this point nothing stands under the folder's own name, so the old profiles are put
        // back. The attempt still counts as failed even when that works.
        if (FSRename(bak, folder, false) != 0)
            LF_ERROR(kLog, "[ERROR] %s(%d): Cannot restore bak profile folder '%s' from bak folders '%s'.\n",
                     source_, Worker(), folder.c_str(), bak.c_str());
        return -1;
    }
    if (FSRemove(bak) != 0) {
        LF_ERROR(kLog, "%s(%d): Cannot remove bak_folder '%s'...", source_, Worker(), bak.c_str());
        return -1;
    }

    // A manager of its own: the shared one would let another session's load
    // come between this load and the copy of its set.
    ProfileManager manager;
    // The set is loaded under user 0 and fetched under user 0 below; the two numbers have to
    // agree.
    const int loaded = manager.LoadProfiles(0, folder);
    if (loaded == ProfileManager::kDirectoryUnreadable)
        return -1;
    if (loaded == ProfileManager::kProfileNotLoaded)
        // Such a profile excludes every path until the server sends a good one.
        LF_WARNING(kLog, "%s(%d): some profiles of '%s' did not load.", source_, Worker(), folder.c_str());
    ProfileSet set;
    manager.GetUserProfileSet(0, set);  // none: the folder is empty
    const uint64_t session = handler_.GetContext().GetEntry().sess_id;
    Registry::Entry current;
    // The entry is read fresh, so that Set writes back the registry's present values with one
    // field changed and not an older copy. A session that is gone is no failure, as its folder has
    // already been swapped.
    if (Registry::getInstance()->Find(session, current) != 1) {
        LF_WARNING(kLog, "%s(%d): session %llu is gone; its new profiles are not loaded.", source_, Worker(),
                   static_cast<unsigned long long>(session));
        return 0;
    }
    // The set on the stack ends with this function, so the entry gets a heap copy. Each call
    // changes one of the two fields and leaves the other as it was read.
    if (on_write)
        current.server_on_write_profile_lists = new ProfileSet(set);
    else
        current.server_black_lists = new ProfileSet(set);
    Registry::getInstance()->Set(current);
    return 0;
}

// Runs after success and failure alike. Files that UpdateFolder renamed are no longer at their old
// path and are passed over; what remains are copied sources and files of an attempt that stopped
// early.
void UserStanding::CleanProfile(PObject& reply)
{
    const PObject& answer = reply;
    for (const char* key : {"profile_list", "on_write_profile_list"}) {
        if (!answer.hasMember(key) || !answer[key].isArray())
            continue;
        for (const PObject& record : answer[key].asArray()) {
            const ustring file = ReceivedFile(record);
            if (!file.empty() && IsFileExist(file, false))
                FSRemove(file);
        }
    }
}
