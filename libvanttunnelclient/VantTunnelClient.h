// Relay tunnel client: the Upgrade request that asks the relay service, over
// a TLS session with it, to join the connection to a target server, and the
// scrambled token the request carries.
//
// The token envelope's fixed values (marker, version, key-derivation
// constants, initialisation vector) and the relay's host name are what the
// relay must speak; they live in VANTTunnelSettings, with their defaults.
//
// Everything the relay sends is untrusted: reply lines are bounded to 1023
// bytes and a reply to kVantTunnelMaxReplyLines lines.
//
// Thread safety: the functions keep no state; the settings are set once at
// start-up (VANTTunnelSetSettings), before any handshake.
#ifndef LOFTRA_VANT_TUNNEL_CLIENT_H
#define LOFTRA_VANT_TUNNEL_CLIENT_H

#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <string>

typedef struct ssl_st SSL;

// Results besides the relay's status.
enum {
    VANT_TUNNEL_ERR_TOO_LONG = -401,   // target host too long for the request
    VANT_TUNNEL_ERR_IO = -402,         // socket or TLS failure
    VANT_TUNNEL_ERR_TIMEOUT = -403,    // the total time passed
    VANT_TUNNEL_ERR_NO_STATUS = -404,  // the reply ended without a status line
    VANT_TUNNEL_ERR_ABORTED = -405,    // the caller's abort flag was set
};

constexpr int kVantTunnelMaxReplyLines = 64;

struct VANTTunnelSettings {
    // Host header of the Upgrade request.
    std::string relay_host_name = "relay.vant-tunnel";
    // Token envelope.
    uint16_t marker = 0x5654;
    uint16_t version = 0x0001;
    uint32_t key_multiplier = 0x41C64E6D;
    uint32_t key_addend = 0x00003039;
    uint32_t iv_high = 0x4C6F6674;
    uint32_t iv_low = 0x72615456;
};

const VANTTunnelSettings& VANTTunnelGetSettings();
void VANTTunnelSetSettings(const VANTTunnelSettings& settings);

// Sends the Upgrade request for host:port over the session and reads the
// reply. Returns the relay's "X-Target-Status" (0: joined), or one of the
// negative codes above; a reply that breaks off after its status line gives
// that status. `fd` is the session's socket (for waiting); slice is one wait,
// total the seconds of empty waits allowed for the write and for the reply
// each. A non-zero *abort_flag (the caller's; another thread may set it)
// ends the handshake before the next wait.
int VANTTunnelClientHandshake(SSL* session, int fd, const char* host, int port, struct timeval slice,
                              uint32_t total, const int* abort_flag = nullptr);
// The same for a session on a plain socket BIO (its descriptor is asked).
int VANTTunnelClientHandshake(SSL* session, const char* host, int port, struct timeval slice, uint32_t total);

// A reply line "X-Target-Status: N" (name in any case): true with N set.
bool VANTTunnelParseStatusLine(const char* line, int* status);

// One SSL_write of the whole data when the socket is writable: 0, -402, -403
// (-405 when *abort_flag is set).
int VANTTunnelNonBlockingWrite(SSL* session, int fd, const char* data, int length, struct timeval slice,
                               uint32_t total, const int* abort_flag = nullptr);
// The same for a session on a plain socket BIO (its descriptor is asked).
int VANTTunnelNonBlockingWrite(SSL* session, const char* data, int length, struct timeval slice, uint32_t total);

// Token scrambler. Envelope length (input + 26 or less than that on
// failure: 0), into output of the given capacity.
int VANTCryptoEncrypt(unsigned char* output, size_t capacity, const unsigned char* input, size_t length);
// Buffer size an envelope of n input bytes may need.
inline size_t VANTCryptoEncryptLength(size_t n) { return n + 34; }
// Plaintext length, 0 on any check failure.
int VANTCryptoDecrypt(unsigned char* output, size_t capacity, const unsigned char* envelope, size_t length);

// Standard Base64 without line breaks, cut at the capacity (a terminating
// zero is written when there is room). Characters written.
int VANTCryptoBase64Encode(char* output, size_t capacity, const unsigned char* input, size_t length);
// Bytes decoded, -1 on bad input or too small a buffer.
int VANTCryptoBase64Decode(unsigned char* output, size_t capacity, const char* input, size_t length);

#endif  // LOFTRA_VANT_TUNNEL_CLIENT_H
