// The channel pool (lending order, blocking, change ids, resets), the
// connection manager (registry, reloads, route stores, back-off, one
// search at a time, masked records in the log) and BadChannel.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "Connection.h"
#include "ProxyRetry.h"
#include "support/server_link_support.h"

namespace {

using Stat = Connection::ChannelStat;
using std::chrono::milliseconds;

// Pool deadlines are 32-bit seconds of the real clock. The back-off tests further down replace the
// clock of FindConnectionInfo instead, which does not affect these deadlines.
uint32_t Now()
{
    return static_cast<uint32_t>(time(nullptr));
}

// A filled-in route on the loopback address. The pool tests lend and return channels without
// opening them, so nothing has to listen on port 1.
ConnectionInfo Route()
{
    ConnectionInfo info;
    info.mode = AutoConnectResult::METHOD_LAN;
    info.server_ip = "127.0.0.1";
    info.server_port = 1;
    return info;
}

// The search resumes one character after each hit, so overlapping matches count: "aa" occurs twice
// in "aaa".
size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// ---- pool ------------------------------------------------------------------------

TEST(ChannelPool, LendsPassedDeadlinesFirstThenTheSoonestThenClosedEntries)
{
    Connection::ChannelPool pool(5);
    const uint32_t now = Now();
    // Three entries lent at the same time are three different channels. They go back with
    // deadlines of 100 and 10 seconds ahead and 5 seconds past, so the pool should lend them again
    // in the order c, b, a. The fourth loan is then an entry that was not opened yet.
    Stat a = pool.pop(Route(), ProxyInfo(), TunnelInfo());
    Stat b = pool.pop(Route(), ProxyInfo(), TunnelInfo());
    Stat c = pool.pop(Route(), ProxyInfo(), TunnelInfo());
    ASSERT_NE(nullptr, a.rawChannel());
    pool.push(a.rawChannel(), now + 100, a.getChangeId());
    pool.push(b.rawChannel(), now + 10, b.getChangeId());
    pool.push(c.rawChannel(), now - 5, c.getChangeId());

    Stat first = pool.pop(Route(), ProxyInfo(), TunnelInfo());
    // Entries are recognised by the address of their channel, since a Stat is a value and each
    // loan gives a new one.
    EXPECT_EQ(c.rawChannel(), first.rawChannel());
    EXPECT_TRUE(first.isExpired()) << "the borrower sees the passed deadline";
    Stat second = pool.pop(Route(), ProxyInfo(), TunnelInfo());
    EXPECT_EQ(b.rawChannel(), second.rawChannel());
    EXPECT_FALSE(second.isExpired());
    Stat third = pool.pop(Route(), ProxyInfo(), TunnelInfo());
    EXPECT_EQ(a.rawChannel(), third.rawChannel());
    Stat fresh = pool.pop(Route(), ProxyInfo(), TunnelInfo());
    EXPECT_TRUE(fresh.isExpired2());
    // Each entry goes back with the change id of its own loan, so none of the returns counts as
    // stale.
    for (const Stat& s : {first, second, third, fresh}) {
        pool.push(s.rawChannel(), s.getDeadline(), s.getChangeId());
    }
}

// With all five entries lent, the pop on the other thread has to block. The 200 milliseconds show
// that it waits, and the return of the third entry is the only thing that can end the wait, so the
// same channel must come out.
TEST(ChannelPool, SixthBorrowerWaitsForAReturnAndGetsThatEntry)
{
    Connection::ChannelPool pool(5);
    std::vector<Stat> lent;
    for (int i = 0; i < 5; ++i) {
        lent.push_back(pool.pop(Route(), ProxyInfo(), TunnelInfo()));
    }
    auto sixth = std::async(std::launch::async, [&pool] { return pool.pop(Route(), ProxyInfo(), TunnelInfo()); });
    EXPECT_EQ(std::future_status::timeout, sixth.wait_for(milliseconds(200)));
    pool.push(lent[2].rawChannel(), Now() + 30, lent[2].getChangeId());
    Stat got = sixth.get();
    EXPECT_EQ(lent[2].rawChannel(), got.rawChannel());
    // Replaces the returned loan with the new one, so the loop below gives back each of the five
    // entries once, with its current change id.
    lent[2] = got;
    for (const Stat& s : lent) {
        pool.push(s.rawChannel(), Stat::kClosed, s.getChangeId());
    }
    EXPECT_EQ(5u, pool.idleCount());
}

// Two kinds of return are tried: a channel this pool did not lend, and a lent one whose change id
// has become old.
TEST(ChannelPool, StaleReturnDropsTheChannelAndUnknownReturnsChangeNothing)
{
    linktest::LinkLog log;
    Connection::ChannelPool pool(5);
    Stat s = pool.pop(Route(), ProxyInfo(), TunnelInfo());
    Channel stranger;
    pool.push(&stranger, Now() + 30, 0);
    pool.update(&stranger, Now() + 30);
    // One of five is lent, so four are idle. Had the pool accepted the stranger, the count would
    // be five.
    EXPECT_EQ(4u, pool.idleCount());

    // A null pointer raises the id without a comparison. The second call expects the id to be 0
    // still and is refused, which is how a caller with outdated knowledge is kept from raising it
    // again.
    ASSERT_EQ(0, pool.increaseChangeId(nullptr));
    const uint32_t old = 0;
    EXPECT_EQ(-1, pool.increaseChangeId(&old));
    // The loan dates from before the raise. The entry has to come back, or the pool would shrink
    // by one with each change, but its 30-second deadline must be dropped, as the channel belongs
    // to the old settings.
    pool.push(s.rawChannel(), Now() + 30, s.getChangeId());
    EXPECT_EQ(5u, pool.idleCount());
    EXPECT_FALSE(pool.isConnected2()) << "the stale entry came back closed";
    EXPECT_EQ(1u, Occurrences(log.text(), "Connection info is changed during this connection is being used"));
}

// Two entries are out, so the reset has to wait for both returns. Each timeout below shows a
// thread that is still blocked at that point.
TEST(ChannelPool, ResetWaitsForLentEntriesAndBorrowersWaitForTheReset)
{
    Connection::ChannelPool pool(5);
    Stat a = pool.pop(Route(), ProxyInfo(), TunnelInfo());
    Stat b = pool.pop(Route(), ProxyInfo(), TunnelInfo());
    auto reset = std::async(std::launch::async, [&pool] { pool.reset(5); });
    EXPECT_EQ(std::future_status::timeout, reset.wait_for(milliseconds(200)));
    std::this_thread::sleep_for(milliseconds(50));
    auto borrower = std::async(std::launch::async, [&pool] { return pool.pop(Route(), ProxyInfo(), TunnelInfo()); });
    // Three entries are idle, yet the borrower must wait. If it were served, new loans could put
    // off a waiting reset for as long as they kept coming.
    EXPECT_EQ(std::future_status::timeout, borrower.wait_for(milliseconds(200)));
    pool.push(a.rawChannel(), Now() + 30, a.getChangeId());
    EXPECT_EQ(std::future_status::timeout, reset.wait_for(milliseconds(100)));
    pool.push(b.rawChannel(), Now() + 30, b.getChangeId());
    reset.get();
    Stat fresh = borrower.get();
    // Both channels were returned with 30 seconds left, but the entry lent after the reset is a
    // closed one: the reset does not carry old channels over.
    EXPECT_TRUE(fresh.isExpired2());
    pool.push(fresh.rawChannel(), Stat::kClosed, fresh.getChangeId());
}

// Five entries are lent and three come back open, which leaves two out. disconnectAll may act on
// the three idle ones only, because the channels of the others are in use by their borrowers.
TEST(ChannelPool, DisconnectAllReplacesIdleEntriesAndLeavesLentOnes)
{
    Connection::ChannelPool pool(5);
    std::vector<Stat> lent;
    for (int i = 0; i < 5; ++i) {
        lent.push_back(pool.pop(Route(), ProxyInfo(), TunnelInfo()));
    }
    for (int i = 0; i < 3; ++i) {
        pool.push(lent[i].rawChannel(), Now() + 30, lent[i].getChangeId());
    }
    // Marks an entry as open while it is lent. The mark is a fixed value in the deadline field and
    // not a time to count down to.
    pool.update(lent[3].rawChannel(), Stat::kConnected);
    pool.disconnectAll();
    // Still three: the idle entries are exchanged for closed ones and not taken out of the pool.
    EXPECT_EQ(3u, pool.idleCount());
    EXPECT_TRUE(pool.isConnected2()) << "a lent entry is still marked open";
    // isConnected2 accepts the connected mark, while isConnected compares it with the clock. Read
    // as a time, 31536000 seconds is 365 days after the start of 1970, so it has passed.
    EXPECT_FALSE(pool.isConnected()) << "31536000 is long past";
    pool.push(lent[3].rawChannel(), Now() + 30, lent[3].getChangeId());
    pool.push(lent[4].rawChannel(), Stat::kClosed, lent[4].getChangeId());
    // The returned entry keeps its deadline, so disconnectAll did not make the outstanding loans
    // stale as a change of settings would.
    EXPECT_TRUE(pool.isConnected());
    EXPECT_EQ(5u, pool.idleCount());
}

TEST(ChannelPool, FreshPoolIsNotConnected)
{
    Connection::ChannelPool pool(5);
    EXPECT_FALSE(pool.isConnected2());
    EXPECT_FALSE(pool.isConnected());
    // A default Connection has no pool. Asking it for its state gives false and a log line, and a
    // pop returns a closed Stat at once instead of waiting for an entry.
    Connection placeholder;
    linktest::LinkLog log;
    EXPECT_FALSE(placeholder.isConnected2());
    EXPECT_NE(std::string::npos, log.text().find("no connection pool!"));
    EXPECT_TRUE(placeholder.pop().isExpired2());
}

// Two different refusals: -3 when the Stat has no channel, and -2 when there is a channel but its
// ConnectionInfo names no route to open.
TEST(ChannelStat, ReopenNeedsAChannelAndARoute)
{
    Stat none;
    EXPECT_EQ(-3, none.reopenChannel());
    Connection::ChannelPool pool(1);
    Stat noRoute = pool.pop(ConnectionInfo(), ProxyInfo(), TunnelInfo());
    EXPECT_EQ(-2, noRoute.reopenChannel());
    noRoute.setAliveInterval(30);
    EXPECT_FALSE(noRoute.isExpired());
    // An interval of 0 sets the closed mark and not a deadline of this second, so isExpired2
    // becomes true as well.
    noRoute.setAliveInterval(0);
    EXPECT_TRUE(noRoute.isExpired2());
    noRoute.setConnected();
    EXPECT_TRUE(noRoute.isExpired()) << "the connected mark is no deadline";
    pool.push(noRoute.rawChannel(), Stat::kClosed, noRoute.getChangeId());
}

TEST(BadChannel, EveryValueOperationFailsAndIsLogged)
{
    linktest::LinkLog log;
    BadChannel* bad = BadChannel::GetInstance();
    char buf[4];
    size_t got = 0;
    uint8_t b8;
    uint16_t b16;
    uint32_t b32;
    uint64_t b64;
    // The elements of a braced list are evaluated from left to right, so the calls run in the
    // order shown. The index printed on a failure is the position in this list.
    const std::vector<std::pair<int, int>> results = {
        {bad->Open("/x"), -2},        {bad->Open(3, false), -2},     {bad->Open("h", 1), -2},
        {bad->ConvertToSSLChannel(false), -3},
        {bad->ReadByte(&b8), -2},     {bad->ReadInt16(&b16), -2},    {bad->ReadInt32(&b32), -2},
        {bad->ReadInt64(&b64), -2},   {bad->WriteByte(1), -2},       {bad->WriteInt16(1), -2},
        {bad->WriteInt32(1), -2},     {bad->WriteInt64(1), -2},      {bad->Read(buf, 4), -2},
        {bad->Read(buf, 4, got), -2}, {bad->Write(buf, 4), -2},      {bad->FlushWrite(0), -2},
    };
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].second, results[i].first) << i;
    }
    EXPECT_TRUE(bad->IsClosed());
    bad->Close();
    // The sixteen calls in the list log one line each and Close logs one more, which makes
    // seventeen. IsClosed answers without logging.
    EXPECT_EQ(results.size() + 1, Occurrences(log.text(), "bad function in use"));
    // A Stat without a channel hands out this shared object, so a careless borrower gets error
    // codes and log lines instead of a null pointer.
    EXPECT_EQ(bad, Stat().getChannel());
}

