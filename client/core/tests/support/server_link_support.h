// Helpers of the server-link tests: the test storage server (a child
// process speaking the server protocol over TLS), connection records that
// reach it, and a log capture of the server-link components.
#ifndef LOFTRA_CORE_SERVER_LINK_SUPPORT_H
#define LOFTRA_CORE_SERVER_LINK_SUPPORT_H

#include <string>

#include "../../../../lib/libprotocol/tests/support/StorageServer.h"
#include "../../../../davurorozi/tests/support/io_peers.h"
#include "ConnectionInfo.h"

namespace linktest {

using prototest::StorageServer;

// The session every scenario accepts.
extern const char* const kSession;

// A scenario accepting kSession, merged with `extra` (a JSON object's
// members without the braces, e.g. "\"alive\": 0").
std::string Scenario(const std::string& extra = std::string());

// A storage server with TLS on the shared self-signed certificate.
StorageServer* StartTlsServer(const std::string& scenario);

// A connection record for the server: a LAN route to 127.0.0.1:port,
// database "db-serial", build 6.2.4350 (the server's defaults), TLS pinned to
// the test certificate, the configured address tested instead of searched.
ConnectionInfo LinkedInfo(unsigned long long connId, int port);

// Server-link components at debug level into a file while alive.
class LinkLog {
public:
    LinkLog();
    ~LinkLog();
    LinkLog(const LinkLog&) = delete;
    LinkLog& operator=(const LinkLog&) = delete;
    std::string text() const;

private:
    prototest::TempDir dir_;
};

}  // namespace linktest

#endif  // LOFTRA_CORE_SERVER_LINK_SUPPORT_H
