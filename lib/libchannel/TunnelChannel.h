// Relay-tunnel channels. TunnelChannel connects to the relay service, runs
// TLS with it, asks it (Upgrade request with a scrambled token) to join the
// connection to the target server, then drops that TLS session: after Open
// it is a plain Channel over the relay connection whose bytes reach the
// target, and the caller converts it to TLS end to end. ProxyTunnelChannel
// does the same through an HTTP CONNECT proxy.
//
// The channel's allow-untrust, host name and pinned signature apply to the
// relay's certificate during Open, and to the target's in the later
// ConvertToSSLChannel.
//
// Open's waits for the relay's reply end early when the channel's abort flag
// is set.
//
// Thread safety: as Channel, one thread at a time.
#ifndef LIBCHANNEL_TUNNELCHANNEL_H
#define LIBCHANNEL_TUNNELCHANNEL_H

#include <cstdint>
#include <string>

#include "Channel.h"
#include "ConnectionInfo.h"
#include "ProxyChannel.h"

class TunnelChannel : public Channel {
public:
    explicit TunnelChannel(const TunnelInfo& tunnel);
    ~TunnelChannel() override;

    // 0 when host:port is reached through the relay, -2 on any failure, -4
    // for a null host or a negative port.
    int Open(const char* host, int port) override;
    void Close() override;
    using Channel::Open;

protected:
    std::string relay_address_;
    uint16_t relay_port_;
};

class ProxyTunnelChannel : public ProxyChannel {
public:
    ProxyTunnelChannel(const ProxyInfo& proxy, const TunnelInfo& tunnel);
    ~ProxyTunnelChannel() override;

    // 0 when host:port is reached through the proxy and the relay, else -2.
    int Open(const char* host, int port) override;
    void Close() override;
    using Channel::Open;

protected:
    std::string relay_address_;
    uint16_t relay_port_;
};

namespace relay_channel {

enum RelayStep { kRelayOk, kRelayHandoverFailed, kRelayHandshakeFailed };

// The steps of both relay channels after their connection to the relay: TLS
// on `tls` (deleted before returning), the Upgrade request for host:port,
// then the socket back to `plain`. `code` gets the handshake's result.
RelayStep RunRelayUpgrade(qor::BufferedIOBase* plain, qor::BufferedIOBase* tls, int fd, const char* host, int port,
                          struct timeval slice, unsigned timeout, const int* abort_flag, int& code);

}  // namespace relay_channel

#endif
