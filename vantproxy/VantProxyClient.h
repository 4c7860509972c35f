// HTTP CONNECT proxy client: opens a TCP connection to a target through an
// HTTP proxy, authenticating with no credentials, Basic, NTLMv1 or NTLMv2, or
// trying all four at once, and hands the connected socket to the caller.
//
// Usage: ProxyClient c; c.SetInfo(&server, &target, &auth); if (c.Connect() == 0)
// fd = c.Handover();  The records are the caller's and must outlive Connect.
// The handed-over socket is connected, non-blocking, with SO_LINGER of 1 s,
// and positioned at the first byte from the target.
//
// Thread safety: one ProxyClient per thread. The automatic mode starts four
// threads and joins them all before Connect returns.
#ifndef LOFTRA_VANTPROXY_CLIENT_H
#define LOFTRA_VANTPROXY_CLIENT_H

#include <pthread.h>
#include <sys/socket.h>

#include "VantProxyAuth.h"

// Authentication types of PROXY_AUTH_INFO::auth_type.
enum {
    VANTPROXY_AUTH_NONE = 0,
    VANTPROXY_AUTH_BASIC = 1,
    VANTPROXY_AUTH_NTLMV1 = 2,
    VANTPROXY_AUTH_NTLMV2 = 3,
    // The four schemes in parallel; the first success in the order 0..3 wins.
    VANTPROXY_AUTH_AUTO = 4,
};

typedef int (*VANTProxyAuthHandler)(int sock, PROXY_AUTH_PARAM* auth, PROXY_TARGET_INFO* target);

struct VANTProxyAuthControl {
    int type;
    const char* name;
    VANTProxyAuthHandler handler;
};

// One row per scheme 0 to 3: "NO Auth", "BASIC Auth", "NTLMv1 Auth", "NTLMv2 Auth".
extern const VANTProxyAuthControl AuthControlList[4];

namespace VantProxy {

class ProxyClient {
public:
    ProxyClient();
    // Shuts down and closes a socket that was not handed over.
    ~ProxyClient();
    ProxyClient(const ProxyClient&) = delete;
    ProxyClient& operator=(const ProxyClient&) = delete;

    void Close();
    void SetInfo(PROXY_SERVER_INFO* server, PROXY_TARGET_INFO* target, PROXY_AUTH_INFO* auth);
    // 0 with the socket held by the client, or -1 (the reason is logged).
    int Connect();
    // The socket; the caller owns it from now on. -1 when there is none.
    int Handover();

    int CheckParameters();
    int CreateSocket();
    int ConnectToProxy(int seconds);
    int DoConnect(const struct sockaddr* address, socklen_t length, int seconds);
    int HandleAutoAuth();
    // Thread body of one automatic-mode attempt.
    static void RunProxyAuth(ProxyClient* client);

    int result() const { return result_; }

private:
    int auth_type_;
    PROXY_SERVER_INFO* server_;
    PROXY_TARGET_INFO* target_;
    PROXY_AUTH_INFO* auth_;
    int sock_;
    pthread_t thread_;  // the thread of an automatic-mode attempt
    int result_;
};

}  // namespace VantProxy

// Plain-function form of the whole service: the connected socket, -6 for bad
// parameters, or -2 when authentication failed.
int VANTProxyTunnelOpen(PROXY_SERVER_INFO* server, PROXY_TARGET_INFO* target, PROXY_AUTH_INFO* auth);
void VANTProxyTunnelClose(int sock);

// One connection plus one scheme: the socket, -1 (no connection), -2 (the
// scheme failed) or -3 (no such scheme).
int HandleProxyAuthByProto(PROXY_TARGET_INFO* target, PROXY_SERVER_INFO* server, PROXY_AUTH_INFO* auth, int type);

struct VANTProxyAuthAttempt {
    PROXY_TARGET_INFO* target;
    PROXY_SERVER_INFO* server;
    PROXY_AUTH_INFO* auth;
    int type;
};
// Thread body: HandleProxyAuthByProto's result in a new int (caller frees).
void* ExecuteProxyAuthByType(void* attempt);

#endif  // LOFTRA_VANTPROXY_CLIENT_H
