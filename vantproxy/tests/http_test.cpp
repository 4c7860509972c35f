// The CONNECT exchange against scripted proxies over a socket pair: exact
// requests, response handling, body drains that leave the target's bytes
// alone, and refusal of bad answers without reading past anything.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "VantProxyAuth.h"
#include "support/proxy_peers.h"

namespace {

// client: the library's non-blocking end; proxy: the scripted side.
struct Pair {
    // Both ends stay -1 if the socket pair can't be made. The calls in a test then fail on a bad
    // descriptor instead of touching some other open file.
    int client = -1;
    int proxy = -1;
    Pair()
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            client = fds[0];
            proxy = fds[1];
            // Only the library's end is non-blocking. The proxy end keeps blocking, which lets
            // ReadRequest wait for a request that hasn't been written yet.
            fcntl(client, F_SETFL, fcntl(client, F_GETFL, 0) | O_NONBLOCK);
        }
    }
    ~Pair()
    {
        close(client);
        close(proxy);
    }
    void Send(const std::string& s) const
    {
        // A stream socket may take fewer bytes than offered, so off moves on by what each write
        // accepted. The proxy end blocks, so an answer larger than the socket buffers would hang a
        // test that sends it before the library reads.
        size_t off = 0;
        while (off < s.size()) {
            ssize_t n = write(proxy, s.data() + off, s.size() - off);
            if (n <= 0)
                return;
            off += static_cast<size_t>(n);
        }
    }
    // One request from the library, up to and including the empty line.
    std::string ReadRequest() const
    {
        std::string req;
        char c;
        // Reading one byte at a time stops exactly after the empty line, which leaves a following
        // request for the next call. If the peer ends its stream early, the partial or empty text
        // is returned.
        while (req.size() < 65536 && read(proxy, &c, 1) == 1) {
            req += c;
            if (req.size() >= 4 && req.compare(req.size() - 4, 4, "\r\n\r\n") == 0)
                break;
        }
        return req;
    }
    // What is left for the caller on the library's end.
    std::string Remaining() const
    {
        std::string out;
        char buf[4096];
        ssize_t n;
        // MSG_DONTWAIT ends the loop as soon as nothing is queued, so this returns even while the
        // proxy end is still open.
        while ((n = recv(client, buf, sizeof(buf), MSG_DONTWAIT)) > 0)
            out.append(buf, static_cast<size_t>(n));
        return out;
    }
};

// ToBase64 allocates the text and the caller frees it, so it is copied into a string first.
std::string B64(const std::vector<unsigned char>& bytes)
{
    char* t = nullptr;
    VantProxy::ToBase64(&t, bytes.data(), static_cast<int>(bytes.size()));
    std::string s(t);
    std::free(t);
    return s;
}

// Builds an NTLM challenge (type 2) of the given size. It is filled at 32 bytes or more so the
// fixed writes stay in range, and cut afterwards: size 24 keeps signature, type and flags but
// loses the server challenge at bytes 24 to 31.
std::vector<unsigned char> ChallengeBytes(size_t size)
{
    std::vector<unsigned char> m(size < 32 ? 32 : size, 0);
    // The eight bytes include the terminating NUL, which belongs to the signature.
    std::memcpy(&m[0], "NTLMSSP", 8);
    m[8] = 2;
    // The flags are little-endian, so 05 82 00 00 reads as 0x00008205. Byte 22 stays zero, which
    // means no target info is announced.
    m[20] = 0x05;
    m[21] = 0x82;
    for (int i = 0; i < 8; ++i)
        m[24 + i] = static_cast<unsigned char>(0x10 + i);
    m.resize(size);
    return m;
}

// Value of a header in a request.
std::string HeaderOf(const std::string& req, const std::string& name)
{
    // The leading CR LF ties the match to the start of a header line. The value starts after CR
    // LF, the name, a colon and a space, hence name.size() + 4; for "Proxy-Authorization" that is
    // 19 + 4 = 23. The match is case-sensitive, and an absent header gives an empty string.
    size_t p = req.find("\r\n" + name + ": ");
    if (p == std::string::npos)
        return "";
    p += name.size() + 4;
    return req.substr(p, req.find("\r\n", p) - p);
}

// The part shared by every CONNECT request to srv.example:443, without the closing empty line.
// Tests append either "\r\n" or an authorization header and compare whole requests, so header
// order and spelling count.
const char kHead[] = "CONNECT srv.example:443 HTTP/1.1\r\nProxy-Connection: Keep-Alive\r\nHost: srv.example:443\r\nContent-Length: 0\r\n";

}  // namespace

