// ProxyTunnelChannel: the relay tunnel reached through an HTTP CONNECT proxy.
#include "ErrorCodes.h"
#include "Logger.h"
#include "TunnelChannel.h"

// Reaches a relay through a proxy in two stages. The base class's Open first tunnels to the
// relay's address, then RunRelayUpgrade works over that connection and receives the final host and
// port. Open returns 0 only after both stages.
#define TUNNEL_CH_LOG "channel_debug"

ProxyTunnelChannel::ProxyTunnelChannel(const ProxyInfo& proxy, const TunnelInfo& tunnel)
    : ProxyChannel(proxy), relay_address_(tunnel.tunnel_ip), relay_port_(tunnel.tunnel_port)
{
}

ProxyTunnelChannel::~ProxyTunnelChannel() = default;

void ProxyTunnelChannel::Close() { Channel::Close(); }

int ProxyTunnelChannel::Open(const char* host, int port)
{
    if (ProxyChannel::Open(relay_address_.c_str(), relay_port_) != 0) {
        LF_ERROR(TUNNEL_CH_LOG, "Open proxy failed\n");
        return ERR_IO;
    }
    int code = 0;
    // The base Open must come first, since it sets up the descriptor that GetFd supplies here. On
    // a failed handshake, code holds the value that is logged.
    relay_channel::RelayStep step = relay_channel::RunRelayUpgrade(io_, CreateSSLSocket(false), GetFd(), host, port,
                                                                  select_slice_, timeout_, AbortFlag(), code);
    if (step == relay_channel::kRelayHandoverFailed) {
        LF_ERROR(TUNNEL_CH_LOG, "Open:: Handover to ssl fail.");
        return ERR_IO;
    }
    if (step == relay_channel::kRelayHandshakeFailed) {
        LF_ERROR(TUNNEL_CH_LOG, "VANTTunnelClientHandshake: failed, code: %d\n", code);
        return ERR_IO;
    }
    return 0;
}
