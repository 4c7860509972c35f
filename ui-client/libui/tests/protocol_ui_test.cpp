// The desktop application's blocking server calls against the test storage
// server over TLS (the certificate pinned, as a linked connection keeps it):
// the error translation, the folder listing and the folder creation, and the
// failures the folder tree must tell apart from an empty folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "Channel.h"
#include "ErrorCodes.h"
#include "ProtoCommon.h"
#include "io_peers.h"
#include "protocol-ui.h"
#include "support/StorageServer.h"
#include "support/server_peers.h"

using prototest::StorageServer;

namespace {

const char kSession[] = "tree-session-1";

std::string Scenario(const std::string& extra)
{
    return std::string(R"({"sessions": [")") + kSession + "\"]" + (extra.empty() ? "" : ", " + extra) + "}";
}

class ServerCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        certs_ = iotest::TestCerts();
        ASSERT_NE(nullptr, certs_) << "openssl could not make the test certificates";
    }

    void Start(const std::string& extra)
    {
        server_.reset(new StorageServer(Scenario(extra), certs_->self_cert, certs_->self_key));
        ASSERT_NE(0, server_->port());
        entry_ = desktest::PinnedEntry(server_->port(), kSession, certs_->self_cert, 4350);
    }

    std::vector<Json::Value> RequestsOf(const std::string& action) const
    {
        std::vector<Json::Value> out;
        for (const Json::Value& r : server_->Requests())
            if (r["action"].asString() == action) out.push_back(r);
        return out;
    }

    const iotest::Certs* certs_ = nullptr;
    std::unique_ptr<StorageServer> server_;
    ConnectionEntry entry_;
};

}  // namespace

TEST(ProtoErrorToSystemCode, EveryClientErrorHasItsSystemCode)
{
    const struct {
        int client;
        int system;
    } cases[] = {
        {0, 0},       {-100, -4},   {-200, -2},   {-201, -24},  {-202, -25},  {-203, -35},  {-300, -10},
        {-301, -10},  {-302, -10},  {-303, -10},  {-400, -3},   {-401, -3},   {-500, -18},  {-501, -18},
        {-504, -18},  {-502, -19},  {-503, -26},  {-505, -27},  {-506, -32},  {-600, -6},   {-601, -6},
        {-705, -6},   {-700, -12},  {-701, -12},  {-702, -14},  {-707, -14},  {-703, -43},  {-704, -13},
        {-706, -38},  {-708, -37},  {-709, -39},  {-710, -40},  {-711, -44},  {-712, -45},  {-713, -46},
        {-800, -15},  {-801, -16},  {-802, -8},   {-803, -41},
        // Anything else by its class bits; negative values land in -3.
        {-99, -3},    {-150, -3},   {-1000, -3},  {0x1234, -12}, {0x2001, -6}, {0x3007, -18}, {0x5009, -10},
        {0x4005, -3}, {0x9001, -3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.system, ProtoErrorToSystemCode(c.client)) << "client error " << c.client;
}

TEST(ViewFromServer, NodeIdAndPrivilegeFlags)
{
    const struct {
        uint64_t node_id;
        int32_t privilege;
        uint64_t expected_node;
        bool no_privilege;
        bool read_only;
    } cases[] = {
        {55, 2, 55, false, false},  // read-write
        {55, 1, 55, false, true},   // read-only
        {0, 2, 9, false, false},    // no node id: the view's
        {55, 0, 55, true, false},   // neither
        {55, 3, 55, true, false},
    };
    for (const auto& c : cases) {
        Loftra::View server;
        server.view_id = 9;
        server.node_id = c.node_id;
        server.privilege = c.privilege;
        server.name = "Fotos \xc3\xa9";
        server.is_encryption = true;
        server.is_mounted = false;
        const View view = ViewFromServer(server);
        EXPECT_EQ(9u, view.view_id);
        EXPECT_EQ(c.expected_node, view.node_id);
        EXPECT_EQ(c.no_privilege, view.is_no_privilege) << c.privilege;
        EXPECT_EQ(c.read_only, view.is_read_only) << c.privilege;
        EXPECT_TRUE(view.is_encryption);
        EXPECT_FALSE(view.is_mounted);
        EXPECT_EQ(std::string("Fotos \xc3\xa9"), view.name.c_str());
    }
}

TEST_F(ServerCalls, ListsSubFoldersInServerOrderAndCreatesFolders)
{
    Start(R"("tree": {"7": {"/docs": {"file_type": "dir"}, "/docs/b": {"file_type": "dir"},
                              "/docs/a": {"file_type": "dir"}, "/docs/note.txt": {"content": "x"}}})");
    std::vector<Loftra::Node> nodes(3);  // emptied by the call
    ASSERT_EQ(0, ProHBGetNodeListBySession(&nodes, entry_, 7, "/docs", true));
    ASSERT_EQ(2u, nodes.size());
    EXPECT_EQ("a", nodes[0].name);
    EXPECT_EQ("b", nodes[1].name);
    EXPECT_NE(0u, nodes[0].node_id);
    EXPECT_NE(nodes[0].node_id, nodes[1].node_id);

    uint64_t created = 99;
    ASSERT_EQ(0, ProHBUploadEmptyFolder(&created, entry_, 7, "/docs/c"));
    EXPECT_NE(0u, created);
    ASSERT_EQ(0, ProHBGetNodeListBySession(&nodes, entry_, 7, "/docs", true));
    ASSERT_EQ(3u, nodes.size());
    EXPECT_EQ("c", nodes[2].name);
    EXPECT_EQ(created, nodes[2].node_id);

    // What went over the wire: TLS, the session, the view and the paths.
    const std::vector<Json::Value> lists = RequestsOf("list");
    ASSERT_EQ(2u, lists.size());
    EXPECT_TRUE(lists[0]["tls"].asBool());
    EXPECT_EQ(kSession, lists[0]["request"]["session"].asString());
    EXPECT_EQ(7u, lists[0]["request"]["view_id"].asUInt64());
    EXPECT_TRUE(lists[0]["request"]["list_dir_only"].asBool());
    const std::vector<Json::Value> uploads = RequestsOf("upload");
    ASSERT_EQ(1u, uploads.size());
    EXPECT_EQ("/docs/c", uploads[0]["request"]["path"].asString());
}

