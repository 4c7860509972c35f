// The CONNECT exchange: request, response handling and the four schemes.
#include <openssl/crypto.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "VantProxyAuth.h"

namespace {

// The timeout handed to each send and each body drain here; reading the status line and the
// headers takes none from this file.
const int kIoSeconds = 10;
// Size of the stack buffers a request is built in, terminating NUL included. A request that does
// not fit is refused whole, because a truncated one would lack the empty line that ends it.
const size_t kRequestMax = 8192;

// Owns one response's header nodes and frees them on each way out of the scope that declared it.
// It is passed by reference only: a copy would hand the same nodes to two destructors.
struct HeaderList {
    VANTProxyHttpHdr* head = nullptr;
    VANTProxyHttpHdr* tail = nullptr;
    ~HeaderList() { VANTProxyClientHttpHdrListFree(&head, &tail); }
};

// A Content-Length value: digits only. -1 when it is no such number (or an
// absurd one): the answer is then refused rather than guessed at.
long ParseContentLength(const char* value)
{
    // A missing or empty value is refused here; otherwise the loop would not run and "" would
    // count as an explicit length of 0.
    if (!value || !*value)
        return -1;
    long n = 0;
    for (const char* p = value; *p; ++p) {
        if (*p < '0' || *p > '9')
            return -1;
        // Builds the value digit by digit: "120" gives 1, 12, 120. The limit is tested after each
        // digit, so n stops growing just past kVantProxyMaxBody and a very long digit string
        // cannot overflow the long. The value returned then is one above the limit, which
        // ReadResponse refuses along with -1.
        n = n * 10 + (*p - '0');
        if (n > kVantProxyMaxBody)
            return kVantProxyMaxBody + 1;
    }
    return n;
}

// Status line and headers of one response, then its body drained. Returns
// the status code, or -1 (after logging) when anything was unreadable.
int ReadResponse(int sock, HeaderList& headers)
{
    // The order is fixed by the stream: status line, then headers, then body. Each step consumes
    // its part of the socket, so none can be skipped or repeated. Draining matters for NTLM, whose
    // second request goes out on this same socket: leftover body bytes would be read as the next
    // status line.
    int code = VANTProxyGetHttpResponseCode(sock);
    if (code < 0) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_auth [%d]Get http response code failed, %d\n",
                        __LINE__, code);
        return -1;
    }
    PROXY_PRINT_MSG(4, VANTPROXY_COMPONENT, "[WARN]lib/vantproxyclient_auth [%d]Response code = %d\n", __LINE__, code);
    if (VANTProxyClientParseHttpHeader(sock, &headers.head, &headers.tail) != 0) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_auth [%d]Pasing http header failed\n",
                        __LINE__);
        return -1;
    }
    // A 2xx answer to CONNECT has no body: what follows it comes from the
    // target and must be left on the socket.
    if (code >= 200 && code < 300)
        return code;
    VANTProxyHttpHdr* length = VANTProxyClientHttpHdrListGetNextEntryByKey(headers.head, "Content-Length", nullptr);
    if (length) {
        long n = ParseContentLength(length->value);
        if (n < 0 || n > kVantProxyMaxBody) {
            PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_auth [%d]Bad Content-Length\n",
                            __LINE__);
            return -1;
        }
        // An explicit length of 0 means no body at all. A body cut short
        // (proxies close after an error page) does not change the answer.
        if (n > 0)
            VANTProxyClientClearHttpContentByLength(sock, n, kIoSeconds);
    } else if (VANTProxyClientHttpHdrListGetNextEntryByKey(headers.head, "Content-Type", nullptr)) {
        // With no Content-Length, a Content-Type header is taken as the sign that a body follows,
        // so the drain is called without a known length. With neither header nothing is read,
        // which avoids waiting for a body that was not announced.
        VANTProxyClientClearHttpContentByLength(sock, 0, kIoSeconds);
    }
    return code;
}

// The length comes from strlen, so the text must be NUL-terminated; the terminator itself is not
// sent.
bool SendText(int sock, const char* text)
{
    return VANTProxyClientPacketSend(sock, text, static_cast<int>(std::strlen(text)), kIoSeconds) == 0;
}

// Request head plus "Proxy-Authorization: <scheme> <credentials>" and the
// empty line; false when it does not fit the request buffer.
bool BuildAuthRequest(char* buf, size_t size, PROXY_TARGET_INFO* target, const char* scheme, const char* credentials)
{
    // The head is built in a buffer of its own because snprintf must not read from the buffer it
    // writes to. It ends after its last header line with no empty line, which is what lets
    // Proxy-Authorization follow it.
    char head[kRequestMax];
    if (!VANTProxyBuildRequestHead(head, sizeof(head), target))
        return false;
    int n = std::snprintf(buf, size, "%sProxy-Authorization: %s %s\r\n\r\n", head, scheme, credentials);
    // snprintf returns the length it wanted to write, so a result equal to or above size means
    // truncation. With 8192 bytes the longest accepted request is 8191 characters plus the NUL.
    return n > 0 && static_cast<size_t>(n) < size;
}

