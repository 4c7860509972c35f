// A storage server that costs almost nothing per request, for measuring the
// engine's own limit: what the engine asks of the test storage server
// (storage_server.py beside this file) for a first backup and for following
// another client's changes, answered in compiled code over the engine's own
// framing (libprotocol's header and stream encoding, libchannel's TLS).
//
// Same command line, scenario file, "READY <port>" line and request log as
// storage_server.py, for the requests those runs make and the scenario keys
// they use: the connection test, encrypt_channel, query_server_info,
// query_user_info, connect, register_session, unlink_connection, list,
// query_node, get_max_sync_id, long_poll, pull_event, upload (folders and
// whole files: no delta, no resumable upload) and download (the latest
// version). A scenario key it does not serve ends it at start with the key
// named; a request it does not know gets the model server's error reply
// (0x7000 "unknown action"). What an upload sends is kept byte for byte at
// store_dir + path, its MD4 checked with "verify_hash".
//
// The log holds one record per request ({"event": "request", "seq",
// "conn", "tls", "command", "version", "action", "request": {}}; the request
// value itself is left out, it would cost more than the request) and one
// per closed connection.
//
// One thread per connection, as storage_server.py; the model is guarded by
// one mutex.

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "Channel.h"
#include "ErrorCodes.h"
#include "PObject.h"
#include "PStream.h"
#include "ProtoCommon.h"
#include "RsFormat.h"

namespace {

// Server result codes of the replies, as storage_server.py answers them.
constexpr unsigned kErrAuthFailed = 0x1005;
// For a request that carries no session at all; one whose session the scenario does not list gets
// kErrAuthFailed.
constexpr unsigned kErrInvalidUser = 0x1001;
constexpr unsigned kErrSystem = 0x7000;
constexpr unsigned kErrNoSuchObject = 0x8001;
// Answers an upload whose sync_id differs from the item's latest, when the scenario sets
// check_sync_id.
constexpr unsigned kConflictStaleVersion = 0x6004;
// Answers an upload that refers to stored content when the target does not exist and no file id is
// given.
constexpr unsigned kNoBase = 0x6002;

// A connection waits this long for its next request before it is closed.
constexpr unsigned kIdleSeconds = 3600;

// ---- the scenario -------------------------------------------------------------------

struct Scenario {
    // The session ids that Authorized accepts. With none listed, every request that needs a
    // session is refused.
    std::set<std::string> sessions;
    std::string databaseId = "db-serial";
    std::string serverId = "server-id";
    long long serverBuild = 4350;
    std::string storeDir;
    std::string recvDir;
    bool verifyHash = false;
    bool checkSyncId = false;
    bool journalPolls = false;  // "changes": "journal"
    // Copied into the "alive" member of framed replies that have none yet.
    long long alive = 30;
    // The most records one pull_event reply carries. ReadScenario raises it to at least 1, since a
    // batch of 0 would never move a client forward.
    size_t pullBatch = 200;
    // Seconds a long poll with nothing to report is held, unless the request's own time-out is
    // shorter.
    double idleHold = 5;
    // Seed items as view id, then path, then fields; kept as read until SeedTree checks them.
    Json::Value tree;
};

// Ends the whole process with status 2. Being noreturn, it can also close a function that must
// return a value, as in FromHex's digit lambda.
[[noreturn]] void Die(const std::string& why)
{
    fprintf(stderr, "fast_storage_server: %s\n", why.c_str());
    exit(2);
}

// Reads the scenario strictly: a key without a branch below ends the process, so a test cannot
// depend on a setting this server would ignore. Keys left out keep the defaults of Scenario.
Scenario ReadScenario(const std::string& path)
{
    std::ifstream in(path);
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    if (!in || !Json::parseFromStream(builder, in, &root, &errors) || !root.isObject())
        Die("cannot read the scenario " + path + ": " + errors);
    Scenario s;
    for (const std::string& key : root.getMemberNames()) {
        const Json::Value& v = root[key];
        if (key == "sessions") {
            for (const Json::Value& e : v)
                s.sessions.insert(e.asString());
        } else if (key == "database_id") {
            s.databaseId = v.asString();
        } else if (key == "server_id") {
            s.serverId = v.asString();
        } else if (key == "server_build") {
            s.serverBuild = v.asInt64();
        } else if (key == "store_dir") {
            s.storeDir = v.asString();
        } else if (key == "recv_dir") {
            s.recvDir = v.asString();
        } else if (key == "verify_hash") {
            s.verifyHash = v.asBool();
        } else if (key == "check_sync_id") {
            s.checkSyncId = v.asBool();
        } else if (key == "changes") {
            // Two forms pass: the string "journal" turns journal polling on, and an empty array
            // leaves it off. The isString test below tells them apart.
            if (!(v.isString() && v.asString() == "journal") && !(v.isArray() && v.empty()))
                Die("scenario key \"changes\": only \"journal\" or [] is served");
            s.journalPolls = v.isString();
        } else if (key == "alive") {
            s.alive = v.asInt64();
        } else if (key == "pull_batch") {
            s.pullBatch = size_t(std::max<Json::Int64>(1, v.asInt64()));
        } else if (key == "idle_hold") {
            s.idleHold = v.asDouble();
        } else if (key == "tree") {
            s.tree = v;
        } else {
            Die("scenario key \"" + key + "\" is not served (storage_server.py serves it)");
        }
    }
    // Checked before main applies --recv-dir, so the scenario must name a recv_dir even when that
    // option replaces it.
    if (s.storeDir.empty() || s.recvDir.empty())
        Die("the scenario needs \"store_dir\" and \"recv_dir\"");
    return s;
}

// ---- paths and files ------------------------------------------------------------------

// "/a/b" for any spelling with extra slashes; empty for a path with "." or
// ".." components or a NUL, which no request may name.
std::string NormPath(const std::string& path)
{
    if (path.find('\0') != std::string::npos)
        return std::string();
    std::string out;
    size_t i = 0;
    // Runs once more when i equals the size, which covers the part after a last slash and an empty
    // path. "a//b/" splits into "a", "", "b" and "", and the empty parts are dropped, giving
    // "/a/b".
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        const std::string part = path.substr(i, j - i);
        if (part == "." || part == "..")
            return std::string();
        if (!part.empty())
            out += "/" + part;
        i = j + 1;
    }
    return out.empty() ? "/" : out;
}

