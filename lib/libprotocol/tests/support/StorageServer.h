// The test storage server (tests/peers/storage_server.py) as a child
// process: started with a scenario, read back through its request log, and
// killed and reaped at destruction.
#ifndef LOFTRA_STORAGESERVER_TEST_H
#define LOFTRA_STORAGESERVER_TEST_H

#include <sys/types.h>

#include <json/json.h>

#include <string>
#include <vector>

#include "ProtoTestUtil.h"

namespace prototest {

// Starts a Python peer of tests/peers (args: the script and its arguments,
// run by the build's interpreter) that prints
// "READY <port>" when it listens; it dies with the test process. Returns the
// port, or 0 when it did not start listening (pid is -1 when no process was
// started).
int StartPythonPeer(std::vector<std::string> args, pid_t& pid);

class StorageServer {
public:
    // Starts the server with the scenario (JSON text) and, when given, a
    // certificate and key for TLS; port() is 0 when it did not come up.
    explicit StorageServer(const std::string& scenarioJson, const std::string& cert = std::string(),
                           const std::string& key = std::string());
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