// The aborter holds the pointer and reads the flag at each question, so a flag set after
// construction is seen. Without a flag it never asks for an abort.
TEST(FlagAborter, FollowsTheFlag)
{
    FlagAborter none(nullptr);
    EXPECT_FALSE(none.ShouldAbort());
    int flag = 0;
    FlagAborter aborter(&flag);
    EXPECT_FALSE(aborter.ShouldAbort());
    flag = 1;
    EXPECT_TRUE(aborter.ShouldAbort());
}

// ---- manager ---------------------------------------------------------------------

ConnectionInfo Linked(unsigned long long id)
{
    ConnectionInfo info = Route();
    info.conn_id = id;
    return info;
}

// The second add under id 9 is refused and must leave the first in place, which the name "first"
// shows below.
TEST(ConnectionManager, RegistryKeepsOneConnectionPerIdInIdOrder)
{
    ConnectionManager m;
    ConnectionInfo first = Linked(9);
    first.server_name = "first";
    ASSERT_EQ(0, m.add(first, ProxyInfo(), TunnelInfo()));
    ConnectionInfo again = Linked(9);
    again.server_name = "second";
    EXPECT_EQ(-1, m.add(again, ProxyInfo(), TunnelInfo()));
    ASSERT_EQ(0, m.add(Linked(3), ProxyInfo(), TunnelInfo()));

    Connection c(Linked(77), ProxyInfo(), TunnelInfo());
    EXPECT_EQ(-1, m.get(12, c));
    EXPECT_EQ(77u, c.getConnectionInfo().conn_id) << "target unchanged";
    ASSERT_EQ(0, m.get(9, c));
    EXPECT_EQ(ustring("first"), c.getConnectionInfo().server_name);

    // Starts with one element to show that get replaces the content of the vector: two connections
    // come out, not three. Id 3 stands before 9 although it was added later.
    std::vector<Connection> all(1);
    ASSERT_EQ(0, m.get(all));
    ASSERT_EQ(2u, all.size());
    EXPECT_EQ(3u, all[0].getConnectionInfo().conn_id);
    EXPECT_EQ(9u, all[1].getConnectionInfo().conn_id);

    m.remove(9);
    EXPECT_EQ(-1, m.get(9, c));
    // The copy taken before the removal still answers, so removing an id does not pull the state
    // out from under a caller that holds a Connection.
    EXPECT_EQ(0u, c.getChangeId()) << "the copy stays usable";
    m.clear();
    ASSERT_EQ(0, m.get(all));
    EXPECT_TRUE(all.empty());
}

