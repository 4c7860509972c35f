// The engine's request client on pooled channels.
#include "ProtocolClient.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <ctime>
#include <utility>

#include "DeviceUUID.h"
#include "ErrorCodes.h"
#include "Logger.h"
#include "ProtoCommon.h"
#include "ProtocolFactory.h"
#include "RepeatedFailure.h"
#include "ServerBackOff.h"
#include "qor_abort.h"

namespace {

const char* const kLog = "proto_client_debug";

// Servers up to this build take the older command bytes.
const int kLastCommandMapBuild = 3199;

// The "@proto" member that frames a header or a body part.
PObject Frame(const char* type, bool bodyContinue, bool header)
{
    PObject proto;
    proto["type"] = type;
    if (header) {
        proto["date"] = static_cast<unsigned long long>(time(nullptr));
        proto["version"]["major"] = 7;
        proto["version"]["minor"] = 0;
    }
    proto["body-continue"] = bodyContinue ? 1 : 0;
    return proto;
}

const ustring kFrameKey("@proto");

}  // namespace

ProtocolClient::ProtocolClient(PStream* stream, Connection& connection) : stream_(stream), connection_(connection)
{
    if (connection_.getConnectionInfo().version_info.build_number <= kLastCommandMapBuild) {
        commands_ = {{"pull_event", 6},       {"upload", 23},          {"download", 24},
                     {"remove", 15},          {"resume_upload", 27},   {"resume_download", 27},
                     {"resume_get_token", 27}, {"resume_get_status", 27}, {"connect", 14},
                     {"test_connection", 11}, {"query_user_info", 17}, {"auth", 18},
                     {"encrypt_channel", 22}, {"query_server_info", 25}, {"list", 26},
                     {"list_version", 28},    {"get_link", 29}};
    }
}

void ProtocolClient::Wake()
{
    std::lock_guard<std::mutex> lock(active_mutex_);
    if (active_ != nullptr && Aborted()) {
        const int fd = active_->GetFd();
        if (fd >= 0) {
            // The owner closes the channel only after it left the exchange,
            // under this lock, so the descriptor is still this channel's.
            shutdown(fd, SHUT_RDWR);
        }
    }
}

int ProtocolClient::CommandOf(const std::string& action) const
{
    auto it = commands_.find(action);
    return it == commands_.end() ? SCMD_REQUEST : it->second;
}

bool ProtocolClient::Aborted() const
{
    return qor::AbortFlagSet(send_abort_) || qor::AbortFlagSet(recv_abort_);
}

int ProtocolClient::MapStreamResult(int code) const
{
    if (code == 0) {
        return 0;
    }
    if (Aborted()) {
        return -1;
    }
    switch (code) {
        case -2:
        case -3:
            return -2;
        case -4:
            return -22;
        case -7:
            return -34;
        case -8:  // the file sent was written meanwhile: its new content is read again
            return -1;
        default:  // -1, -5, -6: a local file failed or the data was malformed
            return -3;
    }
}

int ProtocolClient::Request(const PObject& request, PObject& response, int timeout)
{
    PObject body;
    return Request(request, PObject(), response, body, timeout);
}

int ProtocolClient::Request(const PObject& header, const PObject& body, PObject& responseHeader,
                            PObject& responseBody, int timeout)
{
    LF_ASSERT(kLog, timeout >= 0, "Timeout must be non-nagtive number");
    Connection::ChannelStat entry = connection_.pop();
    entry.getChannel()->SetFlag(const_cast<int*>(send_abort_));
    if (entry.isExpired()) {
        int rc = ReopenChannel(entry, true);
        if (rc == kRouteFound) {
            // The request that found the route is the first to take it: at
            // each start the first requests find it, and failing them would
            // hold every session back until the retry.
            if (ConnectionManager::getInstance()->get(connection_.getConnectionInfo().conn_id, connection_) != 0) {
                return ERR_IO;
            }
            entry = connection_.pop();
            entry.getChannel()->SetFlag(const_cast<int*>(send_abort_));
            rc = entry.isExpired() ? ReopenChannel(entry, false) : 0;
        }
        if (rc < 0) {
            return rc;
        }
    }
    Channel* channel = entry.getChannel();
    const int rc = RequestInternal(*channel, header, body, responseHeader, responseBody, timeout);
    if (rc < 0) {
        return HandleError(entry, rc);
    }
    const uint32_t alive = responseHeader["alive"].asUInt32();
    if (alive != 0) {
        entry.setAliveInterval(alive);
        LF_DEBUG(kLog, "Persistent connection for %u seconds.", alive);
    } else {
        entry.setExpired();
        LF_DEBUG(kLog, "Close connection.");
    }
    connection_.push(entry);
    return 0;
}

