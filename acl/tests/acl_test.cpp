// ACL texts (canonical form, hostile input) and the permission checks of the
// level chain: unix modes, entries, inheritance, access through folders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ACL_API.h"

using ACL_API::ACL;
using ACL_API::ACLRule;

namespace {

// Checks the text parser and the permission checks against literal inputs and expected results.
// Small builders fill entries, levels and users, so that a table row can state a whole chain
// compactly. The text table sends each input through set() and get(), while the chain table loads
// each row into a fresh ACL and compares three answers. The editing test is one sequence: its
// later expectations depend on the edits made before them, so its steps cannot be reordered
// freely.
ACLRule::Entry MakeEntry(int32_t type, uint32_t id, int32_t perm, uint32_t inherit, bool allow,
                         uint32_t level = 0) {
    ACLRule::Entry e;
    e.type = type;
    e.id = id;
    e.permission = perm;
    e.inherit = inherit;
    e.allow = allow;
    e.level = level;
    return e;
}

// An empty acl makes the level answer from mode. With a text, mode plays no part in the checks,
// but uid and gid still decide who counts as owner.
ACL::Privilege Level(int level, bool is_dir, const std::string& acl, uint32_t uid = 0,
                     uint32_t gid = 0, uint32_t mode = 0, const std::string& path = "") {
    ACL::Privilege p;
    p.level = level;
    p.is_dir = is_dir;
    p.acl = acl;
    p.uid = uid;
    p.gid = gid;
    p.mode = mode;
    p.path = path;
    return p;
}

ACL::UserInfo User(uint32_t uid, std::set<uint32_t> gids = {}) {
    ACL::UserInfo u;
    u.uid = uid;
    u.gids = gids;
    return u;
}

// set() returns 0 for malformed text too, so a parse that stopped early shows only in the text
// returned.
std::string Canonical(const std::string& text) {
    ACLRule r;
    EXPECT_EQ(r.set(text), 0);
    return r.get();
}

TEST(ACLRuleText, CanonicalForm) {
    // An empty out means the version is below zero, either read that way, as in "-2 0 0 ", or left
    // at -1 by an incomplete header. The 23-digit id fails the overflow test at its 20th digit, so
    // that entry is dropped and the count becomes 0.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        // Denying entry first; both ways of writing id -1 read alike.
        {"1 64 2 1 1026 116 6 1 0 8 4294967295 116 6 0 0 ",
         "1 64 2 8 4294967295 116 6 0 0 1 1026 116 6 1 0 "},
        {"1 64 2 1 1026 116 6 1 0 8 -1 116 6 0 0 ", "1 64 2 8 4294967295 116 6 0 0 1 1026 116 6 1 0 "},
        // Entries of other levels are dropped, and the count follows.
        {"1 0 2 1 5 116 6 1 3 4 7 116 6 1 0 ", "1 0 1 4 7 116 6 1 0 "},
        // Any non-zero allow value allows.
        {"1 0 1 1 5 116 6 7 0 ", "1 0 1 1 5 116 6 1 0 "},
        // Signed fields written signed.
        {"-2 0 0 ", ""},
        {"2 128 1 -1 0 -1 0 1 0 ", "2 128 1 -1 0 -1 0 1 0 "},
        {"", ""},
        // Hostile texts: only complete entries survive, huge counts allocate nothing.
        {"1 0 3 1 5 116 6 1 0 1 6 116", "1 0 1 1 5 116 6 1 0 "},
        {"1 0 4294967295 1 5 116 6 1 0 ", "1 0 1 1 5 116 6 1 0 "},
        {"1 0 2 1 5 116 6 1 0 1 x 116 6 1 0 ", "1 0 1 1 5 116 6 1 0 "},
        {"1 0 1 1 5 116 6 1 0x0 ", "1 0 0 "},
        {"1 0", ""},
        {"garbage", ""},
        {"1 0 1 1 99999999999999999999999 116 6 1 0 ", "1 0 0 "},
    };
    for (const Case& c : cases) EXPECT_EQ(Canonical(c.in), c.out) << "input: " << c.in;
}