// "/a/b" gives "/a" and "/a" gives "/". The root is its own parent, so loops that climb with this
// must stop at "/" themselves.
std::string Parent(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// Makes a folder and the missing ones above it, from the top down by recursion. An existing folder
// counts as success; an existing file in its place is a failure.
bool MakeFolders(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    if (path.size() > 1 && !MakeFolders(Parent(path)))
        return false;
    // Another connection's thread may make the same folder between the stat and this call, so
    // EEXIST is no failure.
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

std::string Hex(const uint8_t* bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string Md4OfBytes(const std::string& data)
{
    uint8_t digest[16];
    rsMD4(reinterpret_cast<const uint8_t*>(data.data()), data.size(), digest);
    return Hex(digest, sizeof(digest));
}

// MD4 of a file's content; false when it cannot be read. Read, not
// mapped: a mapping's removal stops every thread of the process for a TLB
// flush, which cost more than the read of a small file.
bool Md4OfFile(const std::string& path, std::string& hex, long long& size)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string data;
    char chunk[65536];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof(chunk))) > 0)
        data.append(chunk, size_t(n));
    close(fd);
    // The loop ends with 0 at the end of the file and -1 on an error; only the first leaves a
    // complete content to hash.
    if (n < 0)
        return false;
    hex = Md4OfBytes(data);
    size = (long long)data.size();
    return true;
}

// Creates or empties the file and writes until everything is out, since write may take less than
// asked. A failure part way leaves what was written so far.
bool WriteWhole(const std::string& path, const std::string& data)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += size_t(n);
    }
    // Some file systems report a failed write only at close, so its result counts too.
    return close(fd) == 0;
}

// Turns pairs of hex digits of either case into bytes: "4a6F" gives 0x4a and 0x6f. Bad input ends
// the process, so this is for scenario data at start, not for requests.
std::string FromHex(const std::string& hex)
{
    auto digit = [&hex](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        Die("scenario tree: \"" + hex.substr(0, 40) + "\" is not hex");
    };
    if (hex.size() % 2 != 0)
        Die("scenario tree: content_hex of odd length");
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2)
        out += char(digit(hex[i]) * 16 + digit(hex[i + 1]));
    return out;
}

// ---- the model: items of each view and the change journal --------------------------

struct Item {
    std::string type = "file";  // "file", "dir" or "symlink"
    long long size = 0;
    std::string hash;
    long long mtime = 0;
    long long execBit = 0;
    long long uid = 0, gid = 0, mode = 0;
    // syncId is the id of the item's own last change, and maxId the highest id of the item and
    // everything below it. nodeId stays the same through later changes; 0 means none was given.
    unsigned long long syncId = 0, maxId = 0, nodeId = 0;
};

// One journal record. It holds a copy of the item, so a later change to the same path does not
// alter what an earlier record reports.
struct Change {
    unsigned long long syncId;
    long long view;
    std::string path;
    Item item;  // as the change left it
    // The session that uploaded the change; empty for items seeded from the scenario, and
    // PullEvent then names no committer.
    std::string committer;
};

// Holds the current items of each view and an append-only journal of their changes. One counter
// numbers the changes of all views, so journal order is id order. Callers lock the mutex
// themselves and keep it while they use a reference or pointer obtained here, since another
// thread's Put may change the tree or move the journal's records.
class Model {
public:
    std::mutex mutex;
    std::condition_variable grown;  // notified on every change

    // REQUIRES: mutex held.
    std::map<std::string, Item>& Tree(long long view)
    {
        // A view is made on first use with just its root folder, so asking about an unknown view
        // finds an empty tree, not an error.
        auto found = views_.find(view);
        if (found != views_.end())
            return found->second;
        auto& tree = views_[view];
        Item root;
        root.type = "dir";
        tree["/"] = root;
        return tree;
    }

    // Adds or changes the item at `path` (folders above it are made); the
    // new sync id. REQUIRES: mutex held.
    unsigned long long Put(long long view, const std::string& path, Item fields, const std::string& committer)
    {
        auto& tree = Tree(view);
        auto old = tree.find(path);
        // An item that is replaced keeps its node id. The old entry must be read here, before
        // tree[path] is overwritten below.
        fields.nodeId = old != tree.end() ? old->second.nodeId : ++nodeIds_;
        fields.maxId = old != tree.end() ? old->second.maxId : 0;
        const unsigned long long id = ++syncId_;
        // The copy goes into the journal before the new id is set in the item. Readers take the id
        // from the Change, whose item still has the earlier maxId.
        journal_.push_back(Change{id, view, path, fields, committer});
        fields.syncId = id;
        fields.maxId = std::max(fields.maxId, id);
        tree[path] = fields;
        // Climbs from the item to the root, making missing folders and raising maxId. Putting
        // "/a/b/c" with id 101 into an empty view makes "/a/b" and "/a" with sync id 101 and lifts
        // the root's maxId to 101. The folders made here get no journal record of their own.
        for (std::string p = path; p != "/";) {
            p = Parent(p);
            auto folder = tree.find(p);
            if (folder == tree.end()) {
                Item made;
                made.type = "dir";
                made.syncId = id;
                made.nodeId = ++nodeIds_;
                folder = tree.emplace(p, made).first;
            }
            folder->second.maxId = std::max(folder->second.maxId, id);
        }
        // The caller still holds the mutex, so waiting polls look at the journal after it is
        // released.
        grown.notify_all();
        return id;
    }

    // The changes of `view` after `since` at or below `root`, oldest first,
    // at most `limit`. REQUIRES: mutex held.
    std::vector<const Change*> Changes(long long view, const std::string& root, unsigned long long since,
                                       size_t limit) const
    {
        std::vector<const Change*> out;
        // Ids only grow along the journal, so a binary search finds the first one after `since`:
        // with 101, 102 and 103 recorded and `since` 101, the walk starts at 102.
        auto it = std::upper_bound(journal_.begin(), journal_.end(), since,
                                   [](unsigned long long s, const Change& c) { return s < c.syncId; });
        for (; it != journal_.end() && out.size() < limit; ++it) {
            // Records of other views or folders are passed over and do not count towards the
            // limit.
            if (it->view == view && Under(it->path, root))
                out.push_back(&*it);
        }
        return out;
    }

