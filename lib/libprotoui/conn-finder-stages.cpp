// The stages of a route search and the stage lists' building blocks.
#include "conn-finder-stages.h"

#include "Logger.h"
#include "finder-json.h"

using finderjson::Has;
using finderjson::IsNumber;
using finderjson::Member;
using finderjson::Number;
using finderjson::Text;

namespace {

const char* const kLog = "conn_finder_debug";
const unsigned kRequestTunnelTimeout = 30;

// A null proxy and a filled-in proxy with use_proxy off count the same: both mean a direct
// connection.
bool UsesProxy(const ProxyInfo* proxy)
{
    return proxy != nullptr && proxy->use_proxy;
}

// A relay-service client as every stage uses it: the service configuration's
// scheme and certificate checks, the stage's aborter and, when in use, the
// stage's proxy.
void ConfigureClient(Linkwell& client, const ProxyInfo* proxy, Aborter* aborter, unsigned timeout)
{
    client.SetTimeout(timeout);
    client.SetAborter(aborter);
    if (UsesProxy(proxy)) {
        client.SetProxy(proxy->proxy_ip, proxy->proxy_port, proxy->user_name, proxy->password);
    }
}

// Feeds the error log in LinkwellGetControlServer, so that a reply lacking the expected fields can
// be read there in full.
std::string Styled(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    return Json::writeString(builder, value);
}

}  // namespace

// ---- StageTryAsIpOrDomainName

void ConnectionFinder::StageTryAsIpOrDomainName::TryDomainName(const std::string& address,
                                                               ConnectionList& candidates)
{
    std::string name;
    unsigned port = kDefaultPort;
    if (GetNameAndPort(address, name, port) != 0) {
        LF_DEBUG(kLog, "try domain name: not a valid domain name (%s)", address.c_str());
        return;
    }
    // A name without a dot, such as "mynas", is dropped here; StageTryLocalResolve does the same
    // lookup without this test and so covers such names.
    if (name.find('.') == std::string::npos) {
        LF_DEBUG(kLog, "try domain name: the name is not a domain name (%s)", address.c_str());
        return;
    }
    ResolveName(name, port, AutoConnectResult::METHOD_DN, candidates);
}

// Both literal forms are tried first, and the name lookup runs only when both return nonzero. One
// zero is enough to skip it, so an address taken as IPv4 or IPv6 never reaches the resolver as a
// name.
void ConnectionFinder::StageTryAsIpOrDomainName::GetConnectionList(const std::string& address,
                                                                   ConnectionList& candidates)
{
    const int v4 = ResolveIPv4(address, kDefaultPort, true, candidates);
    const int v6 = ResolveIPv6(address, kDefaultPort, true, candidates);
    if (v4 != 0 && v6 != 0) {
        TryDomainName(address, candidates);
    }
}

int ConnectionFinder::StageTryAsIpOrDomainName::Go()
{
    ConnectionList candidates;
    GetConnectionList(m_address, candidates);
    // With nothing to test, the stage gives up without touching the manager's error; only a
    // connection attempt that failed sets one below.
    if (candidates.empty()) {
        return -1;
    }
    // No service answer is involved in this stage, so there is no server id to compare with and an
    // empty one is passed.
    if (TestConnectionList(candidates, std::string(), m_proxy, nullptr, m_manager->result) != 0) {
        m_manager->SetError(ERROR_CONNECT, "Failed to connect to server address: " + m_address);
        return -1;
    }
    m_manager->SetResult(std::string(), m_proxy, nullptr);
    return 0;
}

// ---- StageGetLinkwellInfo

