// The server client's requests against the test storage server: what each
// one sends (action, command byte, view, credentials, members) and how each
// reply fills the records; failures leave the outputs untouched.
#include "proto-ui.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/StorageServer.h"

using prototest::StorageServer;

namespace {

// Both sides use this value: WithSession registers it at the server and UseServer gives it to the
// client, so they must stay the same.
const char kSession[] = "preset-session-1";

// A client on the server with a session, plain channels.
void UseServer(Loftra& client, const StorageServer& server)
{
    client.SetServer("127.0.0.1", static_cast<unsigned>(server.port()));
    client.SetTimeout(30);
    client.SetSSL(false, false, "", "");
    client.SetSession(kSession);
    client.SetServerVersion(4350);
}

// Builds the server's JSON configuration. The extra text is one or more members without outer
// braces: "a": 1 gives {"sessions": ["preset-session-1"], "a": 1}, and an empty text adds no
// comma, which would make the JSON invalid.
std::string WithSession(const std::string& extra)
{
    return std::string(R"({"sessions": [")") + kSession + "\"]" + (extra.empty() ? "" : ", " + extra) + "}";
}

// Reads the full 64 bits; asUInt, used for flags, holds only 32.
uint64_t U64(const Json::Value& v) { return v.asUInt64(); }

}  // namespace

