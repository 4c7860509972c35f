// The registry's statuses and errors as the settings file keeps them (read
// back with the sqlite3 shell), the 30-second rule on its monotonic clock,
// the connection error's effect on status and monitor, the connection
// replaced by a second add, and what an unknown id does.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTime>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "Logger.h"
#include "support/registry_fixture.h"

namespace {

using CS = ConnectionObj::ConnectionStatus;
using SS = SessionObj::SessionStatus;

using StoreTest = RegistryTest;

// One change after the other on one connection (c) and two sessions (a, b),
// each followed by what the file holds: "status|error" of c, a and b.
TEST_F(StoreTest, EveryStoredChangeReachesTheStatusAndErrorColumns)
{
    // Both sessions hang on the same connection, so the steps can tell a change to one record from
    // a change that spreads to all three.
    const uint64_t c = AddConnection();
    const uint64_t a = AddSession(c);
    const uint64_t b = AddSession(c);
    // A step pairs one registry call with the rows expected afterwards. The lambda delays the call
    // until the loop reaches it; building the table changes nothing.
    struct Step {
        const char* what;
        std::function<void()> change;
        const char* conn;
        const char* sess_a;
        const char* sess_b;
    };
    // Out-parameters that the two engine report calls need; this test looks at the file alone and
    // leaves their values unchecked.
    bool changed = false, gone = false;
    // The table is cumulative: each row starts from the state the row before left, so moving or
    // adding a step shifts the expectations below it. Traced for session a: kSyncing gives "2|0",
    // ServerDiskFull "2|-4", the pause "3|0" because it clears the error, and the resume "1|0",
    // not the 2 it had before. Setting a connection error writes the error column alone, while
    // handling error -2 also moves the status to 2.
    const Step steps[] = {
        {"connection status", [&] { hb_->setConnectionStatus(c, CS::kDisabled); }, "3|0", "0|0", "0|0"},
        {"connection error", [&] { hb_->setConnectionError(c, ConnectionError::AuthFailure); }, "3|-6", "0|0", "0|0"},
        {"engine says connected: error cleared",
         [&] { hb_->handleConnectionStatusChanged(c, CS::kConnected, changed, gone); }, "0|0", "0|0", "0|0"},
        {"session status", [&] { hb_->setSessionStatus(a, SS::kSyncing); }, "0|0", "2|0", "0|0"},
        {"session error", [&] { hb_->setSessionError(a, SessionError::ServerDiskFull); }, "0|0", "2|-4", "0|0"},
        {"engine's session status", [&] { hb_->handleSessionStatusChanged(b, SS::kUpToDate, changed); }, "0|0",
         "2|-4", "1|0"},
        {"pause connection", [&] { hb_->pauseByConnectionId(c); }, "2|0", "2|-4", "1|0"},
        {"resume connection", [&] { hb_->resumeByConnectionId(c); }, "0|0", "2|-4", "1|0"},
        {"pause session", [&] { hb_->pauseBySessionId(a); }, "0|0", "3|0", "1|0"},
        {"resume session", [&] { hb_->resumeBySessionId(a); }, "0|0", "1|0", "1|0"},
        {"connection error -2 pauses", [&] { hb_->handleConnectionError(c, ConnectionError::ServerTooOld); }, "2|-2",
         "1|0", "1|0"},
        {"unmapped connection error keeps the status",
         [&] { hb_->handleConnectionError(c, ConnectionError::Unmapped); }, "2|-13", "1|0", "1|0"},
        {"connection error 0 resumes", [&] { hb_->handleConnectionError(c, ConnectionError::None); }, "0|0", "1|0",
         "1|0"},
        {"pause all", [&] { hb_->pauseAll(); }, "2|0", "3|0", "3|0"},
        {"resume all", [&] { hb_->resumeAll(); }, "0|0", "1|0", "1|0"},
    };
    // All three rows are compared after every step, so a write that lands in the wrong row, or a
    // pause of the connection that touched its sessions, shows up at the step that caused it.
    for (const Step& step : steps) {
        // Adds the step's name to a failure message, since the checks below are the same source
        // lines for each step.
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(ConnectionRow(c), step.conn);
        EXPECT_EQ(SessionRow(a), step.sess_a);
        EXPECT_EQ(SessionRow(b), step.sess_b);
    }
}

TEST_F(StoreTest, ShutdownKeepsPausedStatusesAndErrorsInTheFileOnly)
{
    // Four records cover the combinations: a connection paused without error, one with an error
    // but not paused, a session caught in the middle of syncing, and one that is both paused and
    // in error.
    const uint64_t paused = AddConnection("paused");
    const uint64_t failing = AddConnection("failing");
    const uint64_t syncing = AddSession(failing);
    const uint64_t held = AddSession(failing);
    hb_->pauseByConnectionId(paused);
    hb_->setConnectionError(failing, ConnectionError::AuthFailure);
    hb_->setSessionStatus(syncing, SS::kSyncing);
    hb_->setSessionError(syncing, SessionError::ServerDiskFull);
    // The pause has to come before the error: pausing a session clears its error, so in the other
    // order the row would read "3|0" before the shutdown instead of "3|-3".
    hb_->pauseBySessionId(held);
    hb_->setSessionError(held, SessionError::UserQuota);

    // From here on file and memory differ: the rows keep what the next start needs, while the
    // records in memory go back to their initial values.
    hb_->shutdownAll();

    EXPECT_EQ(ConnectionRow(paused), "2|0");
    EXPECT_EQ(ConnectionRow(failing), "0|-6");
    // Syncing was stored as 2 and falls back to 0, since only a paused status outlives the
    // shutdown; the error -4 stays beside it.
    EXPECT_EQ(SessionRow(syncing), "0|-4");
    EXPECT_EQ(SessionRow(held), "3|-3");
    for (uint64_t id : {paused, failing}) {
        // The start values differ from the expected ones, so a getter that wrote nothing would
        // fail the checks below.
        CS status = CS::kDisabled;
        ConnectionError error = ConnectionError::Unmapped;
        hb_->getConnectionStatus(id, status);
        hb_->getConnectionError(id, error);
        EXPECT_EQ(status, CS::kConnected) << id;
        EXPECT_EQ(error, ConnectionError::None) << id;
        // For the paused connection the monitor was stopped by the pause already; for the failing
        // one, setting the error left it alone and the shutdown has to stop it.
        EXPECT_FALSE(testmonitor::Last(id)->running) << id;
    }
    for (uint64_t id : {syncing, held}) {
        // As above, values that the shutdown must have replaced: the held session really was
        // kPaused until then.
        SS status = SS::kPaused;
        SessionError error = SessionError::Unmapped;
        hb_->getSessionStatus(id, status);
        hb_->getSessionError(id, error);
        EXPECT_EQ(status, SS::kNotReported) << id;
        EXPECT_EQ(error, SessionError::None) << id;
    }
}

// "connected" at 23:59:50 of the registry's clock, then "disconnected" some
// milliseconds later.
TEST_F(StoreTest, DisconnectedCountsOnlyThirtySecondsAfterConnected)
{
    // The error is put on the connection between the two reports, and accepted says whether the
    // "disconnected" report takes effect.
    struct Case {
        const char* what;
        int64_t after_ms;
        ConnectionError error;
        bool accepted;
    };
    // The limit is exclusive: 30000 ms is still too early, 31000 ms is late enough. Past the
    // limit, a connection already marked ConnectionLost still ignores the report, while another
    // error such as AuthFailure does not hold it back.
    const Case cases[] = {
        {"10 s later, across midnight of a time of day", 10000, ConnectionError::None, false},
        {"5 s later", 5000, ConnectionError::None, false},
        {"exactly 30 s later", 30000, ConnectionError::None, false},
        {"31 s later", 31000, ConnectionError::None, true},
        {"31 s later, but already lost", 31000, ConnectionError::ConnectionLost, false},
        {"31 s later, other error", 31000, ConnectionError::AuthFailure, true},
    };
    const uint64_t c = AddConnection();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A day has 86400000 ms, so this is 10 s before its end and the first case lands exactly
        // on midnight. The clock is set back for every case before the "connected" report, because
        // that report starts the 30 seconds.
        clock_ms_ = 86390000;
        bool changed = true, gone = true;
        ASSERT_EQ(hb_->handleConnectionStatusChanged(c, CS::kConnected, changed, gone), 0);
        EXPECT_FALSE(gone);
        // This must follow the "connected" report, which clears the stored error; set earlier, the
        // error would be gone before the "disconnected" report could see it.
        hb_->setConnectionError(c, k.error);
        clock_ms_ += k.after_ms;
        // Preset to the opposite of the expected value, so the check below passes only if the call
        // writes the flag in the rejected cases too.
        changed = !k.accepted;
        ASSERT_EQ(hb_->handleConnectionStatusChanged(c, CS::kDisconnected, changed, gone), 0);
        EXPECT_EQ(changed, k.accepted);
        EXPECT_EQ(gone, k.accepted);
        CS status = CS::kPaused;
        hb_->getConnectionStatus(c, status);
        EXPECT_EQ(status, k.accepted ? CS::kDisconnected : CS::kConnected);
        // The error column keeps what the case put there, whether or not the report counts:
        // AuthFailure after 31 s reads "1|-6", while no error after 5 s reads "0|0".
        EXPECT_EQ(ConnectionRow(c), std::string(k.accepted ? "1|" : "0|") + std::to_string(static_cast<int>(k.error)));
        // A second report counts again, though the status already is 1.
        if (k.accepted) {
            ASSERT_EQ(hb_->handleConnectionStatusChanged(c, CS::kDisconnected, changed, gone), 0);
            EXPECT_TRUE(changed && gone);
        }
    }
}

