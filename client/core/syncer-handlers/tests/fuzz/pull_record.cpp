// Fuzz target: a server's "pull_event" reply, decoded from arbitrary bytes,
// through the pull handler of a session that has its event database and
// folders: the account's standing (administrator flag, uid, groups, super
// node), the profile check, fetch and swap, and the queueing of the batch
// (or the end of the chain).
//
// Properties: no queued server event names a path that could leave the
// session folder; a uid that does not fit 32 bits never replaces the stored
// one; a stored super node reads back as JSON with its "node_list", the
// form the download's privilege check parses.
//
// Input: one byte of choices (bit 0: the pull already asked for the reply's
// sync id, so the chain ends; bit 1: a rescan is due at the end; bit 2: the
// rescan is a merge), then the reply as one encoded value.
#include <json/json.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "Connection.h"
#include "EventContext.h"
#include "EventManager.h"
#include "FileEvent.h"
#include "FileEventDB.h"
#include "Logger.h"
#include "PObject.h"
#include "PStream.h"
#include "PullEventHandler.h"
#include "Registry.h"
#include "SyncerEventManager.h"
#include "UserEvent.h"
#include "UserStanding.h"
#include "fuzz_scratch.h"

namespace {

const unsigned long long kConnection = 6;
const unsigned long long kSession = 61;

FileEventDB* g_db = nullptr;
EventContext* g_context = nullptr;
int g_abort = 0;

void MakeDir(const std::string& path)
{
    if (mkdir(path.c_str(), 0700) != 0)
        abort();
}

bool SafePath(const std::string& path)
{
    return !path.empty() && path[0] == '/' && path.find("/../") == std::string::npos &&
           path.find("//") == std::string::npos && path.find("/./") == std::string::npos &&
           !(path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0) && path != "/." &&
           !(path.size() >= 2 && path.compare(path.size() - 2, 2, "/.") == 0);
}

// Empties the session's queues, checking every queued server event.
void DrainQueues()
{
    EventHandle event;
    EventManager::EventPool* files = EventManager::getInstance()->GetEventPool(kSession);
    while (files != nullptr && files->PullEvent(event)) {
        const FileEvent* file = dynamic_cast<const FileEvent*>(event.GetEvent());
        if (file != nullptr && !SafePath(file->GetPath().c_str()))
            abort();
    }
    EventManager::getInstance()->ClearSessionEventPool(kSession);
    SyncerEventManager::GetInstance()->ClearSessionEventPool(kSession);
}

// The stored super node parses back as JSON, with the reader settings of
// the privilege check; only nesting past the reader's limit may refuse it.
void CheckStoredSuperNode()
{
    ustring text;
    if (g_db->getConfigStrByKey("super_node", text) < 0 || text.empty())
        return;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    Json::Value root;
    std::string errors;
    std::istringstream in(std::string(text.c_str(), text.length()));
    try {
        if (!Json::parseFromStream(builder, in, &root, &errors) || !root.isObject() || !root.isMember("node_list"))
            abort();
    } catch (const Json::Exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Logger::Destroy();
    const std::string folder = fuzzscratch::MakeFolder("loftra-fuzz-pull");
    for (const char* sub : {"/config", "/config/db", "/sync", "/work"})
        MakeDir(folder + sub);
    Registry::SetEventDBDeleter([](FileEventDB* db) { delete db; });
    g_db = new FileEventDB;
    if (g_db->initialize(ustring((folder + "/config/db/event.db").c_str())) != 0)
        abort();

    Registry::Entry entry;
    entry.sess_id = kSession;
    entry.conn_id = kConnection;
    entry.view_id = 1;
    entry.node_id = 11;
    entry.local_path = ustring((folder + "/sync").c_str());
    entry.remote_path = "/";
    entry.config_path = ustring((folder + "/config").c_str());
    entry.working_dir = ustring((folder + "/work").c_str());
    entry.recursive = true;
    entry.event_db = g_db;
    Registry::getInstance()->Set(entry);

    // The connection is never linked: the profile fetch fails at once, and
    // the swap is driven with the input's lists instead.
    ConnectionInfo info;
    info.conn_id = kConnection;
    info.session = "sid-fuzz";
    info.version_info.build_number = 4350;
    g_context = new EventContext();
    g_context->SetAbortFlag(&g_abort);
    g_context->SetEntry(entry);
    g_context->SetConnectionInfo(info);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int choices = data[0];
    PStream stream;
    PObject reply;
    if (stream.Decode(reinterpret_cast<const char*>(data) + 1, size - 1, reply) != 0)
        return 0;
    const PObject& read = reply;

    const unsigned long long next = read["next_sync_id"].asUInt64();
    PullEvent* pull = new PullEvent(next, (choices & 2) != 0);
    pull->GetContent()["merge_mode"] = (choices & 4) != 0;
    EventHandle event(pull);
    event.SetSession(kSession);
    g_context->SetEvent(event);
    g_context->Update();
    PullEventHandler handler;
    handler.SetContext(*g_context);
    // Stores the reply's sync id or takes a newer stored one; then the
    // choice decides whether the pull had asked for the reply's.
    handler.PrepareNextSyncId();
    // The context holds its own copy of the event.
    static_cast<UserEvent*>(g_context->GetEvent().GetEvent())->GetContent()["next_sync_id"] =
        (choices & 1) != 0 ? next : next + 1;

    unsigned int uid_before = 0;
    g_db->getUid(uid_before);
    handler.ReloadGroupSet(reply);
    unsigned int uid_after = 0;
    g_db->getUid(uid_after);
    if (read.hasMember("uid") && !UserStanding::IsUInt32(read["uid"]) && uid_after != uid_before)
        abort();

    handler.ReloadSuperNode(reply);
    CheckStoredSuperNode();

    if (handler.IsProfileChanged(reply)) {
        (void)handler.ReloadProfile();
        // The lists as if the fetch had answered with them.
        UserStanding standing(handler, "fuzz");
        if (standing.UpdateProfile(reply) == 0)
            (void)standing.UpdateOnWriteProfile(reply);
        standing.CleanProfile(reply);
    }

    handler.ProcessPulledEvents(reply);
    DrainQueues();
    return 0;
}
