// Registry: copies out, the active sets of the connections, the cyclic walk,
// the recycle times, and the shared objects outliving a removed session.
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Registry.h"

namespace {

// Only the fields the tests vary are set. The rest keep the defaults checked below, so a fresh
// entry holds no lists and no event database until a test attaches them.
Registry::Entry MakeEntry(uint64_t sess, uint64_t conn, bool paused, const char* remote = "/remote")
{
    Registry::Entry e;
    e.sess_id = sess;
    e.conn_id = conn;
    e.paused = paused;
    e.remote_path = remote;
    e.local_path = "/local";
    return e;
}

// A registry of its own per test; the process-wide one is for the engine.
class RegistryTest : public ::testing::Test {
protected:
    Registry registry;
};

}  // namespace

TEST(RegistryEntryTest, Defaults)
{
    Registry::Entry e;
    EXPECT_EQ(e.conn_id, 0u);
    EXPECT_EQ(e.sess_id, 0u);
    EXPECT_EQ(e.recycle_time, 0u);
    EXPECT_FALSE(e.recursive);
    EXPECT_FALSE(e.is_msdos);
    EXPECT_FALSE(e.sync_mode);
    // Paused by default means that a new entry does not count as active for its connection until
    // the flag is cleared.
    EXPECT_TRUE(e.paused);
    EXPECT_EQ(e.perm_mode, 2);
    EXPECT_EQ(e.sync_direction, 0);
    EXPECT_EQ(std::string(e.conflict_policy.c_str()), "compare_mtime");
    EXPECT_TRUE(e.rename_conflict);
    EXPECT_FALSE(e.ignore_server_remove);
    EXPECT_FALSE(e.ignore_local_remove);
    EXPECT_EQ(e.attribute_check_strength, 0);
    EXPECT_FALSE(e.black_list);
    EXPECT_FALSE(e.event_db);
}

TEST(RegistryEntryTest, CopiesShareTheObjectsAndSelfAssignmentKeepsThem)
{
    Registry::Entry e = MakeEntry(1, 1, true);
    // The entry takes over the raw pointer as its first holder, so the count starts at 1 and
    // nothing here deletes the list.
    e.black_list = new BlackList2();
    e.white_list = new WhiteListCpp();
    {
        Registry::Entry copy(e);
        EXPECT_EQ(copy.black_list.get(), e.black_list.get());
        EXPECT_EQ(e.black_list.use_count(), 2);
        Registry::Entry assigned;
        assigned = e;
        // Three holders: `e`, `copy` and `assigned`. The inner block then ends two of them, which
        // brings the counts back to 1.
        EXPECT_EQ(e.white_list.use_count(), 3);
    }
    EXPECT_EQ(e.black_list.use_count(), 1);

    Registry::Entry& same = e;
    // With `e` as the only holder, an assignment that released its own pointer before taking the
    // other's would destroy the list here. The reference keeps this a true self-assignment.
    e = same;
    EXPECT_EQ(e.black_list.use_count(), 1);
    EXPECT_NE(e.black_list.get(), nullptr);

    // Clearing lets the lists go; the on-write profiles stay.
    e.server_on_write_profile_lists = new ProfileSet();
    e.clear();
    EXPECT_FALSE(e.black_list);
    EXPECT_FALSE(e.white_list);
    EXPECT_TRUE(e.server_on_write_profile_lists);
    EXPECT_EQ(e.sess_id, 0u);
    EXPECT_TRUE(e.paused);
}

TEST_F(RegistryTest, FindCopiesAndLeavesTheCallersEntryWhenAbsent)
{
    registry.Set(MakeEntry(7, 1, true, "/a"));
    // Every value differs from the stored entry, so even a partial overwrite by the failed lookup
    // of 8 would show.
    Registry::Entry out = MakeEntry(99, 42, false, "/mine");
    EXPECT_EQ(registry.Find(8, out), 0);
    EXPECT_EQ(out.sess_id, 99u);
    EXPECT_EQ(std::string(out.remote_path.c_str()), "/mine");

    ASSERT_EQ(registry.Find(7, out), 1);
    EXPECT_EQ(out.sess_id, 7u);
    // The copy is the caller's: changing it does not change the registry.
    out.remote_path = "/changed";
    Registry::Entry again;
    registry.Find(7, again);
    EXPECT_EQ(std::string(again.remote_path.c_str()), "/a");
}

