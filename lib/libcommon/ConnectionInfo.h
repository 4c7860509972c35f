// Connection settings records of one linked storage server: how it is reached
// (ConnectionInfo, with the connect method of the route in use), the HTTP
// CONNECT proxy in front of it (ProxyInfo) and the relay tunnel (TunnelInfo),
// plus the outcome of a route search (AutoConnectResult) whose connect-method
// bits become ConnectionInfo::mode.
//
// Plain values defined here in full, so every program that keeps or passes
// them (engine, desktop application, updater) compiles the same layout. One
// connection row of the settings database is one of each of the first three.
//
// Text renderings go to logs: passwords and the session are masked the way
// Logger::Redact masks every secret.
//
// Thread safety: none; each holder guards its own copies.
#ifndef LOFTRA_CONNECTIONINFO_H
#define LOFTRA_CONNECTIONINFO_H

#include <cstdint>
#include <string>

#include "Logger.h"
#include "ustring.h"

// Outcome of a route search: where to connect, how the route was found and
// what the server said about itself in the connection test.
struct AutoConnectResult {
    // Bit set of how a route was found. Bits 0-3 are the kind, the others
    // flags; the same value is kept as ConnectionInfo::mode.
    typedef uint32_t ConnectMethod;
    enum : uint32_t {
        METHOD_NONE = 0,
        METHOD_LAN = 1,         // address in the server's own network
        METHOD_WAN = 2,         // any other IP address
        METHOD_DN = 3,          // host name resolved by the system resolver
        METHOD_HOLE_PUNCH = 4,  // UDP path punched by the bridge, on 127.0.0.1
        METHOD_RELAY = 5,       // relay server named by the relay service
        METHOD_KIND_MASK = 0xF,
        METHOD_PROXY = 0x10,     // through the HTTP proxy
        METHOD_TUNNEL = 0x20,    // through the relay tunnel
        METHOD_LINKWELL = 0x100,  // address taken from the relay service's answer
    };

    std::string ip;  // empty: no result
    uint32_t port = 0;
    ConnectMethod method = METHOD_NONE;
    uint32_t proto_version = 0;
    std::string database_id;
    std::string server_id;

    bool IsEmpty() const { return ip.empty(); }

    static uint32_t Kind(ConnectMethod m) { return m & METHOD_KIND_MASK; }
    static bool IsLinkwell(ConnectMethod m) { return (m & METHOD_LINKWELL) != 0; }
    static bool IsProxyConnect(ConnectMethod m) { return (m & METHOD_PROXY) != 0; }
    static bool IsTunnelConnect(ConnectMethod m) { return (m & METHOD_TUNNEL) != 0; }
    static bool IsLANConnect(ConnectMethod m) { return Kind(m) == METHOD_LAN; }
    static bool IsWANConnect(ConnectMethod m) { return Kind(m) == METHOD_WAN; }
    static bool IsDNConnect(ConnectMethod m) { return Kind(m) == METHOD_DN; }
    static bool IsHolePunchConnect(ConnectMethod m) { return Kind(m) == METHOD_HOLE_PUNCH; }
    static bool IsRelayConnect(ConnectMethod m) { return Kind(m) == METHOD_RELAY; }
    static void SetLinkwell(ConnectMethod& m) { m |= METHOD_LINKWELL; }
    static void SetProxyConnect(ConnectMethod& m) { m |= METHOD_PROXY; }
    static void SetTunnelConnect(ConnectMethod& m) { m |= METHOD_TUNNEL; }

    std::string ToString() const
    {
        auto flag = [](bool b) { return b ? "1" : "0"; };
        return "{ip: " + ip + ", port: " + std::to_string(port) + ", proto_version: " + std::to_string(proto_version) +
               ", database_id: " + database_id + ", server_id: " + server_id + ", method: " +
               std::to_string(method) + ", isLinkwell: " + flag(IsLinkwell(method)) +
               ", isProxyConnect: " + flag(IsProxyConnect(method)) +
               ", isTunnelConnect: " + flag(IsTunnelConnect(method)) +
               ", isRelayConnect: " + flag(IsRelayConnect(method)) + ", isLANConnect: " + flag(IsLANConnect(method)) +
               ", isWANConnect: " + flag(IsWANConnect(method)) + ", isDNConnect: " + flag(IsDNConnect(method)) + "}";
    }
};

// Proxy settings of one connection; texts are UTF-8 bytes.
struct ProxyInfo {
    // 0 automatic (the proxy channel tries the four others), 1 none, 2 Basic,
    // 3 NTLMv1, 4 NTLMv2.
    typedef int AuthType;

    bool use_proxy = false;
    bool use_sys_proxy = false;  // resolved from the system by the desktop application
    std::string proxy_ip;
    uint16_t proxy_port = 0;
    std::string user_name;
    std::string password;
    std::string domain;
    std::string host;  // host name passed with the credentials
    AuthType auth_type = 0;

    // "{use_proxy: 1, ..., host: h}"; the password is masked.
    std::string toString() const
    {
        return "{use_proxy: " + std::to_string(use_proxy ? 1 : 0) +
               ", use_sys_proxy: " + std::to_string(use_sys_proxy ? 1 : 0) + ", proxy_ip: " + proxy_ip +
               ", proxy_port: " + std::to_string(proxy_port) + ", auth_type: " + std::to_string(auth_type) +
               ", user_name: " + user_name + ", password: " + Logger::Redact(ustring(password)).c_str() +
               ", domain: " + domain + ", host: " + host + "}";
    }
};

