// Channels against real peers: the TLS trust table against openssl s_server,
// in-place conversion as a server under openssl s_client -starttls, and file
// bodies both ways against socat, compared with cmp.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "../../../davurorozi/tests/support/io_peers.h"
#include "Channel.h"
#include "ErrorCodes.h"
#include "Logger.h"

namespace {

// Runs a Channel against real openssl and socat processes and judges the outcome from outside the
// library: by the peer's log, by signatures and digests the openssl tool prints, and by cmp on the
// files. The trust table makes the channel a TLS client, one row per case; the starttls test makes
// it the server and speaks SMTP by hand up to the upgrade. The socat fixture gives the body tests
// a one-way TCP peer and a shared directory for files and logs. Certificate paths are set through
// static calls before a conversion, and the channel is closed before a socat peer is waited for,
// because that close ends the peer.
class Counter : public Channel::ProgressReporter {
public:
    void Report(uint64_t bytes) override { progress_ += bytes; }
};

// A file that cannot be opened gives an empty string, so a missing log counts as a log without the
// warning.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One row of the trust table: cert decides what the server shows, the next three fields how the
// client is set up, and expected is the return value wanted from ConvertToSSLChannel.
struct TrustCase {
    const char* name;
    const char* cert;  // which server certificate s_server presents
    bool allow_untrust;
    // An empty host goes to SetSSLHostname as it is; the row verified_without_host expects success
    // with it, so the name is then not checked.
    const char* host;
    const char* pinned;  // which certificate's signature is pinned ("" none)
    int expected;
};

// Any name but "other" and "self" falls through to the server pair, so a misspelt name in the
// table would silently test the server certificate. The result refers into c and lives as long as
// c does.
const std::string& CertPath(const iotest::Certs& c, const std::string& which, bool key) {
    if (which == "other") {
        return key ? c.other_key : c.other_cert;
    }
    if (which == "self") {
        return key ? c.self_key : c.self_cert;
    }
    return key ? c.server_key : c.server_cert;
}

class TrustTableTest : public ::testing::TestWithParam<TrustCase> {};

TEST_P(TrustTableTest, AgainstOpensslServer) {
    const TrustCase& t = GetParam();
    const iotest::Certs* certs = iotest::TestCerts();
    ASSERT_NE(nullptr, certs);
    iotest::TempDir dir;
    Channel::SetVerifyCAPath(certs->ca.c_str());
    // A test-local log shows the warning of an unpinned untrusted contact.
    std::string log = dir.file("channel.log");
    ASSERT_EQ(0, Logger::Initialize(Logger::TYPE_FILE, log.c_str(), "", 2));
    // Destroyed before dir because it is declared after it, so the logger has left the file when
    // the directory object goes, also when an ASSERT returns early.
    struct BackToStderr {
        ~BackToStderr() { Logger::Initialize(Logger::TYPE_STDERR, "", "", 2); }
    } back_to_stderr;

    // Port 0 lets the kernel choose, and the number is read back from the ACCEPT line in the log.
    // With -naccept 1 the server ends by itself after this one connection.
    iotest::Peer server("openssl s_server -accept 127.0.0.1:0 -naccept 1 -ign_eof -cert " + CertPath(*certs, t.cert, false) +
                            " -key " + CertPath(*certs, t.cert, true),
                        dir.file("s_server.log"), iotest::kOpenStdin);
    int port = server.WaitForPort("ACCEPT 127.0.0.1:", 20);
    ASSERT_GT(port, 0) << server.Log();

    Channel ch;
    ch.SetTimeout(30);
    ASSERT_EQ(0, ch.Open("127.0.0.1", port));
    // These settings steer the handshake, so they must all be in place before the conversion.
    ch.SetAllowUntrust(t.allow_untrust);
    ch.SetSSLHostname(t.host);
    // The pin is computed from the certificate file at run time. In pinned_changed the server
    // shows "other" while the pin comes from "server", so the two texts differ and
    // ERR_SSL_CERT_CHANGED is due.
    std::string pinned = *t.pinned ? iotest::OpensslSignatureText(CertPath(*certs, t.pinned, false)) : "";
    ch.SetSSLSignature(pinned.c_str());
    EXPECT_EQ(t.expected, ch.ConvertToSSLChannel(false)) << server.Log();
    if (t.expected == 0) {
        EXPECT_TRUE(ch.IsSSL());
        std::string signature;
        EXPECT_EQ(0, ch.GetPeerSSLSignature(signature));
        // The channel's signature text has to match what the openssl tool gives for the presented
        // certificate, since pins are compared in that form.
        EXPECT_EQ(iotest::OpensslSignatureText(CertPath(*certs, t.cert, false)), signature);
        const std::string line = "hello over tls\n";
        EXPECT_EQ(0, ch.Write(line.data(), line.size()));
        EXPECT_EQ(0, ch.FlushWrite(0));
        // The server logs the line in its own time, so this polls for up to 1500 x 20 ms = 30 s
        // and stops as soon as the line shows up.
        for (int i = 0; i < 1500 && server.Log().find(line) == std::string::npos; ++i) {
            usleep(20000);
        }
        EXPECT_NE(std::string::npos, server.Log().find(line));
    } else {
        EXPECT_FALSE(ch.IsSSL());
    }
    ch.Close();
    EXPECT_FALSE(ch.IsAllowingUntrust());
    bool warned = ReadText(log).find("accepted an unverified certificate") != std::string::npos;
    // The warning is due just when an untrusted certificate was accepted with no pin to vouch for
    // it. In this table that is the row "unpinned"; "pinned" also succeeds but must stay quiet.
    EXPECT_EQ(t.expected == 0 && t.allow_untrust && !*t.pinned, warned) << ReadText(log);
}

// The row pin_ignored_when_verifying pins the very certificate the server shows and still expects
// ERR_SSL_VERIFY: without allow_untrust a matching pin does not replace verification. Names become
// test name suffixes, so they must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrustTableTest,
    ::testing::Values(TrustCase{"verified", "server", false, "server.test", "", 0},
                      TrustCase{"verified_without_host", "server", false, "", "", 0},
                      TrustCase{"wrong_host", "server", false, "wrong.test", "", ERR_SSL_VERIFY},
                      TrustCase{"self_signed", "self", false, "server.test", "", ERR_SSL_VERIFY},
                      TrustCase{"pin_ignored_when_verifying", "self", false, "", "self", ERR_SSL_VERIFY},
                      TrustCase{"unpinned", "self", true, "", "", 0},
                      TrustCase{"pinned", "self", true, "", "self", 0},
                      TrustCase{"pinned_changed", "other", true, "server.test", "server", ERR_SSL_CERT_CHANGED}),
    [](const ::testing::TestParamInfo<TrustCase>& info) { return std::string(info.param.name); });

