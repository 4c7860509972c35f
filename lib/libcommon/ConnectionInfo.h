// Connection settings records of one linked server, as the server link hands
// them to the channel factory, the proxy and relay-tunnel channels and the
// TLS service request. Plain records, copied by value and only read here.
#ifndef LOFTRA_CONNECTIONINFO_H
#define LOFTRA_CONNECTIONINFO_H

#include <cstdint>
#include <string>

// Proxy settings of one connection. `password` is a secret: never log it in
// the clear (Logger::Redact).
struct ProxyInfo {
    // Stored authentication choice; the proxy channel maps it to the proxy
    // client's schemes (0 automatic, 1 none, 2 Basic, 3 NTLMv1, 4 NTLMv2).
    typedef int AuthType;

    bool use_proxy = false;
    std::string address;
    uint16_t port = 0;
    std::string user;
    std::string password;
    std::string domain;
    std::string host;
    AuthType auth_type = 0;
};

// Relay-tunnel settings of one connection.
struct TunnelInfo {
    bool enabled = false;
    std::string address;
    uint16_t port = 0;
};

// Settings of one linked server; the protocol library reads only the
// server's build number.
struct ConnectionInfo {
    int build_number = 0;
};

#endif  // LOFTRA_CONNECTIONINFO_H
