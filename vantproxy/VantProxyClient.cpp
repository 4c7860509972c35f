// HTTP CONNECT proxy client: connection to the proxy, the chosen or
// automatic scheme, and the plain-function entry points.
#include "VantProxyClient.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

// Connects to a proxy, runs one authentication scheme on the socket and yields the open tunnel as
// a descriptor. ProxyClient keeps that socket in sock_ until Handover; the plain functions return
// it directly. Both resolve the host, open a non-blocking socket, wait for the connection and pick
// the handler by type from this table. Automatic mode runs the four schemes on four threads with a
// connection each, joins them in table order, keeps the first success and closes the others.
// SetInfo must come before Connect, and Handover after Connect has returned 0.
const VANTProxyAuthControl AuthControlList[4] = {
    {VANTPROXY_AUTH_NONE, "NO Auth", VANTProxyClientHandleNoAuth},
    {VANTPROXY_AUTH_BASIC, "BASIC Auth", VANTProxyClientHandleBASICAuth},
    {VANTPROXY_AUTH_NTLMV1, "NTLMv1 Auth", VANTProxyClientHandleNTLMv1Auth},
    {VANTPROXY_AUTH_NTLMV2, "NTLMv2 Auth", VANTProxyClientHandleNTLMv2Auth},
};

namespace {

const char* Str(const char* s) { return s ? s : ""; }

void ShutdownAndClose(int sock)
{
    if (sock < 0)
        return;
    // ENOTCONN is expected when the TCP connection was never established, so it is not logged; the
    // descriptor is closed in either case.
    if (shutdown(sock, SHUT_RDWR) != 0 && errno != ENOTCONN)
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_cpp [%d]shutdown error %s\n", __LINE__,
                        std::strerror(errno));
    close(sock);
}

// First IPv4 address of host; false when it cannot be resolved.
bool Resolve(const char* host, unsigned short port, struct sockaddr_in* out, const char* source)
{
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] %s [%d]getaddrinfo failed\n", source, __LINE__);
        return false;
    }
    bool found = false;
    for (struct addrinfo* ai = res; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(struct sockaddr_in)) {
            // The address is copied out before freeaddrinfo releases the list. getaddrinfo got no
            // service name, so the port is filled in here, in network byte order.
            std::memcpy(out, ai->ai_addr, sizeof(struct sockaddr_in));
            out->sin_port = htons(port);
            found = true;
            break;
        }
    }
    freeaddrinfo(res);
    if (!found)
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] %s [%d]Failed to resolve proxy\n", source, __LINE__);
    return found;
}

// IPv4 stream socket, SO_LINGER of 1 s, non-blocking; -1 on failure.
int NewProxySocket(const char* source, bool nodelay)
{
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] %s [%d]Cannot create proxy socket\n", source, __LINE__);
        return -1;
    }
    struct linger lg;
    lg.l_onoff = 1;
    lg.l_linger = 1;
    if (setsockopt(sock, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg)) != 0) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] %s [%d]Set linger failed\n", source, __LINE__);
        close(sock);
        return -1;
    }
    if (nodelay) {
        int on = 1;
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    }
    int flags = fcntl(sock, F_GETFL, 0);
    // F_SETFL replaces the whole set of flags, so O_NONBLOCK is added to those just read. It must
    // be on before connect, or the callers' poll timeouts would not bound the connection attempt.
    if (flags < 0 || fcntl(sock, F_SETFL, flags | O_NONBLOCK) != 0) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] %s [%d]Set non-blocking failed\n", source, __LINE__);
        close(sock);
        return -1;
    }
    return sock;
}

// The record borrows its strings from info, so info must stay alive until the handler returns. The
// workstation comes from info->host, a null info gives four empty strings, and the three NTLM
// flags start at 0.
void BuildAuthParam(PROXY_AUTH_INFO* info, PROXY_AUTH_PARAM* param)
{
    std::memset(param, 0, sizeof(*param));
    param->user = info ? Str(info->user) : "";
    param->password = info ? Str(info->password) : "";
    param->domain = info ? Str(info->domain) : "";
    param->workstation = info ? Str(info->host) : "";
}

}  // namespace

