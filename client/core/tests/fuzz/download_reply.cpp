// Fuzz target: the download handler acting on a server's reply. A session
// (folder, working folder, event database) and a server event for
// "/doc.txt" are set up as the dispatcher would; the connection's pooled
// channel is one end of a socket pair holding the input as every reply the
// server gives (the download reply first, then whatever else the handler
// asks). The handler runs for real. Then:
//  - the first request recorded is the download of "/doc.txt";
//  - nothing is written outside the session's folders (a sibling folder and
//    the scratch root are left as they were);
//  - the session folder holds at most "doc.txt", and a regular "doc.txt"
//    holds content whose MD4 is a hash the event or the reply named: no
//    unchecked or partial content takes the user's file name;
//  - a failed download leaves the session folder empty.
//
// Input: the server's bytes.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Connection.h"
#include "ErrorCodes.h"
#include "EventContext.h"
#include "FileEvent.h"
#include "FileEventDB.h"
#include "Logger.h"
#include "PObject.h"
#include "PStream.h"
#include "Registry.h"
#include "ResumeTransMgr.h"
#include "RsHandlers.h"
#include "fuzz_handler_rig.h"
#include "fuzz_scratch.h"
#include "handlers/HandlerTable.h"

namespace {

using fuzzrig::Check;
using fuzzrig::Names;
using fuzzrig::ReadFile;
using fuzzrig::RemoveTree;

const unsigned long long kConnection = 4344;
const unsigned long long kSession = 8;
// MD4 of "hello", the content the event names.
const char kEventHash[] = "866437cb7a794bce2b727acc0362ee27";
std::string g_root;

std::string Md4(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return "";
    ustring result;
    MD4HashHandler md4;
    md4.setResultString(result);
    md4.begin();
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0)
        md4.update(buffer, static_cast<size_t>(n));
    close(fd);
    md4.end();
    return result.c_str();
}

// Every "hash" text anywhere in the server's values.
void Hashes(const PObject& value, std::set<std::string>& out)
{
    for (const auto& member : value.asMap()) {
        if (member.first == ustring("hash") && member.second.isString())
            out.insert(member.second.asString().c_str());
        Hashes(member.second, out);
    }
    for (const PObject& element : value.asArray())
        Hashes(element, out);
}

std::set<std::string> ReplyHashes(const char* data, size_t size)
{
    std::set<std::string> hashes;
    PStream stream;
    size_t at = 0;
    while (at < size) {
        PObject value;
        size_t used = 0;
        if (stream.Decode(data + at, size - at, value, &used) != 0 || used == 0)
            break;
        at += used;
        Hashes(value, hashes);
    }
    return hashes;
}

void CheckFirstRequest(int fd)
{
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT)) > 0)
        bytes.append(buffer, static_cast<size_t>(n));
    Check(bytes.size() > 8);
    PStream stream;
    PObject request;
    Check(stream.Decode(bytes.data() + 8, bytes.size() - 8, request) == 0);
    Check(request["action"].asString() == ustring("download"));
    Check(request["path"].asString() == ustring("/doc.txt"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Logger::Destroy();
    g_root = fuzzscratch::MakeFolder("loftra-fuzz-download");
    Registry::SetEventDBDeleter([](FileEventDB* db) { delete db; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The socket must hold the whole reply: nobody reads while it is written.
    if (size > 32768)
        return 0;
    const char* reply = reinterpret_cast<const char*>(data);

    const std::string run = g_root + "/run";
    const std::string local = run + "/local", work = run + "/work", config = run + "/config";
    const std::string outside = g_root + "/outside";
    for (const std::string& d : {run, local, work, config, config + "/db", config + "/db/sign", outside})
        Check(mkdir(d.c_str(), 0700) == 0);
    ResumeTransMgr::GetInstance().Clear();
    shared_pointer<FileEventDB> db(new FileEventDB);
    Check(db->initialize(ustring((config + "/db/events.sqlite").c_str())) == 0);
    // An administrator passes the privilege gate: the reply's handling is
    // what is fuzzed here.
    Check(db->updateConfigStrByKey("is_admin", "1") == 0);

    ConnectionInfo info;
    const int server = fuzzrig::ServeFromSocketPair(kConnection, reply, size, info);

    Registry::Entry session = fuzzrig::SessionEntry(kSession, kConnection, local, config, work, db);
    session.conflict_policy = "overwrite_client";

    FileModifyEvent* event = new FileModifyEvent();
    event->SetPath("/doc.txt");
    event->SetSession(kSession);
    event->SetSource(EventBase::SOURCE_SERVER);
    event->SetFileType(0);
    event->SetSyncId(5);
    event->SetMaxSyncId(5);
    event->SetFileSize(5);
    event->SetFileMTime(1500000000);
    event->SetFileHash(kEventHash);
    int abortFlag = 0;
    int rc;
    {
        EventContext context;
        context.SetAbortFlag(&abortFlag);
        context.SetEvent(EventHandle(event));
        context.SetEntry(session);
        context.SetConnectionInfo(info);
        context.Update();
        std::unique_ptr<EventHandler> handler(HandlerTable::MakeMainHandler(context.GetEvent(), info));
        handler->SetContext(context);
        rc = handler->Handle();
    }
    CheckFirstRequest(server);

    Check(Names(outside).empty());
    const std::vector<std::string> top = Names(g_root);
    Check(top.size() == 2);
    const std::vector<std::string> files = Names(local);
    Check(files.empty() || (files.size() == 1 && files[0] == "doc.txt"));
    // A download that failed leaves the folder as it was.
    if (rc != 0)
        Check(files.empty());
    struct stat st;
    if (lstat((local + "/doc.txt").c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        std::set<std::string> named = ReplyHashes(reply, size);
        named.insert(kEventHash);
        Check(named.count(Md4(local + "/doc.txt")) == 1);
    }

    close(server);
    ConnectionManager::getInstance()->remove(kConnection);
    db->destroy();
    RemoveTree(run);
    RemoveTree(outside);
    return 0;
}