    // Compares whole path components: "/a" covers "/a" and "/a/b" but not "/ab", where the
    // character after the prefix is no slash.
    static bool Under(const std::string& path, const std::string& root)
    {
        return root == "/" || path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                                               path[root.size()] == '/');
    }

    // A version a download reply stated for the item. REQUIRES: mutex held.
    void NoteVersion(long long view, const std::string& path, unsigned long long id)
    {
        auto& tree = Tree(view);
        auto item = tree.find(path);
        if (item != tree.end()) {
            item->second.syncId = std::max(item->second.syncId, id);
            item->second.maxId = std::max(item->second.maxId, id);
        } else {
            // The path is in the store but not in the model. The version is kept apart, so the
            // item does not turn up in listings while Version can still check an upload against
            // it.
            stated_[{view, path}] = id;
        }
    }

    // The item's latest sync id; 0 for one never versioned. REQUIRES: mutex held.
    unsigned long long Version(long long view, const std::string& path)
    {
        auto& tree = Tree(view);
        auto item = tree.find(path);
        if (item != tree.end())
            return item->second.syncId;
        auto stated = stated_.find({view, path});
        return stated == stated_.end() ? 0 : stated->second;
    }

private:
    // Put raises the counters before using them, so the first sync id given is 101 and the first
    // node id 5001.
    unsigned long long syncId_ = 100;
    unsigned long long nodeIds_ = 5000;
    std::map<long long, std::map<std::string, Item>> views_;
    std::vector<Change> journal_;
    std::map<std::pair<long long, std::string>, unsigned long long> stated_;
};

// ---- the server ---------------------------------------------------------------------

// A channel whose received bodies are not synced to disk: the engine's
// channel syncs each file it receives, which would make this server pay a
// disk flush per upload that storage_server.py does not pay either.
class StoreChannel : public Channel {
public:
    // Copies exactly `length` bytes from the channel to the file at `offset`, in chunks of up to
    // 64 KiB. `received` grows after a chunk is fully written, so on an error it counts only
    // complete chunks.
    int Recvfile(int fd, uint64_t offset, uint64_t length, ProgressReporter* reporter, uint64_t& received) override
    {
        received = 0;
        char chunk[65536];
        while (received < length) {
            // Reading past `length` would swallow the start of whatever follows the body on the
            // connection.
            const size_t n = size_t(std::min<uint64_t>(sizeof(chunk), length - received));
            if (Read(chunk, n) != 0)
                return ERR_IO;
            // pwrite may take part of the chunk, so the rest is written from where it stopped.
            for (size_t done = 0; done < n;) {
                const ssize_t w = pwrite(fd, chunk + done, n - done, off_t(offset + received + done));
                if (w <= 0)
                    return ERR_IO;
                done += size_t(w);
            }
            received += n;
            if (reporter != nullptr)
                reporter->Report(n);
        }
        return 0;
    }
};

PObject ErrorReply(unsigned code, const char* reason)
{
    PObject reply;
    reply["error"]["code"] = code;
    reply["error"]["reason"] = reason;
    return reply;
}

// Deletes the files that hold received bodies, searching nested maps. A body that Upload has
// renamed into the store is no longer at this path and is not touched. Use it on received values
// only: a download reply's binary names the stored file itself.
void RemoveBodies(const PObject& value)
{
    if (value.isBinary() && !value.asBinary().path.empty())
        unlink(value.asBinary().path.c_str());
    else if (value.isMap())
        for (const auto& member : value.asMap())
            RemoveBodies(member.second);
}

// Answers all connections from one shared object. The scenario does not change after construction,
// the model has its own mutex, the log another, and the request counter is atomic. Each connection
// thread runs Serve, which reads a header and passes the rest to TestConnection or Request;
// Request calls Handle for the reply.
class Server {
public:
    Server(Scenario scenario, const std::string& logPath) : s_(std::move(scenario))
    {
        if (!logPath.empty()) {
            // Opened for appending, so records of an earlier run stay, and close-on-exec.
            log_ = fopen(logPath.c_str(), "ae");
            if (log_ == nullptr)
                Die("cannot open the log " + logPath + ": " + strerror(errno));
        }
        // Seeding happens in the constructor, so the model and the store are filled before main
        // starts to listen.
        SeedTree();
    }

    void Serve(int fd, int connId);

private:
    // Belongs to a single thread, so the channel and the stream need no lock.
    struct Conn {
        StoreChannel channel;
        PStream stream;
        int id = 0;
    };

    void SeedTree();
    void Log(const Json::Value& record);
    void LogRequest(Conn& c, uint8_t command, uint8_t version, const std::string& action);
    bool TestConnection(Conn& c);
    bool Request(Conn& c, uint8_t command, uint8_t version);
    PObject Handle(const std::string& action, const PObject& request, const PObject& message, bool& tls);
    bool Authorized(const PObject& request, PObject& failure) const;
    std::string StorePath(const std::string& path) const;

    PObject ServerInfo() const;
    PObject UserInfo(const PObject& request) const;
    PObject List(const PObject& request);
    // The answer about the request's item ("path" in "view_id"), the model
    // locked; the model server's error when there is no such item.
    template <class Answer>
    PObject OnItem(const PObject& request, Answer answer);
    PObject QueryNode(const PObject& request);
    PObject MaxSyncId(const PObject& request);
    PObject LongPoll(const PObject& request);
    PObject PullEvent(const PObject& request);
    PObject Upload(const PObject& message);
    PObject Download(const PObject& request);

    Scenario s_;
    Model model_;
    std::mutex logMutex_;
    FILE* log_ = nullptr;
    std::atomic<unsigned long long> seq_{0};
    std::atomic<unsigned long long> nextNodeId_{1000};
};