// Each case puts a whole answer into the socket, runs the response handling once, and checks both
// the return code and the bytes still unread. Leftover bytes matter because after a 200 they
// belong to the tunnel, and after a 407 they would be taken for the next answer.
TEST(HttpResponseTest, ScriptedAnswers)
{
    const std::string long_line(9000, 'x');
    std::string many_headers;
    for (int i = 0; i < 200; ++i)
        many_headers += "X-H" + std::to_string(i) + ": v\r\n";
    struct Case {
        const char* what;
        std::string answer;
        int scheme;
        int want;
        std::string left;  // bytes the response handling must not consume
    };
    // Expected codes: 0 for an open tunnel, -1 for an answer that can't be parsed, -2 for a
    // missing or unusable NTLM challenge, -3 for a 407 under schemes 0 and 1, and -5 for another
    // status. With "Content-Length: 4" and "bodyNEXT", four bytes are drained and "NEXT" must
    // remain; a 200 drains nothing even when it states a length.
    const std::vector<Case> cases = {
        {"200 leaves the target's bytes", "HTTP/1.1 200 Connection established\r\n\r\nTARGET", 0, 0, "TARGET"},
        {"200 body is the target's", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 6\r\n\r\nTARGET", 0, 0,
         "TARGET"},
        {"reason phrase optional", "HTTP/1.0 200\r\n\r\n", 0, 0, ""},
        {"407 without credentials", "HTTP/1.0 407 Proxy Authentication Required\r\nContent-Length: 4\r\n\r\nbodyNEXT", 0, -3,
         "NEXT"},
        {"407 to Basic", "HTTP/1.1 407 Denied\r\nContent-Length: 4\r\n\r\nbodyNEXT", 1, -3, "NEXT"},
        {"lower-case length header is not drained", "HTTP/1.1 407 X\r\ncontent-length: 4\r\n\r\nbody", 0, -3, "body"},
        {"body up to CR LF CR LF", "HTTP/1.1 407 X\r\nContent-Type: text/html\r\n\r\n<html>\r\n\r\nNEXT", 0, -3, "NEXT"},
        {"explicit zero length", "HTTP/1.1 407 X\r\nContent-Type: text/html\r\nContent-Length: 0\r\n\r\nNEXT", 0, -3, "NEXT"},
        {"body cut short", "HTTP/1.1 407 X\r\nContent-Length: 100\r\n\r\nshort", 0, -3, ""},
        {"unexpected status", "HTTP/1.1 503 Service Unavailable\r\n\r\n", 0, -5, ""},
        {"not HTTP", "FOO 200 OK\r\n\r\n", 0, -1, ""},
        {"status line too long", "HTTP/1.1 200 " + std::string(2000, 'a') + "\r\n\r\n", 0, -1, ""},
        {"length not a number", "HTTP/1.1 407 X\r\nContent-Length: abc\r\n\r\n", 0, -1, ""},
        {"negative length", "HTTP/1.1 407 X\r\nContent-Length: -5\r\n\r\n", 0, -1, ""},
        {"absurd length", "HTTP/1.1 407 X\r\nContent-Length: 99999999999\r\n\r\n", 0, -1, ""},
        {"header line too long", "HTTP/1.1 407 X\r\nX-Long: " + long_line + "\r\n\r\n", 0, -1, ""},
        {"too many header lines", "HTTP/1.1 407 X\r\n" + many_headers + "\r\n", 0, -1, ""},
        {"closed inside the headers", "HTTP/1.1 200 OK\r\nVia: x", 0, -1, ""},
        {"NTLM without NTLM header", "HTTP/1.1 407 X\r\nProxy-Authenticate: Basic realm=\"r\"\r\n\r\n", 2, -2, ""},
        {"NTLM challenge of 24 bytes",
         "HTTP/1.1 407 X\r\nProxy-Authenticate: NTLM " + B64(ChallengeBytes(24)) + "\r\n\r\n", 3, -2, ""},
        {"NTLM challenge not Base64", "HTTP/1.1 407 X\r\nProxy-Authenticate: NTLM ***\r\n\r\n", 2, -2, ""},
        {"lower-case ntlm is not NTLM", "HTTP/1.1 407 X\r\nProxy-Authenticate: ntlm " + B64(ChallengeBytes(32)) + "\r\n\r\n",
         2, -2, ""},
    };
    PROXY_TARGET_INFO target = {"srv.example", 443};
    PROXY_AUTH_PARAM auth = {"u", "p", "d", "w", 0, 1, 1};
    for (const Case& c : cases) {
        Pair pair;
        // Sending before the library reads works on one thread because every answer fits the
        // socket buffer; the longest is a little over 9000 bytes.
        pair.Send(c.answer);
        shutdown(pair.proxy, SHUT_WR);  // the scripted proxy says nothing more
        EXPECT_EQ(c.want, VANTProxyClientHandleHttpResponse(c.scheme, pair.client, &target, &auth)) << c.what;
        // After an unreadable answer the rest is of no use.
        if (c.want != -1) {
            EXPECT_EQ(c.left, pair.Remaining()) << c.what;
        }
    }
    // A null target, or null credentials for scheme 1, is reported as -6. The descriptor is -1, so
    // no answer could have produced that code.
    EXPECT_EQ(-6, VANTProxyClientHandleHttpResponse(0, -1, nullptr, nullptr));
    EXPECT_EQ(-6, VANTProxyClientHandleHttpResponse(1, -1, &target, nullptr));
}