int ProtocolClient::UpdateCurrentConnectionInfo(const ConnectionInfo& info, const ProxyInfo& proxy,
                                                const TunnelInfo& tunnel)
{
    const unsigned changeId = connection_.getChangeId();
    return ConnectionManager::getInstance()->updateCurrentConnectionInfo(connection_.getConnectionInfo().conn_id,
                                                                          info, proxy, tunnel, &changeId);
}

int ProtocolClient::ReopenChannel(Connection::ChannelStat& entry, bool search)
{
    // Every client of a connection whose server is down fails here at each
    // retry: one gate per connection, cleared by the first channel opened.
    RepeatedFailure& unreachable =
        RepeatedFailure::ForKey("new channel on connection " + std::to_string(connection_.getConnectionInfo().conn_id));
    int rc = entry.reopenChannel();
    if (rc < 0) {
        entry.setExpired();
        connection_.push(entry);
        // An open or a search cut short by the abort flag says nothing
        // about the route: a search under the same flag would only fail too
        // and be reported as a lost server. The caller sees an interruption
        // and starts over.
        if (Aborted()) {
            return -1;
        }
        if (!search) {
            return rc;
        }
        if (connection_.getCurrentConnectionInfo().mode == 0) {
            // No route yet: the first request after a link looks for one.
            LF_REPEATED(unreachable, LF_INFO, kLog, "Finding a route to connection %llu.",
                        static_cast<unsigned long long>(connection_.getConnectionInfo().conn_id));
        } else {
            LF_REPEATED(unreachable, LF_INFO, kLog,
                        "Failed to establish a new channel (%d), trying to find a new connection.", rc);
        }
        ConnectionInfo info;
        ProxyInfo proxy;
        TunnelInfo tunnel;
        const int found =
            ConnectionManager::getInstance()->findConnection(connection_, info, proxy, tunnel, send_abort_, false);
        if (found < 0) {
            if (Aborted()) {
                return -1;
            }
            // Every try of this connection then waits for the next round of
            // its outage (ServerBackOff).
            ServerBackOff::Instance().Unreachable(connection_.getConnectionInfo().conn_id);
            return found;
        }
        return kRouteFound;
    }
    unreachable.Clear();
    // Every request is written as a packet header and then its messages, and
    // waits for the reply: with Nagle's algorithm the second write would wait
    // for the server's delayed acknowledgement (40 ms) on every request.
    const int fd = entry.getChannel()->GetFd();
    if (fd >= 0) {
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    }
    rc = IsCurrentConnectionValid();
    if (rc < 0) {
        LF_INFO(kLog,
                "Current connection info is not valid '%d', marking channel expired to trigger finding connection at "
                "next run.",
                rc);
        entry.setExpired();
        connection_.push(entry);
        return rc;
    }
    rc = Connect(*entry.getChannel());
    if (rc < 0) {
        LF_INFO(kLog, "Failed to connect via the new channel.");
        entry.setExpired();
        connection_.push(entry);
        // The TLS switch fails with a channel error when it is aborted.
        return Aborted() ? -1 : rc;
    }
    entry.setConnected();
    connection_.update(entry);
    ServerBackOff::Instance().Reached(connection_.getConnectionInfo().conn_id);
    return 0;
}

int ProtocolClient::IsCurrentConnectionValid() const
{
    const ConnectionInfo& configured = connection_.getConnectionInfo();
    const ConnectionInfo& current = connection_.getCurrentConnectionInfo();
    if (current.hb_id != configured.hb_id) {
        return -36;
    }
    const int check = ProtoCheck(current.protocol_ver);
    if (check == 2 || check == 3) {
        LF_ERROR(kLog, "Server protocol version not support or degradation");
        return -10;
    }
    if (IsServerVersionTooOld(current.version_info.build_number)) {
        LF_ERROR(kLog, "Server build number %d is too old", current.version_info.build_number);
        return -10;
    }
    if (current.version_info.major != configured.version_info.major ||
        current.version_info.minor != configured.version_info.minor ||
        current.version_info.build_number != configured.version_info.build_number) {
        return -33;
    }
    return 0;
}