TEST_F(RegistryTest, FindNextWalksCyclically)
{
    Registry::Entry out;
    EXPECT_EQ(registry.FindNext(0, out), 0);
    // Inserted out of order, so the walk below has to follow the ids and not the order of
    // insertion.
    for (uint64_t id : {30, 10, 20}) {
        registry.Set(MakeEntry(id, 1, true));
    }
    struct Case {
        uint64_t from;
        uint64_t next;
    };
    // An id that is present leads to the next larger one, and 30, the last, wraps to 10. An absent
    // id starts over at the smallest: 15 gives 10, not 20.
    const Case cases[] = {{0, 10}, {10, 20}, {20, 30}, {30, 10}, {15, 10}, {99, 10}};
    for (const Case& c : cases) {
        ASSERT_EQ(registry.FindNext(c.from, out), 1);
        EXPECT_EQ(out.sess_id, c.next) << "from " << c.from;
    }
    // Removing every session with FindNext(0) always yields the smallest.
    std::vector<uint64_t> order;
    // The removal in the body is what ends this loop. FindNext returns 0 only once the registry is
    // empty; otherwise it would wrap forever.
    while (registry.FindNext(0, out) == 1) {
        order.push_back(out.sess_id);
        registry.Remove(out.sess_id);
    }
    EXPECT_EQ(order, (std::vector<uint64_t>{10, 20, 30}));
}

TEST_F(RegistryTest, SearchCriteriaSkipsZeroAndEmptyFields)
{
    Registry::Entry a = MakeEntry(1, 100, true, "/x");
    a.view_id = 5;
    Registry::Entry b = MakeEntry(2, 100, true, "/y");
    b.view_id = 6;
    Registry::Entry c = MakeEntry(3, 200, true, "/x");
    c.view_id = 5;
    registry.Set(a);
    registry.Set(b);
    registry.Set(c);

    // Fields that are set must all match. For {200, 5, "/x"} session 1 fits the view and the path
    // but not the connection, so only 3 is found.
    struct Case {
        uint64_t conn;
        uint64_t view;
        const char* path;
        std::vector<uint64_t> ids;
    };
    const std::vector<Case> cases = {
        {0, 0, "", {1, 2, 3}},
        {100, 0, "", {1, 2}},
        {0, 5, "", {1, 3}},
        {0, 0, "/x", {1, 3}},
        {200, 5, "/x", {3}},
        {300, 0, "", {}},
    };
    for (const Case& k : cases) {
        Registry::SearchCriteria criteria;
        criteria.conn_id = k.conn;
        criteria.view_id = k.view;
        criteria.path = k.path;
        std::vector<Registry::Entry> out(1);  // appended to, not cleared
        // The result counts the matches alone; `out` holds one element more, the one it started
        // with.
        EXPECT_EQ(registry.Find(criteria, out), static_cast<int>(k.ids.size()));
        std::vector<uint64_t> ids;
        for (size_t i = 1; i < out.size(); ++i) {
            ids.push_back(out[i].sess_id);
        }
        EXPECT_EQ(ids, k.ids) << k.conn << " " << k.view << " " << k.path;
    }
}

TEST_F(RegistryTest, ActiveSetsFollowThePausedFlag)
{
    registry.Set(MakeEntry(1, 100, true));
    EXPECT_EQ(registry.GetAcitveSessionCount(100), 0);
    EXPECT_EQ(registry.GetAcitveSessionCount(555), 0);

    registry.Set(MakeEntry(1, 100, false));
    registry.Set(MakeEntry(2, 100, false));
    EXPECT_EQ(registry.GetAcitveSessionCount(100), 2);
    // Setting a known session id replaces its entry, so session 1 has to leave the active set
    // again: the count goes from 2 to 1.
    registry.Set(MakeEntry(1, 100, true));
    EXPECT_EQ(registry.GetAcitveSessionCount(100), 1);

    // Session 2 was the last active one. Session 1 is still registered but paused, hence a count
    // of 0 with a size of 1.
    registry.Remove(2);
    EXPECT_EQ(registry.GetAcitveSessionCount(100), 0);
    EXPECT_EQ(registry.Size(), 1u);
    registry.Remove(12345);  // absent: nothing happens
    EXPECT_EQ(registry.Size(), 1u);
}

TEST_F(RegistryTest, ClearOneOrAll)
{
    for (uint64_t id : {4, 5, 6}) {
        registry.Set(MakeEntry(id, 1, false));
    }
    registry.Clear(5);
    std::vector<Registry::Entry> all;
    registry.GetAll(all);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].sess_id, 4u);
    EXPECT_EQ(all[1].sess_id, 6u);
    registry.Clear(0);
    EXPECT_EQ(registry.Size(), 0u);
    EXPECT_EQ(registry.GetAcitveSessionCount(1), 0);
    // `all` still holds two entries from the earlier call. GetAll replaces the contents, unlike
    // the search by criteria, which appends.
    registry.GetAll(all);
    EXPECT_TRUE(all.empty());
}

