// TLS devices: handshake, transfers, orderly and abrupt ends, aborts, and the
// client trust rules against our own server and against openssl s_server.
#include "io_ssl.h"

#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "io_socket.h"
#include "support/io_peers.h"

namespace {

using qor::Socket;
using qor::SslClientSocket;
using qor::SslServerSocket;
using Clock = std::chrono::steady_clock;

class AbortController : public qor::BandwidthController {
public:
    bool abort() const override { return flag.load(); }
    std::atomic<bool> flag{false};
};

// Our TLS server on one end of a socket pair, run by a thread; the test
// drives the client on the other end.
class ServerThread {
public:
    ServerThread(const std::string& cert, const std::string& key, std::function<void(SslServerSocket&)> after)
        : after_(std::move(after)) {
        socketpair(AF_UNIX, SOCK_STREAM, 0, fds_);
        Socket::_setBlocking(fds_[0], false);
        Socket::_setBlocking(fds_[1], false);
        thread_ = std::thread([this, cert, key] {
            SslServerSocket server;
            server.setTimeout(30);
            if (server.setPrivateKey(key) != 0 || server.setCertificate(cert) != 0) {
                result_ = -99;
                return;
            }
            Socket sock(fds_[1]);
            result_ = server.load(sock);
            if (result_ == 0 && after_) {
                after_(server);
            }
        });
    }
    ~ServerThread() {
        Join();
        close(fds_[0]);
        if (fds_[1] >= 0) {
            close(fds_[1]);
        }
    }
    void Join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    int client_fd() const { return fds_[0]; }
    int result() const { return result_; }

private:
    int fds_[2] = {-1, -1};
    std::function<void(SslServerSocket&)> after_;
    std::atomic<int> result_{-98};
    std::thread thread_;
};

const iotest::Certs& Certs() {
    const iotest::Certs* c = iotest::TestCerts();
    EXPECT_NE(nullptr, c) << "openssl could not make the test certificates";
    static iotest::Certs empty;
    return c != nullptr ? *c : empty;
}

TEST(SslTest, HandshakeAndTransferBothWays) {
    const iotest::Certs& c = Certs();
    std::string request(100000, 'q');
    std::string reply(300000, 'r');
    std::string server_got;
    ServerThread server(c.server_cert, c.server_key, [&](SslServerSocket& s) {
        server_got.resize(request.size());
        int n = s.read(&server_got[0], request.size());
        server_got.resize(static_cast<size_t>(n > 0 ? n : 0));
        s.write(reply.data(), reply.size());
        s.flush();
    });
    SslClientSocket client;
    client.setTimeout(30);
    ASSERT_EQ(0, client.setVerifyCa(c.ca));
    client.setVerifyHostname("server.test");
    Socket sock(server.client_fd());
    ASSERT_EQ(0, client.load(sock)) << client.error();
    EXPECT_EQ(static_cast<int>(request.size()), client.write(request.data(), request.size()));
    std::string got(reply.size(), '\0');
    EXPECT_EQ(static_cast<int>(reply.size()), client.read(&got[0], got.size()));
    EXPECT_EQ(reply, got);
    server.Join();
    EXPECT_EQ(0, server.result());
    EXPECT_EQ(request, server_got);

    // The pinned form of this certificate is what openssl prints for it.
    std::string signature;
    EXPECT_EQ(0, client.getPeerSSLSignature(signature));
    EXPECT_EQ(iotest::OpensslSignatureText(c.server_cert), signature);
    EXPECT_FALSE(signature.empty());
}

// Small writes wait and leave together: nothing reaches the wire before a
// flush, a read (a reply is never awaited with the request held back) or the
// end of the session; what waited arrives whole and in order.
TEST(SslTest, SmallWritesLeaveTogether) {
    const iotest::Certs& c = Certs();
    std::string first_got;
    std::string second_got;
    std::atomic<int> stage{0};  // 1: the client wrote; 2: the server looked
    bool silent_before_flush = false;
    auto await = [&stage](int value) {
        for (int i = 0; i < 30000 && stage.load() < value; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    ServerThread server(c.server_cert, c.server_key, [&](SslServerSocket& s) {
        await(1);
        pollfd p = {dynamic_cast<Socket*>(s.device())->fd(), POLLIN, 0};
        silent_before_flush = poll(&p, 1, 50) == 0;
        stage = 2;
        first_got.resize(4000);
        first_got.resize(static_cast<size_t>(std::max(0, s.read(&first_got[0], first_got.size()))));
        s.write("ok", 2);
        s.flush();
        second_got.resize(100);
        second_got.resize(static_cast<size_t>(std::max(0, s.read(&second_got[0], second_got.size()))));
    });
    SslClientSocket client;
    EXPECT_FALSE(client.holds(1));  // no session: nothing waits
    client.setVerify(false);
    client.setTimeout(30);
    Socket sock(server.client_fd());
    ASSERT_EQ(0, client.load(sock));
    EXPECT_TRUE(client.holds(16384));
    std::string request;
    for (int i = 0; i < 1000; ++i) {
        std::string member = "m" + std::to_string(i % 10) + "x";  // 3 bytes
        request += member + "!";
        ASSERT_EQ(3, client.write(member.data(), 3));
        ASSERT_EQ(1, client.write("!", 1));
    }
    // What may still join the request and wait with it: one record's worth.
    EXPECT_TRUE(client.holds(16384 - request.size()));
    EXPECT_FALSE(client.holds(16384 - request.size() + 1));
    stage = 1;
    await(2);
    char reply[2];
    EXPECT_EQ(2, client.read(reply, sizeof(reply)));  // sends the request first
    EXPECT_EQ("ok", std::string(reply, 2));
    EXPECT_EQ(3, client.write("end", 3));
    client.unload();  // sends what waits, then close_notify
    server.Join();
    EXPECT_TRUE(silent_before_flush);
    EXPECT_EQ(request, first_got);
    EXPECT_EQ("end", second_got);
}

TEST(SslTest, OrderlyCloseMidReadIsAShortReadWithoutError) {
    const iotest::Certs& c = Certs();
    ServerThread server(c.server_cert, c.server_key, [](SslServerSocket& s) {
        s.write("0123456789", 10);
        s.unload();  // close_notify
    });
    SslClientSocket client;
    client.setVerify(false);
    client.setTimeout(30);
    Socket sock(server.client_fd());
    ASSERT_EQ(0, client.load(sock));
    char buf[100];
    EXPECT_EQ(10, client.read(buf, sizeof(buf)));
    EXPECT_EQ(0, client.error());
    EXPECT_FALSE(client.isGoodToRead());
    EXPECT_FALSE(client.isGoodToWrite());
}

TEST(SslTest, CutConnectionIsAnErrorAndWritesRaiseNoSignal) {
    const iotest::Certs& c = Certs();
    int server_fd = -1;
    ServerThread server(c.server_cert, c.server_key, [&](SslServerSocket& s) {
        s.write("abc", 3);
        s.flush();
        server_fd = dynamic_cast<Socket*>(s.device())->fd();
        ::shutdown(server_fd, SHUT_RDWR);  // no close_notify
    });
    SslClientSocket client;
    client.setVerify(false);
    client.setTimeout(30);
    Socket sock(server.client_fd());
    ASSERT_EQ(0, client.load(sock));
    server.Join();
    char buf[100];
    EXPECT_EQ(3, client.read(buf, sizeof(buf)));
    EXPECT_EQ(qor::kIOErrIO, client.error());
    client.clear();
    std::string big(1 << 20, 'x');
    EXPECT_LT(client.write(big.data(), big.size()), static_cast<int>(big.size()));
}

// Reads of every size, across record boundaries and the switch between
// bytes taken ahead and reads straight into the caller's buffer, deliver the
// stream whole and in order; bytes taken ahead and not yet read keep the
// session from being handed over.
TEST(SslTest, ReadsOfAnySizeDeliverTheStreamInOrder) {
    const iotest::Certs& c = Certs();
    std::string stream;
    for (size_t i = 0; i < 70000; ++i) {
        stream += static_cast<char>('a' + (i * 7 + i / 251) % 26);
    }
    const size_t record_ends[] = {5, 6, 20000, 40000, 40003, 70000};  // each a flush
    std::atomic<bool> drained{false};
    ServerThread server(c.server_cert, c.server_key, [&](SslServerSocket& s) {
        size_t from = 0;
        for (size_t end : record_ends) {
            s.write(stream.data() + from, end - from);
            s.flush();
            from = end;
        }
        s.write("xy", 2);
        s.flush();
        for (int i = 0; i < 30000 && !drained.load(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    SslClientSocket client;
    client.setVerify(false);
    client.setTimeout(30);
    Socket sock(server.client_fd());
    ASSERT_EQ(0, client.load(sock));
    const size_t reads[] = {1, 1, 3, 2, 7, 16383, 16384, 1, 20000, 4, 17000, 1, 1, 99, 213};
    std::string got;
    for (size_t i = 0; got.size() < stream.size(); ++i) {
        size_t want = std::min(reads[i % (sizeof(reads) / sizeof(reads[0]))], stream.size() - got.size());
        std::string part(want, '\0');
        ASSERT_EQ(static_cast<int>(want), client.read(&part[0], want)) << "read " << i;
        got += part;
    }
    EXPECT_TRUE(got == stream) << "the stream differs from byte " << std::mismatch(got.begin(), got.end(),
                                                                                  stream.begin()).first - got.begin();
    char x = 0;
    ASSERT_EQ(1, client.read(&x, 1));
    EXPECT_EQ('x', x);
    qor::BufferedIO plain;
    EXPECT_EQ(-1, client.handoverTo(plain)) << "'y' was taken ahead and would be lost";
    ASSERT_EQ(1, client.read(&x, 1));
    EXPECT_EQ('y', x);
    drained = true;
    EXPECT_EQ(0, client.handoverTo(plain));
}

TEST(SslTest, LoadRefusesDevicesOtherThanSockets) {
    iotest::TempDir dir;
    int fd = open(dir.file("f").c_str(), O_RDWR | O_CREAT, 0644);
    qor::File file(fd);
    SslClientSocket client;
    EXPECT_EQ(-1, client.load(file));
    EXPECT_EQ(qor::kSslErrNotSocket, client.error());
    close(fd);
}

TEST(SslTest, HandshakeWithASilentPeerEndsByAbortOrTimeOut) {
    for (bool by_abort : {true, false}) {
        SCOPED_TRACE(by_abort ? "abort" : "time-out");
        int fds[2];
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
        Socket::_setBlocking(fds[0], false);
        SslClientSocket client;
        AbortController controller;
        client.setController(&controller);
        client.setTimeout(by_abort ? 0 : 1);
        std::thread setter;
        if (by_abort) {
            setter = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                controller.flag = true;
            });
        }
        Socket sock(fds[0]);
        auto start = Clock::now();
        EXPECT_EQ(-1, client.load(sock));
        auto waited = Clock::now() - start;
        if (setter.joinable()) {
            setter.join();
        }
        EXPECT_EQ(by_abort ? qor::kIOErrAborted : qor::kIOErrTimeout, client.error());
        EXPECT_LT(waited, std::chrono::seconds(10));
        EXPECT_FALSE(client.isLoaded());
        close(fds[0]);
        close(fds[1]);
    }
}

// The client rules against our own server, one case per row.
TEST(SslTest, ClientTrustRules) {
    const iotest::Certs& c = Certs();
    const std::string server_sig = iotest::OpensslSignatureText(c.server_cert);
    struct Case {
        const char* name;
        std::string cert, key;
        bool verify;
        std::string host;
        std::string pinned;
        int error;  // 0 = accepted
    } cases[] = {
        {"chain and host", c.server_cert, c.server_key, true, "server.test", "", 0},
        {"alternative name", c.server_cert, c.server_key, true, "alt.server.test", "", 0},
        {"chain, no host", c.server_cert, c.server_key, true, "", "", 0},
        {"wrong host", c.server_cert, c.server_key, true, "other.test", "", qor::kSslErrVerify},
        {"no partial wildcard", c.server_cert, c.server_key, true, "x.server.test", "", qor::kSslErrVerify},
        {"self-signed", c.self_cert, c.self_key, true, "server.test", "", qor::kSslErrVerify},
        {"unpinned untrusted", c.self_cert, c.self_key, false, "", "", 0},
        {"pinned", c.server_cert, c.server_key, false, "", server_sig, 0},
        {"pinned, changed", c.other_cert, c.other_key, false, "", server_sig, qor::kSslErrSignature},
        {"pinned ignores the chain", c.other_cert, c.other_key, false, "other.test",
         iotest::OpensslSignatureText(c.other_cert), 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ServerThread server(k.cert, k.key, nullptr);
        SslClientSocket client;
        client.setTimeout(30);
        client.setVerify(k.verify);
        client.setVerifyCa(c.ca);
        client.setVerifyHostname(k.host);
        client.setVerifySignature(k.pinned);
        Socket sock(server.client_fd());
        int r = client.load(sock);
        EXPECT_EQ(k.error == 0 ? 0 : -1, r);
        EXPECT_EQ(k.error, client.error());
        EXPECT_EQ(k.error == 0, client.isLoaded());
        client.unload();
    }
}

// Every socket shares the authorities read from one bundle, yet a bundle
// rewritten between two connections is read again: trust follows the file,
// for a bundle named by path and for the system's (SSL_CERT_FILE).
TEST(SslTest, TrustFollowsTheBundleFile) {
    const iotest::Certs& c = Certs();
    iotest::TempDir dir;
    const std::string bundle = dir.path() + "/bundle.pem";
    const std::string empty_dir = dir.path() + "/hashed";
    ASSERT_EQ(0, mkdir(empty_dir.c_str(), 0700));
    // Replaced the way packages replace it: written aside, renamed over.
    auto write_bundle = [&](const std::string& from) {
        std::ifstream in(from, std::ios::binary);
        std::ofstream(bundle + ".new", std::ios::binary) << in.rdbuf();
        ASSERT_EQ(0, rename((bundle + ".new").c_str(), bundle.c_str()));
    };
    auto connect = [&](bool system) {
        ServerThread server(c.server_cert, c.server_key, nullptr);
        SslClientSocket client;
        client.setTimeout(30);
        EXPECT_EQ(0, system ? client.setVerifySystemCa() : client.setVerifyCa(bundle));
        client.setVerifyHostname("server.test");
        Socket sock(server.client_fd());
        client.load(sock);
        const int error = client.error();
        client.unload();
        return error;
    };
    setenv("SSL_CERT_FILE", bundle.c_str(), 1);
    setenv("SSL_CERT_DIR", empty_dir.c_str(), 1);
    for (bool system : {false, true}) {
        SCOPED_TRACE(system ? "system" : "named");
        write_bundle(c.ca);
        EXPECT_EQ(0, connect(system));
        EXPECT_EQ(0, connect(system));
        write_bundle(c.self_cert);  // another authority
        EXPECT_EQ(qor::kSslErrVerify, connect(system));
        write_bundle(c.ca);
        EXPECT_EQ(0, connect(system));
    }
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
    SslClientSocket missing;
    EXPECT_EQ(-1, missing.setVerifyCa(dir.path() + "/none.pem"));
}

X509* LoadCert(const std::string& path) {
    FILE* f = fopen(path.c_str(), "r");
    if (f == nullptr) {
        return nullptr;
    }
    X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    fclose(f);
    return cert;
}

TEST(SslTest, HostNamesMatchCertificateNamesAndPatterns) {
    const iotest::Certs& c = Certs();
    X509* server = LoadCert(c.server_cert);  // CN server.test; DNS server.test, alt.server.test
    X509* ca = LoadCert(c.ca);                // CN Loftra Test CA; no alternative names
    ASSERT_NE(nullptr, server);
    ASSERT_NE(nullptr, ca);
    struct NameCase {
        const char* host;
        bool common_name;
        bool alternative_name;
    } names[] = {
        {"server.test", true, true},
        {"SERVER.Test", true, true},
        {"alt.server.test", false, true},
        {"other.test", false, false},
        {"x.server.test", false, false},
        {"", false, false},
    };
    for (const NameCase& k : names) {
        SslClientSocket client;
        client.setVerifyHostname(k.host);
        EXPECT_EQ(k.common_name, client.matchSubjectCommonName(server)) << k.host;
        EXPECT_EQ(k.alternative_name, client.matchSubjectAlternativeName(server)) << k.host;
        EXPECT_FALSE(client.matchSubjectAlternativeName(ca)) << k.host;
    }
    SslClientSocket ca_client;
    ca_client.setVerifyHostname("Loftra Test CA");
    EXPECT_TRUE(ca_client.matchSubjectCommonName(ca));
    EXPECT_FALSE(ca_client.matchSubjectCommonName(nullptr));
    X509_free(server);
    X509_free(ca);

    // A wildcard stands for exactly one whole left-most label.
    struct PatternCase {
        const char* host;
        const char* pattern;
        bool match;
    } patterns[] = {
        {"a.b.c", "a.b.c", true},   {"a.b.c", "A.B.C", true},    {"a.b.c", "*.b.c", true},
        {"b.c", "*.b.c", false},    {"z.a.b.c", "*.b.c", false}, {"a.b.c", "a*.b.c", false},
        {"a.b.c", "*", false},      {"a.b.c", "*.c", false},     {"a.b.c", "b.c", false},
        {"a.b.c", "", false},       {"", "*.b.c", false},
    };
    for (const PatternCase& k : patterns) {
        SslClientSocket client;
        client.setVerifyHostname(k.host);
        EXPECT_EQ(k.match, client.matchHostname(k.pattern)) << k.host << " against " << k.pattern;
    }
}

TEST(SslTest, OldProtocolsAreRefused) {
    const iotest::Certs& c = Certs();
    iotest::TempDir dir;
    iotest::Peer peer("openssl s_server -accept 127.0.0.1:0 -naccept 1 -ign_eof -tls1_1 -cipher 'DEFAULT:@SECLEVEL=0'"
                      " -cert " + c.server_cert + " -key " + c.server_key,
                      dir.file("s_server.log"), iotest::kOpenStdin);
    int port = peer.WaitForPort("ACCEPT 127.0.0.1:", 20);
    ASSERT_GT(port, 0) << peer.Log();
    int fd = Socket::connectIPv4("127.0.0.1", port, 10, nullptr);
    ASSERT_GE(fd, 0);
    SslClientSocket client;
    client.setVerify(false);
    client.setTimeout(20);
    Socket sock(fd);
    EXPECT_EQ(-1, client.load(sock));
    EXPECT_EQ(qor::kIOErrIO, client.error());
    close(fd);
}

TEST(SslTest, ServerRefusesOldProtocolsAndRc4) {
    const iotest::Certs& c = Certs();
    SslServerSocket server;
    EXPECT_EQ(-1, server.setCipherList("RC4-MD5"));  // nothing left once RC4 is out
    EXPECT_EQ(0, server.setCipherList("ECDHE-RSA-AES128-GCM-SHA256:RC4-MD5"));

    int port = 0;
    int listener = iotest::ListenLoopback(&port);
    iotest::TempDir dir;
    iotest::Peer peer("openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
                          " -tls1_1 -cipher 'DEFAULT:@SECLEVEL=0'",
                      dir.file("s_client.log"));
    int fd = iotest::AcceptWithin(listener, 30);
    ASSERT_GE(fd, 0) << peer.Log();
    Socket::_setBlocking(fd, false);
    ASSERT_EQ(0, server.setPrivateKey(c.server_key));
    ASSERT_EQ(0, server.setCertificate(c.server_cert));
    server.setTimeout(20);
    Socket sock(fd);
    EXPECT_EQ(-1, server.load(sock));
    close(fd);
    close(listener);
}

}  // namespace
