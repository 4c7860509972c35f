// One relay session: set-up through the relay service and its echo servers,
// the UDT race for the link, and the link's event loop.
#include "relay-daemon.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <errno.h>
#include <json/json.h>
#include <sys/socket.h>
#include <unistd.h>
#include <udt/udt.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>

#include "punch-socket.h"
#include "udt-tsan-suppressions.h"

namespace LibPunch {

namespace {

// Guards the string behind ServiceHost(). That function hands out a plain reference, so the setter
// and the getter below both take this lock before calling it, and the getter returns a copy made
// while the lock is held.
std::mutex g_hostMutex;
// Never destroyed: a punch task still running while the process exits may
// read it after static destructors have run.
std::string& ServiceHost()
{
    static std::string* host = new std::string("global.relay.loftra.net");
    return *host;
}

// An echo-list reply is a few hundred bytes; anything far larger is not one.
constexpr size_t kMaxListReply = 1 << 20;

struct ReplyBuffer {
    std::string data;
    bool overflow = false;
};

// Called by curl for each piece of the reply body. A return value other than the byte count makes
// curl abort the transfer, so a reply past the limit ends as a failed request. With 1,048,000
// bytes held, a further 16,384 would exceed 1,048,576, and the whole piece is refused.
size_t WriteMemoryCallback(void* data, size_t size, size_t count, void* user)
{
    ReplyBuffer* buffer = static_cast<ReplyBuffer*>(user);
    const size_t n = size * count;
    if (buffer->data.size() + n > kMaxListReply) {
        buffer->overflow = true;
        return 0;
    }
    buffer->data.append(static_cast<const char*>(data), n);
    return n;
}

// Several daemons may be constructed at once on different threads; call_once lets one of them
// initialise curl while the others wait for it to finish.
void CurlGlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Deleter for unique_ptr, so that each early return of the list request releases the curl handle.
struct CurlFree {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

bool StartsWith(const std::string& text, const char* prefix)
{
    const size_t n = strlen(prefix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

// Accepts dotted IPv4 text only and does no name lookup; inet_pton returns 1 just for a valid
// address, so an empty or malformed string gives false. `out` is overwritten even then and must
// not be used.
bool ToAddress(const std::string& ip, uint16_t port, sockaddr_in& out)
{
    memset(&out, 0, sizeof(out));
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    return inet_pton(AF_INET, ip.c_str(), &out.sin_addr) == 1;
}

// EINTR counts as "try again" too: an interrupted call says nothing about the connection, and
// callers would otherwise drop a working session.
bool WouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// Takes the socket by reference and sets it to -1, so a second call on the same variable does
// nothing. PreStart relies on this when it cleans up after either attempt. `epoll` may be -1 when
// set-up failed before the epoll was made.
void RemoveAndClose(int epoll, int& udt)
{
    if (udt < 0)
        return;
    if (epoll >= 0)
        UDT::epoll_remove_usock(epoll, udt);
    UDT::close(udt);
    udt = -1;
}

}  // namespace

void SetRelayServiceHost(const std::string& host)
{
    std::lock_guard<std::mutex> lock(g_hostMutex);
    ServiceHost() = host;
}

std::string GetRelayServiceHost()
{
    std::lock_guard<std::mutex> lock(g_hostMutex);
    return ServiceHost();
}

// The host is read at construction, so a later SetRelayServiceHost does not change options that
// already exist.
RELAYDAEMON_OPTIONS::RELAYDAEMON_OPTIONS() : serv_url("https://" + GetRelayServiceHost() + "/Serv.php") {}

RELAYDAEMON_OPTIONS::RELAYDAEMON_OPTIONS(const std::string& serverId, SERVICE_ID service) : RELAYDAEMON_OPTIONS()
{
    server_id = serverId;
    service_id = service;
}

UdtRelayDaemon::UdtRelayDaemon() : UdtRelayDaemon(RELAYDAEMON_CONFIG()) {}

UdtRelayDaemon::UdtRelayDaemon(const RELAYDAEMON_CONFIG& config) : config_(config)
{
    // Counted by UDT: the last daemon's cleanup stops its threads.
    UDT::startup();
    CurlGlobalInit();
}

// After a finished Start, PostStop has already set the descriptors to -1 and dropped the registry,
// which leaves only the UDT cleanup. The branches before it serve whatever is still held, and
// sockets go before the epoll they are registered with.
UdtRelayDaemon::~UdtRelayDaemon()
{
    if (listener_ >= 0) {
        if (epoll_ >= 0)
            UDT::epoll_remove_ssock(epoll_, listener_);
        ::close(listener_);
    }
    // The registry closes the link it holds.
    if (agent_)
        agent_.reset();
    else if (link_ >= 0)
        UDT::close(link_);
    if (epoll_ >= 0)
        UDT::epoll_release(epoll_);
    UDT::cleanup();
}

// Only overwrites the fields and closes nothing, so descriptors must be released first, as
// PostStop does. It also clears the byte counters and the stop flag, so GetRelayInfo no longer
// shows a session's traffic once this has run.
void UdtRelayDaemon::Init(RELAYDAEMON_STATUS status, RELAYDAEMON_CODE code)
{
    epoll_ = -1;
    listener_ = -1;
    link_ = -1;
    tcpPort_ = -1;
    udpPort_ = -1;
    nextSession_ = 1;
    idleSec_ = 0;
    rxBytes_ = 0;
    txBytes_ = 0;
    stop_ = false;
    idleExpired_ = false;
    status_ = status;
    code_ = code;
}

// The nanosecond difference may be negative and then corrects the seconds. From 10 s 900,000,000
// ns to 12 s 100,000,000 ns gives 2000 - 800 = 1200 ms. The monotonic clock keeps the budget
// independent of changes to the system time.
int64_t UdtRelayDaemon::ElapsedMs() const
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec - startTime_.tv_sec) * 1000 + (now.tv_nsec - startTime_.tv_nsec) / 1000000;
}

// What is left of the set-up budget, counted from the startTime_ that PreStart records. The result
// is positive or -1, never 0: with a budget of 30000, 29400 ms elapsed gives 600, and 30000 ms
// elapsed gives -1.
int UdtRelayDaemon::GetNextPreStartMsTimeout() const
{
    const int64_t left = config_.prestart_timeout_ms - ElapsedMs();
    return left > 0 ? static_cast<int>(left) : -1;
}

// Run before set-up steps. A stop request is tested first and so decides the code when the budget
// is used up as well. Only code_ is set here; the caller sets the status.
bool UdtRelayDaemon::CheckPoint()
{
    if (stop_) {
        code_ = RELAYDAEMON_CODE_STOPPED;
        return false;
    }
    if (GetNextPreStartMsTimeout() < 0) {
        code_ = RELAYDAEMON_CODE_BUDGET;
        return false;
    }
    return true;
}

// The comparison is strict, so a limit of 60 ends the session when the idle count reaches 61. A
// limit of 0 still allows the first second, and a negative limit turns the check off.
bool UdtRelayDaemon::CheckIdleTimeout() const
{
    return config_.idle_timeout_sec >= 0 && idleSec_ > config_.idle_timeout_sec;
}

// For failures found in PreStart itself. Where a called method has already stored its own code,
// PreStart sets just the status, so that the more exact code is kept.
void UdtRelayDaemon::Fail(RELAYDAEMON_CODE code)
{
    code_ = code;
    status_ = RELAYDAEMON_STATUS_SETUP_FAILED;
}

// Takes no lock: each atomic is read on its own, so the values may stem from slightly different
// moments. `message` stays empty.
RELAYDAEMON_INFO UdtRelayDaemon::GetRelayInfo() const
{
    RELAYDAEMON_INFO info;
    info.tcp_port = tcpPort_;
    info.udp_port = udpPort_;
    info.idle_sec = idleSec_;
    info.rx_bytes = rxBytes_;
    info.tx_bytes = txBytes_;
    info.stopping = stop_;
    info.code = static_cast<RELAYDAEMON_CODE>(code_.load());
    info.status = static_cast<RELAYDAEMON_STATUS>(status_.load());
    return info;
}

int UdtRelayDaemon::Start(const std::string& serverId, SERVICE_ID service, RelayDaemonCallback callback, void* user)
{
    return Start(RELAYDAEMON_OPTIONS(serverId, service), callback, user);
}

// The options are taken by value, so the session works on its own copy for its whole length.
// PostStop runs after a failed set-up too, and running_ is cleared only after it, so a waiting
// Stop finds the final status in place.
int UdtRelayDaemon::Start(RELAYDAEMON_OPTIONS options, RelayDaemonCallback callback, void* user)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        started_ = true;
        running_ = true;
    }
    changed_.notify_all();
    int result = PreStart(options, callback, user);
    if (result == 0)
        EventLoop(options);
    PostStop(result);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
    }
    changed_.notify_all();
    return result;
}