TEST_F(RegistryTest, RecycleTimeKeepsTheEarliest)
{
    Registry::Entry e = MakeEntry(9, 1, true);
    registry.Set(e);
    struct Step {
        bool init;
        uint32_t t;
        uint32_t stored;
    };
    // A stored 0 means not set, so the first 100 is taken. Init then lowers the time only: 200
    // leaves 100, 50 replaces it. Update overwrites even with a later time, 50 to 300.
    const Step steps[] = {{true, 100, 100}, {true, 200, 100}, {true, 50, 50}, {false, 300, 300}};
    for (const Step& s : steps) {
        if (s.init) {
            registry.InitRecycleTime(e, s.t);
        } else {
            registry.UpdateRecycleTime(e, s.t);
        }
        Registry::Entry out;
        registry.Find(9, out);
        EXPECT_EQ(out.recycle_time, s.stored) << s.t;
    }
    // An absent session is not added.
    registry.InitRecycleTime(MakeEntry(10, 1, true), 1);
    EXPECT_EQ(registry.Size(), 1u);
}

TEST_F(RegistryTest, CopyKeepsSharedObjectsAliveAfterRemove)
{
    Registry::Entry e = MakeEntry(3, 1, true);
    e.black_list = new BlackList2();
    // Kept for comparing addresses only; it does not add a holder.
    BlackList2* list = e.black_list.get();
    registry.Set(e);
    // Drops the test's own share, so the registry is the sole holder until Find makes the copy.
    e.clear();

    Registry::Entry job;
    ASSERT_EQ(registry.Find(3, job), 1);
    registry.Remove(3);
    EXPECT_EQ(job.black_list.get(), list);
    // A count of 1 shows both that the registry let go and that the copy alone keeps the list
    // alive.
    EXPECT_EQ(job.black_list.use_count(), 1);
}

TEST_F(RegistryTest, ConcurrentReadersAndWriters)
{
    // Copies are taken and dropped on many threads while entries change.
    Registry::Entry seed = MakeEntry(1, 1, false);
    seed.black_list = new BlackList2();
    registry.Set(seed);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop changes it while the threads run.
        threads.emplace_back([this, t] {
            for (int i = 0; i < 500; ++i) {
                Registry::Entry copy;
                if (registry.Find(1, copy) == 1) {
                    // The flag flips on each pass, and for the same `i` odd and even threads write
                    // opposite values, so the session keeps entering and leaving the active set.
                    copy.paused = (i + t) % 2 == 0;
                    registry.Set(copy);
                }
                std::vector<Registry::Entry> all;
                registry.GetAll(all);
                registry.GetAcitveSessionCount(1);
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    Registry::Entry out;
    ASSERT_EQ(registry.Find(1, out), 1);
    // Which thread wrote last is not fixed, so the count is checked against the flag that was
    // stored, not against a constant.
    EXPECT_EQ(registry.GetAcitveSessionCount(1), out.paused ? 0 : 1);
    EXPECT_EQ(out.black_list.get(), seed.black_list.get());
}

namespace {

// Stands in for an event database: the registry only carries the pointer and
// hands it to the installed deleter when the last holder lets go.
struct FakeEventDB {
    bool* deleted;
};

// The cast back restores the type the object was created with, which `delete` needs. The flag is
// set first, since its address is read from the object.
void DeleteFakeEventDB(FileEventDB* db)
{
    FakeEventDB* fake = reinterpret_cast<FakeEventDB*>(db);
    *fake->deleted = true;
    delete fake;
}

}  // namespace

TEST_F(RegistryTest, EventDatabaseClosesWithTheLastCopy)
{
    // Installed before any entry holds the fake, which must never be destroyed as a real
    // FileEventDB.
    Registry::SetEventDBDeleter(&DeleteFakeEventDB);
    bool deleted = false;
    {
        Registry::Entry e = MakeEntry(5, 1, true);
        e.event_db = reinterpret_cast<FileEventDB*>(new FakeEventDB{&deleted});
        registry.Set(e);
    }
    // On the heap so that the test picks the moment the last copy dies: after Remove the flag must
    // still be false, and reset() turns it true.
    auto job = std::make_unique<Registry::Entry>();
    ASSERT_EQ(registry.Find(5, *job), 1);
    registry.Remove(5);
    EXPECT_FALSE(deleted);
    EXPECT_NE(job->event_db.get(), nullptr);
    job.reset();
    EXPECT_TRUE(deleted);
}