// The same on the system's own clock, run fast under faketime; the entry is
// registered with CTest that way. The clock is set to 23:59:50 here, not when
// faketime starts the process: a start that took more than a second on a busy
// machine was already past midnight. Changing FAKETIME at run time restarts
// faketime's clock at the new time (FAKETIME_NO_CACHE: at once).
TEST_F(StoreTest, DisconnectedJustBeforeMidnightUnderFaketime)
{
    // Without faketime the test would have to wait in real time and could not choose the hour, so
    // a plain run skips it.
    if (!std::getenv("FAKETIME"))
        GTEST_SKIP() << "runs under faketime (its CTest entry)";
    ASSERT_NE(std::getenv("FAKETIME_NO_CACHE"), nullptr) << "faketime would see the new time up to 10 s late";
    // Takes away the fixture's hand-set clock, so that the registry measures with the system's. It
    // has to happen before the "connected" report, or the two ends of the interval would come from
    // different clocks.
    hb_->setClock({});
    const uint64_t c = AddConnection();
    // Five times fast: the checks at 5 s and 15 s keep seconds of real time
    // to spare before the 30-second mark on a loaded machine.
    ASSERT_EQ(setenv("FAKETIME", "@2026-12-16 23:59:50 x5", 1), 0);
    QElapsedTimer since;  // the monotonic clock restarts with it
    // Started just before the "connected" report, so the marks below count from almost the same
    // moment as the registry's 30 seconds.
    since.start();
    bool changed = false, gone = false;
    ASSERT_EQ(hb_->handleConnectionStatusChanged(c, CS::kConnected, changed, gone), 0);
    ASSERT_EQ(QTime::currentTime().hour(), 23) << "faketime should start the process at 23:59:50";
    // The marks are absolute times since the start, not pauses added together, so time spent in
    // the calls does not pile up. At five times speed, the last mark of 31 s is reached after
    // about 6.2 s of real time.
    const auto waitUntil = [&](int64_t ms) {
        while (since.elapsed() < ms)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    waitUntil(5000);
    ASSERT_EQ(hb_->handleConnectionStatusChanged(c, CS::kDisconnected, changed, gone), 0);
    EXPECT_FALSE(changed || gone) << "5 s after connected, at " << QTime::currentTime().toString().toStdString();
    waitUntil(15000);
    // Proves that the case under test was reached: 23:59:50 plus 15 s is 00:00:05, so the hour has
    // wrapped to 0 while the monotonic interval is still below 30 s.
    ASSERT_LT(QTime::currentTime().hour(), 23) << "past midnight";
    ASSERT_EQ(hb_->handleConnectionStatusChanged(c, CS::kDisconnected, changed, gone), 0);
    EXPECT_FALSE(changed || gone) << "15 s after connected";
    waitUntil(31000);
    // No new "connected" report came in between. That this one counts also shows that the two
    // ignored reports did not start the 30 seconds again.
    ASSERT_EQ(hb_->handleConnectionStatusChanged(c, CS::kDisconnected, changed, gone), 0);
    EXPECT_TRUE(changed && gone) << "31 s after connected";
    EXPECT_EQ(ConnectionRow(c), "1|0");
}

// The error dispatch's connection error, on a connection that was status 1
// with its monitor running.
TEST_F(StoreTest, ConnectionErrorSetsStatusAndStopsTheMonitor)
{
    // Status and monitor are separate expectations because they do not go together: ConnectionLost
    // stops the monitor yet leaves the connection at kConnected, and Unmapped touches neither.
    struct Case {
        ConnectionError error;
        CS status;
        bool monitor_runs;
    };
    const Case cases[] = {
        {ConnectionError::None, CS::kConnected, true},
        {ConnectionError::ConnectionLost, CS::kConnected, false},
        {ConnectionError::ServerTooOld, CS::kPaused, false},
        {ConnectionError::CertVerifyFailed, CS::kPaused, false},
        {ConnectionError::UserInfoUnavailable, CS::kPaused, false},
        {ConnectionError::Unmapped, CS::kDisconnected, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.error));
        // Each case gets a fresh registry and connection, since the error of the case before may
        // have stopped the monitor.
        hb_->clearHBPools();
        const uint64_t c = AddConnection();
        // Status 1 is the result of none of the mapped errors, so the cases that set a status can
        // be told from Unmapped, which keeps the old one.
        hb_->setConnectionStatus(c, CS::kDisconnected);
        hb_->handleConnectionError(c, k.error);
        CS status = CS::kDisabled;
        ConnectionError error = ConnectionError::Unmapped;
        hb_->getConnectionStatus(c, status);
        hb_->getConnectionError(c, error);
        EXPECT_EQ(status, k.status);
        EXPECT_EQ(error, k.error);
        EXPECT_EQ(testmonitor::Last(c)->running.load(), k.monitor_runs);
        // The status is an unscoped enum and converts by itself, while the scoped error enum needs
        // the cast. ServerTooOld, for example, gives "2|-2".
        EXPECT_EQ(ConnectionRow(c), std::to_string(k.status) + "|" + std::to_string(static_cast<int>(k.error)));
    }
}

