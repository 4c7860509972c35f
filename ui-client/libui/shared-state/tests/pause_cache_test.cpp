// The pause and resume intents: the table's edge cases, a folder's intent set
// against its connection's, and check-and-set racing setAll.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Logger.h"
#include "pause-cache.h"
#include "remove_tree.h"

namespace {

using P = PauseCache;

// One query and the answer it must give; queries run in the listed order,
// since a query for an unknown id inserts it.
struct Check {
    enum Query { kSessionPaused, kSessionResume, kConnPaused, kConnResume, kAllPaused, kAllResume } query;
    // Ignored by kAllPaused and kAllResume; their rows pass 0.
    uint64_t id;
    bool answer;
};

// Not a pure read: the four queries by id can insert an entry, which later checks of the same row
// then see.
bool Ask(P& cache, const Check& c)
{
    switch (c.query) {
    case Check::kSessionPaused: return cache.isSessionPaused(c.id);
    case Check::kSessionResume: return cache.isSessionResume(c.id);
    case Check::kConnPaused: return cache.isConnectionPaused(c.id);
    case Check::kConnResume: return cache.isConnectionResume(c.id);
    case Check::kAllPaused: return cache.isAllPaused();
    case Check::kAllResume: return cache.isAllResume();
    }
    return false;
}

// Connection 7 with sessions 42 and 43, connection 8 with session 50.
void TwoConnections(P& c)
{
    // Two sessions under 7 show what a change does to a sibling; 8 with its 50 shows whether it
    // spills over to another connection.
    c.addSession(7, 42);
    c.addSession(7, 43);
    c.addSession(8, 50);
}

// Each row runs its operations on a table of its own, then asks its checks in order. A row lists
// the neighbours that must stay unchanged as well as the entries that change.
TEST(PauseCacheTest, Intents)
{
    struct Case {
        const char* name;
        std::function<void(P&)> ops;
        std::vector<Check> checks;
    };
    const Case cases[] = {
        {"an added session and its connection want nothing", [](P& c) { c.addSession(7, 42); },
         {{Check::kSessionPaused, 42, false},
          {Check::kSessionResume, 42, false},
          {Check::kConnPaused, 7, false},
          {Check::kConnResume, 7, false}}},
        {"pause all reaches connections and sessions",
         [](P& c) {
             TwoConnections(c);
             // Every entry becomes kPause, so isAllResume already fails on the first connection.
             c.setAll(P::kPause);
         },
         {{Check::kConnPaused, 7, true}, {Check::kSessionPaused, 42, true}, {Check::kSessionPaused, 50, true},
          {Check::kAllPaused, 0, true}, {Check::kAllResume, 0, false}}},
        {"a connection's resume reaches its sessions only",
         [](P& c) {
             TwoConnections(c);
             // Session 50 keeps the kNothing that addSession gave it, as only sessions recorded
             // under 7 are walked.
             c.setConnection(7, P::kResume);
         },
         {{Check::kSessionResume, 42, true}, {Check::kSessionResume, 43, true}, {Check::kSessionResume, 50, false},
          {Check::kConnResume, 8, false}}},
        {"clearing a connection leaves its sessions' intents",
         [](P& c) {
             TwoConnections(c);
             c.setConnection(7, P::kResume);
             // kNothing returns before the walk over the sessions, so 42 and 43 keep the kResume
             // they got from the line above.
             c.setConnection(7, P::kNothing);
         },
         {{Check::kConnResume, 7, false}, {Check::kSessionResume, 42, true}, {Check::kSessionResume, 43, true}}},
        {"a check-and-set that finds a newer intent changes nothing",
         [](P& c) {
             TwoConnections(c);
             c.setConnection(7, P::kResume);
             // Expects 0 but finds 1, so the clearing is skipped; the same holds for session 42
             // below.
             c.checkAndSetConnection(7, P::kPause, P::kNothing);
             c.checkAndSetSession(42, P::kPause, P::kNothing);
         },
         {{Check::kConnResume, 7, true}, {Check::kSessionResume, 42, true}}},
        {"a check-and-set that finds its intent clears it",
         [](P& c) {
             TwoConnections(c);
             c.setAll(P::kPause);
             // Clearing a session never touches its connection, so 7 is still kPause when the next
             // line expects it.
             c.checkAndSetSession(42, P::kPause, P::kNothing);
             c.checkAndSetConnection(7, P::kPause, P::kNothing);
         },
         {{Check::kConnPaused, 7, false}, {Check::kSessionPaused, 42, false}, {Check::kSessionPaused, 43, true},
          {Check::kConnPaused, 8, true}}},
        {"setting a session never added adds nothing", [](P& c) { c.setSession(99, P::kResume); },
         {{Check::kAllPaused, 0, true}, {Check::kSessionResume, 99, false}}},
        {"a connection never known is not set", [](P& c) { c.setConnection(5, P::kResume); },
         {{Check::kAllResume, 0, true}, {Check::kConnResume, 5, false}}},
        {"a query for an unknown session inserts it as wanting a pause", [](P&) {},
         {{Check::kSessionPaused, 99, true}, {Check::kSessionResume, 99, false}, {Check::kSessionPaused, 99, true}}},
        {"a query for an unknown connection counts from then on",
         [](P& c) {
             c.addSession(7, 42);
             // With only 7 known, all are resumed. Asking about 9 then inserts it as kPause, which
             // turns the second kAllResume check to false.
             c.setAll(P::kResume);
         },
         {{Check::kAllResume, 0, true}, {Check::kConnPaused, 9, true}, {Check::kAllResume, 0, false}}},
        {"with no connection known, everything is both paused and resumed", [](P&) {},
         {{Check::kAllPaused, 0, true}, {Check::kAllResume, 0, true}}},
        {"session entries do not count for all", [](P& c) { c.addSession(7, 42); },
         {{Check::kSessionPaused, 43, true}, {Check::kAllPaused, 0, false}}},
        {"removing a session leaves its connection's intent",
         [](P& c) {
             c.addSession(7, 42);
             c.setConnection(7, P::kPause);
             c.removeSession(42);
             // No session is recorded under 7 any more, so this changes the connection alone. The
             // first query for 42 inserts a new entry at kPause, which is why it answers as paused
             // and not as resumed.
             c.setConnection(7, P::kResume);
         },
         {{Check::kConnResume, 7, true}, {Check::kSessionResume, 42, false}, {Check::kSessionPaused, 42, true}}},
        {"a removed session no longer follows its connection",
         [](P& c) {
             TwoConnections(c);
             c.removeSession(42);
             // Finds no entry for 42 and creates none. Had it done so, or had the resume of 7
             // below still reached 42, the last check would find kResume instead of the kPause
             // that the query itself inserts.
             c.setSession(42, P::kResume);
             c.setConnection(7, P::kResume);
             c.setConnection(7, P::kNothing);
         },
         {{Check::kSessionResume, 43, true}, {Check::kSessionPaused, 42, true}}},
        {"adding a session resets its connection",
         [](P& c) {
             c.addSession(7, 42);
             c.setAll(P::kPause);
             // Writes kNothing for 43 and for connection 7 but leaves 42 alone, so the pause of 42
             // outlives that of its connection.
             c.addSession(7, 43);
         },
         {{Check::kConnPaused, 7, false}, {Check::kSessionPaused, 42, true}, {Check::kSessionPaused, 43, false}}},
        // A folder's own intent against its connection's pending opposite one.
        {"pausing one folder while its connection's resume is pending",
         [](P& c) {
             TwoConnections(c);
             c.setConnection(7, P::kResume);
             // Against the pending kResume of 7, this kPause sets 7 to kNothing. Session 43 is
             // still resumed, because setConnection had already copied the intent to it.
             c.setSession(42, P::kPause);
         },
         {{Check::kConnResume, 7, false}, {Check::kConnPaused, 7, false}, {Check::kSessionPaused, 42, true},
          {Check::kSessionResume, 43, true}, {Check::kSessionResume, 50, false}}},
        {"resuming one folder after pause all",
         [](P& c) {
             TwoConnections(c);
             c.setAll(P::kPause);
             // A check-and-set that succeeds clears an opposite intent just as setSession does: 43
             // goes from 0 to 1 and 7 from 0 to 2, while 42 and connection 8 stay at 0.
             c.checkAndSetSession(43, P::kPause, P::kResume);
         },
         {{Check::kConnPaused, 7, false}, {Check::kSessionPaused, 42, true}, {Check::kSessionResume, 43, true},
          {Check::kConnPaused, 8, true}}},
        {"a folder's intent equal to its connection's leaves the connection's",
         [](P& c) {
             TwoConnections(c);
             c.setConnection(7, P::kResume);
             c.setSession(42, P::kResume);
             // kNothing is not an opposite intent, so it clears the session and leaves 7 at
             // kResume.
             c.setSession(43, P::kNothing);
         },
         {{Check::kConnResume, 7, true}, {Check::kSessionResume, 43, false}}},
        {"a check-and-set that does not set leaves the connection's intent",
         [](P& c) {
             TwoConnections(c);
             c.setConnection(7, P::kResume);
             // Expects 2 but finds 1 and returns before the connection is looked at; otherwise 7
             // would have lost its resume to a pause that was never set.
             c.checkAndSetSession(42, P::kNothing, P::kPause);
         },
         {{Check::kConnResume, 7, true}, {Check::kSessionResume, 42, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Not the shared instance: entries that queries insert in one row would change the
        // isAllPaused and isAllResume answers of the next.
        P cache;
        c.ops(cache);
        for (size_t i = 0; i < c.checks.size(); ++i)
            EXPECT_EQ(Ask(cache, c.checks[i]), c.checks[i].answer) << "check " << i;
    }
}

// Both session setters log one line per call, whether or not anything is changed, because the line
// is written before the expected state is compared.
TEST(PauseCacheTest, SessionSettersLog)
{
    // A writable array, since mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/pause_cache_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string log = std::string(tmpl) + "/log.txt";
    ASSERT_EQ(Logger::Initialize(Logger::TYPE_FILE, ustring(log), ustring(), 0), 0);
    // The lines under test are written at debug level under this name, the kLog of
    // pause-cache.cpp.
    Logger::SetThreshold(ustring("ui_component"), Logger::LV_DEBUG);
    P cache;
    cache.addSession(7, 42);
    cache.setSession(42, P::kPause);
    // Finds kPause, not kResume, so the state stays as it is; the call still adds the second "Set
    // Session 42" line, and the last check of the test relies on the pause being kept.
    cache.checkAndSetSession(42, P::kResume, P::kNothing);
    cache.setSession(99, P::kResume);
    cache.checkAndSetSession(98, P::kPause, P::kNothing);
    // The logger is shared by the whole process, so it is shut down before the file is read and
    // its threshold dropped, leaving neither to later tests.
    Logger::Destroy();
    Logger::DropThreshold(ustring("ui_component"));

    std::vector<std::string> lines;
    std::ifstream in(log);
    // Only the message is compared: the text before it ends in "): ", and the 3 steps over those
    // characters.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(line.find("): ") + 3));
    testsupport::RemoveTree(tmpl);
    const std::vector<std::string> expected = {"Set Session 42, connection 7", "Set Session 42, connection 7",
                                               "Set Session error 99", "Set Session error 98"};
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(cache.isSessionPaused(42));
}

// The user resumes everything while the supervisor clears the pause it has
// just sent: the resume, being newer, must survive every interleaving.
TEST(PauseCacheTest, CheckAndSetRacingSetAll)
{
    // The shared instance is used here; addSession puts these entries at kNothing whatever they
    // held before.
    P& cache = *P::getInstance();
    cache.addSession(7, 42);
    cache.addSession(8, 50);
    constexpr int kRounds = 2000;
    // Both threads spin on this flag, so that their loops start close together and overlap as much
    // as possible.
    std::atomic<bool> go{false};
    std::thread user([&] {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            // Each setAll changes the whole table under one lock, so a clearing falls between two
            // of them and never inside one.
            cache.setAll(P::kPause);
            cache.setAll(P::kResume);
        }
    });
    std::thread supervisor([&] {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            // Run after the pause this turns 0 into 2; run after the resume it finds 1 and does
            // nothing. The next setAll overwrites a 2 in any case.
            cache.checkAndSetSession(42, P::kPause, P::kNothing);
            cache.checkAndSetConnection(7, P::kPause, P::kNothing);
            cache.checkAndSetSession(50, P::kPause, P::kNothing);
            cache.checkAndSetConnection(8, P::kPause, P::kNothing);
            (void)cache.isAllPaused();
        }
    });
    go = true;
    // Both threads must have ended before the states are read, and before the flag they refer to
    // goes out of scope.
    user.join();
    supervisor.join();
    // Whatever the order, the last setAll left 1 everywhere and no clearing
    // that expects 0 may turn a 1 into 2.
    for (uint64_t conn : {7u, 8u})
        EXPECT_TRUE(cache.isConnectionResume(conn)) << conn;
    for (uint64_t sess : {42u, 50u})
        EXPECT_TRUE(cache.isSessionResume(sess)) << sess;
    // Goes over every connection the instance holds, not just 7 and 8, so an id inserted by a
    // stray query after the last setAll would fail it.
    EXPECT_TRUE(cache.isAllResume());
}

}  // namespace
