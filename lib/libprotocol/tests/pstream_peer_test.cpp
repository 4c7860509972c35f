// The stream encoding against an independent peer: a Python implementation
// written from the format description (tests/peers/pstream_peer.py at the top of the tree), talking over
// real TCP and unix sockets in both directions.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Channel.h"
#include "PStream.h"
#include "support/ProtoTestUtil.h"
#include "test_paths.h"

using prototest::Str;

namespace {

// The Python peer as a child process; killed and reaped on destruction.
class PythonPeer {
public:
    PythonPeer(const std::string& recvDir, const std::string& unixPath)
    {
        const std::string script = std::string(LOFTRA_SOURCE_DIR) + "/tests/peers/pstream_peer.py";
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            // Dies with the test process, even when that is killed.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            std::vector<const char*> argv = {::loftra_test::Python(), script.c_str(), "serve", "--dir", recvDir.c_str()};
            if (!unixPath.empty()) {
                argv.push_back("--unix");
                argv.push_back(unixPath.c_str());
            }
            argv.push_back(nullptr);
            execv(::loftra_test::Python(), const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        close(out[1]);
        FILE* in = fdopen(out[0], "r");
        char line[256] = {0};
        if (in != nullptr && fgets(line, sizeof(line), in) != nullptr) {
            std::string text(line);
            if (text.rfind("READY ", 0) == 0) {
                where_ = text.substr(6, text.find_last_not_of("\r\n") - 5);
            }
        }
        if (in != nullptr) {
            fclose(in);
        }
    }

    ~PythonPeer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool ready() const { return !where_.empty(); }
    const std::string& where() const { return where_; }

private:
    pid_t pid_ = -1;
    std::string where_;
};

PObject Binary(const std::string& path, unsigned long long offset, unsigned long long length)
{
    PObject v;
    PObject::binary_type& b = v.asBinary();
    b.path = ustring(path);
    b.offset = offset;
    b.length = length;
    return v;
}

class PeerExchange : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        unixPath_ = GetParam() ? dir_.file("peer.sock") : std::string();
        peerDir_ = dir_.file("peer");
        recvDir_ = dir_.file("recv");
        ASSERT_EQ(system(("mkdir -p '" + peerDir_ + "' '" + recvDir_ + "'").c_str()), 0);
        peer_.reset(new PythonPeer(peerDir_, unixPath_));
        ASSERT_TRUE(peer_->ready()) << "the Python peer did not start";
    }

    int Open(Channel& channel)
    {
        return GetParam() ? channel.Open(unixPath_.c_str()) : channel.Open("127.0.0.1", std::stoi(peer_->where()));
    }

    // One request and one reply on a new connection.
    int Exchange(const PObject& request, PObject& reply)
    {
        Channel channel(81920);
        if (Open(channel) != 0) {
            return -100;
        }
        PStream stream;
        stream.SetDefaultRecvLocation(ustring(recvDir_));
        int rc = stream.Send(channel, request);
        if (rc == 0) {
            rc = stream.Recv(channel, reply);
        }
        channel.Close();
        return rc;
    }

    prototest::TempDir dir_;
    std::string unixPath_;
    std::string peerDir_;
    std::string recvDir_;
    std::unique_ptr<PythonPeer> peer_;
};

}  // namespace

