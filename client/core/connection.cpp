// Connections, their channel pools and the connection manager.
#include "Connection.h"

#include <algorithm>
#include <ctime>
#include <mutex>

#include "DaemonErrorHandler.h"
#include "ErrorCodes.h"
#include "Logger.h"
#include "RepeatedFailure.h"
#include "ProxyChannel.h"
#include "ProxyRetry.h"
#include "Settings.h"
#include "TunnelChannel.h"
#include "proto-ui.h"

namespace {

// Keeps the links to storage servers by ID and lends out their channels. A Connection joins the
// configured settings, the route in use, a ChannelPool and the state of route searches; copies
// from get() share the pool and that state. findConnection() finds or tests a route, queries the
// server through it and stores it as current; pop() then builds channels for that route and push()
// takes them back. The pool's change ID rises when settings or route change, so channels and
// search results from before the change are told apart and dropped.
const char* const kLog = "connection_debug";

// Whole seconds of wall-clock time cut to 32 bits, the unit in which channel deadlines and search
// times are kept and compared.
uint32_t Now()
{
    return static_cast<uint32_t>(time(nullptr));
}

// Guards the factory below, which may be replaced while a search on another thread is about to
// call it.
std::mutex g_finder_mutex;
ConnectionManager::RouteFinderFactory g_finder_factory;

class RealRouteFinder : public RouteFinder {
public:
    void SetProxy(const ProxyInfo& proxy) override { finder_.SetProxy(proxy); }
    void SetPontdPort(int port) override { finder_.SetPontdPort(port); }
    void SetAborter(FlagAborter* aborter) override { finder_.SetAborter(aborter); }
    void SetPolicy(int policy) override
    {
        // Two policies are passed on: whatever is not POLICY_FULL becomes the one without the
        // relay service.
        finder_.SetPolicy(policy == POLICY_FULL ? ConnectionFinder::POLICY_FULL : ConnectionFinder::POLICY_NO_LINKWELL);
    }
    void SetLinkwellServerResponseCache(const CachedLinkwellServerResponse& response) override
    {
        finder_.SetLinkwellServerResponseCache(response);
    }
    int FindConnection(const std::string& server, AutoConnectResult& result) override
    {
        return finder_.FindConnection(server, result);
    }
    int GetCachedLinkwellServerResponse(CachedLinkwellServerResponse& response) const override
    {
        return finder_.GetCachedLinkwellServerResponse(response);
    }
    ProxyInfo GetProxy() const override { return finder_.GetProxy(); }
    TunnelInfo GetTunnel() const override { return finder_.GetTunnel(); }
    std::string GetLastErrorMessage() const override { return finder_.GetLastErrorMessage(); }

private:
    ConnectionFinder finder_;
};

// Puts the three settings records into one flat form, so that the configured, the current and the
// found route can be set side by side.
DaemonErrorHandler::ServerWay WayOf(const ConnectionInfo& info, const ProxyInfo& proxy, const TunnelInfo& tunnel)
{
    DaemonErrorHandler::ServerWay way;
    way.method = info.mode;
    way.server_address = info.server_ip.c_str();
    way.server_port = info.server_port;
    way.proxy_address = proxy.proxy_ip;
    way.proxy_port = proxy.proxy_port;
    way.tunnel_address = tunnel.tunnel_ip;
    way.tunnel_port = tunnel.tunnel_port;
    way.server_id = info.hb_id.c_str();
    way.protocol_version = info.protocol_ver;
    way.build_number = info.version_info.build_number;
    way.package_major = info.version_info.major;
    way.package_minor = info.version_info.minor;
    return way;
}

// The error table's re-test of a connection error: a forced search.
class ErrorTableFinder : public DaemonErrorHandler::ConnectionFinder {
public:
    int FindAgain(Connection& connection, const int* abortFlag, DaemonErrorHandler::ServerWay& configured,
                  DaemonErrorHandler::ServerWay& inUse, DaemonErrorHandler::ServerWay& found) override
    {
        // Both ways are filled before the search starts, so the caller has them even if it fails,
        // and inUse shows the route as it was before the search could replace it. found is written
        // on success alone.
        configured = WayOf(connection.getConnectionInfo(), connection.getProxyInfo(), connection.getTunnelInfo());
        inUse = WayOf(connection.getCurrentConnectionInfo(), connection.getCurrentProxyInfo(),
                      connection.getCurrentTunnelInfo());
        ConnectionInfo info;
        ProxyInfo proxy;
        TunnelInfo tunnel;
        // Forced: the pause between searches and the flag of a search already running do not hold
        // this one back.
        const int rc = ConnectionManager::getInstance()->findConnection(connection, info, proxy, tunnel, abortFlag, true);
        if (rc < 0) {
            return rc;
        }
        found = WayOf(info, proxy, tunnel);
        return 0;
    }
};

}  // namespace

std::unique_ptr<RouteFinder> ConnectionManager::MakeConnectionFinder()
{
    return std::unique_ptr<RouteFinder>(new RealRouteFinder);
}

// ---- BadChannel ------------------------------------------------------------------

BadChannel* BadChannel::GetInstance()
{
    // Allocated once and never deleted, so it outlives static objects and can still be reached
    // while the process shuts down.
    static BadChannel* instance = new BadChannel;
    return instance;
}

// Calls on a missing channel end here: they log at critical level and return a negative code, so
// code that pops from a connection without a pool sees a failed operation instead of a null
// pointer.
#define LF_BAD_FUNCTION() LF_CRIT(kLog, "bad function in use")

