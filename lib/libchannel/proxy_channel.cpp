// ProxyChannel: the CONNECT tunnel through the proxy client library.
#include "ProxyChannel.h"

#include <openssl/crypto.h>

#include "ErrorCodes.h"
#include "Logger.h"
#include "VantProxyClient.h"

// Opens a path to a target through a proxy and leaves the channel ready for plain reads and
// writes. The constructor keeps the proxy settings, and Open lends them to a client object that
// lives only for that call. Once connected, the client gives its descriptor to the channel's own
// socket. Buffers are cleared before that, and the I/O layer is built last, on the new descriptor.
#define PROXY_CH_LOG "channel_debug"

ProxyChannel::ProxyChannel(const ProxyInfo& proxy)
    : Channel(kDefaultSize),
      proxy_address_(proxy.proxy_ip),
      proxy_port_(proxy.proxy_port),
      auth_type_(proxy.auth_type),
      user_(proxy.user_name),
      password_(proxy.password),
      domain_(proxy.domain),
      host_(proxy.host)
{
}

ProxyChannel::~ProxyChannel()
{
    // OPENSSL_cleanse is used because a plain memset just before destruction may be optimised
    // away.
    if (!password_.empty())
        OPENSSL_cleanse(&password_[0], password_.size());
}

void ProxyChannel::Close() { Channel::Close(); }

int ProxyChannel::ConvertAuthType(ProxyInfo::AuthType type)
{
    // Values outside 1 to 4 select automatic authentication, so 0, 99 and -1 give the same result.
    switch (type) {
    case 1:
        return VANTPROXY_AUTH_NONE;
    case 2:
        return VANTPROXY_AUTH_BASIC;
    case 3:
        return VANTPROXY_AUTH_NTLMV1;
    case 4:
        return VANTPROXY_AUTH_NTLMV2;
    default:
        return VANTPROXY_AUTH_AUTO;
    }
}

int ConvertAuthType(ProxyInfo::AuthType type) { return ProxyChannel::ConvertAuthType(type); }

int ProxyChannel::Open(const char* host, int port)
{
    // The range check protects the cast to unsigned short below, where 65536 would wrap to 0. Port
    // 0 itself passes.
    if (host == nullptr || port < 0 || port > 65535) {
        LF_ERROR(PROXY_CH_LOG, "ProxyChannel: cannot connect to proxy\n");
        return ERR_IO;
    }
    PROXY_SERVER_INFO server = {proxy_address_.c_str(), proxy_port_};
    PROXY_TARGET_INFO target = {host, static_cast<unsigned short>(port)};
    PROXY_AUTH_INFO auth = {user_.c_str(), password_.c_str(), domain_.c_str(), host_.c_str(),
                            ConvertAuthType(auth_type_)};
    VantProxy::ProxyClient client;
    client.SetInfo(&server, &target, &auth);
    if (client.Connect() < 0) {
        LF_ERROR(PROXY_CH_LOG, "ProxyChannel: cannot connect to proxy\n");
        return ERR_IO;
    }
    ClearRead();
    ClearWrite();
    if (socket_ != nullptr && socket_->isValid())
        DropSocket();
    if (socket_ == nullptr)
        socket_ = new qor::Socket();
    int fd = client.Handover();
    socket_->assign(fd);
    // The proxy client hands the socket over with its own linger of 1 s.
    if (SetupTcpKeepAlive(fd) != 0)
        LF_ERROR(PROXY_CH_LOG, "ProxyChannel::Open: SetupTcpKeepAlive failed (ignoring)\n");
    CreateBufferIO();
    return 0;
}