// Runs a table of calls against one server and checks the request logged for each. The outputs are
// shared by the calls and not checked here, since this test is about what is sent.
TEST(LoftraRequests, EachRequestSendsItsActionCommandAndMembers)
{
    // The server lists only folders it holds.
    StorageServer server(WithSession(R"("tree": {"5": {"/docs": {"file_type": "dir"}}})"));
    // Stops the test when there is no port to connect to; otherwise each call below would fail
    // with a network error that hides the cause.
    ASSERT_NE(0, server.port());
    Loftra client;
    UseServer(client, server);

    Loftra::ServerInfo serverInfo;
    Loftra::UserInfo user;
    std::vector<Loftra::Node> nodes;
    std::vector<Loftra::NodeActivity> activity;
    std::vector<Loftra::VersionData> versions;
    Loftra::DownloadLinkInfo link;
    std::vector<std::string> paths;
    unsigned long long nodeId = 0;
    int total = 0;
    // Only some fields are set, so that the criteria checks below also show what an untouched
    // field sends, such as limit 50.
    Loftra::SearchNodeFilter folders;
    folders.file_type = "folder";
    folders.sort_by = "mtime";
    folders.sort_direction = "desc";
    folders.keyword = "rep";
    folders.offset = 100;
    folders.version_mtime_upper_bound = 7;
    Loftra::SearchNodeFilter files;
    files.file_type = "file";
    files.list_removed = true;

    // One row of the table: the call to make and what its request must hold. "account" says
    // whether credentials are expected, and "members" checks what is special to the request.
    struct Case {
        const char* what;
        std::function<int()> call;
        const char* action;
        int command;
        bool account;
        int64_t view;  // -1: no view_id member
        std::function<void(const Json::Value&)> members;
    };
    // The lambdas capture by reference, so client, filters and outputs must outlive the table.
    // Command bytes are not unique: node listings and activity both use 26, and the session and
    // backup actions use 1, so only the action name tells those apart.
    const Case cases[] = {
        {"QueryServer", [&] { return client.QueryServer(serverInfo); }, "query_server_info", 25, false, -1,
         [](const Json::Value& r) { EXPECT_EQ(1u, r["get_all"].asUInt()); }},
        {"QueryUser", [&] { return client.QueryUser(user); }, "query_user_info", 17, true, -1,
         [](const Json::Value& r) { EXPECT_EQ(1u, r["get_view"].asUInt()); }},
        {"ListNode by path and flag", [&] { return client.ListNode(5, "/docs", true, nodes); }, "list", 26, true, 5,
         [](const Json::Value& r) {
             EXPECT_EQ("/docs", r["path"].asString());
             EXPECT_EQ(1u, r["list_dir_only"].asUInt());
             // Listing by flag asks for merge_local, while the forms with a filter send 0; the
             // flag form sends no search_criteria at all.
             EXPECT_EQ(1u, r["merge_local"].asUInt());
             EXPECT_FALSE(r.isMember("search_criteria"));
         }},
        {"ListNode by path, folders", [&] { return client.ListNode(5, "/docs", folders, nodes, total); }, "list", 26,
         true, 5,
         [](const Json::Value& r) {
             EXPECT_EQ("/docs", r["path"].asString());
             // No flag is passed in this form: list_dir_only follows from file_type "folder", and
             // is 0 in the next case, where it is "file".
             EXPECT_EQ(1u, r["list_dir_only"].asUInt());
             EXPECT_EQ(0u, r["merge_local"].asUInt());
             EXPECT_EQ(0u, r["list_removed"].asUInt());
             const Json::Value& c = r["search_criteria"];
             EXPECT_EQ("folder", c["file_type"].asString());
             EXPECT_EQ("mtime", c["sort_by"].asString());
             EXPECT_EQ("desc", c["sort_direction"].asString());
             EXPECT_EQ("rep", c["keyword"].asString());
             EXPECT_EQ(50u, U64(c["limit"]));
             EXPECT_EQ(100u, U64(c["offset"]));
             EXPECT_EQ(7u, U64(c["version_mtime_upper_bound"]));
             EXPECT_EQ(0u, U64(c["version_file_size_lower_bound"]));
             // All twelve criteria are sent, also those left at their defaults; a new filter field
             // that is sent changes this count.
             EXPECT_EQ(12u, c.size());
         }},
        {"ListNode by node id 0, files", [&] { return client.ListNode(5, 0ULL, files, nodes, total); }, "list", 26,
         true, 5,
         [](const Json::Value& r) {
             // Node id 0 is sent like any other id and does not mean "absent". The call writes
             // 0ULL so that the node id overload is chosen, not the one taking a path.
             EXPECT_EQ(0u, U64(r["node_id"]));
             EXPECT_FALSE(r.isMember("path"));
             EXPECT_EQ(0u, r["list_dir_only"].asUInt());
             // The filter's list_removed travels beside search_criteria, at the top level of the
             // request.
             EXPECT_EQ(1u, r["list_removed"].asUInt());
             EXPECT_EQ("file", r["search_criteria"]["file_type"].asString());
         }},
        {"ListActivity by node", [&] { return client.ListActivity(5, 77ULL, 1000, 2000, 3600, -120, activity); },
         "list", 26, true, 5,
         [](const Json::Value& r) {
             // Activity uses the same "list" action as a node listing; this member is what sets
             // the two apart.
             EXPECT_EQ(1u, r["list_activity"].asUInt());
             EXPECT_EQ(77u, U64(r["node_id"]));
             EXPECT_EQ(1000u, U64(r["activity_start_date"]));
             EXPECT_EQ(2000u, U64(r["activity_end_date"]));
             EXPECT_EQ(3600u, U64(r["activity_interval"]));
             // Signed values travel sign-extended to 64 bits.
             EXPECT_EQ(static_cast<uint64_t>(int64_t{-120}), U64(r["activity_tz_offset"]));
         }},
        {"ListActivity by path", [&] { return client.ListActivity(5, "/a", 1, 2, 60, 0, activity); }, "list", 26,
         true, 5,
         [](const Json::Value& r) {
             EXPECT_EQ("/a", r["path"].asString());
             EXPECT_FALSE(r.isMember("node_id"));
         }},
        {"ListVersion by path", [&] { return client.ListVersion(5, "/a.txt", versions); }, "list_version", 28, true,
         5, [](const Json::Value& r) { EXPECT_EQ("/a.txt", r["path"].asString()); }},
        {"ListVersion by node", [&] { return client.ListVersion(5, 99ULL, versions); }, "list_version", 28, true, 5,
         [](const Json::Value& r) { EXPECT_EQ(99u, U64(r["node_id"])); }},
        {"GetDownloadLink without view", [&] { return client.GetDownloadLink(0, "/a.txt", link); }, "get_link", 29,
         true, -1,
         [](const Json::Value& r) {
             // View 0 means no view here: the row expects view_id to be left out rather than sent
             // as 0. Host and use_ssl repeat what UseServer set on the client.
             EXPECT_EQ("/a.txt", r["path"].asString());
             EXPECT_EQ("127.0.0.1", r["host"].asString());
             EXPECT_EQ(0u, r["use_ssl"].asUInt());
         }},
        {"UploadEmptyFolder", [&] { return client.UploadEmptyFolder(5, "/new", nodeId); }, "upload", 32, true, 5,
         [](const Json::Value& r) {
             EXPECT_EQ("/new", r["path"].asString());
             EXPECT_EQ(0u, U64(r["sync_id"]));
             EXPECT_EQ(0u, U64(r["max_id"]));
             // An empty folder goes through the upload action, marked as a directory twice, by
             // flag and by file_type, with both sync ids at 0.
             EXPECT_EQ(1u, r["is_dir"].asUInt());
             EXPECT_EQ("dir", r["file_type"].asString());
         }},
        {"RegisterSession",
         [&] {
             return client.RegisterSession({{5, "/Users/a/Documents"}, {6, "/Users/a/Pictures"}}, true);
         },
         "register_session", 1, true, -1,
         [](const Json::Value& r) {
             // The size must hold before the elements are indexed. A failed ASSERT leaves only
             // this lambda, so the loop below still goes on to the next case.
             ASSERT_EQ(2u, r["session_list"].size());
             EXPECT_EQ("/Users/a/Documents", r["session_list"][0]["relative_path"].asString());
             EXPECT_EQ(5u, U64(r["session_list"][0]["view_id"]));
             EXPECT_EQ(6u, U64(r["session_list"][1]["view_id"]));
             EXPECT_EQ(1u, r["mark_readonly"].asUInt());
         }},
        {"UnlinkConnection", [&] { return client.UnlinkConnection(); }, "unlink_connection", 1, true, -1,
         [](const Json::Value&) {}},
        {"QueryBackup without view", [&] { return client.QueryBackup(0, paths); }, "query_backup_task", 1, true, -1,
         [](const Json::Value&) {}},
        {"QueryBackup with view", [&] { return client.QueryBackup(8, paths); }, "query_backup_task", 1, true, 8,
         [](const Json::Value&) {}},
    };
    for (const Case& c : cases) {
        // Taken before the call, so that the check below proves the call sent exactly one request,
        // with no retry and no extra lookup.
        const size_t before = server.Requests().size();
        EXPECT_EQ(0, c.call()) << c.what << ": " << client.GetLastErrorMessage();
        EXPECT_EQ(Loftra::ERROR_NONE, client.GetLastError()) << c.what;
        // A local copy of the log: the references "logged" and "r" point into it and stay valid
        // for the rest of the pass.
        const std::vector<Json::Value> requests = server.Requests();
        // Without this stop, back() could be the request of the case before, or be called on an
        // empty list.
        ASSERT_EQ(before + 1, requests.size()) << c.what;
        const Json::Value& logged = requests.back();
        const Json::Value& r = logged["request"];
        EXPECT_EQ(c.action, logged["action"].asString()) << c.what;
        EXPECT_EQ(c.command, logged["command"].asInt()) << c.what;
        EXPECT_EQ(70, logged["version"].asInt()) << c.what;
        // UseServer sets a session and no user, so a request with credentials carries the session
        // alone. QueryServer is the one row that carries none.
        EXPECT_EQ(c.account, r.isMember("session")) << c.what;
        EXPECT_FALSE(r.isMember("username")) << c.what;
        EXPECT_FALSE(r.isMember("password")) << c.what;
        // The cast below would turn -1 into a huge unsigned id, so the "no view" rows have to be
        // split off first.
        if (c.view < 0) {
            EXPECT_FALSE(r.isMember("view_id")) << c.what;
        } else {
            EXPECT_EQ(static_cast<uint64_t>(c.view), U64(r["view_id"])) << c.what;
        }
        EXPECT_EQ("Mac", r["agent"]["platform"].asString()) << c.what;
        EXPECT_FALSE(r["agent"].isMember("device_uuid")) << c.what;
        c.members(r);
    }
}

