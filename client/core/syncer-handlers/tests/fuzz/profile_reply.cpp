// Fuzz target: the reload of a session's selective-sync profiles from the
// server's "get_profile" reply, as the pull and privilege-update handlers
// run it. A session (event database, working folder, registered) holds
// one profile in each of its two profile folders; the connection's pooled
// channel is one end of a socket pair holding the input as the server's
// bytes; the reload runs for real on a job's handler. Then, against a model
// that reads the same bytes (keep-alives skipped, the reply's records and
// their bodies):
//  - the request recorded is "get_profile";
//  - nothing is written outside the session's folders;
//  - each profile folder is either as it was or holds exactly the reply's
//    list, one file per record in order, with the record's bytes: never a
//    mix, never missing; a success replaces both;
//  - an "error" reply, or one that does not decode, changes neither.
//
// Input: the server's bytes.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Connection.h"
#include "EventContext.h"
#include "FileEventDB.h"
#include "Logger.h"
#include "PObject.h"
#include "PStream.h"
#include "Registry.h"
#include "ThreeWayMergeHandler.h"
#include "UserEvent.h"
#include "UserStanding.h"
#include "fuzz_handler_rig.h"
#include "fuzz_scratch.h"

namespace {

using fuzzrig::Check;
using fuzzrig::Names;
using fuzzrig::ReadFile;
using fuzzrig::RemoveTree;

const unsigned long long kConnection = 4347;
const unsigned long long kSession = 10;
std::string g_root;

void WriteFile(const std::string& path, const std::string& bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Check(fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// A folder's files by name with their bytes; "<none>" when it is missing.
std::map<std::string, std::string> Content(const std::string& folder)
{
    std::map<std::string, std::string> files;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return {{"<none>", ""}};
    closedir(dir);
    for (const std::string& name : Names(folder))
        files[name] = ReadFile(folder + "/" + name);
    return files;
}

bool Continues(const PObject& value) { return std::as_const(value)["@proto"]["body-continue"].asBool(); }

// The model: the reply (keep-alives and their bodies skipped), its file
// bodies received into `folder`; false where the client must fail.
bool Model(const char* data, size_t size, const std::string& folder, PObject& reply)
{
    PStream stream;
    stream.SetDefaultRecvLocation(ustring(folder.c_str()));
    size_t at = 0;
    auto next = [&](PObject& value) {
        size_t used = 0;
        const int rc = stream.Decode(data + at, size - at, value, &used);
        at += used;
        return rc == 0;
    };
    for (;;) {
        PObject value;
        if (!next(value))
            return false;
        bool more = Continues(value);
        while (more) {
            PObject part;
            if (!next(part))
                return false;
            more = Continues(part);
        }
        if (std::as_const(value)["type"].asString() != ustring("keep_alive")) {
            reply.swap(value);
            return true;
        }
    }
}

// The folder the model expects for one list of the reply.
std::map<std::string, std::string> Expected(const PObject& reply, const char* key)
{
    std::map<std::string, std::string> files;
    const PObject::array_type& records = std::as_const(reply)[key].asArray();
    for (size_t i = 0; i < records.size(); ++i) {
        const PObject& file = records[i]["file"];
        files[std::to_string(i)] = file.isBinary() ? ReadFile(file.asBinary().path.c_str()) : "<not a body>";
    }
    return files;
}

std::string FirstAction(int fd)
{
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT)) > 0)
        bytes.append(buffer, static_cast<size_t>(n));
    PStream stream;
    PObject request;
    if (bytes.size() <= 8 || stream.Decode(bytes.data() + 8, bytes.size() - 8, request) != 0)
        return "";
    return request["action"].asString().c_str();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Logger::Destroy();
    g_root = fuzzscratch::MakeFolder("loftra-fuzz-profile");
    Registry::SetEventDBDeleter([](FileEventDB* db) { delete db; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The socket must hold the whole reply: nobody reads while it is written.
    if (size > 32768)
        return 0;
    const std::string run = g_root + "/run";
    const std::string local = run + "/local", work = run + "/work", config = run + "/config";
    const std::string model = run + "/model";
    const std::string outside = g_root + "/outside";
    for (const std::string& d : {run, local, work, config, config + "/db", config + "/db/sign", model, outside})
        Check(mkdir(d.c_str(), 0700) == 0);
    shared_pointer<FileEventDB> db(new FileEventDB);
    Check(db->initialize(ustring((config + "/db/event.db").c_str())) == 0);
    const std::string profiles = db->getProfilePath().c_str();
    const std::string onWrite = db->getServerOnWriteProfilePath().c_str();
    Check(!profiles.empty() && !onWrite.empty());
    for (const std::string& folder : {profiles, onWrite}) {
        Check(mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST);
        WriteFile(folder + "/0", "old " + folder);
    }
    const std::map<std::string, std::string> oldProfiles = Content(profiles), oldOnWrite = Content(onWrite);

    ConnectionInfo info;
    const int server = fuzzrig::ServeFromSocketPair(kConnection, data, size, info);

    Registry::Entry session = fuzzrig::SessionEntry(kSession, kConnection, local, config, work, db);
    Registry::getInstance()->Set(session);

    int rc;
    int abortFlag = 0;
    {
        EventContext context;
        context.SetAbortFlag(&abortFlag);
        context.SetEvent(EventHandle(new ThreeWayMergeEvent(ustring("/"))));
        context.SetEntry(session);
        context.SetConnectionInfo(info);
        context.Update();
        ThreeWayMergeHandler handler;
        handler.SetContext(context);
        UserStanding standing(handler, "fuzz");
        rc = standing.ReloadProfile();
    }
    Check(FirstAction(server) == "get_profile");
    Check(Names(outside).empty());
    Check(Names(g_root).size() == 2);

    PObject reply;
    const bool decoded = Model(reinterpret_cast<const char*>(data), size, model, reply);
    const std::map<std::string, std::string> nowProfiles = Content(profiles), nowOnWrite = Content(onWrite);
    if (!decoded || reply.hasMember("error")) {
        Check(rc != 0);
        Check(nowProfiles == oldProfiles && nowOnWrite == oldOnWrite);
    } else {
        const std::map<std::string, std::string> newProfiles = Expected(reply, "profile_list");
        const std::map<std::string, std::string> newOnWrite = Expected(reply, "on_write_profile_list");
        Check(nowProfiles == oldProfiles || nowProfiles == newProfiles);
        Check(nowOnWrite == oldOnWrite || nowOnWrite == newOnWrite);
        if (rc == 0)
            Check(nowProfiles == newProfiles && nowOnWrite == newOnWrite);
    }

    close(server);
    Registry::getInstance()->Clear(kSession);
    ConnectionManager::getInstance()->remove(kConnection);
    db->destroy();
    RemoveTree(run);
    RemoveTree(outside);
    return 0;
}
