// TunnelChannel: TLS to the relay, the Upgrade handshake, then the socket
// goes back to plain I/O.
#include "TunnelChannel.h"

#include <openssl/ssl.h>

#include "ErrorCodes.h"
#include "Logger.h"
#include "VantTunnelClient.h"
#include "io_ssl.h"

// Connects to the relay, puts TLS on the same descriptor just long enough to ask for the target
// host and port, then carries on with the plain I/O object. Open drives the sequence, and
// RunRelayUpgrade does the switch to TLS and back. The step it returns tells which half failed,
// and the code gives the handshake's own error. Open logs the difference but returns ERR_IO for
// both.
#define TUNNEL_CH_LOG "channel_debug"

namespace relay_channel {

// Whatever follows the relay's reply on the connection belongs to the
// target, so the TLS session with the relay ends without a close.
RelayStep RunRelayUpgrade(qor::BufferedIOBase* plain, qor::BufferedIOBase* tls, int fd, const char* host, int port,
                          struct timeval slice, unsigned timeout, const int* abort_flag, int& code)
{
    code = 0;
    // Evaluated left to right: the null tests guard the calls, and buffered plain output is
    // flushed before the TLS object takes over the connection.
    if (plain == nullptr || tls == nullptr || plain->flush() != 0 || plain->handoverTo(*tls) != 0) {
        // This function owns tls and deletes it on both ways out. The code is still 0 here, so a
        // caller must go by the returned step.
        delete tls;
        return kRelayHandoverFailed;
    }
    // An I/O object of another type gives a null session. That counts as an I/O error, yet the
    // handover back below still runs.
    qor::SslSocket* session = dynamic_cast<qor::SslSocket*>(tls);
    SSL* ssl = session != nullptr ? session->getSsl() : nullptr;
    code = ssl != nullptr ? VANTTunnelClientHandshake(ssl, fd, host, port, slice, timeout, abort_flag)
                          : VANT_TUNNEL_ERR_IO;
    if (ssl != nullptr)
        SSL_set_quiet_shutdown(ssl, 1);
    // Done even after a failed handshake, and before the delete, while tls still holds the
    // connection state to give back.
    const bool back = tls->handoverTo(*plain) == 0;
    delete tls;
    // A failed return handover sets the code only when the handshake succeeded, so an earlier
    // handshake error is not overwritten.
    if (!back && code == 0)
        code = VANT_TUNNEL_ERR_IO;
    return code == 0 ? kRelayOk : kRelayHandshakeFailed;
}

}  // namespace relay_channel

TunnelChannel::TunnelChannel(const TunnelInfo& tunnel)
    : Channel(kDefaultSize), relay_address_(tunnel.tunnel_ip), relay_port_(tunnel.tunnel_port)
{
}

TunnelChannel::~TunnelChannel() = default;

void TunnelChannel::Close() { Channel::Close(); }

int TunnelChannel::Open(const char* host, int port)
{
    if (host == nullptr || port < 0)
        return ERR_INVALID_ARG;
    // The connection goes to the relay's address. The host and port arguments are only passed on
    // in the handshake.
    if (Channel::Open(relay_address_.c_str(), relay_port_) != 0) {
        LF_ERROR(TUNNEL_CH_LOG, "Connect failed\n");
        return ERR_IO;
    }
    int code = 0;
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
