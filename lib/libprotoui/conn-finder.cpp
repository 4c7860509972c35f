// The connection finder's frame: the search, the stage manager, the
// operations the stages share (parsing, resolving, racing, ranking) and the
// error table.
#include "conn-finder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "Logger.h"
#include "conn-finder-stages.h"
#include "finder-json.h"
#include "io_net.h"

namespace {

const char* const kLog = "conn_finder_debug";

// Guards only the hook object, because a search and SetResolverForTesting may touch it from
// different threads.
std::mutex g_resolverMutex;
// The function-local static is built on first use, so the hook does not depend on the
// initialisation order of other globals. Callers hold g_resolverMutex while they use the
// reference.
ConnectionFinder::Resolver& ResolverHook()
{
    static ConnectionFinder::Resolver hook;
    return hook;
}

// Copies the hook under the lock and calls the copy after releasing it, so a slow lookup never
// blocks SetResolverForTesting. ResolveName passes the returned list to freeaddrinfo, so a hook
// must build a list that freeaddrinfo can release.
int Resolve(const char* name, const struct addrinfo* hints, struct addrinfo** res)
{
    ConnectionFinder::Resolver hook;
    {
        std::lock_guard<std::mutex> lock(g_resolverMutex);
        hook = ResolverHook();
    }
    // An empty hook means the system resolver. No service name is passed, so the addresses carry
    // no port and ResolveName fills in its own.
    return hook ? hook(name, hints, res) : getaddrinfo(name, nullptr, hints, res);
}

struct LinkwellErrorEntry {
    unsigned linkwellErrno;
    ConnectionFinder::Error code;
    const char* text;
};

// Searched from the top by SetLinkwellError. The codes do not run parallel to the errnos (7 gives
// -519 but 9 gives -518), so the mapping has to stay a table. Gaps such as 10 end up as
// ERROR_LINKWELL_UNKNOWN.
const LinkwellErrorEntry kLinkwellErrors[] = {
    {2, ConnectionFinder::ERROR_LINKWELL_AUTH, "link well: authentication failure"},
    {3, ConnectionFinder::ERROR_LINKWELL_COMMAND, "link well: invalid command"},
    {4, ConnectionFinder::ERROR_LINKWELL_SERVER_ID, "link well: invalid server id"},
    {5, ConnectionFinder::ERROR_LINKWELL_VERSION, "link well: version mismatch"},
    {6, ConnectionFinder::ERROR_LINKWELL_SESSION, "link well: invalid session"},
    {7, ConnectionFinder::ERROR_LINKWELL_TUNNEL_EXISTS, "link well: tunnel is already established"},
    {8, ConnectionFinder::ERROR_LINKWELL_TUNNEL_FAILED, "link well: failed to construct a tunnel to relay server"},
    {9, ConnectionFinder::ERROR_LINKWELL_INPUT, "link well: invalid input"},
    {11, ConnectionFinder::ERROR_LINKWELL_LIMIT, "link well: server limit is reached"},
    {12, ConnectionFinder::ERROR_LINKWELL_TUNNEL_TIMEOUT, "link well: timeout during requesting a tunnel"},
    {19, ConnectionFinder::ERROR_LINKWELL_TUNNEL_DISABLED, "link well: tunnel is disabled"},
};

}  // namespace

// ---- ConnectionFinder

ConnectionFinder::ConnectionFinder()
    : m_stageManager(*this),
      m_policy(POLICY_FULL),
      m_aborter(nullptr),
      m_bridgePort(-1),
      m_cacheValid(false),
      m_lastError(ERROR_NONE)
{
}

ConnectionFinder::~ConnectionFinder()
{
    // Stages hold raw pointers to m_proxy. The manager is declared first and so is destroyed last;
    // clearing here ends the stages while the proxy still exists.
    m_stageManager.Clear();
}

void ConnectionFinder::SetResolverForTesting(Resolver resolver)
{
    std::lock_guard<std::mutex> lock(g_resolverMutex);
    ResolverHook() = std::move(resolver);
}