// The second NTLM exchange after a 407 to the negotiate request.
int NtlmPhase2(int sock, PROXY_TARGET_INFO* target, PROXY_AUTH_PARAM* auth, HeaderList& first)
{
    VANTProxyHttpHdr* node = nullptr;
    const char* encoded = nullptr;
    // A proxy may send several Proxy-Authenticate headers, one per scheme, so the search resumes
    // from the last node until one matches. The blank in "NTLM " is part of the match: a bare
    // "NTLM" carries no challenge and is passed over. encoded points into first's node, so that
    // list must outlive the decoding.
    while ((node = VANTProxyClientHttpHdrListGetNextEntryByKey(first.head, "Proxy-Authenticate", node))) {
        if (std::strncmp(node->value, "NTLM ", 5) == 0) {
            encoded = node->value + 5;
            break;
        }
    }
    if (!encoded) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT,
                        "[ERROR] lib/vantproxyclient_auth [%d]No NTLM Proxy-Authenticate, NTLM not supported?\n",
                        __LINE__);
        return -1;
    }
    unsigned char* challenge = nullptr;
    int clen = VantProxy::FromBase64(&challenge, encoded);
    if (clen < 0) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_auth [%d]Decode challenge from base64 failed\n",
                        __LINE__);
        return -1;
    }
    // A decoded challenge below 32 bytes is refused before it reaches the type 3 calculation.
    if (clen < 32) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT,
                        "[ERROR] lib/vantproxyclient_auth [%d]Proxy server returning invalid challenge!\n", __LINE__);
        std::free(challenge);
        return -1;
    }
    unsigned char* type3 = nullptr;
    int t3len = VANTProxyClientNTLMResponseType3Cal(&type3, challenge, clen, auth);
    // Freed before the result is tested, so success and failure both release it.
    std::free(challenge);
    if (t3len < 0) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_auth [%d]create type 3 message failed\n",
                        __LINE__);
        return -1;
    }
    char* text = nullptr;
    int tlen = VantProxy::ToBase64(&text, type3, t3len);
    // The type 3 message is derived from the user's credentials, so it is wiped before its memory
    // goes back to the heap. OPENSSL_cleanse is used because a plain memset before free may be
    // optimised away.
    OPENSSL_cleanse(type3, static_cast<size_t>(t3len));
    std::free(type3);
    if (tlen < 0) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_auth [%d]Encode type3 to base64 failed\n",
                        __LINE__);
        return -1;
    }
    char request[kRequestMax];
    bool built = BuildAuthRequest(request, sizeof(request), target, "NTLM", text);
    std::free(text);
    if (!built || !SendText(sock, request)) {
        OPENSSL_cleanse(request, sizeof(request));
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_auth [%d]send fail\n", __LINE__);
        return -1;
    }
    OPENSSL_cleanse(request, sizeof(request));

    // A fresh list keeps the second answer's headers apart from the first's, which the caller
    // still owns.
    HeaderList second;
    int code = ReadResponse(sock, second);
    if (code == 200) {
        PROXY_PRINT_MSG(4, VANTPROXY_COMPONENT, "[WARN]lib/vantproxyclient_auth [%d]Connection establish OK\n",
                        __LINE__);
        return 0;
    }
    // A negative code was already logged by ReadResponse, so only real status codes are reported
    // as unhandled below.
    if (code == 407)
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_auth [%d]phase 2 transaction failed\n",
                        __LINE__);
    else if (code >= 0)
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_auth [%d]Unhandled response code: %d\n",
                        __LINE__, code);
    PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_auth [%d]handle pahse 2 http auth failed\n",
                    __LINE__);
    return -1;
}

// The bytes are compared as unsigned, so those from 0x80 up pass instead of looking negative and
// falling under the blank test. "a b" is refused for its 0x20, and a host holding CR or LF for the
// same comparison.
bool SafeHost(const char* host)
{
    // The host goes into the request line: no blank or control character
    // may let it add lines of its own.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(host); *p; ++p)
        if (*p <= ' ' || *p == 0x7F)
            return false;
    return true;
}

}  // namespace