TEST(LoftraRequests, CredentialsAreTheSessionOrTheAccount)
{
    StorageServer server(WithSession(R"("accounts": {"bob": {"password": "pw", "otp": "424242"}})"));
    ASSERT_NE(0, server.port());
    Loftra::UserInfo user;

    // With both a session and an account set, the session wins and nothing of the account is sent.
    Loftra both;
    UseServer(both, server);
    both.SetUser("bob", "pw", "424242");
    ASSERT_EQ(0, both.QueryUser(user)) << both.GetLastErrorMessage();

    Loftra account;
    UseServer(account, server);
    // An empty session counts as none and makes the client fall back to user name, password and
    // code.
    account.SetSession("");
    account.SetUser("bob", "pw", "424242");
    ASSERT_EQ(0, account.QueryUser(user)) << account.GetLastErrorMessage();

    Loftra noOtp;
    UseServer(noOtp, server);
    noOtp.SetSession("");
    // An empty code is left out of the request instead of being sent as "". The server then
    // refuses the login, and the client must report that as its own error code so a caller can ask
    // for one.
    noOtp.SetUser("bob", "pw", "");
    EXPECT_EQ(-1, noOtp.QueryUser(user));
    EXPECT_EQ(Loftra::ERROR_OTP_REQUIRED, noOtp.GetLastError());
    EXPECT_EQ("protocol error, reason = 'otp required'", noOtp.GetLastErrorMessage());

    const std::vector<Json::Value> requests = server.Requests();
    // The refused login is logged too, so the three clients' requests stand in the order of their
    // calls.
    ASSERT_EQ(3u, requests.size());
    const Json::Value& bySession = requests[0]["request"];
    EXPECT_EQ(kSession, bySession["session"].asString());
    EXPECT_FALSE(bySession.isMember("username") || bySession.isMember("password") || bySession.isMember("otp"));
    const Json::Value& byAccount = requests[1]["request"];
    EXPECT_FALSE(byAccount.isMember("session"));
    EXPECT_EQ("bob", byAccount["username"].asString());
    EXPECT_EQ("pw", byAccount["password"].asString());
    EXPECT_EQ("424242", byAccount["otp"].asString());
    EXPECT_FALSE(requests[2]["request"].isMember("otp"));
}

