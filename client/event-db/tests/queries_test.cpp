// Settings, the server's view, listings (as records and into a FileList),
// the inode map, hash look-ups and clear; on 200k rows the listings and
// look-ups read through an index and give the rows of the plain statements.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

#include "support/event_db_test_support.h"

namespace {

using evdbtest::SessionDB;

// Both helpers turn a listing into plain paths and keep the order in which it is delivered, so the
// tests can check order as well as content.
class Queries : public SessionDB {
protected:
    // The paths are whole ones, unlike those of walk(). conds holds extra SQL conditions that a
    // row must also meet.
    std::vector<std::string> childPaths(const std::string& folder, std::list<std::string> conds = {})
    {
        std::vector<DBFileInfo> out;
        // An expectation in a helper reports the failure but lets the helper go on, so a failed
        // listing also shows as a wrong result in the caller.
        EXPECT_EQ(db_->getEventWithoutRecursive(conds, folder.c_str(), out), 0);
        std::vector<std::string> paths;
        for (const DBFileInfo& r : out)
            paths.push_back(r.path.c_str());
        return paths;
    }
    // Reads the list from its end, and the paths are relative to the listed folder: /a/b listed
    // under /a is "/b".
    static std::vector<std::string> walk(const FileList& list)
    {
        std::vector<std::string> out;
        for (FileList::reverse_iterator it = list.rbegin(); it != list.rend(); ++it)
            out.push_back(it.path().c_str());
        return out;
    }
};

TEST_F(Queries, Settings)
{
    // The variables start at 99 so that a getter which returned 0 without writing anything would
    // be caught by the next check.
    uint64_t syncId = 99;
    uint32_t uid = 99;
    ustring text = "x";
    int value = 0;
    EXPECT_EQ(db_->getSyncId(syncId), 0);
    EXPECT_EQ(syncId, 0u);
    EXPECT_EQ(db_->getUid(uid), 0);
    EXPECT_EQ(uid, 0u);
    // A key with an empty value and a key that does not exist are different results: "group" gives
    // 0 and an empty text, "never" gives -1.
    EXPECT_EQ(db_->getConfigStrByKey("group", text), 0);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(db_->getConfigStrByKey("never", text), -1);
    EXPECT_EQ(db_->getConfigValueByKey("never", value), -1);

    EXPECT_EQ(db_->updateConfigStrByKey("never", "v"), 0) << "no row, nothing created";
    EXPECT_EQ(db_->getConfigStrByKey("never", text), -1);
    // The second argument is the starting value for a key with no row, and the step is applied to
    // it at once: 7 becomes 8. Once the row exists the argument has no effect, so one more
    // increment and two decrements lead through 9 and 8 to 7.
    EXPECT_EQ(db_->incConfigValueByKey("never", 7), 0);
    EXPECT_EQ(db_->getConfigValueByKey("never", value), 0);
    EXPECT_EQ(value, 8);
    EXPECT_EQ(db_->incConfigValueByKey("never", 7), 0);
    EXPECT_EQ(db_->decConfigValueByKey("never", 7), 0);
    EXPECT_EQ(db_->decConfigValueByKey("never", 7), 0);
    EXPECT_EQ(db_->getConfigValueByKey("never", value), 0);
    EXPECT_EQ(value, 7);
    // The same holds for a decrement: "other" starts from 0 and is stored as -1.
    EXPECT_EQ(db_->decConfigValueByKey("other", 0), 0);
    EXPECT_EQ(db_->getConfigValueByKey("other", value), 0);
    EXPECT_EQ(value, -1);

    // A value above 32 bits, 1099511627777, which would lose its upper part in a narrower integer
    // on the way in or out.
    EXPECT_EQ(db_->setSyncId((1ull << 40) + 1), 0);
    EXPECT_EQ(db_->getSyncId(syncId), 0);
    EXPECT_EQ(syncId, (1ull << 40) + 1);
    // A raise compares numbers, not text ("9" sorts after "10...").
    for (const auto& [raise, kept] : {std::pair<uint64_t, uint64_t>{9, (1ull << 40) + 1},
                                      {(1ull << 40) + 1, (1ull << 40) + 1},
                                      {(1ull << 40) + 2, (1ull << 40) + 2}}) {
        EXPECT_EQ(db_->raiseSyncId(raise), 0);
        EXPECT_EQ(db_->getSyncId(syncId), 0);
        EXPECT_EQ(syncId, kept) << "raised to " << raise;
    }
    // setSyncId writes what it is given, while raiseSyncId keeps the larger value. A caller that
    // must be able to go back to 0 needs the former.
    EXPECT_EQ(db_->setSyncId(0), 0) << "a reset still goes back";
    EXPECT_EQ(db_->getSyncId(syncId), 0);
    EXPECT_EQ(syncId, 0u);
    EXPECT_EQ(db_->setSyncId((1ull << 40) + 1), 0);
    // 4000000000 is above 2147483647, the largest signed 32-bit number, so the uid has to stay
    // unsigned or wider all the way through the text column.
    EXPECT_EQ(db_->updateUid(4000000000u), 0);
    EXPECT_EQ(db_->getUid(uid), 0);
    EXPECT_EQ(uid, 4000000000u);
    // Quotes, a semicolon and a comment mark must come back unchanged, as plain data.
    const ustring superNode = "a'b;\"c\" --";
    EXPECT_EQ(db_->updateConfigStrByKey("super_node", superNode), 0);
    EXPECT_EQ(db_->getConfigStrByKey("super_node", text), 0);
    EXPECT_EQ(text, superNode);
    EXPECT_EQ(db_->updateConfigValueByKey("is_admin", 1), 0);
    EXPECT_EQ(shell("SELECT key||'='||value FROM config_table WHERE key IN ('sync_id','uid','is_admin') ORDER BY "
                    "rowid;"),
              "sync_id=1099511627777\nuid=4000000000\nis_admin=1");
}

TEST_F(Queries, ServerViewPrefersServerFilterRows)
{
    DBFileInfo p = record("/p");
    DBFileInfo q = record("/Docs/q");
    ASSERT_EQ(db_->setEventInfo(p), 0);
    ASSERT_EQ(db_->setEventInfo(q), 0);
    // This row gives /p a second, different version on the server side. Its checksum, ids, owner
    // and inode all differ from the committed record, so the checks can tell which table answered.
    shell("INSERT INTO server_filter_table (isExist, fileType, filterType, syncID, maxSyncID, name, fileSize, "
          "fileModTime, fileCheckSum, path, unixUid, inode) VALUES (1, 0, 3, 77, 77, 'p', 9, 1, 'filtered', '/p', "
          "4, 12);");
    DBFileInfo out;
    ASSERT_EQ(db_->getServerEventByPath("/p", out), 1);
    EXPECT_EQ(out.fileCheckSum, ustring("filtered"));
    EXPECT_EQ(out.syncID, 77u);
    EXPECT_EQ(out.unixUid, 4u);
    EXPECT_EQ(out.inode, 12u);

    // With no filtered row for the path, the committed record answers, and its server-side
    // attributes are moved into the ordinary fields. The caller reads the same fields whichever
    // table the record came from.
    ASSERT_EQ(db_->getServerEventByPath("/Docs/q", out), 1);
    EXPECT_EQ(out.unixUid, q.serverUnixUid) << "the committed record shows its server-side owner";
    EXPECT_EQ(out.unixMode, q.serverUnixMode);
    EXPECT_EQ(out.execBit, q.serverExecBit);
    EXPECT_EQ(out.aclAttribute, q.serverAclAttribute);
    EXPECT_EQ(out.sharePrivRwList, q.serverSharePrivRwList);
    EXPECT_EQ(out.inode, 0u);
    EXPECT_EQ(out.serverUnixUid, 0u) << "server-side fields stay at their defaults";

    EXPECT_EQ(db_->getServerEventByPath("/docs/q", out), 0) << "exact, case-sensitive";
    std::vector<DBFileInfo> all;
    db_->getServerEventByPrefix("/docs", all);
    ASSERT_EQ(all.size(), 2u) << "/Docs and /Docs/q, case ignored";
    // Emptied so that the next size counts the rows of the second look-up alone.
    all.clear();
    // /p has a row in both tables but is counted once, as its filtered version.
    db_->getServerEventByPrefix("/", all);
    EXPECT_EQ(all.size(), 4u) << "/, /p (filtered row), /Docs, /Docs/q";
}

TEST_F(Queries, ConditionTable)
{
    for (const char* p : {"/Docs/x", "/docs/x", "/Docsy", "/a\\b/c", "/a\\bc/d"})
        ASSERT_EQ(db_->setEventInfo(record(p)), 0);
    // Marks one row as gone, so that the not-exist flag has something to find.
    shell("UPDATE event_table SET isExist = 0 WHERE path = '/Docsy';");
    // The flags add up: 1 takes the subtree, 2 only rows marked gone, 4 ignores case, so 5 is a
    // subtree in any case. Without 2 the existence is not tested, which is why /Docsy is still in
    // the listing of the root. The backslash in /a\b must be taken literally although LIKE uses it
    // for escaping, and /a\bc is not below it.
    struct Case {
        const char* path;
        int flags;
        const char* expected;
    } cases[] = {
        {"/Docs", 0, "/Docs"},
        {"/Docs", 4, "/Docs /docs"},
        {"/Docs", 1, "/Docs /Docs/x"},
        {"/Docs", 5, "/Docs /Docs/x /docs /docs/x"},
        {"/Docsy", 2, "/Docsy"},
        {"/Docs", 2, ""},
        {"/a\\b", 5, "/a\\b /a\\b/c"},
        {"/", 1, "/ /Docs /Docs/x /Docsy /a\\b /a\\b/c /a\\bc /a\\bc/d /docs /docs/x"},
    };
    for (const Case& c : cases) {
        std::vector<DBFileInfo> out;
        ASSERT_EQ(db_->getServerEvent(FileEventDB::GetConditions(c.path, c.flags), out), 0);
        std::vector<std::string> paths;
        for (const DBFileInfo& r : out)
            paths.push_back(r.path.c_str());
        // The conditions decide which rows match, not their order, so the paths are sorted before
        // they are compared.
        std::sort(paths.begin(), paths.end());
        std::string joined;
        for (const std::string& p : paths)
            joined += (joined.empty() ? "" : " ") + p;
        EXPECT_EQ(joined, c.expected) << c.path << " flags " << c.flags;
    }
    // GLOB has no escape character, so each special character is put into a bracket class of its
    // own; a lone closing bracket means nothing special and stays. LIKE patterns are escaped with
    // a backslash, which must then be doubled itself.
    EXPECT_EQ(FileEventDB::EscapeGlobString("a*b?[c]"), "a[*]b[?][[]c]");
    EXPECT_EQ(FileEventDB::EscapeLikeString("50%_off\\"), "50\\%\\_off\\\\");
    EXPECT_EQ(FileEventDB::EscapeString("it's"), "it''s");
    // %q doubles the quotes inside the text but adds none around it; the caller's format has to
    // supply those.
    EXPECT_EQ(FileEventDB::GetSQL("%d-%q", 5, "a'b"), "5-a''b");
    // The name is what follows the last slash: a path that ends in one has an empty name, and a
    // text without a slash is its own name.
    const std::pair<const char*, const char*> bases[] = {{"/a/b", "b"}, {"a", "a"}, {"/a/", ""}, {"/", ""}, {"", ""}};
    for (const auto& b : bases)
        EXPECT_EQ(BaseName(b.first), ustring(b.second)) << b.first;
}

TEST_F(Queries, ChildListings)
{
    // Together with the parent folders these four records make nine rows, the root included. The
    // sync id 20 is replaced below for the top-level rows.
    for (const char* p : {"/a/b/c", "/x", "/A/k", "/a_/m"})
        ASSERT_EQ(db_->setEventInfo(record(p, 0, 20)), 0);
    // Puts /x and /a under the limit of 10 used further down, and /A, /a_ and the root above it.
    shell("UPDATE event_table SET syncID = 5 WHERE path IN ('/x', '/a'); UPDATE event_table SET syncID = 50 WHERE "
          "path IN ('/A', '/a_', '/');");
    // Listings come in descending byte order, lower case before upper. The root's own row is part
    // of its listing, since "/" followed by nothing also fits the pattern.
    EXPECT_EQ(childPaths("/"), (std::vector<std::string>{"/x", "/a_", "/a", "/A", "/"}));
    EXPECT_EQ(childPaths("/a"), (std::vector<std::string>{"/a/b", "/A/k"})) << "ASCII case ignored";
    EXPECT_EQ(childPaths("/A"), (std::vector<std::string>{"/a/b", "/A/k"}));
    EXPECT_EQ(childPaths("/a_"), (std::vector<std::string>{"/a_/m"})) << "_ is literal";
    EXPECT_EQ(childPaths("/nothing"), std::vector<std::string>{});
    // An empty folder name lists nothing; it does not stand for the root.
    EXPECT_EQ(childPaths(""), std::vector<std::string>{});
    EXPECT_EQ(childPaths("/", {"path != '/x'"}), (std::vector<std::string>{"/a_", "/a", "/A", "/"}));

    StringBuffer pool;
    FileList children(pool);
    ASSERT_EQ(db_->getFileListWithoutRecursive(children, "/a"), 0);
    // The order follows the relative names, so /k comes before /b although the full path /A/k
    // sorts below /a/b.
    EXPECT_EQ(walk(children), (std::vector<std::string>{"/k", "/b"}));
    FileList deep(pool);
    ASSERT_EQ(db_->getFileList(deep, "/a"), 0);
    EXPECT_EQ(walk(deep), (std::vector<std::string>{"/b/c", "/b"})) << "case-sensitive, any depth";
    FileList root(pool);
    ASSERT_EQ(db_->getFileListWithoutRecursive(root, "/", 10), 0);
    EXPECT_EQ(walk(root), (std::vector<std::string>{"/x", "/a"})) << "only syncID <= 10";
    FileList rootAll(pool);
    ASSERT_EQ(db_->getFileList(rootAll, "/"), 0);
    // Nine rows less the root. Unlike getEventWithoutRecursive, the FileList form leaves the
    // root's row out.
    EXPECT_EQ(walk(rootAll).size(), 8u) << "every row but the root itself";

    // Attributes: local mtime, size and the ACL hash.
    FileList attrs(pool);
    ASSERT_EQ(db_->getFileListWithoutRecursive(attrs, "/a/b"), 0);
    FileList::reverse_iterator it = attrs.rbegin();
    ASSERT_TRUE(it != attrs.rend());
    EXPECT_EQ(it.path(), ustring("/c"));
    EXPECT_EQ(it.attribute().mtime, 222u);
    EXPECT_EQ(it.attribute().size, 1000u + 6);
    EXPECT_EQ(it.attribute().hash, ustring("aclh/a/b/c"));
}

// The ordered read of a folder's children against the pattern listing, over
// names that sit around a folder's subtree in byte order (" ", "-", "." and
// "!" before "/", "0" right after it), LIKE's own characters, ASCII case
// spellings of the folder (and more of them than are read range by range),
// a name only a descendant's path spells, and non-ASCII names, whose case
// LIKE does not fold.
TEST_F(Queries, OrderedChildrenAgreeWithThePatternListing)
{
    // The paths are written straight into the table, so parents are not created: /only/deep/er is
    // there while /only and /only/deep have no rows. A listing must not make up an entry for them.
    const char* const paths[] = {
        "/", "/a", "/a b", "/a b/x", "/a-b", "/a-b/y", "/a.b", "/a!", "/a/b", "/a/b/c", "/a/b/c/d", "/a/b0",
        "/a/b c", "/a/b-c/e", "/a/b.", "/a0", "/a0/z", "/A", "/A/k", "/A/b/q", "/a%", "/a%/p", "/a_", "/a_/m",
        "/aB/n", "/a/B", "/a/", "/\xC3\xA9", "/\xC3\xA9/f", "/\xC3\x89/g", "/E/g", "/only/deep/er", "/a/\x7F",
        "/a/\xC3\xA9", "/b", "/b/a b", "/b/a/x", "/b/a-b",
    };
    std::string sql = "BEGIN;";
    int id = 0;
    for (const char* p : paths) {
        // Each row gets its own number as sync id and size, so a listing that pairs a path with
        // another row's values fails the comparison.
        const std::string n = std::to_string(++id);
        sql += "INSERT INTO event_table (fileType, isExist, syncID, maxSyncID, fileSize, fileModTime, "
               "localFileModTime, fileCheckSum, path) VALUES (0, 1, " +
               n + ", " + n + ", " + n + ", 1, 1, 'sum', '" + p + "');";
    }
    // Every spelling of /abcdef, 64 of them, each with a child.
    sql += "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < 63) INSERT INTO event_table "
           "(fileType, isExist, syncID, maxSyncID, fileSize, fileModTime, localFileModTime, fileCheckSum, path) "
           "SELECT 0, 1, 500 + i, 500 + i, 0, 1, 1, 'sum', '/' || "
           "(CASE WHEN i & 1 THEN 'A' ELSE 'a' END) || (CASE WHEN i & 2 THEN 'B' ELSE 'b' END) || "
           "(CASE WHEN i & 4 THEN 'C' ELSE 'c' END) || (CASE WHEN i & 8 THEN 'D' ELSE 'd' END) || "
           "(CASE WHEN i & 16 THEN 'E' ELSE 'e' END) || (CASE WHEN i & 32 THEN 'F' ELSE 'f' END) || '/x' || i "
           "FROM k; COMMIT; SELECT count(*) FROM event_table;";
    // The bits of i choose the case of the six letters: 0 gives /abcdef/x0, 5 gives /AbCdef/x5 and
    // 63 gives /ABCDEF/x63. The total also proves that the whole batch went in, no path being
    // refused as a duplicate.
    ASSERT_EQ(shell(sql), std::to_string(sizeof(paths) / sizeof(paths[0]) + 64));

    // Some of these folders have no row of their own: /e reaches /E/g only by case, and /abcdef
    // only through its 64 spellings. The two spellings of the accented letter in the path table
    // must stay apart. The last two entries should list nothing.
    const char* const folders[] = {"/", "/a", "/A", "/a b", "/a-b", "/a/b", "/a/b/c", "/a%", "/a_", "/aB", "/b",
                                   "/b/a", "/\xC3\xA9", "/e", "/only", "/only/deep", "/abcdef", "/nothing", ""};
    for (const char* folder : folders) {
        std::vector<DBFileInfo> pattern;
        ASSERT_EQ(db_->getEventWithoutRecursive({}, folder, pattern), 0) << folder;
        std::string expected;
        // getEventWithoutRecursive delivers in descending order and readChildren in ascending
        // order, so the first listing is walked backwards to make the two comparable.
        for (auto it = pattern.rbegin(); it != pattern.rend(); ++it)
            expected += std::string(it->path.c_str()) + ":" + std::to_string(it->syncID) + ":" +
                        std::to_string(it->fileSize) + " ";
        std::string ordered;
        ASSERT_EQ(db_->readChildren(folder, [&](const DBFileInfo& r) {
            ordered += std::string(r.path.c_str()) + ":" + std::to_string(r.syncID) + ":" +
                       std::to_string(r.fileSize) + " ";
        }), 0) << folder;
        EXPECT_EQ(ordered, expected) << folder;
    }
    // Read several at a time, in one transaction: the same listings, in the
    // folders' order, however many records end a read; a folder with more
    // spellings than are read range by range ends a read and starts the
    // next one alone.
    std::vector<ustring> all;
    std::vector<std::string> one_by_one;
    for (const char* folder : folders) {
        all.push_back(folder);
        one_by_one.emplace_back();
        db_->readChildren(folder, [&](const DBFileInfo& r) { one_by_one.back() += std::string(r.path.c_str()) + " "; });
    }
    // The number of records that ends a read changes only where the work is cut. With 1 a read
    // stops early, with 1000 it goes as far as it can, and the joined result has to be the same.
    for (size_t enough : {size_t(1), size_t(5), size_t(1000)}) {
        std::vector<std::string> batched;
        std::vector<int> counts;
        for (size_t start = 0; start < all.size();) {
            // Each call gets the folders not yet read and returns how many it finished, so the
            // next call starts that much further on. The index given to the callback counts from
            // the start of rest, which is why start is added to it.
            const std::vector<ustring> rest(all.begin() + start, all.end());
            batched.resize(all.size());
            const int n = db_->readChildrenOfEach(rest, enough, [&](size_t i, const DBFileInfo& r) {
                batched[start + i] += std::string(r.path.c_str()) + " ";
            });
            // A call that finished no folder would leave start where it is and this loop would not
            // end, so at least one folder a call is part of the contract.
            ASSERT_GE(n, 1) << enough;
            counts.push_back(n);
            start += size_t(n);
        }
        EXPECT_EQ(batched, one_by_one) << enough;
        // Of the 19 folders, the first 16 fit into one read, /abcdef with its 64 spellings is the
        // seventeenth and goes alone, and the last two follow together.
        if (enough == 1000)
            EXPECT_EQ(counts, (std::vector<int>{16, 1, 2})) << "/abcdef is read apart";
    }
    // An empty request is no failure: nothing is read and the count is 0.
    EXPECT_EQ(db_->readChildrenOfEach({}, 1, [](size_t, const DBFileInfo&) {}), 0);

    // Spot checks that the table above compares listings worth comparing.
    std::vector<std::string> a;
    db_->readChildren("/a", [&](const DBFileInfo& r) { a.push_back(r.path.c_str()); });
    // Children of /A and /a come as one listing in ascending byte order. Deeper rows such as
    // /a/b-c/e and /A/b/q are left out, and the odd row "/a/" counts as a child with an empty
    // name.
    EXPECT_EQ(a, (std::vector<std::string>{"/A/k", "/a/", "/a/B", "/a/b", "/a/b c", "/a/b.", "/a/b0", "/a/\x7F",
                                           "/a/\xC3\xA9"}));
    size_t spellings = 0;
    db_->readChildren("/ABCDEF", [&](const DBFileInfo&) { ++spellings; });
    EXPECT_EQ(spellings, 64u);

    FileEventDB closed;
    EXPECT_EQ(closed.readChildren("/", [](const DBFileInfo&) {}), -1) << "a database never opened";
    EXPECT_EQ(closed.readChildrenOfEach({"/"}, 1, [](size_t, const DBFileInfo&) {}), -1);
}

TEST_F(Queries, InodesAreWhole64BitValuesAndZeroFindsNothing)
{
    ASSERT_EQ(db_->setEventInfo(record("/f")), 0);
    ASSERT_EQ(db_->setEventInfo(record("/g")), 0);
    // 4294967301, whose low 32 bits are 5, the inode given to /g next. A column or variable cut to
    // 32 bits would mix the two files up.
    const uint64_t big = (1ull << 32) + 5;
    ASSERT_EQ(db_->setPathInode("/f", big), 0);
    ASSERT_EQ(db_->setPathInode("/g", 5), 0);
    // Setting the inode of a path with no row changes nothing and still returns 0.
    EXPECT_EQ(db_->setPathInode("/none", 9), 0);
    ustring path;
    ASSERT_EQ(db_->getPathByInode(big, path), 0);
    EXPECT_EQ(path, ustring("/f"));
    ASSERT_EQ(db_->getPathByInode(5, path), 0);
    EXPECT_EQ(path, ustring("/g")) << "the low 32 bits do not name /f";
    // SQLite integers are signed 64-bit, so the largest unsigned value has to survive the
    // conversion in both directions.
    ASSERT_EQ(db_->setPathInode("/g", UINT64_MAX), 0);
    ASSERT_EQ(db_->getPathByInode(UINT64_MAX, path), 0);
    EXPECT_EQ(path, ustring("/g"));
    path = "unchanged";
    // /g gave up inode 5 above, so it finds nothing now. This look-up returns 0 for found and -1
    // for not found, unlike the hash look-ups with their 1 and 0, and leaves the caller's path as
    // it was.
    EXPECT_EQ(db_->getPathByInode(5, path), -1);
    EXPECT_EQ(db_->getPathByInode(0, path), -1) << "the folder rows have inode 0, yet 0 names no file";
    EXPECT_EQ(path, ustring("unchanged"));
}

// A record written with its inode is found by it, the first version and a
// later one alike.
TEST_F(Queries, ARecordWrittenWithItsInodeIsFoundByIt)
{
    const uint64_t first = (1ull << 33) + 7, later = 11;
    ustring path;
    ASSERT_EQ(db_->setEventInfo(record("/f"), &first), 0);
    ASSERT_EQ(db_->getPathByInode(first, path), 0);
    EXPECT_EQ(path, ustring("/f"));
    // Writing the record again replaces the inode, so the first one must stop finding the file.
    ASSERT_EQ(db_->setEventInfo(record("/f"), &later), 0);
    ASSERT_EQ(db_->getPathByInode(later, path), 0);
    EXPECT_EQ(path, ustring("/f"));
    EXPECT_EQ(db_->getPathByInode(first, path), -1);
}

TEST_F(Queries, HashLookupsAndClear)
{
    DBFileInfo a = record("/a");
    a.fileCheckSum = "h1";
    a.macHash = "m1";
    a.aclHash = "acl1";
    a.aclAttribute = "everyone:r";
    a.sharePrivHash = "sp1";
    a.sharePrivRoList = "ro-users";
    ASSERT_EQ(db_->setEventInfo(a), 0);
    DBFileInfo gone = record("/gone");
    gone.fileCheckSum = "h2";
    ASSERT_EQ(db_->setEventInfo(gone), 0);
    // Only the existence changes; the checksum h2 stays in the row, so the look-up has to test
    // isExist to pass it over.
    shell("UPDATE event_table SET isExist = 0 WHERE path = '/gone';");
    ustring text;
    EXPECT_EQ(db_->getFilePathByHash("h1", text), 1);
    EXPECT_EQ(text, ustring("/a"));
    EXPECT_EQ(db_->getFilePathByHash("h2", text), 0) << "isExist 0 rows are not copies";
    EXPECT_EQ(db_->getMacAttributeByHash("m1", text), 1);
    EXPECT_EQ(text, ustring("/a"));
    // This look-up and the next return the stored attributes for a hash, not a path: the ACL text
    // here, the share privilege fields below.
    EXPECT_EQ(db_->getVantACLByHash("acl1", text), 1);
    EXPECT_EQ(text, ustring("everyone:r"));
    DBFileInfo sp;
    // Set beforehand to show that only the share privilege fields are filled in and the rest of
    // the caller's record is left alone.
    sp.path = "kept";
    EXPECT_EQ(db_->getSharePrivilegeByHash("sp1", sp), 1);
    EXPECT_EQ(sp.sharePrivRoList, ustring("ro-users"));
    EXPECT_EQ(sp.sharePrivDisabled, 1u);
    EXPECT_EQ(sp.path, ustring("kept"));
    EXPECT_EQ(db_->DumpEventTable(), 0);

    // Gives the recycle bin a row, to see what clear() does with it.
    shell("INSERT INTO recycle_bin_table (path, fileSize, fileCheckSum, time) VALUES ('/r', 1, 'c', 5);");
    ASSERT_EQ(db_->clear(), 0);
    // The four counts are written one after another: no event rows, no scan paths, eight settings,
    // and the one recycle bin row, which clear() leaves in place.
    EXPECT_EQ(shell("SELECT (SELECT count(*) FROM event_table)||(SELECT count(*) FROM scan_path_table)||"
                    "(SELECT count(*) FROM config_table)||(SELECT count(*) FROM recycle_bin_table);"),
              "0081");
}

TEST_F(Queries, ConcurrentWritersAndReadersSeeWholeRecords)
{
    const int kThreads = 4, kEach = 60;
    std::vector<std::thread> threads;
    std::mutex m;
    int failures = 0;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string top = "/t" + std::to_string(t);
                // Each thread works below its own top folder, so the threads compete for the
                // database but not for the same file records. The five subfolders are shared by
                // the files of one thread and are created along with the first of them.
                const std::string p = top + "/d" + std::to_string(i % 5) + "/f" + std::to_string(i);
                DBFileInfo r;
                bool ok = db_->setEventInfo(record(p, 0, uint64_t(i))) == 0;
                ok = ok && db_->getEventInfo(p.c_str(), r) == 1 && r.path == ustring(p.c_str());
                // The top folder is read as well, because it was written as a side effect of the
                // file's record and must be visible together with it.
                ok = ok && db_->getEventInfo(top.c_str(), r) == 1 && r.fileType == DBFileInfo::TYPE_DIR;
                if (!ok) {
                    // The count is a plain int, so it is changed under the mutex; it is read
                    // without one only after the threads have been joined.
                    std::lock_guard<std::mutex> g(m);
                    ++failures;
                }
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
    // One root, and for each of the 4 threads a top folder, 5 subfolders and 60 files: 1 + 4 * 66
    // = 265 rows.
    EXPECT_EQ(shell("SELECT count(*) FROM event_table;"), std::to_string(1 + kThreads * (1 + 5 + kEach)));
}

// -- On 200k rows: index use and the plain statements' rows --------------------

struct FullScans {
    // Guards the records below, because the profiler runs on whichever thread finishes a
    // statement.
    std::mutex m;
    std::vector<std::pair<std::string, int>> statements;  // SQL and its full-scan steps
    int vm_steps = 0;                                      // of every statement since the last clear
};
// The hook is installed with no context pointer, so this global leads it to the running fixture.
// While it is null, finished statements are not recorded.
FullScans* g_scans = nullptr;

// SQLite calls this when a statement has finished, with the statement as the third argument.
int profile(unsigned type, void*, void* p, void*)
{
    if (type == SQLITE_TRACE_PROFILE && g_scans) {
        sqlite3_stmt* st = static_cast<sqlite3_stmt*>(p);
        std::lock_guard<std::mutex> g(g_scans->m);
        // The last argument 0 reads a counter without resetting it, so a prepared statement that
        // is run again reports its running total.
        g_scans->statements.emplace_back(sqlite3_sql(st), sqlite3_stmt_status(st, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0));
        g_scans->vm_steps += sqlite3_stmt_status(st, SQLITE_STMTSTATUS_VM_STEP, 0);
    }
    return 0;
}

// Runs on every connection opened in this process: the engine's gets the
// profiler, which records how many full-scan steps each statement took.
int installProfiler(sqlite3* db, const char**, const sqlite3_api_routines*)
{
    sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, profile, nullptr);
    return SQLITE_OK;
}

