// Proxy authentication: everything the CONNECT proxy client does on a socket
// already connected to the proxy. The CONNECT request, reading the proxy's
// response (status, headers, body drain), the schemes None, Basic, NTLMv1 and
// NTLMv2, the small socket I/O helpers, the response header list and the
// library's logging hook.
//
// Sockets are non-blocking; every wait is a select() of seconds/5 whole
// seconds, and a call gives up after the sixth wait that ends empty.
//
// Everything the proxy sends is untrusted: lines are bounded by the caller's
// buffer, header count and body sizes are bounded, every NTLM offset and
// length is checked against the bytes received. A bad answer is an error.
//
// Thread safety: no state between calls except the logging callback, which is
// installed once before any connection. Handlers may run at the same time on
// different sockets.
//
// Strings returned as "new" copies are malloc()ed; the caller free()s them.
#ifndef LOFTRA_VANTPROXY_AUTH_H
#define LOFTRA_VANTPROXY_AUTH_H

#include <openssl/des.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// The proxy to connect to (host name or dotted IPv4 text).
struct __tag_PROXY_SERVER_INFO {
    const char* host;
    unsigned short port;
};
typedef __tag_PROXY_SERVER_INFO PROXY_SERVER_INFO;

// The host and port the tunnel should reach; the host is written into the
// CONNECT request unchanged.
struct __tag_PROXY_TARGET_INFO {
    const char* host;
    unsigned short port;
};
typedef __tag_PROXY_TARGET_INFO PROXY_TARGET_INFO;

// Credentials and scheme of the caller (see VantProxyClient.h for the types).
struct __tag_PROXY_AUTH_INFO {
    const char* user;
    const char* password;
    const char* domain;
    const char* host;  // workstation name that NTLM sends
    int auth_type;
};
typedef __tag_PROXY_AUTH_INFO PROXY_AUTH_INFO;

// Working record of the scheme handlers.
struct PROXY_AUTH_PARAM {
    const char* user;
    const char* password;
    const char* domain;
    const char* workstation;
    int use_ntlmv2;
    int compute_nt;
    int compute_lm;
};

// Response header list node (name and value owned by the node).
struct VANTProxyHttpHdr {
    char* name;
    char* value;
    VANTProxyHttpHdr* next;
};

// ---- logging -------------------------------------------------------------

typedef void (*VANTProxyLogCallback)(int level, const char* component, const char* format, va_list args);