// If Start has not begun within the wait, the flag stays set and a later Start ends at its first
// CheckPoint; this call then returns -1. If the session has already ended, nothing is overwritten,
// so a failed set-up keeps its status and gives -1 as well.
int UdtRelayDaemon::Stop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(3), [this] { return started_; });
    if (!started_ || running_) {
        status_ = RELAYDAEMON_STATUS_STOPPING;
        stop_ = true;
    }
    // Without a Start there is no end to wait for, and this wait has no time limit of its own.
    if (started_)
        changed_.wait(lock, [this] { return !running_; });
    return status_ == RELAYDAEMON_STATUS_STOPPED ? 0 : -1;
}

// Each failing step leaves the do/while(false) block with `break`, so the clean-up and the
// callback below are reached on every path. The two racing sockets are locals and are closed here
// on failure; listener_ and epoll_ are members and are left to PostStop.
int UdtRelayDaemon::PreStart(const RELAYDAEMON_OPTIONS& options, RelayDaemonCallback callback, void* user)
{
    clock_gettime(CLOCK_MONOTONIC, &startTime_);
    tcpPort_ = -1;
    udpPort_ = -1;
    code_ = RELAYDAEMON_CODE_NONE;
    status_ = RELAYDAEMON_STATUS_SETTING_UP;

    int rendezvous = -1;
    int listening = -1;
    int result = -1;
    do {
        if (!CheckPoint()) {
            status_ = RELAYDAEMON_STATUS_SETUP_FAILED;
            break;
        }
        // Every frame of the session carries the service; one that does not
        // fit the frame's field would make no session work.
        if (options.service_id < 0 || options.service_id > kRelayMaxService) {
            Fail(RELAYDAEMON_CODE_LIST_PREPARE);
            break;
        }
        // Port 0 lets the system choose a free port, which is read back next. It is published in
        // tcpPort_ only once the link is up, so GetRelayInfo shows no port that nobody serves yet.
        listener_ = Socket::create_tcp_listen_socket(0, config_.listen_any ? std::string() : "127.0.0.1");
        if (listener_ < 0) {
            Fail(RELAYDAEMON_CODE_SOCKET);
            break;
        }
        const int tcpPort = Socket::get_socket_port(listener_);
        if (tcpPort < 0) {
            Fail(RELAYDAEMON_CODE_PORT_UNKNOWN);
            break;
        }
        std::vector<IpPortPair> servers;
        if (GetPunchServerList(options.serv_url, servers) != 0) {
            status_ = RELAYDAEMON_STATUS_SETUP_FAILED;
            break;
        }

        // Attempt A: rendezvous from P1 to the address the echo servers give.
        const int p1 = Socket::get_unused_udp_port();
        if (p1 < 0) {
            Fail(RELAYDAEMON_CODE_SOCKET);
            break;
        }
        sockaddr_in punch;
        // `punch` is filled by the last condition only, so it may be used just when this is true.
        const bool punching = !options.external_ip.empty() && options.punch_port != 0 &&
                              ToAddress(options.external_ip, options.punch_port, punch);
        sockaddr_in server;
        // The echo exchange uses port p1, and its socket is closed before the rendezvous socket
        // binds the same port. The NAT mapping opened by the request then belongs to the port the
        // link will use; another local port would usually get another mapping.
        if (GetRemoteServerAddress(server, p1, servers, options.server_id, true, punching ? &punch : nullptr) != 0) {
            status_ = RELAYDAEMON_STATUS_SETUP_FAILED;
            break;
        }
        rendezvous = Socket::create_udt_channel_socket(p1);
        if (rendezvous < 0) {
            Fail(RELAYDAEMON_CODE_SOCKET);
            break;
        }
        // The socket is non-blocking, so success here only means the attempt has begun. Its
        // outcome is picked up by the epoll loop below.
        if (UDT::connect(rendezvous, reinterpret_cast<sockaddr*>(&server), sizeof(server)) == UDT::ERROR) {
            Fail(RELAYDAEMON_CODE_LINK);
            break;
        }

        // Attempt B: listen on P2 for the server to connect.
        const int p2 = Socket::get_unused_udp_port();
        if (p2 < 0) {
            Fail(RELAYDAEMON_CODE_SOCKET);
            break;
        }
        // The request is repeated from p2, so that port gets a NAT mapping of its own. The
        // server's address may come back different this time, so it is kept separately and both
        // answers count when a peer is checked.
        sockaddr_in seenAgain;
        if (GetRemoteServerAddress(seenAgain, p2, servers, options.server_id, true, nullptr) != 0) {
            status_ = RELAYDAEMON_STATUS_SETUP_FAILED;
            break;
        }
        listening = Socket::create_udt_listen_socket(p2);
        if (listening < 0) {
            Fail(RELAYDAEMON_CODE_SOCKET);
            break;
        }

        // The race starts here. A finished rendezvous shows up as writable and a waiting
        // connection on the listener as readable; both are also watched for errors.
        epoll_ = UDT::epoll_create();
        if (epoll_ < 0) {
            Fail(RELAYDAEMON_CODE_SOCKET);
            break;
        }
        const int writeMask = kEpollOut | kEpollErr;
        const int readMask = kEpollIn | kEpollErr;
        UDT::epoll_add_usock(epoll_, rendezvous, &writeMask);
        UDT::epoll_add_usock(epoll_, listening, &readMask);

        int link = -1;
        while (link < 0) {
            const int left = GetNextPreStartMsTimeout();
            if (left < 0) {
                code_ = RELAYDAEMON_CODE_BUDGET;
                break;
            }
            std::set<UDTSOCKET> readable;
            std::set<UDTSOCKET> writable;
            // Waits for up to the whole remaining budget. A time-out and an error are both
            // reported as a link failure; the budget code above is set only when the time is found
            // used up before a wait.
            if (UDT::epoll_wait(epoll_, &readable, &writable, left) <= 0) {
                code_ = RELAYDAEMON_CODE_LINK;
                break;
            }
            if (rendezvous >= 0 && (writable.count(rendezvous) || readable.count(rendezvous))) {
                // A failed rendezvous is reported too; only a connected one
                // wins, otherwise the listener may still. One reported while
                // its handshake is still being completed is left alone: UDT
                // ends the process when a socket is closed at that moment.
                const UDTSTATUS state = UDT::getsockstate(rendezvous);
                if (state == CONNECTED) {
                    // Taken off the epoll so that the link starts unregistered, as an accepted
                    // socket does; the client object below sets its own mask. Setting `rendezvous`
                    // to -1 keeps the clean-up from closing the winner.
                    UDT::epoll_remove_usock(epoll_, rendezvous);
                    link = rendezvous;
                    rendezvous = -1;
                    break;
                }
                // The socket may be reported again at once while it is still connecting, so a
                // pause of 1 ms keeps the loop from spinning. In any other state the attempt is
                // over, and the listener carries on alone.
                if (state == CONNECTING)
                    usleep(1000);
                else
                    RemoveAndClose(epoll_, rendezvous);
            }
            if (listening >= 0 && readable.count(listening)) {
                sockaddr_in peer;
                int len = sizeof(peer);
                const UDTSOCKET accepted = UDT::accept(listening, reinterpret_cast<sockaddr*>(&peer), &len);
                if (accepted == UDT::INVALID_SOCK) {
                    code_ = RELAYDAEMON_CODE_LINK;
                    break;
                }
                // Anyone may knock on the listening port; only the host the
                // echo servers named is the storage server.
                if (peer.sin_family != AF_INET ||
                    (peer.sin_addr.s_addr != server.sin_addr.s_addr &&
                     peer.sin_addr.s_addr != seenAgain.sin_addr.s_addr)) {
                    // Only the addresses were compared, so the server may connect from a port
                    // other than the one the echo servers reported. A stranger is closed and the
                    // wait goes on with what is left of the budget.
                    UDT::close(accepted);
                    continue;
                }
                link = accepted;
                break;
            }
            // Both attempts are gone, so a further wait could bring no link.
            if (rendezvous < 0 && listening < 0) {
                code_ = RELAYDAEMON_CODE_LINK;
                break;
            }
        }
        if (link < 0) {
            status_ = RELAYDAEMON_STATUS_SETUP_FAILED;
            break;
        }
        // The winner's variable is already -1 if it was the rendezvous, so this closes only the
        // loser. The listener is closed in both cases, since an accepted link has a socket of its
        // own.
        RemoveAndClose(epoll_, rendezvous);
        RemoveAndClose(epoll_, listening);

        link_ = link;
        // Ownership passes to the client object and then to the registry. link_ stays behind as a
        // plain number for look-ups, which is why PostStop and the destructor close it directly
        // only when there is no registry.
        auto client = std::make_unique<UdtRelayClient>(link, epoll_);
        client->UpdateLinkMask();
        agent_ = std::make_unique<UdtRelayAgent>();
        agent_->InsertUdtRelayClient(std::move(client));
        // The listener joins the epoll last. Local connections that arrive earlier wait in its
        // backlog until the event loop accepts them.
        UDT::epoll_add_ssock(epoll_, listener_, &readMask);
        tcpPort_ = tcpPort;
        udpPort_ = p2;
        code_ = RELAYDAEMON_CODE_SUCCESS;
        status_ = RELAYDAEMON_STATUS_RUNNING;
        result = 0;
    } while (false);

    if (result != 0) {
        RemoveAndClose(epoll_, rendezvous);
        RemoveAndClose(epoll_, listening);
    }
    // Reports failures as well as success. It runs before the event loop starts, so a slow
    // callback delays the first traffic.
    if (callback != nullptr && !stop_)
        callback(GetRelayInfo(), user);
    return result;
}

