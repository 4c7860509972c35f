// The relay handshake against the Python test relay (which decrypts and
// checks the token), and the token envelope and Base64 helpers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "VantTunnelClient.h"
#include "support/relay_peer.h"

namespace {

// Drives the tunnel client's handshake, write, envelope, Base64 and status-line functions and
// checks their results. Most handshake tests start a relay process, open a TLS session to its port
// through RelaySession and then call the handshake on that session. Others use a socket pair with
// nobody at the far end, where no relay is needed. The crypto and parsing tests work on buffers
// alone. Sessions close their own descriptors, and each relay ends with its test or table row.
int ConnectLoopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    // The socket blocks, so this limit turns a relay that falls silent into a failed read after 30
    // seconds instead of a hung test.
    struct timeval tv = {30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    return fd;
}

// A TLS client session with the relay over a fresh connection.
struct RelaySession {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = nullptr;
    int fd = -1;
    bool Open(int port)
    {
        fd = ConnectLoopback(port);
        if (fd < 0)
            return false;
        ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        return SSL_connect(ssl) == 1;
    }
    // As the channels hand it over: the handshake's waits are its own.
    void NonBlocking() { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK); }
    // Drops the session without a TLS close: the connection goes on raw.
    void DropTls()
    {
        SSL_set_quiet_shutdown(ssl, 1);
        // SSL_set_fd does not hand over the descriptor, so fd stays open for raw traffic and is
        // still the destructor's to close.
        SSL_free(ssl);
        ssl = nullptr;
    }
    ~RelaySession()
    {
        // Null after DropTls, or when the TCP connection failed before a session was made.
        if (ssl)
            SSL_free(ssl);
        SSL_CTX_free(ctx);
        if (fd >= 0)
            close(fd);
    }
};

const struct timeval kSlice = {1, 0};

}  // namespace