TEST(HttpResponseTest, ReadOneLineStopsAtLineFeedAndBufferEnd)
{
    Pair pair;
    pair.Send("first line\nsecond");
    char buf[64];
    // The count includes the line feed: ten characters plus one.
    EXPECT_EQ(11, VANTProxyClientReadOneLine(pair.client, buf, sizeof(buf), 10));
    EXPECT_STREQ("first line\n", buf);
    // Five bytes hold four characters and the terminator, so "second" is cut to "seco" and the
    // full buffer is reported as -8.
    char small[5];
    EXPECT_EQ(-8, VANTProxyClientReadOneLine(pair.client, small, sizeof(small), 10));
    EXPECT_STREQ("seco", small);
    shutdown(pair.proxy, SHUT_WR);
    // What is left of "second" has no line feed, so the end of the stream gives -1 and not a short
    // line.
    EXPECT_EQ(-1, VANTProxyClientReadOneLine(pair.client, buf, sizeof(buf), 10));
}

TEST(HttpHeaderListTest, AddLookupAndFree)
{
    VANTProxyHttpHdr* head = nullptr;
    VANTProxyHttpHdr* tail = nullptr;
    VANTProxyClientHttpHdrListAdd(&head, &tail, "Proxy-Authenticate", "Basic realm=x");
    VANTProxyClientHttpHdrListAdd(&head, &tail, "Via", "1.1 proxy");
    VANTProxyClientHttpHdrListAdd(&head, &tail, "Proxy-Authenticate", "NTLM abc");
    // A null key must be tolerated; the lookups and the dump below run on the list after this
    // call.
    VANTProxyClientHttpHdrListAdd(&head, &tail, nullptr, "x");
    // The value comes back as a separate allocation that the caller frees, unlike the entries
    // returned by GetNextEntryByKey, which stay in the list.
    char* v = VANTProxyClientHttpHdrListGetValByKey(head, "Via");
    EXPECT_STREQ("1.1 proxy", v);
    std::free(v);
    // Lookup is case-sensitive, which is why a lower-case length header isn't honoured in
    // ScriptedAnswers.
    EXPECT_EQ(nullptr, VANTProxyClientHttpHdrListGetValByKey(head, "via"));
    // Passing nullptr starts at the head, and passing the previous match continues after it. This
    // is how an NTLM header behind a Basic one is reached.
    VANTProxyHttpHdr* first = VANTProxyClientHttpHdrListGetNextEntryByKey(head, "Proxy-Authenticate", nullptr);
    VANTProxyHttpHdr* second = VANTProxyClientHttpHdrListGetNextEntryByKey(head, "Proxy-Authenticate", first);
    ASSERT_TRUE(first && second);
    EXPECT_STREQ("NTLM abc", second->value);
    EXPECT_EQ(nullptr, VANTProxyClientHttpHdrListGetNextEntryByKey(head, "Proxy-Authenticate", second));

    // The capture has to exist before the dump, whose output it checks. Proxy-Authenticate values
    // must be masked while other headers appear in full.
    proxytest::LogCapture log;
    VANTProxyClientHttpHdrListDump(head);
    EXPECT_TRUE(log.Contains("<-Via:1.1 proxy"));
    EXPECT_TRUE(log.Contains("<-Proxy-Authenticate:<redacted>"));
    EXPECT_FALSE(log.Contains("NTLM abc"));
    VANTProxyClientHttpHdrListFree(&head, &tail);
    EXPECT_EQ(nullptr, head);
    EXPECT_EQ(nullptr, tail);

    // The split is at the first colon only, and blanks after it are dropped, so the second colon
    // stays in the value.
    char* key = VANTProxyClientHttpHdrListParseKey("Name:   value: more");
    char* val = VANTProxyClientHttpHdrListParseValue("Name:   value: more");
    EXPECT_STREQ("Name", key);
    EXPECT_STREQ("value: more", val);
    std::free(key);
    std::free(val);
    EXPECT_EQ(nullptr, VANTProxyClientHttpHdrListParseKey("no colon"));
}