TEST_F(StoreTest, SecondAddReplacesTheConnectionAndStopsItsMonitor)
{
    const uint64_t c = AddConnection("first");
    // Same id, other name: the id alone decides that this is a replacement and not a second
    // connection.
    ConnectionEntry newer;
    newer.conn_info.conn_id = c;
    newer.conn_info.server_name = "second";
    // Stopping and starting again reuses the first monitor's record, so the count of two below
    // comes from the two adds and not from the resume.
    hb_->pauseByConnectionId(c);
    hb_->resumeByConnectionId(c);
    hb_->addConnectionMember(newer);

    const auto monitors = testmonitor::For(c);
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_FALSE(monitors[0]->running);
    EXPECT_TRUE(monitors[1]->running);
    ConnectionEntry got;
    ASSERT_EQ(hb_->getConnectionInfoByConnId(c, got), 0);
    EXPECT_EQ(got.conn_info.server_name, ustring("second"));
    QVector<ConnectionEntry> all;
    hb_->getConnectionEntryList(all);
    // The list would hold two entries if the second add had been appended instead of replacing the
    // first.
    EXPECT_EQ(all.size(), 1);
}

// A user's action that needs the share list at once: a running monitor's
// sleep ends, a stopped one (a paused server) makes one pass and stops
// again; each call leaves its debug line.
TEST_F(StoreTest, ShareMonitorWokenOrForcedByConnection)
{
    // Wake-ups and forced passes are counted apart, because forcing has two outcomes: on a running
    // monitor it is just a wake-up, and only a stopped one makes the extra pass.
    struct Case {
        const char* name;
        bool paused;
        bool force;
        int wakeups;
        int forced_passes;
        const char* line;
    };
    const Case cases[] = {
        {"wake a running monitor", false, false, 1, 0, "shareMonitor wakeup"},
        {"force a running monitor", false, true, 1, 0, "shareMonitor force start"},
        {"wake a stopped monitor", true, false, 0, 0, "shareMonitor wakeup"},
        {"force a stopped monitor", true, true, 0, 1, "shareMonitor force start"},
    };
    const std::string log = dir_ + "/monitor-log.txt";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        hb_->clearHBPools();
        // Two cases expect the same text, so a log left by an earlier case could satisfy the
        // search for a later one.
        std::remove(log.c_str());
        const uint64_t c = AddConnection();
        if (k.paused)
            hb_->pauseByConnectionId(c);
        const auto record = testmonitor::Last(c);
        // Taken after the optional pause and before the call, so the comparison below sees only
        // starts that the call itself caused.
        const int starts = record->starts;
        ASSERT_EQ(Logger::Initialize(Logger::TYPE_FILE, ustring(log), ustring(), 0), 0);
        // The expected lines are written at debug level, so the threshold of their category has to
        // let that level through.
        Logger::SetThreshold(ustring("proto_ui_debug"), Logger::LV_DEBUG);
        if (k.force)
            hb_->forceStartShareMonitor(c);
        else
            hb_->wakeUpShareMonitor(c);
        // A forced pass ends by itself.
        while (k.paused && record->running)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Logging ends before the file is read, and the threshold is dropped because the logger's
        // settings are static and would carry over into the next case.
        Logger::Destroy();
        Logger::DropThreshold(ustring("proto_ui_debug"));
        EXPECT_EQ(record->wakeups, k.wakeups);
        EXPECT_EQ(record->forced_passes, k.forced_passes);
        EXPECT_EQ(record->starts, starts) << "a forced pass is not a restart";
        // A paused connection's monitor must be stopped again even after the forced pass, and a
        // running one must have survived the wake-up.
        EXPECT_EQ(record->running.load(), !k.paused);
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find(std::string("[DEBUG]")), std::string::npos) << text.str();
        EXPECT_NE(text.str().find(k.line), std::string::npos) << text.str();
    }
}