void Server::SeedTree()
{
    // Items a scenario makes at start, as another client: sorted by view
    // and path, as storage_server.py makes them.
    std::map<long long, std::map<std::string, Json::Value>> sorted;
    // View ids are JSON keys and therefore strings; as numbers, view 2 comes before view 10. The
    // order matters because it decides which sync id each seeded item gets.
    for (const std::string& view : s_.tree.getMemberNames())
        for (const std::string& path : s_.tree[view].getMemberNames())
            sorted[std::stoll(view)][path] = s_.tree[view][path];
    std::lock_guard<std::mutex> lock(model_.mutex);
    for (const auto& view : sorted) {
        for (const auto& entry : view.second) {
            const std::string path = NormPath(entry.first);
            const Json::Value& fields = entry.second;
            if (path.empty() || path == "/")
                Die("scenario tree: bad path " + entry.first);
            // Unknown fields end the process, like unknown scenario keys, rather than being
            // dropped silently.
            for (const std::string& key : fields.getMemberNames())
                if (key != "file_type" && key != "content" && key != "content_hex" && key != "mtime" &&
                    key != "exec_bit")
                    Die("scenario tree " + entry.first + ": field \"" + key + "\" is not served");
            Item item;
            item.type = fields.get("file_type", "file").asString();
            const std::string target = StorePath(path);
            if (item.type == "dir") {
                MakeFolders(target);
            } else if (item.type == "file") {
                // When both fields are present, content_hex wins; with neither, the file is empty.
                const std::string data = fields.isMember("content_hex") ? FromHex(fields["content_hex"].asString())
                                                                       : fields.get("content", "").asString();
                item.size = (long long)data.size();
                item.hash = Md4OfBytes(data);
                if (!MakeFolders(Parent(target)) || !WriteWhole(target, data))
                    Die("cannot write " + target + ": " + strerror(errno));
            } else {
                Die("scenario tree " + entry.first + ": file type \"" + item.type + "\" is not served");
            }
            item.mtime = fields.get("mtime", (Json::Int64)time(nullptr)).asInt64();
            item.execBit = fields.get("exec_bit", 0).asInt64();
            // The empty committer marks a change that no session made. The file is already in the
            // store at this point.
            model_.Put(view.first, path, item, "");
        }
    }
}

void Server::Log(const Json::Value& record)
{
    if (log_ == nullptr)
        return;
    static const Json::StreamWriterBuilder builder = [] {
        Json::StreamWriterBuilder b;
        b["indentation"] = "";
        return b;
    }();
    // Formatted before the lock is taken, so threads wait for each other only during the write.
    const std::string line = Json::writeString(builder, record) + "\n";
    std::lock_guard<std::mutex> lock(logMutex_);
    // One flushed line per record, as readers of the log expect.
    fwrite(line.data(), 1, line.size(), log_);
    fflush(log_);
}

void Server::LogRequest(Conn& c, uint8_t command, uint8_t version, const std::string& action)
{
    Json::Value record;
    record["event"] = "request";
    // The number is drawn before Log takes its lock, so records of two connections may stand in
    // the file in another order than their seq.
    record["seq"] = Json::UInt64(++seq_);
    record["conn"] = c.id;
    // The state when the request was read: an encrypt_channel request on a plain connection is
    // logged as not TLS, because the switch follows its reply.
    record["tls"] = c.channel.IsSSL();
    record["command"] = command;
    record["version"] = version;
    record["action"] = action.empty() ? Json::Value() : Json::Value(action);
    record["request"] = Json::Value(Json::objectValue);
    Log(record);
}

// Maps a request path to its place in the store, or to an empty string when NormPath refuses it.
// The view plays no part, so the same path in two views means the same file.
std::string Server::StorePath(const std::string& path) const
{
    const std::string norm = NormPath(path);
    if (norm.empty())
        return std::string();
    return norm == "/" ? s_.storeDir : s_.storeDir + norm;
}

// Runs one connection on its own thread, a request at a time, until the peer leaves, a header
// cannot be read or a request fails. A reply with an error code is not a failure, and the
// connection goes on after it. The end is logged with its reason.
void Server::Serve(int fd, int connId)
{
    Conn c;
    c.id = connId;
    c.stream.SetDefaultRecvLocation(s_.recvDir);
    std::string reason = "peer closed";
    if (c.channel.Open(fd, true) != 0) {
        close(fd);
        reason = "socket set-up failed";
    } else {
        for (;;) {
            c.channel.SetTimeout(kIdleSeconds);
            uint16_t length = 0;
            uint8_t command = 0, version = 0;
            const int rc = ProtoReadHeader(c.channel, length, command, version);
            if (rc != 0) {
                // Every failure but a protocol error is logged as "peer closed", so a connection
                // that ran out of idle time appears under that reason too.
                reason = rc == ERR_PROTOCOL ? "bad magic" : "peer closed";
                break;
            }
            // The long limit applies only to the wait between requests; once a header has arrived,
            // the shorter one is set for the rest.
            c.channel.SetTimeout(60);
            const bool go_on = command == SCMD_TEST_CONN ? TestConnection(c) : Request(c, command, version);
            if (!go_on) {
                reason = "request failed";
                break;
            }
        }
    }
    Json::Value record;
    record["event"] = "closed";
    record["conn"] = connId;
    record["reason"] = reason;
    Log(record);
    c.channel.Close();
}

// Answers the connection test with a header and four sections instead of a stream value. A failed
// write skips the remaining ones, and the flush sends out what was written.
bool Server::TestConnection(Conn& c)
{
    LogRequest(c, SCMD_TEST_CONN, PROTO_VERSION, std::string());
    int rc = ProtoWriteHeader(c.channel, 0, SCMD_TEST_CONN);
    if (rc == 0)
        rc = ProtoWriteSection(c.channel, SPROTO_ID_RES, uint8_t(1));
    if (rc == 0)
        rc = ProtoWriteSection(c.channel, SPROTO_ID_PROTO_VERSION, uint8_t(PROTO_VERSION));
    if (rc == 0)
        rc = ProtoWriteSection(c.channel, SPROTO_ID_SERIAL_NUMBER, s_.databaseId);
    if (rc == 0)
        rc = ProtoWriteSection(c.channel, SPROTO_ID_SERVER_ID, s_.serverId);
    return rc == 0 && c.channel.FlushWrite(0) == 0;
}