// A scripted proxy on a thread: answers each request in turn.
class ScriptedProxy {
public:
    // Only a reference to the pair is kept, so the Pair must be declared before the ScriptedProxy;
    // it is then destroyed after the thread has been joined.
    ScriptedProxy(const Pair& pair, std::vector<std::string> answers) : pair_(pair)
    {
        // The thread starts in the constructor body, when requests_ already exists although it is
        // declared after thread_. The answers are captured by copy because the parameter is gone
        // once the constructor returns.
        thread_ = std::thread([this, answers] {
            for (const std::string& a : answers) {
                // One entry is stored per answer, even if the client closed its side early and the
                // request is empty or partial.
                requests_.push_back(pair_.ReadRequest());
                pair_.Send(a);
            }
            shutdown(pair_.proxy, SHUT_WR);
        });
    }
    ~ScriptedProxy() { Join(); }
    // requests_ is written by the thread without a lock, so it may be read only through this call,
    // after the join. Calling it again is harmless, which the destructor relies on.
    const std::vector<std::string>& Join()
    {
        if (thread_.joinable())
            thread_.join();
        return requests_;
    }

private:
    const Pair& pair_;
    std::thread thread_;
    std::vector<std::string> requests_;
};

TEST(SchemeTest, NoAuthAndBasicRequests)
{
    PROXY_TARGET_INFO target = {"srv.example", 443};
    {
        Pair pair;
        ScriptedProxy proxy(pair, {"HTTP/1.1 200 OK\r\n\r\n"});
        EXPECT_EQ(0, VANTProxyClientHandleNoAuth(pair.client, nullptr, &target));
        const auto& reqs = proxy.Join();
        ASSERT_EQ(1u, reqs.size());
        EXPECT_EQ(std::string(kHead) + "\r\n", reqs[0]);
    }
    {
        Pair pair;
        ScriptedProxy proxy(pair, {"HTTP/1.1 407 X\r\nContent-Length: 0\r\n\r\n"});
        // The whole exchange reports -1 for a 407, where the response handling alone gives -3.
        EXPECT_EQ(-1, VANTProxyClientHandleNoAuth(pair.client, nullptr, &target));
    }
    {
        // An empty password sends the Base64 of the user name and a colon.
        Pair pair;
        ScriptedProxy proxy(pair, {"HTTP/1.1 200 OK\r\n\r\n"});
        PROXY_AUTH_PARAM auth = {"usr1", "", "", "", 0, 0, 0};
        EXPECT_EQ(0, VANTProxyClientHandleBASICAuth(pair.client, &auth, &target));
        const auto& reqs = proxy.Join();
        ASSERT_EQ(1u, reqs.size());
        EXPECT_EQ(std::string(kHead) + "Proxy-Authorization: Basic dXNyMTo=\r\n\r\n", reqs[0]);
    }
    struct Param {
        const char* what;
        PROXY_AUTH_PARAM auth;
    };
    // An empty user or a null password or domain is refused with -6 by both schemes, before the
    // descriptor of -1 could matter. An empty domain is fine for Basic, as the case above shows.
    for (const Param& p : {Param{"no user", {"", "p", "", "", 0, 0, 0}}, Param{"null password", {"u", nullptr, "", "", 0, 0, 0}},
                           Param{"null domain", {"u", "p", nullptr, "", 0, 0, 0}}}) {
        PROXY_AUTH_PARAM a = p.auth;
        EXPECT_EQ(-6, VANTProxyClientHandleBASICAuth(-1, &a, &target)) << p.what;
        EXPECT_EQ(-6, VANTProxyClientHandleNTLMv2Auth(-1, &a, &target)) << p.what;
    }
    // A target host that would add lines of its own is never sent.
    PROXY_TARGET_INFO evil = {"srv.example:443 HTTP/1.1\r\nX-Injected: 1\r\n", 443};
    Pair pair;
    EXPECT_EQ(-1, VANTProxyClientHandleNoAuth(pair.client, nullptr, &evil));
    PROXY_AUTH_PARAM auth = {"u", "p", "", "", 0, 0, 0};
    EXPECT_EQ(-1, VANTProxyClientHandleBASICAuth(pair.client, &auth, &evil));
    // Ending the client's stream makes ReadRequest return at once. Without it the blocking read
    // would wait forever, since the point is that nothing was sent.
    shutdown(pair.client, SHUT_WR);
    EXPECT_EQ("", pair.ReadRequest());
}