// Fetches the echo-server list with one POST request. Each failure sets code_ before returning -1,
// and PreStart adds the status.
int UdtRelayDaemon::GetPunchServerList(const std::string& url, std::vector<IpPortPair>& servers)
{
    if (!CheckPoint())
        return -1;
    servers.clear();
    // The scheme is checked before curl sees the URL, and the curl options below then limit the
    // transfer to that same scheme.
    const bool https = StartsWith(url, "https://");
    if (!https && !(config_.allow_plain_http && StartsWith(url, "http://"))) {
        code_ = RELAYDAEMON_CODE_LIST_PREPARE;
        return -1;
    }
    ReplyBuffer reply;
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) {
        code_ = RELAYDAEMON_CODE_LIST_PREPARE;
        return -1;
    }
    // curl keeps the pointer given as CURLOPT_POSTFIELDS and does not copy the text, so the body
    // must outlive the request; static storage ensures that.
    static const char kBody[] = "{\n\"version\":\"1\",\n\"command\":\"get_echo_list\"\n}\n";
    CURL* c = curl.get();
    if (curl_easy_setopt(c, CURLOPT_URL, url.c_str()) != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, kBody) != CURLE_OK ||
        // Redirects are not followed, and no other scheme is spoken.
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, https ? "https" : "http") != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) != CURLE_OK ||
        (!config_.ca_file.empty() && curl_easy_setopt(c, CURLOPT_CAINFO, config_.ca_file.c_str()) != CURLE_OK)) {
        code_ = RELAYDAEMON_CODE_LIST_PREPARE;
        return -1;
    }
    const int left = GetNextPreStartMsTimeout();
    if (left < 0) {
        code_ = RELAYDAEMON_CODE_BUDGET;
        return -1;
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteMemoryCallback);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
    // Keeps curl from using signals for its time-outs, which would affect the whole process when
    // sessions run on several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Milliseconds: a budget under a second still bounds the request.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(left));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
    if (curl_easy_perform(c) != CURLE_OK) {
        code_ = RELAYDAEMON_CODE_LIST_REQUEST;
        return -1;
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // curl reports success for any completed HTTP exchange, an error page included, so the status
    // code needs its own check. Redirect answers fail here too.
    if (status < 200 || status > 299) {
        code_ = RELAYDAEMON_CODE_LIST_REQUEST;
        return -1;
    }

    if (!ParseEchoList(reply.data, servers)) {
        code_ = RELAYDAEMON_CODE_LIST_REPLY;
        return -1;
    }
    return 0;
}