// A failed call never answers 0, also when the server's error carries no
// code the client could keep, and the outputs hold nothing.
TEST_F(ServerCalls, EveryFailureIsNegativeAndLeavesNothing)
{
    const struct {
        const char* what;
        int server_code;
        int expected;
    } cases[] = {
        {"error code 0", 0, ERR_SYSTEM},
        {"missing view", 0x3001, ERR_VIEW_INVALID},
        {"no permission", 0x3002, ERR_NO_PERMISSION},
        {"read-only", 0x3004, ERR_READ_ONLY},
        {"session refused", 0x1005, ERR_AUTH},
        {"quota", 0x4001, ERR_QUOTA},
        {"system", 0x7000, ERR_SYSTEM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string error = "{\"error\": {\"code\": " + std::to_string(c.server_code) + ", \"reason\": \"r\"}}";
        Start(R"("tree": {"7": {"/docs/a": {"file_type": "dir"}}}, "actions": {"list": )" + error +
              R"(, "upload": )" + error + "}");
        std::vector<Loftra::Node> nodes(2);
        EXPECT_EQ(c.expected, ProHBGetNodeListBySession(&nodes, entry_, 7, "/docs", true));
        EXPECT_TRUE(nodes.empty());
        uint64_t created = 5;
        EXPECT_EQ(c.expected, ProHBUploadEmptyFolder(&created, entry_, 7, "/docs/new"));
        EXPECT_EQ(0u, created);
    }
}

TEST_F(ServerCalls, UnreachableOrUntrustedServerFails)
{
    Start("");
    std::vector<Loftra::Node> nodes;
    // Another certificate pinned: the channel is refused before the session goes out.
    ConnectionEntry changed = entry_;
    changed.conn_info.ssl_signature = ustring(iotest::OpensslSignatureText(certs_->other_cert));
    EXPECT_EQ(ERR_SSL_CERT_CHANGED, ProHBGetNodeListBySession(&nodes, changed, 7, "/", true));
    EXPECT_TRUE(RequestsOf("list").empty());

    ConnectionEntry gone = entry_;
    server_.reset();
    EXPECT_EQ(ERR_IO, ProHBGetNodeListBySession(&nodes, gone, 7, "/", true));
    uint64_t created = 1;
    EXPECT_EQ(ERR_IO, ProHBUploadEmptyFolder(&created, gone, 7, "/x"));
    EXPECT_EQ(0u, created);
}

// Calls share nothing but the logger: several threads list and create at
// once, each with its own client, and each gets its own answer.
TEST_F(ServerCalls, CallsRunAtOnceOnSeveralThreads)
{
    Start(R"("tree": {"7": {"/t0": {"file_type": "dir"}, "/t1": {"file_type": "dir"},
                              "/t2": {"file_type": "dir"}, "/t3": {"file_type": "dir"}}})");
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    std::vector<int> listed(kThreads, -1), made(kThreads, -1);
    std::vector<uint64_t> ids(kThreads, 0);
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            std::vector<Loftra::Node> nodes;
            const std::string folder = "/t" + std::to_string(i);
            if (ProHBUploadEmptyFolder(&ids[i], entry_, 7, ustring((folder + "/new").c_str())) != 0) return;
            if (ProHBGetNodeListBySession(&nodes, entry_, 7, ustring(folder.c_str()), true) != 0) return;
            made[i] = 0;
            listed[i] = nodes.size() == 1 && nodes[0].name == "new" && nodes[0].node_id == ids[i] ? 1 : 0;
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(0, made[i]) << i;
        EXPECT_EQ(1, listed[i]) << i;
        EXPECT_NE(0u, ids[i]);
    }
}