// Follows one change id through stores and reloads. A caller that passes the id it saw is refused
// once the settings or the route have moved on; a caller that passes null is not checked.
TEST(ConnectionManager, StoredRoutesAndReloadsFollowTheChangeId)
{
    linktest::LinkLog log;
    ConnectionManager m;
    ASSERT_EQ(0, m.add(Linked(1), ProxyInfo(), TunnelInfo()));
    Connection c;
    ASSERT_EQ(0, m.get(1, c));
    const unsigned before = c.getChangeId();
    ConnectionInfo found = Route();
    found.server_ip = "10.0.0.9";
    // The id matches, so the route is stored, and the store itself raises the id. That is why the
    // same pointer is refused two lines below. The -1 in between has another cause: connection 2
    // does not exist.
    ASSERT_EQ(0, m.updateCurrentConnectionInfo(1, found, ProxyInfo(), TunnelInfo(), &before));
    EXPECT_EQ(-1, m.updateCurrentConnectionInfo(2, found, ProxyInfo(), TunnelInfo(), nullptr));
    EXPECT_EQ(-1, m.updateCurrentConnectionInfo(1, found, ProxyInfo(), TunnelInfo(), &before));
    EXPECT_NE(std::string::npos,
              log.text().find("updateCurrentConnectionInfo() is rejected since changeId is not matched"));
    ASSERT_EQ(0, m.get(1, c));
    EXPECT_EQ(ustring("10.0.0.9"), c.getCurrentConnectionInfo().server_ip);

    EXPECT_EQ(-1, m.reload(Linked(1), ProxyInfo(), TunnelInfo(), &before));
    EXPECT_NE(std::string::npos, log.text().find("reload() is rejected since changeId is not matched"));
    ConnectionInfo changed = Linked(1);
    changed.server_name = "renamed";
    ASSERT_EQ(0, m.reload(changed, ProxyInfo(), TunnelInfo(), nullptr));
    ASSERT_EQ(0, m.get(1, c));
    // A reload forgets the route found under the old settings, and mode 0 stands for no route. The
    // new name shows that the settings themselves were taken over.
    EXPECT_EQ(0, c.getCurrentConnectionInfo().mode);
    EXPECT_EQ(ustring("renamed"), c.getConnectionInfo().server_name);
    EXPECT_EQ(-1, m.reload(Linked(5), ProxyInfo(), TunnelInfo(), nullptr));
}