// Installs the process-wide callback; messages are dropped while none is set.
void VANTProxyInitLogger(VANTProxyLogCallback callback);
void VANTProxyPrintMsg(int level, const char* component, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#define PROXY_PRINT_MSG(level, component, format, ...) VANTProxyPrintMsg(level, component, format, ##__VA_ARGS__)

// Component of every message of this library.
#define VANTPROXY_COMPONENT "proxy_debug"

// ---- response results ----------------------------------------------------

enum {
    VANTPROXY_OK = 0,
    VANTPROXY_ERR_READ = -1,        // status line, headers or body unreadable
    VANTPROXY_ERR_NTLM_PHASE2 = -2, // second NTLM exchange failed
    VANTPROXY_ERR_AUTH_NEEDED = -3, // 407 without credentials, or Basic refused
    VANTPROXY_ERR_NO_MEMORY = -4,   // no buffer for draining a body
    VANTPROXY_ERR_STATUS = -5,      // unexpected status, or status line unparsable
    VANTPROXY_ERR_PARAM = -6,       // bad parameters
    VANTPROXY_ERR_LINE_TOO_LONG = -8,
};

// Schemes of VANTProxyClientHandleHttpResponse.
enum { VANTPROXY_SCHEME_NONE = 0, VANTPROXY_SCHEME_BASIC = 1, VANTPROXY_SCHEME_NTLMV1 = 2, VANTPROXY_SCHEME_NTLMV2 = 3 };

// Bounds on what a proxy may send.
constexpr int kVantProxyStatusLineMax = 1024;
constexpr int kVantProxyHeaderLineMax = 8192;
constexpr int kVantProxyMaxHeaderLines = 128;
constexpr long kVantProxyMaxBody = 1L << 20;
constexpr int kVantProxyType3Max = 2048;

// ---- scheme handlers: 0 when the tunnel is open ----------------------------

int VANTProxyClientHandleNoAuth(int sock, PROXY_AUTH_PARAM* auth, PROXY_TARGET_INFO* target);
int VANTProxyClientHandleBASICAuth(int sock, PROXY_AUTH_PARAM* auth, PROXY_TARGET_INFO* target);
int VANTProxyClientHandleNTLMv1Auth(int sock, PROXY_AUTH_PARAM* auth, PROXY_TARGET_INFO* target);
int VANTProxyClientHandleNTLMv2Auth(int sock, PROXY_AUTH_PARAM* auth, PROXY_TARGET_INFO* target);

// Reads one response (and for NTLM schemes runs the second exchange on 407).
int VANTProxyClientHandleHttpResponse(int scheme, int sock, PROXY_TARGET_INFO* target, PROXY_AUTH_PARAM* auth);
int auth_parameter_valid_check(PROXY_AUTH_PARAM* auth, PROXY_TARGET_INFO* target);
int send_ntlm_type1_message(PROXY_AUTH_PARAM* auth, int sock, PROXY_TARGET_INFO* target);

// Builds the CONNECT request head ("CONNECT h:p HTTP/1.1 ... Content-Length: 0\r\n")
// into buf; false when it does not fit.
bool VANTProxyBuildRequestHead(char* buf, size_t size, const PROXY_TARGET_INFO* target);

// ---- NTLM messages ---------------------------------------------------------

// Base64 negotiate message into *text (new); its length before encoding, or
// -1 / -6.
int VANTProxyClientPrepareNTLMRequest(char** text, PROXY_AUTH_PARAM* auth);
// Authenticate message for a challenge of length bytes into *message (new);
// its length, or -1. Draws the NTLMv2 client challenge from OpenSSL.
int VANTProxyClientNTLMResponseType3Cal(unsigned char** message, const unsigned char* challenge, int length,
                                        PROXY_AUTH_PARAM* auth);
// The same with the time stamp (100 ns units since 1601) and client
// challenge given, for reproducible messages.
int VANTProxyClientNTLMResponseType3Build(unsigned char** message, const unsigned char* challenge, int length,
                                          PROXY_AUTH_PARAM* auth, uint64_t timestamp,
                                          const unsigned char client_challenge[8]);

namespace VantProxy {

// 16-byte hashes in new buffers, null on failure.
unsigned char* ntlm_hash_nt_password(const char* password);
unsigned char* ntlm_hash_lm_password(const char* password);
unsigned char* ntlm2_hash_password(const char* user, const char* domain, const char* password);
// The 24-byte DES response of a 16-byte hash on an 8-byte challenge, in a
// new buffer. 0 or -1.
int ntlm_calc_resp(const unsigned char* hash, unsigned char** response, const unsigned char* challenge);
// Plain MD4 digest (16 bytes) of data.
void hmac_md4(const unsigned char* data, size_t length, unsigned char* out);
// HMAC-MD5 (16 bytes).
void hmac_md5(const unsigned char* key, size_t key_length, const unsigned char* data, size_t length,
              unsigned char* out);
// Spreads 7 key bytes over 8 DES key bytes with odd parity.
void setup_des_key(const unsigned char* key56, unsigned char* key64);
// The same, straight into a DES key schedule.
void setup_des_key(const unsigned char* key56, DES_key_schedule* schedule);

// ---- strings -----------------------------------------------------------------

char* StrToUpper(const char* text);
// New UTF-16LE copy of UTF-8 text (at most 8192 bytes); its length in bytes,
// or -1.
int StrToUnicode(unsigned char** out, const char* text);
// Standard Base64 without line breaks. ToBase64 returns the text length,
// FromBase64 the decoded length; -1 on failure.
int ToBase64(char** out, const unsigned char* data, int length);
int FromBase64(unsigned char** out, const char* text);
// Copies into a buffer of size bytes, always terminated (log lines only).
void UTF8ToNativeChar(const char* source, char* target, size_t size);

}  // namespace VantProxy

// ---- HTTP reading --------------------------------------------------------------

// Status code, -1 when the line cannot be read, -5 when it does not parse.
int VANTProxyGetHttpResponseCode(int sock);
// Header lines up to the empty line into the list; 0 or -1.
int VANTProxyClientParseHttpHeader(int sock, VANTProxyHttpHdr** head, VANTProxyHttpHdr** tail);

void VANTProxyClientHttpHdrListAdd(VANTProxyHttpHdr** head, VANTProxyHttpHdr** tail, const char* name,
                                   const char* value);
char* VANTProxyClientHttpHdrListGetValByKey(VANTProxyHttpHdr* head, const char* name);
VANTProxyHttpHdr* VANTProxyClientHttpHdrListGetNextEntryByKey(VANTProxyHttpHdr* head, const char* name,
                                                              VANTProxyHttpHdr* after);
void VANTProxyClientHttpHdrListFree(VANTProxyHttpHdr** head, VANTProxyHttpHdr** tail);
// Logs every node; values of secret-bearing headers are redacted.
void VANTProxyClientHttpHdrListDump(VANTProxyHttpHdr* head);
char* VANTProxyClientHttpHdrListParseKey(const char* line);
char* VANTProxyClientHttpHdrListParseValue(const char* line);

// ---- socket I/O ------------------------------------------------------------

int VANTProxyClientPacketSend(int sock, const char* data, int length, int seconds);
// Bytes read (line feed included), -1, or -8 when the buffer fills first.
int VANTProxyClientReadOneLine(int sock, char* buffer, int size, int seconds);
// length > 0: reads and discards exactly length bytes; otherwise until
// CR LF CR LF. Bounded by kVantProxyMaxBody. 0, -1 or -4.
int VANTProxyClientClearHttpContentByLength(int sock, long length, int seconds);

void VANTProxyClientStrimWhiteSpace(char* text);
// New copy of count bytes from start; null unless count > 0 and
// start + count < length of text.
char* VANTProxyClientSubstr(const char* text, int start, int count);

#endif  // LOFTRA_VANTPROXY_AUTH_H
