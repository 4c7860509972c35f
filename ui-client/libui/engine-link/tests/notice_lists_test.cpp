// The notice records and lists, and the transfer set the engine's status
// replies are merged into.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "file-event.h"
#include "system-info-manager.h"
#include "worker-info-manager.h"

namespace {

// Sets only the three fields that take part in equality (session, path and opt); the rest keep the
// defaults that EmptyRecordHoldsNothing pins down.
FileEvent Event(uint64_t session, const char* path, const char* opt = "")
{
    FileEvent e;
    e.session_id = session;
    e.path = path;
    e.opt = opt;
    return e;
}

// The left operand is the stored record and the right one the search key. Swapping them changes
// the outcome: an empty path is a wildcard in the key but an ordinary value in a stored record, as
// the first and eighth rows show.
TEST(FileEventTest, EqualityTable)
{
    struct Case {
        const char* name;
        FileEvent stored;
        FileEvent key;
        bool equal;
    };
    // Shares session, path and opt with Event(1, "/a") and differs in everything else, so the last
    // row fails if equality ever starts to look at another field.
    FileEvent other_fields = Event(1, "/a");
    other_fields.action = 0x22;
    other_fields.reason = "locked";
    other_fields.code = -5;
    other_fields.report_time = 99;
    other_fields.is_dir = true;
    const Case cases[] = {
        {"empty key path matches any record of its session", Event(1, "/a", "/b"), Event(1, ""), true},
        {"empty key path never matches another session", Event(1, "/a"), Event(2, ""), false},
        {"same path and opt", Event(1, "/a", "/b"), Event(1, "/a", "/b"), true},
        {"same path, other opt", Event(1, "/a", "/b"), Event(1, "/a", "/c"), false},
        {"same path, key without opt", Event(1, "/a", "/b"), Event(1, "/a"), false},
        {"path differs in case", Event(1, "/A"), Event(1, "/a"), false},
        {"same path in another session", Event(1, "/a"), Event(2, "/a"), false},
        {"empty stored path is not a wildcard", Event(1, ""), Event(1, "/a"), false},
        {"action, reason, code, time and is_dir take no part", other_fields, Event(1, "/a"), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.stored == c.key, c.equal) << c.name;
    }
}

TEST(FileEventTest, EmptyRecordHoldsNothing)
{
    const FileEvent e;
    EXPECT_EQ(e.action, 0);
    EXPECT_EQ(e.session_id, 0u);
    EXPECT_TRUE(e.path.empty() && e.opt.empty() && e.reason.empty());
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(e.report_time, 0u);
    EXPECT_FALSE(e.is_dir);
}

// Empties the list through pop and renders each record as "session:path>opt", so Event(1, "/a",
// "/moved") reads "1:/a>/moved". The strings come out in pop order, which lets one comparison
// check both content and order. The caller's list is used up.
std::vector<std::string> Drain(FileEventQ2& list)
{
    std::vector<std::string> out;
    FileEvent e;
    // The count is taken once, before the first pop shrinks the list. It also bounds the loop, so
    // a pop that fails cannot make it run for ever.
    for (int n = list.numOfItem(); n > 0; --n) {
        if (list.pop(e) == 0) {
            out.push_back(std::to_string(e.session_id) + ":" + e.path.c_str() + ">" + e.opt.c_str());
        }
    }
    return out;
}

// Each case gets a fresh list of the same six records. The result is not simply "something was
// removed": an empty path reports true even for session 3, which has no records, while a path
// without a matching record reports false.
TEST(FileEventQ2Test, RemovalTable)
{
    struct Case {
        const char* name;
        uint64_t session;
        const char* path;
        bool result;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"empty path removes every record of the session", 1, "", true, {"2:/a>", "2:/b>"}},
        {"a path removes its record with an empty opt, the oldest first", 1, "/a", true,
         {"1:/a>/moved", "2:/a>", "1:/b>", "2:/b>", "1:/a>"}},
        {"a record with an opt is left", 1, "/c", false, {"1:/a>/moved", "1:/a>", "2:/a>", "1:/b>", "2:/b>", "1:/a>"}},
        {"an unknown session removes nothing", 3, "", true,
         {"1:/a>/moved", "1:/a>", "2:/a>", "1:/b>", "2:/b>", "1:/a>"}},
    };
    for (const Case& c : cases) {
        FileEventQ2 list;
        // The order matters to the second case. Removing "/a" of session 1 has to pass over the
        // first record, whose opt is "/moved", take the second, and leave the identical sixth one
        // at the end.
        for (const FileEvent& e : {Event(1, "/a", "/moved"), Event(1, "/a"), Event(2, "/a"), Event(1, "/b"),
                                   Event(2, "/b"), Event(1, "/a")}) {
            list.push(e);
        }
        // The removal has to be judged before Drain, which leaves nothing in the list to remove.
        EXPECT_EQ(list.remove(c.session, c.path), c.result) << c.name;
        EXPECT_EQ(Drain(list), c.left) << c.name;
    }
}