// Three channels are lent and one goes back open before the route is stored. The store must close
// the idle one at once, while the two still lent have to stay usable until their borrowers are
// done.
TEST(ConnectionManager, RouteStoredWhileChannelsAreLentDropsThemOnReturn)
{
    ConnectionManager m;
    ASSERT_EQ(0, m.add(Linked(1), ProxyInfo(), TunnelInfo()));
    Connection c;
    ASSERT_EQ(0, m.get(1, c));
    Stat x = c.pop();
    Stat y = c.pop();
    Stat z = c.pop();
    z.setAliveInterval(30);
    c.push(z);
    EXPECT_TRUE(c.isConnected2());
    ASSERT_EQ(0, m.updateCurrentConnectionInfo(1, Route(), ProxyInfo(), TunnelInfo(), nullptr));
    EXPECT_FALSE(c.isConnected2()) << "idle channels close at once";
    // Both borrowers claim 30 more seconds, but their loans carry the old change id, so the pool
    // drops the deadline when the channels come back.
    x.setAliveInterval(30);
    y.setAliveInterval(30);
    c.push(x);
    c.push(y);
    EXPECT_FALSE(c.isConnected2()) << "lent channels close when returned";
}

// A reload waits for the connection's lent channels (a held long poll may
// take minutes); meanwhile the other connections keep working.
TEST(ConnectionManager, ReloadWaitingForLentChannelsDoesNotBlockOtherConnections)
{
    ConnectionManager m;
    ASSERT_EQ(0, m.add(Linked(1), ProxyInfo(), TunnelInfo()));
    ASSERT_EQ(0, m.add(Linked(2), ProxyInfo(), TunnelInfo()));
    Connection one;
    ASSERT_EQ(0, m.get(1, one));
    // One lent channel is enough to keep the reload of connection 1 waiting until it is pushed
    // back at the end of the test.
    Stat held = one.pop();
    auto reload = std::async(std::launch::async, [&m] { return m.reload(Linked(1), ProxyInfo(), TunnelInfo(), nullptr); });
    EXPECT_EQ(std::future_status::timeout, reload.wait_for(milliseconds(200)));

    // Looks up, lends, returns and stores a route for connection 2. If the reload waited while
    // holding a lock of the manager, one of these calls would hang with it.
    auto other = std::async(std::launch::async, [&m] {
        Connection two;
        if (m.get(2, two) != 0) {
            return -1;
        }
        Stat s = two.pop();
        two.push(s);
        return m.updateCurrentConnectionInfo(2, Route(), ProxyInfo(), TunnelInfo(), nullptr);
    });
    // The 30 seconds are an upper bound for slow machines; normally the future is ready almost at
    // once.
    ASSERT_EQ(std::future_status::ready, other.wait_for(std::chrono::seconds(30)));
    EXPECT_EQ(0, other.get());
    // The reload is still waiting, so the work on connection 2 was really done during the wait and
    // not after it.
    EXPECT_EQ(std::future_status::timeout, reload.wait_for(milliseconds(50)));
    one.push(held);
    EXPECT_EQ(0, reload.get());
}

// Checks two separate limits: how soon any search may follow the last, and how soon the relay
// service may be asked again. The second wait grows with the number of failures.
TEST(FindConnectionInfo, BackOff)
{
    uint32_t now = 100000;
    // The clock is shared by all connections and the lambda refers to a local variable, so it has
    // to be set back before the test returns.
    Connection::FindConnectionInfo::clock = [&now] { return now; };
    // The rows stand on both sides of each limit. A search is refused 4 seconds after the last and
    // allowed after 5. The relay wait ends between 59 and 61 seconds for two failures, between 239
    // and 241 for five and between 299 and 301 for six. The largest possible count still waits at
    // 299 seconds, so the wait neither wraps round nor falls back to a short one.
    struct Case {
        uint32_t failures;
        uint32_t sinceRelayQuery;
        uint32_t sinceLastTry;
        bool allowed;
        bool relay;
    } cases[] = {
        {0, 1000, 4, false, false}, {0, 1000, 5, true, true},   {0, 5, 5, true, true},
        {2, 59, 10, true, false},   {2, 61, 10, true, true},    {5, 239, 10, true, false},
        {5, 241, 10, true, true},   {6, 299, 10, true, false},  {6, 301, 10, true, true},
        {0xFFFFFFFF, 299, 10, true, false},
    };
    for (const Case& c : cases) {
        Connection::FindConnectionInfo state;
        state.failure_count = c.failures;
        state.last_relay_query = now - c.sinceRelayQuery;
        state.last_try = now - c.sinceLastTry;
        state.has_cached_response = true;
        // A recognisable value, so the check below can tell a cache that was handed out from one
        // left empty.
        state.cached_response.response["server"] = "cached";
        bool relay = false;
        bool haveCache = false;
        RouteFinder::CachedLinkwellServerResponse cache;
        EXPECT_EQ(c.allowed, state.CanPerformFindConnection(relay, haveCache, cache)) << c.failures;
        if (c.allowed) {
            EXPECT_EQ(c.relay, relay) << c.failures << " " << c.sinceRelayQuery;
            // An allowed search either asks the relay service or gets the cached answer, never
            // both and never neither.
            EXPECT_EQ(!c.relay, haveCache);
            EXPECT_EQ(c.relay ? "" : "cached", cache.response["server"].asString());
        }
    }
    Connection::FindConnectionInfo state;
    // The second argument says whether the search asked the relay service. Two failures are
    // reported, but only the first one asked, so the count is 1.
    state.ReportFindConnectionResult(false, true, nullptr);
    state.ReportFindConnectionResult(false, false, nullptr);
    EXPECT_EQ(1u, state.failure_count) << "only searches that asked the relay service count";
    state.failure_count = 0xFFFFFFFF;
    state.ReportFindConnectionResult(false, true, nullptr);
    // The count stops at its largest value. If it wrapped round to 0, the longest wait would turn
    // into the shortest.
    EXPECT_EQ(0xFFFFFFFFu, state.failure_count);
    RouteFinder::CachedLinkwellServerResponse response;
    response.response["relay"] = 1;
    // A success clears the failures, keeps the response for later searches and counts as a relay
    // query made now.
    state.ReportFindConnectionResult(true, true, &response);
    EXPECT_EQ(0u, state.failure_count);
    EXPECT_TRUE(state.has_cached_response);
    EXPECT_EQ(now, state.last_relay_query);
    Connection::FindConnectionInfo::clock = [] { return static_cast<uint32_t>(time(nullptr)); };
}