TEST(TunnelHandshakeTest, RelayJoinsAndForwardsRawBytes)
{
    tunneltest::RelayPeer relay;
    ASSERT_TRUE(relay.Start({"--echo"}));
    RelaySession s;
    ASSERT_TRUE(s.Open(relay.port()));
    EXPECT_EQ(0, VANTTunnelClientHandshake(s.ssl, "storage.example", 5566, kSlice, 20));
    s.DropTls();
    const char ping[] = "raw bytes after the upgrade";
    // The size counts the terminating zero, 28 bytes in all, so the echoed copy is a complete
    // string for the comparison below.
    ASSERT_EQ(static_cast<ssize_t>(sizeof(ping)), write(s.fd, ping, sizeof(ping)));
    char back[sizeof(ping)] = {0};
    size_t got = 0;
    // TCP may return the echo in pieces, so reading goes on until all bytes are back or the
    // connection ends.
    while (got < sizeof(back)) {
        ssize_t n = read(s.fd, back + got, sizeof(back) - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    EXPECT_EQ(sizeof(ping), got);
    EXPECT_STREQ(ping, back);
}

TEST(TunnelHandshakeTest, RelayAnswers)
{
    struct Case {
        const char* what;
        std::vector<std::string> options;
        int want;
    };
    const Case cases[] = {
        {"status 5 is passed on", {"--status", "5"}, 5},
        {"lower-case status header", {"--lower", "--status", "3"}, 3},
        {"reply without a status line", {"--no-status"}, VANT_TUNNEL_ERR_NO_STATUS},
        {"relay closes without a reply", {"--close"}, VANT_TUNNEL_ERR_IO},
        {"reply cut after its status line", {"--cut", "--status", "4"}, 4},
        // A relay sharing other envelope values cannot read the token.
        {"other envelope constants", {"--mult", "12345"}, 97},
    };
    // The options are command-line arguments of the relay, so each row needs a relay process of
    // its own.
    for (const Case& c : cases) {
        tunneltest::RelayPeer relay;
        ASSERT_TRUE(relay.Start(c.options)) << c.what;
        RelaySession s;
        ASSERT_TRUE(s.Open(relay.port())) << c.what;
        EXPECT_EQ(c.want, VANTTunnelClientHandshake(s.ssl, "127.0.0.1", 9, kSlice, 20)) << c.what;
    }
}

TEST(TunnelHandshakeTest, OverlongTargetIsRefusedBeforeSending)
{
    std::string host(900, 'h');
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    int fds[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    SSL_set_fd(ssl, fds[0]);
    // Nothing answers on fds[1], so the expected code has to come from a check of the arguments. A
    // host with a line break in it gets the same code as one that is too long.
    EXPECT_EQ(VANT_TUNNEL_ERR_TOO_LONG, VANTTunnelClientHandshake(ssl, host.c_str(), 443, kSlice, 2));
    EXPECT_EQ(VANT_TUNNEL_ERR_TOO_LONG, VANTTunnelClientHandshake(ssl, "a\r\nX-Evil: 1", 443, kSlice, 2));
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    close(fds[0]);
    close(fds[1]);
}

TEST(TunnelHandshakeTest, SilentRelayTimesOut)
{
    // A peer that never answers the TLS handshake: the session keeps asking
    // to read, and the handshake gives up after its 2 s.
    int fds[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    // On a blocking socket the TLS read would wait in the kernel and the 2 second total could not
    // end it.
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL, 0) | O_NONBLOCK);
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fds[0]);
    // SSL_connect was not called, so the session must be told its role before the handshake's
    // first read or write starts TLS.
    SSL_set_connect_state(ssl);
    int rc = VANTTunnelClientHandshake(ssl, fds[0], "host", 1, kSlice, 2);
    EXPECT_EQ(VANT_TUNNEL_ERR_TIMEOUT, rc);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    close(fds[0]);
    close(fds[1]);
}

TEST(TunnelHandshakeTest, SilentRelayWaitsTheTotalOrTheAbort)
{
    tunneltest::RelayPeer relay;
    // One relay serves the three sessions below; each block closes its session before the next one
    // connects.
    ASSERT_TRUE(relay.Start({"--silent"}));
    using Clock = std::chrono::steady_clock;
    {
        SCOPED_TRACE("the reply gets every second of the total");
        RelaySession s;
        ASSERT_TRUE(s.Open(relay.port()));
        s.NonBlocking();
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(VANT_TUNNEL_ERR_TIMEOUT, VANTTunnelClientHandshake(s.ssl, "127.0.0.1", 9, kSlice, 4));
        // The total is 4 seconds in slices of 1. The bound leaves half a second of slack and still
        // fails a handshake that gives up after a slice or two.
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(3500));
    }
    {
        SCOPED_TRACE("an abort ends the wait for the reply");
        RelaySession s;
        ASSERT_TRUE(s.Open(relay.port()));
        s.NonBlocking();
        int abort_flag = 0;
        std::thread setter([&abort_flag] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            // As an owner raises it while the handshake reads it.
            __atomic_store_n(&abort_flag, 1, __ATOMIC_RELAXED);
        });
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(VANT_TUNNEL_ERR_ABORTED,
                  VANTTunnelClientHandshake(s.ssl, s.fd, "127.0.0.1", 9, kSlice, 60, &abort_flag));
        // The total is 60 seconds, so a return within 30 shows that the flag, raised after half a
        // second, ended the wait.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
        // The thread writes to abort_flag, so it must finish before the block ends and the flag
        // goes out of scope.
        setter.join();
    }
    {
        SCOPED_TRACE("a time-out of 0 still writes once");
        RelaySession s;
        ASSERT_TRUE(s.Open(relay.port()));
        EXPECT_EQ(0, VANTTunnelNonBlockingWrite(s.ssl, "x", 1, kSlice, 0));
        // Raised before the call: the write is refused even though the same session took a byte
        // just above.
        int abort_flag = 1;
        EXPECT_EQ(VANT_TUNNEL_ERR_ABORTED, VANTTunnelNonBlockingWrite(s.ssl, s.fd, "x", 1, kSlice, 30, &abort_flag));
    }
}