// The queries that look a record up: by hb_id in id order, a session's whole
// record, the file counts of a connection's sessions, the attributes set in
// memory only.
TEST_F(StoreTest, QueriesAndSessionAttributes)
{
    // Both connections share one hb_id, so the lookup below has two matches and must settle on the
    // lower id.
    const uint64_t c1 = AddConnection("one", "same");
    const uint64_t c2 = AddConnection("two", "same");
    const uint64_t a = AddSession(c2);
    const uint64_t b = AddSession(c2);
    ConnectionEntry e;
    ASSERT_EQ(hb_->getConnectionInfoByHBID(ustring("same"), e), 0);
    EXPECT_EQ(e.conn_info.conn_id, c1);
    EXPECT_EQ(hb_->getConnectionInfoByHBID(ustring("other"), e), -1);

    hb_->setSessionFileCnt(a, 3);
    hb_->setSessionFileCnt(b, 4);
    // The sum runs over the sessions of that connection alone: 3 + 4 = 7 for the second, and 0 for
    // the first, which has none.
    EXPECT_EQ(hb_->getSyncFileCntByConnection(c2), 7);
    EXPECT_EQ(hb_->getSyncFileCntByConnection(c1), 0);

    SessionInfo rule;
    rule.sync_direction = SYNC_DIRECTION_ONE_WAY_DOWNLOAD;
    rule.conflict_policy = "compare_size";
    rule.rename_conflict = true;
    rule.share_name = "not copied";
    hb_->setSessionSyncRule(a, rule);
    hb_->setSessionReadOnly(a, true);
    hb_->setSessionName(a, ustring("renamed"));
    SessionInfo got;
    ASSERT_EQ(hb_->getSessionInfoBySessId(a, got), 0);
    EXPECT_EQ(got.sync_direction, SYNC_DIRECTION_ONE_WAY_DOWNLOAD);
    EXPECT_EQ(got.conflict_policy, ustring("compare_size"));
    EXPECT_TRUE(got.rename_conflict);
    EXPECT_TRUE(got.is_read_only);
    EXPECT_EQ(got.share_name, ustring("renamed"));
    // The new name and the read-only flag are visible in the record read above, yet the row still
    // holds the values from when the session was added.
    EXPECT_EQ(Sql("SELECT share_name, is_read_only FROM session_table WHERE id = " + std::to_string(a) + ";"),
              "photo|0");
    EXPECT_EQ(hb_->getSessionInfoBySessId(999, got), -1);
}

