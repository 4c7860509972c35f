// The relay tunnel's Upgrade request and reply over a TLS session.
#include "VantTunnelClient.h"

#include <errno.h>
#include <poll.h>
#include <strings.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

uint32_t NowSeconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(ts.tv_sec);
}

const size_t kBuf = 1024;

int SliceMs(const struct timeval& slice)
{
    long ms = slice.tv_sec * 1000L + slice.tv_usec / 1000L;
    return ms > 0 ? static_cast<int>(ms) : 1;
}

// Seconds a timed-out slice adds (at least one, so the loop always ends).
uint32_t SliceSeconds(const struct timeval& slice)
{
    return slice.tv_sec > 0 ? static_cast<uint32_t>(slice.tv_sec) : 1u;
}

// 1 ready, 0 the slice passed, -1 failure.
int Wait(int fd, short events, const struct timeval& slice)
{
    for (;;) {
        struct pollfd pfd;
        pfd.fd = fd;
        pfd.events = events;
        pfd.revents = 0;
        int r = poll(&pfd, 1, SliceMs(slice));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            return 0;
        return (pfd.revents & (events | POLLHUP)) ? 1 : -1;
    }
}

// The owner sets the flag from another thread while the handshake waits.
bool Aborted(const int* abort_flag) { return abort_flag != nullptr && __atomic_load_n(abort_flag, __ATOMIC_RELAXED) != 0; }

// Where the reading of the reply stands: when it began (real time) and the
// seconds of the slices that ended empty.
struct ReplyClock {
    uint32_t started;
    uint32_t elapsed;
};

// One reply line (line feed included, at most 1023 bytes) into line.
// Returns its length, or a negative code.
int ReadLine(SSL* session, int fd, char* line, const struct timeval& slice, uint32_t total, const int* abort_flag,
             ReplyClock& clock)
{
    size_t got = 0;
    line[0] = 0;
    while (got < kBuf - 1) {
        if (Aborted(abort_flag))
            return VANT_TUNNEL_ERR_ABORTED;
        // A relay that trickles bytes (no slice ever ends empty) must not
        // hold the reply past the total either.
        if (NowSeconds() - clock.started > total + SliceSeconds(slice))
            return VANT_TUNNEL_ERR_TIMEOUT;
        if (SSL_pending(session) == 0) {
            int r = Wait(fd, POLLIN, slice);
            if (r < 0)
                return VANT_TUNNEL_ERR_IO;
            if (r == 0) {
                clock.elapsed += SliceSeconds(slice);
                if (clock.elapsed >= total)
                    return VANT_TUNNEL_ERR_TIMEOUT;
                continue;
            }
        }
        ERR_clear_error();
        int n = SSL_peek(session, line + got, static_cast<int>(kBuf - 1 - got));
        if (n <= 0) {
            int e = SSL_get_error(session, n);
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
                continue;
            return VANT_TUNNEL_ERR_IO;
        }
        const void* lf = std::memchr(line + got, '\n', static_cast<size_t>(n));
        int take = lf ? static_cast<int>(static_cast<const char*>(lf) - (line + got)) + 1 : n;
        int r = SSL_read(session, line + got, take);
        if (r <= 0) {
            int e = SSL_get_error(session, r);
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
                continue;
            return VANT_TUNNEL_ERR_IO;
        }
        got += static_cast<size_t>(r);
        line[got] = 0;
        if (line[got - 1] == '\n')
            break;
    }
    return static_cast<int>(got);
}

}  // namespace

bool VANTTunnelParseStatusLine(const char* line, int* status)
{
    if (!line || !status || strncasecmp(line, "X-Target-Status", 15) != 0)
        return false;
    const char* p = line + 15;
    while (*p == ' ')
        ++p;
    if (*p != ':')
        return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(p + 1, &end, 10);
    if (end == p + 1 || errno == ERANGE || v < -2147483647L || v > 2147483647L)
        return false;
    *status = static_cast<int>(v);
    return true;
}