// One request value (and, in the engine's framing, its body values) and
// its reply.
bool Server::Request(Conn& c, uint8_t command, uint8_t version)
{
    PObject request;
    if (c.stream.Recv(c.channel, request) != 0)
        return false;
    const std::string action = request["action"].asString().c_str();
    const bool framed = request.hasMember("@proto");
    // The engine's framing: body values follow while "body-continue" is 1;
    // the first is the whole request of an upload.
    std::vector<PObject> bodies;
    // All bodies are read before the request is handled, even for an action that will be refused.
    // Left on the connection, they would be taken for the next request's header.
    for (bool more = framed && request["@proto"]["body-continue"].asBool(); more;) {
        PObject body;
        if (c.stream.Recv(c.channel, body) != 0)
            return false;
        more = body["@proto"]["body-continue"].asBool();
        bodies.push_back(std::move(body));
    }
    LogRequest(c, command, version, action);
    bool tls = false;
    // Upload takes its fields from the first body when that is a map, and otherwise from the
    // request itself. The other actions read the request.
    const PObject& message = bodies.empty() || !bodies[0].isMap() ? request : bodies[0];
    PObject reply = Handle(action, request, message, tls);
    // A received body the handler did not keep (a file's refused, an
    // empty attribute's) is not left behind.
    RemoveBodies(request);
    for (const PObject& body : bodies)
        RemoveBodies(body);
    if (framed) {
        if (!reply.hasMember("alive"))
            reply["alive"] = (long long)s_.alive;
        reply["@proto"]["type"] = "header";
        reply["@proto"]["body-continue"] = 0;
    }
    // The reply must leave before the switch to TLS below, since the client reads it on the
    // channel as it was when it asked.
    if (c.stream.Send(c.channel, reply) != 0)
        return false;
    // Without framing, only SCMD_REQUEST_SSL_2 switches the channel; any other unframed
    // encrypt_channel gets its reply and stays as it was.
    if (tls && (framed || command == SCMD_REQUEST_SSL_2))
        return c.channel.ConvertToSSLChannel(true) == 0;
    return true;
}

// Accepts a request by its session id alone. `failure` is set only when the result is false, so
// callers return it just in that case.
bool Server::Authorized(const PObject& request, PObject& failure) const
{
    if (request.hasMember("session")) {
        if (s_.sessions.count(request["session"].asString().c_str()) != 0)
            return true;
        failure = ErrorReply(kErrAuthFailed, "invalid session");
        return false;
    }
    failure = ErrorReply(kErrInvalidUser, "invalid user");
    return false;
}

// Picks the reply for an action. encrypt_channel and query_server_info need no session, while
// upload and download check it themselves, an upload's being in its message. The rest are checked
// here after the name, so an unknown action is reported as such even without a session.
PObject Server::Handle(const std::string& action, const PObject& request, const PObject& message, bool& tls)
{
    PObject failure;
    if (action == "encrypt_channel") {
        tls = true;
        return PObject(PObject::empty_map);
    }
    if (action == "query_server_info")
        return ServerInfo();
    if (action == "upload")
        return Upload(message);
    if (action == "download")
        return Download(request);
    static const std::set<std::string> kAccountActions = {
        "query_user_info", "connect",         "long_poll",        "pull_event",       "list",
        "query_node",      "get_max_sync_id", "register_session", "unlink_connection"};
    if (kAccountActions.count(action) == 0)
        return ErrorReply(kErrSystem, "unknown action");
    if (!Authorized(request, failure))
        return failure;
    if (action == "query_user_info")
        return UserInfo(request);
    if (action == "connect") {
        PObject reply;
        reply["server"]["package_version"] = ServerInfo()["package_version"];
        return reply;
    }
    if (action == "list")
        return List(request);
    if (action == "query_node")
        return QueryNode(request);
    if (action == "get_max_sync_id")
        return MaxSyncId(request);
    if (action == "long_poll")
        return LongPoll(request);
    if (action == "pull_event")
        return PullEvent(request);
    // register_session and unlink_connection end here: an accepted session gets an empty reply and
    // nothing is recorded.
    return PObject(PObject::empty_map);
}

PObject Server::ServerInfo() const
{
    PObject info;
    info["database_serial"] = s_.databaseId.c_str();
    info["server_id"] = s_.serverId.c_str();
    info["package_version"]["major"] = 6;
    info["package_version"]["minor"] = 2;
    info["package_version"]["build"] = s_.serverBuild;
    info["hbm"]["major"] = 7;
    info["hbm"]["minor"] = 1;
    info["hbm"]["build"] = 42962;
    info["hbm"]["fix"] = 3;
    info["hbm"]["unique"] = "hbm-unique";
    info["server_alias"] = "test-server";
    return info;
}

// Gives the same account and the same single view, id 1, to every accepted session; only the group
// and profile lists depend on the request.
PObject Server::UserInfo(const PObject& request) const
{
    PObject reply;
    reply["uid"] = 1026;
    reply["gid"] = 100;
    reply["is_admin_group"] = 1;
    PObject view;
    view["view_id"] = 1;
    view["node_id"] = 11;
    view["name"] = "home";
    view["privilege"] = "read-write";
    view["version"] = 3;
    reply["view_list"].asArray().push_back(view);
    if (request["get_groupset"].asBool())
        reply["group_set"].asArray().push_back(PObject(100ULL));
    if (request["get_profile"].asBool()) {
        reply["user_profiles"].asArray();
        reply["view_profiles"].asArray();
        reply["session_profiles"].asArray();
    }
    return reply;
}

// The wire form of one item, as "list" and "query_node" send it.
PObject NodeOf(const std::string& path, const Item& item)
{
    PObject node;
    node["file_type"] = item.type.c_str();
    node["file_size"] = item.size;
    node["file_hash"] = item.hash.c_str();
    node["mtime"] = item.mtime;
    node["exec_bit"] = item.execBit;
    node["mac_attribute_size"] = 0;
    node["mac_attribute_hash"] = "";
    node["unix_perm_uid"] = item.uid;
    node["unix_perm_gid"] = item.gid;
    node["unix_perm_mode"] = item.mode;
    for (const char* key : {"vant_acl", "vant_acl_hash", "share_priv_hash", "share_priv_deny_list",
                            "share_priv_ro_list", "share_priv_rw_list"})
        node[key] = "";
    node["share_priv_disabled"] = 0;
    node["path"] = path.c_str();
    // "/a/b.txt" gives "b.txt"; the root has an empty name.
    node["name"] = path == "/" ? "" : path.substr(path.rfind('/') + 1).c_str();
    node["is_dir"] = item.type == "dir" ? 1 : 0;
    node["sync_id"] = item.syncId;
    node["max_id"] = item.maxId;
    // A view's root is never numbered, and the member is then left out instead of sent as 0.
    if (item.nodeId != 0)
        node["node_id"] = item.nodeId;
    return node;
}