bool UdtRelayDaemon::ParseEchoList(const std::string& reply, std::vector<IpPortPair>& servers)
{
    servers.clear();
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    bool parsed = false;
    try {
        parsed = reader->parse(reply.data(), reply.data() + reply.size(), &root, &errors);
    } catch (const Json::Exception&) {
        // Nesting deeper than the reader's stack limit.
    }
    // The order of the tests matters: jsoncpp throws when a member is looked up by name in a value
    // such as an array, so isObject comes first. The range test on the port makes the cast to 16
    // bits below lossless.
    if (!parsed || !root.isObject() || !root["errno"].isInt() || root["errno"].asInt() != 0 ||
        !root["sites"].isArray() || !root["port"].isInt() || root["port"].asInt() < 1 ||
        root["port"].asInt() > 65535)
        return false;
    const uint16_t port = static_cast<uint16_t>(root["port"].asInt());
    for (const Json::Value& site : root["sites"]) {
        sockaddr_in check;
        // Only dotted IPv4 addresses: nothing of the reply is resolved. A
        // NUL would hide the rest of the text from the check.
        if (site.isString() && site.asString().find('\0') == std::string::npos &&
            ToAddress(site.asString(), port, check))
            servers.push_back(IpPortPair{site.asString(), port});
    }
    return true;
}

