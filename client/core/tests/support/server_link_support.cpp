// The storage server and certificates are the protocol tests' own.
#include "server_link_support.h"

#include "../../../../davurorozi/tests/support/io_peers.cpp"
#include "../../../../lib/libprotocol/tests/support/ProtoTestUtil.cpp"
#include "../../../../lib/libprotocol/tests/support/StorageServer.cpp"
#include "Logger.h"
#include "UI_IPC.h"

namespace linktest {

const char* const kSession = "sess-engine";

// The text of `extra` goes in unparsed, so it must be valid members without a leading comma:
// "\"alive\": 0" gives {"sessions": ["sess-engine"], "alive": 0}. The comma is added here, and
// left out when `extra` is empty.
std::string Scenario(const std::string& extra)
{
    return std::string("{\"sessions\": [\"") + kSession + "\"]" + (extra.empty() ? "" : ", " + extra) + "}";
}

// The caller owns the server. Null means there was no test certificate to start it with.
StorageServer* StartTlsServer(const std::string& scenario)
{
    const iotest::Certs* certs = iotest::TestCerts();
    if (certs == nullptr) {
        return nullptr;
    }
    return new StorageServer(scenario, certs->self_cert, certs->self_key);
}

ConnectionInfo LinkedInfo(unsigned long long connId, int port)
{
    ConnectionInfo info;
    info.conn_id = connId;
    info.mode = AutoConnectResult::METHOD_LAN;
    info.server_name = "127.0.0.1";
    info.server_ip = "127.0.0.1";
    info.server_port = port;
    info.hb_id = "db-serial";
    info.session = kSession;
    info.password = "hunter2-secret";
    info.username = "alice";
    info.protocol_ver = 70;
    info.use_ssl = true;
    info.ssl_allow_untrust = true;
    info.find_connection = false;
    const iotest::Certs* certs = iotest::TestCerts();
    // Without certificates the signature stays unset; StartTlsServer returns null in that case, so
    // there is no server to pin.
    if (certs != nullptr) {
        info.ssl_signature = ustring(iotest::OpensslSignatureText(certs->self_cert));
    }
    info.version_info.major = 6;
    info.version_info.minor = 2;
    info.version_info.build_number = 4350;
    return info;
}

LinkLog::LinkLog()
{
    // The levels file has to exist before Initialize is given its path.
    prototest::WriteFile(dir_.file("levels"),
                         "connection_debug=7\nproto_client_debug=7\nlong_poller_debug=7\nlong_poll_manager_debug=7\n");
    // The logger is replaced under the notice thread: let it finish first.
    UI_IPC::Drain(30000);
    Logger::Initialize(Logger::TYPE_FILE, ustring(dir_.file("log").c_str()), ustring(dir_.file("levels").c_str()), 1);
}

LinkLog::~LinkLog()
{
    // The notice thread may still be logging, so it gets up to 30 seconds to finish before the
    // logger goes. dir_ is destroyed after this body, so the log's folder outlasts the logger.
    UI_IPC::Drain(30000);
    Logger::Destroy();
}

std::string LinkLog::text() const
{
    return prototest::ReadFile(dir_.file("log"));
}

}  // namespace linktest