// Takes effect when the next stage list is built: AddFindConnectionStages then uses a cache stage
// in place of the relay-service query. The copy stays in force for later searches until
// ClearLinkwellServerResponseCache.
void ConnectionFinder::SetLinkwellServerResponseCache(const CachedLinkwellServerResponse& cache)
{
    m_cachedAnswer = cache.response;
    m_cacheValid = true;
}

int ConnectionFinder::GetCachedLinkwellServerResponse(CachedLinkwellServerResponse& cache) const
{
    // The flag decides, not the value: StageManager::Clear resets hasAnswer but leaves old data in
    // answer. The answer can be fetched after a failed search too, until the next one starts.
    if (!m_stageManager.hasAnswer) {
        return -1;
    }
    cache.response = m_stageManager.answer;
    return 0;
}

void ConnectionFinder::ClearResult()
{
    m_resultProxy = ProxyInfo();
    m_resultTunnel = TunnelInfo();
    m_serverId.clear();
    ClearError();
}

void ConnectionFinder::ClearError()
{
    m_lastError = ERROR_NONE;
    m_lastErrorMessage.clear();
}

// Records the settings that go with a winning route. A null proxy or tunnel stores default
// settings, so nothing from an earlier result remains. The closing ClearError also removes the
// error that StageManager::Go sets before the first stage runs.
void ConnectionFinder::SetResult(const std::string& serverId, const ProxyInfo* proxy, const TunnelInfo* tunnel)
{
    m_serverId = serverId;
    m_resultProxy = ProxyInfo();
    if (proxy != nullptr) {
        m_resultProxy.proxy_ip = proxy->proxy_ip;
        m_resultProxy.proxy_port = proxy->proxy_port;
        m_resultProxy.auth_type = proxy->auth_type;
        m_resultProxy.user_name = proxy->user_name;
        m_resultProxy.password = proxy->password;
        m_resultProxy.domain = proxy->domain;
        m_resultProxy.host = proxy->host;
        // The stored copy describes a proxy that was actually used, so the flags are set outright
        // instead of being copied.
        m_resultProxy.use_proxy = true;
        m_resultProxy.use_sys_proxy = false;
    }
    m_resultTunnel = tunnel != nullptr ? *tunnel : TunnelInfo();
    ClearError();
}

void ConnectionFinder::SetError(Error error, const std::string& message)
{
    m_lastError = error;
    m_lastErrorMessage = message;
}

// Errno 0 clears the error. A number missing from the table becomes ERROR_LINKWELL_UNKNOWN with
// the number in the text, so it can still be diagnosed.
void ConnectionFinder::SetLinkwellError(unsigned linkwellErrno)
{
    if (linkwellErrno == 0) {
        SetError(ERROR_NONE, std::string());
        return;
    }
    for (const LinkwellErrorEntry& entry : kLinkwellErrors) {
        if (entry.linkwellErrno == linkwellErrno) {
            SetError(entry.code, entry.text);
            return;
        }
    }
    SetError(ERROR_LINKWELL_UNKNOWN, "unknown error code " + std::to_string(linkwellErrno));
}

// Gives LAN 0x200, WAN and domain name 0x400, hole punching 0x800 and relay 0x1000.
// MakeTestWorkers uses the rank as the worker's priority. A new kind needs its own case, since the
// default leaves it at 0, ahead of LAN.
int ConnectionFinder::GetConnectionModeRank(AutoConnectResult::ConnectMethod method)
{
    int rank = 0;
    switch (AutoConnectResult::Kind(method)) {
    case AutoConnectResult::METHOD_LAN:
        rank += 0x200;
        break;
    case AutoConnectResult::METHOD_WAN:
    case AutoConnectResult::METHOD_DN:
        rank += 0x400;
        break;
    case AutoConnectResult::METHOD_HOLE_PUNCH:
        rank += 0x800;
        break;
    case AutoConnectResult::METHOD_RELAY:
        rank += 0x1000;
        break;
    default:
        break;
    }
    if (AutoConnectResult::IsTunnelConnect(method)) {
        // Larger than every kind's value, so any tunnelled route ranks behind every direct one:
        // LAN through a tunnel is 0x10200, while a plain relay is 0x1000.
        rank += 0x10000;
    }
    return rank;
}