TEST(TunnelCryptoTest, EnvelopeLayoutAndRoundTrip)
{
    const char text[] = "storage.example:5566";
    unsigned char env[256];
    const size_t n = sizeof(text);  // with its terminating zero
    int len = VANTCryptoEncrypt(env, sizeof(env), reinterpret_cast<const unsigned char*>(text), n);
    // Padding to 8-byte blocks adds at least one byte: 21 bytes of text make (21 / 8 + 1) * 8 = 24
    // bytes of ciphertext and an envelope of 50. A text of 16 bytes would also make 24.
    const size_t cipher = (n / 8 + 1) * 8;
    ASSERT_EQ(static_cast<int>(cipher + 26), len);
    EXPECT_LE(static_cast<size_t>(len), VANTCryptoEncryptLength(n));
    const VANTTunnelSettings& s = VANTTunnelGetSettings();
    EXPECT_EQ(s.marker, (env[0] << 8) | env[1]);
    EXPECT_EQ(s.version, (env[2] << 8) | env[3]);
    // The ciphertext length is stored high byte first, here 0, 0, 0, 24.
    EXPECT_EQ(cipher, static_cast<size_t>((env[20] << 24) | (env[21] << 16) | (env[22] << 8) | env[23]));

    unsigned char plain[256];
    ASSERT_EQ(static_cast<int>(n), VANTCryptoDecrypt(plain, sizeof(plain), env, static_cast<size_t>(len)));
    EXPECT_STREQ(text, reinterpret_cast<char*>(plain));

    // Fresh salt and filler every time.
    unsigned char env2[256];
    ASSERT_EQ(len, VANTCryptoEncrypt(env2, sizeof(env2), reinterpret_cast<const unsigned char*>(text), n));
    EXPECT_NE(0, std::memcmp(env, env2, static_cast<size_t>(len)));

    struct Bad {
        const char* what;
        size_t at;
        unsigned char value;
        size_t length;
    };
    // Each row changes one byte or the length passed. Adding 8 to the length byte claims 32 bytes
    // of ciphertext where 24 follow, and 26 is the envelope's overhead with no ciphertext left.
    const Bad bad[] = {
        {"marker", 0, static_cast<unsigned char>(env[0] ^ 0xFF), static_cast<size_t>(len)},
        {"version", 3, 0x7E, static_cast<size_t>(len)},
        {"length past the end", 23, static_cast<unsigned char>(env[23] + 8), static_cast<size_t>(len)},
        {"too short", 0, env[0], 26},
        {"ciphertext changed", 30, static_cast<unsigned char>(env[30] ^ 1), static_cast<size_t>(len)},
    };
    for (const Bad& b : bad) {
        unsigned char copy[256];
        std::memcpy(copy, env, sizeof(copy));
        copy[b.at] = b.value;
        int r = VANTCryptoDecrypt(plain, sizeof(plain), copy, b.length);
        // A changed block can still happen to end in valid padding, so a nonzero result is
        // accepted as long as the text differs.
        if (std::strcmp(b.what, "ciphertext changed") == 0) {
            EXPECT_TRUE(r == 0 || std::memcmp(plain, text, n) != 0) << b.what;
        }
        else {
            EXPECT_EQ(0, r) << b.what;
        }
    }
    // The envelope needs 50 bytes, so a capacity of 20 yields 0.
    EXPECT_EQ(0, VANTCryptoEncrypt(env, 20, reinterpret_cast<const unsigned char*>(text), n));
}

TEST(TunnelCryptoTest, Base64WithCapacity)
{
    const unsigned char data[] = "any carnal pleasure";
    char out[64];
    // 19 bytes are six groups of three and one byte over: seven groups of four characters, the
    // last padded with two equals signs.
    EXPECT_EQ(28, VANTCryptoBase64Encode(out, sizeof(out), data, 19));
    EXPECT_STREQ("YW55IGNhcm5hbCBwbGVhc3VyZQ==", out);
    char small[8];
    // The encoder fills a short buffer with what fits, here two whole groups and no terminating
    // zero, hence memcmp. The decoder below answers -1 instead.
    EXPECT_EQ(8, VANTCryptoBase64Encode(small, sizeof(small), data, 19));
    EXPECT_EQ(0, std::memcmp(small, "YW55IGNh", 8));
    unsigned char back[64];
    EXPECT_EQ(19, VANTCryptoBase64Decode(back, sizeof(back), out, 28));
    EXPECT_EQ(0, std::memcmp(back, data, 19));
    EXPECT_EQ(-1, VANTCryptoBase64Decode(back, 4, out, 28));
    EXPECT_EQ(-1, VANTCryptoBase64Decode(back, sizeof(back), "abc", 3));
}

TEST(TunnelHandshakeTest, StatusLineParsing)
{
    struct Case {
        const char* line;
        bool ok;
        int status;
    };
    // The name matches in any case and may have a space before its colon. A missing value, a
    // misspelt name, a missing colon and a number beyond int are refused.
    const Case cases[] = {
        {"X-Target-Status: 0\r\n", true, 0},   {"x-target-status: 5\r\n", true, 5},
        {"X-TARGET-STATUS:-7\r\n", true, -7},  {"X-Target-Status : 2\r\n", true, 2},
        {"X-Target-Status: \r\n", false, 0},   {"X-Target-Statu: 1\r\n", false, 0},
        {"X-Target-Status 1\r\n", false, 0},   {"X-Target-Status: 99999999999\r\n", false, 0},
    };
    for (const Case& c : cases) {
        // A value that no row expects, so a parser that reports success without storing a status
        // is caught.
        int status = 12345;
        EXPECT_EQ(c.ok, VANTTunnelParseStatusLine(c.line, &status)) << c.line;
        if (c.ok) {
            EXPECT_EQ(c.status, status) << c.line;
        }
    }
}