bool UdtRelayDaemon::UsableServerAddress(const sockaddr_in& address, bool allowLoopback)
{
    const uint32_t ip = ntohl(address.sin_addr.s_addr);
    if (address.sin_port == 0)
        return false;
    if ((ip >> 24) == 0 || ip == INADDR_BROADCAST || IN_MULTICAST(ip) || IN_EXPERIMENTAL(ip))
        return false;
    if ((ip >> 24) == 127)
        return allowLoopback;
    return true;
}

// `address` is written only on success, so a caller can go on trying datagrams with the same
// variable. The code and the random fields tie a reply to one request; a late answer to another
// request fails on them.
bool UdtRelayDaemon::ParseEchoReply(const uint8_t* datagram, size_t size, uint32_t code, uint16_t random1,
                                    uint16_t random2, uint16_t random3, bool allowLoopback, sockaddr_in& address)
{
    if (size != kCommandSize)
        return false;
    command_t reply;
    memcpy(&reply, datagram, sizeof(reply));
    if (!CommandHandler::get(reply) || reply.code != code || reply.random1 != random1 || reply.random2 != random2 ||
        reply.random3 != random3)
        return false;
    sockaddr_in found;
    memset(&found, 0, sizeof(found));
    found.sin_family = AF_INET;
    // The payload holds four address bytes and then two port bytes, already in network order, so
    // they are copied without conversion. Port bytes 0x04 0xD2 mean 4 * 256 + 210 = 1234.
    memcpy(&found.sin_addr.s_addr, reply.payload, 4);
    memcpy(&found.sin_port, reply.payload + 4, 2);
    if (!UsableServerAddress(found, allowLoopback))
        return false;
    address = found;
    return true;
}