class LargeTable : public SessionDB {
protected:
    void SetUp() override
    {
        SessionDB::SetUp();
        // The database is closed for the bulk load and opened again at the end of this function,
        // because the profiler is attached only to connections opened after it is registered.
        db_->destroy();
        // 200k rows: /big with 10^4 children, 19 other folders of 10^4 files
        // below /d<k>/sub, mixed-case spellings, hashes and inodes.
        ASSERT_EQ(shell("BEGIN;"
                        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 199996) "
                        "INSERT INTO event_table (fileType, isExist, syncID, maxSyncID, fileSize, fileModTime, "
                        "localFileModTime, fileCheckSum, path, macHash, inode) SELECT 0, 1, i % 100, i % 100, i, 1, 1, "
                        "'sum' || i, CASE WHEN i < 10000 THEN '/big/f' || i ELSE '/d' || (i / 10000) || "
                        "'/sub/f' || i END, 'mac' || i, i + 1 FROM n;"
                        "INSERT INTO event_table (fileType, isExist, syncID, maxSyncID, fileSize, fileModTime, "
                        "localFileModTime, fileCheckSum, path) VALUES (1, 1, 0, 0, 0, 0, 0, '', '/'), "
                        "(1, 1, 0, 0, 0, 0, 0, '', '/big'), (1, 1, 0, 0, 0, 0, 0, '', '/BIG'), "
                        "(0, 1, 0, 0, 0, 0, 0, '', '/Big/odd');"
                        "COMMIT; SELECT count(*) FROM event_table;"),
                  "200001");
        // Set before the database is opened, so that the profiler has a place to record from the
        // first statement on.
        g_scans = &scans_;
        // The registration takes a plain function pointer, hence the cast; SQLite calls the
        // function with the three arguments it is declared with.
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(installProfiler));
        ASSERT_EQ(db_->initialize(dbPath_.c_str()), 0);
    }
    void TearDown() override
    {
        // The hook must be withdrawn, or later tests in the process would get it too. The pointer
        // is cleared before the database is closed and before scans_ is destroyed, so a late
        // statement cannot write into a dead fixture.
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(installProfiler));
        g_scans = nullptr;
        SessionDB::TearDown();
    }
    // Full-scan steps of the statements run by `call`, SQL mentioning event_table only.
    int fullScanSteps(const std::function<void()>& call, std::string* which)
    {
        {
            // The lock is held only while clearing. The profiler takes the same mutex during
            // call(), so keeping it across the call would block for good.
            std::lock_guard<std::mutex> g(scans_.m);
            scans_.statements.clear();
        }
        call();
        std::lock_guard<std::mutex> g(scans_.m);
        int steps = 0;
        // The sum covers each statement recorded during the call, and the text of those that
        // scanned goes to which for the failure message.
        for (const auto& s : scans_.statements) {
            if (s.second > 0)
                *which += s.first + "; ";
            steps += s.second;
        }
        return steps;
    }
    // Virtual machine steps of the statements run by `call`: an index that
    // leads to every row (isExist) is no full scan but reads as many.
    int vmSteps(const std::function<void()>& call)
    {
        {
            // Locked only for the reset, for the same reason as in fullScanSteps.
            std::lock_guard<std::mutex> g(scans_.m);
            scans_.statements.clear();
            scans_.vm_steps = 0;
        }
        call();
        std::lock_guard<std::mutex> g(scans_.m);
        return scans_.vm_steps;
    }
    // g_scans points here from SetUp to TearDown.
    FullScans scans_;
};

