// ConnectionFinder: finds a working route to a storage server from what the
// user typed as its address (an IP address with or without a port, a host
// name, or a relay ID registered with the relay service). It runs a fixed
// list of stages in order; each makes candidate routes and races test
// connections to them (autoconn.h); the first stage with a winner ends the
// search. With a proxy in use, every stage is tried through the proxy first
// and then the whole list again directly.
//
// The result tells where to connect, how the route was found (its connect
// method bits, which decide proxy and tunnel use), the proxy and tunnel
// settings that go with it and what the server said about itself.
//
// Thread safety: a finder serves one search on the caller's thread; only its
// races start threads. The aborter is asked on that thread only.
#ifndef LOFTRA_CONN_FINDER_H
#define LOFTRA_CONN_FINDER_H

#include <netdb.h>

#include <json/json.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ConnectionInfo.h"
#include "autoconn.h"
#include "linkwell.h"

class ConnectionFinder {
public:
    // Any value but 1 searches in full.
    enum FinderPolicy : int {
        POLICY_FULL = 0,          // may ask the relay service
        POLICY_NO_LINKWELL = 1,   // only a relay-service answer kept from before
    };

    // The finder's error codes; texts in the comments of SetLinkwellError and
    // the stages.
    enum Error {
        ERROR_NONE = 0,
        ERROR_CONNECT = -256,          // candidates all failed; tunnel request unanswered
        ERROR_LINKWELL_NO_ANSWER = -257,  // relay service did not answer get_server_info
        ERROR_INVALID_INPUT = -258,    // nothing usable came of the input
        ERROR_LINKWELL_UNKNOWN = -512,  // unknown relay-service errno; unreadable server.serverID
        ERROR_LINKWELL_AUTH = -513,
        ERROR_LINKWELL_COMMAND = -514,
        ERROR_LINKWELL_SERVER_ID = -515,
        ERROR_LINKWELL_VERSION = -516,
        ERROR_LINKWELL_SESSION = -517,
        ERROR_LINKWELL_INPUT = -518,
        ERROR_LINKWELL_TUNNEL_EXISTS = -519,
        ERROR_LINKWELL_TUNNEL_FAILED = -520,
        ERROR_LINKWELL_TUNNEL_TIMEOUT = -521,
        ERROR_LINKWELL_LIMIT = -522,
        ERROR_LINKWELL_RESPONSE = -523,  // answer without a required key
        ERROR_LINKWELL_TUNNEL_DISABLED = -524,
        ERROR_ABORTED = -768,
    };

    static constexpr unsigned kDefaultPort = 6690;

    struct CachedLinkwellServerResponse {
        Json::Value response;
    };

    // One candidate route.
    struct Connection {
        std::string address;
        unsigned port = 0;
        AutoConnectResult::ConnectMethod method = 0;
    };
    typedef std::vector<Connection> ConnectionList;

    class StageBase;

    // Owns the stages of one search and what they share.
    class StageManager {
    public:
        explicit StageManager(ConnectionFinder& finder) : m_finder(finder) {}
        StageManager(const StageManager&) = delete;
        StageManager& operator=(const StageManager&) = delete;

        void Add(StageBase* stage);
        void Clear();
        void SetAborter(Aborter* aborter) { m_aborter = aborter; }
        int Go();
        void SetResult(const std::string& serverId, const ProxyInfo* proxy, const TunnelInfo* tunnel);
        void SetError(Error error, const std::string& message);
        void SetLinkwellError(unsigned linkwellErrno);
        size_t StageCount() const { return m_stages.size(); }
        const StageBase* StageAt(size_t i) const { return m_stages[i].get(); }

        AutoConnectResult result;
        bool hasAnswer = false;
        Json::Value answer;
        Json::Value tunnelReply;
        ConnectionList relayCandidates;

    private:
        ConnectionFinder& m_finder;
        std::vector<std::unique_ptr<StageBase>> m_stages;
        Aborter* m_aborter = nullptr;
        bool m_succeeded = false;
    };

    class StageBase {
    public:
        StageBase() = default;
        virtual ~StageBase() = default;
        StageBase(const StageBase&) = delete;
        StageBase& operator=(const StageBase&) = delete;

        void SetManager(StageManager* manager) { m_manager = manager; }
        void SetAborter(Aborter* aborter) { m_aborter = aborter; }
        virtual int Go() = 0;
        // The stage's class name, for logs and tests.
        virtual const char* Name() const = 0;
        // The proxy the stage tries through, or null.
        virtual const ProxyInfo* Proxy() const { return nullptr; }

