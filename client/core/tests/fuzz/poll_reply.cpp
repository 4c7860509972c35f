// Fuzz target: the server's answers to a long poller, decoded from arbitrary
// bytes. One poll step runs for real (the context read from the connection
// and the registry, the long poll, the handling of its reply and of the
// query_user_info it makes us send) with the input's values answering in
// place of the server; then the static helpers on the same values.
//
// Input: one byte of choices (the server's build, which requests fail),
// then the long_poll reply and the query_user_info reply, each one encoded
// value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Connection.h"
#include "FileEventDB.h"
#include "Logger.h"
#include "LongPoller.h"
#include "PObject.h"
#include "PStream.h"
#include "Registry.h"
#include "fuzz_scratch.h"

namespace {

const uint64_t kConnection = 5;
// Two sessions on view 33 (one of them paused: never polled), one on 34.
const uint64_t kViewed = 21, kPaused = 22, kOther = 23;

bool Known(uint64_t session) { return session == kViewed || session == kPaused || session == kOther; }

// What the poller asks of the engine names only sessions of the connection.
class Recorder : public LongPollEvents {
public:
    void IssueSyncerPullEvent(uint64_t session, unsigned long long, bool, bool) override
    {
        if (!Known(session))
            abort();
    }
    void IssueSyncerUserUpdateEvent(uint64_t session, const PObject& content) override
    {
        if (!Known(session))
            abort();
        (void)content.toString();
    }
    int ReportConnectionErrorToUI(uint64_t, uint64_t, int, const int*) override { return 0; }
};

// Answers the poller's requests with the input's values.
class ReplayPoller : public LongPoller {
public:
    ReplayPoller(const PObject& poll, const PObject& info, int choices)
        : LongPoller(kConnection), poll_(poll), info_(info), choices_(choices)
    {
    }
    // One pass of the task's loop: the cycle starts (clearing the abort
    // that subscribing raised), reads its context and polls.
    int Step()
    {
        NotifyAbortDone();
        if (UpdateContext() < 0)
            abort();  // the set-up always gives two polled sessions
        return LongPollEvent();
    }

protected:
    int Exchange(const PObject& request, PObject& response, int) override
    {
        const bool poll = request["action"].asString() == ustring("long_poll");
        // Bits 1 and 2: the request fails on the way (-2) or is aborted (-1).
        const int fail = (choices_ >> (poll ? 1 : 2)) & 1;
        if (fail != 0)
            return (choices_ & 8) != 0 ? -1 : -2;
        response = poll ? poll_ : info_;
        return 0;
    }

private:
    PObject poll_, info_;
    int choices_;
};

void AddConnection(int build)
{
    ConnectionManager::getInstance()->remove(kConnection);
    ConnectionInfo info;
    info.conn_id = kConnection;
    info.server_ip = "127.0.0.1";
    info.server_name = "127.0.0.1";
    info.session = "sid-fuzz";
    info.find_connection = false;
    info.version_info.major = 6;
    info.version_info.minor = 2;
    info.version_info.build_number = build;
    if (ConnectionManager::getInstance()->add(info, ProxyInfo(), TunnelInfo()) != 0)
        abort();
}

void AddSession(const std::string& folder, uint64_t session, uint64_t view, bool paused)
{
    Registry::Entry entry;
    entry.conn_id = kConnection;
    entry.sess_id = session;
    entry.view_id = view;
    entry.node_id = 9;
    entry.recursive = true;
    entry.remote_path = ustring("/photos");
    entry.paused = paused;
    FileEventDB* db = new FileEventDB;
    if (db->initialize(ustring((folder + "/events-" + std::to_string(session) + ".sqlite").c_str())) != 0 ||
        db->setSyncId(42) != 0)
        abort();
    entry.event_db = db;
    Registry::getInstance()->Set(entry);
}

Recorder g_recorder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Logger::Destroy();
    const std::string folder = fuzzscratch::MakeFolder("loftra-fuzz-poll");
    Registry::SetEventDBDeleter([](FileEventDB* db) { delete db; });
    LongPoller::SetEvents(&g_recorder);
    AddConnection(4350);
    AddSession(folder, kViewed, 33, false);
    AddSession(folder, kPaused, 33, true);
    AddSession(folder, kOther, 34, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int choices = data[0];
    PStream stream;
    PObject poll, info;
    size_t used = 0;
    const char* rest = reinterpret_cast<const char*>(data) + 1;
    if (stream.Decode(rest, size - 1, poll, &used) != 0)
        return 0;
    size_t more = 0;
    if (used < size - 1 && stream.Decode(rest + used, size - 1 - used, info, &more) != 0)
        info = PObject();

    // Bit 0: a server from before user-information updates.
    static int build = 0;
    const int wanted = (choices & 1) != 0 ? 4000 : 4350;
    if (build != wanted) {
        AddConnection(wanted);
        build = wanted;
    }
    ReplayPoller poller(poll, info, choices);
    for (uint64_t session : {kViewed, kPaused, kOther}) {
        poller.Register(session);
        poller.Subscribe(session);
    }
    (void)poller.Step();
    (void)poller.GetProfileDigest();

    for (uint64_t view : {0ULL, 1ULL, 33ULL, ~0ULL}) {
        const PObject content = LongPoller::BuildUserUpdate(view, info);
        (void)content.toString();
    }
    if (info.isMap() && info.hasMember("view_profiles"))
        (void)LongPoller::MatchOne(33, info["view_profiles"]);
    return 0;
}
