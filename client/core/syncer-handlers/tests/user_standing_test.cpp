// Who the user is on the server, as the pull and privilege update handlers
// store it: groups and super node read back with the sqlite3 shell and the
// access rescans they queue, profile folders swapped to the test server's
// profile files (hashes checked with md5sum), and the batch of a pull that a
// killed engine never handled pulled again.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EngineSessionEventStore.h"
#include "ErrorCodes.h"
#include "EventManager.h"
#include "FileEvent.h"
#include "FileEventDB.h"
#include "PullEventHandler.h"
#include "Registry.h"
#include "SyncerEventManager.h"
#include "UpdatePrivilegeHandler.h"
#include "UserEvent.h"
#include "UserStanding.h"
#include "linked_session.h"
#include "session_fixture.h"
#include "shell_output.h"

namespace {

const unsigned long long kConnId = 361;
const unsigned long long kSessionId = 3611;

const char kProfileA[] = "[Version]\nmajor = 1\nminor = 0\n[File]\nblack_ext = \"tmp\"\n";
const char kProfileB[] = "[Version]\nmajor = 1\nminor = 0\n[Directory]\nblack_name = \"cache\"\n";
const char kProfileC[] = "[Version]\nmajor = 1\nminor = 0\n[File]\nblack_ext = \"iso\"\n";

// A JSON value as a message value: numbers and booleans as integers.
PObject ToPObject(const Json::Value& v)
{
    PObject out;
    if (v.isObject()) {
        for (const std::string& key : v.getMemberNames())
            out[ustring(key)] = ToPObject(v[key]);
    } else if (v.isArray()) {
        out = PObject::array_type();
        for (const Json::Value& e : v)
            out.asArray().push_back(ToPObject(e));
    } else if (v.isString()) {
        out = ustring(v.asString());
    } else if (v.isBool() || v.isIntegral()) {
        out = static_cast<unsigned long long>(v.isBool() ? v.asBool() : v.asUInt64());
    }
    return out;
}

class UserStandingTest : public SessionFixture<LinkedSession> {
protected:
    UserStandingTest() : SessionFixture(kConnId, kSessionId) {}