namespace {

// A self-signed certificate for 127.0.0.1 that is its own trust anchor, as a
// server reached by its address presents it; made once per process.
struct AddressCert {
    std::string cert, key;
};

const AddressCert* TestAddressCert()
{
    static iotest::TempDir* dir = new iotest::TempDir();
    static const AddressCert* made = [] {
        AddressCert* c = new AddressCert{dir->file("ip.pem"), dir->file("ip.key")};
        const int rc = iotest::Run("openssl req -x509 -newkey rsa:2048 -sha256 -nodes -days 30 -keyout " + c->key +
                                   " -out " + c->cert +
                                   " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"
                                   " -addext basicConstraints=critical,CA:TRUE 2>/dev/null");
        return rc == 0 ? c : nullptr;
    }();
    return made;
}

// The trusted roots of every client conversion, put back after each test.
class CaPath {
public:
    explicit CaPath(const std::string& path) : saved_(Channel::m_ca_path) { Channel::SetVerifyCAPath(ustring(path)); }
    ~CaPath() { Channel::SetVerifyCAPath(saved_); }

private:
    ustring saved_;
};

const char kUser[] = "alice";
const char kPassword[] = "Alice-Secret-1";

// A connection to the server by its address, verified against the
// system's roots (nothing pinned, nothing allowed), as the wizard starts.
ConnectionInfo FreshConnection(int port)
{
    ConnectionInfo info;
    info.server_name = "127.0.0.1";
    info.server_ip = "127.0.0.1";
    info.server_port = port;
    info.username = kUser;
    info.password = kPassword;
    info.computer_name = "desk-test";
    info.use_ssl = true;
    info.version_info.build_number = 4350;
    return info;
}

}  // namespace

// A login: 0 with the session and the signature of the certificate seen;
// each certificate failure with its own code and the connection untouched.
TEST(Login, SessionSignatureAndCertificateFailures)
{
    const AddressCert* ip = TestAddressCert();
    const iotest::Certs* certs = iotest::TestCerts();
    ASSERT_NE(nullptr, ip);
    ASSERT_NE(nullptr, certs);
    StorageServer server(R"({"accounts": {"alice": {"password": "Alice-Secret-1"},
                                          "otto": {"password": "pw", "otp": "123456"}}})",
                         ip->cert, ip->key);
    ASSERT_NE(0, server.port());
    const std::string signature = iotest::OpensslSignatureText(ip->cert);
    const std::string other = iotest::OpensslSignatureText(certs->other_cert);
    ASSERT_FALSE(signature.empty());

    enum Trust { Trusted, NoCa, PinnedOther, SslOff };
    const struct {
        const char* what;
        Trust trust;
        const char* user;
        const char* otp;
        int expected;
    } cases[] = {
        {"verified", Trusted, kUser, "", 0},
        {"no CA", NoCa, kUser, "", ERR_SSL_VERIFY},
        {"another pin", PinnedOther, kUser, "", ERR_SSL_CERT_CHANGED},
        {"ssl off", SslOff, kUser, "", 0},
        {"one-time password wanted", Trusted, "otto", "", ERR_OTP_REQUIRED},
        {"one-time password given", Trusted, "otto", "123456", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // "No CA": the roots are another CA's, so nothing verifies this server.
        CaPath roots(c.trust == NoCa ? certs->ca : ip->cert);
        ConnectionInfo info = FreshConnection(server.port());
        info.username = c.user;
        if (std::string(c.user) == "otto") info.password = "pw";
        info.session = "old-session";
        info.ssl_signature = "old-pin";
        if (c.trust == PinnedOther) {
            info.ssl_allow_untrust = true;
            info.ssl_signature = ustring(other);
        }
        if (c.trust == SslOff) info.use_ssl = false;
        const size_t before = server.Requests().size();
        ASSERT_EQ(c.expected, ProHBGetSvrAuth(&info, ProxyInfo(), TunnelInfo(), c.otp));
        if (c.expected != 0) {
            EXPECT_EQ(std::string("old-session"), info.session.c_str());
            EXPECT_EQ(c.trust == PinnedOther ? other : std::string("old-pin"), info.ssl_signature.c_str());
            continue;
        }
        EXPECT_EQ(0u, std::string(info.session.c_str()).rfind("session-", 0)) << info.session.c_str();
        EXPECT_EQ(c.trust == SslOff ? std::string() : signature, info.ssl_signature.c_str());
        // The session is the server's: a renewal with it is answered.
        const std::vector<Json::Value> requests = server.Requests();
        ASSERT_LT(before, requests.size());
        const Json::Value& auth = requests.back()["request"];
        EXPECT_EQ("auth", auth["action"].asString());
        EXPECT_EQ(c.trust != SslOff, requests.back()["tls"].asBool());
        EXPECT_EQ("desk-test", auth["client"].asString());
        EXPECT_EQ("", auth["renew_session"].asString());
        EXPECT_FALSE(auth.isMember("session"));
        const std::string first = info.session.c_str();
        ASSERT_EQ(0, ProHBUpdateClientBySession(&info, ProxyInfo(), TunnelInfo(), c.otp));
        EXPECT_EQ(first, server.Requests().back()["request"]["renew_session"].asString());
        EXPECT_NE(first, std::string(info.session.c_str()));
    }
}