PObject Server::List(const PObject& request)
{
    if (request["list_activity"].asBool()) {
        PObject reply;
        reply["activity_list"].asArray();
        return reply;
    }
    const long long view = request["view_id"].asInt64();
    const std::string path = NormPath(request.hasMember("path") ? request["path"].asString().c_str() : "/");
    if (path.empty())
        return ErrorReply(kErrSystem, "bad path");
    std::lock_guard<std::mutex> lock(model_.mutex);
    auto& tree = model_.Tree(view);
    // Checked on its own because an existing folder without entries is a valid empty listing,
    // which the walk below could not tell from a missing one.
    if (tree.count(path) == 0)
        return ErrorReply(kErrNoSuchObject, "no such object");
    // The direct entries: the paths below `path` with no further slash,
    // which sort together after "path/".
    const std::string prefix = path == "/" ? "/" : path + "/";
    PObject reply;
    PObject::array_type& nodes = reply["node_list"].asArray();
    for (auto it = tree.lower_bound(prefix); it != tree.end() && it->first.compare(0, prefix.size(), prefix) == 0;
         ++it) {
        // The size test drops the root, which matches its own prefix "/". The search for another
        // slash drops deeper items: listing "/a" keeps "/a/b" and skips "/a/b/c".
        if (it->first.size() == prefix.size() || it->first.find('/', prefix.size()) != std::string::npos)
            continue;
        if (request["list_dir_only"].asBool() && it->second.type != "dir")
            continue;
        nodes.push_back(NodeOf(it->first, it->second));
    }
    reply["total_count"] = (unsigned long long)nodes.size();
    return reply;
}

// The answer runs while the model's mutex is held, so it must not lock it again, and it has to
// copy what it needs into the reply. A path NormPath refuses gets the same error as a missing
// item.
template <class Answer>
PObject Server::OnItem(const PObject& request, Answer answer)
{
    const long long view = request["view_id"].asInt64();
    const std::string path = NormPath(request.hasMember("path") ? request["path"].asString().c_str() : "/");
    std::lock_guard<std::mutex> lock(model_.mutex);
    auto& tree = model_.Tree(view);
    auto item = path.empty() ? tree.end() : tree.find(path);
    if (item == tree.end())
        return ErrorReply(kErrNoSuchObject, "no such object");
    return answer(tree, path, item->second);
}

PObject Server::QueryNode(const PObject& request)
{
    return OnItem(request, [&](const auto& tree, const std::string& path, const Item& found) {
        PObject reply;
        // The node itself is sent unless the request turns it off; the folders above it only when
        // asked for.
        if (!request.hasMember("get_node_info") || request["get_node_info"].asBool())
            reply["node"] = NodeOf(path, found);
        if (request["get_super_node"].asBool()) {
            // The folders above the item, from the root down.
            PObject::array_type& above = reply["super_node"]["node_list"].asArray();
            // Climbs and inserts at the front: for "/a/b" it adds "/a" and then "/", which leaves
            // "/", "/a". For the root the list stays empty.
            for (std::string p = path; p != "/";) {
                p = Parent(p);
                auto folder = tree.find(p);
                above.insert(above.begin(), NodeOf(p, folder != tree.end() ? folder->second : Item()));
            }
        }
        return reply;
    });
}

PObject Server::MaxSyncId(const PObject& request)
{
    return OnItem(request, [](const auto&, const std::string&, const Item& found) {
        PObject reply;
        // For a folder this covers everything below it, because Put raises maxId all the way up.
        reply["max_sync_id"] = found.maxId;
        return reply;
    });
}

// Reports which subscribed views have changes, not the changes themselves; those come from
// pull_event. Unless the scenario polls the journal, it answers at once with an empty list.
PObject Server::LongPoll(const PObject& request)
{
    PObject reply;
    reply["changes"].asArray();
    reply["profile_changed"] = 0;
    reply["profile_digest"] = "";
    if (!s_.journalPolls)
        return reply;
    // The views of the subscriptions whose folder changed after their sync
    // id; with none the poll is held until the journal grows, or the idle
    // hold or the request's time-out passes.
    const double timeout = request.hasMember("timeout") ? double(request["timeout"].asInt64()) : 400.0;
    // Fixed once, before the loop, so wake-ups for other views do not lengthen the hold. With the
    // default idle hold of 5 seconds and no time-out in the request, min(5, 400) gives 5.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration<double>(std::min(s_.idleHold, timeout));
    std::set<long long> changed;
    // Held from the look at the journal until the wait releases it, so a change cannot slip in
    // between and go unnoticed until the deadline.
    std::unique_lock<std::mutex> lock(model_.mutex);
    for (;;) {
        for (const PObject& e : request["subscribe"].asArray()) {
            const std::string root = NormPath(e["path"].isString() ? e["path"].asString().c_str() : "/");
            // One matching change is enough to report the view, hence the limit of 1.
            if (!root.empty() && !model_.Changes(e["view_id"].asInt64(), root, e["sync_id"].asUInt64(), 1).empty())
                changed.insert(e["view_id"].asInt64());
        }
        // A wake-up before the deadline only means that something changed, so the subscriptions
        // are checked again. On a time-out there is no second look; a change that arrived just
        // then stays in the journal for the next poll.
        if (!changed.empty() || model_.grown.wait_until(lock, deadline) == std::cv_status::timeout)
            break;
    }
    for (long long view : changed)
        reply["changes"].asArray().push_back(PObject((unsigned long long)view));
    return reply;
}