namespace VantProxy {

// Starting result_ and sock_ at -1 makes an attempt that never ran count as failed, with nothing
// to close.
ProxyClient::ProxyClient()
    : auth_type_(VANTPROXY_AUTH_NONE),
      server_(nullptr),
      target_(nullptr),
      auth_(nullptr),
      sock_(-1),
      thread_(),
      result_(-1)
{
}

ProxyClient::~ProxyClient() { Close(); }

// Resetting sock_ makes a second call harmless; by then the same number could belong to another
// descriptor of the process.
void ProxyClient::Close()
{
    ShutdownAndClose(sock_);
    sock_ = -1;
}

// Keeps the pointers but copies auth_type. A later change to auth->auth_type therefore needs
// another SetInfo, while the strings are read when Connect runs. Without auth the scheme is NONE.
void ProxyClient::SetInfo(PROXY_SERVER_INFO* server, PROXY_TARGET_INFO* target, PROXY_AUTH_INFO* auth)
{
    server_ = server;
    target_ = target;
    auth_ = auth;
    auth_type_ = auth ? auth->auth_type : VANTPROXY_AUTH_NONE;
}

// Clearing sock_ transfers ownership: Close and the destructor then find -1 and leave the caller's
// socket open.
int ProxyClient::Handover()
{
    int s = sock_;
    sock_ = -1;
    return s;
}

int ProxyClient::CheckParameters()
{
    if (!server_) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_cpp [%d]proxy not set\n", __LINE__);
        return -1;
    }
    if (!server_->host || !*server_->host) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_cpp [%d]proxy ip is not set\n", __LINE__);
        return -1;
    }
    if (server_->port == 0) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_cpp [%d]proxy port is not valid: '%u'\n",
                        __LINE__, static_cast<unsigned>(server_->port));
        return -1;
    }
    if (!target_) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_cpp [%d]target not set\n", __LINE__);
        return -1;
    }
    if (!target_->host || !*target_->host) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_cpp [%d]target ip is not set\n", __LINE__);
        return -1;
    }
    if (target_->port == 0) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_cpp [%d]target port is not valid: '%u'\n",
                        __LINE__, static_cast<unsigned>(target_->port));
        return -1;
    }
    return 0;
}

int ProxyClient::CreateSocket()
{
    sock_ = NewProxySocket("lib/vantproxyclient_cpp", false);
    return sock_ < 0 ? -1 : 0;
}

// A failure leaves sock_ open; the next Connect that passes its parameter check, Close or the
// destructor closes it.
int ProxyClient::DoConnect(const struct sockaddr* address, socklen_t length, int seconds)
{
    if (connect(sock_, address, length) == 0)
        return 0;
    // On a non-blocking socket EINPROGRESS is the normal answer, and after EINTR the attempt also
    // goes on in the background, so both continue to the wait below.
    if (errno != EINPROGRESS && errno != EINTR) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_cpp [%d]Failed to connect '%d'\n",
                        __LINE__, errno);
        return -1;
    }
    // Slices of 0.8 s against a budget of seconds x 10^6 microseconds.
    long budget = static_cast<long>(seconds) * 1000000L;
    for (;;) {
        struct pollfd pfd;
        pfd.fd = sock_;
        pfd.events = POLLOUT;
        pfd.revents = 0;
        int r = poll(&pfd, 1, 800);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_cpp [%d]Select failed\n", __LINE__);
            return -1;
        }
        if (r == 0) {
            // Only waits that end empty are charged. With 10 seconds the budget of 10,000,000
            // drops by 800,000 twelve times to 400,000, and the thirteenth empty wait fails, after
            // about 10.4 s.
            if (budget >= 800000L) {
                budget -= 800000L;
                continue;
            }
            PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_cpp [%d]Select timed out\n", __LINE__);
            return -1;
        }
        int err = 0;
        socklen_t len = sizeof(err);
        // poll also reports the socket as ready when the connection was refused, so SO_ERROR has
        // to tell success from failure.
        if (getsockopt(sock_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
            PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_cpp [%d]Failed to getsockopt for SO_ERROR\n",
                            __LINE__);
            return -1;
        }
        if (err != 0) {
            PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_cpp [%d]Select failed since SO_ERROR = '%d'\n",
                            __LINE__, err);
            return -1;
        }
        return 0;
    }
}

// The name is resolved before the socket is created, so a failed lookup leaves nothing to close.
// CheckParameters must have passed, as server_ is used unchecked.
int ProxyClient::ConnectToProxy(int seconds)
{
    struct sockaddr_in addr;
    if (!Resolve(server_->host, server_->port, &addr, "lib/vantproxyclient_cpp"))
        return -1;
    if (CreateSocket() != 0)
        return -1;
    if (DoConnect(reinterpret_cast<const struct sockaddr*>(&addr), sizeof(addr), seconds) != 0) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_cpp [%d]Failed to DoConnect()\n", __LINE__);
        return -1;
    }
    return 0;
}

