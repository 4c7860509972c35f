// Grouped record writes (deferEventInfo): records handed over by finished
// jobs are committed together, yet every reader of this object sees them at
// once and every other operation comes after them; a record that fails is
// rolled back alone and reported lost; what is handed over is written when
// the database closes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FileEvent.h"
#include "support/event_db_test_support.h"

namespace {

using evdbtest::exists;
using evdbtest::readFile;
using evdbtest::SessionDB;
using evdbtest::writeFile;

class Grouped : public SessionDB {
protected:
    long walBytes() const
    {
        struct stat st;
        return stat((dbPath_ + "-wal").c_str(), &st) == 0 ? long(st.st_size) : 0;
    }
    // Waits for the committer (never for a fixed time): the shell sees the
    // records once their group is committed.
    bool shellSees(const std::string& sql, const std::string& want)
    {
        for (int i = 0; i < 2000; ++i) {
            if (shell(sql) == want)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

TEST_F(Grouped, ReadersSeeHandedOverRecordsAtOnce)
{
    ASSERT_EQ(db_->setEventInfo(record("/a/b/old", 0, 5)), 0);
    const std::string sig = "signature bytes";
    DBFileInfo w = record("/a/b/c", 0, 40);
    ASSERT_EQ(db_->deferEventInfo(w, 77, &sig, nullptr), 0);
    // The job's next look at the path, and at a folder above it.
    DBFileInfo r;
    ASSERT_EQ(db_->getEventInfo("/a/b/c", r), 1);
    EXPECT_EQ(r.fileCheckSum, w.fileCheckSum);
    EXPECT_EQ(readFile(r.signaturePath.c_str()), sig);
    ASSERT_EQ(db_->getEventInfo("/a", r), 1);
    EXPECT_EQ(r.maxSyncID, 40u) << "the folder's raised id";
    EXPECT_EQ(shell("SELECT inode FROM event_table WHERE path = '/a/b/c';"), "77");
    // The server's view of a pending path, asked for by the next job.
    DBFileInfo v = record("/a/b/v", 0, 41);
    ASSERT_EQ(db_->deferEventInfo(v, 0, &sig, nullptr), 0);
    ASSERT_EQ(db_->getServerEventByPath("/a/b/v", r), 1);
    EXPECT_EQ(r.fileCheckSum, v.fileCheckSum);
    EXPECT_EQ(r.syncID, 41u);

    // Every other write comes after the records handed over before it: the
    // removal takes the record of /x/y with it. /z, handed over after it,
    // goes with its own group (a read of a setting leaves it to its window).
    ASSERT_EQ(db_->deferEventInfo(record("/x/y", 0, 50), 0, &sig, nullptr), 0);
    ASSERT_EQ(db_->rmLocalEventInfo("/x"), 0);
    ASSERT_EQ(db_->deferEventInfo(record("/z", 0, 60), 0, &sig, nullptr), 0);
    uint64_t syncId = 0;
    ASSERT_EQ(db_->getSyncId(syncId), 0);
    EXPECT_TRUE(shellSees("SELECT path FROM event_table ORDER BY path;", "/\n/a\n/a/b\n/a/b/c\n/a/b/old\n/a/b/v\n/z"))
        << paths();
}

TEST_F(Grouped, RecordsOfAWindowAreOneCommit)
{
    // 300 records from four jobs at once. Committed one by one, each
    // appends its own pages to the write-ahead log (several pages a record:
    // hundreds in all); in groups, the pages they share go once a group.
    const int kJobs = 4, kEach = 75;
    const std::string sig(600, 's');
    const long before = walBytes();
    std::atomic<int> refused{0};
    std::vector<std::thread> jobs;
    for (int j = 0; j < kJobs; ++j) {
        jobs.emplace_back([&, j] {
            for (int i = 0; i < kEach; ++i) {
                const std::string path = "/d" + std::to_string(i % 5) + "/j" + std::to_string(j) + "f" +
                                         std::to_string(i);
                refused += db_->deferEventInfo(record(path, 0, uint64_t(100 + i)), 0, &sig, nullptr) != 0;
            }
        });
    }
    for (std::thread& t : jobs)
        t.join();
    EXPECT_EQ(refused.load(), 0);
    ASSERT_TRUE(shellSees("SELECT count(*) FROM event_table WHERE fileType = 0;", "300"));
    const long pages = (walBytes() - before) / 4096;
    EXPECT_LT(pages, 100) << "the write-ahead log grew by " << pages << " pages for 300 records";
    // Each record has its signature in place.
    DBFileInfo r;
    ASSERT_EQ(db_->getEventInfo("/d3/j2f73", r), 1);
    EXPECT_EQ(readFile(r.signaturePath.c_str()), sig);
    EXPECT_EQ(shell("PRAGMA integrity_check;"), "ok");
}

TEST_F(Grouped, ARecordThatFailsIsLostAloneAndReported)
{
    shell("CREATE TRIGGER refuse BEFORE INSERT ON event_table WHEN NEW.path = '/bad/f' BEGIN SELECT "
          "RAISE(ABORT, 'refused'); END;");
    std::vector<std::string> lost;
    std::mutex mutex;
    const auto onLost = [&](const std::string& path) {
        return [&, path] {
            std::lock_guard<std::mutex> guard(mutex);
            lost.push_back(path);
        };
    };
    // Handed over with its signature in a file, which goes with the record.
    const std::string badSig = dir_ + "/bad.sig", goodSig = dir_ + "/good.sig";
    writeFile(badSig, "bad");
    writeFile(goodSig, "good");
    DBFileInfo bad = record("/bad/f");
    bad.signaturePath = badSig.c_str();
    DBFileInfo good = record("/good/f");
    good.signaturePath = goodSig.c_str();
    ASSERT_EQ(db_->deferEventInfo(record("/first"), 0, nullptr, onLost("/first")), 0);
    ASSERT_EQ(db_->deferEventInfo(bad, 0, nullptr, onLost("/bad/f")), 0);
    ASSERT_EQ(db_->deferEventInfo(good, 0, nullptr, onLost("/good/f")), 0);
    EXPECT_EQ(db_->commitDeferred(), -1);
    // The callback runs on the committer thread, holding no lock.
    for (int i = 0; i < 2000; ++i) {
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (!lost.empty())
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    {
        std::lock_guard<std::mutex> guard(mutex);
        EXPECT_EQ(lost, std::vector<std::string>{"/bad/f"});
    }
    EXPECT_EQ(paths(), "/ /first /good /good/f") << "nothing of the failed record, its folder included";
    EXPECT_FALSE(exists(badSig));
    DBFileInfo r;
    ASSERT_EQ(db_->getEventInfo("/good/f", r), 1);
    EXPECT_EQ(readFile(r.signaturePath.c_str()), "good");
    EXPECT_EQ(db_->commitDeferred(), 0) << "nothing left";
}

TEST_F(Grouped, ClosingWritesWhatIsHandedOver)
{
    const std::string sig = "sig";
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(db_->deferEventInfo(record("/f" + std::to_string(i)), 0, &sig, nullptr), 0);
    db_->destroy();
    EXPECT_EQ(shell("SELECT count(*) FROM event_table WHERE fileType = 0;"), "20");
    EXPECT_EQ(db_->deferEventInfo(record("/late"), 0, &sig, nullptr), -1) << "a closed database takes nothing";
}

// Every download first looks for a local file of the same content to copy
// from. Committing the pending group for that look-up ran each group on a
// job's thread, one record at a time, holding off every other job; the
// look-up finds pending records in memory instead and commits nothing.
TEST_F(Grouped, LookUpsByContentLeaveTheGroupToItsWindow)
{
    db_->setGroupWindow(3600 * 1000);  // only a drain commits the group
    const std::string sig = "sig";
    ASSERT_EQ(db_->setEventInfo(record("/d/old")), 0);
    ASSERT_EQ(db_->deferEventInfo(record("/d/new"), 0, &sig, nullptr), 0);
    const struct { const char* what; bool mac; const char* hash; int found; const char* path; } cases[] = {
        {"pending content", false, "sum/d/new", 1, "/d/new"},
        {"pending attributes", true, "mac/d/new", 1, "/d/new"},
        {"committed content", false, "sum/d/old", 1, "/d/old"},
        {"committed attributes", true, "mac/d/old", 1, "/d/old"},
        {"unknown content", false, "sum/none", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ustring path;
        EXPECT_EQ(c.mac ? db_->getMacAttributeByHash(c.hash, path) : db_->getFilePathByHash(c.hash, path), c.found);
        EXPECT_EQ(std::string(path.c_str()), c.path);
    }
    EXPECT_EQ(shell("SELECT count(*) FROM event_table WHERE path = '/d/new';"), "0") << "a look-up committed the group";
    ASSERT_EQ(db_->commitDeferred(), 0);
    EXPECT_EQ(shell("SELECT count(*) FROM event_table WHERE path = '/d/new';"), "1");
    ustring path;
    EXPECT_EQ(db_->getFilePathByHash("sum/d/new", path), 1);
    EXPECT_EQ(std::string(path.c_str()), "/d/new");
}

// The engine looks at the filtered rows of each of its own changes the
// server reports back, on the syncer's thread. A record's commit removes the
// filtered rows of its own path and nothing else of those tables, so only a
// pending record at or below the path looked at can change the answer: then
// the group is committed first, else it is left to its window.
TEST_F(Grouped, FilteredLookUpsLeaveTheGroupToItsWindow)
{
    db_->setGroupWindow(3600 * 1000);  // only a drain commits the group
    for (const char* p : {"/d/held", "/e/held", "/f/g", "/h/x"}) {
        FilteredEvent e;
        e.isServer = true;
        e.filterType = FilteredEvent::FILTER_RULES;
        e.path = p;
        e.name = BaseName(e.path);
        ASSERT_EQ(db_->setServerFilteredEvent(e), 0);
    }
    const std::string sig = "sig";
    std::string last = "/d/new";
    ASSERT_EQ(db_->deferEventInfo(record(last), 0, &sig, nullptr), 0);
    struct Case {
        const char* what;
        const char* handOver;  // a record handed over before the look
        bool server;
        const char* path;
        int flags;
        size_t rows;
        bool commits;
    };
    const Case cases[] = {
        {"beside a pending record", nullptr, true, "/d/held", 0, 1, false},
        {"a folder with no pending record", nullptr, true, "/f", FileEventDB::COND_SUBTREE, 1, false},
        {"the other table", nullptr, false, "/d/held", 0, 0, false},
        // The pending record's commit removes the row at its path.
        {"a pending record's path", "/e/held", true, "/e/held", 0, 0, true},
        {"a folder above a pending record", "/h/x", true, "/h", FileEventDB::COND_SUBTREE, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.handOver) {
            last = c.handOver;
            ASSERT_EQ(db_->deferEventInfo(record(last), 0, &sig, nullptr), 0);
        }
        std::vector<FilteredEvent> out;
        ASSERT_EQ(db_->getFilteredEvent(c.server, FilteredEvent::FILTER_ANY, c.path, c.flags, out), 0);
        EXPECT_EQ(out.size(), c.rows);
        EXPECT_EQ(shell("SELECT count(*) FROM event_table WHERE path = '" + last + "';"), c.commits ? "1" : "0");
    }
}

// Jobs hand records over while others read and write: every read of a
// handed-over path sees it, and nothing is torn (ThreadSanitizer watches
// the committer).
TEST_F(Grouped, ReadsBesideTheCommitterSeeEveryRecord)
{
    const std::string sig = "sig";
    std::atomic<int> missed{0}, failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 150; ++i) {
                const std::string path = "/t" + std::to_string(t) + "/f" + std::to_string(i);
                DBFileInfo w = record(path, 0, uint64_t(i + 1));
                failed += db_->deferEventInfo(w, 0, &sig, nullptr) != 0;
                DBFileInfo r;
                missed += db_->getEventInfo(path.c_str(), r) != 1 || r.maxSyncID != uint64_t(i + 1);
                if (i % 50 == 0)
                    failed += db_->setSyncId(uint64_t(i)) != 0;
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(missed.load(), 0);
    EXPECT_EQ(db_->commitDeferred(), 0);
    EXPECT_EQ(shell("SELECT count(*) FROM event_table WHERE fileType = 0;"), "600");
}

}  // namespace