TEST(LoftraRequests, RepliesFillTheRecords)
{
    // Scripts the server's replies by action. A list is used up one entry per call, in order, and
    // an empty entry gives the server's usual reply; a single object, as for query_user_info,
    // answers each call alike. The order of the calls below must therefore match the lists.
    StorageServer server(WithSession(R"("actions": {
      "query_server_info": [{}, {"reply": {"database_serial": "db-b", "server_id": "srv-b"}}],
      "query_user_info": {"reply": {"uid": 1026, "gid": 100, "is_admin_group": 1, "view_list": [
          {"view_id": 3, "node_id": 30, "name": "home", "privilege": "read-write", "version": 4,
           "share_priv_disabled": 1, "is_encryption": 0, "is_mounted": 1},
          {"view_id": 9, "name": "photos", "privilege": "read-only"},
          {"view_id": 12, "name": "odd", "privilege": "owner"}]}},
      "list": [
          {"reply": {"node_list": [
              {"node_id": 1, "sync_id": 11, "file_size": 5000000000, "mtime": 1700000000, "name": "a.txt",
               "file_hash": "h1", "file_type": "file", "is_removed": 1},
              {"node_id": 2, "name": "link", "file_type": "symlink"},
              {"node_id": 3, "name": "dir", "is_dir": 1},
              {"node_id": 4, "name": "odd"}]}},
          {"reply": {"total_count": 321, "node_list": [
              {"node_id": 1, "name": "gone", "file_type": "dir", "is_removed": 1},
              {"node_id": 2, "name": "kept", "file_type": "file", "is_removed": 2}]}},
          {"reply": {"activity_list": [{"timestamp": 100, "activity_count": 3},
                                       {"timestamp": 200, "activity_count": 0}]}}],
      "list_version": {"reply": {"items": [
          {"file": {"hash": "f1", "size": 10}, "mac_attribute": {"hash": "m1", "size": 2},
           "mtime": {"mtime": 111}, "ctime": 112, "sync_id": 51, "unix_perm": {"uid": 501, "gid": 20},
           "exec_bit": {"exec_bit": 1}, "file_type": "file", "path": "/a.txt", "client_id": "c1"},
          {"file": {"hash": "f2", "size": 20}, "sync_id": 52, "is_removed": 1, "path": "/a.txt"},
          {"sync_id": 53, "is_dir": 1}]}},
      "get_link": [{}, {"merge": {"host": {"external_ip": "198.51.100.1", "external_port": "x5001"}}}],
      "upload": [{"reply": {"node_id": 4242}}, {"reply": {}}],
      "query_backup_task": [{"reply": {"task_list": [{"relative_path": "/Users/a/Documents"},
                                                     {"relative_path": "/Users/a/Music"}]}},
                            {"reply": {}}]})"));
    ASSERT_NE(0, server.port());
    Loftra client;
    UseServer(client, server);

    Loftra::ServerInfo info;
    // The first script entry is empty, so the values checked here come from the server's usual
    // reply, not from the text above.
    ASSERT_EQ(0, client.QueryServer(info)) << client.GetLastErrorMessage();
    EXPECT_EQ(6u, info.package_major);
    EXPECT_EQ(2u, info.package_minor);
    EXPECT_EQ(4350u, info.package_build);
    EXPECT_EQ(7u, info.hbm_major);
    EXPECT_EQ(42962u, info.hbm_build);
    EXPECT_EQ(3u, info.hbm_fix);
    EXPECT_EQ("hbm-unique", info.hbm_unique);
    EXPECT_EQ("test-server", info.server_alias);
    // A reply without the optional groups leaves them as they were.
    ASSERT_EQ(0, client.QueryServer(info));
    // The second reply holds just these two members; the package, hbm and alias values still
    // standing below come from the first call.
    EXPECT_EQ("db-b", info.database_serial);
    EXPECT_EQ("srv-b", info.server_id);
    EXPECT_EQ(4350u, info.package_build);
    EXPECT_EQ(7u, info.hbm_major);
    EXPECT_EQ("test-server", info.server_alias);

    Loftra::UserInfo user;
    ASSERT_EQ(0, client.QueryUser(user));
    // Called again with the same record on purpose: the scalar fields are overwritten, but the
    // views are added to those already there, 3 + 3 = 6. A caller that reuses a record must empty
    // the list first.
    ASSERT_EQ(0, client.QueryUser(user));
    EXPECT_EQ(1026u, user.uid);
    EXPECT_EQ(100u, user.gid);
    EXPECT_TRUE(user.is_admin_group);
    ASSERT_EQ(6u, user.views.size());  // appended twice
    EXPECT_EQ(30u, user.views[0].node_id);
    // Privilege texts map to numbers: "read-write" is 2, "read-only" is 1, and a text that is not
    // known, such as "owner", gives 0, the least.
    EXPECT_EQ(2, user.views[0].privilege);
    EXPECT_EQ(4, user.views[0].version);
    EXPECT_TRUE(user.views[0].share_priv_disabled);
    EXPECT_FALSE(user.views[0].is_encryption);
    EXPECT_TRUE(user.views[0].is_mounted);
    EXPECT_EQ(9u, user.views[1].node_id);  // no node id: the view's own id
    EXPECT_EQ(1, user.views[1].privilege);
    EXPECT_EQ(0, user.views[2].privilege);
    // Index 4 is the second view of the second call, 3 + 1, so the repeated views were appended in
    // order.
    EXPECT_EQ("photos", user.views[4].name);

    std::vector<Loftra::Node> nodes;
    ASSERT_EQ(0, client.ListNode(3, "/", false, nodes));
    ASSERT_EQ(4u, nodes.size());
    EXPECT_EQ(11u, nodes[0].sync_id);
    // 5000000000 does not fit 32 bits; a narrower field on the way would show up here.
    EXPECT_EQ(5000000000u, nodes[0].file_size);
    EXPECT_EQ(1700000000u, nodes[0].mtime);
    EXPECT_EQ("h1", nodes[0].file_hash);
    // Types are numbered 0 for a file, 1 for a directory and 2 for a symlink, with -1 when the
    // reply tells nothing.
    EXPECT_EQ(0, nodes[0].file_type);
    EXPECT_FALSE(nodes[0].is_removed);  // the plain listing does not read it
    EXPECT_EQ(2, nodes[1].file_type);
    EXPECT_FALSE(nodes[1].is_dir);
    // This node has only is_dir and no file_type, so the type is worked out from the flag.
    EXPECT_EQ(1, nodes[2].file_type);
    EXPECT_TRUE(nodes[2].is_dir);
    EXPECT_EQ(-1, nodes[3].file_type);

    std::vector<Loftra::Node> filtered;
    // Starts at a value no listing would return, so that a total left unset cannot pass for a
    // result.
    int total = -5;
    ASSERT_EQ(0, client.ListNode(3, "/", Loftra::SearchNodeFilter(), filtered, total));
    EXPECT_EQ(321, total);
    ASSERT_EQ(2u, filtered.size());
    EXPECT_TRUE(filtered[0].is_removed);
    // The reverse of the plain listing above: here only file_type "dir" was sent, and is_dir
    // follows from it.
    EXPECT_TRUE(filtered[0].is_dir);
    EXPECT_FALSE(filtered[1].is_removed);  // only 1 means removed

    std::vector<Loftra::NodeActivity> activity;
    ASSERT_EQ(0, client.ListActivity(3, 1ULL, 0, 1, 1, 0, activity));
    ASSERT_EQ(2u, activity.size());
    EXPECT_EQ(100, activity[0].timestamp);
    EXPECT_EQ(3, activity[0].activity_count);

    std::vector<Loftra::VersionData> versions;
    ASSERT_EQ(0, client.ListVersion(3, "/a.txt", versions));
    ASSERT_EQ(3u, versions.size());
    for (int i = 0; i < 3; ++i) {
        // Versions are numbered from 1 in reply order. The items carry no view id, so view_id is
        // filled in from the argument of the call.
        EXPECT_EQ(i + 1, versions[i].index);
        EXPECT_EQ(3u, versions[i].view_id);
        EXPECT_EQ(static_cast<uint64_t>(51 + i), versions[i].sync_id);
    }
    EXPECT_EQ("f1", versions[0].file_hash);
    EXPECT_EQ(10u, versions[0].file_size);
    // The size and hash of the file and of its mac attributes come from separate groups in the
    // reply; the second item has no such group for the attributes.
    EXPECT_EQ("m1", versions[0].mac_attribute_hash);
    EXPECT_EQ(2u, versions[0].mac_attribute_size);
    EXPECT_EQ(111u, versions[0].mtime);
    EXPECT_EQ(112u, versions[0].ctime);
    EXPECT_EQ(501u, versions[0].uid);
    EXPECT_EQ(20u, versions[0].gid);
    EXPECT_TRUE(versions[0].exec_bit);
    EXPECT_EQ(0, versions[0].file_type);
    EXPECT_EQ("c1", versions[0].client_id);
    EXPECT_TRUE(versions[1].is_removed);
    // This item has neither file_type nor is_dir, so its type stays -1 even though it is marked as
    // removed.
    EXPECT_EQ(-1, versions[1].file_type);
    EXPECT_TRUE(versions[2].is_dir);

    Loftra::DownloadLinkInfo link;
    ASSERT_EQ(0, client.GetDownloadLink(3, "/a.txt", link));
    // The first get_link entry is empty, so these are the server's usual values; the second entry
    // replaces the external address and port.
    EXPECT_EQ("relay.example", link.redirect_server);
    EXPECT_EQ("host-1", link.host_id);
    EXPECT_EQ("203.0.113.5", link.external_ip);
    EXPECT_EQ(5001, link.external_port);
    EXPECT_TRUE(link.use_https);
    EXPECT_EQ("link-1", link.link_id);
    EXPECT_EQ("https://share.example/link-1", link.sharing_url);
    ASSERT_EQ(0, client.GetDownloadLink(3, "/a.txt", link));
    EXPECT_EQ("198.51.100.1", link.external_ip);
    // The port arrives as text. "x5001" has no digits at the start and gives 0, so the 5001 of the
    // first call does not linger in the reused record.
    EXPECT_EQ(0, link.external_port);  // no leading digits

    unsigned long long nodeId = 7;
    ASSERT_EQ(0, client.UploadEmptyFolder(3, "/new", nodeId));
    EXPECT_EQ(4242u, nodeId);
    ASSERT_EQ(0, client.UploadEmptyFolder(3, "/new2", nodeId));
    EXPECT_EQ(4242u, nodeId);  // a reply without node_id leaves it

    // Starts with an entry to show that paths are appended. The second reply has no task_list and
    // must neither clear the vector nor add to it.
    std::vector<std::string> paths = {"kept"};
    ASSERT_EQ(0, client.QueryBackup(3, paths));
    ASSERT_EQ(0, client.QueryBackup(3, paths));
    EXPECT_EQ((std::vector<std::string>{"kept", "/Users/a/Documents", "/Users/a/Music"}), paths);
}