bool ConnectionFinder::StageGetLinkwellInfo::IsRelayId(const std::string& address)
{
    // Without this test an empty address would pass, because the loop below would find no bad
    // character.
    if (address.empty()) {
        return false;
    }
    for (char ch : address) {
        const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Asks the global server first; if that replies with a nonzero errno and a list of sites, asks
// each site in turn until one replies with errno 0. Every request writes into the same `answer`,
// so on true it holds the successful reply, and on false it may hold a refused one and must not be
// used.
bool ConnectionFinder::StageGetLinkwellInfo::LinkwellGetServerInfo(const std::string& relayId, Json::Value& answer)
{
    Linkwell client;
    ConfigureClient(client, m_proxy, m_aborter, Linkwell::kDefaultTimeout);
    client.SetServerToGlobal();
    client.SetServerId(relayId);

    if (client.GetServerInfo(answer) != 0) {
        LF_ERROR(kLog, "Linkwell: failed to get server info for '%s' from global server.", relayId.c_str());
        m_manager->SetError(ERROR_LINKWELL_NO_ANSWER, "failed to get server info from global server.");
        return false;
    }
    if (!IsNumber(Member(answer, "errno"))) {
        LF_ERROR(kLog, "Linkwell: expect field 'errno'");
        m_manager->SetError(ERROR_LINKWELL_RESPONSE, "invalid link well response (expect errno)");
        return false;
    }
    // Holds the latest refusal code for the final report. If the global server says 4, the first
    // site 9 and the second does not reply, SetLinkwellError gets 9; if no site replies at all, it
    // gets the 4.
    unsigned lastErrno = Number(Member(answer, "errno"));
    if (lastErrno == 0) {
        LF_INFO(kLog, "Linkwell: Successfully get server info for '%s' from global server", relayId.c_str());
        return true;
    }
    LF_INFO(kLog, "Linkwell: Failed to get server info for '%s' from global server [errno = '%u']", relayId.c_str(),
            lastErrno);
    // No sites to turn to means the global server's refusal is final, so its code is reported as
    // it stands.
    if (!Has(answer, "sites")) {
        m_manager->SetLinkwellError(lastErrno);
        return false;
    }
    const Json::Value& sitesValue = Member(answer, "sites");
    if (!sitesValue.isArray()) {
        LF_ERROR(kLog, "Linkwell: invalid response, expecting 'sites' as an array");
        m_manager->SetError(ERROR_LINKWELL_RESPONSE, "invalid link well response (expect sites array)");
        return false;
    }
    // The names are copied out before the loop below because sitesValue refers into `answer`,
    // which each GetServerInfo call there is given to fill again; walking the array itself could
    // leave the iteration on destroyed values.
    std::vector<std::string> sites;
    for (const Json::Value& site : sitesValue) {
        if (site.isString()) {
            sites.push_back(site.asString());
        }
    }
    if (sites.empty()) {
        m_manager->SetLinkwellError(lastErrno);
        return false;
    }
    for (const std::string& site : sites) {
        // The same client is pointed at the next site, so the server id, timeout, aborter and
        // proxy set above stay in use.
        client.SetServer(site);
        if (client.GetServerInfo(answer) != 0) {
            LF_ERROR(kLog, "Linkwell(%s@%s): Failed to get server info.", relayId.c_str(), site.c_str());
            m_manager->SetError(ERROR_LINKWELL_NO_ANSWER, "failed to get server info from " + site);
            // A site that gives no answer is passed over, and so is one that refuses with an
            // errno. A reply without a numeric errno, in contrast, ends the whole search below,
            // even if more sites are left.
            continue;
        }
        if (!IsNumber(Member(answer, "errno"))) {
            LF_ERROR(kLog, "Linkwell(%s@%s): Expect field 'errno'.", relayId.c_str(), site.c_str());
            m_manager->SetError(ERROR_LINKWELL_RESPONSE, "invalid link well response (expect errno)");
            return false;
        }
        const unsigned siteErrno = Number(Member(answer, "errno"));
        if (siteErrno == 0) {
            LF_INFO(kLog, "Linkwell(%s@%s): Successfully get server info.", relayId.c_str(), site.c_str());
            return true;
        }
        lastErrno = siteErrno;
        LF_INFO(kLog, "Linkwell: Failed to get server info for '%s' from server '%s'", relayId.c_str(), site.c_str());
    }
    m_manager->SetLinkwellError(lastErrno);
    return false;
}

int ConnectionFinder::StageGetLinkwellInfo::Go()
{
    // Cleared before anything can fail, since the later stages take this flag as their leave to
    // read `answer`. After a failed lookup they all return -1 at once, whatever the failed
    // requests left in `answer`.
    m_manager->hasAnswer = false;
    if (!IsRelayId(m_address)) {
        return -1;
    }
    if (!LinkwellGetServerInfo(m_address, m_manager->answer)) {
        LF_ERROR(kLog, "GetServerInfo(%s) failed", m_address.c_str());
        return -1;
    }
    m_manager->hasAnswer = true;
    // Set on success, as a default for what follows: the direct and hole punching stages return -1
    // without an error of their own, so this message stands unless a later step replaces it. The 0
    // returned here means that an answer is stored, not that a route was found; SetResult has not
    // been called.
    m_manager->SetError(ERROR_CONNECT, "Cannot connect to server, we've tried our best.");
    return 0;
}

// ---- StageGetLinkwellInfoFromCache

int ConnectionFinder::StageGetLinkwellInfoFromCache::Go()
{
    // Leaves the manager in the same state as a successful StageGetLinkwellInfo, but with no
    // request made, so the later stages work alike on a cached and a fresh answer.
    m_manager->answer = m_cached;
    m_manager->hasAnswer = true;
    m_manager->SetError(ERROR_CONNECT, "Cannot connect to server, we've tried our best.");
    return 0;
}

// ---- StageTestIpAndDomainNameFromLinkwell

void ConnectionFinder::StageTestIpAndDomainNameFromLinkwell::GetConnectionListFromServerInfo(
    const Json::Value& answer, ConnectionList& candidates)
{
    const Json::Value& service = Member(answer, "service");
    const Json::Value& server = Member(answer, "server");
    // A missing, non-numeric or zero port falls back to the default. This port goes with the
    // interface addresses; the ddns name and the external addresses use wanPort.
    const unsigned lanPort = IsNumber(Member(service, "port")) && Number(Member(service, "port")) != 0
                                 ? Number(Member(service, "port"))
                                 : kDefaultPort;
    // Zero and missing are different cases. With port 5001, an ext_port of 8443 gives 8443, an
    // ext_port of 0 gives 5001, and no numeric ext_port gives kDefaultPort, not 5001.
    unsigned wanPort = kDefaultPort;
    if (IsNumber(Member(service, "ext_port"))) {
        const unsigned ext = Number(Member(service, "ext_port"));
        wanPort = ext != 0 ? ext : lanPort;
    }
    const AutoConnectResult::ConnectMethod ddnsMethod =
        AutoConnectResult::METHOD_LINKWELL | AutoConnectResult::METHOD_DN;

    const std::string ddns = Text(Member(server, "ddns"));
    if (!ddns.empty()) {
        ResolveName(ddns, wanPort, ddnsMethod, candidates);
    }
    const Json::Value& interfaces = Member(server, "interface");
    if (interfaces.isArray()) {
        for (const Json::Value& nic : interfaces) {
            // Skips the whole interface, its IPv6 addresses included, when the name starts with
            // "ppp", as "ppp0" does. A name shorter than three characters just compares unequal.
            if (Text(Member(nic, "name")).compare(0, 3, "ppp") == 0) {
                continue;
            }
            const std::string ip = Text(Member(nic, "ip"));
            if (!ip.empty()) {
                // The return value is not checked here or in the calls below: an address that
                // cannot be used adds no reason to drop the others, and the caller looks only at
                // whether the list ended up empty.
                ResolveIPv4(ip, lanPort, false, candidates);
            }
            const Json::Value& v6 = Member(nic, "ipv6");
            if (v6.isArray()) {
                for (const Json::Value& a : v6) {
                    const std::string address = Text(Member(a, "address"));
                    if (!address.empty()) {
                        ResolveIPv6(address, lanPort, false, candidates);
                    }
                }
            }
        }
    }
    const Json::Value& external = Member(server, "external");
    const std::string externalIp = Text(Member(external, "ip"));
    if (!externalIp.empty()) {
        ResolveIPv4(externalIp, wanPort, false, candidates);
    }
    const Json::Value& externalV6 = Member(external, "ipv6");
    if (externalV6.isArray()) {
        for (const Json::Value& a : externalV6) {
            const std::string address = Text(Member(a, "address"));
            if (!address.empty()) {
                ResolveIPv6(address, wanPort, false, candidates);
            }
        }
    }
}

int ConnectionFinder::StageTestIpAndDomainNameFromLinkwell::Go()
{
    if (!m_manager->hasAnswer) {
        return -1;
    }
    std::string serverId;
    if (!ReadServerId(serverId)) {
        return -1;
    }
    ConnectionList candidates;
    GetConnectionListFromServerInfo(m_manager->answer, candidates);
    if (candidates.empty()) {
        return -1;
    }
    if (TestConnectionList(candidates, serverId, m_proxy, nullptr, m_manager->result) != 0) {
        return -1;
    }
    m_manager->SetResult(serverId, m_proxy, nullptr);
    return 0;
}

// ---- StageTestHolePunching

int ConnectionFinder::StageTestHolePunching::Go()
{
    if (!m_manager->hasAnswer) {
        return -1;
    }
    std::string serverId;
    if (!ReadServerId(serverId)) {
        return -1;
    }
    const Json::Value& server = Member(m_manager->answer, "server");
    const Json::Value& punchPort = Member(server, "udp_punch_port");
    // Stays 0 when the answer has no numeric port. Neither this nor a missing external address
    // ends the stage; the attempt goes ahead with what is known.
    unsigned short udpPunchPort = 0;
    if (IsNumber(punchPort)) {
        // Keeps the low 16 bits only, so 65616 would become 80.
        udpPunchPort = static_cast<unsigned short>(Number(punchPort) & 0xFFFF);
    } else {
        LF_DEBUG(kLog, "Linkwell: failed at parsing server.udp_punch_port (ignoring)");
    }
    const Json::Value& externalIp = Member(Member(server, "external"), "ip");
    if (!externalIp.isString()) {
        LF_DEBUG(kLog, "Linkwell: failed at parsing server.external.ip (ignoring)");
    }
    if (TestHolePunching(serverId, Text(externalIp), udpPunchPort, m_proxy, m_bridgePort, m_manager->result) != 0) {
        return -1;
    }
    m_manager->SetResult(serverId, m_proxy, nullptr);
    return 0;
}

// ---- StageTestRelay

int ConnectionFinder::StageTestRelay::GetRelayConnectionList(const Json::Value& answer, ConnectionList& candidates)
{
    // Go uses this both on the stored server info and on the reply to a tunnel request, which
    // carry the relay in the same "service" fields. For the first, -1 is no error but the sign
    // that a tunnel has to be requested.
    if (!Has(answer, "service")) {
        return -1;
    }
    const Json::Value& service = Member(answer, "service");
    std::string host = Text(Member(service, "relay_dualstack"));
    // relay_ip is only a fallback; when both fields are filled, relay_dualstack alone is used.
    if (host.empty()) {
        host = Text(Member(service, "relay_ip"));
    }
    const unsigned port = Number(Member(service, "relay_port"));
    LF_DEBUG(kLog, "Got relay server info: '%s', '%u'", host.c_str(), port);
    // There is no default port for a relay: a host without a port counts as no relay at all.
    if (host.empty() || port == 0) {
        LF_WARNING(kLog, "No available relay server.");
        return -1;
    }
    if (ResolveName(host, port, AutoConnectResult::METHOD_LINKWELL | AutoConnectResult::METHOD_RELAY, candidates) !=
        0) {
        LF_INFO(kLog, "Failed to resolve relay server name '%s'", host.c_str());
        return -1;
    }
    return 0;
}

bool ConnectionFinder::StageTestRelay::LinkwellGetControlServer(const Json::Value& answer, std::string& controlHost)
{
    // Serves as both the failure flag and the error text: null after the checks means that
    // controlHost was filled.
    const char* missing = nullptr;
    if (!Has(answer, "env")) {
        missing = "invalid link well response (expect env)";
    } else {
        controlHost = Text(Member(Member(answer, "env"), "control_host"));
        if (controlHost.empty()) {
            missing = "invalid link well response (expect env.control_host)";
        }
    }
    if (missing != nullptr) {
        LF_ERROR(kLog, "Cannot get control server info from response. \n'%s'", Styled(answer).c_str());
        m_manager->SetError(ERROR_LINKWELL_RESPONSE, missing);
        return false;
    }
    LF_DEBUG(kLog, "Linkwell: Got control server '%s'", controlHost.c_str());
    return true;
}

// Two kinds of failure are kept apart: no usable exchange with the control server sets
// ERROR_CONNECT, while a reply with a nonzero errno hands that code to SetLinkwellError.
bool ConnectionFinder::StageTestRelay::LinkwellRequestTunnel(const std::string& serverId,
                                                             const std::string& controlHost, Json::Value& reply)
{
    Linkwell client;
    ConfigureClient(client, m_proxy, m_aborter, kRequestTunnelTimeout);
    client.SetServer(controlHost);
    client.SetServerId(serverId);
    if (client.RequestTunnel(reply) != 0) {
        LF_ERROR(kLog, "Linkwell(%s@%s): failed to request tunnel", serverId.c_str(), controlHost.c_str());
        m_manager->SetError(ERROR_CONNECT, "failed to request tunnel from " + controlHost);
        return false;
    }
    const unsigned tunnelErrno = Number(Member(reply, "errno"));
    if (tunnelErrno != 0) {
        LF_INFO(kLog, "Linkwell(%s@%s): request tunnel (%d)", serverId.c_str(), controlHost.c_str(),
                static_cast<int>(tunnelErrno));
        m_manager->SetLinkwellError(tunnelErrno);
        return false;
    }
    return true;
}

int ConnectionFinder::StageTestRelay::Go()
{
    if (!m_manager->hasAnswer) {
        return -1;
    }
    // This list lives in the manager because StageTestRelayTunnel reads it later. Emptying it
    // before the steps that can fail keeps that stage from testing relays left by an earlier run.
    m_manager->relayCandidates.clear();
    std::string serverId;
    if (!ReadServerId(serverId)) {
        return -1;
    }
    std::string controlHost;
    // Read before the relay fields are looked at, so an answer without a control host ends the
    // stage even if it already names a relay.
    if (!LinkwellGetControlServer(m_manager->answer, controlHost)) {
        return -1;
    }
    if (GetRelayConnectionList(m_manager->answer, m_manager->relayCandidates) == 0) {
        LF_DEBUG(kLog, "tunnel info already fetched from server id %s", serverId.c_str());
    } else {
        LF_DEBUG(kLog, "requesting tunnel with server id %s from '%s'", serverId.c_str(), controlHost.c_str());
        if (!LinkwellRequestTunnel(serverId, controlHost, m_manager->tunnelReply)) {
            LF_ERROR(kLog, "Failed in LinkwellRequestTunnel: '%s' '%s'", serverId.c_str(), controlHost.c_str());
            return -1;
        }
        // The reply must now name a relay that resolves; there is no second request.
        if (GetRelayConnectionList(m_manager->tunnelReply, m_manager->relayCandidates) != 0) {
            LF_ERROR(kLog, "Failed in GetRelayConnectionList from server response.");
            return -1;
        }
        LF_DEBUG(kLog, "Successfully request tunnel with server id %s from '%s'", serverId.c_str(),
                 controlHost.c_str());
    }
    // When this test fails the candidates stay in the manager on purpose of the next use:
    // StageTestRelayTunnel tries the same list through a tunnel.
    if (TestConnectionList(m_manager->relayCandidates, serverId, m_proxy, nullptr, m_manager->result) != 0) {
        return -1;
    }
    m_manager->SetResult(serverId, m_proxy, nullptr);
    return 0;
}

// ---- StageTestRelayTunnel

int ConnectionFinder::StageTestRelayTunnel::GetTunnelInfo(const Json::Value& answer, TunnelInfo& tunnel)
{
    // Reset first, so a return of -1 leaves no half-filled tunnel behind.
    tunnel = TunnelInfo();
    if (!Has(answer, "service")) {
        return -1;
    }
    const Json::Value& service = Member(answer, "service");
    const std::string ip = Text(Member(service, "https_ip"));
    const unsigned port = Number(Member(service, "https_port"));
    // The upper bound has to be checked before the cast to 16 bits below, which would turn 70000
    // into 4464.
    if (ip.empty() || port == 0 || port > 0xFFFF) {
        return -1;
    }
    tunnel.use_tunnel = true;
    tunnel.tunnel_ip = ip;
    tunnel.tunnel_port = static_cast<uint16_t>(port);
    return 0;
}

int ConnectionFinder::StageTestRelayTunnel::Go()
{
    // Depends on StageTestRelay having run before on the same manager and having resolved at least
    // one relay; the tunnel's own address comes from the stored answer.
    if (!m_manager->hasAnswer || m_manager->relayCandidates.empty()) {
        return -1;
    }
    std::string serverId;
    if (!ReadServerId(serverId)) {
        return -1;
    }
    TunnelInfo tunnel;
    if (GetTunnelInfo(m_manager->answer, tunnel) != 0) {
        return -1;
    }
    if (TestConnectionList(m_manager->relayCandidates, serverId, m_proxy, &tunnel, m_manager->result) != 0) {
        return -1;
    }
    // The tunnel is passed on with the result because the relay address was reached only through
    // it; the other stages pass null here.
    m_manager->SetResult(serverId, m_proxy, &tunnel);
    return 0;
}

// ---- StageTryLocalResolve

void ConnectionFinder::StageTryLocalResolve::TryResolvableName(const std::string& address,
                                                               ConnectionList& candidates)
{
    std::string name;
    unsigned port = kDefaultPort;
    if (GetNameAndPort(address, name, port) != 0) {
        LF_DEBUG(kLog, "try domain name: not a valid domain name (%s)", address.c_str());
        return;
    }
    // Dotless names go to the resolver too, which lets a host name known only on the local network
    // be found.
    ResolveName(name, port, AutoConnectResult::METHOD_DN, candidates);
}

// Works from the typed address alone and does not look at hasAnswer, so it can run after the
// service lookup has failed.
int ConnectionFinder::StageTryLocalResolve::Go()
{
    ConnectionList candidates;
    TryResolvableName(m_address, candidates);
    if (candidates.empty()) {
        return -1;
    }
    if (TestConnectionList(candidates, std::string(), m_proxy, nullptr, m_manager->result) != 0) {
        m_manager->SetError(ERROR_CONNECT, "Failed to connect to server address: " + m_address);
        return -1;
    }
    m_manager->SetResult(std::string(), m_proxy, nullptr);
    return 0;
}
