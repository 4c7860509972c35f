// Peers of the route-search tests, as child processes on loopback ports: the
// relay service (tests/peers/relay_service.py) and the connection bridge's
// control port (tests/peers/bridge_peer.py), each started with a scenario
// and read back through its request log. The storage server, certificates,
// temporary folders and log capture come from the protocol tests' support,
// the HTTP proxies from the proxy library's.
#ifndef LOFTRA_FINDERPEERS_TEST_H
#define LOFTRA_FINDERPEERS_TEST_H

#include <sys/types.h>

#include <json/json.h>

#include <string>
#include <vector>

#include "ProtoTestUtil.h"
#include "StorageServer.h"

namespace findertest {

// A Python peer from tests/peers: started with its scenario (JSON text) and
// extra arguments, killed and reaped at destruction.
class PythonPeer {
public:
    PythonPeer(const std::string& script, const std::string& scenarioJson,
               const std::vector<std::string>& extraArgs = {});
    ~PythonPeer();
    PythonPeer(const PythonPeer&) = delete;
    PythonPeer& operator=(const PythonPeer&) = delete;

    // 0 when it did not come up.
    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::vector<Json::Value> Records() const;

private:
    prototest::TempDir dir_;
    std::string log_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A self-signed certificate and its key in `dir` for the service hosts of
// the tests (localhost, 127.0.0.1); the certificate is its own trust root.
struct Certificate {
    std::string cert;
    std::string key;
    bool ok = false;
};
Certificate MakeLoopbackCertificate(const std::string& dir);

// The relay service; over https when given a certificate.
class RelayService : public PythonPeer {
public:
    explicit RelayService(const std::string& scenarioJson, const Certificate* certificate = nullptr);
    // The commands of the requests so far, in order.
    std::vector<std::string> Commands() const;
};

class BridgePeer : public PythonPeer {
public:
    explicit BridgePeer(const std::string& scenarioJson);
    // The actions of the requests so far, in order.
    std::vector<std::string> Actions() const;
};

Json::Value ParseJson(const std::string& text);

}  // namespace findertest

#endif  // LOFTRA_FINDERPEERS_TEST_H