// Sends one request to each listed server and takes the first valid answer; the others are not
// awaited. Requests are not repeated, so the wait ends with a reply, a receive error or the end of
// the budget.
int UdtRelayDaemon::GetRemoteServerAddress(sockaddr_in& address, int localPort, const std::vector<IpPortPair>& servers,
                                           const std::string& serverId, bool request, const sockaddr_in* punch)
{
    if (!CheckPoint())
        return -1;
    command_t sent;
    if (!CommandHandler::set(sent, request ? COMMAND_REQUEST : COMMAND_NO_REQUEST, serverId.data(), serverId.size(),
                             COMMAND_OPTION_ENCIPHERED))
        return -1;
    // What a reply must echo, in host order.
    const uint32_t code = ntohl(sent.code);
    const uint16_t r1 = ntohs(sent.random1);
    const uint16_t r2 = ntohs(sent.random2);
    const uint16_t r3 = ntohs(sent.random3);

    std::vector<sockaddr_in> targets;
    for (const IpPortPair& server : servers) {
        sockaddr_in addr;
        if (ToAddress(server.ip, server.port, addr))
            targets.push_back(addr);
    }

    const int fd = Socket::create_udp_socket(localPort, true);
    if (fd < 0) {
        code_ = RELAYDAEMON_CODE_SOCKET;
        return -1;
    }
    if (punch != nullptr) {
        // With a time-to-live of 3 the datagram can open a mapping in the local NAT, yet is
        // dropped by the third router if the server is further away. Up to three sends are tried,
        // until the system accepts one.
        Socket::set_ip_ttl(fd, 3);
        for (int tries = 0; tries < 3; ++tries) {
            if (::sendto(fd, "", 0, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(punch), sizeof(*punch)) == 0)
                break;
        }
        // Restored before the requests go out on the same socket; with 3 hops they would rarely
        // reach an echo server.
        Socket::set_ip_ttl(fd, 64);
    }
    for (const sockaddr_in& target : targets)
        ::sendto(fd, &sent, sizeof(sent), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&target), sizeof(target));

    int result = -1;
    for (;;) {
        const int left = GetNextPreStartMsTimeout();
        if (left < 0) {
            code_ = RELAYDAEMON_CODE_BUDGET;
            break;
        }
        // Set anew on each pass from the time left, so a stream of unrelated datagrams cannot
        // stretch the wait beyond the budget.
        Socket::set_recv_timeout(fd, std::max(left, 1));
        // One byte more than a valid reply: recvfrom cuts off what does not fit, so with an exact
        // buffer an oversized datagram would look the right size. Here it yields kCommandSize + 1
        // and is refused.
        uint8_t datagram[kCommandSize + 1];
        sockaddr_in from;
        socklen_t fromLen = sizeof(from);
        const ssize_t n =
            ::recvfrom(fd, datagram, sizeof(datagram), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            code_ = RELAYDAEMON_CODE_NO_ECHO;
            break;
        }
        if (fromLen != sizeof(from) || from.sin_family != AF_INET)
            continue;
        // Both sides are in network order, so they compare directly. The port must match as well
        // as the address.
        const bool listed = std::any_of(targets.begin(), targets.end(), [&](const sockaddr_in& t) {
            return t.sin_addr.s_addr == from.sin_addr.s_addr && t.sin_port == from.sin_port;
        });
        if (!listed)
            continue;
        // An invalid reply is skipped and does not end the wait, so a genuine one may still follow
        // it.
        if (!ParseEchoReply(datagram, static_cast<size_t>(n), code, r1, r2, r3, config_.allow_loopback_server,
                            address))
            continue;
        result = 0;
        break;
    }
    ::close(fd);
    return result;
}

// Returns 0 whatever ends the loop: a stop, the idle limit, a lost link or an epoll error.
// PostStop tells the first two apart by their flags.
int UdtRelayDaemon::EventLoop(const RELAYDAEMON_OPTIONS& options)
{
    auto stamp = std::chrono::steady_clock::now();
    idleSec_ = 0;
    std::set<UDTSOCKET> udtRead;
    std::set<UDTSOCKET> udtWrite;
    std::set<SYSSOCKET> sysRead;
    std::set<SYSSOCKET> sysWrite;
    for (;;) {
        udtRead.clear();
        udtWrite.clear();
        sysRead.clear();
        sysWrite.clear();
        // Wakes at least once a second even without traffic, so a stop request and the idle limit
        // are noticed within about that time.
        const int n = UDT::epoll_wait(epoll_, &udtRead, &udtWrite, 1000, &sysRead, &sysWrite);
        if (n <= 0 && UDT::getlasterror_code() != CUDTException::ETIMEOUT)
            break;
        if (stop_)
            break;
        if (CheckIdleTimeout()) {
            idleExpired_ = true;
            break;
        }
        // The handlers drop a broken link from the registry and do not end the loop themselves;
        // its absence is noticed here in the next round.
        if (agent_->GetUdtRelayClient(link_) == nullptr)
            break;

        bool worked = false;
        // The sets hold bare descriptors, and a handler may remove clients that still appear in a
        // later set. Each one is therefore looked up again just before use, and those that are
        // gone are skipped. Accepting a connection does not by itself count as work for the idle
        // clock.
        for (SYSSOCKET fd : sysRead) {
            if (fd == listener_) {
                Accept(options);
            } else if (TcpPeerClient* client = agent_->GetTcpPeerClient(fd)) {
                HandleTcpRead(client);
                worked = true;
            }
        }
        for (SYSSOCKET fd : sysWrite) {
            if (TcpPeerClient* client = agent_->GetTcpPeerClient(fd)) {
                HandleTcpWrite(client);
                worked = true;
            }
        }
        for (UDTSOCKET u : udtRead) {
            if (UdtRelayClient* link = agent_->GetUdtRelayClient(u)) {
                HandleUdtRead(link);
                worked = true;
            }
        }
        for (UDTSOCKET u : udtWrite) {
            if (UdtRelayClient* link = agent_->GetUdtRelayClient(u)) {
                HandleUdtWrite(link);
                worked = true;
            }
        }

        const auto now = std::chrono::steady_clock::now();
        if (worked) {
            stamp = now;
            idleSec_ = 0;
        } else {
            const auto whole = std::chrono::duration_cast<std::chrono::seconds>(now - stamp);
            // Only whole seconds are counted, and the stamp moves by the same amount, so fractions
            // are not lost. With the stamp at 10.0 s and the time at 12.7 s, idleSec_ grows by 2
            // and the stamp becomes 12.0 s.
            if (whole.count() > 0) {
                idleSec_ += static_cast<int>(whole.count());
                stamp += whole;
            }
        }
    }
    return 0;
}