    void SetUp() override
    {
        SessionFixture::SetUp();
        Clear();
        // Opening merges wait in the session's pending-merge table.
        EngineSessionEventStoreAttach();
        server_profiles_ = dir_.file("server-profiles");
        ASSERT_EQ(mkdir(server_profiles_.c_str(), 0700), 0);
    }
    void TearDown() override
    {
        Clear();
        Registry::getInstance()->Clear(kSessionId);
        EngineSessionEventStoreDetach();
        SessionFixture::TearDown();
    }
    bool Start(const std::string& members)
    {
        if (!StartServer(members))
            return false;
        Registry::getInstance()->Set(SessionEntry());
        EventManager::getInstance()->GetEventPool(kSessionId);
        return true;
    }
    static void Clear()
    {
        SyncerEventManager::GetInstance()->ClearSessionEventPool(kSessionId);
        EventManager::getInstance()->ClearSessionEventPool(kSessionId);
    }
    ConnectionInfo Info() const
    {
        ConnectionInfo info = info_;
        info.version_info.build_number = 4350;
        info.session = linktest::kSession;
        return info;
    }
    // The session as the registry holds it now, unpaused.
    static Registry::Entry Current()
    {
        Registry::Entry entry;
        Registry::getInstance()->Find(kSessionId, entry);
        entry.paused = false;
        return entry;
    }
    int Pull(unsigned long long next_sync_id)
    {
        EventHandle event(new PullEvent(next_sync_id, false));
        event.SetSession(kSessionId);
        PullEventHandler handler;
        handler.SetContext(NewContext(event, Current(), Info()));
        return handler.Handle();
    }
    int Update(const std::string& json)
    {
        Json::Value value;
        EXPECT_TRUE(Json::Reader().parse(json, value)) << json;
        EventHandle event(new UserUpdateEvent(ToPObject(value)));
        event.SetSession(kSessionId);
        UpdatePrivilegeHandler handler;
        handler.SetContext(NewContext(event, Current(), Info()));
        return handler.Handle();
    }
    // Queued events as "<kind> <path>" (file events) or "<kind>" (syncer
    // events); both queues are emptied.
    static std::vector<std::string> Queued()
    {
        std::vector<std::string> out;
        EventHandle event;
        EventManager::EventPool* files = EventManager::getInstance()->GetEventPool(kSessionId);
        while (files->PullEvent(event))
            out.push_back(std::string(event.GetTypeName().c_str()) + " " +
                          static_cast<const FileEvent*>(event.GetEvent())->GetPath().c_str());
        SyncerEventManager::EventPool* syncer = SyncerEventManager::GetInstance()->GetEventPool(kSessionId);
        while (syncer != nullptr && syncer->PullEvent(event)) {
            // A pending merge stays in its table until done, so it is
            // handed out again: looked at there instead.
            if (std::string(event.GetTypeName().c_str()) == "ThreeWayMergeEvent")
                break;
            out.push_back(event.GetTypeName().c_str());
        }
        Clear();
        return out;
    }
    std::string Sql(const std::string& statement) const
    {
        return testsupport::ShellOutput("sqlite3 " + config_ + "/db/event.db \"" + statement + "\"");
    }
    std::string Config(const std::string& key) const
    {
        return testsupport::ShellOutput("sqlite3 " + config_ + "/db/event.db \"SELECT quote(value) FROM config_table "
                                        "WHERE key = '" + key + "';\"");
    }
    void WriteServerProfiles(const std::string& kind, const std::vector<std::string>& texts)
    {
        const std::string folder = server_profiles_ + "/" + kind;
        testsupport::ShellOutput("rm -rf " + folder + " && mkdir -p " + folder);
        for (size_t i = 0; i < texts.size(); ++i)
            std::ofstream(folder + "/" + std::to_string(i), std::ios::binary) << texts[i];
    }
    // The md5sum of each file of a folder in name order, one per line turned
    // into blanks: "<md5> <md5> ...".
    static std::string Md5s(const std::string& folder)
    {
        return testsupport::ShellOutput("cd " + folder + " && for f in $(ls | sort); do md5sum \"$f\" | cut -d' ' "
                                        "-f1; done");
    }
    static std::string Sorted(const std::string& blank_separated)
    {
        return testsupport::ShellOutput("printf '%s\\n' " + blank_separated + " | sort | tr -d '\\n'");
    }
    std::string ProfilesPath() const { return db_->getProfilePath().c_str(); }
    std::string OnWritePath() const { return db_->getServerOnWriteProfilePath().c_str(); }

