// UdtRelayDaemon: one relay session to one storage server behind NAT.
//
// Start() runs the whole session on the calling thread: within the set-up
// budget it fetches the echo-server list from the relay service, learns the
// server's public UDP address through the echo servers (punching towards
// the server's known external address first), races a UDT rendezvous
// connect against a UDT listener for the link, opens a local TCP listener
// and reports its port through the callback; then the link's event loop
// carries every TCP connection accepted on that port to the server until
// the session stops. Stop() may be called from any other thread.
//
// Outcomes are status and code values (tables below); the library writes no
// log lines. Start, and everything it calls, runs on one thread; Stop and
// GetRelayInfo are safe from any other. Destroy a daemon only once its
// Start has returned.
#ifndef LOFTRA_LIBPUNCH_RELAY_DAEMON_H
#define LOFTRA_LIBPUNCH_RELAY_DAEMON_H

#include <netinet/in.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "echo-command.h"
#include "relay-link.h"

namespace LibPunch {

enum RELAYDAEMON_STATUS {
    RELAYDAEMON_STATUS_IDLE = 0,          // constructed, never started
    RELAYDAEMON_STATUS_SETUP_FAILED = 1,  // set-up failed
    RELAYDAEMON_STATUS_SETTING_UP = 2,    // setting up
    RELAYDAEMON_STATUS_RUNNING = 3,       // link up, event loop running
    RELAYDAEMON_STATUS_STOPPING = 4,      // stop requested
    RELAYDAEMON_STATUS_STOPPED = 5,       // stopped
};

enum RELAYDAEMON_CODE {
    RELAYDAEMON_CODE_SUCCESS = 0,
    RELAYDAEMON_CODE_STOPPED = 1,          // stopped on request
    RELAYDAEMON_CODE_SOCKET = 2,           // listener, UDP or UDT socket could not be made
    RELAYDAEMON_CODE_PORT_UNKNOWN = 3,     // local port of the listener unknown
    RELAYDAEMON_CODE_LINK = 4,             // UDT link could not be made
    RELAYDAEMON_CODE_NO_ECHO = 6,          // no valid echo reply
    RELAYDAEMON_CODE_LIST_PREPARE = 8,     // echo-list request could not be prepared
    RELAYDAEMON_CODE_LIST_REQUEST = 9,     // echo-list request failed
    RELAYDAEMON_CODE_LIST_REPLY = 10,      // echo-list reply unusable
    RELAYDAEMON_CODE_BUDGET = 11,          // set-up time budget used up
    RELAYDAEMON_CODE_IDLE = 12,            // idle time-out
    RELAYDAEMON_CODE_NONE = 255,
};

// The service carried in every relay frame, 0..7; the bridge uses 7.
typedef int SERVICE_ID;

// The relay service host of the default echo-list URL; process-wide, set
// once at start-up from the program's settings.
void SetRelayServiceHost(const std::string& host);
std::string GetRelayServiceHost();

struct RELAYDAEMON_OPTIONS {
    // "https://" + the relay service host + "/Serv.php".
    std::string serv_url;
    std::string server_id;
    SERVICE_ID service_id = 0;
    // The server's external IPv4 address (dotted) and UDP punch port; no
    // punch when either is missing.
    std::string external_ip;
    uint16_t punch_port = 0;

    RELAYDAEMON_OPTIONS();
    RELAYDAEMON_OPTIONS(const std::string& serverId, SERVICE_ID service);
};

struct RELAYDAEMON_CONFIG {
    int prestart_timeout_ms = 30000;
    // -1: none.
    int idle_timeout_sec = -1;
    // The local TCP listener binds all addresses instead of 127.0.0.1.
    bool listen_any = false;
    // The echo list decides where the link goes, so it is fetched over
    // https with the certificate verified; plain http only when asked.
    bool allow_plain_http = false;
    // Trusted roots for the relay service's certificate; empty: the
    // system's store.
    std::string ca_file;
    // A loopback address is never a server's public address; only the
    // tests' loopback world accepts one.
    bool allow_loopback_server = false;
    // Who may use the local TCP listener: asked with each connection it
    // accepts, which is closed unless it returns true. Empty: whoever can
    // reach the port.
    std::function<bool(int fd)> accept_peer;
};

struct RELAYDAEMON_INFO {
    int tcp_port = -1;
    int udp_port = -1;
    int idle_sec = 0;
    uint64_t rx_bytes = 0;
    uint64_t tx_bytes = 0;
    bool stopping = false;
    std::string message;
    RELAYDAEMON_CODE code = RELAYDAEMON_CODE_NONE;
    RELAYDAEMON_STATUS status = RELAYDAEMON_STATUS_IDLE;
};

// One echo server.
struct IpPortPair {
    std::string ip;
    uint16_t port = 0;
};

// Called at most once per Start, on the Start thread, never after a stop
// request; must not call Stop.
typedef void (*RelayDaemonCallback)(RELAYDAEMON_INFO info, void* user);

class UdtRelayDaemon {
public:
    UdtRelayDaemon();
    explicit UdtRelayDaemon(const RELAYDAEMON_CONFIG& config);
    ~UdtRelayDaemon();
    // Owns sockets, an epoll and a running session.
    UdtRelayDaemon(const UdtRelayDaemon&) = delete;
    UdtRelayDaemon& operator=(const UdtRelayDaemon&) = delete;