void UdtRelayDaemon::Accept(const RELAYDAEMON_OPTIONS& options)
{
    // The connection must be non-blocking: HandleTcpRead reads in a loop until nothing is left,
    // and a blocking socket would hold up the whole session there.
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    if (config_.accept_peer && !config_.accept_peer(fd)) {
        ::close(fd);
        return;
    }
    UdtRelayClient* link = agent_->GetUdtRelayClient(link_);
    uint16_t session = 0;
    // Ids of live sessions are never handed out again: the server's data for
    // one would reach another connection.
    if (link == nullptr ||
        !PickSessionId(nextSession_, [link](uint16_t id) { return link->SessionInUse(id); }, session)) {
        ::close(fd);
        return;
    }
    // PreStart has refused services outside 0 to kRelayMaxService, so the value survives the
    // narrowing.
    const uint8_t service = static_cast<uint8_t>(options.service_id);
    auto client = std::make_unique<TcpPeerClient>(fd, epoll_, session, service);
    // Kept because the unique_ptr is moved into the registry on the next line, while the flow
    // counter still needs the object.
    TcpPeerClient* peer = client.get();
    agent_->InsertTcpPeerClient(link, std::move(client));
    // Queued before the connection's first read, so the server learns of the session ahead of its
    // data. The frame is counted against the session like a data frame, hence the matching
    // IncSessionBuffer.
    link->QueueFrame(session, service, RELAY_FRAME_OPEN, nullptr, 0, session);
    link->IncSessionBuffer(peer);
}

void UdtRelayDaemon::HandleTcpRead(TcpPeerClient* client)
{
    const int fd = client->GetSockFd();
    UdtRelayClient* link = agent_->GetUdtRelayClientByTcpFd(fd);
    if (link == nullptr)
        return;
    uint8_t* payload = frame_ + kRelayHeaderSize;
    // One frame per read, as many reads as the session's flow counter
    // allows in this round: a round per frame would bound the rate by the
    // rounds the loop makes.
    while (!client->reading_paused) {
        const ssize_t n = ::recv(fd, payload, kRelayMaxPayload, 0);
        // End of stream or a real error ends the session. `client` must not be used after the
        // removal, so the method returns at once.
        if (n == 0 || (n < 0 && !WouldBlock(errno))) {
            agent_->RemoveTcpPeerClient(fd);
            return;
        }
        if (n < 0)
            return;
        link->QueueFrame(client->session(), client->service(), RELAY_FRAME_DATA, payload, static_cast<uint16_t>(n),
                         client->session());
        // One increment for each frame queued with this session as its last argument.
        // HandleUdtWrite takes it back once the frame has been sent in full; an unmatched call
        // would leave the counter wrong for the rest of the session.
        link->IncSessionBuffer(client);
    }
}

// Sends the queued server data to the local connection until the queue is empty or the socket
// takes no more. A partly sent buffer stays at the head with its offset advanced, so the next call
// continues at the right byte.
void UdtRelayDaemon::HandleTcpWrite(TcpPeerClient* client)
{
    const int fd = client->GetSockFd();
    UdtRelayClient* link = agent_->GetUdtRelayClientByTcpFd(fd);
    if (link == nullptr)
        return;
    while (BinaryBuffer* head = client->GetBuffer()) {
        const ssize_t n = Socket::my_send(fd, head->data.data() + head->sent, head->left());
        if (n < 0) {
            if (WouldBlock(errno))
                break;
            agent_->RemoveTcpPeerClient(fd);
            return;
        }
        if (static_cast<size_t>(n) == head->left()) {
            client->BufferDequeue();
        } else {
            client->BufferSent(static_cast<size_t>(n));
            break;
        }
    }
    // The server closed the session: it goes once what it sent is out.
    if (client->closing && client->BufferQueueEmpty()) {
        agent_->RemoveTcpPeerClient(fd);
        return;
    }
    // Reached only while the client still exists; it tells the link that the queue may have room
    // again.
    link->TcpQueueShrank(client);
}