// Reads one text line (up to and including "\n") from the channel.
std::string ReadLine(Channel& ch) {
    std::string line;
    char c;
    // Asking for one byte at a time keeps the caller from taking anything beyond the newline,
    // which belongs to the next step. A failed read or 1000 bytes without a newline returns the
    // partial line, and the caller's comparison then fails.
    while (line.size() < 1000 && ch.Read(&c, 1) == 0) {
        line += c;
        if (c == '\n') {
            break;
        }
    }
    return line;
}

TEST(ChannelPeersTest, ConvertsInPlaceAsServerUnderOpensslStarttls) {
    const iotest::Certs* certs = iotest::TestCerts();
    ASSERT_NE(nullptr, certs);
    iotest::TempDir dir;
    Channel::SetCERTPath(certs->server_cert);
    Channel::SetPriKeyPath(certs->server_key);
    const std::string payload = "sent by s_client after the upgrade\n";
    {
        // The temporary stream is destroyed at the end of the statement, so the payload is on file
        // before s_client opens it as its input.
        std::ofstream(dir.file("stdin.txt")) << payload;
    }
    int port = 0;
    int listener = iotest::ListenLoopback(&port);
    // s_client plays the SMTP client up to STARTTLS by itself. -verify_return_error makes it abort
    // the handshake on a bad certificate, so a wrong server certificate fails the test instead of
    // being merely logged.
    iotest::Peer client("openssl s_client -quiet -starttls smtp -connect 127.0.0.1:" + std::to_string(port) +
                            " -CAfile " + certs->ca + " -verify_hostname server.test -verify_return_error",
                        dir.file("s_client.log"), dir.file("stdin.txt"));
    int fd = iotest::AcceptWithin(listener, 30);
    // Closed before the check on fd, so that an early return does not leave the listener open.
    close(listener);
    ASSERT_GE(fd, 0) << client.Log();
    Channel ch;
    ch.SetTimeout(30);
    ASSERT_EQ(0, ch.Open(fd, true));
    // The plain part of the conversation, then TLS on the same connection.
    const std::string greeting = "220 loftra test\r\n";
    ASSERT_EQ(0, ch.Write(greeting.data(), greeting.size()));
    ASSERT_EQ(0, ch.FlushWrite(0));
    // Position 0 means the line starts with EHLO; the host name the client adds is not compared.
    EXPECT_EQ(0u, ReadLine(ch).find("EHLO"));
    // A hyphen after the code announces a further line and a space marks the last one, so the
    // client knows the reply is complete after STARTTLS.
    const std::string caps = "250-loftra\r\n250 STARTTLS\r\n";
    ASSERT_EQ(0, ch.Write(caps.data(), caps.size()));
    ASSERT_EQ(0, ch.FlushWrite(0));
    EXPECT_EQ("STARTTLS\r\n", ReadLine(ch));
    const std::string go = "220 go ahead\r\n";
    ASSERT_EQ(0, ch.Write(go.data(), go.size()));  // flushed by the conversion
    // The client starts its handshake only once it has read the go-ahead. If the conversion left
    // that line in the write buffer, both ends would wait for each other until the time-out.
    ASSERT_EQ(0, ch.ConvertToSSLChannel(true)) << client.Log();
    EXPECT_TRUE(ch.IsSSL());
    // Sized to the payload exactly, because Read wants the full count and would otherwise wait for
    // bytes that are not coming.
    std::string got(payload.size(), '\0');
    ASSERT_EQ(0, ch.Read(&got[0], got.size())) << client.Log();
    EXPECT_EQ(payload, got);
    ch.Close();
}