int ProtocolClient::Connect(Channel& channel)
{
    const ConnectionInfo& configured = connection_.getConnectionInfo();
    ProtocolFactory factory;
    factory.SetVersionBuilderNumber(configured.version_info.build_number);
    PObject empty;
    if (configured.use_ssl) {
        LF_DEBUG(kLog, "Request ssl channel.");
        PObject request;
        PObject reply;
        PObject replyBody;
        factory.BuildProtocol("encrypt_channel", request);
        int rc = RequestInternal(channel, request, empty, reply, replyBody, 90);
        if (rc < 0) {
            return rc;
        }
        if (reply.hasMember("error")) {
            LF_ERROR(kLog, "Fail to request channel. (reason: %s)", reply["error"].toString().c_str());
            return ProtoResp2ErrorCode(reply["error"]["code"].asUInt32());
        }
        bool verify = false;
        ustring host;
        connection_.getCurrentConnectionInfo().GetSSLVerifyInfo(verify, host);
        channel.SetAllowUntrust(!verify);
        channel.SetSSLHostname(host);
        channel.SetSSLSignature(configured.ssl_signature);
        rc = channel.ConvertToSSLChannel(false);
        if (rc < 0) {
            LF_ERROR(kLog, "Convert to SSL channel failed. (code: %d)", rc);
            return rc;
        }
        LF_DEBUG(kLog, "Channel is now encrypted using SSL.");
    }
    factory.SetSession(configured.session);
    factory.SetDeviceUUID(DeviceUUID::GetInstance()->GetUUID());
    PObject request;
    PObject reply;
    PObject replyBody;
    factory.BuildProtocol("connect", request);
    const int rc = RequestInternal(channel, request, empty, reply, replyBody, 90);
    if (rc < 0) {
        return rc;
    }
    if (reply.hasMember("error")) {
        LF_ERROR(kLog, "Fail to request channel. (reason: %s)", reply["error"].toString().c_str());
        return ProtoResp2ErrorCode(reply["error"]["code"].asUInt32());
    }
    const uint32_t build = reply["server"]["package_version"]["build"].asUInt32();
    if (build != static_cast<uint32_t>(configured.version_info.build_number)) {
        LF_WARNING(kLog, "Worker: detect server build number changed from %d to %d",
                   configured.version_info.build_number, static_cast<int>(build));
        return -33;
    }
    if (reply["alive"].asUInt32() == 0) {
        LF_INFO(kLog, "Connection refused by server.");
        return -2;
    }
    return 0;
}

int ProtocolClient::HandleError(Connection::ChannelStat& entry, int code)
{
    LF_ERROR(kLog, "Failed to send protocol. (code: %d)", code);
    entry.setExpired();
    connection_.push(entry);
    if (code == -2 && !connection_.getConnectionInfo().server_name.empty()) {
        LF_INFO(kLog,
                "This channel is with an I/O error, erasing the connection info to enforce finding connection in the "
                "next run.");
        UpdateCurrentConnectionInfo(ConnectionInfo(), ProxyInfo(), TunnelInfo());
    }
    return code;
}

int ProtocolClient::RequestInternal(Channel& channel, const PObject& header, const PObject& body,
                                    PObject& responseHeader, PObject& responseBody, int timeout)
{
    // The text forms cost as much as a large reply's decoding: made only
    // for a log that takes them.
    const bool debug = Logger::Admits(Logger::LV_DEBUG, kLog);
    if (debug)
        LF_DEBUG(kLog, "Send Request header: %s, Request body: %s", header.toString().c_str(),
                 body.toString().c_str());
    if (!receive_location_.empty()) {
        stream_->SetDefaultRecvLocation(receive_location_);
    }
    channel.SetTimeout(static_cast<unsigned>(timeout));
    channel.SetFlag(const_cast<int*>(send_abort_));
    channel.SetAbortWakes(wakes_on_abort_);
    {
        std::lock_guard<std::mutex> lock(active_mutex_);
        active_ = &channel;
    }
    int rc = Aborted() ? -1 : SendRequest(channel, header, body);
    if (rc == 0) {
        channel.SetFlag(const_cast<int*>(recv_abort_));
        channel.SetAbortWakes(wakes_on_abort_);
        rc = RecvResponse(channel, responseHeader, responseBody);
        if (rc > 0) {
            rc = 0;
        }
    }
    {
        std::lock_guard<std::mutex> lock(active_mutex_);
        active_ = nullptr;
    }
    channel.SetTimeout(60);
    channel.SetFlag(nullptr);
    if (debug)
        LF_DEBUG(kLog, "Receive response header: %s, body: %s", responseHeader.toString().c_str(),
                 responseBody.toString().c_str());
    return rc;
}