// The certificate a self-signed server presents, read without a word of
// the account reaching it: the connection's own pin, trust and secrets do
// not matter; a closed port fails with nothing read.
TEST(Login, PeekReadsTheCertificateAndSendsNoAccount)
{
    const iotest::Certs* certs = iotest::TestCerts();
    ASSERT_NE(nullptr, certs);
    StorageServer server(R"({"accounts": {"alice": {"password": "Alice-Secret-1"}}})", certs->self_cert,
                         certs->self_key);
    ASSERT_NE(0, server.port());
    const std::string signature = iotest::OpensslSignatureText(certs->self_cert);
    ConnectionInfo info = FreshConnection(server.port());
    info.ssl_signature = ustring(iotest::OpensslSignatureText(certs->other_cert));
    info.session = "a-session";
    info.use_ssl = false;
    std::string seen = "stale";
    ASSERT_EQ(0, ProHBPeekServerSignature(info, ProxyInfo(), TunnelInfo(), &seen));
    EXPECT_EQ(signature, seen);
    for (const Json::Value& r : server.Requests()) {
        EXPECT_NE("auth", r["action"].asString());
        EXPECT_EQ(std::string::npos, r.toStyledString().find(kPassword));
    }
    EXPECT_EQ(std::string::npos, server.LogText().find("a-session"));
    // The caller's record is as it was.
    EXPECT_FALSE(info.use_ssl);
    EXPECT_EQ("a-session", std::string(info.session.c_str()));

    int closed = 0;
    ::close(iotest::ListenLoopback(&closed));
    info.server_port = closed;
    EXPECT_EQ(ERR_IO, ProHBPeekServerSignature(info, ProxyInfo(), TunnelInfo(), &seen));
    EXPECT_EQ("", seen);
}

// The translation table through real replies of the server: each error
// code the server can send reaches the caller as its system code, and a
// reply whose error carries code 0 is a failure too.
TEST(Translation, EveryServerErrorReachesTheCallerAsItsSystemCode)
{
    const iotest::Certs* certs = iotest::TestCerts();
    ASSERT_NE(nullptr, certs);
    const struct {
        int server;
        int system;
    } cases[] = {
        {0x1001, -12}, {0x1002, -14}, {0x1003, -43}, {0x1004, -13}, {0x1005, -6},  {0x1006, -38}, {0x1007, -14},
        {0x1008, -37}, {0x1009, -39}, {0x100A, -40}, {0x100B, -44}, {0x100C, -12}, {0x100D, -45}, {0x100E, -46},
        {0x2001, -6},  {0x3001, -18}, {0x3002, -19}, {0x3003, -18}, {0x3004, -26}, {0x3005, -18}, {0x3006, -18},
        {0x3007, -18}, {0x4001, -15}, {0x4002, -16}, {0x4003, -41}, {0x5001, -10}, {0x6000, -8},  {0x7000, -3},
        {0x9003, -32}, {0x9004, -27}, {0xD001, -35},
        {0xE001, -3},  // a class of its own
        {0, -3},       // no code at all
    };
    // The n-th listing takes the n-th error step.
    std::string steps;
    for (const auto& c : cases)
        steps += std::string(steps.empty() ? "" : ", ") + "{\"error\": {\"code\": " + std::to_string(c.server) +
                 ", \"reason\": \"r\"}}";
    StorageServer server(R"({"sessions": ["s1"], "actions": {"query_user_info": [)" + steps + "]}}",
                         certs->self_cert, certs->self_key);
    ASSERT_NE(0, server.port());
    const ConnectionEntry entry = desktest::PinnedEntry(server.port(), "s1", certs->self_cert, 4350);
    for (const auto& c : cases) {
        std::list<View> views(2);
        int abort_flag = 0;
        EXPECT_EQ(c.system, ProHBGetListViewBySession(&views, entry.conn_info, ProxyInfo(), TunnelInfo(), &abort_flag))
            << std::hex << "server code 0x" << c.server;
        EXPECT_TRUE(views.empty());
    }
    EXPECT_EQ(sizeof(cases) / sizeof(cases[0]), server.Actions().size() / 2);  // encrypt_channel + the listing
}