int BadChannel::Open(const char*)
{
    LF_BAD_FUNCTION();
    return -2;
}
int BadChannel::Open(int, bool)
{
    LF_BAD_FUNCTION();
    return -2;
}
int BadChannel::Open(const char*, int)
{
    LF_BAD_FUNCTION();
    return -2;
}
int BadChannel::ConvertToSSLChannel(bool)
{
    LF_BAD_FUNCTION();
    return -3;
}
int BadChannel::ReadByte(uint8_t*)
{
    LF_BAD_FUNCTION();
    return -2;
}
int BadChannel::ReadInt16(uint16_t*)
{
    LF_BAD_FUNCTION();
    return -2;
}
int BadChannel::ReadInt32(uint32_t*)
{
    LF_BAD_FUNCTION();
    return -2;
}
int BadChannel::ReadInt64(uint64_t*)
{
    LF_BAD_FUNCTION();
    return -2;
}
int BadChannel::WriteByte(uint8_t)
{
    LF_BAD_FUNCTION();
    return -2;
}
int BadChannel::WriteInt16(uint16_t)
{
    LF_BAD_FUNCTION();
    return -2;
}
int BadChannel::WriteInt32(uint32_t)
{
    LF_BAD_FUNCTION();
    return -2;
}
int BadChannel::WriteInt64(uint64_t)
{
    LF_BAD_FUNCTION();
    return -2;
}
int BadChannel::Read(char*, size_t)
{
    LF_BAD_FUNCTION();
    return -2;
}
int BadChannel::Read(char*, size_t, size_t&)
{
    LF_BAD_FUNCTION();
    return -2;
}
int BadChannel::Write(const char*, size_t)
{
    LF_BAD_FUNCTION();
    return -2;
}
int BadChannel::FlushWrite(int)
{
    LF_BAD_FUNCTION();
    return -2;
}
// Answers closed, in keeping with the failing reads and writes, so code that asks before using the
// channel does not take it for a live one.
bool BadChannel::IsClosed() const
{
    LF_BAD_FUNCTION();
    return true;
}

// ---- ChannelStat -----------------------------------------------------------------

Connection::ChannelStat::ChannelStat() : deadline_(kClosed), channel_(nullptr), change_id_(0) {}

// Does not return null: without a channel of its own it hands out the shared BadChannel, which
// must not be deleted. Code that has to know whether a real channel exists uses rawChannel(), as
// Connection::push() does.
Channel* Connection::ChannelStat::getChannel() const
{
    return channel_ != nullptr ? channel_ : BadChannel::GetInstance();
}

// Opens the same channel object again, to the server recorded when pop() built it and not to a
// route found since. Returns -3 without a channel and -2 if that record holds no route (mode 0);
// in the latter case the channel has already been closed.
int Connection::ChannelStat::reopenChannel()
{
    if (channel_ == nullptr) {
        return -3;
    }
    channel_->Close();
    if (connection_.mode == 0) {
        return -2;
    }
    LF_DEBUG(kLog, "Reopen channel to server '%s' with port %d.", connection_.server_ip.c_str(),
             connection_.server_port);
    return channel_->Open(connection_.server_ip.c_str(), connection_.server_port);
}

// Closes the channel at once, but the deadline changes in this copy alone. The pool's own record
// learns of it through Connection::update() or push().
void Connection::ChannelStat::setExpired()
{
    deadline_ = kClosed;
    if (channel_ != nullptr) {
        channel_->Close();
    }
}

void Connection::ChannelStat::setAliveInterval(unsigned seconds)
{
    // The deadline is absolute: 30 seconds set at time 1000 gives 1030. Zero does not mean
    // unlimited; it closes the channel now.
    if (seconds > 0) {
        deadline_ = Now() + seconds;
    } else {
        setExpired();
    }
}

bool Connection::ChannelStat::isExpired() const
{
    // The last second still counts: a deadline of 1030 is alive at 1030 and expired at 1031.
    // kClosed is tested on its own because it is a mark and not a time.
    return deadline_ == kClosed || deadline_ < Now();
}

// ---- ChannelPool -----------------------------------------------------------------

Connection::ChannelPool::ChannelPool(unsigned long capacity) : change_id_(0), resetting_(0), capacity_(0)
{
    // With capacity_ still 0 the reset has no lent channel to wait for, so it passes straight on
    // to creating the empty entries.
    reset(capacity);
}

Connection::ChannelPool::~ChannelPool()
{
    // Blocks until the lent channels are back and then deletes them all. Do not drop the last
    // reference to a pool while holding a lock that a borrower needs in order to return its
    // channel.
    reset(0);
}

void Connection::ChannelPool::reset(unsigned long capacity)
{
    // The two halves are separate so that ConnectionManager::reload() can stop lending under its
    // own lock and do the waiting without it.
    beginReset();
    finishReset(capacity);
}

void Connection::ChannelPool::beginReset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A count and not a flag, as resets may overlap: lending starts again when the last of them
    // has finished. Each call must be paired with one finishReset(), or pop() waits forever.
    ++resetting_;
}