// socat as the plain TCP peer for file bodies.
class SocatBodyTest : public ::testing::Test {
protected:
    // Starts a one-way socat (-u copies from the first address to the second) and returns the port
    // found in its log. The doubled -d makes socat log the listening address; callers treat a
    // result that is not above 0 as a failed start.
    int StartSocat(std::unique_ptr<iotest::Peer>& peer, const std::string& from, const std::string& to) {
        // A log of its own per peer: an earlier peer's port must never be read.
        peer.reset(new iotest::Peer("socat -d -d -u " + from + " " + to,
                                    dir_.file("socat" + std::to_string(++started_) + ".log")));
        return peer->WaitForPort("listening on AF=2 127.0.0.1:", 20);
    }
    iotest::TempDir dir_;
    int started_ = 0;
};

TEST_F(SocatBodyTest, SendsFileBodiesThatSocatStores) {
    // 5255225 bytes, deliberately no multiple of a page or a mebibyte, so the last piece is a
    // short one.
    const uint64_t size = 5 * 1048576 + 12345;
    ASSERT_TRUE(iotest::WritePatternFile(dir_.file("src"), size, 5));
    for (bool hashed : {false, true}) {
        SCOPED_TRACE(hashed ? "through the digest" : "kernel path");
        std::unique_ptr<iotest::Peer> peer;
        // CREATE truncates an existing file, so the second round cannot pass on bytes stored by
        // the first.
        int port = StartSocat(peer, "TCP-LISTEN:0,bind=127.0.0.1", "CREATE:" + dir_.file("dst"));
        ASSERT_GT(port, 0) << peer->Log();
        Channel ch;
        ASSERT_EQ(0, ch.Open("127.0.0.1", port));
        if (hashed) {
            // Turning the digest on is the sole difference between the two rounds; it is what
            // moves Sendfile off the kernel path.
            ASSERT_TRUE(ch.EnableHash(true, "md5"));
        }
        int fd = open(dir_.file("src").c_str(), O_RDONLY);
        Counter counter;
        EXPECT_EQ(0, ch.Sendfile(fd, 0, size, &counter));
        close(fd);
        EXPECT_EQ(size, counter.GetProgress());
        std::string digest = ch.GetHash().c_str();
        // socat ends when it sees the end of the stream, so the channel has to close before the
        // wait, and the files are compared only after socat has finished writing.
        ch.Close();
        EXPECT_EQ(0, peer->Wait(60));
        EXPECT_TRUE(iotest::FilesEqual(dir_.file("src"), dir_.file("dst")));
        if (hashed) {
            std::string expected = iotest::Capture("openssl md5 -r " + dir_.file("src"));
            // With -r the tool prints the digest first and the file name after it; 32 hex digits
            // are the 16 bytes of an MD5.
            EXPECT_EQ(expected.substr(0, 32), digest);
        }
    }
}