// Every call fails with a negative code when the server's error carries
// code 0, and leaves no output that looks like a result.
TEST_F(ServerCalls, ErrorWithoutCodeFailsEveryCall)
{
    Start(R"("accounts": {"alice": {"password": "Alice-Secret-1"}}, "actions": {"*": {"error": {"code": 0, "reason": "r"}}})");
    ConnectionInfo login = entry_.conn_info;
    login.username = kUser;
    login.password = kPassword;
    login.computer_name = "desk-test";
    login.session.clear();
    EXPECT_EQ(ERR_SYSTEM, ProHBGetSvrAuth(&login, ProxyInfo(), TunnelInfo(), ""));
    EXPECT_TRUE(login.session.empty());
    login.session = kSession;
    EXPECT_EQ(ERR_SYSTEM, ProHBUpdateClientBySession(&login, ProxyInfo(), TunnelInfo(), ""));
    EXPECT_EQ(std::string(kSession), login.session.c_str());
    std::list<View> views(1);
    EXPECT_EQ(ERR_SYSTEM, ProHBGetListView(&views, login, ProxyInfo(), TunnelInfo(), true));
    EXPECT_TRUE(views.empty());
    std::list<ustring> names(1);
    EXPECT_EQ(ERR_SYSTEM, ProHBGetSubFolderListBySession(&names, entry_, 7, "/"));
    EXPECT_TRUE(names.empty());
    std::vector<Loftra::Node> nodes(1);
    int total = 5;
    EXPECT_EQ(ERR_SYSTEM, ProHBGetNodeListBySessionWithFilter(&nodes, &total, entry_, 7, "/", {}));
    EXPECT_TRUE(nodes.empty());
    nodes.resize(1);
    EXPECT_EQ(ERR_SYSTEM, ProHBGetNodeListBySessionWithNodeIdAndFilter(&nodes, &total, entry_, 7, 11, {}));
    EXPECT_TRUE(nodes.empty());
    std::vector<Loftra::NodeActivity> activities(1);
    EXPECT_EQ(ERR_SYSTEM, ProHBGetActivityListBySession(&activities, entry_, 7, 11, 1, 2, 3, 0));
    EXPECT_TRUE(activities.empty());
    activities.resize(1);
    EXPECT_EQ(ERR_SYSTEM, ProHBGetActivityListBySession(&activities, entry_, 7, ustring("/a"), 1, 2, 3, 0));
    EXPECT_TRUE(activities.empty());
    QList<VersionData> versions(1);
    EXPECT_EQ(ERR_SYSTEM, ProHBGetListVersionBySessionAndNodeId(&versions, entry_, 11, 7));
    EXPECT_EQ(1, versions.size());
    ConnectionInfo::VersionInfo version;
    ustring name("before");
    EXPECT_EQ(ERR_SYSTEM, ProtoQueryPkgInfo(entry_, true, &version, &name));
    EXPECT_EQ(std::string("before"), name.c_str());
    EXPECT_EQ(ERR_SYSTEM, ProtoRegisterSession(entry_, 7, false, {"/a"}));
    EXPECT_EQ(ERR_SYSTEM, ProtoUnlinkConnection(entry_, true));
    QStringList tasks{"kept"};
    EXPECT_EQ(ERR_SYSTEM, ProtoQueryBackup(&tasks, entry_, true, 7));
    EXPECT_EQ(QStringList{"kept"}, tasks);
}

