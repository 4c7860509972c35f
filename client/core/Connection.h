// The engine's linked servers: one Connection per linked server with its
// configured settings, the route in use, a pool of five channels to the
// server and the bookkeeping that limits how often a route is searched; and
// the ConnectionManager that registers them and finds routes.
//
// Copies of a Connection share its pool and its search state and carry their
// own copies of the six records; only the copy registered in the manager has
// its current records updated when a route is stored.
//
// Lock order: the manager's mutex before a pool's mutex; a pool never takes
// another lock. A borrower gives its pooled channel back before it asks for
// a route search or stores a route.
#ifndef LOFTRA_CORE_CONNECTION_H
#define LOFTRA_CORE_CONNECTION_H

#include <json/json.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Channel.h"
#include "ConnectionInfo.h"
#include "conn-finder.h"
#include "shared_pointer.h"
#include "linkwell.h"

// The channel of a pool entry that has none: never opened, every transfer
// fails. One object per process.
class BadChannel : public Channel {
public:
    static BadChannel* GetInstance();

    int Open(const char* path) override;
    int Open(int fd, bool setup) override;
    int Open(const char* host, int port) override;
    void Close() override {}
    void SetTimeout(unsigned) override {}
    void SetFlag(int*) override {}
    int ConvertToSSLChannel(bool as_server) override;
    int ReadByte(uint8_t* value) override;
    int ReadInt16(uint16_t* value) override;
    int ReadInt32(uint32_t* value) override;
    int ReadInt64(uint64_t* value) override;
    int WriteByte(uint8_t value) override;
    int WriteInt16(uint16_t value) override;
    int WriteInt32(uint32_t value) override;
    int WriteInt64(uint64_t value) override;
    int Read(char* buf, size_t n) override;
    int Read(char* buf, size_t n, size_t& got) override;
    int Write(const char* buf, size_t n) override;
    void ClearRead() override {}
    void ClearWrite() override {}
    int FlushWrite(int how) override;
    bool IsClosed() const override;

private:
    BadChannel() = default;
};

// Polls an integer flag owned by the caller's task: the abort test of a
// route search. A null flag never asks to abort.
class FlagAborter : public Aborter {
public:
    explicit FlagAborter(const int* flag) : flag_(flag) {}
    bool ShouldAbort() override { return flag_ != nullptr && __atomic_load_n(flag_, __ATOMIC_RELAXED) != 0; }

private:
    const int* flag_;
};

// What a full route search needs of the connection finder (conn-finder.h).
// The manager makes one per search: the real finder, unless a factory was
// installed with ConnectionManager::SetRouteFinderFactory.
class RouteFinder {
public:
    // The relay service's answer kept between searches.
    typedef ConnectionFinder::CachedLinkwellServerResponse CachedLinkwellServerResponse;
    // 0: the full search that asks the relay service; 1: without it.
    enum Policy { POLICY_FULL = 0, POLICY_NO_RELAY_SERVICE = 1 };

    virtual ~RouteFinder() = default;
    virtual void SetProxy(const ProxyInfo& proxy) = 0;
    virtual void SetPontdPort(int port) = 0;
    // Polled during the search; outlives the search.
    virtual void SetAborter(FlagAborter* aborter) = 0;
    virtual void SetPolicy(int policy) = 0;
    virtual void SetLinkwellServerResponseCache(const CachedLinkwellServerResponse& response) = 0;
    // 0 with `result` filled, negative when no route was found.
    virtual int FindConnection(const std::string& server, AutoConnectResult& result) = 0;
    // Negative when the search holds no relay-service answer.
    virtual int GetCachedLinkwellServerResponse(CachedLinkwellServerResponse& response) const = 0;
    virtual ProxyInfo GetProxy() const = 0;
    virtual TunnelInfo GetTunnel() const = 0;
    virtual std::string GetLastErrorMessage() const = 0;
};

class Connection {
public:
    class ChannelPool;
    // One pool entry: a channel with the records it was created for, the
    // deadline until which the server keeps it open, and the pool's change id
    // when it was lent. A value type; copies share the channel, which the
    // pool owns.
    class ChannelStat {
    public:
        static constexpr uint32_t kClosed = 0xFFFFFFFFu;
        // Marks an entry just opened and accepted by the server, before the
        // first reply grants a keep-alive (365 days after the epoch).
        static constexpr uint32_t kConnected = 31536000u;

