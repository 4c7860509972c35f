// One-shot server requests: the channel factory and the exchange.
#include "ServerRequest.h"

#include "ErrorCodes.h"
#include "Logger.h"
#include "ProtoCommon.h"
#include "ProxyChannel.h"
#include "TunnelChannel.h"

// Builds the channel object that suits the connection settings and carries one request and its
// reply over a channel the caller supplies. The Proto functions look at the request's members
// first and then hand over to RunProtocol, so a refusal leaves the channel untouched. RunProtocol
// writes the header, sends the request value and receives values until one is not a keep-alive. No
// state is kept between calls.
#define PROTO_CLIENT_LOG "proto_client_debug"

namespace {

// Tests presence, not content: a session member holding an empty text still counts, while a
// username without a password does not.
bool HasAuth(const PObject& request)
{
    return request.hasMember("session") || (request.hasMember("username") && request.hasMember("password"));
}

bool IsKeepAlive(const PObject& reply)
{
    const PObject& value = reply;
    // The map test comes first so that a value of another kind is never asked for members.
    return value.isMap() && value.hasMember("type") && value["type"].asString() == ustring("keep_alive");
}

}  // namespace

Channel* CreateChannelByConnectionType(const ProxyInfo& proxy, const TunnelInfo& tunnel, bool use_ssl)
{
    // The flag alone is not enough: with use_proxy set but no proxy_ip, the proxy is ignored and
    // the tunnel flag alone decides.
    const bool proxy_on = proxy.use_proxy && !proxy.proxy_ip.empty();
    const bool tunnel_on = tunnel.use_tunnel;
    // The combined case has to be tested first, because either single test below would also match
    // it and drop the other half of the route.
    if (proxy_on && tunnel_on) {
        LF_DEBUG(PROTO_CLIENT_LOG, "CreateChannelByConnectionType: Using ProxyTunnelChannel, use ssl %d\n", use_ssl);
        return new ProxyTunnelChannel(proxy, tunnel);
    }
    if (proxy_on) {
        LF_DEBUG(PROTO_CLIENT_LOG, "CreateChannelByConnectionType: Using ProxyChannel, use ssl %d\n", use_ssl);
        return new ProxyChannel(proxy);
    }
    if (tunnel_on) {
        LF_DEBUG(PROTO_CLIENT_LOG, "CreateChannelByConnectionType: Using TunnelChannel, use ssl %d\n", use_ssl);
        return new TunnelChannel(tunnel);
    }
    LF_DEBUG(PROTO_CLIENT_LOG, "CreateChannelByConnectionType: Using Channel, use ssl %d\n", use_ssl);
    return new Channel(Channel::kDefaultSize);
}

int RunProtocol(Channel& channel, PStream& stream, uint8_t command, const PObject& request, PObject& reply)
{
    // The header announces a payload of 0 because the request follows as a stream value that the
    // header's length does not count.
    int rc = ProtoWriteHeader(channel, 0, command);
    if (rc != 0) {
        LF_ERROR(PROTO_CLIENT_LOG, "RunProtocol: %s\n", GetErrorString(rc));
        return rc;
    }
    // toString masks the values of secret members (password, session ...).
    LF_DEBUG(PROTO_CLIENT_LOG, "<<< %s\n", request.toString().c_str());
    rc = stream.Send(channel, request);
    if (rc < 0) {
        LF_ERROR(PROTO_CLIENT_LOG, "RunProtocol: stream: Error code %d\n", rc);
        return ERR_IO;
    }
    // Recv merges into its target, so every value starts again from the
    // caller's presets: a reply without its own "type" must not look like
    // one more keep-alive.
    const PObject presets = reply;
    rc = stream.Recv(channel, reply);
    // The caller's presets must not hold "type" set to "keep_alive" themselves, or a reply without
    // a type would be taken for a keep-alive and the loop would wait for another value.
    while (rc >= 0 && IsKeepAlive(reply)) {
        LF_DEBUG(PROTO_CLIENT_LOG, "Get channel keepalive message.\n");
        reply = presets;
        rc = stream.Recv(channel, reply);
    }
    // Covers the first receive as well as those in the loop, since both leave their result in rc.
    if (rc < 0) {
        LF_ERROR(PROTO_CLIENT_LOG, "RunProtocol: stream: Error code %d\n", rc);
        return ERR_IO;
    }
    LF_DEBUG(PROTO_CLIENT_LOG, ">>> %s\n", reply.toString().c_str());
    return 0;
}

int ProtoDownload(Channel& channel, PStream& stream, const PObject& request, PObject& reply)
{
    if (!HasAuth(request)) {
        LF_ERROR(PROTO_CLIENT_LOG, "ProtoDownload: miss auth information.\n");
        return -1;
    }
    if (!request.hasMember("target_sync_id")) {
        LF_ERROR(PROTO_CLIENT_LOG, "ProtoDonwload: missing target_sync_id.\n");
        return -1;
    }
    // Unlike the two checks above, this one only logs; the request still goes out.
    if (!request.hasMember("view_id"))
        LF_ERROR(PROTO_CLIENT_LOG, "ProtoDownload: miss view_id.\n");
    return RunProtocol(channel, stream, SERVER_REQUEST_CMD_DOWNLOAD, request, reply);
}

int ProtoRestore(Channel& channel, PStream& stream, const PObject& request, PObject& reply)
{
    if (!request.hasMember("sync_id") || !request.hasMember("node_id") || !request.hasMember("view_id")) {
        LF_ERROR(PROTO_CLIENT_LOG, "ProtoRestore: miss argument.\n");
        return -1;
    }
    // Shares the command byte with ProtoDownload, so only the members of the request tell the two
    // apart.
    return RunProtocol(channel, stream, SERVER_REQUEST_CMD_DOWNLOAD, request, reply);
}

int ProtoShareLink(Channel& channel, PStream& stream, const PObject& request, PObject& reply)
{
    if (!HasAuth(request))
        LF_ERROR(PROTO_CLIENT_LOG, "ProtoShareLink: miss auth information.\n");
    if (!request.hasMember("view_id"))
        LF_ERROR(PROTO_CLIENT_LOG, "ProtoShareLink: miss view_id\n");
    return RunProtocol(channel, stream, SERVER_REQUEST_CMD_SHARE_LINK, request, reply);
}