// Writes the CONNECT line and the fixed headers, leaving out the closing empty line so that
// callers can add an authorization header or end the request. Host "nas" with port 443 starts
// "CONNECT nas:443 HTTP/1.1". Returns false on a null argument, a refused host or truncation, and
// buf must not be sent then.
bool VANTProxyBuildRequestHead(char* buf, size_t size, const PROXY_TARGET_INFO* target)
{
    if (!buf || !target || !target->host || !SafeHost(target->host))
        return false;
    int n = std::snprintf(buf, size,
                          "CONNECT %s:%d HTTP/1.1\r\nProxy-Connection: Keep-Alive\r\nHost: %s:%d\r\nContent-Length: 0\r\n",
                          target->host, target->port, target->host, target->port);
    return n > 0 && static_cast<size_t>(n) < size;
}

// Judges the answer to a request already sent. A 200 is success under whatever scheme, so a proxy
// that accepts the NTLM negotiate request at once needs no second phase. A 407 is final for no
// authentication and for Basic; for NTLM it carries the challenge and leads to NtlmPhase2. auth
// may be null only with VANTPROXY_SCHEME_NONE.
int VANTProxyClientHandleHttpResponse(int scheme, int sock, PROXY_TARGET_INFO* target, PROXY_AUTH_PARAM* auth)
{
    if (!target || !target->host || (scheme != VANTPROXY_SCHEME_NONE && !auth))
        return VANTPROXY_ERR_PARAM;
    // Lives until this function returns, because NtlmPhase2 reads the challenge from these nodes.
    HeaderList headers;
    int code = ReadResponse(sock, headers);
    if (code < 0)
        return VANTPROXY_ERR_READ;
    if (code == 200) {
        PROXY_PRINT_MSG(4, VANTPROXY_COMPONENT, "[WARN]lib/vantproxyclient_auth [%d]Connection establish OK\n",
                        __LINE__);
        return VANTPROXY_OK;
    }
    if (code != 407) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_auth [%d]Unhandled response code: %d\n",
                        __LINE__, code);
        return VANTPROXY_ERR_STATUS;
    }
    switch (scheme) {
    case VANTPROXY_SCHEME_NONE:
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT,
                        "[ERROR] lib/vantproxyclient_auth [%d]Peer proxy server need authentication\n", __LINE__);
        return VANTPROXY_ERR_AUTH_NEEDED;
    case VANTPROXY_SCHEME_BASIC:
        // The credentials went out with the first request, so a 407 here means they were refused,
        // and sending them again would bring nothing new.
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT,
                        "[ERROR] lib/vantproxyclient_auth [%d]Basic proxy auth failed, Not support basic auth?\n",
                        __LINE__);
        return VANTPROXY_ERR_AUTH_NEEDED;
    default:
        if (NtlmPhase2(sock, target, auth, headers) != 0) {
            PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_auth [%d]NTLM auth failed\n",
                            __LINE__);
            return VANTPROXY_ERR_NTLM_PHASE2;
        }
        return VANTPROXY_OK;
    }
}

// Run before anything is sent by the schemes that carry credentials. Host and user must be
// non-empty; password, domain and workstation must only be non-null, so empty strings are accepted
// for them. Returns 0 when all hold.
int auth_parameter_valid_check(PROXY_AUTH_PARAM* auth, PROXY_TARGET_INFO* target)
{
    if (!target || !target->host || !*target->host)
        return VANTPROXY_ERR_PARAM;
    if (!auth || !auth->user || !*auth->user) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_auth [%d]Need specified user name\n",
                        __LINE__);
        return VANTPROXY_ERR_PARAM;
    }
    if (!auth->password || !auth->domain || !auth->workstation) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_auth [%d]Need specified password\n",
                        __LINE__);
        return VANTPROXY_ERR_PARAM;
    }
    return 0;
}

int VANTProxyClientHandleNoAuth(int sock, PROXY_AUTH_PARAM* /*auth*/, PROXY_TARGET_INFO* target)
{
    char request[kRequestMax];
    // Two bytes are held back for the closing line break: the head may fill 8189 characters plus
    // NUL, and after the strcat the request is at most 8191 plus NUL, exactly the buffer.
    if (!VANTProxyBuildRequestHead(request, sizeof(request) - 2, target)) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_auth [%d]Send proxy connect request failed\n",
                        __LINE__);
        return -1;
    }
    std::strcat(request, "\r\n");
    if (!SendText(sock, request)) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_auth [%d]Send failed\n", __LINE__);
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_auth [%d]Send proxy connect request failed\n",
                        __LINE__);
        return -1;
    }
    if (VANTProxyClientHandleHttpResponse(VANTPROXY_SCHEME_NONE, sock, target, nullptr) < 0) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_auth [%d]Hanlde http response failed\n",
                        __LINE__);
        return -1;
    }
    return 0;
}

