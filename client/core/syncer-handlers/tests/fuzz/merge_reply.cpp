// Fuzz target: a session-wide merge acting on the server's replies (the
// super node, the maximum sync id, the listings). A session (folder,
// working folder, event database, registered as the engine's pools need
// it) and the merge's opening event for "/" are set up as the dispatcher
// would; the connection's pooled channel is one end of a socket pair
// holding the input as every reply the server gives. The handler runs for
// real. Then:
//  - nothing is written outside the session's folders;
//  - a stored super node is text the download's privilege check can read:
//    JSON holding an object with a "node_list" array;
//  - every event the merge queued (follow-up passes, transfers) names a
//    path inside the session: rooted, without "." or ".." components.
//
// Input: one byte of choices (bit 0: the opening pass, which also reads the
// super node, or a follow-up pass of the session's top folder), then the
// server's bytes.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <json/json.h>

#include "Connection.h"
#include "EventContext.h"
#include "EventManager.h"
#include "FileEvent.h"
#include "FileEventDB.h"
#include "Logger.h"
#include "PObject.h"
#include "Registry.h"
#include "SyncerEventManager.h"
#include "ThreeWayMergeHandler.h"
#include "UserEvent.h"
#include "fuzz_handler_rig.h"
#include "fuzz_scratch.h"

namespace {

using fuzzrig::Check;
using fuzzrig::Names;
using fuzzrig::ReadFile;
using fuzzrig::RemoveTree;

const unsigned long long kConnection = 4346;
const unsigned long long kSession = 9;
std::string g_root;

// A path the session's events may name.
bool Inside(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return false;
    std::string part;
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (part == "." || part == "..")
                return false;
            part.clear();
        } else {
            part += path[i];
        }
    }
    return true;
}

void CheckQueued()
{
    EventHandle event;
    SyncerEventManager::EventPool* syncer = SyncerEventManager::GetInstance()->GetEventPool(kSession);
    while (syncer != nullptr && syncer->PullEvent(event)) {
        const PObject& content = static_cast<const UserEvent*>(event.GetEvent())->GetContent();
        if (content.hasMember("path"))
            Check(Inside(content["path"].asString().c_str()));
    }
    EventManager::EventPool* transfers = EventManager::getInstance()->GetEventPool(kSession);
    while (transfers != nullptr && transfers->PullEvent(event)) {
        const FileEvent* file = dynamic_cast<const FileEvent*>(event.GetEvent());
        if (file != nullptr)
            Check(Inside(file->GetPath().c_str()));
    }
}

void CheckStoredSuperNode(FileEventDB& db)
{
    ustring text;
    if (db.getConfigStrByKey("super_node", text) < 0 || text.empty())
        return;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    Json::Value root;
    std::string errors;
    std::istringstream in(std::string(text.c_str(), text.length()));
    bool parsed = false;
    try {
        parsed = Json::parseFromStream(builder, in, &root, &errors);
    } catch (const Json::Exception&) {
        parsed = false;
    }
    Check(parsed && root.isObject() && root["node_list"].isArray());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Logger::Destroy();
    g_root = fuzzscratch::MakeFolder("loftra-fuzz-merge");
    Registry::SetEventDBDeleter([](FileEventDB* db) { delete db; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The socket must hold the whole reply: nobody reads while it is written.
    if (size < 1 || size > 32769)
        return 0;
    const bool opening = (data[0] & 1) != 0;
    ++data;
    --size;
    const std::string run = g_root + "/run";
    const std::string local = run + "/local", work = run + "/work", config = run + "/config";
    const std::string outside = g_root + "/outside";
    for (const std::string& d : {run, local, work, config, config + "/db", config + "/db/sign", outside})
        Check(mkdir(d.c_str(), 0700) == 0);
    shared_pointer<FileEventDB> db(new FileEventDB);
    Check(db->initialize(ustring((config + "/db/event.db").c_str())) == 0);

    ConnectionInfo info;
    const int server = fuzzrig::ServeFromSocketPair(kConnection, data, size, info);

    Registry::Entry session = fuzzrig::SessionEntry(kSession, kConnection, local, config, work, db);
    // A sub-folder of the share: the opening pass reads its super node.
    session.remote_path = "/shared";
    Registry::getInstance()->Set(session);

    ThreeWayMergeEvent* event = new ThreeWayMergeEvent(ustring("/"));
    event->SetSession(kSession);
    event->SetPriority(62);
    event->GetContent()["first"] = opening;
    int abortFlag = 0;
    {
        EventContext context;
        context.SetAbortFlag(&abortFlag);
        context.SetEvent(EventHandle(event));
        context.SetEntry(session);
        context.SetConnectionInfo(info);
        context.Update();
        ThreeWayMergeHandler handler;
        handler.SetContext(context);
        (void)handler.Handle();
    }

    Check(Names(outside).empty());
    Check(Names(g_root).size() == 2);
    CheckStoredSuperNode(*db);
    CheckQueued();

    close(server);
    SyncerEventManager::GetInstance()->ClearSessionEventPool(kSession);
    EventManager::getInstance()->ClearSessionEventPool(kSession);
    Registry::getInstance()->Clear(kSession);
    ConnectionManager::getInstance()->remove(kConnection);
    db->destroy();
    RemoveTree(run);
    RemoveTree(outside);
    return 0;
}