// Runs the full handshake: negotiate message, 407 with a challenge, authenticate message, final
// status. Both messages are decoded from the recorded requests and checked for type and user name.
TEST(SchemeTest, NtlmExchange)
{
    PROXY_TARGET_INFO target = {"srv.example", 443};
    const std::string challenge = B64(ChallengeBytes(48));
    const std::string password = "Ntlm-S3cret";
    proxytest::LogCapture log;
    struct Case {
        const char* what;
        bool v2;
        std::vector<std::string> answers;
        int want;
        size_t requests;
    };
    // In the first case the challenge is in the second Proxy-Authenticate header, and the five
    // body bytes must be drained or "abcde" would be read as the next status line. A 200 to the
    // negotiate message ends the exchange after one request, and any refusal of the second request
    // gives -2.
    const std::vector<Case> cases = {
        {"NTLM header second after Basic", true,
         {"HTTP/1.1 407 X\r\nProxy-Authenticate: Basic realm=\"r\"\r\nProxy-Authenticate: NTLM " + challenge +
              "\r\nContent-Length: 5\r\n\r\nabcde",
          "HTTP/1.1 200 Connection established\r\n\r\n"},
         0, 2},
        {"NTLMv1", false,
         {"HTTP/1.1 407 X\r\nProxy-Authenticate: NTLM " + challenge + "\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n"}, 0,
         2},
        {"negotiate answered with 200", true, {"HTTP/1.1 200 OK\r\n\r\n"}, 0, 1},
        {"second answer 407", true,
         {"HTTP/1.1 407 X\r\nProxy-Authenticate: NTLM " + challenge + "\r\n\r\n", "HTTP/1.1 407 X\r\n\r\n"}, -2, 2},
        {"second answer 500", false,
         {"HTTP/1.1 407 X\r\nProxy-Authenticate: NTLM " + challenge + "\r\n\r\n", "HTTP/1.1 500 X\r\n\r\n"}, -2, 2},
    };
    for (const Case& c : cases) {
        Pair pair;
        ScriptedProxy proxy(pair, c.answers);
        PROXY_AUTH_PARAM auth = {"usr1", password.c_str(), "corp", "ws1", 0, 0, 0};
        int rc = c.v2 ? VANTProxyClientHandleNTLMv2Auth(pair.client, &auth, &target)
                      : VANTProxyClientHandleNTLMv1Auth(pair.client, &auth, &target);
        EXPECT_EQ(c.want, rc) << c.what;
        // If the library stopped early, the script thread would still be waiting for a request.
        // Ending the stream releases it so that Join returns.
        shutdown(pair.client, SHUT_WR);
        const auto& reqs = proxy.Join();
        ASSERT_EQ(c.requests, reqs.size()) << c.what;
        for (const std::string& r : reqs)
            EXPECT_EQ(0u, r.find(kHead)) << c.what;
        unsigned char* msg = nullptr;
        // substr(5) skips "NTLM " before the Base64 text. It throws if the header is missing,
        // because HeaderOf then returns an empty string.
        int n = VantProxy::FromBase64(&msg, HeaderOf(reqs[0], "Proxy-Authorization").substr(5).c_str());
        ASSERT_GE(n, 32) << c.what;
        EXPECT_EQ(1, msg[8]) << c.what;
        std::free(msg);
        if (c.requests == 2) {
            n = VantProxy::FromBase64(&msg, HeaderOf(reqs[1], "Proxy-Authorization").substr(5).c_str());
            // The authenticate message has a 64-byte header, so a message with any content must be
            // longer.
            ASSERT_GT(n, 64) << c.what;
            EXPECT_EQ(3, msg[8]) << c.what;
            // user "usr1" in UTF-16LE at the user buffer's offset
            uint32_t off = msg[40] | (msg[41] << 8);
            // The digit 1 is written as \x31 because "\0" followed by "1" would be read as the
            // single octal escape \01.
            EXPECT_EQ(0, std::memcmp(msg + off, "u\0s\0r\0\x31\0", 8)) << c.what;
            std::free(msg);
        }
    }
    for (const std::string& l : log.Lines())
        EXPECT_EQ(std::string::npos, l.find(password)) << l;
}