int ProtocolClient::SendRequest(Channel& channel, const PObject& header, const PObject& body)
{
    const std::string action = header["_action"].asString().c_str();
    int rc = ProtoWriteHeader(channel, 0, static_cast<uint8_t>(CommandOf(action)));
    if (rc != 0) {
        LF_ERROR(kLog, "Failed to send protocol header. (code: %d)", rc);
        return -2;
    }
    const bool hasBody = !body.isEmpty();
    // The request goes out whole at its last part's flush: the server reads
    // on to the end of it before it answers.
    rc = stream_->SendMerged(channel, header, kFrameKey, Frame("header", hasBody, true), !hasBody);
    if (rc != 0) {
        if (Aborted()) {
            return -1;
        }
        LF_ERROR(kLog, "Failed to send message header. (code: %d)", rc);
        return MapStreamResult(rc);
    }
    if (!hasBody) {
        return 0;
    }
    // The parts are framed as they are written: a copy of each cost as much
    // as writing it.
    const PObject* parts = &body;
    size_t count = 1;
    if (body.isArray()) {
        parts = body.asArray().data();
        count = body.asArray().size();
    }
    for (size_t i = 0; i < count; ++i) {
        rc = stream_->SendMerged(channel, parts[i], kFrameKey, Frame("body", i + 1 < count, false), i + 1 == count);
        if (rc != 0) {
            if (Aborted()) {
                return -1;
            }
            LF_ERROR(kLog, "Failed to send message body. (code: %d)", rc);
            return MapStreamResult(rc);
        }
    }
    return 0;
}

int ProtocolClient::RecvResponse(Channel& channel, PObject& responseHeader, PObject& responseBody)
{
    responseBody.clear();
    // What the caller preset: members the reply does not mention keep it,
    // and a preset file body (a path and an offset) is where the reply's
    // body is written, so a resumed transfer appends to its partial file.
    const PObject preset = responseHeader.isMap() ? responseHeader : PObject();
    auto failed = [this](int rc) {
        if (Aborted()) {
            return -1;
        }
        LF_ERROR(kLog, "Failed to receive message header. (code: %d)", rc);
        return MapStreamResult(rc);
    };
    while (true) {
        // Each header is decoded into a value of its own, seeded with the
        // preset: decoding merges into the target, so a reply read over a
        // keep-alive would keep its "type" and be taken for one more
        // keep-alive until the time-out.
        PObject header = preset;
        int rc = stream_->Recv(channel, header);
        if (rc != 0) {
            // A reply cut short still names the file its body went to: the
            // caller keeps it to resume from, or removes it.
            if (header.isMap() && !header.asMap().empty())
                responseHeader.swap(header);
            return failed(rc);
        }
        std::vector<PObject> bodies;
        if (header["@proto"]["body-continue"].asBool()) {
            bool more = true;
            while (more) {
                PObject part;
                rc = stream_->Recv(channel, part);
                if (rc != 0) {
                    return failed(rc);
                }
                // A const look-up: the part is the caller's as it came.
                more = std::as_const(part)["@proto"]["body-continue"].asBool();
                bodies.push_back(std::move(part));
            }
        }
        if (header["type"].asString() == ustring("keep_alive")) {
            // A keep-alive's body is read off the channel with it, and is
            // never the reply's.
            LF_DEBUG(kLog, "Get channel keepalive message.");
            continue;
        }
        if (bodies.size() == 1) {
            responseBody.swap(bodies.front());
        } else if (!bodies.empty()) {
            responseBody = bodies;
        }
        responseHeader.swap(header);
        responseHeader["@proto"]["body-continue"];
        responseHeader["type"];
        responseHeader["alive"];
        return 0;
    }
}