// The sign is easy to misread: with a as LAN (0x200) and b as relay (0x1000) the result is -1,
// meaning a is preferred.
int ConnectionFinder::IsConnectionBetter(AutoConnectResult::ConnectMethod a, AutoConnectResult::ConnectMethod b)
{
    const int ra = GetConnectionModeRank(a);
    const int rb = GetConnectionModeRank(b);
    if (rb < ra) {
        return 1;
    }
    if (ra < rb) {
        return -1;
    }
    return 0;
}

// Splits at the last colon, so "nas:5001" gives "nas" and 5001. Without a colon, port is left
// untouched, so the caller must set a default first. A bare IPv6 literal does not fit this form:
// "fe80::1" would become "fe80:" and port 1. On -1 the name has already been overwritten but the
// port has not.
int ConnectionFinder::GetNameAndPort(const std::string& text, std::string& name, unsigned& port)
{
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        name = text;
        return 0;
    }
    name = text.substr(0, colon);
    const std::string portText = text.substr(colon + 1);
    unsigned long value = 0;
    for (char ch : portText) {
        // A port beyond 65535 is as invalid as letters, and the bound keeps
        // the arithmetic from overflowing.
        if (ch < '0' || ch > '9' || (value = value * 10 + static_cast<unsigned long>(ch - '0')) > 65535) {
            LF_ERROR(kLog, "invalid port: %s", portText.c_str());
            return -1;
        }
    }
    // "nas:" with nothing after the colon is accepted and keeps the caller's port.
    if (!portText.empty()) {
        port = static_cast<unsigned>(value);
    }
    return 0;
}

int ConnectionFinder::GetSystemProxy(ProxyInfo&)
{
    return -1;
}

// Appends one full pass, and the order is the search order because the first winner ends it. The
// stage that obtains the relay-service answer must precede those that use it. A full pass has
// seven stages; without the relay service it has four with a cached answer and two without.
void ConnectionFinder::AddFindConnectionStages(const std::string& address, const ProxyInfo* proxy)
{
    StageManager& m = m_stageManager;
    // The manager takes ownership of each stage, but the proxy is only borrowed. Stages stay in
    // the list after a search, so their Proxy() must not be used once SetProxy or ClearProxy has
    // replaced the object.
    m.Add(new StageTryAsIpOrDomainName(address, proxy));
    if (m_policy == POLICY_NO_LINKWELL) {
        if (m_cacheValid) {
            m.Add(new StageGetLinkwellInfoFromCache(m_cachedAnswer));
            m.Add(new StageTestIpAndDomainNameFromLinkwell(proxy));
        }
    } else {
        if (m_cacheValid) {
            m.Add(new StageGetLinkwellInfoFromCache(m_cachedAnswer));
        } else {
            m.Add(new StageGetLinkwellInfo(address, proxy));
        }
        m.Add(new StageTestIpAndDomainNameFromLinkwell(proxy));
        m.Add(new StageTestHolePunching(proxy, m_bridgePort));
        m.Add(new StageTestRelay(proxy));
        m.Add(new StageTestRelayTunnel(proxy));
    }
    m.Add(new StageTryLocalResolve(address, proxy));
}

int ConnectionFinder::FindConnection(const std::string& address, AutoConnectResult& result)
{
    ClearResult();
    m_stageManager.SetAborter(m_aborter);
    // Drops the previous search's stages, which would otherwise run again ahead of the new ones.
    // Clear does not touch the result, hence the separate reset that follows.
    m_stageManager.Clear();
    m_stageManager.result = AutoConnectResult();
    AddFindConnectionStages(address, m_proxy.get());
    // Every way is tried through the proxy first, then directly.
    if (m_proxy && m_proxy->use_proxy && !m_proxy->proxy_ip.empty()) {
        // Doubles the list, for example from seven to fourteen stages. The condition matches
        // viaProxy in MakeTestWorkers: when it is false, the first pass already connects directly
        // and a second would only repeat it.
        AddFindConnectionStages(address, nullptr);
    }
    const int ret = m_stageManager.Go();
    // Copied on failure as well, so callers must check the return value before using it.
    result = m_stageManager.result;
    if (ret != 0) {
        // A failed search leaves no route settings behind.
        m_resultProxy = ProxyInfo();
        m_resultTunnel = TunnelInfo();
        m_serverId.clear();
    }
    return ret;
}