TEST(FileEventQ2Test, EmptyListOperations)
{
    FileEventQ2 list;
    // Filled beforehand so that the next checks can tell an untouched output record from one that
    // a failed pop has cleared.
    FileEvent out = Event(7, "/kept");
    EXPECT_EQ(list.pop(out), -1);
    EXPECT_EQ(out.path, "/kept");
    EXPECT_FALSE(list.peekFirst(out));
    EXPECT_TRUE(list.isEmpty());
    // Nothing to remove is no failure on an empty list.
    EXPECT_TRUE(list.remove(Event(1, "/a")));
    // On an empty list a path that matches nothing gives true, whereas "/c" in RemovalTable gives
    // false on a list that holds records.
    EXPECT_TRUE(list.remove(1, "/a"));
}

TEST(FileEventQ2Test, LockedNoticeForAFileInErrorAddsNothing)
{
    // What the supervisor does per locked-file notice: push unless equal.
    FileEventQ2 list;
    // The second notice equals the first and is skipped. The third differs in opt and the fourth
    // in session, so both are added and three records remain.
    for (const FileEvent& notice : {Event(1, "/f"), Event(1, "/f"), Event(1, "/f", "/g"), Event(2, "/f")}) {
        if (!list.contains(notice)) {
            list.push(notice);
        }
    }
    EXPECT_EQ(Drain(list), (std::vector<std::string>{"1:/f>", "1:/f>/g", "2:/f>"}));
}

using File = WorkerInfoManager::process_file_t;

// Builds an entry as a reply would bring it: samples, rate, progress and update time stay at their
// defaults, because working them out is the job of merge.
File Transfer(uint64_t session, const char* path, const char* action, uint64_t sent, uint64_t total)
{
    File f;
    f.session_id = session;
    f.path = path;
    f.action = action;
    f.trans_bytes = sent;
    f.total_bytes = total;
    return f;
}

// A transfer set driven by a clock the test moves.
struct Merger {
    int64_t now = 1000000;
    // The lambda reads `now` through `this` at each merge, so a test moves the clock first and
    // merges afterwards.
    WorkerInfoManager set{[this] { return now; }};

    // Merges a reply of one transfer and returns the entry as the set now holds it, with the
    // computed fields filled in.
    File Only(const std::set<File>& incoming)
    {
        set.merge(incoming);
        const std::set<File> files = set.getProcessFileList();
        EXPECT_EQ(files.size(), 1u);
        // EXPECT_EQ does not end the function, so an empty set has to be caught here before
        // begin() is dereferenced.
        return files.empty() ? File() : *files.begin();
    }
};

