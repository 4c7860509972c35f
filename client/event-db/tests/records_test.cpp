// Event records: writing with parent folders and signature moves, reading,
// subtree removal and rename; every failure leaves the database (and the
// signature files) as they were; hostile paths and hashes change no
// statement; moved signatures stay valid for rdiff.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "Logger.h"
#include "RsFileReader.h"
#include "support/event_db_test_support.h"

namespace {

using evdbtest::exists;
using evdbtest::quote;
using evdbtest::readFile;
using evdbtest::run;
using evdbtest::SessionDB;
using evdbtest::writeFile;

class Records : public SessionDB {
protected:
    // A file of `size` pseudo-random bytes and its signature made by the
    // engine's delta library, as the transfer handlers make them.
    std::string makeSignedFile(const std::string& name, size_t size, uint32_t seed)
    {
        std::string data(size, '\0');
        uint32_t x = seed;
        for (char& c : data) {
            x = x * 1103515245u + 12345u;
            c = char(x >> 16);
        }
        const std::string file = dir_ + "/" + name, sig = dir_ + "/" + name + ".sig";
        writeFile(file, data);
        SimpleFileReader reader;
        reader.setFile(file.c_str());
        reader.setSignature(sig.c_str(), 512, 8);
        EXPECT_EQ(reader.readFile(), 0);
        return sig;
    }
    // rdiff makes a delta from `sig` to `changed` and applies it to `basis`
    // (-f: rdiff asks for it to accept MD4 signatures and to overwrite):
    // the result is `changed` when `sig` is a valid signature of `basis`.
    void expectRdiffSignatureOf(const std::string& sig, const std::string& basis)
    {
        const std::string changed = dir_ + "/changed", delta = dir_ + "/delta", out = dir_ + "/out";
        std::string data = readFile(basis);
        ASSERT_GT(data.size(), 3000u);
        data.insert(1500, "inserted text");
        writeFile(changed, data);
        int status = -1;
        run("rdiff -f delta " + quote(sig) + " " + quote(changed) + " " + quote(delta) + " 2>&1", &status);
        ASSERT_EQ(status, 0) << "rdiff refused the signature " << sig;
        run("rdiff -f patch " + quote(basis) + " " + quote(delta) + " " + quote(out) + " 2>&1", &status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(readFile(out), data);
        EXPECT_LT(readFile(delta).size(), data.size() / 2) << "the delta reuses the basis";
    }
    std::string row(const std::string& path, const std::string& cols)
    {
        return shell("SELECT " + cols + " FROM event_table WHERE path = '" + path + "';");
    }
};

TEST_F(Records, WritingCreatesAndRaisesParentFolders)
{
    ASSERT_EQ(db_->setEventInfo(record("/a/b/c", 0, 40)), 0);
    EXPECT_EQ(paths(), "/ /a /a/b /a/b/c");
    const std::string folderCols =
        "isExist, syncID, maxSyncID, fileType, fileSize, fileCheckSum, inode, fileModTime, localFileModTime, execBit, "
        "serverExecBit, unixMode, serverUnixMode, unixUid, macHash";
    for (const char* p : {"/a/b", "/a", "/"})
        EXPECT_EQ(row(p, folderCols), "1|0|40|1|0||0|111|222|1|1|1877|1877|0|") << p;

    // An existing folder is raised, never lowered.
    shell("UPDATE event_table SET maxSyncID = 50 WHERE path = '/a'; UPDATE event_table SET maxSyncID = 30 WHERE "
          "path = '/';");
    ASSERT_EQ(db_->setEventInfo(record("/a/b/d", 0, 45)), 0);
    EXPECT_EQ(row("/a", "maxSyncID"), "50");
    EXPECT_EQ(row("/", "maxSyncID"), "45");
    EXPECT_EQ(row("/a/b", "maxSyncID"), "45");
    ASSERT_EQ(db_->setEventInfo(record("/top", 1, 5)), 0);
    EXPECT_EQ(row("/", "maxSyncID"), "45");
    ASSERT_EQ(db_->setEventInfo(record("/", 1, 7)), 0) << "the root has no ancestors";
    EXPECT_EQ(row("/", "maxSyncID"), "7");
}

TEST_F(Records, AFolderRewrittenFromAnOlderListingKeepsItsRaisedMaxId)
{
    // The folder is sent (102), a file in it is sent (111), then a listing
    // read between the two is written back for the folder.
    ASSERT_EQ(db_->setEventInfo(record("/photos", 1, 102)), 0);
    ASSERT_EQ(db_->setEventInfo(record("/photos/big.raw", 0, 111)), 0);
    struct Case {
        const char* what;
        int type;
        uint64_t syncID, maxSyncID;
        const char* kept;
    } cases[] = {
        {"the same folder from an older listing", 1, 102, 102, "111"},
        {"the same folder, a newer max id", 1, 102, 130, "130"},
        {"a new folder at the path", 1, 140, 140, "140"},
        {"a file in its place", 0, 150, 150, "150"},
    };
    for (const Case& c : cases) {
        DBFileInfo r = record("/photos", c.type, c.maxSyncID);
        r.syncID = c.syncID;
        ASSERT_EQ(db_->setEventInfo(r), 0) << c.what;
        EXPECT_EQ(row("/photos", "maxSyncID"), c.kept) << c.what;
    }
}

TEST_F(Records, ReadBackAndRewriteKeepsTheRow)
{
    DBFileInfo w = record("/doc.txt");
    w.inode = (1ull << 40) + 3;
    w.localMtimeNs = 1700000000123456789;
    ASSERT_EQ(db_->setEventInfo(w), 0);
    const int64_t id = rowId("/doc.txt");
    DBFileInfo r;
    ASSERT_EQ(db_->getEventInfo("/doc.txt", r), 1);
    EXPECT_EQ(r.isExist, 1);
    EXPECT_EQ(r.syncID, w.syncID);
    EXPECT_EQ(r.maxSyncID, w.maxSyncID);
    EXPECT_EQ(r.fileType, w.fileType);
    EXPECT_EQ(r.fileSize, w.fileSize);
    EXPECT_EQ(r.fileCheckSum, w.fileCheckSum);
    EXPECT_EQ(r.fileModTime, w.fileModTime);
    EXPECT_EQ(r.localFileModTime, w.localFileModTime);
    EXPECT_EQ(r.execBit, w.execBit);
    EXPECT_EQ(r.macHash, w.macHash);
    EXPECT_EQ(r.unixUid, w.unixUid);
    EXPECT_EQ(r.unixGid, w.unixGid);
    EXPECT_EQ(r.unixMode, w.unixMode);
    EXPECT_EQ(r.serverUnixUid, w.serverUnixUid);
    EXPECT_EQ(r.serverUnixMode, w.serverUnixMode);
    EXPECT_EQ(r.aclAttribute, w.aclAttribute);
    EXPECT_EQ(r.aclHash, w.aclHash);
    EXPECT_EQ(r.serverAclHash, w.serverAclHash);
    EXPECT_EQ(r.serverAclAttribute, w.serverAclAttribute);
    EXPECT_EQ(r.sharePrivDisabled, w.sharePrivDisabled);
    EXPECT_EQ(r.sharePrivDenyList, w.sharePrivDenyList);
    EXPECT_EQ(r.sharePrivHash, w.sharePrivHash);
    EXPECT_EQ(r.serverSharePrivRwList, w.serverSharePrivRwList);
    EXPECT_EQ(r.inode, w.inode);
    EXPECT_EQ(r.localMtimeNs, w.localMtimeNs);
    EXPECT_EQ(r.path, w.path);
    EXPECT_EQ(r.signaturePath, ustring((signFile(uint64_t(id))).c_str()));

    w.fileCheckSum = "newsum";
    w.fileSize = 5;
    w.macHash = "";
    ASSERT_EQ(db_->setEventInfo(w), 0);
    EXPECT_EQ(rowId("/doc.txt"), id);
    EXPECT_EQ(row("/doc.txt", "fileCheckSum, fileSize, macHash"), "newsum|5|");

    // A new time alone: the exact stamp of the content sent no longer holds.
    ASSERT_EQ(db_->updateEventRecordLocalMtime("/doc.txt", 4000000000u), 0);
    EXPECT_EQ(row("/doc.txt", "localFileModTime, localMtimeNs"), "4000000000|0");
    EXPECT_EQ(db_->updateEventRecordLocalMtime("/none", 1), 0);
}

// A record read sees the last commit of any writer: this handle's, and
// another process's once it commits, never its open transaction; and it
// never keeps an old snapshot between reads.
// An inode given with the write is the row's, for a new row and for one
// written again, and the inode index finds the path by it; without one the
// record's own stands.
TEST_F(Records, AnInodeGivenWithTheWriteIsTheRows)
{
    struct Row {
        const char* step;
        uint64_t recordInode;
        const uint64_t* given;
        uint64_t expected;
    };
    const uint64_t first = (1ull << 40) + 7, second = 12345;
    const Row rows[] = {{"new row", 0, &first, first},
                        {"written again", first, &second, second},
                        {"without one", 99, nullptr, 99}};
    for (const Row& step : rows) {
        SCOPED_TRACE(step.step);
        DBFileInfo w = record("/i/file");
        w.inode = step.recordInode;
        ASSERT_EQ(db_->setEventInfo(w, step.given), 0);
        EXPECT_EQ(row("/i/file", "inode"), std::to_string(step.expected));
        ustring found;
        ASSERT_EQ(db_->getPathByInode(step.expected, found), 0);
        EXPECT_EQ(found, ustring("/i/file"));
    }
    EXPECT_EQ(row("/i", "inode"), "0") << "a parent folder made on the way has none";
}

TEST_F(Records, ReadsSeeTheLastCommitWhileAnotherWriterHoldsItsTransaction)
{
    DBFileInfo w = record("/doc.txt");
    w.fileSize = 1;
    ASSERT_EQ(db_->setEventInfo(w), 0);
    DBFileInfo r;
    ASSERT_EQ(db_->getEventInfo("/doc.txt", r), 1);
    EXPECT_EQ(r.fileSize, 1u);
    w.fileSize = 2;
    ASSERT_EQ(db_->setEventInfo(w), 0);
    ASSERT_EQ(db_->getEventInfo("/doc.txt", r), 1);
    EXPECT_EQ(r.fileSize, 2u);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath_.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; UPDATE event_table SET fileSize = 3 WHERE path = '/doc.txt';",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_EQ(db_->getEventInfo("/doc.txt", r), 1);
    EXPECT_EQ(r.fileSize, 2u) << "the other writer has not committed";
    ASSERT_EQ(sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(db_->getEventInfo("/doc.txt", r), 1);
    EXPECT_EQ(r.fileSize, 3u);
    sqlite3_close(other);

    db_->destroy();
    EXPECT_EQ(db_->getEventInfo("/doc.txt", r), -1) << "a closed database reads nothing";
}

// Jobs read their records while other jobs commit theirs: every read gives
// a whole record as some commit left it.
TEST_F(Records, ReadsBesideCommitsGiveWholeRecords)
{
    const int kRounds = 300;
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(db_->setEventInfo(record("/f" + std::to_string(i))), 0);
    std::atomic<int> torn{0}, failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const std::string path = "/f" + std::to_string(t % 2);
            DBFileInfo rec = record(path);
            for (int i = 1; i <= kRounds; ++i) {
                if (t < 2) {
                    // Size and checksum change together in one commit.
                    rec.fileSize = uint64_t(i);
                    rec.fileCheckSum = ("sum" + std::to_string(i)).c_str();
                    failed += db_->setEventInfo(rec) != 0;
                } else {
                    DBFileInfo r;
                    failed += db_->getEventInfo(path.c_str(), r) != 1;
                    const DBFileInfo first = record(path);
                    const bool whole = (r.fileSize == first.fileSize && r.fileCheckSum == first.fileCheckSum) ||
                                       r.fileCheckSum == ustring(("sum" + std::to_string(r.fileSize)).c_str());
                    torn += !whole;
                }
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(torn.load(), 0);
}

TEST_F(Records, MissingRecordsAndSignatureNames)
{
    DBFileInfo r = record("/keep");
    EXPECT_EQ(db_->getEventInfo("/none", r), 0);
    EXPECT_TRUE(r.path.empty());
    EXPECT_EQ(r.fileCheckSum, ustring("sum/keep")) << "the rest of the output stays";
    EXPECT_EQ(db_->getEventInfo("", r), -1);

    // A folder has no signature; row 258 signs under 01/.02.
    ASSERT_EQ(db_->setEventInfo(record("/dir", 1)), 0);
    ASSERT_EQ(db_->getEventInfo("/dir", r), 1);
    EXPECT_TRUE(r.signaturePath.empty());
    shell("INSERT INTO event_table (id, fileType, isExist, syncID, maxSyncID, fileSize, fileModTime, "
          "localFileModTime, fileCheckSum, path) VALUES (257, 0, 1, 0, 0, 0, 0, 0, '', '/filler');");
    ASSERT_EQ(db_->setEventInfo(record("/dir/f258", 2)), 0);
    ASSERT_EQ(db_->getEventInfo("/dir/f258", r), 1);
    EXPECT_EQ(r.signaturePath, ustring((dir_ + "/db/sign/01/.02").c_str()));

    const std::pair<uint64_t, const char*> names[] = {
        {5, ".05"}, {0x1234, "12/.34"}, {70000, "01/11/.70"}, {255, ".ff"}, {256, "01/.00"},
        {0xFFFFFFFFFFFFFFFFull, "ff/ff/ff/ff/ff/ff/ff/.ff"},
    };
    for (const auto& n : names)
        EXPECT_EQ(FileEventDB::SignatureName(n.first), n.second) << n.first;
}

// A new signature comes as a file moved into the store, or as bytes held in
// memory that the store writes under their final name.
class Signatures : public Records, public ::testing::WithParamInterface<bool> {
protected:
    int store(DBFileInfo w, const std::string& signature)
    {
        if (!GetParam()) {
            w.signaturePath = signature.c_str();
            return db_->setEventInfo(w);
        }
        const std::string bytes = readFile(signature);
        return db_->setEventInfo(w, nullptr, &bytes);
    }
};

INSTANTIATE_TEST_SUITE_P(FileOrMemory, Signatures, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Memory" : "File"; });

TEST_P(Signatures, GoIntoPlaceAndStayValidForRdiff)
{
    const std::string sig1 = makeSignedFile("v1", 20000, 1);
    DBFileInfo w = record("/d/file.bin");
    ASSERT_EQ(store(w, sig1), 0);
    const uint64_t id = uint64_t(rowId("/d/file.bin"));
    EXPECT_NE(exists(sig1), !GetParam()) << "a file is moved, not copied";
    ASSERT_TRUE(exists(signFile(id)));
    expectRdiffSignatureOf(signFile(id), dir_ + "/v1");

    // The next version replaces the signature in place.
    const std::string sig2 = makeSignedFile("v2", 30000, 2);
    ASSERT_EQ(store(w, sig2), 0);
    EXPECT_EQ(uint64_t(rowId("/d/file.bin")), id);
    expectRdiffSignatureOf(signFile(id), dir_ + "/v2");
    EXPECT_EQ(run("ls -A " + quote(dir_ + "/db/sign")), FileEventDB::SignatureName(id)) << "no leftovers";

    // A record read back and written again keeps its signature.
    DBFileInfo again;
    ASSERT_EQ(db_->getEventInfo("/d/file.bin", again), 1);
    again.localFileModTime = 999;
    ASSERT_EQ(db_->setEventInfo(again), 0);
    expectRdiffSignatureOf(signFile(id), dir_ + "/v2");

    // A folder record never takes a signature.
    const std::string sig3 = makeSignedFile("v3", 4000, 3);
    DBFileInfo folder = record("/d/sub", 1);
    ASSERT_EQ(store(folder, sig3), 0);
    EXPECT_TRUE(exists(sig3));
    EXPECT_FALSE(exists(signFile(uint64_t(rowId("/d/sub")))));

    // A rename keeps the row id, so the signature stays where it is and valid.
    ASSERT_EQ(db_->renameLocalEventInfo("/d", "/e", 0, 0), 0);
    DBFileInfo r;
    ASSERT_EQ(db_->getEventInfo("/e/file.bin", r), 1);
    EXPECT_EQ(r.signaturePath, ustring(signFile(id).c_str()));
    expectRdiffSignatureOf(signFile(id), dir_ + "/v2");

    // Removing the record removes its signature through the trigger.
    ASSERT_EQ(db_->commitRemove("/e"), 0);
    EXPECT_FALSE(exists(signFile(id)));
    EXPECT_EQ(paths(), "/");
}

// The signature folder is made once and remembered: one removed behind the
// database's back (or emptied and removed with its last signature) is made
// again, and the signature still lands, whichever folder its row signs in.
TEST_P(Signatures, FoldersRemovedMeanwhileAreMadeAgain)
{
    DBFileInfo w = record("/a.bin");
    ASSERT_EQ(store(w, makeSignedFile("v1", 3000, 1)), 0);
    const uint64_t id = uint64_t(rowId("/a.bin"));
    ASSERT_EQ(run("rm -rf " + quote(dir_ + "/db/sign")), "");
    ASSERT_EQ(store(w, makeSignedFile("v2", 5000, 2)), 0);
    expectRdiffSignatureOf(signFile(id), dir_ + "/v2");

    ASSERT_EQ(run("rm -rf " + quote(dir_ + "/db/sign")), "");
    DBFileInfo other = record("/b.bin");
    ASSERT_EQ(store(other, makeSignedFile("v3", 7000, 3)), 0);
    expectRdiffSignatureOf(signFile(uint64_t(rowId("/b.bin"))), dir_ + "/v3");
}

TEST_F(Records, ARecordClearsFilterRowsOfItsExactPath)
{
    for (const char* p : {"/p", "/p/q"}) {
        shell(std::string("INSERT INTO local_filter_table (fileType, isExist, filterType, syncID, maxSyncID, name, "
                          "fileCheckSum, fileModTime, path) VALUES (0, 1, 1, 0, 0, 'n', '', 0, '") +
              p + "');");
        shell(std::string("INSERT INTO server_filter_table (isExist, fileType, filterType, syncID, maxSyncID, name, "
                          "fileSize, fileModTime, fileCheckSum, path) VALUES (1, 0, 1, 0, 0, 'n', 0, 0, '', '") +
              p + "');");
    }
    ASSERT_EQ(db_->setEventInfo(record("/p")), 0);
    EXPECT_EQ(shell("SELECT path FROM local_filter_table UNION ALL SELECT path FROM server_filter_table;"),
              "/p/q\n/p/q");
}

TEST_F(Records, SubtreeRemovalIsExactAndCaseSensitive)
{
    for (const char* p : {"/a/x", "/a/y/z", "/ab", "/A/x", "/a*/k", "/a[b]/k", "/ac"})
        ASSERT_EQ(db_->setEventInfo(record(p)), 0) << p;
    for (const char* p : {"/a", "/a/x", "/ab"}) {
        shell(std::string("INSERT INTO local_filter_table (fileType, isExist, filterType, syncID, maxSyncID, name, "
                          "fileCheckSum, fileModTime, path) VALUES (0, 1, 1, 0, 0, 'n', '', 0, '") +
              p + "');");
        shell(std::string("INSERT INTO server_filter_table (isExist, fileType, filterType, syncID, maxSyncID, name, "
                          "fileSize, fileModTime, fileCheckSum, path) VALUES (1, 0, 1, 0, 0, 'n', 0, 0, '', '") +
              p + "');");
    }
    const std::string all = paths();
    EXPECT_EQ(db_->rmLocalEventInfo("/"), 0);
    EXPECT_EQ(db_->commitRemove("/"), 0);
    EXPECT_EQ(paths(), all) << "the root is never removed";

    ASSERT_EQ(db_->rmLocalEventInfo("/a"), 0);
    EXPECT_EQ(paths(), "/ /A /A/x /a* /a*/k /a[b] /a[b]/k /ab /ac");
    EXPECT_EQ(shell("SELECT path FROM local_filter_table;"), "/ab");
    EXPECT_EQ(shell("SELECT count(*) FROM server_filter_table;"), "3") << "the server side keeps its rows";

    // Pattern characters in the removed path are literal.
    ASSERT_EQ(db_->commitRemove("/a*"), 0);
    ASSERT_EQ(db_->commitRemove("/a[b]"), 0);
    EXPECT_EQ(paths(), "/ /A /A/x /ab /ac");
    ASSERT_EQ(db_->commitRemove("/ab"), 0);
    EXPECT_EQ(shell("SELECT path FROM server_filter_table ORDER BY path;"), "/a\n/a/x");
}

TEST_F(Records, SubtreeRemovalsAndRenamesCompileTheirStatementsOnce)
{
    // A download or a removal takes its path's rows out (into the recycle
    // bin for a local one), a rename moves them: one of each a record, each
    // of another path, must not compile its statements again.
    auto d = [](int i) { return "/d" + std::to_string(i); };
    const int kinds = 6, rounds = 5;
    for (int i = 0; i < kinds * rounds; ++i)
        ASSERT_EQ(db_->setEventInfo(record(d(i) + "/f")), 0);
    auto step = [&](int i) {
        switch (i % kinds) {
        case 0:
            return db_->rmLocalEventInfo(d(i));
        case 1:
            return db_->commitRemove(d(i));
        case 2:
            return db_->renameLocalEventInfo(d(i), "/moved" + d(i), 0, 20);
        case 3:
            return db_->dumpDirToRecycleBin("/recycled" + d(i), d(i));
        case 4:
            return db_->dumpFileToRecycleBin("/recycled" + d(i) + "/f", d(i) + "/f");
        default:
            return db_->rmServerFilteredEvent(FilteredEvent::FILTER_ANY, d(i), FileEventDB::COND_SUBTREE);
        }
    };
    for (int i = 0; i < kinds; ++i)
        ASSERT_EQ(step(i), 0);
    const uint64_t first = db_->keptStatementRecompiles();
    for (int i = kinds; i < kinds * rounds; ++i)
        ASSERT_EQ(step(i), 0) << i;
    EXPECT_EQ(db_->keptStatementRecompiles(), first);
    EXPECT_EQ(shell("SELECT count(*) FROM event_table WHERE path GLOB '/moved/d*/f';"), std::to_string(rounds));
    EXPECT_EQ(shell("SELECT count(*) FROM recycle_bin_table WHERE path GLOB '/recycled/d*/f';"),
              std::to_string(2 * rounds));
    EXPECT_EQ(shell("SELECT count(*) FROM event_table WHERE path GLOB '/d*/f';"), std::to_string(rounds))
        << "the records the removal of filtered rows leaves are all that is left";
}

TEST_F(Records, RenameMovesTheSubtree)
{
    for (const char* p : {"/a/x", "/a/y/z", "/ab", "/c/k"})
        ASSERT_EQ(db_->setEventInfo(record(p, 0, 10)), 0);
    shell("INSERT INTO local_filter_table (fileType, isExist, filterType, syncID, maxSyncID, name, fileCheckSum, "
          "fileModTime, path) VALUES (0, 1, 1, 0, 0, 'n', '', 0, '/a/x'), (0, 1, 1, 0, 0, 'n', '', 0, '/n/b/q'), "
          "(0, 1, 1, 0, 0, 'n', '', 0, '/ab');");
    const int64_t idX = rowId("/a/x");
    ASSERT_EQ(db_->renameLocalEventInfo("/a", "/n/b", 99, 20), 0);
    EXPECT_EQ(paths(), "/ /ab /c /c/k /n /n/b /n/b/x /n/b/y /n/b/y/z")
        << "missing new ancestors are recorded as parents, as the server makes them";
    EXPECT_EQ(row("/n", "syncID") + " " + row("/n", "maxSyncID") + " " + row("/n", "fileType"), "0 20 1");
    EXPECT_EQ(rowId("/n/b/x"), idX);
    EXPECT_EQ(row("/", "maxSyncID"), "20");
    EXPECT_EQ(shell("SELECT path FROM local_filter_table;"), "/ab");
    ASSERT_EQ(db_->renameLocalEventInfo("/c", "/d", 0, 5), 0);
    EXPECT_EQ(row("/", "maxSyncID"), "20") << "never lowered";

    // Onto a path that has a record: fails, nothing changes.
    const std::string before = paths();
    EXPECT_EQ(db_->renameLocalEventInfo("/d", "/ab", 0, 100), -1);
    EXPECT_EQ(paths(), before);
    EXPECT_EQ(row("/", "maxSyncID"), "20");
}

TEST_F(Records, FailuresLeaveTheDatabaseAsItWas)
{
    const std::string sigOld = makeSignedFile("old", 8000, 7);
    DBFileInfo w = record("/s/f");
    w.signaturePath = sigOld.c_str();
    ASSERT_EQ(db_->setEventInfo(w), 0);
    const uint64_t id = uint64_t(rowId("/s/f"));
    const std::string before = shell("SELECT * FROM event_table ORDER BY id;");

    // A signature that cannot be moved fails the write; the old signature stays.
    DBFileInfo lost = record("/s/f", 0, 99);
    lost.signaturePath = (dir_ + "/no-such-signature").c_str();
    EXPECT_EQ(db_->setEventInfo(lost), -1);
    DBFileInfo fresh = record("/t/new/g");
    fresh.signaturePath = (dir_ + "/no-such-signature").c_str();
    EXPECT_EQ(db_->setEventInfo(fresh), -1);
    EXPECT_EQ(shell("SELECT * FROM event_table ORDER BY id;"), before);
    expectRdiffSignatureOf(signFile(id), dir_ + "/old");

    // A parent folder that cannot be written fails the whole record.
    shell("CREATE TRIGGER refuse BEFORE INSERT ON event_table WHEN NEW.path = '/p' BEGIN SELECT RAISE(ABORT, "
          "'refused'); END;");
    EXPECT_EQ(db_->setEventInfo(record("/p/q/f")), -1);
    EXPECT_EQ(shell("SELECT * FROM event_table ORDER BY id;"), before);
    shell("DROP TRIGGER refuse;");
    EXPECT_EQ(db_->setEventInfo(record("/p/q/f")), 0);

    // Another writer holding the database: every write is an error the
    // caller sees, and nothing is half done.
    const std::string held = shell("SELECT * FROM event_table ORDER BY id;");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath_.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(db_->setEventInfo(record("/busy/f")), -1);
    EXPECT_EQ(db_->commitRemove("/p"), -1);
    EXPECT_EQ(db_->rmLocalEventInfo("/p"), -1);
    EXPECT_EQ(db_->renameLocalEventInfo("/p", "/r", 0, 0), -1);
    EXPECT_EQ(db_->setSyncId(5), -1);
    EXPECT_EQ(db_->clear(), -1);
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(shell("SELECT * FROM event_table ORDER BY id;"), held);
    EXPECT_EQ(db_->setEventInfo(record("/busy/f")), 0) << "the next write goes through";
    EXPECT_EQ(shell("PRAGMA integrity_check;"), "ok");
}

TEST_F(Records, HostilePathsAndHashesChangeNoStatement)
{
    const char* const hostile[] = {
        "/it's",
        "/x'); DROP TABLE event_table; --",
        "/y' OR '1'='1",
        "/pct%_\\b",
        "/q?*[z]",
        "/semi;colon\"dq",
    };
    for (const char* p : hostile) {
        DBFileInfo w = record(p);
        w.fileCheckSum = (std::string("h") + p).c_str();
        ASSERT_EQ(db_->setEventInfo(w), 0) << p;
        DBFileInfo r;
        ASSERT_EQ(db_->getEventInfo(p, r), 1) << p;
        EXPECT_EQ(r.path, ustring(p));
        ustring found;
        EXPECT_EQ(db_->getFilePathByHash(w.fileCheckSum, found), 1);
        EXPECT_EQ(found, ustring(p));
    }
    EXPECT_EQ(shell("SELECT count(*) FROM event_table;"), "7");

    // A hash from the server is a value, never SQL.
    const char* const hashes[] = {"' OR '1'='1", "x' --", "'; DELETE FROM event_table; --", "%", "*"};
    for (const char* h : hashes) {
        ustring text;
        DBFileInfo info;
        EXPECT_EQ(db_->getFilePathByHash(h, text), 0) << h;
        EXPECT_EQ(db_->getMacAttributeByHash(h, text), 0) << h;
        EXPECT_EQ(db_->getVantACLByHash(h, text), 0) << h;
        EXPECT_EQ(db_->getSharePrivilegeByHash(h, info), 0) << h;
    }
    EXPECT_EQ(shell("SELECT count(*) FROM event_table;"), "7");

    // Removing and renaming hostile paths touch those rows only.
    ASSERT_EQ(db_->renameLocalEventInfo("/y' OR '1'='1", "/moved'", 0, 0), 0);
    ASSERT_EQ(db_->commitRemove("/x'); DROP TABLE event_table; --"), 0);
    ASSERT_EQ(db_->rmLocalEventInfo("/q?*[z]"), 0);
    EXPECT_EQ(paths(), "/ /it's /moved' /pct%_\\b /semi;colon\"dq");

    // The shared condition texts quote their values.
    std::vector<DBFileInfo> out;
    ASSERT_EQ(db_->getServerEvent(FileEventDB::GetConditions("/it's", 0), out), 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].path, ustring("/it's"));
    EXPECT_EQ(shell("PRAGMA integrity_check;"), "ok");
}

}  // namespace

namespace {

// The session folder on a small tmpfs, filled up before the write: the
// commit cannot append to the write-ahead log. The new signature comes as a
// file moved in, or as bytes written in place: none (the commit is what
// fails, after the file is made) or some (their write fails first).
TEST(RecordsOnAFullDisk, AFailedCommitIsAnErrorAndNothingIsLost)
{
    struct Row {
        const char* name;
        bool inMemory;
        std::string bytes;
        const char* failure;
    } rows[] = {{"moved in", false, "second signature", "sqlite3_exec: [13]"},
                {"written, empty", true, "", "sqlite3_exec: [13]"},
                {"written", true, "second signature", "Failed to write signature"}};
    const char* tmp = getenv("TMPDIR");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/evdb_full_XXXXXX";
        ASSERT_NE(mkdtemp(&dir[0]), nullptr);
        if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0) {
            rmdir(dir.c_str());
            GTEST_SKIP() << "mounting a tmpfs was refused: " << strerror(errno);
        }
        const std::string log =
            std::string(tmp && *tmp ? tmp : "/tmp") + "/evdb_full_" + std::to_string(getpid()) + ".log";
        struct Cleanup {
            std::string dir, log;
            ~Cleanup()
            {
                Logger::Destroy();
                unlink(log.c_str());
                umount2(dir.c_str(), MNT_DETACH);
                rmdir(dir.c_str());
            }
        } cleanup{dir, log};
        ASSERT_EQ(Logger::Initialize(Logger::TYPE_FILE, log.c_str(), "", 0), 0);
        ASSERT_EQ(mkdir((dir + "/db").c_str(), 0755), 0);

        FileEventDB db;
        ASSERT_EQ(db.initialize((dir + "/db/event-db.sqlite").c_str()), 0);
        const std::string sig1 = dir + "/sig1", sig2 = dir + "/sig2";
        writeFile(sig1, "first signature");
        writeFile(sig2, row.bytes);
        DBFileInfo w;
        w.path = "/f";
        w.fileType = DBFileInfo::TYPE_FILE;
        w.fileCheckSum = "v1";
        w.signaturePath = sig1.c_str();
        ASSERT_EQ(db.setEventInfo(w), 0);
        DBFileInfo r;
        ASSERT_EQ(db.getEventInfo("/f", r), 1);
        const std::string target = r.signaturePath.c_str();
        ASSERT_EQ(readFile(target), "first signature");

        // Fill the volume, then write a version large enough to need new pages.
        {
            std::ofstream filler(dir + "/filler", std::ios::binary);
            const std::string block(4096, 'x');
            while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
            }
        }
        w.fileCheckSum = std::string(300000, 'h').c_str();
        w.signaturePath = row.inMemory ? r.signaturePath : ustring(sig2.c_str());
        const std::string* bytes = row.inMemory ? &row.bytes : nullptr;
        EXPECT_EQ(db.setEventInfo(w, nullptr, bytes), -1);
        unlink((dir + "/filler").c_str());

        EXPECT_EQ(readFile(target), "first signature") << "the previous signature is back in place";
        if (!row.inMemory) {
            EXPECT_EQ(readFile(sig2), "second signature") << "the new signature is handed back";
        }
        EXPECT_FALSE(exists(target + ".prev"));
        ASSERT_EQ(db.getEventInfo("/f", r), 1);
        EXPECT_EQ(r.fileCheckSum, ustring("v1"));
        const std::string logged = readFile(log);
        EXPECT_NE(logged.find(row.failure), std::string::npos) << "what failed:\n" << logged;

        w.fileCheckSum = "v3";
        EXPECT_EQ(db.setEventInfo(w, nullptr, bytes), 0) << "with room again the write goes through";
        EXPECT_EQ(readFile(target), row.bytes);
    }
}

}  // namespace