// Does one read from the link into its ring and then handles each frame the ring gives out. Once
// the link has been removed, neither it nor its ring may be touched, so both removals are followed
// by a return.
void UdtRelayDaemon::HandleUdtRead(UdtRelayClient* link)
{
    link->SetReady(true);
    const int n = link->ring().Read(link->GetSockFd());
    if (n > 0)
        rxBytes_ += static_cast<uint64_t>(n);
    if (n < 0) {
        agent_->RemoveUdtRelayClient(link);
        return;
    }
    udp_relay_header_t header;
    while (const uint8_t* payload = link->ring().Pop(header)) {
        TcpPeerClient* client = link->GetTcpPeerClientBySessionId(header.session);
        switch (header.type) {
        // Data for a session that is unknown or already closing is not delivered; the session is
        // torn down on the link instead.
        case RELAY_FRAME_DATA:
            if (client != nullptr && !client->closing)
                link->QueueToTcp(client, payload, header.length);
            else
                link->TcpTearDown(header.session, header.service);
            break;
        case RELAY_FRAME_CLOSE_LINK:
            agent_->RemoveUdtRelayClient(link);
            return;
        // Any type other than the two above ends its session. A session that is already gone needs
        // nothing more.
        default:
            if (client == nullptr)
                break;
            if (client->BufferQueueEmpty()) {
                agent_->RemoveTcpPeerClient(client);
            } else {
                // What the server sent before closing still reaches the
                // local side; nothing more is read from it.
                client->closing = true;
                // Stops the loop in HandleTcpRead. HandleTcpWrite then empties the queue and
                // removes the client.
                client->reading_paused = true;
                link->UpdateTcpMask(client);
            }
            break;
        }
    }
}

// Sends queued frames until the queue is empty or UDT takes no more. EASYNCSND only means that its
// send buffer is full; any other error drops the link, and the method returns without touching it
// again.
void UdtRelayDaemon::HandleUdtWrite(UdtRelayClient* link)
{
    const int fd = link->GetSockFd();
    while (BinaryBuffer* head = link->GetBuffer()) {
        const int n = UDT::send(fd, reinterpret_cast<const char*>(head->data.data() + head->sent),
                                static_cast<int>(head->left()), 0);
        if (n == UDT::ERROR) {
            if (UDT::getlasterror_code() == CUDTException::EASYNCSND)
                break;
            agent_->RemoveUdtRelayClient(link);
            return;
        }
        if (n <= 0)
            break;
        txBytes_ += static_cast<uint64_t>(n);
        if (static_cast<size_t>(n) < head->left()) {
            link->BufferSent(static_cast<size_t>(n));
            break;
        }
        // Copied out first, since the buffer is gone after the dequeue. Zero marks a frame that is
        // not counted against a session. The client may have closed while its frame was waiting,
        // so the look-up can find nothing.
        const uint16_t counted = head->session;
        link->BufferDequeue();
        if (counted != 0) {
            if (TcpPeerClient* client = link->GetTcpPeerClientBySessionId(counted))
                link->DescSessionBuffer(client);
        }
    }
    // Runs after each pass that keeps the link, so that the events watched for fit what is still
    // queued.
    link->UpdateLinkMask();
}

// Releases everything the session held, on the Start thread. Sockets go before the epoll, and each
// member is set to -1 so that the destructor does not close it again.
void UdtRelayDaemon::PostStop(int result)
{
    if (listener_ >= 0) {
        if (epoll_ >= 0)
            UDT::epoll_remove_ssock(epoll_, listener_);
        ::close(listener_);
        listener_ = -1;
    }
    tcpPort_ = -1;
    if (agent_) {
        agent_->RemoveUdtRelayClient(link_);
        agent_.reset();
        link_ = -1;
        udpPort_ = -1;
    } else if (link_ >= 0) {
        UDT::close(link_);
        link_ = -1;
    }
    if (epoll_ >= 0) {
        UDT::epoll_release(epoll_);
        epoll_ = -1;
    }
    // A stop request takes precedence over the idle limit. After a failed set-up with no stop none
    // of the branches applies, so the status and code of the failure stay readable.
    if (stop_) {
        Init(RELAYDAEMON_STATUS_STOPPED, RELAYDAEMON_CODE_NONE);
    } else if (idleExpired_) {
        Init(RELAYDAEMON_STATUS_STOPPED, RELAYDAEMON_CODE_IDLE);
    } else if (result == 0) {
        Init(RELAYDAEMON_STATUS_STOPPED, RELAYDAEMON_CODE_NONE);
    }
}

}  // namespace LibPunch

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// Every program that links this library (and so UDT) gets the list.
extern "C" const char* __tsan_default_suppressions()
{
    // The ThreadSanitizer runtime looks this function up by its plain C name, so it has to stay
    // outside the namespace and keep C linkage.
    return LibPunch::kUdtTsanSuppressions;
}
#endif
#endif
