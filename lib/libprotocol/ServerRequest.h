// One-shot requests to the storage server: the channel factory that picks a
// direct, proxy, relay-tunnel or proxy-plus-relay Channel from the
// connection's settings, and one request/reply exchange (header, request
// value, reply value) that skips the keep-alive values the server sends
// while it works. Download, restore and share-link requests are checked for
// their members before anything is written.
//
// Callers open the channel, convert it to TLS when the connection asks for
// it, run the exchange, and read the reply's "error" member themselves.
//
// Results: 0 when a reply arrived (whatever it says), -1 when the request
// lacks required members (nothing written; the channel stays usable), -2
// when sending or receiving the value failed, or the code of a failed header
// write. After a failure other than -1 callers close the channel.
//
// Thread safety: no state; one channel and one stream per thread.
#ifndef LOFTRA_SERVERREQUEST_H
#define LOFTRA_SERVERREQUEST_H

#include <cstdint>

#include "Channel.h"
#include "ConnectionInfo.h"
#include "PObject.h"
#include "PStream.h"

// Commands of the one-shot requests.
enum ServerRequestCommand : uint8_t {
    SERVER_REQUEST_CMD_DOWNLOAD = 24,  // download and restore
    SERVER_REQUEST_CMD_SHARE_LINK = 29,
};

// A new, unopened channel of the kind the settings ask for; the caller owns
// it and deletes it through its virtual destructor. use_ssl is only logged.
Channel* CreateChannelByConnectionType(const ProxyInfo& proxy, const TunnelInfo& tunnel, bool use_ssl);

// The exchange. Each reply value is received over the caller's presets in
// `reply` (a keep-alive's members never leak into the next value).
int RunProtocol(Channel& channel, PStream& stream, uint8_t command, const PObject& request, PObject& reply);

// Needs "session" or "username" and "password", and "target_sync_id".
int ProtoDownload(Channel& channel, PStream& stream, const PObject& request, PObject& reply);
// Needs "sync_id", "node_id" and "view_id".
int ProtoRestore(Channel& channel, PStream& stream, const PObject& request, PObject& reply);
// Sent in every case; missing authentication or "view_id" is only logged.
int ProtoShareLink(Channel& channel, PStream& stream, const PObject& request, PObject& reply);

#endif  // LOFTRA_SERVERREQUEST_H
