// The test storage server (tests/peers/storage_server.py) as a child
// process: started with a scenario, read back through its request log, and
// killed and reaped at destruction. Also self-signed certificates made with
// the openssl tool for its TLS upgrade.
#ifndef LOFTRA_STORAGESERVER_TEST_H
#define LOFTRA_STORAGESERVER_TEST_H

#include <sys/types.h>

#include <json/json.h>

#include <string>
#include <vector>

#include "ProtoTestUtil.h"

namespace prototest {

// A self-signed certificate and its key in `dir`, naming `commonName` and
// the subject alternative names `san` (e.g. "DNS:localhost,IP:127.0.0.1").
struct Certificate {
    std::string cert;
    std::string key;
    bool ok = false;
};
Certificate MakeCertificate(const std::string& dir, const std::string& name, const std::string& commonName,
                            const std::string& san);
// The signature value that `openssl x509 -text` prints, without blanks and
// line breaks.
std::string OpensslSignatureText(const std::string& certPath);

class StorageServer {
public:
    // Starts the server with the scenario (JSON text) and, when given, a
    // certificate for TLS; port() is 0 when it did not come up.
    explicit StorageServer(const std::string& scenarioJson, const Certificate* certificate = nullptr);
    ~StorageServer();
    StorageServer(const StorageServer&) = delete;
    StorageServer& operator=(const StorageServer&) = delete;

    int port() const { return port_; }
    // Every log record so far, in order.
    std::vector<Json::Value> Records() const;
    // Only the request records.
    std::vector<Json::Value> Requests() const;
    // The actions of the request records (empty text for header-only ones).
    std::vector<std::string> Actions() const;
    std::string LogText() const { return ReadFile(log_); }

private:
    TempDir dir_;
    std::string log_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace prototest

#endif  // LOFTRA_STORAGESERVER_TEST_H