TEST_F(SocatBodyTest, ReceivesFileBodiesFromSocat) {
    const uint64_t size = 6 * 1048576 + 999;
    ASSERT_TRUE(iotest::WritePatternFile(dir_.file("src"), size, 6));
    for (bool hashed : {false, true}) {
        SCOPED_TRACE(hashed ? "through the digest" : "kernel path");
        std::unique_ptr<iotest::Peer> peer;
        int port = StartSocat(peer, "OPEN:" + dir_.file("src"), "TCP-LISTEN:0,bind=127.0.0.1");
        ASSERT_GT(port, 0) << peer->Log();
        Channel ch;
        ASSERT_EQ(0, ch.Open("127.0.0.1", port));
        if (hashed) {
            ASSERT_TRUE(ch.EnableHash(true, "sha1"));
        }
        // Into a longer file at an offset: the region is replaced, the rest kept.
        const uint64_t offset = 4099;
        // 6292455 + 4099 + 50000 = 6346554 bytes, which leaves 50000 old bytes behind the received
        // region.
        const uint64_t longer = size + offset + 50000;
        ASSERT_TRUE(iotest::WritePatternFile(dir_.file("dst"), longer, 7));
        // Written with the same arguments as dst, so it records what dst held before the receive.
        // Both are written anew in each round.
        ASSERT_TRUE(iotest::WritePatternFile(dir_.file("orig"), longer, 7));
        int fd = open(dir_.file("dst").c_str(), O_RDWR);
        Counter counter;
        uint64_t received = 0;
        EXPECT_EQ(0, ch.Recvfile(fd, offset, size, &counter, received));
        close(fd);
        EXPECT_EQ(size, received);
        std::string digest = ch.GetHash().c_str();
        ch.Close();
        EXPECT_EQ(0, peer->Wait(60));
        const std::string d = dir_.file("dst");
        EXPECT_EQ(static_cast<long long>(longer), iotest::FileSize(d));
        // Skips 4099 bytes of dst and none of src, then compares the whole body. The next two
        // checks cover the 4099 bytes before it and the 50000 after it, from position 6296554.
        EXPECT_EQ(0, iotest::Run("cmp -s -n " + std::to_string(size) + " -i " + std::to_string(offset) + ":0 " + d +
                                 " " + dir_.file("src")));
        EXPECT_EQ(0, iotest::Run("cmp -s -n " + std::to_string(offset) + " " + d + " " + dir_.file("orig")));
        std::string tail = std::to_string(offset + size);
        EXPECT_EQ(0, iotest::Run("cmp -s -i " + tail + ":" + tail + " " + d + " " + dir_.file("orig")));
        if (hashed) {
            std::string expected = iotest::Capture("openssl sha1 -r " + dir_.file("src"));
            EXPECT_EQ(expected.substr(0, 40), digest);
        }
    }
}

// Records, at every chunk reported, whether the target ran ahead of the
// bytes stored so far.
class GrowthWatch : public Channel::ProgressReporter {
public:
    // Borrows the descriptor without closing it, so the caller must keep it open until the receive
    // has returned.
    GrowthWatch(int fd, uint64_t offset) : fd_(fd), offset_(offset) {}
    void Report(uint64_t bytes) override {
        progress_ += bytes;
        struct stat st;
        // The chunk just reported is already in progress_, so it counts as stored. With offset
        // 5000 and 1000 bytes reported, a size of 6000 is fine and 6001 sets the flag, which then
        // stays set.
        if (fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) > offset_ + progress_) {
            ran_ahead = true;
        }
    }
    bool ran_ahead = false;

private:
    int fd_;
    uint64_t offset_;
};

TEST_F(SocatBodyTest, ReceivesALargeBodyWithoutGrowingTheTargetAhead) {
    const uint64_t size = 40 * 1048576 + 17;  // crosses several write-back units
    const uint64_t offset = 5000;             // off the page grid
    const std::string src = dir_.file("big");
    ASSERT_TRUE(iotest::WritePatternFile(src, size, 8));
    std::unique_ptr<iotest::Peer> peer;
    int port = StartSocat(peer, "OPEN:" + src, "TCP-LISTEN:0,bind=127.0.0.1");
    ASSERT_GT(port, 0) << peer->Log();
    Channel ch;
    ch.SetTimeout(60);
    ASSERT_EQ(0, ch.Open("127.0.0.1", port));
    const std::string dst = dir_.file("dst");
    // Starts empty, so any size beyond offset plus progress can come only from the receive itself.
    int fd = open(dst.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    GrowthWatch reporter(fd, offset);
    uint64_t received = 0;
    EXPECT_EQ(0, ch.Recvfile(fd, offset, size, &reporter, received));
    close(fd);
    EXPECT_EQ(size, received);
    EXPECT_EQ(size, reporter.GetProgress());
    EXPECT_FALSE(reporter.ran_ahead);
    ch.Close();
    EXPECT_EQ(0, peer->Wait(60));
    // 5000 + 41943057 = 41948057: the file ends exactly at the last byte received, with no
    // rounding up to a page or a write-back unit.
    EXPECT_EQ(static_cast<long long>(offset + size), iotest::FileSize(dst));
    EXPECT_EQ(0, iotest::Run("cmp -s -n " + std::to_string(size) + " -i " + std::to_string(offset) + ":0 " + dst +
                             " " + src));
}

}  // namespace