void Connection::ChannelPool::finishReset(unsigned long capacity)
{
    std::unique_lock<std::mutex> lock(mutex_);
    LF_INFO(kLog, "reset channel pool with capacity %d", static_cast<int>(capacity));
    // An entry is either idle or lent, so idle_ reaching capacity_ means that nothing is lent.
    // With a capacity of 4 and one channel out, idle_ holds 3 and this waits for its push().
    returned_.wait(lock, [this] { return idle_.size() >= capacity_; });
    for (ChannelStat& entry : idle_) {
        if (entry.channel_ != nullptr) {
            entry.channel_->Close();
            delete entry.channel_;
        }
    }
    idle_.clear();
    capacity_ = capacity;
    // The new entries have no channel; pop() builds one when an entry is first lent. As they are
    // all alike, the vector is a valid heap without further work.
    idle_.resize(capacity);
    --resetting_;
    // Both groups are woken: another reset waiting for a full pool, and the pop() callers held
    // back by the count. Each checks its condition again under the lock.
    returned_.notify_all();
    reset_done_.notify_all();
}

Connection::ChannelStat Connection::ChannelPool::pop(const ConnectionInfo& connection, const ProxyInfo& proxy,
                                                     const TunnelInfo& tunnel)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The reason to wait can change while asleep, so both conditions are tested anew after each
    // wake-up. A reset has priority: an entry returned during one is not lent out again, or
    // finishReset() might never see the pool full.
    while (resetting_ > 0 || idle_.empty()) {
        if (resetting_ > 0) {
            reset_done_.wait(lock);
        } else {
            returned_.wait(lock);
        }
    }
    // pop_heap moves the entry ranked highest to the back, where it can be removed without
    // disturbing the heap order of the others.
    std::pop_heap(idle_.begin(), idle_.end());
    ChannelStat entry = idle_.back();
    idle_.pop_back();
    // An entry with a channel keeps it, along with the route it was built for; the arguments
    // matter just for an empty one. A route change empties the idle entries, so they do not carry
    // an old route into here. The channel is created but not opened.
    if (entry.channel_ == nullptr) {
        entry.connection_ = connection;
        entry.proxy_ = proxy;
        entry.tunnel_ = tunnel;
        const uint32_t mode = static_cast<uint32_t>(connection.mode);
        const bool viaProxy = AutoConnectResult::IsProxyConnect(mode);
        const bool viaTunnel = AutoConnectResult::IsTunnelConnect(mode);
        if (viaProxy && viaTunnel) {
            entry.channel_ = new ProxyTunnelChannel(proxy, tunnel);
        } else if (viaProxy) {
            entry.channel_ = new ProxyChannel(proxy);
        } else if (viaTunnel) {
            entry.channel_ = new TunnelChannel(tunnel);
        } else {
            entry.channel_ = new Channel();
        }
    }
    // The borrower gets a copy stamped with the current change ID, and its twin stays in lent_.
    // push() matches the two by channel pointer and compares the stamp.
    entry.change_id_ = change_id_;
    lent_.push_back(entry);
    return entry;
}

void Connection::ChannelPool::push(Channel* channel, uint32_t deadline, uint32_t changeId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(lent_.begin(), lent_.end(),
                           [channel](const ChannelStat& e) { return e.channel_ == channel; });
    // A channel that is not on loan from this pool is ignored, so returning one twice does not add
    // a second entry and push idle_ past its capacity.
    if (channel == nullptr || it == lent_.end()) {
        return;
    }
    ChannelStat entry = *it;
    lent_.erase(it);
    // Lent under ID 7 and returned under ID 8, the channel belongs to an old route or old
    // settings: it is deleted, but its entry goes back empty. Dropping the entry too would shrink
    // the pool and leave finishReset() waiting for good.
    if (changeId == change_id_) {
        entry.deadline_ = deadline;
    } else {
        LF_INFO(kLog, "Connection info is changed during this connection is being used; reset the connection!");
        entry.channel_->Close();
        delete entry.channel_;
        entry.channel_ = nullptr;
        entry.deadline_ = ChannelStat::kClosed;
    }
    idle_.push_back(entry);
    std::push_heap(idle_.begin(), idle_.end());
    // Two kinds of waiter share this condition: pop() wants one entry, finishReset() wants all of
    // them. Waking a single thread could pick the one that cannot go on yet.
    returned_.notify_all();
}

// Copies a new deadline to the pool's record while the channel is still out, so that isConnected()
// counts a lent channel correctly. An unknown or null channel changes nothing.
void Connection::ChannelPool::update(Channel* channel, uint32_t deadline)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (ChannelStat& e : lent_) {
        if (channel != nullptr && e.channel_ == channel) {
            e.deadline_ = deadline;
            return;
        }
    }
}

// Checks and raises the ID in one step under the lock. A search that started at 7 passes 7; if a
// reload has made it 8 since, the result is refused with -1. A null pointer skips the check.
int Connection::ChannelPool::increaseChangeId(const uint32_t* expected)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (expected != nullptr && *expected != change_id_) {
        return -1;
    }
    change_id_ = change_id_ + 1;
    return 0;
}

void Connection::ChannelPool::DropIdle()
{
    // The caller must hold mutex_. The same number of empty entries is put back, because idle and
    // lent entries together have to make up the capacity.
    const size_t n = idle_.size();
    for (ChannelStat& entry : idle_) {
        if (entry.channel_ != nullptr) {
            entry.channel_->Close();
            delete entry.channel_;
        }
    }
    idle_.clear();
    idle_.resize(n);
}

// Reaches idle channels alone. Lent ones are dropped on their return, provided the change ID was
// raised first, as updateCurrentConnectionInfo() does.
void Connection::ChannelPool::disconnectAll()
{
    std::lock_guard<std::mutex> lock(mutex_);
    DropIdle();
}

