// Fuzz target: the upload handler acting on a server's replies to a large
// file's upload: the resume token, the dry run (whose reply may name a file
// the server already holds or ask for hash or signature offload) and the
// transfer. A session (folder, working folder, event database) and a local
// add event for "/big.bin" are set up as the dispatcher would; the
// connection's pooled channel is one end of a socket pair holding the input
// as every reply the server gives, and a reader on the other end records
// what the handler sends. The handler runs for real. Then:
//  - the requests come in their order: "resume_get_token" first; a dry-run
//    "upload" carries no file content; every request names "/big.bin";
//  - the user's file is never changed, moved or removed, and nothing is
//    written outside the session's folders.
//
// Input: the server's bytes.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Connection.h"
#include "EventContext.h"
#include "FileEvent.h"
#include "FileEventDB.h"
#include "Logger.h"
#include "PObject.h"
#include "PStream.h"
#include "Registry.h"
#include "ResumeTransMgr.h"
#include "fuzz_handler_rig.h"
#include "fuzz_scratch.h"
#include "handlers/UploadLocalHandler.h"

namespace {

using fuzzrig::Check;
using fuzzrig::Names;
using fuzzrig::ReadFile;
using fuzzrig::RemoveTree;

const unsigned long long kConnection = 4345;
const unsigned long long kSession = 7;
std::string g_root;
std::string g_content;  // the user's file: above the size that takes the resumable path

// The requests the server end received: packet header, then the header
// value and its body parts while "body-continue" holds.
void CheckRequests(const std::string& bytes)
{
    PStream stream;
    size_t at = 0;
    int index = 0;
    auto next = [&](PObject& value) {
        size_t used = 0;
        const int rc = stream.Decode(bytes.data() + at, bytes.size() - at, value, &used);
        at += used;
        return rc;
    };
    while (bytes.size() - at >= 8) {
        at += 8;
        PObject header;
        Check(next(header) == 0);
        const std::string action = header["action"].asString().c_str();
        Check(index > 0 || action == "resume_get_token");
        if (action != "resume_get_token")
            Check(header["path"].asString() == ustring("/big.bin"));
        if (action == "upload" && header["dry_run"].asBool())
            Check(!std::as_const(header)["file"].hasMember("data"));
        bool more = std::as_const(header)["@proto"]["body-continue"].asBool();
        while (more) {
            PObject part;
            Check(next(part) == 0);
            more = std::as_const(part)["@proto"]["body-continue"].asBool();
        }
        ++index;
    }
    Check(at == bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Logger::Destroy();
    g_root = fuzzscratch::MakeFolder("loftra-fuzz-upload");
    Registry::SetEventDBDeleter([](FileEventDB* db) { delete db; });
    g_content.resize(512 * 1024 + 1);
    uint32_t x = 7;
    for (char& c : g_content) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The socket must hold the whole reply: nobody reads while it is written.
    if (size > 32768)
        return 0;
    const std::string run = g_root + "/run";
    const std::string local = run + "/local", work = run + "/work", config = run + "/config";
    const std::string outside = g_root + "/outside";
    for (const std::string& d : {run, local, work, config, config + "/db", config + "/db/sign", outside})
        Check(mkdir(d.c_str(), 0700) == 0);
    {
        const int fd = open((local + "/big.bin").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        Check(fd >= 0 && write(fd, g_content.data(), g_content.size()) == static_cast<ssize_t>(g_content.size()));
        close(fd);
    }
    ResumeTransMgr::GetInstance().Clear();
    shared_pointer<FileEventDB> db(new FileEventDB);
    Check(db->initialize(ustring((config + "/db/events.sqlite").c_str())) == 0);

    ConnectionInfo info;
    const int server = fuzzrig::ServeFromSocketPair(kConnection, data, size, info);
    // The transfer is larger than the socket holds: the server end reads
    // while the handler writes.
    std::string sent;
    int wake[2];
    Check(pipe2(wake, O_CLOEXEC) == 0);
    std::thread reader([&] {
        char buffer[65536];
        for (;;) {
            pollfd waiting[2] = {{server, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (poll(waiting, 2, -1) <= 0)
                continue;
            const ssize_t n = recv(server, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (n > 0) {
                sent.append(buffer, static_cast<size_t>(n));
                continue;
            }
            // Nothing left to read: done once the handler has returned.
            if (waiting[1].revents != 0 || n == 0)
                return;
        }
    });

    Registry::Entry session = fuzzrig::SessionEntry(kSession, kConnection, local, config, work, db);
    session.conflict_policy = "compare_mtime";
    FileAddEvent* event = new FileAddEvent();
    event->SetPath("/big.bin");
    event->SetSession(kSession);
    event->SetSource(EventBase::SOURCE_LOCAL);
    event->SetFileType(0);
    int abortFlag = 0;
    {
        EventContext context;
        context.SetAbortFlag(&abortFlag);
        context.SetEvent(EventHandle(event));
        context.SetEntry(session);
        context.SetConnectionInfo(info);
        context.Update();
        UploadLocalHandler handler;
        handler.SetContext(context);
        (void)handler.Handle();
    }
    Check(write(wake[1], "", 1) == 1);
    reader.join();
    close(wake[0]);
    close(wake[1]);
    CheckRequests(sent);

    Check(Names(outside).empty());
    Check(Names(g_root).size() == 2);
    const std::vector<std::string> files = Names(local);
    Check(files.size() == 1 && files[0] == "big.bin");
    Check(ReadFile(local + "/big.bin") == g_content);

    close(server);
    ConnectionManager::getInstance()->remove(kConnection);
    ResumeTransMgr::GetInstance().Clear();
    db->destroy();
    RemoveTree(run);
    RemoveTree(outside);
    return 0;
}