    std::string server_profiles_;
};

TEST(UserStandingText, GroupSetTextAndHashGroups)
{
    const struct {
        std::vector<unsigned long long> groups;
        std::string text;
    } cases[] = {
        {{100, 101}, "2 100 101 "}, {{101, 100}, "2 101 100 "}, {{}, "0 "}, {{4294967295ULL}, "1 4294967295 "},
    };
    for (const auto& c : cases) {
        PObject groups;
        groups = PObject::array_type();
        for (unsigned long long g : c.groups)
            groups.asArray().push_back(PObject(g));
        EXPECT_EQ(UserStanding::GroupSetText(groups), c.text);
    }
    EXPECT_EQ(UserStanding::GroupSetText(PObject()), "0 ");

    // Each group is sorted on its own; lists given together sort together.
    PObject first, second;
    for (const char* h : {"bb", "aa"}) {
        PObject record;
        record["hash"] = ustring(h);
        first.asArray().push_back(record);
    }
    PObject record;
    record["hash"] = ustring("ab");
    second.asArray().push_back(record);
    EXPECT_EQ(UserStanding::HashGroup({&first}), "aabb");
    EXPECT_EQ(UserStanding::HashGroup({&first, &second}), "aaabbb");
    EXPECT_EQ(UserStanding::HashGroup({nullptr}), "");
}

// The stored super node is JSON that reads back as the server's value: every
// byte of a string survives, quotes and backslashes included. A value with
// nothing to escape keeps the bytes of its debug text, the form stored
// before, so no stored value reads as a change after an update.
TEST(UserStandingText, SuperNodeReadsBackAsTheServersValue)
{
    std::string every_byte;
    for (int c = 1; c < 256; ++c)
        every_byte += static_cast<char>(c);
    const std::string acls[] = {"", "1 0 1 8 0 8191 6 0 0 ", "\"", "a\"b\\c\n\t", every_byte};
    for (const std::string& acl : acls) {
        PObject node;
        node["vantrel_acl"] = ustring(acl);
        node["unix_mode"] = 0x755;
        node["uid"] = 4294967296ULL;  // stored whole: the reader judges the range
        node["gid"] = -1;
        PObject super_node;
        super_node["node_list"].asArray().push_back(node);
        super_node["node_list"].asArray().push_back(PObject(ustring("x")));
        const std::string text = UserStanding::SuperNodeText(super_node);

        Json::Value back;
        std::string errors;
        std::istringstream in(text);
        ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &back, &errors)) << text << errors;
        const Json::Value& first = back["node_list"][0];
        EXPECT_EQ(first["vantrel_acl"].asString(), acl);
        EXPECT_EQ(first["unix_mode"].asUInt64(), 0x755u);
        EXPECT_EQ(first["uid"].asUInt64(), 4294967296ULL);
        EXPECT_EQ(first["gid"].asUInt64(), 18446744073709551615ULL);
        EXPECT_EQ(back["node_list"][1].asString(), "x");
        const bool plain = acl.find_first_of(std::string("\"\\\n\t\x01", 5)) == std::string::npos;
        if (plain)
            EXPECT_EQ(text, std::string(super_node.toString().c_str())) << acl;
    }
    // A byte region has no JSON form.
    PObject region;
    region["node_list"].asArray().push_back(PObject());
    region["node_list"][static_cast<size_t>(0)] = PObject::binary_type();
    EXPECT_EQ(UserStanding::SuperNodeText(region), R"({"node_list": [null]})");
}

// One reply after another, as a pull chain meets them: what is stored, and
// how many access rescans (one queued modify per server record) and merges
// each reply causes.
TEST_F(UserStandingTest, GroupAndSuperNodeChangesRescanOnce)
{
    const char* kNodeA = R"({"node_list": [{"path": "/", "node_id": 1}]})";
    const char* kNodeB = R"({"node_list": [{"path": "/", "node_id": 2}]})";
    const struct {
        std::string extra;  // members of the pull reply
        std::string group, super_node, is_admin;
        int rescans, merges;
    } steps[] = {
        {R"("group": [100, 101], "is_admin": 1, "uid": 1026)", "'2 100 101 '", "''", "'1'", 0, 0},
        {R"("group": [101, 100], "is_admin": 0)", "'2 101 100 '", "''", "'0'", 1, 0},
        {R"("group": [101, 100])", "'2 101 100 '", "''", "'0'", 0, 0},
        {R"("super_node": )" + std::string(kNodeA), "'2 101 100 '", "", "'0'", 0, 0},
        {R"("super_node": {"other": 1})", "'2 101 100 '", "", "'0'", 0, 0},
        {R"("group": [], "super_node": )" + std::string(kNodeB), "'0 '", "", "'0'", 2, 1},
        {"", "'0 '", "", "'0'", 0, 0},
    };
    std::string actions;
    for (const auto& s : steps)
        actions += std::string(actions.empty() ? "" : ", ") + R"({"reply": {"next_sync_id": 0, "event_list": [])" +
                   (s.extra.empty() ? "" : ", " + s.extra) + "}}";
    ASSERT_TRUE(Start(R"("actions": {"pull_event": [)" + actions + "]}"));
    DBFileInfo known;
    known.path = "/known.txt";
    known.syncID = 5;
    known.fileType = DBFileInfo::TYPE_FILE;
    ASSERT_EQ(db_->setEventInfo(known), 0);

    CapturedLog log;
    size_t seen = 0;
    // Access rescans logged since the last call.
    const auto rescans_since = [&] {
        const std::string text = log.text();
        int n = 0;
        for (size_t at = text.find("RescanEventDB", seen); at != std::string::npos;
             at = text.find("RescanEventDB", at + 1))
            ++n;
        seen = text.size();
        return n;
    };
    std::string last_super;
    int merges = 0;
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
        const auto& s = steps[i];
        merges += s.merges;
        ASSERT_EQ(Pull(0), 0) << i;
        EXPECT_EQ(Config("group"), s.group) << i;
        EXPECT_EQ(Config("is_admin"), s.is_admin) << i;
        const std::string super = Config("super_node");
        if (!s.super_node.empty())
            EXPECT_EQ(super, s.super_node) << i;
        else if (s.extra.find("node_list") != std::string::npos)
            EXPECT_NE(super, last_super) << i;
        else
            EXPECT_EQ(super, last_super) << i;
        last_super = super;
        bool known_queued = false;
        for (const std::string& q : Queued())
            known_queued = known_queued || q.rfind("FileModifyEvent", 0) == 0;
        EXPECT_EQ(rescans_since(), s.rescans) << i;
        EXPECT_EQ(known_queued, s.rescans > 0) << i;
        // A new database holds one pending merge of its root.
        EXPECT_EQ(Sql("SELECT path || '=' || ref_cnt FROM scan_path_table;"), "/=" + std::to_string(1 + merges))
            << i;
    }
    EXPECT_EQ(Config("uid"), "'1026'");
}