// The finder seam as a test sees it: blocks until released, then answers
// with the route it was given.
class GateFinder : public RouteFinder {
public:
    // The state lives outside the finder because the factory makes a new finder for a search while
    // the test has to follow them all. It must outlive every finder that points to it.
    struct Shared {
        std::promise<void> entered;
        std::shared_future<void> release;
        std::atomic<int> searches{0};
        std::atomic<int> lastPolicy{-1};
        AutoConnectResult answer;
    };
    explicit GateFinder(Shared* shared) : shared_(shared) {}
    void SetProxy(const ProxyInfo&) override {}
    void SetPontdPort(int) override {}
    void SetAborter(FlagAborter*) override {}
    void SetPolicy(int policy) override { shared_->lastPolicy = policy; }
    void SetLinkwellServerResponseCache(const CachedLinkwellServerResponse&) override {}
    int FindConnection(const std::string&, AutoConnectResult& result) override
    {
        // Only the first search fulfils the promise, since setting a promise twice throws. The
        // count is atomic because searches can run on different threads.
        if (shared_->searches++ == 0) {
            shared_->entered.set_value();
        }
        // A shared future can be waited on repeatedly: once released, later searches go straight
        // through.
        shared_->release.wait();
        result = shared_->answer;
        // The answer is empty unless a test fills it in, so by default a search ends as a failure.
        return result.IsEmpty() ? -1 : 0;
    }
    int GetCachedLinkwellServerResponse(CachedLinkwellServerResponse&) const override { return -1; }
    ProxyInfo GetProxy() const override { return ProxyInfo(); }
    TunnelInfo GetTunnel() const override { return TunnelInfo(); }
    std::string GetLastErrorMessage() const override { return "no answer"; }

private:
    Shared* shared_;
};

// Holds one search inside the finder and starts another on the same connection. The same run
// writes the log that is examined for secrets at the end.
TEST(ConnectionManager, OneUnforcedSearchAtATimeAndRecordsAreLoggedMasked)
{
    linktest::LinkLog log;
    GateFinder::Shared shared;
    std::promise<void> release;
    shared.release = release.get_future().share();
    ConnectionManager::SetRouteFinderFactory(
        [&shared] { return std::unique_ptr<RouteFinder>(new GateFinder(&shared)); });

    ConnectionInfo info = Linked(4);
    info.find_connection = true;
    info.server_name = "backup.example";
    info.password = "hunter2-secret";
    info.session = "session-secret-token";
    ProxyInfo proxy;
    proxy.password = "proxy-secret-pass";
    ConnectionManager m;
    ASSERT_EQ(0, m.add(info, proxy, TunnelInfo()));
    Connection c;
    ASSERT_EQ(0, m.get(4, c));

    // The lambda works on its own copy of the connection and is mutable because a captured copy is
    // const otherwise. Both copies lead to the same search state, which is what lets the second
    // search notice the first.
    auto first = std::async(std::launch::async, [&m, c]() mutable {
        ConnectionInfo i;
        ProxyInfo p;
        TunnelInfo t;
        return m.findConnection(c, i, p, t, nullptr, false);
    });
    // Waits until the first search is inside the finder, so the next call meets a running search
    // without any guess about timing.
    shared.entered.get_future().wait();
    ConnectionInfo i;
    ProxyInfo p;
    TunnelInfo t;
    // Returns at once with -2. It does not queue behind the first search, which cannot end before
    // the release below.
    EXPECT_EQ(-2, m.findConnection(c, i, p, t, nullptr, false));
    EXPECT_NE(std::string::npos, log.text().find("Current connection is finding connection by another thread"));
    release.set_value();
    EXPECT_EQ(-2, first.get()) << "the finder found nothing";
    EXPECT_EQ(1, shared.searches.load());
    EXPECT_EQ(RouteFinder::POLICY_FULL, shared.lastPolicy.load());

    // The flag is cleared after the failed search; the back-off then refuses
    // an unforced search within five seconds, a forced one still runs.
    EXPECT_EQ(-2, m.findConnection(c, i, p, t, nullptr, false));
    EXPECT_NE(std::string::npos, log.text().find("Cannot perform find connection now."));
    EXPECT_EQ(1, shared.searches.load());
    // Force passes over the back-off. The gate is already open, so this search runs through on the
    // test's own thread.
    EXPECT_EQ(-2, m.findConnection(c, i, p, t, nullptr, true));
    EXPECT_EQ(2, shared.searches.load());

    const std::string text = log.text();
    EXPECT_NE(std::string::npos, text.find("Going to find connection for connection: '{server_name:backup.example"));
    EXPECT_NE(std::string::npos, text.find("Failed to find connection for server 'backup.example'"));
    for (const char* secret : {"hunter2-secret", "session-secret-token", "proxy-secret-pass"}) {
        EXPECT_EQ(std::string::npos, text.find(secret)) << secret;
    }
    // The factory refers to variables of this test, so it must not stay installed after them.
    ConnectionManager::SetRouteFinderFactory(nullptr);
}

