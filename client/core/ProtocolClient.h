// ProtocolClient: the engine's request client. One request borrows one of
// the connection's pooled channels; an expired channel is reopened, checked
// against the linked server, switched to TLS and announced with "connect";
// the reply's "alive" decides how long the channel stays pooled. An I/O
// failure erases the connection's route so the next request searches again.
//
// Short-lived and used by one thread: make one per request or per job on a
// fresh PStream, from a copy of the connection the manager holds. Each
// Request gives its channel back before it returns, on every path.
#ifndef LOFTRA_CORE_PROTOCOLCLIENT_H
#define LOFTRA_CORE_PROTOCOLCLIENT_H

#include <map>
#include <mutex>
#include <string>

#include "Connection.h"
#include "PObject.h"
#include "PStream.h"
#include "ustring.h"

class ProtocolClient {
public:
    // `stream` stays the caller's and must outlive the client.
    ProtocolClient(PStream* stream, Connection& connection);
    ProtocolClient(const ProtocolClient&) = delete;
    ProtocolClient& operator=(const ProtocolClient&) = delete;

    // Caller-owned flags, polled while the channel waits; a set flag ends the
    // request with -1.
    void SetAbortFlag(const int* flag)
    {
        send_abort_ = flag;
        recv_abort_ = flag;
    }
    void SetSendAbortFlag(const int* flag) { send_abort_ = flag; }
    void SetRecvAbortFlag(const int* flag) { recv_abort_ = flag; }
    void SetReceiveLocation(const ustring& folder) { receive_location_ = folder; }

    // 0 when a reply was received (callers look for "error" themselves), else
    // a negative error code. `timeout` in seconds, not negative.
    int Request(const PObject& request, PObject& response, int timeout);
    int Request(const PObject& header, const PObject& body, PObject& responseHeader, PObject& responseBody,
                int timeout);
    int UpdateCurrentConnectionInfo(const ConnectionInfo& info, const ProxyInfo& proxy, const TunnelInfo& tunnel);

    // From any thread, after setting the abort flag: ends the wait of the
    // exchange in progress at once instead of at the channel's next look at
    // the flag (up to a few seconds later).
    void Wake();
    // The owner calls Wake after every raise of the abort flags: the
    // exchange's waits then do not look at the flags every few seconds (an
    // idle long poll makes no wake-ups).
    void SetWakesOnAbort(bool wakes) { wakes_on_abort_ = wakes; }

    // The header command byte of an action for this client's server.
    int CommandOf(const std::string& action) const;

private:
    // ReopenChannel's answer when the channel could not be opened but a
    // route was found and made the connection's current one: `entry` went
    // back to the pool, and a channel taken now goes the new way.
    static const int kRouteFound = 1;
    // Opens the expired channel of `entry` and connects it; 0, or a negative
    // code with `entry` back in the pool. With `search`, a channel that cannot
    // be opened makes it look for a route to the server (kRouteFound).
    int ReopenChannel(Connection::ChannelStat& entry, bool search);
    int IsCurrentConnectionValid() const;
    int Connect(Channel& channel);
    int HandleError(Connection::ChannelStat& entry, int code);
    int RequestInternal(Channel& channel, const PObject& header, const PObject& body, PObject& responseHeader,
                        PObject& responseBody, int timeout);
    int SendRequest(Channel& channel, const PObject& header, const PObject& body);
    int RecvResponse(Channel& channel, PObject& responseHeader, PObject& responseBody);
    int MapStreamResult(int code) const;
    bool Aborted() const;

    PStream* stream_;
    Connection connection_;
    const int* send_abort_ = nullptr;
    const int* recv_abort_ = nullptr;
    bool wakes_on_abort_ = false;
    ustring receive_location_;
    std::map<std::string, int> commands_;
    // The channel of the exchange in progress, for Wake.
    std::mutex active_mutex_;
    Channel* active_ = nullptr;
};

#endif  // LOFTRA_CORE_PROTOCOLCLIENT_H