// ---- StageManager

void ConnectionFinder::StageManager::Add(StageBase* stage)
{
    // The list deletes the stage, so the pointer must come from new and be added only once.
    m_stages.emplace_back(stage);
}

// Resets only what would mislead the next search. The answer, tunnelReply and result keep their
// old values, and m_succeeded is reset by Go.
void ConnectionFinder::StageManager::Clear()
{
    hasAnswer = false;
    relayCandidates.clear();
    m_stages.clear();
}

int ConnectionFinder::StageManager::Go()
{
    // Sets the error reported if no stage sets a more specific one, and through SetError also
    // resets m_succeeded from an earlier run.
    SetError(ERROR_INVALID_INPUT, "Input is invalid or cannot be resolved");
    for (auto& stage : m_stages) {
        stage->SetManager(this);
        stage->SetAborter(m_aborter);
        // The return value is ignored. A stage wins only by calling SetResult, which sets
        // m_succeeded; a later SetError in the same stage would undo that.
        stage->Go();
        if (m_succeeded) {
            LF_DEBUG(kLog, "A stage is succeeded, early-stopping");
            return 0;
        }
        // Asked after the success check, so a stage that wins just as the user aborts still counts
        // as a success.
        if (m_aborter != nullptr && m_aborter->ShouldAbort()) {
            LF_INFO(kLog, "Connection finder is aborted");
            SetError(ERROR_ABORTED, "Interrupted");
            return -1;
        }
    }
    // The error left here is the last one a stage set, or the initial one if none did.
    return -1;
}

// The stage must fill the shared result first: this call takes only the server ID, proxy and
// tunnel, and reads the method bits from result.
void ConnectionFinder::StageManager::SetResult(const std::string& serverId, const ProxyInfo* proxy,
                                               const TunnelInfo* tunnel)
{
    LF_DEBUG(kLog, "connect to %s with port %u, method = %x", result.ip.c_str(), result.port, result.method);
    if (AutoConnectResult::IsProxyConnect(result.method) && proxy != nullptr) {
        LF_DEBUG(kLog, "    through proxy %s with port %u, username = %s, domain = %s", proxy->proxy_ip.c_str(),
                 static_cast<unsigned>(proxy->proxy_port), proxy->user_name.c_str(), proxy->domain.c_str());
    }
    if (AutoConnectResult::IsTunnelConnect(result.method) && tunnel != nullptr) {
        LF_DEBUG(kLog, "    through tunnel %s with port %u", tunnel->tunnel_ip.c_str(),
                 static_cast<unsigned>(tunnel->tunnel_port));
    }
    m_finder.SetResult(serverId, proxy, tunnel);
    m_succeeded = true;
}

void ConnectionFinder::StageManager::SetError(Error error, const std::string& message)
{
    m_finder.SetError(error, message);
    m_succeeded = false;
}

// Unlike SetError, this leaves m_succeeded unchanged.
void ConnectionFinder::StageManager::SetLinkwellError(unsigned linkwellErrno)
{
    m_finder.SetLinkwellError(linkwellErrno);
}

// ---- StageBase

int ConnectionFinder::StageBase::ResolveIPv4(const std::string& text, unsigned defaultPort, bool plain,
                                             ConnectionList& candidates)
{
    unsigned octets[4];
    int port = -1;
    if (qor::Net::ParseIPv4(text.c_str(), octets, &port) != 0) {
        LF_INFO(kLog, "ip '%s' is not a IPv4 address", text.c_str());
        return -1;
    }
    Connection c;
    c.address = std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "." +
                std::to_string(octets[3]);
    // A port of 0, or the initial -1 when the text has none, falls back to defaultPort.
    c.port = port > 0 ? static_cast<unsigned>(port) : defaultPort;
    if (qor::Net::IsLocalAddressv4(octets)) {
        LF_DEBUG(kLog, "ip '%s' is recognized as a local address", c.address.c_str());
        c.method = AutoConnectResult::METHOD_LAN;
    } else {
        LF_DEBUG(kLog, "ip '%s' is recognized as a global address", c.address.c_str());
        c.method = AutoConnectResult::METHOD_WAN;
    }
    if (!plain) {
        // Callers pass plain as false to mark the route as found through the relay service. The
        // bit does not affect the rank.
        AutoConnectResult::SetLinkwell(c.method);
    }
    LF_DEBUG(kLog, "add %s:%u to test", c.address.c_str(), c.port);
    candidates.push_back(c);
    return 0;
}