TEST(ACLRuleText, EntriesAndDisplay) {
    ACLRule r;
    EXPECT_EQ(r.version(), -1);
    EXPECT_EQ(r.get(), "");
    // Flags 192 are 0x40 + 0x80, so both flag queries hold.
    r.set("1 192 2 1 1026 116 6 1 0 8 4294967295 116 6 0 2 ");
    EXPECT_TRUE(r.hasInheritedACL());
    EXPECT_TRUE(r.isGroupOwner());
    ASSERT_EQ(r.getEntryNum(), 2u);
    ACLRule::Entry e;
    // With two entries, index 2 is the first one out of range.
    EXPECT_EQ(r.getEntry(2, e), -1);
    // The denying entry comes first although the text lists it second. Its level 2 is kept in
    // memory; only get() leaves such entries out.
    ASSERT_EQ(r.getEntry(0, e), 0);
    EXPECT_FALSE(e.allow);
    EXPECT_EQ(e.level, 2u);
    EXPECT_EQ(r.toString(),
              "{{\"Type\": 8, \"ID\": 4294967295, \"Level\": 2, \"Permission\": 0x74, \"Inherit\": "
              "0x6, \"Allow\": False},{\"Type\": 1, \"ID\": 1026, \"Level\": 0, \"Permission\": "
              "0x74, \"Inherit\": 0x6, \"Allow\": True},}");

    // Duplicates stay; clear empties.
    r.addACE(e);
    // e still holds the denying entry fetched from index 0, so this added an exact duplicate.
    EXPECT_EQ(r.getEntryNum(), 3u);
    r.clear();
    EXPECT_EQ(r.getEntryNum(), 0u);
    EXPECT_EQ(r.get(), "");
    EXPECT_FALSE(r.hasInheritedACL());
}

TEST(ACLModeToPerm, DigitsPerClass) {
    // Digit 7 gives 0x74 | 0x58A | 0x1 = 0x5FF, and digit 5 lacks the write bits, leaving 0x75.
    EXPECT_EQ(ACL::mode_to_perm(0x755, "owner"), 0x5FF);
    EXPECT_EQ(ACL::mode_to_perm(0x755, "group"), 0x75);
    EXPECT_EQ(ACL::mode_to_perm(0x755, "others"), 0x75);
    EXPECT_EQ(ACL::mode_to_perm(0x642, "owner"), 0x5FE);
    EXPECT_EQ(ACL::mode_to_perm(0x642, "group"), 0x74);
    // Digit 2 alone gives the write bits. "other" and "others" both select the lowest digit.
    EXPECT_EQ(ACL::mode_to_perm(0x642, "other"), 0x58A);
    EXPECT_EQ(ACL::mode_to_perm(0x700, "other"), 0);
}

// The three answers are independent expectations: accessible also depends on the folders above, so
// a readable file can be inaccessible, and write permission alone can make an object accessible.
struct CheckCase {
    const char* what;
    std::vector<ACL::Privilege> chain;
    ACL::UserInfo user;
    bool readable;
    bool writable;
    bool accessible;
};