// Registration and unlink need the session: without one nothing reaches
// the server, not even a connection.
TEST_F(ServerCalls, RegisterAndUnlinkWithoutSessionSendNothing)
{
    Start("");
    ConnectionEntry none = entry_;
    none.conn_info.session.clear();
    none.conn_info.username = kUser;
    none.conn_info.password = kPassword;
    EXPECT_EQ(ERR_AUTH, ProtoRegisterSession(none, 7, true, {"/a"}));
    EXPECT_EQ(ERR_AUTH, ProtoUnlinkConnection(none, true));
    EXPECT_TRUE(server_->Records().empty()) << server_->LogText();
    // The backup query has no account to fall back on either: refused here.
    QStringList tasks;
    EXPECT_EQ(ERR_INVALID_ARG, ProtoQueryBackup(&tasks, none, true, 7));
    EXPECT_TRUE(server_->Records().empty()) << server_->LogText();
}

// What each call sends and how it reads the answer back.
TEST_F(ServerCalls, CallsSendTheirRequestAndReadTheAnswer)
{
    Start(R"("tree": {"7": {"/docs": {"file_type": "dir"}, "/docs/b": {"file_type": "dir"},
                              "/docs/a": {"file_type": "dir"}, "/docs/n.txt": {"content": "x"}}},
             "user_info": {"uid": 1, "gid": 2, "view_list": [
                 {"view_id": 7, "node_id": 70, "name": "Fotos \u00e9", "privilege": "read-only", "is_encryption": 1, "is_mounted": 1},
                 {"view_id": 8, "name": "plain", "privilege": "read-write"},
                 {"view_id": 9, "node_id": 90, "name": "none", "privilege": "none"}]},
             "actions": {
               "list_version": {"reply": {"items": [
                 {"file": {"hash": "h1", "size": 5}, "mac_attribute": {"hash": "m1", "size": 3}, "mtime": {"mtime": 100},
                  "ctime": 200, "sync_id": 300, "unix_perm": {"uid": 4, "gid": 5}, "exec_bit": {"exec_bit": 1}, "file_type": "file",
                  "is_removed": 0, "path": "/docs/n.txt", "client_id": "pc-1"},
                 {"file": {"hash": "h2", "size": 0}, "file_type": "dir", "is_removed": 1, "path": "/docs/\u00e9",
                  "client_id": "pc-2"}]}},
               "query_backup_task": {"reply": {"task_list": [{"relative_path": "/b1"}, {"relative_path": "/b\u00e9"}]}}}
           )");
    std::list<View> views;
    ASSERT_EQ(0, ProHBGetListViewBySession(&views, entry_.conn_info, ProxyInfo(), TunnelInfo(), nullptr));
    ASSERT_EQ(3u, views.size());
    const View fotos = views.front();
    EXPECT_EQ(70u, fotos.node_id);
    EXPECT_TRUE(fotos.is_read_only && fotos.is_encryption && fotos.is_mounted && !fotos.is_no_privilege);
    EXPECT_EQ(std::string("Fotos \xc3\xa9"), fotos.name.c_str());
    EXPECT_EQ(8u, std::next(views.begin())->node_id);  // none given: the view's
    EXPECT_TRUE(views.back().is_no_privilege);

    std::list<ustring> names;
    ASSERT_EQ(0, ProHBGetSubFolderListBySession(&names, entry_, 7, "/docs"));
    ASSERT_EQ(2u, names.size());
    EXPECT_EQ(std::string("a"), names.front().c_str());
    EXPECT_EQ(std::string("b"), names.back().c_str());

    QList<VersionData> versions{VersionData()};
    ASSERT_EQ(0, ProHBGetListVersionBySessionAndNodeId(&versions, entry_, 55, 7));
    ASSERT_EQ(3, versions.size());  // appended to what was there
    const VersionData& v = versions[1];
    EXPECT_EQ(1u, v.index);
    EXPECT_EQ(QString("h1"), v.hash);
    EXPECT_EQ(5u, v.size);
    EXPECT_EQ(QString("m1"), v.mac_attribute_hash);
    EXPECT_EQ(3u, v.mac_attribute_size);
    EXPECT_EQ(100u, v.mtime);
    EXPECT_EQ(200u, v.ctime);
    EXPECT_EQ(300u, v.sync_id);
    EXPECT_EQ(7u, v.view_id);
    EXPECT_EQ(4u, v.uid);
    EXPECT_EQ(5u, v.gid);
    EXPECT_TRUE(v.exec_bit);
    EXPECT_FALSE(v.is_dir);
    EXPECT_EQ(QString("pc-1"), v.client_id);
    EXPECT_EQ(2u, versions[2].index);
    EXPECT_TRUE(versions[2].is_dir && versions[2].is_removed);
    EXPECT_EQ(QString::fromUtf8("/docs/\xc3\xa9"), versions[2].path);
    // A queued signal can carry the list.
    EXPECT_TRUE(QMetaType::fromType<VersionData>().isValid());

    ASSERT_EQ(0, ProtoRegisterSession(entry_, 7, true, {"/docs/a", QString::fromUtf8("/docs/\xc3\xa9")}));
    const std::vector<Json::Value> registered = RequestsOf("register_session");
    ASSERT_EQ(1u, registered.size());
    const Json::Value& list = registered[0]["request"]["session_list"];
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ("/docs/a", list[0]["relative_path"].asString());
    EXPECT_EQ("/docs/\xc3\xa9", list[1]["relative_path"].asString());
    EXPECT_EQ(7u, list[1]["view_id"].asUInt64());
    EXPECT_TRUE(registered[0]["request"]["mark_readonly"].asBool());
    EXPECT_EQ(kSession, registered[0]["request"]["session"].asString());

    QStringList tasks{"kept"};
    ASSERT_EQ(0, ProtoQueryBackup(&tasks, entry_, true, 7));
    EXPECT_EQ((QStringList{"kept", "/b1", QString::fromUtf8("/b\xc3\xa9")}), tasks);

    ConnectionInfo::VersionInfo version;
    ustring name;
    ConnectionEntry anonymous = entry_;
    anonymous.conn_info.session.clear();
    ASSERT_EQ(0, ProtoQueryPkgInfo(anonymous, true, &version, &name));
    EXPECT_EQ(6, version.major);
    EXPECT_EQ(2, version.minor);
    EXPECT_EQ(4350, version.build_number);
    EXPECT_EQ(std::string("test-server"), name.c_str());

    ASSERT_EQ(0, ProtoUnlinkConnection(entry_, true));
    const std::vector<Json::Value> unlinks = RequestsOf("unlink_connection");
    ASSERT_EQ(1u, unlinks.size());
    EXPECT_EQ(kSession, unlinks[0]["request"]["session"].asString());
    EXPECT_FALSE(unlinks[0]["request"].isMember("username"));
}

