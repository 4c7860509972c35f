// The desktop application's blocking server calls against the test storage
// server over TLS (the certificate pinned, as a linked connection keeps it):
// the error translation, the folder listing and the folder creation, and the
// failures the folder tree must tell apart from an empty folder.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ErrorCodes.h"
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