TEST(LoftraRequests, ServerErrorsLeaveTheOutputsUntouched)
{
    // The "*" entry answers actions that have none of their own, here list and query_user_info.
    // The list for list_version fails once and then succeeds.
    StorageServer server(WithSession(R"("actions": {
      "*": {"error": {"code": 12292, "reason": "read only"}},
      "list_version": [{"error": {"code": 4097, "reason": "who"}}, {"reply": {"items": [{"sync_id": 1}]}}],
      "upload": {"error": {"code": 16386, "reason": "disk full"}}})"));
    ASSERT_NE(0, server.port());
    Loftra client;
    UseServer(client, server);

    // One element is put in beforehand, because an empty vector could not show whether a failed
    // call had cleared it.
    std::vector<Loftra::Node> nodes(1);
    EXPECT_EQ(-1, client.ListNode(3, "/", true, nodes));
    // The server's numeric code is translated to the client's own: 12292 becomes ERROR_READ_ONLY
    // here, 16386 ERROR_DISK_FULL and 4097 ERROR_INVALID_USER below.
    EXPECT_EQ(Loftra::ERROR_READ_ONLY, client.GetLastError());
    EXPECT_EQ("protocol error, reason = 'read only'", client.GetLastErrorMessage());
    EXPECT_EQ(1u, nodes.size());

    Loftra::UserInfo user;
    user.uid = 9;
    EXPECT_EQ(-1, client.QueryUser(user));
    // Neither the preset uid nor the empty view list may change, so a record is filled only once
    // the reply is known to be good.
    EXPECT_EQ(9u, user.uid);
    EXPECT_TRUE(user.views.empty());

    unsigned long long nodeId = 77;
    EXPECT_EQ(-1, client.UploadEmptyFolder(3, "/x", nodeId));
    EXPECT_EQ(Loftra::ERROR_DISK_FULL, client.GetLastError());
    EXPECT_EQ(77u, nodeId);

    // The version listing keeps the error state of the call before it.
    std::vector<Loftra::VersionData> versions;
    EXPECT_EQ(-1, client.ListVersion(3, 5ULL, versions));
    EXPECT_EQ(Loftra::ERROR_INVALID_USER, client.GetLastError());
    // The second call succeeds, yet GetLastError still reports the first one's failure. For this
    // call only the return value tells success; the error state must not be read after a 0.
    EXPECT_EQ(0, client.ListVersion(3, 5ULL, versions));
    EXPECT_EQ(1u, versions.size());
    EXPECT_EQ(Loftra::ERROR_INVALID_USER, client.GetLastError());
    EXPECT_EQ("protocol error, reason = 'who'", client.GetLastErrorMessage());
}