int ConnectionFinder::StageBase::ResolveIPv6(const std::string& text, unsigned defaultPort, bool plain,
                                             ConnectionList& candidates)
{
    unsigned groups[8];
    int port = -1;
    if (qor::Net::ParseIPv6(text.c_str(), groups, &port) != 0) {
        LF_DEBUG(kLog, "ip '%s' is not a IPv6 address", text.c_str());
        return -1;
    }
    Connection c;
    char group[8];
    for (int i = 0; i < 8; ++i) {
        // The mask limits a group to four hex digits, which fit the buffer with the terminator.
        // Groups are written without "::" shortening, so "::1" becomes 0:0:0:0:0:0:0:1.
        snprintf(group, sizeof(group), "%x", groups[i] & 0xFFFF);
        c.address += (i == 0 ? "" : ":") + std::string(group);
    }
    c.port = port > 0 ? static_cast<unsigned>(port) : defaultPort;
    if (qor::Net::IsLocalAddressv6(groups)) {
        LF_DEBUG(kLog, "ip '%s' is recognized as a local address", c.address.c_str());
        c.method = AutoConnectResult::METHOD_LAN;
    } else {
        LF_DEBUG(kLog, "ip '%s' is recognized as a global address", c.address.c_str());
        c.method = AutoConnectResult::METHOD_WAN;
    }
    if (!plain) {
        AutoConnectResult::SetLinkwell(c.method);
    }
    LF_DEBUG(kLog, "add %s:%u to test", c.address.c_str(), c.port);
    candidates.push_back(c);
    return 0;
}

// Appends one candidate per IPv4 or IPv6 address, in resolver order, all with the given port and
// method; addresses are not classified as LAN or WAN here.
int ConnectionFinder::StageBase::ResolveName(const std::string& name, unsigned port,
                                             AutoConnectResult::ConnectMethod method, ConnectionList& candidates)
{
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once for each type, which would
    // produce duplicate candidates.
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* list = nullptr;
    // Cleared so that the log does not show a leftover errno; getaddrinfo reports most failures
    // through its return code alone.
    errno = 0;
    const int rc = Resolve(name.c_str(), &hints, &list);
    if (rc != 0) {
        const int err = errno;
        LF_DEBUG(kLog, "getaddrinfo(%s): %s (%d), %s (%d)", name.c_str(), gai_strerror(rc), rc, std::strerror(err),
                 err);
        return -1;
    }
    for (const struct addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
        char text[INET6_ADDRSTRLEN] = {0};
        if (ai->ai_family == AF_INET6) {
            const auto* sa = reinterpret_cast<const struct sockaddr_in6*>(ai->ai_addr);
            if (inet_ntop(AF_INET6, &sa->sin6_addr, text, sizeof(text)) == nullptr) {
                LF_ERROR(kLog, "inet_ntop failed. (IPv6) (skipping) ");
                continue;
            }
        } else if (ai->ai_family == AF_INET) {
            const auto* sa = reinterpret_cast<const struct sockaddr_in*>(ai->ai_addr);
            if (inet_ntop(AF_INET, &sa->sin_addr, text, sizeof(text)) == nullptr) {
                LF_ERROR(kLog, "inet_ntop failed. (IPv4) (skipping) ");
                continue;
            }
        } else {
            continue;
        }
        LF_DEBUG(kLog, "resolve %s -> %s with port %u", name.c_str(), text, port);
        Connection c;
        c.address = text;
        c.port = port;
        c.method = method;
        candidates.push_back(c);
    }
    freeaddrinfo(list);
    // Reports that the lookup worked; entries skipped in the loop are not counted.
    return 0;
}