// With find_connection off, only the configured address is tested, then the
// server's version is queried and stored with the route.
TEST(ConnectionManager, TestedRouteIsStoredWithTheServersVersion)
{
    std::unique_ptr<linktest::StorageServer> server(linktest::StartTlsServer(linktest::Scenario()));
    ASSERT_TRUE(server != nullptr);
    ASSERT_NE(0, server->port());
    ConnectionManager m;
    ConnectionInfo info = linktest::LinkedInfo(6, server->port());
    // Clears the version that the prepared record brings along, so the build number checked below
    // can only come from the query.
    info.version_info = ConnectionInfo::VersionInfo();
    ASSERT_EQ(0, m.add(info, ProxyInfo(), TunnelInfo()));
    Connection c;
    ASSERT_EQ(0, m.get(6, c));
    ConnectionInfo found;
    ProxyInfo proxy;
    TunnelInfo tunnel;
    ASSERT_EQ(0, m.findConnection(c, found, proxy, tunnel, nullptr, false));
    EXPECT_EQ(4350, found.version_info.build_number);
    EXPECT_EQ(ustring("db-serial"), found.hb_id);
    EXPECT_EQ(70, found.protocol_ver);
    ASSERT_EQ(0, m.get(6, c));
    EXPECT_EQ(2, c.getCurrentConnectionInfo().version_info.minor);
    EXPECT_EQ(server->port(), c.getCurrentConnectionInfo().server_port);
    // An address test does not count as a search, so it does not use up the five-second limit that
    // holds for searches.
    EXPECT_EQ(0u, c.getFindConnectionInfo()->last_try) << "a test leaves the search state alone";

    // Nothing listens any more: the test fails and nothing is stored.
    server.reset();
    // The reload drops the route stored by the first test. Without it the mode checked at the end
    // would still be the old one and would say nothing about the failed attempt.
    ASSERT_EQ(0, m.reload(info, ProxyInfo(), TunnelInfo(), nullptr));
    ASSERT_EQ(0, m.get(6, c));
    EXPECT_EQ(-2, m.findConnection(c, found, proxy, tunnel, nullptr, false));
    ASSERT_EQ(0, m.get(6, c));
    EXPECT_EQ(0, c.getCurrentConnectionInfo().mode);
}

// The address test succeeds, but the server answers the version query with an error. The whole
// call then fails and the mode stays 0: a route without a known version is not stored.
TEST(ConnectionManager, VersionQueryFailingAfterATestStoresNothing)
{
    std::unique_ptr<linktest::StorageServer> server(linktest::StartTlsServer(
        linktest::Scenario("\"actions\": {\"query_server_info\": {\"error\": {\"code\": 28672, \"reason\": \"x\"}}}")));
    ASSERT_TRUE(server != nullptr);
    ConnectionManager m;
    ASSERT_EQ(0, m.add(linktest::LinkedInfo(8, server->port()), ProxyInfo(), TunnelInfo()));
    Connection c;
    ASSERT_EQ(0, m.get(8, c));
    ConnectionInfo found;
    ProxyInfo proxy;
    TunnelInfo tunnel;
    EXPECT_EQ(-2, m.findConnection(c, found, proxy, tunnel, nullptr, false));
    ASSERT_EQ(0, m.get(8, c));
    EXPECT_EQ(0, c.getCurrentConnectionInfo().mode);
}

}  // namespace

namespace {

// A full search through the connection finder: the typed address leads to
// the storage server, and the route is stored with the server's version.
TEST(ConnectionManager, SearchThroughTheConnectionFinderStoresTheRoute)
{
    std::unique_ptr<linktest::StorageServer> server(linktest::StartTlsServer(linktest::Scenario()));
    ASSERT_TRUE(server != nullptr);
    ASSERT_NE(0, server->port());
    // A null factory selects the built-in finder, so this test does not depend on what an earlier
    // one installed.
    ConnectionManager::SetRouteFinderFactory(nullptr);
    ConnectionManager m;
    ConnectionInfo info = linktest::LinkedInfo(11, server->port());
    info.find_connection = true;
    // Mode and address are emptied, which leaves the typed name with its port as the one source
    // from which the search can learn where the server is.
    info.mode = 0;
    info.server_ip.clear();
    info.server_name = ustring("127.0.0.1:" + std::to_string(server->port()));
    ASSERT_EQ(0, m.add(info, ProxyInfo(), TunnelInfo()));
    Connection c;
    ASSERT_EQ(0, m.get(11, c));
    ConnectionInfo found;
    ProxyInfo proxy;
    TunnelInfo tunnel;
    ASSERT_EQ(0, m.findConnection(c, found, proxy, tunnel, nullptr, true));
    ASSERT_EQ(0, m.get(11, c));
    EXPECT_EQ(ustring("127.0.0.1"), c.getCurrentConnectionInfo().server_ip);
    EXPECT_EQ(server->port(), c.getCurrentConnectionInfo().server_port);
    // Which mode the finder chooses is left open; any value but 0 means that a route was stored.
    EXPECT_NE(0, c.getCurrentConnectionInfo().mode);
    EXPECT_EQ(ustring("db-serial"), c.getCurrentConnectionInfo().hb_id);
    EXPECT_EQ(4350, c.getCurrentConnectionInfo().version_info.build_number);
    EXPECT_EQ(0u, c.getFindConnectionInfo()->failure_count);
}

// A loopback port of the kernel's choice bound to `fd` (and listening when
// asked): the port, or 0.
uint16_t BindLoopback(int fd, bool listening)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The steps depend on their order: the port is 0 until bind lets the kernel choose one, and
    // getsockname then writes the choice back into the same structure. A failure at any step gives
    // 0, which callers check for.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        (listening && listen(fd, 8) != 0) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

// A port of this process that refuses every connection: bound, never
// listening, held for the test's life so nobody else takes it.
class RefusingPort {
public:
    // Members are initialised in the order of their declaration, so fd_ has to be declared before
    // port_, whose value comes from binding it.
    RefusingPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), port_(BindLoopback(fd_, false)) {}
    ~RefusingPort() { close(fd_); }
    uint16_t port() const { return port_; }

private:
    int fd_;
    uint16_t port_;
};

// A link to the test server at `port` whose route is to be found, with the
// proxy at `proxyPort` set.
void ProxiedLink(unsigned long long id, int port, uint16_t proxyPort, ConnectionInfo& info, ProxyInfo& proxy)
{
    // Both output records are overwritten completely, so nothing a caller had in them survives.
    // The mode is then cleared, so a route has to be searched for.
    info = linktest::LinkedInfo(id, port);
    info.find_connection = true;
    info.mode = 0;
    info.server_name = ustring("127.0.0.1:" + std::to_string(port));
    proxy = ProxyInfo();
    proxy.use_proxy = true;
    proxy.proxy_ip = "127.0.0.1";
    proxy.proxy_port = proxyPort;
}