        // Candidate builders: 0 when a candidate was appended, -1 otherwise.
        static int ResolveIPv4(const std::string& text, unsigned defaultPort, bool plain, ConnectionList& candidates);
        static int ResolveIPv6(const std::string& text, unsigned defaultPort, bool plain, ConnectionList& candidates);
        static int ResolveName(const std::string& name, unsigned port, AutoConnectResult::ConnectMethod method,
                               ConnectionList& candidates);
        // Races the candidates (through the proxy and tunnel when given): 0
        // with the winner in `result`, -1 without one.
        int TestConnectionList(const ConnectionList& candidates, const std::string& expectedServerId,
                               const ProxyInfo* proxy, const TunnelInfo* tunnel, AutoConnectResult& result);
        int TestHolePunching(const std::string& serverId, const std::string& externalIp,
                             unsigned short udpPunchPort, const ProxyInfo* proxy, int bridgePort,
                             AutoConnectResult& result);
        // The workers TestConnectionList races, without running them.
        static std::vector<std::unique_ptr<TestConnectionWorker>> MakeTestWorkers(const ConnectionList& candidates,
                                                                                  const std::string& expectedServerId,
                                                                                  const ProxyInfo* proxy,
                                                                                  const TunnelInfo* tunnel);

    protected:
        // `server.serverID` as text (empty when absent); false, with -512
        // set, when it is there but not text.
        bool ReadServerId(std::string& serverId);

        StageManager* m_manager = nullptr;
        Aborter* m_aborter = nullptr;
    };

    class StageTryAsIpOrDomainName;
    class StageGetLinkwellInfo;
    class StageGetLinkwellInfoFromCache;
    class StageTestIpAndDomainNameFromLinkwell;
    class StageTestHolePunching;
    class StageTestRelay;
    class StageTestRelayTunnel;
    class StageTryLocalResolve;

    ConnectionFinder();
    ~ConnectionFinder();
    ConnectionFinder(const ConnectionFinder&) = delete;
    ConnectionFinder& operator=(const ConnectionFinder&) = delete;

    void SetPolicy(FinderPolicy policy) { m_policy = policy; }
    void SetAborter(Aborter* aborter) { m_aborter = aborter; }
    void SetProxy(const ProxyInfo& proxy) { m_proxy.reset(new ProxyInfo(proxy)); }
    void ClearProxy() { m_proxy.reset(); }
    void SetPontdPort(int port) { m_bridgePort = port; }
    void SetLinkwellServerResponseCache(const CachedLinkwellServerResponse& cache);
    void ClearLinkwellServerResponseCache() { m_cacheValid = false; }

    // The search: 0 with `result` filled, or -1 with GetLastError() and
    // GetLastErrorMessage() telling why.
    int FindConnection(const std::string& address, AutoConnectResult& result);

    const ProxyInfo& GetProxy() const { return m_resultProxy; }
    const TunnelInfo& GetTunnel() const { return m_resultTunnel; }
    const std::string& GetServerId() const { return m_serverId; }
    int GetLastError() const { return m_lastError; }
    const std::string& GetLastErrorMessage() const { return m_lastErrorMessage; }
    // 0 and a copy of the relay-service answer the search held, -1 without.
    int GetCachedLinkwellServerResponse(CachedLinkwellServerResponse& cache) const;
    void ClearResult();
    void ClearError();

    void SetResult(const std::string& serverId, const ProxyInfo* proxy, const TunnelInfo* tunnel);
    void SetError(Error error, const std::string& message);
    void SetLinkwellError(unsigned linkwellErrno);

    // Preference of a route, lower is better; proxy and relay-service bits
    // do not count.
    static int GetConnectionModeRank(AutoConnectResult::ConnectMethod method);
    // 1 when b ranks better, -1 when a does, 0 when equal.
    static int IsConnectionBetter(AutoConnectResult::ConnectMethod a, AutoConnectResult::ConnectMethod b);
    // "name[:port]": 0, or -1 for a port that is not all digits.
    static int GetNameAndPort(const std::string& text, std::string& name, unsigned& port);
    // The system's proxy settings are never read here: always -1.
    static int GetSystemProxy(ProxyInfo& proxy);

    // The stages the search would run for `address`, without running them.
    const StageManager& Stages() const { return m_stageManager; }
    void AddFindConnectionStages(const std::string& address, const ProxyInfo* proxy);

    // Name resolution goes through getaddrinfo; tests put a hosts table in
    // front of it. Not for production use; set while no search runs.
    typedef std::function<int(const char* name, const struct addrinfo* hints, struct addrinfo** res)> Resolver;
    static void SetResolverForTesting(Resolver resolver);

private:
    StageManager m_stageManager;
    FinderPolicy m_policy;
    Aborter* m_aborter;
    std::unique_ptr<ProxyInfo> m_proxy;
    int m_bridgePort;
    bool m_cacheValid;
    Json::Value m_cachedAnswer;
    ProxyInfo m_resultProxy;
    TunnelInfo m_resultTunnel;
    std::string m_serverId;
    int m_lastError;
    std::string m_lastErrorMessage;
};

#endif  // LOFTRA_CONN_FINDER_H