// Every path also stores its outcome in result_. After a failed handshake sock_ still holds the
// open socket, so Handover is meant for a return of 0 only.
int ProxyClient::Connect()
{
    if (CheckParameters() != 0) {
        result_ = -1;
        return -1;
    }
    // Drops the socket of an earlier Connect, which would otherwise be overwritten and leaked. It
    // comes after the check, so bad parameters leave that socket untouched.
    Close();
    if (auth_type_ == VANTPROXY_AUTH_AUTO) {
        result_ = HandleAutoAuth();
        return result_;
    }
    if (ConnectToProxy(10) != 0) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT,
                        "[ERROR] lib/vantproxyclient_cpp [%d]Failed to establish a connection to proxy\n", __LINE__);
        result_ = -1;
        return -1;
    }
    PROXY_AUTH_PARAM param;
    BuildAuthParam(auth_, &param);
    VANTProxyAuthHandler handler = nullptr;
    for (const VANTProxyAuthControl& row : AuthControlList)
        if (row.type == auth_type_)
            handler = row.handler;
    if (!handler) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_cpp [%d]Invalid auth type: %d\n", __LINE__,
                        auth_type_);
        result_ = -1;
        return -1;
    }
    int rc = handler(sock_, &param, target_);
    if (rc < 0) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_cpp [%d]Auth failed; rc='%d'; auth_type = '%d'\n",
                        __LINE__, rc, auth_type_);
        result_ = -1;
        return -1;
    }
    result_ = 0;
    return 0;
}

// HandleAutoAuth reads result_ only after pthread_join, which makes this thread's writes visible,
// so no lock is needed.
void ProxyClient::RunProxyAuth(ProxyClient* client)
{
    client->result_ = client->Connect();
}

namespace {

void* RunProxyAuthThread(void* arg)
{
    ProxyClient::RunProxyAuth(static_cast<ProxyClient*>(arg));
    return nullptr;
}

}  // namespace

// Runs four complete clients side by side, each with its own socket and credentials record. They
// live on this stack, so every started thread must be joined before returning, and the call lasts
// as long as the slowest attempt. server_, target_ and the credential strings are shared and must
// not change meanwhile.
int ProxyClient::HandleAutoAuth()
{
    PROXY_PRINT_MSG(6, VANTPROXY_COMPONENT, "[INFO]lib/vantproxyclient_cpp [%d]ProxyClient::HandleAutoAuth entering\n",
                    __LINE__);
    const int kAttempts = 4;
    ProxyClient attempts[kAttempts];
    PROXY_AUTH_INFO infos[kAttempts];
    bool started[kAttempts];
    for (int i = 0; i < kAttempts; ++i) {
        // Connect gets here only with auth_ set, because SetInfo picks NONE without it. The zeroed
        // record covers a direct call and turns into empty strings in BuildAuthParam.
        if (auth_)
            infos[i] = *auth_;
        else
            std::memset(&infos[i], 0, sizeof(infos[i]));
        // The index doubles as the scheme number 0 to 3. It must be set before SetInfo, which
        // copies it, and it is never AUTO, so an attempt cannot start threads of its own.
        infos[i].auth_type = i;
        attempts[i].SetInfo(server_, target_, &infos[i]);
        started[i] = pthread_create(&attempts[i].thread_, nullptr, RunProxyAuthThread, &attempts[i]) == 0;
    }
    bool taken = false;
    for (int i = 0; i < kAttempts; ++i) {
        if (started[i])
            pthread_join(attempts[i].thread_, nullptr);
        // The order of the table decides, not speed: if schemes 1 and 3 succeed, 1 is taken and 3
        // discarded even when 3 finished first.
        if (!started[i] || attempts[i].result_ != 0) {
            PROXY_PRINT_MSG(6, VANTPROXY_COMPONENT, "[INFO]lib/vantproxyclient_cpp [%d]Connect fail for auth type '%d'\n",
                            __LINE__, i);
        } else if (!taken) {
            PROXY_PRINT_MSG(6, VANTPROXY_COMPONENT, "[INFO]lib/vantproxyclient_cpp [%d]Use proxy auth '%d' as result\n",
                            __LINE__, i);
            sock_ = attempts[i].Handover();
            taken = true;
        } else {
            PROXY_PRINT_MSG(6, VANTPROXY_COMPONENT, "[INFO]lib/vantproxyclient_cpp [%d]Discard proxy auth '%d'\n",
                            __LINE__, i);
        }
        // Handover left -1 in the winner, so this closes only sockets that were not taken.
        attempts[i].Close();
    }
    return taken ? 0 : -1;
}

}  // namespace VantProxy