// The server's ids are 64-bit: a uid or group that does not fit 32 bits is
// refused and the stored value kept, where cutting it would make 2^32 root's
// uid or group 0.
TEST_F(UserStandingTest, IdsOutOfRangeAreRefused)
{
    const struct {
        const char* members;  // of the pull reply
        const char* uid;
        const char* group;
    } steps[] = {
        {R"("uid": 1026, "group": [100])", "'1026'", "'1 100 '"},
        {R"("uid": 4294967296, "group": [100, 4294967296])", "'1026'", "'1 100 '"},
        {R"("uid": -1, "group": [-1])", "'1026'", "'1 100 '"},
        {R"("uid": "0", "group": ["0"])", "'1026'", "'1 100 '"},
        {R"("uid": 4294967295, "group": [4294967295, 0])", "'4294967295'", "'2 4294967295 0 '"},
    };
    std::string actions;
    for (const auto& s : steps)
        actions += std::string(actions.empty() ? "" : ", ") + R"({"reply": {"next_sync_id": 0, "event_list": [], )" +
                   s.members + "}}";
    ASSERT_TRUE(Start(R"("actions": {"pull_event": [)" + actions + "]}"));
    for (const auto& s : steps) {
        SCOPED_TRACE(s.members);
        ASSERT_EQ(Pull(0), 0);
        EXPECT_EQ(Config("uid"), s.uid);
        EXPECT_EQ(Config("group"), s.group);
    }
}