TEST(ACLChecks, TablesOfChains) {
    // Grants 117 (0x75) to everyone and hands it down to files only (inherit 2). It is not
    // inherit-only, so it also lets users pass the folder that carries it.
    const std::string everyone_read_files = "1 0 1 8 4294967295 117 2 1 0 ";
    // The texts use decimal: 116 is 0x74, 117 is 0x75, 394 is 0x18A and 8191 is 0x1FFF. Inherit 3
    // is inherit-only plus files, 6 is files and folders, and 10 and 14 add 0x8 to 2 and 6. In the
    // inherited deny case, level 1 settles the read bits 0x74 as denied; write needs 0x18A, which
    // shares no bit with them, so level 2 can still allow it.
    const CheckCase cases[] = {
        {"unix mode, owner", {Level(0, false, "", 1026, 100, 0x755)}, User(1026), true, true, true},
        {"unix mode, other user", {Level(0, false, "", 1026, 100, 0x755)}, User(2000), true, false, true},
        {"unix mode, group member", {Level(0, false, "", 1026, 100, 0x770)}, User(2000, {100}), true, true, true},
        {"mode 0x700, stranger", {Level(0, false, "", 1026, 100, 0x700)}, User(2000, {5}), false, false, false},
        {"folder needs traverse", {Level(0, true, "", 1026, 100, 0x744)}, User(2000), false, false, false},
        {"denied bit wins, nothing allows write",
         {Level(0, false, "1 0 2 1 2000 4 0 0 0 8 4294967295 116 0 1 0 ")}, User(2000), false, false, false},
        {"user entry allows all", {Level(0, false, "1 0 1 1 2000 8191 0 1 0 ")}, User(2000), true, true, true},
        {"group entry", {Level(0, false, "1 0 1 4 7 116 0 1 0 ")}, User(2000, {7}), true, false, true},
        {"owner entry by uid", {Level(0, false, "1 0 1 2 0 394 0 1 0 ", 2000)}, User(2000), false, true, true},
        {"owner entry by group (flag 0x80)",
         {Level(0, false, "1 128 1 2 0 116 0 1 0 ", 2000, 9)}, User(3000, {9}), true, false, true},
        {"unknown type never applies", {Level(0, false, "1 0 1 16 0 8191 0 1 0 ")}, User(0), false, false, false},
        {"inherit-only entry skipped on the object",
         {Level(0, false, "1 0 1 8 0 116 3 1 0 ")}, User(1), false, false, false},
        {"inherit-only entry counts from the parent",
         {Level(0, false, "1 64 0 "), Level(1, true, "1 0 1 8 0 116 3 1 0 ")}, User(1), true, false, false},
        {"parent entry for files reaches a file",
         {Level(0, false, "1 64 0 "), Level(1, true, everyone_read_files)}, User(1), true, false, true},
        {"parent entry for files skips a folder",
         {Level(0, true, "1 64 0 "), Level(1, true, everyone_read_files)}, User(1), false, false, false},
        {"parent's 0x74 for files: a file reads, but the parent lacks traverse",
         {Level(0, false, "1 64 0 "), Level(1, true, "1 0 1 8 0 116 2 1 0 ")}, User(1), true, false, false},
        {"parent's 0x74 for files: a folder does not read",
         {Level(0, true, "1 64 0 "), Level(1, true, "1 0 1 8 0 116 2 1 0 ")}, User(1), false, false, false},
        {"without flag 0x40 nothing is inherited",
         {Level(0, false, "1 0 0 "), Level(1, true, everyone_read_files)}, User(1), false, false, false},
        {"0x8 entry reaches the immediate child",
         {Level(0, false, "1 64 0 "), Level(1, true, "1 0 1 8 0 117 10 1 0 ")}, User(1), true, false, true},
        {"0x8 entry on level 2 does not reach level 0",
         {Level(0, false, "1 64 0 "), Level(1, true, "1 64 0 "), Level(2, true, "1 0 1 8 0 8191 14 1 0 ")},
         User(1), false, false, false},
        {"entry on level 2 reaches level 0 through flags 0x40",
         {Level(0, false, "1 64 0 "), Level(1, true, "1 64 0 "), Level(2, true, "1 0 1 8 0 8191 6 1 0 ")},
         User(1), true, true, true},
        {"inherited deny beats a later allow",
         {Level(0, false, "1 64 0 "), Level(1, true, "1 64 1 8 0 116 6 0 0 "),
          Level(2, true, "1 0 1 8 0 8191 6 1 0 ")},
         User(1), false, true, true},
        {"parent with unix mode contributes and ends the walk",
         {Level(0, false, "1 64 0 "), Level(1, true, "", 1026, 100, 0x755),
          Level(2, true, "1 0 1 8 0 8191 6 1 0 ")},
         User(1026), true, true, true},
        {"unix-mode parent granting nothing ends the walk",
         {Level(0, false, "1 64 0 "), Level(1, true, "", 1026, 100, 0x700),
          Level(2, true, "1 0 1 8 0 8191 6 1 0 ")},
         User(5), false, false, false},
        {"unix-mode parent for a group member",
         {Level(0, false, "1 64 0 "), Level(1, true, "", 1026, 100, 0x755)}, User(5, {100}), true, false, true},
        {"owner holds 0x1820 only", {Level(0, false, "1 0 0 ", 4)}, User(4), false, false, false},
        {"folder unreadable above a readable file",
         {Level(0, false, "", 1, 1, 0x777), Level(1, true, "", 9, 9, 0x700)}, User(1), true, true, false},
        {"write on a folder is enough to pass it",
         {Level(0, false, "", 1, 1, 0x777), Level(1, true, "1 0 1 8 0 394 0 1 0 ")}, User(1), true, true, true},
    };
    for (const CheckCase& c : cases) {
        // A fresh chain per row, since AddPrivilege only adds and levels of earlier rows would
        // remain.
        ACL acl;
        for (const auto& p : c.chain) acl.AddPrivilege(p);
        EXPECT_EQ(acl.IsReadable(c.user), c.readable) << c.what;
        EXPECT_EQ(acl.IsWritable(c.user), c.writable) << c.what;
        EXPECT_EQ(acl.IsAccessible(c.user, 0), c.accessible) << c.what;
    }
}