TEST(LoftraRequests, ANameHoldingANulFailsTheListing)
{
    // Cut at the NUL, the name would be another one ("ok" for "ok\0.txt"),
    // and a restore would write that other file: the reply is refused.
    StorageServer server(WithSession(R"("actions": {"list": {"reply": {"node_list": [
          {"node_id": 1, "name": "a.txt", "file_type": "file"},
          {"node_id": 2, "name": "ok\u0000.txt", "file_type": "file"}]}},
      "list_version": {"reply": {"items": [{"sync_id": 51, "path": "/b\u0000c"}]}}})"));
    ASSERT_NE(0, server.port());
    Loftra client;
    UseServer(client, server);
    std::vector<Loftra::Node> nodes;
    // EXPECT_GT(0, x) asks for a negative result. The first node, "a.txt", is well formed, but the
    // listing is all or nothing, so it must not reach the caller either.
    EXPECT_GT(0, client.ListNode(3, "/", false, nodes));
    EXPECT_TRUE(nodes.empty());
    std::vector<Loftra::VersionData> versions;
    // The same rule for a path in a version item: "/b" followed by a NUL would otherwise be taken
    // for the very path that was asked for.
    EXPECT_GT(0, client.ListVersion(3, "/b", versions));
    EXPECT_TRUE(versions.empty());
}

