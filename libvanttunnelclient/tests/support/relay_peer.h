// The test relay (tests/relay.py) as a child process on a loopback port,
// killed with its process group when the object goes away.
#ifndef LOFTRA_VANT_TUNNEL_TEST_RELAY_H
#define LOFTRA_VANT_TUNNEL_TEST_RELAY_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace tunneltest {

class RelayPeer {
public:
    RelayPeer();
    ~RelayPeer();
    RelayPeer(const RelayPeer&) = delete;
    RelayPeer& operator=(const RelayPeer&) = delete;
    // Starts the relay with extra options; false when it did not come up.
    bool Start(const std::vector<std::string>& options);
    int port() const { return port_; }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    pid_t pid_ = -1;
    int port_ = -1;
};

}  // namespace tunneltest

#endif