    // 0 when the link came up (whatever ended it later), -1 when set-up
    // failed. One daemon serves one Start.
    int Start(RELAYDAEMON_OPTIONS options, RelayDaemonCallback callback, void* user);
    int Start(const std::string& serverId, SERVICE_ID service, RelayDaemonCallback callback, void* user);
    // From another thread: waits up to 3 s for Start to begin, requests the
    // stop and waits for Start to end. 0 when the session ended stopped.
    int Stop();
    RELAYDAEMON_INFO GetRelayInfo() const;

    // Exposed for the bridge and the tests; all run on the session thread.
    void Init(RELAYDAEMON_STATUS status, RELAYDAEMON_CODE code);
    bool CheckPoint();
    bool CheckIdleTimeout() const;
    int GetNextPreStartMsTimeout() const;
    int GetPunchServerList(const std::string& url, std::vector<IpPortPair>& servers);
    // The echo-server list of the service's reply ({"errno": 0, "sites":
    // [...], "port": N}): false when it is no such list; otherwise true with
    // the sites that are dotted IPv4 addresses, in order, each with the port.
    static bool ParseEchoList(const std::string& reply, std::vector<IpPortPair>& servers);
    // The server's public address, from the first valid echo reply: sent by
    // a listed echo server from its own address and port, echoing our
    // random fields and code, naming a usable public address. `punch`,
    // when given, gets one empty datagram with time-to-live 3 first.
    int GetRemoteServerAddress(sockaddr_in& address, int localPort, const std::vector<IpPortPair>& servers,
                               const std::string& serverId, bool request, const sockaddr_in* punch);
    // One received datagram as the reply to a request with this code and
    // these random fields (host order): true, with the server's address,
    // when it is a valid reply that echoes them and names a usable address.
    static bool ParseEchoReply(const uint8_t* datagram, size_t size, uint32_t code, uint16_t random1,
                               uint16_t random2, uint16_t random3, bool allowLoopback, sockaddr_in& address);
    // Whether a reply's address may be taken as a server's public address.
    static bool UsableServerAddress(const sockaddr_in& address, bool allowLoopback);

private:
    int PreStart(const RELAYDAEMON_OPTIONS& options, RelayDaemonCallback callback, void* user);
    int EventLoop(const RELAYDAEMON_OPTIONS& options);
    void PostStop(int result);
    void Fail(RELAYDAEMON_CODE code);
    void Accept(const RELAYDAEMON_OPTIONS& options);
    void HandleTcpRead(TcpPeerClient* client);
    void HandleTcpWrite(TcpPeerClient* client);
    void HandleUdtRead(UdtRelayClient* link);
    void HandleUdtWrite(UdtRelayClient* link);
    int64_t ElapsedMs() const;

    const RELAYDAEMON_CONFIG config_;
    int epoll_ = -1;
    int listener_ = -1;
    int link_ = -1;
    uint16_t nextSession_ = 1;
    timespec startTime_{};
    std::atomic<int> tcpPort_{-1};
    std::atomic<int> udpPort_{-1};
    std::atomic<int> idleSec_{0};
    std::atomic<uint64_t> rxBytes_{0};
    std::atomic<uint64_t> txBytes_{0};
    std::atomic<bool> stop_{false};
    std::atomic<int> status_{RELAYDAEMON_STATUS_IDLE};
    std::atomic<int> code_{RELAYDAEMON_CODE_NONE};
    bool idleExpired_ = false;
    std::unique_ptr<UdtRelayAgent> agent_;
    uint8_t frame_[kRelayMaxFrame];

    // The start gate and the end of Start, for Stop.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    bool running_ = false;
};

}  // namespace LibPunch

#endif  // LOFTRA_LIBPUNCH_RELAY_DAEMON_H