TEST(ViewConversion, PrivilegeBothWays)
{
    const struct {
        bool no_privilege, read_only;
        int privilege;
    } cases[] = {{true, false, 0}, {false, true, 1}, {false, false, 2}, {true, true, 0}};
    for (const auto& c : cases) {
        View view;
        view.view_id = 3;
        view.node_id = 4;
        view.name = "n\xc3\xa9";
        view.is_no_privilege = c.no_privilege;
        view.is_read_only = c.read_only;
        view.is_encryption = true;
        view.is_mounted = false;
        const ServerView row = convertView(view);
        EXPECT_EQ(c.privilege, row.privilege);
        EXPECT_EQ(3u, row.view_id);
        EXPECT_EQ(4u, row.node_id);
        EXPECT_EQ("n\xc3\xa9", row.name);
        EXPECT_TRUE(row.is_encryption);
        EXPECT_FALSE(row.is_mount);
        const View back = reverseConvertView(row);
        EXPECT_EQ(c.privilege == 0, back.is_no_privilege);
        EXPECT_EQ(c.privilege == 1, back.is_read_only);
        EXPECT_FALSE(back.is_mounted);
    }
    ServerView odd;
    odd.privilege = 7;
    EXPECT_FALSE(reverseConvertView(odd).is_no_privilege || reverseConvertView(odd).is_read_only);
}

TEST(ProtoInitUI, VersionByteRoundsDownToTens)
{
    const struct {
        int in;
        uint8_t out;
    } cases[] = {{3, 3}, {75, 70}, {79, 70}, {80, 80}, {70, 70}, {2605, 40}};
    for (const auto& c : cases) {
        ProtoInitUI(c.in);
        EXPECT_EQ(c.out, PROTO_VERSION) << c.in;
    }
    ProtoInitUI(70);
}