bool Connection::ChannelPool::isConnected2()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Of the idle entries just the heap's front is looked at, which relies on the heap order
    // keeping the latest deadline there. A deadline that has passed still counts here, unlike in
    // isConnected().
    if (!idle_.empty() && idle_.front().deadline_ != ChannelStat::kClosed) {
        return true;
    }
    for (const ChannelStat& e : lent_) {
        if (e.deadline_ != ChannelStat::kClosed) {
            return true;
        }
    }
    return false;
}

bool Connection::ChannelPool::isConnected()
{
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t now = Now();
    // Stricter than isConnected2(): the deadline must also not have passed. The time is read once
    // so that all entries are measured against the same second.
    auto open = [now](const ChannelStat& e) { return e.deadline_ != ChannelStat::kClosed && e.deadline_ >= now; };
    if (!idle_.empty() && open(idle_.front())) {
        return true;
    }
    return std::any_of(lent_.begin(), lent_.end(), open);
}

unsigned long Connection::ChannelPool::capacity()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return capacity_;
}

size_t Connection::ChannelPool::idleCount()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return idle_.size();
}

// ---- FindConnectionInfo ----------------------------------------------------------

std::function<uint32_t()> Connection::FindConnectionInfo::clock = Now;

// Decides whether an unforced search may run now and whether it may ask the relay service. On
// false the output arguments are left alone; haveCache is written just when the relay service is
// ruled out, so the caller must set it beforehand.
bool Connection::FindConnectionInfo::CanPerformFindConnection(bool& useRelayService, bool& haveCache,
                                                              RouteFinder::CachedLinkwellServerResponse& cache) const
{
    std::lock_guard<std::mutex> lock(data_mutex_);
    const uint64_t now = clock();
    // At least five seconds lie between searches of any kind, successful or not. The sum is made
    // at 64 bits so that it cannot wrap.
    if (now < static_cast<uint64_t>(last_try) + 5) {
        return false;
    }
    static const uint64_t kIntervals[] = {0, 30, 60, 120, 180, 240};
    // The wait grows with the failures in a row: 2 give 60 seconds, 5 give 240, and from 6 on it
    // is 300. The bound keeps the index inside the table.
    const uint64_t interval = failure_count > 5 ? 300 : kIntervals[failure_count];
    LF_DEBUG(kLog, "CanPerformFindConnection: now = '%llu', last = '%llu', interval = '%llu'",
             static_cast<unsigned long long>(now), static_cast<unsigned long long>(last_relay_query),
             static_cast<unsigned long long>(interval));
    // With the last query at 1000 and 2 failures, 1060 is still too early and 1061 is allowed. In
    // between, the search may run without the service, helped by its last stored response.
    if (now > last_relay_query + interval) {
        useRelayService = true;
        return true;
    }
    useRelayService = false;
    haveCache = has_cached_response;
    if (haveCache) {
        cache = cached_response;
    }
    return true;
}

void Connection::FindConnectionInfo::ReportFindConnectionResult(
    bool success, bool usedRelayService, const RouteFinder::CachedLinkwellServerResponse* response)
{
    // A forced and an unforced search may end together: each report is
    // applied whole, one after the other.
    std::lock_guard<std::mutex> lock(data_mutex_);
    const uint32_t now = clock();
    last_try = now;
    if (usedRelayService) {
        last_relay_query = now;
    }
    if (success) {
        // Success resets the count even if the relay service was not asked. A failure raises it
        // just when the service was used, because the count sets the wait for that service; the
        // upper limit keeps it from wrapping to 0.
        failure_count = 0;
    } else if (usedRelayService && failure_count != 0xFFFFFFFFu) {
        ++failure_count;
    }
    // A null response keeps the one stored earlier, so a failed search does not cost later ones
    // their cache.
    if (response != nullptr) {
        cached_response = *response;
        has_cached_response = true;
    }
}

// Releases the claim made through SwapFindingConnection(). The flag has its own mutex, apart from
// the one over the times and counts.
void Connection::FindConnectionInfo::SetFindingConnection(bool finding)
{
    std::lock_guard<std::mutex> lock(mutex_);
    finding_ = finding;
}

// Test and set in one step: the caller passes true and gets back the former value. False means the
// search is now its own and must be released later; true means another thread has it.
void Connection::FindConnectionInfo::SwapFindingConnection(bool& finding)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(finding_, finding);
}

void Connection::FindConnectionInfo::SetProxyBypassed(bool bypassed)
{
    std::lock_guard<std::mutex> lock(data_mutex_);
    // The retry clock starts when the bypass begins. Further reports of the same bypass leave it
    // alone, or frequent searches would put the retry off again and again.
    if (bypassed && !proxy_bypassed_) {
        proxy_tried_ = clock();
    }
    proxy_bypassed_ = bypassed;
}

bool Connection::FindConnectionInfo::ProxyBypassed() const
{
    std::lock_guard<std::mutex> lock(data_mutex_);
    return proxy_bypassed_;
}

// Once a minute: a proxy back in service is taken within about a minute, and
// a dead one costs a refused connection (or the proxy client's 10 s wait) a
// minute.
constexpr uint32_t Connection::FindConnectionInfo::kProxyRetrySeconds;
constexpr uint32_t Connection::FindConnectionInfo::kNoProxyRetry;

