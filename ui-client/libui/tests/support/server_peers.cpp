// The test storage server, its certificates and the small file helpers of
// the server client's own tests, shared by the desktop tests that talk to it.
#include "../../../../lib/libprotocol/tests/support/ProtoTestUtil.cpp"
#include "../../../../lib/libprotocol/tests/support/StorageServer.cpp"
#include "../../../../lib/libprotocol/tests/support/io_peers.cpp"

#include "server_peers.h"

namespace desktest {

ConnectionEntry PinnedEntry(int port, const std::string& session, const std::string& cert_path, int build,
                            uint64_t conn_id)
{
    ConnectionEntry entry;
    ConnectionInfo& info = entry.conn_info;
    info.conn_id = conn_id;
    info.server_name = "127.0.0.1";
    info.server_ip = "127.0.0.1";
    info.server_port = port;
    info.session = ustring(session.c_str());
    info.use_ssl = true;
    // A self-signed server: the pin is the check.
    info.ssl_allow_untrust = true;
    info.ssl_signature = ustring(iotest::OpensslSignatureText(cert_path));
    info.version_info.build_number = build;
    return entry;
}

}  // namespace desktest
