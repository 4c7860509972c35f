// The test storage server as the desktop code reaches it (see
// server_peers.cpp): the connection record of a linked server on
// 127.0.0.1 whose self-signed certificate is pinned, as the wizard leaves it
// after the user accepted the certificate.
#ifndef LOFTRA_LIBUI_TESTS_SERVER_PEERS_H
#define LOFTRA_LIBUI_TESTS_SERVER_PEERS_H

#include <string>

#include "SystemDB.h"

namespace desktest {

// TLS on, certificate pinned to `cert_path`'s signature, `session` as the
// login, `build` as the server's package build.
ConnectionEntry PinnedEntry(int port, const std::string& session, const std::string& cert_path, int build,
                            uint64_t conn_id = 0);

}  // namespace desktest

#endif