int HandleProxyAuthByProto(PROXY_TARGET_INFO* target, PROXY_SERVER_INFO* server, PROXY_AUTH_INFO* auth, int type)
{
    struct sockaddr_in addr;
    if (!server || !server->host || !Resolve(server->host, server->port, &addr, "lib/vantproxyclient")) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient [%d]Connect to proxy server phase1 failed\n",
                        __LINE__);
        return -1;
    }
    int sock = NewProxySocket("lib/vantproxyclient", true);
    bool connected = false;
    if (sock >= 0) {
        if (connect(sock, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)) == 0) {
            connected = true;
        } else if (errno == EINPROGRESS) {
            // Up to six waits of 2 s, about 12 s in all. Unlike in DoConnect, an interrupted poll
            // uses up one of the waits.
            for (int wait = 0; wait < 6 && !connected; ++wait) {
                struct pollfd pfd;
                pfd.fd = sock;
                pfd.events = POLLOUT;
                pfd.revents = 0;
                int r = poll(&pfd, 1, 2000);
                if (r < 0 && errno == EINTR)
                    continue;
                if (r < 0)
                    break;
                if (r > 0) {
                    int err = 0;
                    socklen_t len = sizeof(err);
                    connected = getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
                    break;
                }
            }
        }
    }
    if (!connected) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient [%d]Connect to proxy server phase1 failed\n",
                        __LINE__);
        if (sock >= 0)
            close(sock);
        return -1;
    }
    VANTProxyAuthHandler handler = nullptr;
    for (const VANTProxyAuthControl& row : AuthControlList)
        if (row.type == type)
            handler = row.handler;
    // The type is looked up once the connection is up, so an unknown type with an unreachable
    // proxy yields -1, not -3.
    if (!handler) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient [%d]auth not support\n", __LINE__);
        close(sock);
        return -3;
    }
    PROXY_AUTH_PARAM param;
    BuildAuthParam(auth, &param);
    if (handler(sock, &param, target) < 0) {
        ShutdownAndClose(sock);
        return -2;
    }
    return sock;
}

void* ExecuteProxyAuthByType(void* arg)
{
    VANTProxyAuthAttempt* a = static_cast<VANTProxyAuthAttempt*>(arg);
    // The result is allocated before connecting, so running out of memory returns null without a
    // socket having been opened and lost.
    int* result = static_cast<int*>(std::malloc(sizeof(int)));
    if (result)
        *result = HandleProxyAuthByProto(a->target, a->server, a->auth, a->type);
    return result;
}

int VANTProxyTunnelOpen(PROXY_SERVER_INFO* server, PROXY_TARGET_INFO* target, PROXY_AUTH_INFO* auth)
{
    if (!server || !target || !auth || !server->host || !*server->host || !target->host || !*target->host ||
        !auth->user || !auth->password || !auth->domain || !auth->host) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient [%d]Bad parameter\n", __LINE__);
        return VANTPROXY_ERR_PARAM;
    }
    int fd = -1;
    if (auth->auth_type == VANTPROXY_AUTH_AUTO) {
        const int kRows = 4;
        VANTProxyAuthAttempt attempts[kRows];
        pthread_t threads[kRows];
        bool started[kRows];
        for (int i = 0; i < kRows; ++i) {
            // The attempts point at the same caller records, and each thread reads its array
            // element, so the array must stay in place until the joins below.
            attempts[i] = VANTProxyAuthAttempt{target, server, auth, AuthControlList[i].type};
            started[i] = pthread_create(&threads[i], nullptr, ExecuteProxyAuthByType, &attempts[i]) == 0;
        }
        for (int i = 0; i < kRows; ++i) {
            if (!started[i])
                continue;
            void* ret = nullptr;
            pthread_join(threads[i], &ret);
            int rc = ret ? *static_cast<int*>(ret) : -1;
            std::free(ret);
            // Keeps the first socket in table order, closes later ones and, until a success,
            // remembers the latest error. Results of -2, -1, 7 and 9 take fd through -2, -1 and 7,
            // and socket 9 is closed.
            if (rc >= 0 && fd < 0)
                fd = rc;
            else if (rc >= 0)
                VANTProxyTunnelClose(rc);
            else if (fd < 0)
                fd = rc;
        }
    } else {
        fd = HandleProxyAuthByProto(target, server, auth, auth->auth_type);
    }
    // Each failure code becomes -2 for the caller; the original value appears only in the log.
    if (fd < 0) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient [%d]authentication for (%d) fail,ret = %d\n",
                        __LINE__, auth->auth_type, fd);
        return -2;
    }
    return fd;
}

void VANTProxyTunnelClose(int sock)
{
    ShutdownAndClose(sock);
}