// Returns the next batch of changes below a folder, oldest first. next_sync_id is the last
// record's id, or the given id when there are none, and sending it back continues from there. With
// a batch of 2 and changes 101 to 103, asking after 100 gives 101 and 102, and asking after 102
// gives 103.
PObject Server::PullEvent(const PObject& request)
{
    const long long view = request["view_id"].asInt64();
    const std::string root = NormPath(request.hasMember("path") ? request["path"].asString().c_str() : "/");
    if (root.empty())
        return ErrorReply(kErrSystem, "bad path");
    if (request.hasMember("sync_id") && !request["sync_id"].isInteger())
        return ErrorReply(kErrSystem, "bad sync_id");
    const unsigned long long since = request["sync_id"].asUInt64();
    PObject reply;
    PObject::array_type& records = reply["event_list"].asArray();
    unsigned long long next = since;
    std::lock_guard<std::mutex> lock(model_.mutex);
    for (const Change* change : model_.Changes(view, root, since, s_.pullBatch)) {
        next = change->syncId;
        const Item& item = change->item;
        PObject r;
        // Paths are sent relative to the folder asked for: below "/a", the item "/a/b" becomes
        // "/b", and "/a" itself becomes "/".
        r["path"] = root == "/" ? change->path.c_str()
                                : (change->path.size() == root.size() ? "/" : change->path.substr(root.size()).c_str());
        // The model has no way to remove an item, so each record is an addition or a change.
        r["is_removed"] = 0;
        r["sync_id"] = change->syncId;
        r["max_id"] = std::max(change->syncId, item.maxId);
        if (!change->committer.empty())
            r["committer"]["session_id"] = change->committer.c_str();
        r["file_type"] = item.type.c_str();
        r["mtime"]["mtime"] = item.mtime;
        r["exec_bit"]["exec_bit"] = item.execBit;
        // A mode of 0 stands for permissions that were never sent, and the member is left out.
        if (item.mode != 0) {
            r["unix_perm"]["uid"] = item.uid;
            r["unix_perm"]["gid"] = item.gid;
            r["unix_perm"]["mode"] = item.mode;
        }
        if (item.type != "dir") {
            r["file"]["hash"] = item.hash.c_str();
            r["file"]["size"] = item.size;
        }
        records.push_back(std::move(r));
    }
    reply["next_sync_id"] = next;
    return reply;
}

// Checks the session, path and version, then puts the content in the store and last records the
// change in the model. Returning early with an error leaves the journal as it was.
PObject Server::Upload(const PObject& message)
{
    PObject failure;
    // An upload message names its item's type in one of these two members; without either it is
    // answered like an unknown action.
    if (!message.hasMember("file_type") && !message.hasMember("is_dir"))
        return ErrorReply(kErrSystem, "unknown action");
    if (!Authorized(message, failure))
        return failure;
    // A dry run changes nothing and is answered before the path is looked at. Its file id is
    // always 0.
    if (message["dry_run"].asBool()) {
        PObject reply;
        reply["file"]["file_id"] = 0;
        return reply;
    }
    const std::string path = NormPath(message["path"].asString().c_str());
    const std::string target = StorePath(path);
    if (target.empty())
        return ErrorReply(kErrSystem, "no store for this path");
    const long long view = message["view_id"].asInt64();
    Item item;
    item.type = message["file_type"].isString() ? message["file_type"].asString().c_str()
                                                : (message["is_dir"].asBool() ? "dir" : "file");
    const PObject& f = message["file"];
    const bool refer = f["refer"].asBool();
    {
        std::lock_guard<std::mutex> lock(model_.mutex);
        const unsigned long long sent = message["sync_id"].asUInt64();
        const unsigned long long latest = model_.Version(view, path);
        // A 0 on either side passes: the client states no version, or the item never had one. With
        // the latest at 105, an upload that states 103 is refused. The lock ends with this block,
        // so hashing and moving files does not hold up other connections.
        if (s_.checkSyncId && sent != 0 && latest != 0 && sent != latest)
            return ErrorReply(kConflictStaleVersion, "sync_id is not the latest");
    }
    if (item.type == "dir") {
        if (!MakeFolders(target))
            return ErrorReply(kErrSystem, "cannot make the folder");
    } else if (!refer) {
        if (f["is_delta"].asBool())
            return ErrorReply(kErrSystem, "delta uploads are not served");
        const PObject& data = f["data"];
        if (!data.isBinary() || data.asBinary().path.empty())
            return ErrorReply(kErrSystem, "no data");
        const std::string received = data.asBinary().path.c_str();
        // Hash and size come from the bytes received, not from what the request says about them.
        if (!Md4OfFile(received, item.hash, item.size))
            return ErrorReply(kErrSystem, "cannot read the body");
        // Compared as text with the lower-case digits Hex writes.
        if (s_.verifyHash && f.hasMember("hash") && item.hash != f["hash"].asString().c_str())
            return ErrorReply(kErrSystem, "checksum mismatch");
        // rename swaps the file in one step, so a reader opens either the old content or the new.
        // It cannot cross file systems, so recv_dir and store_dir must be on the same one.
        if ((!MakeFolders(Parent(target)) || rename(received.c_str(), target.c_str()) != 0))
            return ErrorReply(kErrSystem, "cannot keep the file");
    } else {
        struct stat st;
        std::string hash;
        long long size = 0;
        // A reference to the content of an item removed meanwhile names
        // nothing; one to a file the dry run named (its file id) stands.
        if (f["file_id"].asUInt64() == 0 && lstat(target.c_str(), &st) != 0)
            return ErrorReply(kNoBase, "nothing to refer to");
        // The content stays as it is, and its hash and size are taken afresh from the stored file.
        // If that cannot be read, the item keeps an empty hash and size 0.
        if (stat(target.c_str(), &st) == 0 && Md4OfFile(target, hash, size)) {
            item.hash = hash;
            item.size = size;
        }
    }
    // The time may come as a map with an inner "mtime" or as a plain number; exec_bit below has
    // the same two forms.
    item.mtime = message["mtime"].isMap() ? message["mtime"]["mtime"].asInt64() : message["mtime"].asInt64();
    item.execBit =
        message["exec_bit"].isMap() ? message["exec_bit"]["exec_bit"].asInt64() : message["exec_bit"].asInt64();
    const PObject& perm = message["unix_perm"];
    if (perm.isMap()) {
        item.uid = perm["uid"].asInt64();
        item.gid = perm["gid"].asInt64();
        item.mode = perm["mode"].asInt64();
    }
    unsigned long long id;
    {
        std::lock_guard<std::mutex> lock(model_.mutex);
        // Comes after the file is in place, because Put wakes the long polls and a client that
        // follows the change may ask for the content at once.
        id = model_.Put(view, path, item, message["session"].asString().c_str());
    }
    PObject reply;
    reply["sync_id"] = id;
    reply["max_id"] = id;
    reply["file_type"] = item.type.c_str();
    if (item.type != "dir") {
        reply["file"]["refer"] = refer ? 1 : 0;
        reply["file"]["file_id"] = f["file_id"].asUInt64();
    }
    if (message["exec_bit"].isMap() && message["exec_bit"].hasMember("exec_bit"))
        reply["exec_bit"]["exec_bit"] = message["exec_bit"]["exec_bit"];
    return reply;
}