int VANTTunnelNonBlockingWrite(SSL* session, int fd, const char* data, int length, struct timeval slice,
                               uint32_t total, const int* abort_flag)
{
    if (!session || fd < 0 || !data || length <= 0)
        return VANT_TUNNEL_ERR_IO;
    uint32_t elapsed = 0;
    const uint32_t started = NowSeconds();
    short want = POLLOUT;
    for (;;) {
        if (Aborted(abort_flag))
            return VANT_TUNNEL_ERR_ABORTED;
        int r = Wait(fd, want, slice);
        if (r < 0)
            return VANT_TUNNEL_ERR_IO;
        if (r == 0) {
            elapsed += SliceSeconds(slice);
            if (elapsed >= total)
                return VANT_TUNNEL_ERR_TIMEOUT;
            continue;
        }
        ERR_clear_error();
        int n = SSL_write(session, data, length);
        if (n > 0)
            return 0;
        int e = SSL_get_error(session, n);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)
            return VANT_TUNNEL_ERR_IO;
        // Counted in real time as well: a session that keeps asking to be
        // called again must not spin past the total. Checked only after an
        // attempt, so that a total of 0 still writes once.
        if (NowSeconds() - started > total)
            return VANT_TUNNEL_ERR_TIMEOUT;
        // Wait for what the session needs, not for a writability that is
        // always there.
        want = e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
    }
}

int VANTTunnelNonBlockingWrite(SSL* session, const char* data, int length, struct timeval slice, uint32_t total)
{
    return VANTTunnelNonBlockingWrite(session, session ? SSL_get_fd(session) : -1, data, length, slice, total);
}

int VANTTunnelClientHandshake(SSL* session, int fd, const char* host, int port, struct timeval slice,
                              uint32_t total, const int* abort_flag)
{
    if (!session || fd < 0 || !host)
        return VANT_TUNNEL_ERR_IO;
    char token[kBuf];
    int n = std::snprintf(token, sizeof(token), "%s:%d", host, port);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(token))
        return VANT_TUNNEL_ERR_TOO_LONG;
    // The host goes into a header line: no control characters.
    for (const char* p = host; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F)
            return VANT_TUNNEL_ERR_TOO_LONG;

    unsigned char envelope[kBuf];
    int elen = VANTCryptoEncrypt(envelope, sizeof(envelope), reinterpret_cast<unsigned char*>(token),
                                 static_cast<size_t>(n) + 1);
    // The Base64 text must fit the token buffer whole, never cut.
    if (elen <= 0 || 4 * ((static_cast<size_t>(elen) + 2) / 3) >= sizeof(token)) {
        OPENSSL_cleanse(token, sizeof(token));
        return VANT_TUNNEL_ERR_TOO_LONG;
    }
    VANTCryptoBase64Encode(token, sizeof(token), envelope, static_cast<size_t>(elen));

    char request[kBuf];
    int rlen = std::snprintf(request, sizeof(request),
                             "GET /vant-tunnel HTTP/1.1\r\nHost: %s\r\nUpgrade: VantrelTunnel\r\n"
                             "X-Target-Host: %s\r\nX-Target-Port: %d\r\nX-AuthToken: %s\r\n\r\n",
                             VANTTunnelGetSettings().relay_host_name.c_str(), host, port, token);
    OPENSSL_cleanse(token, sizeof(token));
    if (rlen < 0 || static_cast<size_t>(rlen) >= sizeof(request)) {
        OPENSSL_cleanse(request, sizeof(request));
        return VANT_TUNNEL_ERR_TOO_LONG;
    }
    int w = VANTTunnelNonBlockingWrite(session, fd, request, rlen, slice, total, abort_flag);
    OPENSSL_cleanse(request, sizeof(request));
    if (w < 0)
        return w;

    // A reply that breaks off (ends, fails, times out or runs past the line
    // limit) still gives the status it carried, if any.
    int result = VANT_TUNNEL_ERR_NO_STATUS;
    bool have_status = false;
    ReplyClock clock = {NowSeconds(), 0};
    char line[kBuf];
    for (int count = 0; count < kVantTunnelMaxReplyLines; ++count) {
        int len = ReadLine(session, fd, line, slice, total, abort_flag, clock);
        if (len < 0)
            return have_status && len != VANT_TUNNEL_ERR_ABORTED ? result : len;
        if (len == 0 || line[0] == '\r' || line[0] == '\n')
            return result;
        int status = 0;
        if (VANTTunnelParseStatusLine(line, &status)) {
            result = status;
            have_status = true;
        }
    }
    return have_status ? result : VANT_TUNNEL_ERR_IO;  // no end of the reply within the line limit
}

int VANTTunnelClientHandshake(SSL* session, const char* host, int port, struct timeval slice, uint32_t total)
{
    return VANTTunnelClientHandshake(session, session ? SSL_get_fd(session) : -1, host, port, slice, total);
}