TEST_F(LargeTable, ListingsAndLookupsReadThroughAnIndex)
{
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    std::vector<DBFileInfo> records;
    StringBuffer pool;
    // Three separate lists, because list and list2 are counted further down and must hold the rows
    // of one call each.
    FileList list(pool), list2(pool), list3(pool);
    ustring text;
    DBFileInfo info;
    // The order of the last three cases matters: the record is created below /d9/sub/new, the
    // rename moves that folder, and the removal takes it away under its new name.
    const Case cases[] = {
        {"getEventWithoutRecursive", [&] { db_->getEventWithoutRecursive({}, "/big", records); }},
        {"readChildren", [&] { db_->readChildren("/big", [](const DBFileInfo&) {}); }},
        {"readChildren of the root", [&] { db_->readChildren("/", [](const DBFileInfo&) {}); }},
        {"getFileListWithoutRecursive", [&] { db_->getFileListWithoutRecursive(list, "/big"); }},
        {"getFileListWithoutRecursive by sync id", [&] { db_->getFileListWithoutRecursive(list2, "/d3/sub", 50); }},
        {"getFileList", [&] { db_->getFileList(list3, "/d7"); }},
        {"getEventInfo", [&] { db_->getEventInfo("/d3/sub/f30001", info); }},
        {"getServerEventByPath", [&] { db_->getServerEventByPath("/d3/sub/f30001", info); }},
        {"getServerEventByPrefix", [&] { db_->getServerEventByPrefix("/D5/SUB", records); }},
        {"getPathByInode", [&] { db_->getPathByInode(12345, text); }},
        {"getFilePathByHash", [&] { db_->getFilePathByHash("sum777", text); }},
        {"getMacAttributeByHash", [&] { db_->getMacAttributeByHash("mac777", text); }},
        {"setEventInfo", [&] { db_->setEventInfo(record("/d9/sub/new/file")); }},
        {"renameLocalEventInfo", [&] { db_->renameLocalEventInfo("/d9/sub/new", "/d9/sub/newer", 0, 0); }},
        {"commitRemove", [&] { db_->commitRemove("/d9/sub/newer"); }},
    };
    for (const Case& c : cases) {
        std::string which;
        EXPECT_EQ(fullScanSteps(c.call, &which), 0) << c.name << ": " << which;
    }
    // The profiler does see a scan: the schema has no index on aclHash.
    std::string which;
    // Without this check the zeros above would also pass if the profiler were not attached at all.
    // A look-up by a hash that does not exist has to go through the whole table.
    EXPECT_GT(fullScanSteps([&] { db_->getVantACLByHash("none", text); }, &which), 100000);

    // The same rows as the plain statements.
    records.clear();
    db_->getEventWithoutRecursive({}, "/big", records);
    // LIKE ignores ASCII case, so the plain statement counts /Big/odd as well, and the second
    // pattern keeps deeper rows out.
    EXPECT_EQ(records.size(),
              size_t(std::stoi(shell("SELECT count(*) FROM event_table WHERE path LIKE '/big/%' AND path NOT LIKE "
                                     "'/big/%/%';"))));
    EXPECT_EQ(records.size(), 10001u) << "/big/f*, /Big/odd";
    size_t n = 0;
    for (FileList::reverse_iterator it = list.rbegin(); it != list.rend(); ++it)
        ++n;
    EXPECT_EQ(n, 10001u);
    n = 0;
    for (FileList::reverse_iterator it = list2.rbegin(); it != list2.rend(); ++it)
        ++n;
    // The folder holds f30000 to f39999 with sync ids i % 100, and 51 of each hundred are at most
    // 50, so both sides come to 5100.
    EXPECT_EQ(std::to_string(n), shell("SELECT count(*) FROM event_table WHERE isExist = 1 AND syncID <= 50 AND path "
                                       "LIKE '/d3/sub/%' AND path NOT LIKE '/d3/sub/%/%';"));
    records.clear();
    db_->getServerEventByPrefix("/D5/SUB", records);
    // Found although the prefix is spelled in upper case. The size is that of the files f50000 to
    // f59999 alone, as /d5/sub has no row.
    EXPECT_EQ(records.size(), 10000u);
}