        ChannelStat();
        // The channel, or the process's BadChannel when the entry has none.
        Channel* getChannel() const;
        Channel* rawChannel() const { return channel_; }
        // Closes the channel and opens it again to the entry's route: -3
        // without a channel, -2 without a route, else the open's result.
        int reopenChannel();
        void setExpired();
        void setConnected() { deadline_ = kConnected; }
        // Deadline now + seconds; 0 closes the channel.
        void setAliveInterval(unsigned seconds);
        bool isExpired() const;
        bool isExpired2() const { return deadline_ == kClosed; }
        uint32_t getDeadline() const { return deadline_; }
        uint32_t getChangeId() const { return change_id_; }
        const ConnectionInfo& getConnectionInfo() const { return connection_; }
        // b before a in the idle heap when b's deadline is smaller.
        bool operator<(const ChannelStat& other) const { return other.deadline_ < deadline_; }

    private:
        friend class Connection::ChannelPool;
        ConnectionInfo connection_;
        ProxyInfo proxy_;
        TunnelInfo tunnel_;
        uint32_t deadline_;
        Channel* channel_;
        uint32_t change_id_;
    };

    // Five channels per connection, lent one request at a time. Every
    // operation holds the pool's mutex (waits release it). A thread must not
    // reset a pool while it holds one of its entries.
    class ChannelPool {
    public:
        explicit ChannelPool(unsigned long capacity);
        ~ChannelPool();
        ChannelPool(const ChannelPool&) = delete;
        ChannelPool& operator=(const ChannelPool&) = delete;

        // Waits for every lent entry, drops all channels and makes
        // `capacity` fresh entries.
        void reset(unsigned long capacity);
        // The two halves of reset: the first stops lending at once, the
        // second waits for the lent entries and rebuilds. The manager runs
        // the second without its own lock.
        void beginReset();
        void finishReset(unsigned long capacity);
        // Lends the idle entry with the smallest deadline, blocking while none
        // is idle or a reset runs; an entry without a channel gets one, of the
        // kind the given connection's mode asks for, unopened.
        ChannelStat pop(const ConnectionInfo& connection, const ProxyInfo& proxy, const TunnelInfo& tunnel);
        // Takes the lent entry of `channel` back; with a stale change id its
        // channel is dropped. A channel that is not lent is ignored.
        void push(Channel* channel, uint32_t deadline, uint32_t changeId);
        void update(Channel* channel, uint32_t deadline);
        // 0 and the change id raised when `expected` is null or current.
        int increaseChangeId(const uint32_t* expected);
        uint32_t getChangeId() const { return change_id_; }
        void disconnectAll();
        bool isConnected2();
        bool isConnected();
        unsigned long capacity();
        size_t idleCount();

    private:
        void DropIdle();

        // Read without the lock by Connection::getChangeId: a stale value only
        // makes a later store fail its change-id test. Atomic, so that read
        // is not a data race with a reset raising it.
        std::atomic<uint32_t> change_id_;
        std::mutex mutex_;
        std::condition_variable returned_;
        std::condition_variable reset_done_;
        int resetting_;
        unsigned long capacity_;
        std::vector<ChannelStat> idle_;  // a heap under ChannelStat::operator<
        std::vector<ChannelStat> lent_;
    };

    // Bookkeeping of route searches, shared by all copies of a connection.
    class FindConnectionInfo {
    public:
        // The back-off: no unforced search within 5 s of the last one; the
        // relay service again only after an interval growing with the failures.
        bool CanPerformFindConnection(bool& useRelayService, bool& haveCache,
                                      RouteFinder::CachedLinkwellServerResponse& cache) const;
        void ReportFindConnectionResult(bool success, bool usedRelayService,
                                        const RouteFinder::CachedLinkwellServerResponse* response);
        void SetFindingConnection(bool finding);
        void SwapFindingConnection(bool& finding);

        // The route in use was found only without the configured proxy.
        // Cleared by a route through it and by new settings.
        void SetProxyBypassed(bool bypassed);
        bool ProxyBypassed() const;
        // Whether the bypassed proxy is due to be tried again (at most once
        // a minute); when it is, the try is counted from now.
        bool TakeProxyRetry();
        // The seconds until the bypassed proxy is due; kNoProxyRetry while
        // it is not bypassed.
        uint32_t SecondsToProxyRetry() const;
        static constexpr uint32_t kProxyRetrySeconds = 60;
        static constexpr uint32_t kNoProxyRetry = 0xFFFFFFFFu;

        // Seconds since the epoch; tests replace it to move time.
        static std::function<uint32_t()> clock;

        uint32_t failure_count = 0;
        uint32_t last_try = 0;
        uint32_t last_relay_query = 0;
        bool has_cached_response = false;
        RouteFinder::CachedLinkwellServerResponse cached_response;

    private:
        // Guards the finding flag; the other fields are written by whichever
        // search ends, under data_mutex_.
        std::mutex mutex_;
        mutable std::mutex data_mutex_;
        bool finding_ = false;
        bool proxy_bypassed_ = false;
        uint32_t proxy_tried_ = 0;
    };