// Claims the retry that is due: the time is stamped under the same lock as the test, so of several
// threads asking at once a single one gets true. Without a bypass there is nothing to retry.
bool Connection::FindConnectionInfo::TakeProxyRetry()
{
    std::lock_guard<std::mutex> lock(data_mutex_);
    const uint32_t now = clock();
    if (!proxy_bypassed_ || now < proxy_tried_ + kProxyRetrySeconds) {
        return false;
    }
    proxy_tried_ = now;
    return true;
}

// The time left until TakeProxyRetry() grants again: 20 seconds after the last try, a one-minute
// interval leaves 40. 0 means it is due now, kNoProxyRetry that no proxy is bypassed.
uint32_t Connection::FindConnectionInfo::SecondsToProxyRetry() const
{
    std::lock_guard<std::mutex> lock(data_mutex_);
    const uint32_t now = clock();
    if (!proxy_bypassed_) {
        return kNoProxyRetry;
    }
    return now < proxy_tried_ + kProxyRetrySeconds ? proxy_tried_ + kProxyRetrySeconds - now : 0;
}

// ---- Connection ------------------------------------------------------------------

Connection::Connection(const ConnectionInfo& info, const ProxyInfo& proxy, const TunnelInfo& tunnel)
    : pool_(new ChannelPool(kPoolCapacity)), find_(new FindConnectionInfo), info_(info), proxy_(proxy),
      tunnel_(tunnel)
{
}

// Has neither a pool nor search state until a real connection is assigned to it, as
// ConnectionManager::get() does; the methods below therefore test pool_ first.
Connection::Connection() {}

void Connection::clear()
{
    pool_ = shared_pointer<ChannelPool>();
    info_.clear();
    proxy_ = ProxyInfo();
    tunnel_ = TunnelInfo();
}

uint32_t Connection::getChangeId() const
{
    return pool_ ? pool_->getChangeId() : 0;
}

// Channels are built from the route in use and not from the configured settings, so
// findConnection() must have stored a route first. Without a pool the result has no channel, and
// push() ignores it.
Connection::ChannelStat Connection::pop()
{
    if (!pool_) {
        return ChannelStat();
    }
    return pool_->pop(current_info_, current_proxy_, current_tunnel_);
}

void Connection::push(const ChannelStat& stat)
{
    if (pool_ && stat.rawChannel() != nullptr) {
        pool_->push(stat.rawChannel(), stat.getDeadline(), stat.getChangeId());
    }
}

void Connection::update(const ChannelStat& stat)
{
    if (pool_ && stat.rawChannel() != nullptr) {
        pool_->update(stat.rawChannel(), stat.getDeadline());
    }
}

bool Connection::isConnected2() const
{
    if (!pool_) {
        LF_ERROR(kLog, "no connection pool!");
        return false;
    }
    return pool_->isConnected2();
}

bool Connection::isConnected() const
{
    return pool_ ? pool_->isConnected() : false;
}

// ---- ConnectionManager -----------------------------------------------------------

ConnectionManager* ConnectionManager::getInstance()
{
    static ConnectionManager instance;
    static ErrorTableFinder finder;
    // The finder is handed to the error table once, on first use of the manager. It is static as
    // well, since the table goes on using its address.
    static const bool installed = [] {
        DaemonErrorHandler::SetConnectionFinder(&finder);
        return true;
    }();
    (void)installed;
    return &instance;
}

void ConnectionManager::SetRouteFinderFactory(RouteFinderFactory factory)
{
    // Affects searches that start later; an empty factory brings back the real finder.
    std::lock_guard<std::mutex> lock(g_finder_mutex);
    g_finder_factory = std::move(factory);
}

int ConnectionManager::add(const ConnectionInfo& info, const ProxyInfo& proxy, const TunnelInfo& tunnel)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A known ID is refused, not overwritten: replacing it here would drop its pool while channels
    // may be lent.
    if (connections_.count(info.conn_id) != 0) {
        return -1;
    }
    connections_[info.conn_id] = shared_pointer<Connection>(new Connection(info, proxy, tunnel));
    return 0;
}

int ConnectionManager::reload(const ConnectionInfo& info, const ProxyInfo& proxy, const TunnelInfo& tunnel,
                              const unsigned* changeId)
{
    shared_pointer<Connection::ChannelPool> pool;
    unsigned long capacity;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = connections_.find(info.conn_id);
        if (it == connections_.end()) {
            return -1;
        }
        Connection& connection = *it->second;
        // Holding the pool by shared pointer keeps it alive through the wait below, even if
        // remove() takes the connection out of the map meanwhile.
        pool = connection.getPool();
        // Raising the ID before the settings change marks the lent channels as outdated and makes
        // a search still running fail its own check at the end. On a mismatch nothing has been
        // changed yet.
        if (!pool || pool->increaseChangeId(changeId) != 0) {
            LF_INFO(kLog, "reload() is rejected since changeId is not matched");
            return -1;
        }
        connection.setConnectionInfo(info);
        connection.setProxyInfo(proxy);
        connection.setTunnelInfo(tunnel);
        // The route in use belonged to the old settings and is emptied; the next findConnection()
        // fills it again.
        connection.setCurrentConnectionInfo(ConnectionInfo());
        connection.setCurrentProxyInfo(ProxyInfo());
        connection.setCurrentTunnelInfo(TunnelInfo());
        // New settings: whether their proxy works is for the next search.
        if (connection.getFindConnectionInfo()) {
            connection.getFindConnectionInfo()->SetProxyBypassed(false);
        }
        // No channel is lent from here on; the wait for the lent ones (as
        // long as the longest request in flight, a long poll included) runs
        // without the manager's lock so the other connections keep working.
        capacity = pool->capacity();
        pool->beginReset();
    }
    pool->finishReset(capacity);
    return 0;
}