// Relay-tunnel settings of one connection.
struct TunnelInfo {
    bool use_tunnel = false;
    std::string tunnel_ip;  // relay host that carries the tunnel
    uint16_t tunnel_port = 0;
};

// Settings of one linked server. Which kind of channel reaches it is decided
// by the proxy and tunnel bits of `mode`, not by ProxyInfo::use_proxy or
// TunnelInfo::use_tunnel.
struct ConnectionInfo {
    // The server's package version; behaviour that depends on the server is
    // decided by build_number.
    struct VersionInfo {
        int32_t major = 0;
        int32_t minor = 0;
        int32_t build_number = 0;
    };

    int32_t mode;           // AutoConnectResult::ConnectMethod of the route in use; 0 = none yet
    ustring server_name;    // as typed: host or address, optional ":port", or a relay ID
    ustring server_ip;      // address actually connected to
    int32_t server_port;
    ustring username;
    ustring password;       // memory only; never stored with the connection row
    ustring hb_id;          // the server's database id
    ustring session;        // login session
    int32_t protocol_ver;
    uint64_t conn_id;       // id of the connection row
    ustring computer_name;  // this computer as registered with the server
    int32_t linked;         // kept by the desktop programs
    bool use_ssl;           // every new channel asks the server to switch to TLS
    bool ssl_allow_untrust;  // accept a certificate that does not verify (the pin still applies)
    bool find_connection;   // routes may be searched; false = only the configured address
    ustring ssl_signature;  // pinned certificate signature; empty = none
    VersionInfo version_info;
    int32_t status;         // kept by the desktop programs
    int32_t error;          // kept by the desktop programs
    uint32_t user_uid;
    uint32_t user_gid;
    bool user_is_admin;

    ConnectionInfo() { clear(); }

    void clear()
    {
        mode = 0;
        server_name.clear();
        server_ip.clear();
        server_port = 0;
        username.clear();
        password.clear();
        hb_id.clear();
        session.clear();
        protocol_ver = 0;
        conn_id = 0;
        computer_name.clear();
        linked = 0;
        use_ssl = true;
        ssl_allow_untrust = false;
        find_connection = true;
        ssl_signature.clear();
        version_info = VersionInfo();
        status = 0;
        error = 0;
        user_uid = 0;
        user_gid = 0;
        user_is_admin = false;
    }

    // Whether the server certificate must verify against the trusted roots
    // (`verify`) and which name it must carry (`host`, written only when
    // `verify` is true). When `verify` is false the pinned ssl_signature is
    // the only check.
    //
    // Routes found through the relay service are verified like direct ones:
    // the service's answer decides where we connect, not whom we trust. Their
    // server_name is a relay ID, so the name to check is the address the
    // service gave (server_ip); a route whose address cannot carry the
    // server's name (relay, hole punch, tunnel) then needs
    // ssl_allow_untrust and a pinned signature.
    void GetSSLVerifyInfo(bool& verify, ustring& host) const
    {
        if (ssl_allow_untrust || server_name.empty()) {
            verify = false;
            return;
        }
        verify = true;
        const uint32_t method = static_cast<uint32_t>(mode);
        if (!AutoConnectResult::IsLinkwell(method) && AutoConnectResult::IsDNConnect(method)) {
            const std::string name = server_name.c_str();
            const size_t colon = name.rfind(':');
            host = ustring(colon == std::string::npos ? name : name.substr(0, colon));
            return;
        }
        host = server_ip;
    }

    // "{server_name:..., ..., status:0, error:0}"; password and session are
    // masked.
    ustring toString() const
    {
        std::string s = "{";
        s += "server_name:" + std::string(server_name.c_str()) + ", ";
        s += "server_ip:" + std::string(server_ip.c_str()) + ", ";
        s += "server_port:" + std::to_string(server_port) + ", ";
        s += "mode:" + std::to_string(mode) + ", ";
        s += "username:" + std::string(username.c_str()) + ", ";
        s += "password:" + std::string(Logger::Redact(password).c_str()) + ", ";
        s += "hb_id:" + std::string(hb_id.c_str()) + ", ";
        s += "session:" + std::string(Logger::Redact(session).c_str()) + ", ";
        s += "protocol_ver:" + std::to_string(protocol_ver) + ", ";
        s += "conn_id:" + std::to_string(conn_id) + ", ";
        s += "computer_name:" + std::string(computer_name.c_str()) + ", ";
        s += "use_ssl:" + std::to_string(use_ssl ? 1 : 0) + ", ";
        s += "linked:" + std::to_string(linked) + ", ";
        s += "ssl_allow_untrust:" + std::to_string(ssl_allow_untrust ? 1 : 0) + ", ";
        s += "ssl_signature:" + std::string(ssl_signature.c_str()) + ", ";
        s += "version_info: {major: " + std::to_string(version_info.major) +
             ", minor: " + std::to_string(version_info.minor) +
             ", build_number: " + std::to_string(version_info.build_number) + "}, ";
        s += "status:" + std::to_string(status) + ", ";
        s += "error:" + std::to_string(error);
        s += "}";
        return ustring(s);
    }
};

#endif  // LOFTRA_CONNECTIONINFO_H
