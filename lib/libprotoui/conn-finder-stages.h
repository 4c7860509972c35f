// The stages of a route search (see conn-finder.h). Each makes its
// candidates from the typed address or from the relay service's answer held
// by the stage manager, races them and reports a winner to the manager.
// Proxy pointers are the finder's and are never owned by a stage.
#ifndef LOFTRA_CONN_FINDER_STAGES_H
#define LOFTRA_CONN_FINDER_STAGES_H

#include "conn-finder.h"

// The typed address as an IP literal or a dotted domain name.
class ConnectionFinder::StageTryAsIpOrDomainName : public ConnectionFinder::StageBase {
public:
    StageTryAsIpOrDomainName(const std::string& address, const ProxyInfo* proxy) : m_address(address), m_proxy(proxy)
    {
    }
    int Go() override;
    const char* Name() const override { return "StageTryAsIpOrDomainName"; }
    const ProxyInfo* Proxy() const override { return m_proxy; }
    static void GetConnectionList(const std::string& address, ConnectionList& candidates);
    static void TryDomainName(const std::string& address, ConnectionList& candidates);

private:
    std::string m_address;
    const ProxyInfo* m_proxy;
};

// Asks the relay service for the server registered under the typed relay ID.
class ConnectionFinder::StageGetLinkwellInfo : public ConnectionFinder::StageBase {
public:
    StageGetLinkwellInfo(const std::string& address, const ProxyInfo* proxy) : m_address(address), m_proxy(proxy) {}
    int Go() override;
    const char* Name() const override { return "StageGetLinkwellInfo"; }
    const ProxyInfo* Proxy() const override { return m_proxy; }
    // Letters, digits and '-' only, not empty.
    static bool IsRelayId(const std::string& address);

private:
    bool LinkwellGetServerInfo(const std::string& relayId, Json::Value& answer);

    std::string m_address;
    const ProxyInfo* m_proxy;
};

class ConnectionFinder::StageGetLinkwellInfoFromCache : public ConnectionFinder::StageBase {
public:
    explicit StageGetLinkwellInfoFromCache(const Json::Value& cached) : m_cached(cached) {}
    int Go() override;
    const char* Name() const override { return "StageGetLinkwellInfoFromCache"; }

private:
    Json::Value m_cached;
};

// The addresses the relay service lists: DDNS name, LAN and external ones.
class ConnectionFinder::StageTestIpAndDomainNameFromLinkwell : public ConnectionFinder::StageBase {
public:
    explicit StageTestIpAndDomainNameFromLinkwell(const ProxyInfo* proxy) : m_proxy(proxy) {}
    int Go() override;
    const char* Name() const override { return "StageTestIpAndDomainNameFromLinkwell"; }
    const ProxyInfo* Proxy() const override { return m_proxy; }
    static void GetConnectionListFromServerInfo(const Json::Value& answer, ConnectionList& candidates);

private:
    const ProxyInfo* m_proxy;
};

class ConnectionFinder::StageTestHolePunching : public ConnectionFinder::StageBase {
public:
    StageTestHolePunching(const ProxyInfo* proxy, int bridgePort) : m_proxy(proxy), m_bridgePort(bridgePort) {}
    int Go() override;
    const char* Name() const override { return "StageTestHolePunching"; }
    const ProxyInfo* Proxy() const override { return m_proxy; }
    int BridgePort() const { return m_bridgePort; }

private:
    const ProxyInfo* m_proxy;
    int m_bridgePort;
};

// The relay server named by the answer, or by a request_tunnel answer.
class ConnectionFinder::StageTestRelay : public ConnectionFinder::StageBase {
public:
    explicit StageTestRelay(const ProxyInfo* proxy) : m_proxy(proxy) {}
    int Go() override;
    const char* Name() const override { return "StageTestRelay"; }
    const ProxyInfo* Proxy() const override { return m_proxy; }
    // Appends the relay server's addresses; 0, or -1 when the answer names
    // none that resolves.
    static int GetRelayConnectionList(const Json::Value& answer, ConnectionList& candidates);

private:
    bool LinkwellGetControlServer(const Json::Value& answer, std::string& controlHost);
    bool LinkwellRequestTunnel(const std::string& serverId, const std::string& controlHost, Json::Value& reply);

    const ProxyInfo* m_proxy;
};

// The relay candidates again, through the HTTPS relay tunnel.
class ConnectionFinder::StageTestRelayTunnel : public ConnectionFinder::StageBase {
public:
    explicit StageTestRelayTunnel(const ProxyInfo* proxy) : m_proxy(proxy) {}
    int Go() override;
    const char* Name() const override { return "StageTestRelayTunnel"; }
    const ProxyInfo* Proxy() const override { return m_proxy; }
    static int GetTunnelInfo(const Json::Value& answer, TunnelInfo& tunnel);

private:
    const ProxyInfo* m_proxy;
};

// The typed address as any name the system resolver knows.
class ConnectionFinder::StageTryLocalResolve : public ConnectionFinder::StageBase {
public:
    StageTryLocalResolve(const std::string& address, const ProxyInfo* proxy) : m_address(address), m_proxy(proxy) {}
    int Go() override;
    const char* Name() const override { return "StageTryLocalResolve"; }
    const ProxyInfo* Proxy() const override { return m_proxy; }
    static void TryResolvableName(const std::string& address, ConnectionList& candidates);

private:
    std::string m_address;
    const ProxyInfo* m_proxy;
};

#endif  // LOFTRA_CONN_FINDER_STAGES_H