// The explorer's own channels: a pinned certificate is checked also when
// verification is off, so a changed one is refused as the client refuses it.
TEST_F(ServerCalls, ChannelToSslKeepsThePin)
{
    Start("");
    const struct {
        const char* what;
        std::string pin;
        int expected;
    } cases[] = {
        {"pinned", iotest::OpensslSignatureText(certs_->self_cert), 0},
        {"another pin", iotest::OpensslSignatureText(certs_->other_cert), ERR_SSL_CERT_CHANGED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ConnectionInfo info = entry_.conn_info;
        info.protocol_ver = 70;
        info.ssl_signature = ustring(c.pin);
        Channel channel;
        ASSERT_EQ(0, channel.Open("127.0.0.1", server_->port()));
        EXPECT_EQ(c.expected, ConvertChannelToSSL(channel, info));
        EXPECT_EQ(c.expected == 0, channel.IsSSL());
    }
    EXPECT_EQ(2u, RequestsOf("encrypt_channel").size());
}

TEST(BridgePortFile, FirstLineAsAPort)
{
    const struct {
        const char* line;
        int port;
    } cases[] = {{"5000\n", 5000}, {" 80 \r\n", 80}, {"65535", 65535}, {"abc", -1},  {"", -1},
                 {"0", -1},        {"65536", -1},    {"99999999999", -1}, {"5000x", -1}, {"-5", -1}, {"+5", -1}};
    for (const auto& c : cases) EXPECT_EQ(c.port, ParseBridgePort(c.line)) << c.line;
    const std::string path = BridgePortFilePath();
    EXPECT_EQ("/data/config/rovoru-rorediz.port", path.substr(path.size() - 32));
}

// The system proxy from the environment: http_proxy first, then
// HTTP_PROXY; a set variable naming a host is an enabled proxy, port 80
// when none is given; the URL's credentials never become the address.
TEST(SystemProxy, FromTheEnvironment)
{
    const struct {
        const char* lower;
        const char* upper;
        int result;
        const char* host;
        int port;
    } cases[] = {
        {nullptr, nullptr, -1, "", 80},
        {"http://proxy.lan:3128/", nullptr, 0, "proxy.lan", 3128},
        {"proxy.lan:8080", "other:1", 0, "proxy.lan", 8080},
        {nullptr, "http://u:Secr3t@10.1.2.3:3129", 0, "10.1.2.3", 3129},
        {"", "other:1", 0, "other", 1},
        {"http://proxy.lan", nullptr, 0, "proxy.lan", 80},
        {"http://[::1]:8118", nullptr, 0, "::1", 8118},
        {"http://:3128", nullptr, -1, "", 80},
        {"http://user@/", nullptr, -1, "", 80},
        {"proxy.lan:99999", nullptr, 0, "proxy.lan", 80},
    };
    const char* saved_lower = getenv("http_proxy");
    const char* saved_upper = getenv("HTTP_PROXY");
    const std::string keep_lower = saved_lower ? saved_lower : "", keep_upper = saved_upper ? saved_upper : "";
    for (const auto& c : cases) {
        if (c.lower) setenv("http_proxy", c.lower, 1); else unsetenv("http_proxy");
        if (c.upper) setenv("HTTP_PROXY", c.upper, 1); else unsetenv("HTTP_PROXY");
        ProxyInfo proxy;
        proxy.proxy_ip = "stale";
        proxy.proxy_port = 1;
        EXPECT_EQ(c.result, GetSysProxyInfo(proxy)) << (c.lower ? c.lower : "-") << " " << (c.upper ? c.upper : "-");
        EXPECT_EQ(c.host, proxy.proxy_ip);
        EXPECT_EQ(c.port, proxy.proxy_port);
        EXPECT_FALSE(proxy.use_proxy || proxy.use_sys_proxy);
    }
    if (saved_lower) setenv("http_proxy", keep_lower.c_str(), 1); else unsetenv("http_proxy");
    if (saved_upper) setenv("HTTP_PROXY", keep_upper.c_str(), 1); else unsetenv("HTTP_PROXY");
}

// The share monitor's stop: another thread raises the abort flag while the
// server holds its answer, and the listing gives up with the I/O code long
// before the server would have answered.
TEST_F(ServerCalls, AbortFlagEndsAShareListing)
{
    Start(R"("actions": {"query_user_info": {"delay": 60}})");
    int abort_flag = 0;
    std::thread stopper([&] {
        // Once the request is at the server, the call is waiting for the answer.
        for (int i = 0; i < 600 && RequestsOf("query_user_info").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        __atomic_store_n(&abort_flag, 1, __ATOMIC_SEQ_CST);
    });
    const auto start = std::chrono::steady_clock::now();
    std::list<View> views(1);
    const int rc = ProHBGetListViewBySession(&views, entry_.conn_info, ProxyInfo(), TunnelInfo(), &abort_flag);
    stopper.join();
    EXPECT_EQ(ERR_IO, rc);
    EXPECT_TRUE(views.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(1u, RequestsOf("query_user_info").size());
}

// One bus for the process: what a monitor emits on it reaches its listeners.
TEST(LibUIConnecter, OneInstanceCarriesTheSignal)
{
    LibUIConnecter* bus = LibUIConnecter::getInstance();
    ASSERT_EQ(bus, LibUIConnecter::getInstance());
    int heard = 0;
    const QMetaObject::Connection c = QObject::connect(bus, &LibUIConnecter::sigListViewDone, [&] { ++heard; });
    emit bus->sigListViewDone();
    QObject::disconnect(c);
    EXPECT_EQ(1, heard);
}