// Builds one worker per candidate, or four through a proxy, one for each authentication kind:
// three candidates then make twelve workers. All four share the candidate's priority.
std::vector<std::unique_ptr<TestConnectionWorker>> ConnectionFinder::StageBase::MakeTestWorkers(
    const ConnectionList& candidates, const std::string& expectedServerId, const ProxyInfo* proxy,
    const TunnelInfo* tunnel)
{
    std::vector<std::unique_ptr<TestConnectionWorker>> workers;
    const bool viaProxy = proxy != nullptr && proxy->use_proxy && !proxy->proxy_ip.empty();
    const bool viaTunnel = tunnel != nullptr && tunnel->use_tunnel;
    for (const Connection& c : candidates) {
        AutoConnectResult::ConnectMethod method = c.method;
        if (viaProxy) {
            AutoConnectResult::SetProxyConnect(method);
        }
        if (viaTunnel) {
            AutoConnectResult::SetTunnelConnect(method);
        }
        // Computed after the tunnel bit is added, so a tunnelled relay gets 0x11000 instead of
        // 0x1000. The proxy bit does not change it.
        const int priority = GetConnectionModeRank(method);
        if (viaProxy) {
            // The four explicit kinds the proxy channel knows: none, Basic,
            // NTLMv1, NTLMv2.
            for (int auth = 1; auth <= 4; ++auth) {
                // This copy ends with the iteration while the worker lives on, so the worker must
                // not keep the pointer it is given.
                ProxyInfo copy = *proxy;
                copy.auth_type = auth;
                workers.emplace_back(new TestConnectionWorker(c.address, c.port, expectedServerId, &copy, tunnel, method));
                workers.back()->SetPriority(priority);
            }
        } else {
            workers.emplace_back(new TestConnectionWorker(c.address, c.port, expectedServerId, proxy, tunnel, method));
            workers.back()->SetPriority(priority);
        }
    }
    return workers;
}

int ConnectionFinder::StageBase::TestConnectionList(const ConnectionList& candidates,
                                                    const std::string& expectedServerId, const ProxyInfo* proxy,
                                                    const TunnelInfo* tunnel, AutoConnectResult& result)
{
    AutoConnectManager manager;
    manager.SetAborter(m_aborter);
    for (auto& worker : MakeTestWorkers(candidates, expectedServerId, proxy, tunnel)) {
        // release() passes the worker to the manager; keeping it in the vector as well would leave
        // two owners.
        manager.AddTest(worker.release());
    }
    return manager.TestConnection(result) == 0 ? 0 : -1;
}

// Runs a race with a single worker. In a search through a proxy this returns -1 in the first pass,
// and punching gets its turn in the direct pass, where the proxy is null.
int ConnectionFinder::StageBase::TestHolePunching(const std::string& serverId, const std::string& externalIp,
                                                  unsigned short udpPunchPort, const ProxyInfo* proxy, int bridgePort,
                                                  AutoConnectResult& result)
{
    // No punching through a proxy.
    if (proxy != nullptr && proxy->use_proxy) {
        return -1;
    }
    AutoConnectManager manager;
    manager.SetAborter(m_aborter);
    auto* worker = new HolePunchingWorker(serverId, externalIp, udpPunchPort, bridgePort,
                                          AutoConnectResult::METHOD_LINKWELL | AutoConnectResult::METHOD_HOLE_PUNCH);
    worker->SetPriority(GetConnectionModeRank(AutoConnectResult::METHOD_LINKWELL | AutoConnectResult::METHOD_HOLE_PUNCH));
    manager.AddTest(worker);
    return manager.TestConnection(result) == 0 ? 0 : -1;
}

// Reads through m_manager, so SetManager must have been called, as StageManager::Go does before
// running a stage. A missing ID is not an error: it gives true with an empty string, and only a
// value of another type fails.
bool ConnectionFinder::StageBase::ReadServerId(std::string& serverId)
{
    serverId.clear();
    const Json::Value& id = finderjson::Member(finderjson::Member(m_manager->answer, "server"), "serverID");
    if (id.isNull()) {
        return true;
    }
    if (!id.isString()) {
        LF_ERROR(kLog, "Linkwell: failed at getting server.serverID");
        m_manager->SetError(ERROR_LINKWELL_UNKNOWN, "Failed at parsing server.serverID");
        return false;
    }
    serverId = id.asString();
    return true;
}