// Serves what is on the disk and uses the model only to refuse a request, so a file in the store
// that was never uploaded can be downloaded too.
PObject Server::Download(const PObject& request)
{
    PObject failure;
    if (!Authorized(request, failure))
        return failure;
    const std::string path = NormPath(request["path"].asString().c_str());
    const std::string target = StorePath(path);
    struct stat st;
    if (target.empty() || lstat(target.c_str(), &st) != 0)
        return ErrorReply(kErrNoSuchObject, "no such object");
    const long long view = request["view_id"].asInt64();
    const std::string type = S_ISDIR(st.st_mode) ? "dir" : "file";
    const unsigned long long asked = request["target_sync_id"].asUInt64();
    {
        std::lock_guard<std::mutex> lock(model_.mutex);
        auto& tree = model_.Tree(view);
        auto node = tree.find(path);
        // Only the item's latest version is kept here: an older one asked
        // for is refused rather than answered with other bytes.
        if (node != tree.end() && node->second.type != type)
            return ErrorReply(kErrSystem, "item type not served");
        // An item at version 105 is refused to a request for 103, while 105 or anything higher
        // gets the present content.
        if (node != tree.end() && node->second.syncId > asked)
            return ErrorReply(kErrSystem, "older versions are not served");
    }
    PObject reply;
    // States the version asked for, not the model's; NoteVersion below brings the model up to it.
    reply["sync_id"] = asked;
    reply["max_id"] = asked;
    reply["file_type"] = type.c_str();
    if (request["file"].isMap() && type != "dir") {
        std::string hash;
        long long size = 0;
        if (!Md4OfFile(target, hash, size))
            return ErrorReply(kErrSystem, "cannot read the item");
        // An offset past the end is cut to the size, so the length below cannot wrap around. For a
        // file of 100 bytes, offset 40 leaves 60 to send and offset 200 leaves 0. The hash still
        // covers the whole file.
        const unsigned long long offset = std::min<unsigned long long>(request["file"]["offset"].asUInt64(), size);
        reply["file"]["size"] = size;
        reply["file"]["hash"] = hash.c_str();
        reply["file"]["is_delta"] = 0;
        PObject::binary_type body;
        body.path = target.c_str();
        body.offset = offset;
        body.length = (unsigned long long)size - offset;
        reply["file"]["data"] = body;
    }
    // The time and the execute bit are read from the stored file itself, not from the item in the
    // model.
    if (request["mtime"].isMap())
        reply["mtime"]["mtime"] = (long long)st.st_mtime;
    if (request["exec_bit"].isMap())
        reply["exec_bit"]["exec_bit"] = (st.st_mode & 0111) ? 1 : 0;
    if (request["mac_attribute"].isMap()) {
        reply["mac_attribute"]["size"] = 0;
        reply["mac_attribute"]["hash"] = "";
    }
    std::lock_guard<std::mutex> lock(model_.mutex);
    // Noted last, so a download refused above does not raise the item's version.
    model_.NoteVersion(view, path, asked);
    return reply;
}

// Ends the server with the process that started it, as storage_server.py.
void ExitWithParent()
{
    // Asked for before the check below: a parent that dies after this call triggers the signal,
    // and one that died earlier is noticed by the parent id of 1.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == 1)
        exit(0);
}

}  // namespace

// Reads the options, loads the scenario, seeds the server and then accepts connections until the
// process is killed or accept fails for good. Set-up errors end it before the READY line is
// printed.
int main(int argc, char** argv)
{
    std::string scenarioPath, logPath, cert, key, recvDir;
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Every option takes a value, so an argument without one after it gets the usage text.
        if (i + 1 >= argc)
            Die("usage: fast_storage_server --scenario FILE --log FILE [--cert CERT --key KEY] [--port N] "
                "[--recv-dir DIR]");
        const std::string value = argv[++i];
        if (arg == "--scenario")
            scenarioPath = value;
        else if (arg == "--log")
            logPath = value;
        else if (arg == "--cert")
            cert = value;
        else if (arg == "--key")
            key = value;
        else if (arg == "--port")
            port = std::stoi(value);
        else if (arg == "--recv-dir")
            recvDir = value;
        else
            Die("unknown option " + arg);
    }
    if (scenarioPath.empty() || cert.empty() || key.empty())
        Die("--scenario, --cert and --key are needed");
    ExitWithParent();
    // Writing to a client that has gone then returns an error to its own thread instead of ending
    // the whole server.
    signal(SIGPIPE, SIG_IGN);
    Scenario scenario = ReadScenario(scenarioPath);
    if (!recvDir.empty())
        scenario.recvDir = recvDir;
    // These paths are static settings of Channel, so they are set before any connection thread
    // exists.
    Channel::SetCERTPath(cert);
    Channel::SetPriKeyPath(key);
    Server server(std::move(scenario), logPath);

    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one, and getsockname below reads it back for the READY
    // line.
    addr.sin_port = htons(uint16_t(port));
    socklen_t len = sizeof(addr);
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(listener, 64) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        Die(std::string("cannot listen: ") + strerror(errno));
    // Printed once the socket is listening, so a starter that waits for this line can connect at
    // once. The flush is needed because output to a pipe is buffered.
    printf("READY %d\n", ntohs(addr.sin_port));
    fflush(stdout);
    for (int connId = 1;; ++connId) {
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // These errors concern one connection or a passing shortage of descriptors, so the
            // server keeps accepting; others end it.
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
                fprintf(stderr, "fast_storage_server: accept failed: %s\n", strerror(errno));
                continue;
            }
            Die(std::string("accept failed: ") + strerror(errno));
        }
        // A reply goes out in several writes (a pull's is several TLS
        // records): with Nagle's algorithm each one after the first waits for
        // the client's delayed acknowledgement (40 ms), a wait no real server
        // adds. storage_server.py does the same.
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        // The thread gets copies of fd and connId but a reference to the server. That holds
        // because main does not return from this loop, so the server outlives every detached
        // thread's use of it.
        std::thread([&server, fd, connId] { server.Serve(fd, connId); }).detach();
    }
}