// The server's profile files reach both folders byte for byte; the next
// pull finds nothing changed, and a change on the server is fetched again.
// A profiles folder that does not exist yet is made, closed to others.
TEST_F(UserStandingTest, PullSwapsInTheServersProfiles)
{
    WriteServerProfiles("profiles", {kProfileA, kProfileB});
    WriteServerProfiles("on-write-profile", {kProfileC});
    ASSERT_TRUE(Start(R"("profile_dir": ")" + server_profiles_ + "\""));
    ASSERT_EQ(rmdir(ProfilesPath().c_str()), 0);

    ASSERT_EQ(Pull(0), 0);
    ASSERT_EQ(Requests("get_profile").size(), 1u);
    const std::vector<Json::Value> pulls = Requests("pull_event");
    EXPECT_EQ(Md5s(ProfilesPath()), Md5s(server_profiles_ + "/profiles"));
    EXPECT_EQ(Md5s(OnWritePath()), Md5s(server_profiles_ + "/on-write-profile"));
    struct stat st;
    ASSERT_EQ(stat(ProfilesPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Neither working folder nor received file stays behind.
    const std::vector<std::string> db_folder = Files(config_ + "/db");
    for (const std::string& name : db_folder)
        EXPECT_TRUE(name.find(".tmp") == std::string::npos && name.find(".bak") == std::string::npos) << name;
    EXPECT_TRUE(Files(work_).empty());
    // The session's sets are the server's, by md5sum.
    const Registry::Entry entry = Current();
    EXPECT_EQ(entry.server_black_lists->GetHash(), Sorted(Md5s(server_profiles_ + "/profiles")));
    EXPECT_EQ(entry.server_on_write_profile_lists->GetHash(), Md5s(server_profiles_ + "/on-write-profile"));
    EXPECT_LT(entry.server_black_lists->TestFilePath("/a/b.tmp"), 0);
    EXPECT_EQ(entry.server_black_lists->TestFilePath("/a/b.txt"), 0);

    ASSERT_EQ(Pull(0), 0);
    EXPECT_EQ(Requests("get_profile").size(), 1u);

    WriteServerProfiles("profiles", {kProfileB});
    ASSERT_EQ(Pull(0), 0);
    EXPECT_EQ(Requests("get_profile").size(), 2u);
    EXPECT_EQ(Files(ProfilesPath()), std::vector<std::string>{"0"});
    EXPECT_EQ(Md5s(ProfilesPath()), Md5s(server_profiles_ + "/profiles"));
    EXPECT_EQ(Current().server_black_lists->size(), 1u);
}

// A refused "get_profile" fails the pull before its batch: nothing queued,
// folders as they were, and the redo fetches again.
TEST_F(UserStandingTest, RefusedProfileFetchHoldsTheBatch)
{
    WriteServerProfiles("profiles", {kProfileA});
    ASSERT_TRUE(Start(R"("profile_dir": ")" + server_profiles_ +
                      R"(", "actions": {"get_profile": [{"error": {"code": 28673, "reason": "busy"}}, {}],
                          "pull_event": {"reply": {"next_sync_id": 7, "profile_list": [{"hash": "x"}],
                          "event_list": [{"path": "/n.txt", "sync_id": 7, "file_type": "file"}]}}})"));
    EXPECT_LT(Pull(0), 0);
    EXPECT_TRUE(Queued().empty());
    EXPECT_TRUE(Files(ProfilesPath()).empty());
    EXPECT_EQ(Requests("get_profile").size(), 1u);
}

// A user update: stored values, the profile comparison against the
// server's user and session profiles, and an event queued twice.
TEST_F(UserStandingTest, PrivilegeUpdateStoresAndReloads)
{
    WriteServerProfiles("profiles", {kProfileA, kProfileB});
    WriteServerProfiles("on-write-profile", {kProfileC});
    ASSERT_TRUE(Start(R"("profile_dir": ")" + server_profiles_ + "\""));
    CapturedLog log;
    DBFileInfo known;
    known.path = "/known.txt";
    known.syncID = 5;
    known.fileType = DBFileInfo::TYPE_FILE;
    ASSERT_EQ(db_->setEventInfo(known), 0);
    const std::vector<std::string> a = {Md5s(server_profiles_ + "/profiles").substr(0, 32),
                                        Md5s(server_profiles_ + "/profiles").substr(33, 32)};
    const std::string c = Md5s(server_profiles_ + "/on-write-profile");
    const auto rec = [](const std::string& h) { return R"({"hash": ")" + h + R"("})"; };

    // Nothing held and no profile key: no fetch.
    ASSERT_EQ(Update(R"({"is_admin": 1, "uid": 1027})"), 0);
    EXPECT_EQ(Config("is_admin"), "'1'");
    EXPECT_EQ(Config("uid"), "'1027'");
    EXPECT_EQ(Requests("get_profile").size(), 0u);

    const std::string full = R"({"group_set": [100, 101], "user_profiles": [)" + rec(a[1]) +
                             R"(], "view_profiles": [)" + rec(a[0]) + R"(], "session_profiles": [)" + rec(c) + "]}";
    ASSERT_EQ(Update(full), 0);
    EXPECT_EQ(Requests("get_profile").size(), 1u);
    EXPECT_EQ(Md5s(ProfilesPath()), Md5s(server_profiles_ + "/profiles"));
    EXPECT_EQ(Md5s(OnWritePath()), c);
    EXPECT_EQ(Config("group"), "'2 100 101 '");
    EXPECT_TRUE(Queued().empty());

    // The same event again, then with the lists moved between user and
    // view and the groups reordered: one rescan, no fetch.
    ASSERT_EQ(Update(full), 0);
    const std::string moved = R"({"group_set": [101, 100], "user_profiles": [)" + rec(a[0]) + "," + rec(a[1]) +
                              R"(], "view_profiles": [], "session_profiles": [)" + rec(c) + "]}";
    ASSERT_EQ(Update(moved), 0);
    ASSERT_EQ(Update(moved), 0);
    EXPECT_EQ(Requests("get_profile").size(), 1u);
    const std::string text = log.text();
    const size_t first = text.find("RescanEventDB");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("RescanEventDB", first + 1), std::string::npos);
    EXPECT_FALSE(Queued().empty());

    // No profile key while profiles are held: the server holds none.
    WriteServerProfiles("profiles", {});
    WriteServerProfiles("on-write-profile", {});
    ASSERT_EQ(Update(R"({"is_admin": 0, "uid": 1027})"), 0);
    EXPECT_EQ(Requests("get_profile").size(), 2u);
    EXPECT_TRUE(Files(ProfilesPath()).empty());
    EXPECT_TRUE(Files(OnWritePath()).empty());
    EXPECT_EQ(Current().server_black_lists->size(), 0u);
}