void ConnectionManager::remove(unsigned long long id)
{
    // Declared before the lock so that it is destroyed after the unlock: if this is the last
    // reference, the pool's destructor waits for lent channels, and the manager must not be locked
    // meanwhile.
    shared_pointer<Connection> gone;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = connections_.find(id);
    if (it != connections_.end()) {
        gone = it->second;
        connections_.erase(it);
    }
}

void ConnectionManager::clear()
{
    // Same order as in remove(): the connections are destroyed after the lock is released.
    std::map<unsigned long long, shared_pointer<Connection>> gone;
    std::lock_guard<std::mutex> lock(mutex_);
    gone.swap(connections_);
}

int ConnectionManager::get(std::vector<Connection>& connections)
{
    std::lock_guard<std::mutex> lock(mutex_);
    connections.clear();
    for (auto& entry : connections_) {
        // The copies are snapshots of the settings and the route but share pool and search state
        // with the originals, so channels popped from a copy come from the link's one pool.
        connections.push_back(*entry.second);
    }
    return 0;
}

int ConnectionManager::get(unsigned long long id, Connection& connection)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = connections_.find(id);
    if (it == connections_.end()) {
        return -1;
    }
    connection = *it->second;
    return 0;
}

int ConnectionManager::updateCurrentConnectionInfo(unsigned long long id, const ConnectionInfo& info,
                                                   const ProxyInfo& proxy, const TunnelInfo& tunnel,
                                                   const unsigned* changeId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = connections_.find(id);
    if (it == connections_.end()) {
        return -1;
    }
    Connection& connection = *it->second;
    shared_pointer<Connection::ChannelPool> pool = connection.getPool();
    // The check comes first, so a route found for settings that have been replaced is thrown away
    // and the newer state stays whole.
    if (!pool || pool->increaseChangeId(changeId) != 0) {
        LF_INFO(kLog, "updateCurrentConnectionInfo() is rejected since changeId is not matched");
        return -1;
    }
    connection.setCurrentConnectionInfo(info);
    connection.setCurrentProxyInfo(proxy);
    connection.setCurrentTunnelInfo(tunnel);
    // Idle channels still lead along the old route and are closed now; lent ones follow when they
    // are pushed back with their older change ID.
    pool->disconnectAll();
    return 0;
}

int ConnectionManager::findConnection(Connection& connection, ConnectionInfo& info, ProxyInfo& proxy,
                                      TunnelInfo& tunnel, const int* abortFlag, bool force)
{
    // Taken before the search, which may run long: if the link is reloaded meanwhile, the ID no
    // longer matches and the route found is not stored.
    const unsigned changeId = connection.getChangeId();
    const ConnectionInfo& configured = connection.getConnectionInfo();
    const int found = configured.find_connection
                          ? findConnectionInternal(connection, info, proxy, tunnel, force, abortFlag)
                          : testConnection(connection, info, proxy, tunnel, abortFlag);
    if (found < 0) {
        return found;
    }

    Loftra client;
    // The mode of the route found decides, not the configured one: a search may have left out the
    // proxy or tunnel, or chosen one.
    const uint32_t mode = static_cast<uint32_t>(info.mode);
    if (AutoConnectResult::IsProxyConnect(mode)) {
        client.SetProxy(proxy);
    }
    if (AutoConnectResult::IsTunnelConnect(mode)) {
        client.SetTunnel(tunnel);
    }
    client.SetServer(info.server_ip.c_str(), static_cast<unsigned>(info.server_port));
    // Checked as every later channel of the link is (the pinned signature
    // of an unverified certificate included): an impostor at the address
    // found must fail the handshake, before it is asked anything.
    bool verify = false;
    ustring host;
    info.GetSSLVerifyInfo(verify, host);
    client.SetSSL(configured.use_ssl, verify, host.c_str(), configured.ssl_signature.c_str());
    client.SetTimeout(60);
    client.SetAbortFlag(const_cast<int*>(abortFlag));
    // Cleared before the query so that the configured version cannot pass for the server's answer
    // if the query fails.
    info.version_info = ConnectionInfo::VersionInfo();
    Loftra::ServerInfo server;
    // Two route searches of one link (a session's start and the long poll)
    // can verify against the shared trust store at once, and OpenSSL fills
    // the store's certificates' caches lazily: one server query at a time.
    static std::mutex queryLock;
    std::unique_lock<std::mutex> queried(queryLock);
    const int queryResult = client.QueryServer(server);
    queried.unlock();
    if (queryResult != 0) {
        LF_ERROR(kLog, "Successfully to find connection, but failed to query server info.");
        // A refused certificate is reported as such, as a later channel's is.
        if (client.GetLastError() == Loftra::ERROR_SSL_VERIFY) return ERR_SSL_VERIFY;
        if (client.GetLastError() == Loftra::ERROR_SSL_SIGNATURE) return ERR_SSL_CERT_CHANGED;
        return -2;
    }
    info.version_info.major = static_cast<int32_t>(server.package_major);
    info.version_info.minor = static_cast<int32_t>(server.package_minor);
    info.version_info.build_number = static_cast<int32_t>(server.package_build);
    LF_DEBUG(kLog, "Updating current connection info. (ip = '%s', port = '%d', c_mode = '%d')", info.server_ip.c_str(),
             info.server_port, info.mode);
    // If the link changed during the search, the route is not stored and the proxy state is left
    // alone, but the caller still gets the route with 0. A tested route follows the configured
    // mode, so it says nothing about a bypass and is not noted.
    if (updateCurrentConnectionInfo(configured.conn_id, info, proxy, tunnel, &changeId) == 0 &&
        configured.find_connection) {
        NoteProxyUse(connection, mode);
    }
    return 0;
}