// Unknown ids: nothing changes, the registry's lines are logged, a session's
// status reads 4, and connection id 0 is never "all".
TEST_F(StoreTest, UnknownIdsChangeNothingAndLog)
{
    // Bystanders: a valid connection and session that must come through all the calls below
    // unchanged.
    const uint64_t c = AddConnection();
    const uint64_t s = AddSession(c);
    const std::string log = dir_ + "/log.txt";
    // The log is opened after the two adds, since the lines are matched by exact order and count
    // and anything logged earlier would shift them.
    ASSERT_EQ(Logger::Initialize(Logger::TYPE_FILE, ustring(log), ustring(), 0), 0);
    Logger::SetThreshold(ustring("daemon_mgr_debug"), Logger::LV_INFO);

    const uint64_t u = 77;
    // Out-parameters with recognisable start values; the checks at the end tell from them which
    // calls leave the caller's variable alone when the id is unknown.
    bool changed = false, gone = false;
    HBManager::HBStatus hb_status = HBManager::kWorking;
    bool all_in_error = false;
    CS cs = CS::kDisabled;
    ConnectionError ce = ConnectionError::Unmapped;
    SS ss = SS::kSyncing;
    SessionError se = SessionError::Unmapped;
    // The lines are those the call must log, in order. An empty list means that the call has to
    // stay silent.
    struct Case {
        std::function<void()> call;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {[&] { hb_->setConnectionStatus(u, CS::kPaused); }, {"Connection id 77 is not found"}},
        {[&] { hb_->getConnectionStatus(u, cs); }, {"Connection id 77 is not found"}},
        {[&] { hb_->setConnectionError(u, ConnectionError::AuthFailure); }, {"connection id 77 not found"}},
        {[&] { hb_->getConnectionError(u, ce); }, {"Connection id 77 is not found"}},
        {[&] { hb_->setSessionStatus(u, SS::kPaused); }, {"session id 77 not found"}},
        {[&] { hb_->getSessionStatus(u, ss); }, {"session id 77 not found"}},
        {[&] { hb_->setSessionError(u, SessionError::UserQuota); }, {"session id 77 not found"}},
        {[&] { hb_->getSessionError(u, se); }, {"session id 77 not found"}},
        {[&] { EXPECT_EQ(hb_->handleSessionStatusChanged(u, SS::kPaused, changed), -1); }, {"sess_id = 77 not found"}},
        {[&] { EXPECT_EQ(hb_->handleConnectionStatusChanged(u, CS::kConnected, changed, gone), -1); },
         {"Connection id 77 is not found"}},
        {[&] { EXPECT_EQ(hb_->getHBStatusByConnId(u, hb_status, all_in_error), -1); },
         {"[ERROR] connection id 77 is not found", "get HB status failed for conn id 77"}},
        {[&] { hb_->pauseByConnectionId(u); }, {"[ERROR] connection id 77 not found"}},
        {[&] { hb_->pauseByConnectionId(0); }, {"[ERROR] HBManager: do not use id = 0 as all anymore."}},
        {[&] { hb_->setSessionFileCnt(u, 5); }, {"session id 77 not found"}},
        {[&] { hb_->setSessionName(u, ustring("x")); }, {"session id 77 not found"}},
        {[&] { hb_->resumeByConnectionId(0); }, {}},
        {[&] { hb_->resumeByConnectionId(u); }, {}},
        {[&] { hb_->pauseBySessionId(u); }, {}},
        {[&] { hb_->handleConnectionError(u, ConnectionError::AuthFailure); }, {"connection id 77 not found"}},
        {[&] { hb_->restartShareMonitor(u); }, {}},
        {[&] { hb_->terminateShareMonitor(u); }, {}},
        {[&] { hb_->wakeUpShareMonitor(u); }, {}},
        {[&] { hb_->forceStartShareMonitor(u); }, {}},
    };
    // All calls run before the log is read, so the lines of all cases stand in the file one after
    // the other in table order.
    for (const Case& k : cases)
        k.call();
    Logger::Destroy();
    Logger::DropThreshold(ustring("daemon_mgr_debug"));

    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // One position for the whole log, carried from case to case: a missing, extra or swapped line
    // makes the following comparisons fail as well.
    size_t next = 0;
    for (const Case& k : cases) {
        for (const std::string& want : k.lines) {
            // Must end the test and not just report, because the line is read by index right
            // below.
            ASSERT_LT(next, lines.size()) << "missing: " << want;
            // "[ERROR] text" is an error line, any other an info line.
            const bool error = want.rfind("[ERROR] ", 0) == 0;
            const std::string text = error ? want.substr(8) : want;
            const std::string& line = lines[next++];
            EXPECT_NE(line.find(error ? "[ERROR]" : "[INFO]"), std::string::npos) << line << " should be " << want;
            // Compares the end of the line only, so whatever the logger puts in front does not
            // matter. The length is checked first, since the unsigned subtraction would wrap
            // around on a line shorter than the text.
            EXPECT_TRUE(line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0)
                << line << " should end in " << text;
        }
    }
    // Catches output from the calls that should log nothing. The index is tested again because the
    // message may be built when no line is left.
    EXPECT_EQ(next, lines.size()) << "a line more than expected: " << (next < lines.size() ? lines[next] : "");

    // The exception among the getters: it overwrites the caller's kSyncing, whereas the others
    // below leave the start values standing.
    EXPECT_EQ(ss, SS::kUnknownSession);
    EXPECT_EQ(cs, CS::kDisabled);
    EXPECT_EQ(ce, ConnectionError::Unmapped);
    EXPECT_EQ(se, SessionError::Unmapped);
    EXPECT_EQ(hb_status, HBManager::kWorking);
    // Also shows that pausing id 0 did not reach this connection, whose status would otherwise be
    // 2.
    EXPECT_EQ(ConnectionRow(c), "0|0");
    EXPECT_EQ(SessionRow(s), "0|0");
    EXPECT_TRUE(testmonitor::Last(c)->running);
    // The single start is the one from adding the connection; resuming id 0 or restarting the
    // unknown id would have raised it if it had hit this monitor.
    EXPECT_EQ(testmonitor::Last(c)->starts, 1);
}

}  // namespace