    static constexpr unsigned long kPoolCapacity = 5;

    Connection(const ConnectionInfo& info, const ProxyInfo& proxy, const TunnelInfo& tunnel);
    Connection();

    void clear();
    const ConnectionInfo& getConnectionInfo() const { return info_; }
    const ProxyInfo& getProxyInfo() const { return proxy_; }
    const TunnelInfo& getTunnelInfo() const { return tunnel_; }
    const ConnectionInfo& getCurrentConnectionInfo() const { return current_info_; }
    const ProxyInfo& getCurrentProxyInfo() const { return current_proxy_; }
    const TunnelInfo& getCurrentTunnelInfo() const { return current_tunnel_; }
    void setConnectionInfo(const ConnectionInfo& info) { info_ = info; }
    void setProxyInfo(const ProxyInfo& proxy) { proxy_ = proxy; }
    void setTunnelInfo(const TunnelInfo& tunnel) { tunnel_ = tunnel; }
    void setCurrentConnectionInfo(const ConnectionInfo& info) { current_info_ = info; }
    void setCurrentProxyInfo(const ProxyInfo& proxy) { current_proxy_ = proxy; }
    void setCurrentTunnelInfo(const TunnelInfo& tunnel) { current_tunnel_ = tunnel; }
    shared_pointer<FindConnectionInfo> getFindConnectionInfo() const { return find_; }
    shared_pointer<ChannelPool> getPool() const { return pool_; }

    uint32_t getChangeId() const;
    ChannelStat pop();
    void push(const ChannelStat& stat);
    void update(const ChannelStat& stat);
    bool isConnected2() const;
    bool isConnected() const;

private:
    shared_pointer<ChannelPool> pool_;
    shared_pointer<FindConnectionInfo> find_;
    ConnectionInfo info_;
    ProxyInfo proxy_;
    TunnelInfo tunnel_;
    ConnectionInfo current_info_;
    ProxyInfo current_proxy_;
    TunnelInfo current_tunnel_;
};

// The process's registry of linked servers. Every operation holds the
// manager's mutex except the route search itself and the wait of a reload
// for the channels lent on that connection.
class ConnectionManager {
public:
    typedef std::function<std::unique_ptr<RouteFinder>()> RouteFinderFactory;

    static ConnectionManager* getInstance();
    ConnectionManager() = default;
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    // -1 when the id is registered.
    int add(const ConnectionInfo& info, const ProxyInfo& proxy, const TunnelInfo& tunnel);
    // Replaces the configured records and forgets the route; -1 for an
    // unknown id or a change id that no longer matches. Waits for the
    // connection's lent channels without blocking other connections.
    int reload(const ConnectionInfo& info, const ProxyInfo& proxy, const TunnelInfo& tunnel,
               const unsigned* changeId);
    void remove(unsigned long long id);
    void clear();
    int get(std::vector<Connection>& connections);
    int get(unsigned long long id, Connection& connection);
    int updateCurrentConnectionInfo(unsigned long long id, const ConnectionInfo& info, const ProxyInfo& proxy,
                                    const TunnelInfo& tunnel, const unsigned* changeId);
    // While a connection runs on a route found only without its proxy, the
    // proxy is tried again now and then: once it carries a connection to the
    // server, the connection takes the proxy's route. Returns the seconds
    // until the next try is due, or FindConnectionInfo::kNoProxyRetry.
    uint32_t retryBypassedProxy(unsigned long long id, const int* abortFlag);
    // Finds a route, stores it with the server's version and fills the
    // outputs: 0, or -2 when none was found.
    int findConnection(Connection& connection, ConnectionInfo& info, ProxyInfo& proxy, TunnelInfo& tunnel,
                       const int* abortFlag, bool force);

    static void NoteProxyUse(Connection& connection, uint32_t mode);
    static int findConnectionInternal(Connection& connection, ConnectionInfo& info, ProxyInfo& proxy,
                                      TunnelInfo& tunnel, bool force, const int* abortFlag);
    static int testConnection(Connection& connection, ConnectionInfo& info, ProxyInfo& proxy, TunnelInfo& tunnel,
                              const int* abortFlag);

    // Replaces the connection finder of full searches (null: the real one).
    static void SetRouteFinderFactory(RouteFinderFactory factory);
    // The real connection finder behind the RouteFinder calls.
    static std::unique_ptr<RouteFinder> MakeConnectionFinder();

private:
    std::mutex mutex_;
    std::map<unsigned long long, shared_pointer<Connection>> connections_;
};

#endif  // LOFTRA_CORE_CONNECTION_H