// Follows the bypass mark through its life: set by a search that got through only without the
// proxy, kept when a retry fails, and cleared by new settings. The clock is moved by hand, so no
// minute is really waited for.
TEST(ConnectionManager, ARouteFoundOnlyWithoutTheProxyMarksItBypassedUntilNewSettings)
{
    std::unique_ptr<linktest::StorageServer> server(linktest::StartTlsServer(linktest::Scenario()));
    ASSERT_TRUE(server != nullptr);
    RefusingPort dead;
    ASSERT_NE(0, dead.port());
    uint32_t now = 100000;
    Connection::FindConnectionInfo::clock = [&now] { return now; };
    ConnectionManager::SetRouteFinderFactory(nullptr);
    ConnectionManager m;
    ConnectionInfo info;
    ProxyInfo proxy;
    ProxiedLink(12, server->port(), dead.port(), info, proxy);
    ASSERT_EQ(0, m.add(info, proxy, TunnelInfo()));
    Connection c;
    ASSERT_EQ(0, m.get(12, c));
    EXPECT_FALSE(c.getFindConnectionInfo()->ProxyBypassed());
    ConnectionInfo found;
    ProxyInfo foundProxy;
    TunnelInfo tunnel;
    // Through the proxy first, then directly: the direct route is taken and
    // the proxy marked as not working.
    ASSERT_EQ(0, m.findConnection(c, found, foundProxy, tunnel, nullptr, true));
    ASSERT_EQ(0, m.get(12, c));
    const uint32_t mode = static_cast<uint32_t>(c.getCurrentConnectionInfo().mode);
    EXPECT_NE(0u, mode);
    // The route in use is a direct one although a proxy is configured; these two facts together
    // are what the mark records.
    EXPECT_FALSE(AutoConnectResult::IsProxyConnect(mode));
    EXPECT_TRUE(c.getFindConnectionInfo()->ProxyBypassed());
    // Tried again once a minute, and not sooner; the proxy still refusing,
    // the route in use stays.
    now += 59;
    // Fifty-nine seconds after the search the retry is not due, and asking does not start the
    // minute again: one second later it can be taken.
    EXPECT_FALSE(c.getFindConnectionInfo()->TakeProxyRetry());
    now += 1;
    m.retryBypassedProxy(12, nullptr);
    // TakeProxyRetry succeeds once per minute. That it fails here, with the clock unchanged, shows
    // that retryBypassedProxy took this minute's turn.
    EXPECT_FALSE(c.getFindConnectionInfo()->TakeProxyRetry()) << "the minute's retry was not taken";
    ASSERT_EQ(0, m.get(12, c));
    EXPECT_EQ(mode, static_cast<uint32_t>(c.getCurrentConnectionInfo().mode));
    EXPECT_TRUE(c.getFindConnectionInfo()->ProxyBypassed());
    // New settings: nothing is known of their proxy until a search.
    const unsigned changeId = c.getChangeId();
    // The id was read just before, so the reload is accepted. The Connection held here sees the
    // cleared mark without being fetched again, because the search state is shared.
    ASSERT_EQ(0, m.reload(info, ProxyInfo(), TunnelInfo(), &changeId));
    EXPECT_FALSE(c.getFindConnectionInfo()->ProxyBypassed());
    // Without a proxy set, a direct route bypasses nothing.
    ASSERT_EQ(0, m.get(12, c));
    ASSERT_EQ(0, m.findConnection(c, found, foundProxy, tunnel, nullptr, true));
    EXPECT_FALSE(c.getFindConnectionInfo()->ProxyBypassed());
    Connection::FindConnectionInfo::clock = [] { return static_cast<uint32_t>(time(nullptr)); };
}

// A proxy that grants every CONNECT and tunnels nothing: enough for a
// channel through it to open. Each client has a thread of its own, as the
// proxy client tries its ways of signing in at once.
class GrantingProxy {
public:
    // The order of the members matters: the thread is declared last, so the socket, the port and
    // the client list exist before Serve begins to use them.
    GrantingProxy()
        : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)),
          port_(BindLoopback(fd_, true)),
          thread_([this] { Serve(); })
    {
    }
    ~GrantingProxy()
    {
        // Closing down has a fixed order. The shutdown wakes the blocked accept, the join ends the
        // one thread that adds clients, and only then can the list be walked. The descriptor is
        // closed last, so its number cannot be reused while accept still works on it.
        shutdown(fd_, SHUT_RDWR);  // ends the accept
        thread_.join();
        for (std::thread& client : clients_) {
            client.join();
        }
        close(fd_);
    }
    uint16_t port() const { return port_; }

private:
    void Serve()
    {
        for (;;) {
            // Any error ends the loop, including the one the destructor causes on purpose.
            const int client = accept(fd_, nullptr, nullptr);
            if (client < 0) {
                return;
            }
            clients_.emplace_back([client] { Grant(client); });
        }
    }
    static void Grant(int client)
    {
        // Limits each read to 5 seconds. The destructor joins every client thread, so a silent
        // client must not hold one for ever.
        const timeval most{5, 0};  // a client that sends nothing is let go
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &most, sizeof(most));
        std::string request;
        char buffer[512];
        ssize_t n = 0;
        // The search runs over all that has arrived so far, so an empty line split between two
        // reads is still found. If the client closes, fails or times out first, n is 0 or negative
        // and no answer is sent.
        while (request.find("\r\n\r\n") == std::string::npos && (n = read(client, buffer, sizeof(buffer))) > 0) {
            request.append(buffer, static_cast<size_t>(n));
        }
        // An array with its terminating zero; the write below leaves that last byte out.
        static const char kGranted[] = "HTTP/1.1 200 Connection established\r\n\r\n";
        if (n > 0 && write(client, kGranted, sizeof(kGranted) - 1) < 0) {
            // The client gave up; its try fails as it would.
        }
        close(client);
    }

    int fd_;
    uint16_t port_;
    std::vector<std::thread> clients_;  // the accepting thread's alone until it is joined
    std::thread thread_;
};