TEST(WorkerInfoManagerTest, RateTable)
{
    // Successive replies for one transfer: (ms since the previous reply,
    // bytes sent, action) -> rate, samples kept.
    struct Step {
        int64_t after_ms;
        uint64_t sent;
        const char* action;
        double rate;
        size_t samples;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // The first sighting leaves no sample, so its byte count never enters a rate. In the first
    // case the samples are 600 and, 1000 ms later, 2600: 2000 bytes in one second. In the second
    // case the oldest sample stays 0 bytes at 500 ms, so the last reply, at 3500 ms, gives 6000
    // bytes over 3000 ms, again 2000.
    const Case cases[] = {
        {"first and second sightings have no rate; the third is measured from the oldest sample",
         {{0, 100, "upload", 0.0, 0}, {1000, 600, "upload", 0.0, 1}, {1000, 2600, "upload", 2000.0, 2}}},
        {"the rate spans every kept sample",
         {{0, 0, "upload", 0.0, 0}, {500, 0, "upload", 0.0, 1}, {500, 1000, "upload", 2000.0, 2},
          {1500, 1000, "upload", 500.0, 3}, {1000, 6000, "upload", 2000.0, 4}}},
        {"a change of action resets the rate and the samples",
         {{0, 100, "upload", 0.0, 0}, {1000, 600, "upload", 0.0, 1}, {1000, 1100, "upload", 500.0, 2},
          {1000, 1600, "download", 0.0, 0}, {1000, 2100, "download", 0.0, 1}, {1000, 3100, "download", 1000.0, 2}}},
        {"fewer bytes than the oldest sample: no rate",
         {{0, 100, "upload", 0.0, 0}, {1000, 900, "upload", 0.0, 1}, {1000, 50, "upload", 0.0, 2}}},
        {"samples at one instant: the bytes themselves",
         {{0, 100, "upload", 0.0, 0}, {0, 200, "upload", 0.0, 1}, {0, 700, "upload", 500.0, 2}}},
    };
    for (const Case& c : cases) {
        // Samples carry over from merge to merge, so a set shared between cases would start the
        // next one with old history.
        Merger m;
        int n = 0;
        for (const Step& s : c.steps) {
            m.now += s.after_ms;
            const File f = m.Only({Transfer(1, "/f", s.action, s.sent, 10000)});
            EXPECT_DOUBLE_EQ(f.bit_rate, s.rate) << c.name << ", reply " << n;
            EXPECT_EQ(f.transfer_log.size(), s.samples) << c.name << ", reply " << n;
            // The stamp is set on every merge, also on a first sighting or after a change of
            // action, when there is no rate.
            EXPECT_EQ(f.update_time, m.now) << c.name << ", reply " << n;
            ++n;
        }
    }
}

// Reply i brings 100 * i bytes. Replies 2 to 10 leave nine samples, 100 to 900, of which the
// oldest three are dropped.
TEST(WorkerInfoManagerTest, TenMergesKeepTheLastSixSamples)
{
    Merger m;
    File f;
    for (int i = 0; i < 10; ++i) {
        m.now += 1000;
        f = m.Only({Transfer(1, "/f", "upload", 100u * static_cast<uint64_t>(i), 1000)});
    }
    // An ASSERT, because front() and back() below must not be called on an empty list.
    ASSERT_EQ(f.transfer_log.size(), WorkerInfoManager::kMaxSamples);
    // Samples of replies 5 to 10 (the first brought none).
    EXPECT_EQ(f.transfer_log.front().trans_bytes, 400u);
    EXPECT_EQ(f.transfer_log.back().trans_bytes, 900u);
    // From 400 to 900 is 500 bytes, and six samples one second apart span five seconds, so the
    // rate is 100 bytes per second.
    EXPECT_DOUBLE_EQ(f.bit_rate, 500.0 * 1000.0 / 5000.0);
}

// One merge is enough here: unlike the rate, progress depends on the latest reply alone.
TEST(WorkerInfoManagerTest, ProgressTable)
{
    struct Case {
        uint64_t sent;
        uint64_t total;
        double progress;
    };
    const Case cases[] = {{0, 1000, 0.0}, {250, 1000, 25.0}, {1000, 1000, 100.0}, {0, 0, 0.0},
                          // Unknown size: no division by zero.
                          {500, 0, 0.0}};
    for (const Case& c : cases) {
        Merger m;
        const File f = m.Only({Transfer(1, "/f", "upload", c.sent, c.total)});
        EXPECT_DOUBLE_EQ(f.progress, c.progress) << c.sent << "/" << c.total;
    }
}

// Renders each entry as "session:path:samples" in set order. The sample count tells a transfer
// carried over from the previous reply (1 after the second merge) from one just seen (0).
std::vector<std::string> Names(WorkerInfoManager& set)
{
    std::vector<std::string> out;
    for (const File& f : set.getProcessFileList()) {
        out.push_back(std::to_string(f.session_id) + ":" + f.path.c_str() + ":" + std::to_string(f.transfer_log.size()));
    }
    return out;
}

TEST(WorkerInfoManagerTest, MergeKeepsExactlyTheReply)
{
    Merger m;
    m.set.merge({Transfer(1, "/a", "upload", 1, 9), Transfer(1, "/b", "upload", 1, 9), Transfer(2, "/a", "upload", 1, 9)});
    m.now += 1000;
    // /b ended; /c and session 3 are new; the others go on.
    m.set.merge({Transfer(1, "/a", "upload", 2, 9), Transfer(1, "/c", "upload", 1, 9), Transfer(2, "/a", "upload", 2, 9),
                 Transfer(3, "/a", "upload", 1, 9)});
    // "/a" of sessions 1 and 2 was in both replies and gained a sample; the same path in two
    // sessions is two transfers. "/b" is gone because the second reply did not list it.
    EXPECT_EQ(Names(m.set), (std::vector<std::string>{"1:/a:1", "1:/c:0", "2:/a:1", "3:/a:0"}));
    // An empty reply means that nothing is running, so it empties the set rather than leaving it
    // as it was.
    m.set.merge({});
    EXPECT_EQ(m.set.numOfItem(), 0);
}

TEST(WorkerInfoManagerTest, RemoveBySessionTouchesOnlyThatSession)
{
    Merger m;
    m.set.merge({Transfer(1, "/a", "upload", 1, 9), Transfer(2, "/a", "upload", 1, 9), Transfer(2, "/b", "upload", 1, 9),
                 Transfer(3, "/a", "upload", 1, 9)});
    m.set.removeBySession(2);
    EXPECT_EQ(Names(m.set), (std::vector<std::string>{"1:/a:0", "3:/a:0"}));
    // A session without transfers is no error; the two remaining entries stay.
    m.set.removeBySession(9);
    EXPECT_EQ(m.set.numOfItem(), 2);
}

TEST(WorkerInfoManagerTest, TransferEqualityTable)
{
    struct Case {
        File stored;
        File key;
        bool equal;
    };
    // The second row differs in action and both byte counts and is still equal: only session and
    // path identify a transfer. The empty key path in the first row matches any path, but in the
    // last row it does not reach across sessions.
    const Case cases[] = {
        {Transfer(1, "/a", "upload", 1, 2), Transfer(1, "", "", 0, 0), true},
        {Transfer(1, "/a", "upload", 1, 2), Transfer(1, "/a", "download", 5, 6), true},
        {Transfer(1, "/a", "upload", 1, 2), Transfer(1, "/b", "upload", 1, 2), false},
        {Transfer(1, "/a", "upload", 1, 2), Transfer(2, "", "", 0, 0), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.stored == c.key, c.equal) << c.stored.path.c_str() << " vs " << c.key.path.c_str();
    }
}

TEST(SystemInfoManagerTest, ListsAreProcessWideAndDistinct)
{
    // Two getters returning the same list would collapse into one element of this set, and the
    // size would fall below six.
    std::set<const void*> lists = {SystemInfoManager::getSyncingFileList(), SystemInfoManager::getRecentFileList(),
                                   SystemInfoManager::getNoopFileList(),    SystemInfoManager::getReadOnlyFileList(),
                                   SystemInfoManager::getNoPermFileList(),  SystemInfoManager::getErrorFileList()};
    EXPECT_EQ(lists.size(), 6u);
    EXPECT_EQ(SystemInfoManager::getErrorFileList(), SystemInfoManager::getErrorFileList());
    EXPECT_EQ(SystemInfoManager::getInstance(), SystemInfoManager::getInstance());
    SystemInfoManager* info = SystemInfoManager::getInstance();
    // The instance is shared by the whole process, so its status is read under its own lock.
    std::lock_guard<std::mutex> guard(info->m_status_lock);
    EXPECT_EQ(info->m_system_status, 0);
}

}  // namespace