// Every search tries the configured proxy first and then goes directly: a
// route found without it means the proxy does not work. Said once per spell
// (the desk shows it from the status reply), and cleared by a route through
// the proxy.
void ConnectionManager::NoteProxyUse(Connection& connection, uint32_t mode)
{
    shared_pointer<Connection::FindConnectionInfo> state = connection.getFindConnectionInfo();
    if (!state) {
        return;
    }
    const ProxyInfo& wanted = connection.getProxyInfo();
    // Bypassed means that a proxy is wanted and has an address, yet the route found does not use
    // it.
    const bool bypassed =
        wanted.use_proxy && !wanted.proxy_ip.empty() && !AutoConnectResult::IsProxyConnect(mode);
    // The former state is read before it is overwritten, so the messages appear on a change alone
    // and not after each search.
    const bool was = state->ProxyBypassed();
    state->SetProxyBypassed(bypassed);
    const unsigned long long id = connection.getConnectionInfo().conn_id;
    if (bypassed && !was) {
        LF_WARNING(kLog, "The proxy %s:%u does not work: connection %llu goes without it.", wanted.proxy_ip.c_str(),
                   static_cast<unsigned>(wanted.proxy_port), id);
        // Called after the bypass has been recorded, so whoever asks for the waiting time from
        // here on gets a real one and not kNoProxyRetry.
        ProxyRetry::Wake(id);
    } else if (!bypassed && was) {
        LF_INFO(kLog, "The proxy %s:%u works again: connection %llu goes through it.", wanted.proxy_ip.c_str(),
                static_cast<unsigned>(wanted.proxy_port), id);
    }
}

// Tries a bypassed proxy when its retry is due and returns the seconds until the next call makes
// sense. kNoProxyRetry means there is nothing to wait for: the link is unknown, has no search
// state or does not bypass a proxy.
uint32_t ConnectionManager::retryBypassedProxy(unsigned long long id, const int* abortFlag)
{
    Connection connection;
    if (get(id, connection) < 0) {
        return Connection::FindConnectionInfo::kNoProxyRetry;
    }
    shared_pointer<Connection::FindConnectionInfo> state = connection.getFindConnectionInfo();
    if (!state) {
        return Connection::FindConnectionInfo::kNoProxyRetry;
    }
    if (!state->TakeProxyRetry()) {
        return state->SecondsToProxyRetry();
    }
    // The proxy alone, to the server the route in use reaches, as a pooled
    // channel of that route would go through it: the route in use is not
    // disturbed while the proxy still fails.
    const ConnectionInfo& current = connection.getCurrentConnectionInfo();
    // No route is in use, for example just after a reload, so there is no server to test the proxy
    // against. The retry has been used up all the same, and the next one comes after the full
    // interval.
    if (current.mode == 0) {
        return state->SecondsToProxyRetry();
    }
    std::unique_ptr<Channel> channel;
    // The test keeps the current route's tunnel, so the configured proxy is the one thing that
    // differs from the way now in use.
    if (AutoConnectResult::IsTunnelConnect(static_cast<uint32_t>(current.mode))) {
        channel.reset(new ProxyTunnelChannel(connection.getProxyInfo(), connection.getCurrentTunnelInfo()));
    } else {
        channel.reset(new ProxyChannel(connection.getProxyInfo()));
    }
    const int opened = channel->Open(current.server_ip.c_str(), current.server_port);
    channel->Close();
    if (opened < 0) {
        LF_DEBUG(kLog, "The proxy of connection %llu still does not work (%d).", id, opened);
        return state->SecondsToProxyRetry();
    }
    // A search tries the proxy first: its route replaces the one in use.
    ConnectionInfo info;
    ProxyInfo proxy;
    TunnelInfo tunnel;
    // Forced, as the five-second pause could refuse it otherwise. Its result code is not needed: a
    // route through the proxy clears the bypass, and the next line then returns kNoProxyRetry.
    findConnection(connection, info, proxy, tunnel, abortFlag, true);
    return state->SecondsToProxyRetry();
}

