// ProxyChannel: a Channel that reaches its server through an HTTP CONNECT
// proxy. After Open it is a plain Channel whose bytes reach the target; the
// caller converts it to TLS end to end with ConvertToSSLChannel.
//
// The proxy settings (password included) are copied at construction; the
// password is never logged.
//
// Thread safety: as Channel, one thread at a time. Open may run the proxy
// client's automatic mode, whose threads end before Open returns.
#ifndef LIBCHANNEL_PROXYCHANNEL_H
#define LIBCHANNEL_PROXYCHANNEL_H

#include <cstdint>
#include <string>

#include "Channel.h"
#include "ConnectionInfo.h"

class ProxyChannel : public Channel {
public:
    explicit ProxyChannel(const ProxyInfo& proxy);
    ~ProxyChannel() override;

    // Tunnel to host:port through the proxy: 0, or -2 on any failure. Only
    // while the channel is closed.
    int Open(const char* host, int port) override;
    void Close() override;
    using Channel::Open;

    // Connection setting (0 automatic, 1 none, 2 Basic, 3 NTLMv1, 4 NTLMv2)
    // to the proxy client's type (4 automatic, 0 none, 1 Basic, 2 NTLMv1,
    // 3 NTLMv2); anything else is automatic.
    static int ConvertAuthType(ProxyInfo::AuthType type);

protected:
    std::string proxy_address_;
    uint16_t proxy_port_;
    ProxyInfo::AuthType auth_type_;
    std::string user_;
    std::string password_;
    std::string domain_;
    std::string host_;
};

// The same mapping, for callers that hold no channel.
int ConvertAuthType(ProxyInfo::AuthType type);

#endif