// Sends the credentials with the first CONNECT instead of waiting for a 407. Returns the parameter
// check's code, -1 when the request could not be built or sent, -2 when the proxy's answer was not
// a success, and 0 once the tunnel stands.
int VANTProxyClientHandleBASICAuth(int sock, PROXY_AUTH_PARAM* auth, PROXY_TARGET_INFO* target)
{
    int rc = auth_parameter_valid_check(auth, target);
    if (rc != 0)
        return rc;
    // Basic credentials are "user:password" in base64: "user:pw" becomes "dXNlcjpwdw==".
    std::string pair = std::string(auth->user) + ":" + auth->password;
    char* encoded = nullptr;
    int n = VantProxy::ToBase64(&encoded, reinterpret_cast<const unsigned char*>(pair.data()),
                                static_cast<int>(pair.size()));
    // The plain text is wiped as soon as it is encoded. The pair holds at least the colon, so
    // &pair[0] is valid.
    OPENSSL_cleanse(&pair[0], pair.size());
    char request[kRequestMax];
    // The test of n comes first so that a failed encoding is not formatted into the request.
    bool built = n >= 0 && BuildAuthRequest(request, sizeof(request), target, "Basic", encoded);
    if (encoded) {
        OPENSSL_cleanse(encoded, std::strlen(encoded));
        std::free(encoded);
    }
    if (!built) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_auth [%d]Compute basic auth data failed\n",
                        __LINE__);
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_auth [%d]Send basic req failed\n",
                        __LINE__);
        return -1;
    }
    // The result is kept in a variable so that the request, which holds the encoded password, is
    // wiped whether or not the send succeeded.
    bool sent = SendText(sock, request);
    OPENSSL_cleanse(request, sizeof(request));
    if (!sent) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_auth [%d]Send basic req failed\n",
                        __LINE__);
        return -1;
    }
    if (VANTProxyClientHandleHttpResponse(VANTPROXY_SCHEME_BASIC, sock, target, auth) < 0) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_auth [%d]Handle http response failed\n",
                        __LINE__);
        return -2;
    }
    return 0;
}

// First NTLM step: a CONNECT carrying the negotiate message. It only sends; the caller reads the
// answer, and must do so on the same socket.
int send_ntlm_type1_message(PROXY_AUTH_PARAM* auth, int sock, PROXY_TARGET_INFO* target)
{
    char* text = nullptr;
    char request[kRequestMax];
    bool built = VANTProxyClientPrepareNTLMRequest(&text, auth) > 0 &&
                 BuildAuthRequest(request, sizeof(request), target, "NTLM", text);
    // text starts as null and free accepts null, so this one call covers both outcomes.
    std::free(text);
    if (!built) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_auth [%d]Create NTLM header failed\n",
                        __LINE__);
        return -1;
    }
    if (!SendText(sock, request)) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_auth [%d]Send failed\n", __LINE__);
        return -1;
    }
    return 0;
}

namespace {

// Both NTLM versions run through here: check, negotiate request, then the response handler, which
// performs the second phase on a 407. Returns the check's code, -1 when the first message failed,
// -2 when the exchange after it failed, 0 on success.
int HandleNtlm(int sock, PROXY_AUTH_PARAM* auth, PROXY_TARGET_INFO* target, bool v2)
{
    int rc = auth_parameter_valid_check(auth, target);
    if (rc != 0)
        return rc;
    // The version flags are set on a copy, leaving the caller's parameters as they were for
    // another attempt. They exclude each other: v2 gives use_ntlmv2 1 with both compute flags 0,
    // v1 the reverse.
    PROXY_AUTH_PARAM work = *auth;
    work.use_ntlmv2 = v2 ? 1 : 0;
    work.compute_nt = v2 ? 0 : 1;
    work.compute_lm = v2 ? 0 : 1;
    if (send_ntlm_type1_message(&work, sock, target) != 0)
        return -1;
    // work, not auth, is passed on: the type 3 answer must be computed with the same flags as the
    // negotiate message.
    if (VANTProxyClientHandleHttpResponse(v2 ? VANTPROXY_SCHEME_NTLMV2 : VANTPROXY_SCHEME_NTLMV1, sock, target, &work) <
        0) {
        if (v2)
            PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_auth [%d]Handle http response failed\n",
                            __LINE__);
        return -2;
    }
    return 0;
}

}  // namespace

// Needs a connected socket on which nothing has been exchanged yet, as HandleNtlm starts with its
// own CONNECT.
int VANTProxyClientHandleNTLMv1Auth(int sock, PROXY_AUTH_PARAM* auth, PROXY_TARGET_INFO* target)
{
    return HandleNtlm(sock, auth, target, false);
}

int VANTProxyClientHandleNTLMv2Auth(int sock, PROXY_AUTH_PARAM* auth, PROXY_TARGET_INFO* target)
{
    return HandleNtlm(sock, auth, target, true);
}