int ConnectionManager::findConnectionInternal(Connection& connection, ConnectionInfo& info, ProxyInfo& proxy,
                                              TunnelInfo& tunnel, bool force, const int* abortFlag)
{
    shared_pointer<Connection::FindConnectionInfo> state = connection.getFindConnectionInfo();
    const ConnectionInfo& configured = connection.getConnectionInfo();
    if (!state) {
        return -2;
    }
    std::unique_ptr<RouteFinder> finder;
    {
        // The factory runs under this mutex, so it must not call SetRouteFinderFactory() itself;
        // the mutex is not recursive.
        std::lock_guard<std::mutex> lock(g_finder_mutex);
        finder = g_finder_factory ? g_finder_factory() : MakeConnectionFinder();
    }
    AutoConnectResult result;
    RouteFinder::CachedLinkwellServerResponse cache;
    FlagAborter aborter(abortFlag);

    // These values stand for a forced search, which skips the checks below: the relay service may
    // be asked, and no cached response is needed.
    bool useRelayService = true;
    bool haveCache = false;
    if (!force) {
        bool wasFinding = true;
        // From here until SetFindingConnection(false) this thread owns the search. An early return
        // in between would leave the flag set and block later unforced searches.
        state->SwapFindingConnection(wasFinding);
        if (wasFinding) {
            // The flag belongs to the other search and stays set.
            LF_INFO(kLog, "Current connection is finding connection by another thread, returning");
            return -2;
        }
    }
    // Stays -2 both when the search is not allowed yet and when it finds nothing; the caller
    // cannot tell them apart by the code.
    int rc = -2;
    if (!force && !state->CanPerformFindConnection(useRelayService, haveCache, cache)) {
        LF_INFO(kLog, "Cannot perform find connection now.");
    } else {
        // The records' renderings mask the password and the session.
        LF_INFO(kLog, "Going to find connection for connection: '%s' with proxy '%s', use_link_well_server = %s.",
                configured.toString().c_str(), connection.getProxyInfo().toString().c_str(),
                useRelayService ? "Yes" : "No");
        int found = -1;
        std::string reason = "no connection finder";
        if (finder) {
            finder->SetProxy(connection.getProxyInfo());
            finder->SetPontdPort(Settings::getInstance()->getPontdPort());
            finder->SetAborter(&aborter);
            if (useRelayService) {
                finder->SetPolicy(RouteFinder::POLICY_FULL);
            } else {
                finder->SetPolicy(RouteFinder::POLICY_NO_RELAY_SERVICE);
                if (haveCache) {
                    finder->SetLinkwellServerResponseCache(cache);
                }
            }
            found = finder->FindConnection(configured.server_name.c_str(), result);
            reason = finder->GetLastErrorMessage();
        }
        RouteFinder::CachedLinkwellServerResponse response;
        // A response is worth storing just after a successful search. The tests run from left to
        // right, so the finder is not touched when there is none.
        const bool haveResponse =
            found == 0 && finder && finder->GetCachedLinkwellServerResponse(response) >= 0;
        // Forced searches are reported too, so they count towards the pause and the relay interval
        // of the unforced ones that follow.
        state->ReportFindConnectionResult(found == 0, useRelayService, haveResponse ? &response : nullptr);
        if (found != 0) {
            LF_ERROR(kLog, "Failed to find connection for server '%s' (use_link_well_server = %s) (reason: '%s')",
                     configured.server_name.c_str(), useRelayService ? "Yes" : "No", reason.c_str());
        } else {
            // Starts from the configured record so that the ID, the session and the SSL settings
            // carry over; the address, mode and server identity are then replaced by what was
            // found. The version stays empty until findConnection() has asked the server.
            info = configured;
            info.server_ip = ustring(result.ip);
            info.server_port = static_cast<int32_t>(result.port);
            info.mode = static_cast<int32_t>(result.method);
            info.hb_id = ustring(result.database_id);
            info.protocol_ver = static_cast<int32_t>(result.proto_version);
            info.version_info = ConnectionInfo::VersionInfo();
            proxy = finder->GetProxy();
            tunnel = finder->GetTunnel();
            rc = 0;
        }
    }
    if (!force) {
        // Only the search that claimed the flag may clear it; a forced one never claimed it and
        // might release another thread's search.
        state->SetFindingConnection(false);
    }
    return rc;
}

int ConnectionManager::testConnection(Connection& connection, ConnectionInfo& info, ProxyInfo& proxy,
                                      TunnelInfo& tunnel, const int* abortFlag)
{
    // Serves links with find_connection off: the configured address, proxy and tunnel are used as
    // they stand, with no search and none of the search limits.
    const ConnectionInfo& configured = connection.getConnectionInfo();
    Loftra client;
    client.SetServer(configured.server_ip.c_str(), static_cast<unsigned>(configured.server_port));
    client.SetTimeout(60);
    client.SetAbortFlag(const_cast<int*>(abortFlag));
    const uint32_t mode = static_cast<uint32_t>(configured.mode);
    if (AutoConnectResult::IsProxyConnect(mode)) {
        client.SetProxy(connection.getProxyInfo());
    }
    if (AutoConnectResult::IsTunnelConnect(mode)) {
        client.SetTunnel(connection.getTunnelInfo());
    }
    unsigned protocolVersion = 0;
    std::string databaseId;
    std::string serverId;
    // The key holds the connection ID, so each link has its own failure record, and one link's
    // success does not clear another's.
    RepeatedFailure& failing = RepeatedFailure::ForKey("test connection " + std::to_string(configured.conn_id));
    if (client.TestConnection(protocolVersion, databaseId, serverId) != 0) {
        LF_REPEATED(failing, LF_ERROR, kLog, "TestConnect: error code %d, error message: '%s'",
                    static_cast<int>(client.GetLastError()), client.GetLastErrorMessage().c_str());
        return -2;
    }
    failing.Clear();
    // The route is the configured one, completed with the protocol version and database ID the
    // server has just reported. Output arguments are not written on failure.
    info = configured;
    info.protocol_ver = static_cast<int32_t>(protocolVersion);
    info.hb_id = ustring(databaseId);
    proxy = connection.getProxyInfo();
    tunnel = connection.getTunnelInfo();
    return 0;
}