// C++ encodes, Python decodes and encodes again: the bytes that come back
// must be exactly the ones the C++ side writes for the same value.
TEST_P(PeerExchange, EchoedBytesAreIdentical)
{
    std::vector<PObject> values;
    values.push_back(PObject());
    for (unsigned long long v : {0ULL, 255ULL, 256ULL, 65536ULL, 1ULL << 32, ~0ULL}) {
        values.push_back(PObject(v));
    }
    values.push_back(PObject("ab"));
    values.push_back(PObject("h\xC3\xA9llo w\xC3\xB6rld"));
    values.push_back(PObject(ustring(std::string(65535, 'q'))));
    PObject nested;
    nested["map"]["inner"]["deep"].asArray().push_back(PObject("x"));
    nested["list"].asArray().push_back(PObject());
    nested["list"].asArray().push_back(PObject(3ULL));
    nested["empty_map"].asMap();
    nested["empty_list"].asArray();
    nested["Upper"] = "sorted first";
    values.push_back(nested);
    PObject big;
    // Several times the channel's 80 KiB buffer on both sides.
    const std::string bytes = prototest::Pattern(1024 * 1024 + 3, 9);
    big.asBuffer().assign(bytes.data(), static_cast<uint32_t>(bytes.size()));
    values.push_back(big);
    PObject many;
    for (int i = 0; i < 500; ++i) {
        many["k" + std::to_string(i)] = static_cast<unsigned long long>(i) * 977;
    }
    values.push_back(many);

    for (const PObject& value : values) {
        std::string expected;
        PStream encoder;
        ASSERT_EQ(encoder.Encode(value, expected), 0);

        PObject request;
        request["op"] = "echo";
        request["value"] = value;
        Channel channel(81920);
        ASSERT_EQ(Open(channel), 0);
        PStream stream;
        ASSERT_EQ(stream.Send(channel, request), 0);
        std::string echoed(expected.size(), '\0');
        ASSERT_EQ(channel.Read(&echoed[0], echoed.size()), 0) << Str(value.toString()).substr(0, 80);
        EXPECT_TRUE(echoed == expected) << Str(value.toString()).substr(0, 80);
        char extra;
        EXPECT_NE(channel.Read(&extra, 1), 0);  // nothing after the value
        channel.Close();

        PObject back;
        PStream decoder;
        ASSERT_EQ(decoder.Decode(echoed.data(), echoed.size(), back), 0);
        EXPECT_EQ(Str(back.toString()), Str(value.toString()));
    }
}

// Python builds random values and their debug text; the C++ decoder must
// arrive at the same value.
TEST_P(PeerExchange, PythonValuesDecodeToTheirText)
{
    for (int seed = 1; seed <= 60; ++seed) {
        PObject request;
        request["op"] = "generate";
        request["seed"] = seed;
        PObject reply;
        ASSERT_EQ(Exchange(request, reply), 0) << seed;
        EXPECT_EQ(Str(reply["value"].toString()), Str(reply["text"].asString())) << seed;
    }
}

// File bodies both ways: a region and a digest-checked region go to the
// peer, which stores them and sends their bytes back.
TEST_P(PeerExchange, FileBodiesBothWays)
{
    const std::string src = dir_.file("src");
    const std::string content = prototest::Pattern(3 * 1024 * 1024 + 11, 4);
    prototest::WriteFile(src, content);
    PObject request;
    request["op"] = "echo";
    PObject& value = request["value"];
    value["plain"] = Binary(src, 17, 1500000);
    PObject::binary_ex_type& ex = value["checked"].asBinaryEx();
    ex.path = ustring(src);
    ex.offset = 100;
    ex.length = 2000000;
    ex.hash_algo = "md5";
    value["empty"] = Binary(src, 0, 0);

    PObject reply;
    reply["plain"] = Binary(dir_.file("plain.back"), 0, 0);  // preset: lands here
    ASSERT_EQ(Exchange(request, reply), 0);
    EXPECT_EQ(prototest::ReadFile(dir_.file("plain.back")), content.substr(17, 1500000));
    EXPECT_EQ(reply["plain"].asBinary().length, 1500000u);
    const PObject::binary_ex_type& back = reply["checked"].asBinaryEx();
    EXPECT_EQ(prototest::ReadFile(Str(back.path)), content.substr(100, 2000000));
    // The peer checked our digest and signed its copy with the same algorithm.
    const std::string md5 = prototest::RunCommand("tail -c +101 '" + src + "' | head -c 2000000 | md5sum");
    EXPECT_EQ(Str(back.send_hash), md5.substr(0, 32));
    EXPECT_EQ(reply["empty"].asBinary().length, 0u);

    // A wrong digest is refused by the peer: no reply comes.
    PStream encoder;
    PObject region = Binary(src, 0, 10);
    std::string message = "\x42" + std::string("\x10\x00\x02op", 5) + std::string("\x10\x00\x04" "echo", 7) +
                          std::string("\x10\x00\x05value", 8) + std::string("\x43\x10\x00\x06" "binary", 10);
    std::string body;
    ASSERT_EQ(encoder.Encode(region, body), 0);
    message += body + std::string("\x10\x00\x09send_hash", 12) + std::string("\x10\x00\x20", 3) +
               std::string(32, '0') + "\x40\x40";
    Channel channel(81920);
    ASSERT_EQ(Open(channel), 0);
    ASSERT_EQ(channel.Write(message.data(), message.size()), 0);
    ASSERT_EQ(channel.FlushWrite(0), 0);
    PObject none;
    PStream stream;
    EXPECT_NE(stream.Recv(channel, none), 0);
}

INSTANTIATE_TEST_SUITE_P(Sockets, PeerExchange, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "unix" : "tcp"; });