// A batch queued but never handled (the engine killed before its events
// ran) is pulled again from the stored sync id: every change queued once
// more, none lost; once handled, the next pull commits its sync id and a
// replay queues nothing twice.
TEST_F(UserStandingTest, UnhandledBatchIsPulledAgain)
{
    const std::string batch = R"({"reply": {"next_sync_id": 10, "event_list": [
        {"path": "/a.txt", "sync_id": 9, "file_type": "file"}, {"path": "/b.txt", "sync_id": 10, "file_type": "file"}]}})";
    std::string again = batch;
    again.replace(again.find("10"), 2, "11");
    ASSERT_TRUE(Start(R"("actions": {"pull_event": [)" + batch + ", " + batch + ", " +
                      R"({"reply": {"next_sync_id": 10, "event_list": []}}, )" + again + "]}"));
    // Without the new database's pending merge, which the pool would hand
    // out before any pull.
    Sql("DELETE FROM scan_path_table;");
    Clear();
    const std::vector<std::string> queued = {"FileAddEvent /a.txt", "FileAddEvent /b.txt", "PullEvent"};
    ASSERT_EQ(Pull(0), 0);
    EXPECT_EQ(Queued(), queued);  // and lost with the process

    // The restarted session starts from the database's sync id.
    ASSERT_EQ(Pull(0), 0);
    EXPECT_EQ(Requests("pull_event").at(1)["sync_id"].asUInt64(), 0u);
    EXPECT_EQ(Config("sync_id"), "'0'");
    EXPECT_EQ(Queued(), queued);

    // Handled now (the download records each path's sync id).
    for (const auto& p : {std::make_pair("/a.txt", 9), std::make_pair("/b.txt", 10)}) {
        DBFileInfo info;
        info.path = p.first;
        info.syncID = p.second;
        info.fileType = DBFileInfo::TYPE_FILE;
        ASSERT_EQ(db_->setEventInfo(info), 0);
    }
    ASSERT_EQ(Pull(10), 0);
    EXPECT_EQ(Config("sync_id"), "'10'");
    EXPECT_TRUE(Queued().empty());
    // The same changes sent again (the batch of a later sync id) are no
    // duplicates.
    ASSERT_EQ(Pull(0), 0);
    EXPECT_EQ(Requests("pull_event").at(3)["sync_id"].asUInt64(), 10u);
    EXPECT_EQ(Queued(), std::vector<std::string>{"PullEvent"});
}

}  // namespace