// A pause of the retries (a reload of the settings pauses them) returns only
// once no try is left running: a search begun with the old settings must not
// store its route over the new ones.
TEST(ConnectionManager, APausedProxyRetryHasNoSearchLeftRunning)
{
    GrantingProxy granting;
    ASSERT_NE(0, granting.port());
    GateFinder::Shared shared;
    std::promise<void> release;
    shared.release = release.get_future().share();
    ConnectionManager::SetRouteFinderFactory(
        [&shared] { return std::unique_ptr<RouteFinder>(new GateFinder(&shared)); });
    // Atomic because the task of the retries reads the clock while the test moves it.
    std::atomic<uint32_t> now{300000};
    Connection::FindConnectionInfo::clock = [&now] { return now.load(); };
    // ProxyRetry is given an id and no manager, so the connection has to be in the shared one. The
    // test therefore removes it again at the end.
    ConnectionManager* m = ConnectionManager::getInstance();
    ConnectionInfo info = Linked(14);
    info.find_connection = true;
    ProxyInfo proxy;
    proxy.use_proxy = true;
    proxy.proxy_ip = "127.0.0.1";
    proxy.proxy_port = granting.port();
    ASSERT_EQ(0, m->add(info, proxy, TunnelInfo()));
    // Puts the connection by hand into the state a search would leave: a direct route stored and
    // the proxy marked as bypassed. With the clock moved on by 60 seconds, a retry is due as soon
    // as the task starts.
    ASSERT_EQ(0, m->updateCurrentConnectionInfo(14, Route(), ProxyInfo(), TunnelInfo(), nullptr));
    Connection c;
    ASSERT_EQ(0, m->get(14, c));
    c.getFindConnectionInfo()->SetProxyBypassed(true);
    now += 60;

    ProxyRetry retry(14);
    ASSERT_EQ(0, retry.Run());
    // Waits for the search to be inside the finder; before that, a pause could return rightly and
    // the test would prove nothing.
    ASSERT_EQ(std::future_status::ready, shared.entered.get_future().wait_for(std::chrono::seconds(60)))
        << "the retry's search did not begin";
    // Runs on another thread because it is expected to block until the gate opens, and the test
    // itself has to open it.
    auto paused = std::async(std::launch::async, [&retry] { return retry.Pause(); });
    // Never ready early on any machine, however slow: the search waits for
    // the release below.
    EXPECT_EQ(std::future_status::timeout, paused.wait_for(milliseconds(300)))
        << "the pause returned with the search still running";
    release.set_value();
    EXPECT_EQ(0, paused.get());
    // One search in all: the pause did not let the task begin another.
    EXPECT_EQ(1, shared.searches.load());
    // The task must have ended before the cleanup below, since it uses the connection, the factory
    // and the clock, and the last two refer to variables of this test.
    retry.Stop();
    EXPECT_EQ(0, retry.Join());
    m->remove(14);
    ConnectionManager::SetRouteFinderFactory(nullptr);
    Connection::FindConnectionInfo::clock = [] { return static_cast<uint32_t>(time(nullptr)); };
}

// The engine's retries of a bypassed proxy run on a task of their own, with
// no long poll around them: resting while the proxy works, woken when a
// search marks it bypassed, and trying it once the try is due (here, with
// the clock moved on, at a second wake), the next one then a minute away.
TEST(ConnectionManager, ADueProxyRetryIsTakenByItsOwnTask)
{
    std::unique_ptr<linktest::StorageServer> server(linktest::StartTlsServer(linktest::Scenario()));
    ASSERT_TRUE(server != nullptr);
    RefusingPort dead;
    ASSERT_NE(0, dead.port());
    std::atomic<uint32_t> now{200000};
    Connection::FindConnectionInfo::clock = [&now] { return now.load(); };
    ConnectionManager::SetRouteFinderFactory(nullptr);
    ConnectionManager* m = ConnectionManager::getInstance();
    ConnectionInfo info;
    ProxyInfo proxy;
    ProxiedLink(13, server->port(), dead.port(), info, proxy);
    ASSERT_EQ(0, m->add(info, proxy, TunnelInfo()));
    Connection c;
    ASSERT_EQ(0, m->get(13, c));
    // Fetched once and kept: it leads to the state the task works on, so later changes are visible
    // through it.
    const auto state = c.getFindConnectionInfo();
    // Before any search nothing is bypassed, and this value says that no retry is waiting, as
    // opposed to 0, which says that one is due.
    EXPECT_EQ(Connection::FindConnectionInfo::kNoProxyRetry, state->SecondsToProxyRetry());
    ProxyRetry retry(13);
    ASSERT_EQ(0, retry.Run());

    ConnectionInfo found;
    ProxyInfo foundProxy;
    TunnelInfo tunnel;
    ASSERT_EQ(0, m->findConnection(c, found, foundProxy, tunnel, nullptr, true));
    ASSERT_TRUE(state->ProxyBypassed());
    // The search marked the proxy at the present clock, so a full minute remains. Moving the clock
    // by 45 seconds leaves 15, and 15 more leave 0.
    EXPECT_EQ(60u, state->SecondsToProxyRetry());
    now += 45;
    EXPECT_EQ(15u, state->SecondsToProxyRetry());
    now += 15;
    ASSERT_EQ(0u, state->SecondsToProxyRetry());
    // The task rests in real time and does not notice that the replaced clock has moved, so it has
    // to be woken to look again.
    ProxyRetry::Wake(13);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The value leaves 0 when the task takes the retry. The limit of 30 seconds uses the steady
    // clock, because the replaced one stands still during the loop.
    while (state->SecondsToProxyRetry() == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(milliseconds(20));
    }
    // Exactly 60, since the clock has not moved since the retry was taken and a new minute began
    // with it.
    EXPECT_EQ(60u, state->SecondsToProxyRetry()) << "the due retry was not taken";
    EXPECT_TRUE(state->ProxyBypassed()) << "the proxy still refuses";
    // Ends the task before the connection is removed and the clock set back, as it may be using
    // either until the join returns.
    retry.Stop();
    EXPECT_EQ(0, retry.Join());
    m->remove(13);
    Connection::FindConnectionInfo::clock = [] { return static_cast<uint32_t>(time(nullptr)); };
}

}  // namespace