// A look-up of one row reads a handful, found or not: the download asks for
// a local copy of every file's content before it fetches the file.
TEST_F(LargeTable, LookupsOfOneRowReadAHandful)
{
    ustring text;
    DBFileInfo info;
    // Look-ups that find nothing are included because they cannot stop at a first match: a poor
    // plan would go on through the 200k rows.
    const struct {
        const char* name;
        std::function<int()> call;
        int found;
    } cases[] = {
        {"getFilePathByHash", [&] { return db_->getFilePathByHash("sum199000", text); }, 1},
        {"getFilePathByHash, no such content", [&] { return db_->getFilePathByHash("nosuch", text); }, 0},
        {"getMacAttributeByHash, no such content", [&] { return db_->getMacAttributeByHash("nosuch", text); }, 0},
        {"getEventInfo, no such path", [&] { return db_->getEventInfo("/d3/sub/nosuch", info); }, 0},
    };
    for (const auto& c : cases) {
        int found = -1;
        // Full-scan steps would not reveal a walk along an index that leads to every row, so the
        // virtual machine steps are limited instead. Even a few steps for each row would go far
        // beyond 1000.
        EXPECT_LT(vmSteps([&] { found = c.call(); }), 1000) << c.name;
        EXPECT_EQ(found, c.found) << c.name;
    }
}

}  // namespace