TEST(LoftraRequests, AnErrorWithoutAServerCodeIsStillAFailure)
{
    // A reply holding "error" failed, whatever the member holds: without a
    // code the caller must still see why, not -1 with no error.
    StorageServer server(WithSession(R"("actions": {"list": [
      {"error": {"reason": "vague"}}, {"error": {"code": 0, "reason": "zero"}},
      {"error": {"code": "12292", "reason": "text"}}, {"error": "flat"}]})"));
    ASSERT_NE(0, server.port());
    Loftra client;
    UseServer(client, server);
    // The reasons stand in the order of the scripted replies, one call each. The last is empty
    // because there "error" is a plain string with no reason member to read.
    for (const char* reason : {"vague", "zero", "text", ""}) {
        std::vector<Loftra::Node> nodes(1);
        EXPECT_EQ(-1, client.ListNode(3, "/", true, nodes)) << reason;
        // A missing code, a code of 0 and the text "12292" all end up as ERROR_SERVER. Only a
        // number is taken as a code: the text is not parsed, though the number 12292 would mean
        // read only.
        EXPECT_EQ(Loftra::ERROR_SERVER, client.GetLastError()) << reason;
        EXPECT_EQ(std::string("server error without a code, reason = '") + reason + "'",
                  client.GetLastErrorMessage());
        // The preset node must survive these failures as well, as with errors that carry a code.
        EXPECT_EQ(1u, nodes.size()) << reason;
    }
}