TEST(ACLChecks, EmptyChainAndBadLevels) {
    ACL acl;
    // There is no level 0 to inspect yet, so each check has to refuse before indexing the chain.
    EXPECT_FALSE(acl.IsReadable(User(0)));
    EXPECT_FALSE(acl.IsWritable(User(0)));
    EXPECT_FALSE(acl.IsAccessible(User(0), 0));
    // Mode 0x777 grants everything at level 0, so the refusals below can come only from level 1
    // being out of range.
    acl.AddPrivilege(Level(0, false, "", 0, 0, 0x777));
    EXPECT_FALSE(acl.CheckPermission(User(0), 0x74, 1));
    EXPECT_FALSE(acl.IsAccessible(User(0), 1));
    EXPECT_FALSE(acl.IsUnixMode(1));
    EXPECT_TRUE(acl.IsUnixMode(0));
}

TEST(ACLChain, KeptInLevelOrderAndEdited) {
    ACL acl;
    // Levels are added as 2, 0, 1, so the order seen below comes from sorting. The path "/"
    // belongs to the middle level here and "root" to the last, which lets the edits by path and by
    // root hit different records.
    acl.AddPrivilege(Level(2, true, "1 0 0 ", 0, 0, 0, "root"));
    acl.AddPrivilege(Level(0, false, "", 5, 6, 0x644, "/a/f"));
    acl.AddPrivilege(Level(1, true, "1 64 0 ", 0, 0, 0, "/"));
    ASSERT_EQ(acl.chain().size(), 3u);
    EXPECT_EQ(acl.chain()[0].path, "/a/f");
    EXPECT_EQ(acl.chain()[2].path, "root");

    // A level number that does not match the record changes nothing.
    acl.UpdateLevelInfo(0, Level(1, false, "x"));
    EXPECT_EQ(acl.chain()[0].path, "/a/f");
    // The whole record is replaced, and level 0 now has an ACL text with the inherited flag. The
    // access check further down relies on that.
    acl.UpdateLevelInfo(0, Level(0, false, "1 64 0 ", 7, 8, 0x600, "/a/g"));
    EXPECT_EQ(acl.chain()[0].path, "/a/g");
    EXPECT_EQ(acl.chain()[0].uid, 7u);

    ACLRule::Entry full = MakeEntry(ACLRule::kTypeUser, 1026, ACL_API::kPermFullControl, 6, true);
    acl.AddACE("/", full);
    // Flags 64 are kept and the count rises from 0 to 1; 8191 is kPermFullControl in decimal.
    EXPECT_EQ(acl.chain()[1].acl, "1 64 1 1 1026 8191 6 1 0 ");
    // No level has this path, so nothing changes.
    acl.AddACE("/nowhere", full);
    acl.AddACEToRoot(full);
    EXPECT_EQ(acl.chain()[2].acl, "1 0 1 1 1026 8191 6 1 0 ");
    // User 1026 does not own level 0, whose own list is empty. Reading is granted by the entry
    // inherited from level 1, and levels 1 and 2 each let the user pass through their own entry.
    EXPECT_TRUE(acl.IsAccessible(User(1026), 0));

    // Each ACL text ends in a space, which therefore shows before the comma.
    EXPECT_EQ(acl.ToString(),
              "{{\"Level\":0, \"Path\":/a/g, \"Type\":File, \"ACL\":1 64 0 , \"UID\":7, \"GID\":8, "
              "\"Unix Mode\":0x600}, "
              "{\"Level\":1, \"Path\":/, \"Type\":Dir, \"ACL\":1 64 1 1 1026 8191 6 1 0 , \"UID\":0, "
              "\"GID\":0, \"Unix Mode\":0x0}, "
              "{\"Level\":2, \"Path\":root, \"Type\":Dir, \"ACL\":1 0 1 1 1026 8191 6 1 0 , \"UID\":0, "
              "\"GID\":0, \"Unix Mode\":0x0}, }");

    // Levels without ACL text take no entries.
    ACL plain;
    // The path matches the one given to AddACE, so only the missing ACL text keeps the entry out.
    plain.AddPrivilege(Level(0, false, "", 1, 1, 0x600, "/"));
    plain.AddACE("/", full);
    plain.AddACEToRoot(full);
    EXPECT_EQ(plain.chain()[0].acl, "");

    acl.clear();
    EXPECT_TRUE(acl.chain().empty());
    acl.AddACEToRoot(full);
    // The level numbers agree, so the call gets as far as the empty-chain test, which shows that
    // an update never inserts a record.
    acl.UpdateLevelInfo(0, Level(0, false, ""));
    EXPECT_TRUE(acl.chain().empty());
}

}  // namespace
