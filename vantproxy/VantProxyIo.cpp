// The proxy library's logging hook, bounded socket I/O, response header list
// and string helpers.
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

#include <openssl/evp.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Logger.h"
#include "VantProxyAuth.h"
#include "ustring.h"

namespace {

// Forms the lower layer of the proxy client: logging through one process-wide callback, socket
// reads and writes with a limited number of empty waits, and helpers for headers and strings. A
// response is read in order from one socket: VANTProxyGetHttpResponseCode takes the status line,
// VANTProxyClientParseHttpHeader the headers up to the empty line, and
// VANTProxyClientClearHttpContentByLength the body. Reads stop at the end of their own part,
// because the bytes behind it may already belong to the tunnel. This pointer is the only
// changeable state kept between calls.
std::atomic<VANTProxyLogCallback> g_log_callback{nullptr};

// One wait of the I/O functions: 1 ready, 0 the wait ended empty, -1 error.
// poll() rather than select(): descriptors above FD_SETSIZE must not
// overflow an fd_set.
int WaitFor(int sock, short events, int seconds)
{
    struct pollfd pfd;
    pfd.fd = sock;
    pfd.events = events;
    pfd.revents = 0;
    for (;;) {
        int r = poll(&pfd, 1, seconds * 1000);
        // An interrupted poll starts again with the full time, so a signal does not count as an
        // empty wait.
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        // A hang-up or socket error also makes poll return a positive number; the send or recv
        // that follows then reports it.
        return r == 0 ? 0 : 1;
    }
}

// Turns the caller's time into the length of one wait: 10 gives 2 s, and 3 gives 1 s rather than
// 0, with which poll would return at once and the empty waits would be used up in a moment.
int WaitSeconds(int seconds)
{
    int w = seconds / 5;
    return w > 0 ? w : 1;
}

// Counted over a whole call and not reset by progress. With 10 seconds, six empty waits of 2 s
// make a call fail after about 12 s of waiting.
const int kMaxEmptyWaits = 6;

}  // namespace

void VANTProxyInitLogger(VANTProxyLogCallback callback)
{
    g_log_callback.store(callback);
}

void VANTProxyPrintMsg(int level, const char* component, const char* format, ...)
{
    // Loading the pointer once makes the null test and the call use the same callback. It runs on
    // the calling thread, so the four threads of the automatic mode can be inside it at the same
    // time.
    VANTProxyLogCallback cb = g_log_callback.load();
    if (!cb)
        return;
    va_list args;
    va_start(args, format);
    cb(level, component, format, args);
    va_end(args);
}

// ---- socket I/O ------------------------------------------------------------

int VANTProxyClientPacketSend(int sock, const char* data, int length, int seconds)
{
    // After a partial write the loop goes on from data + sent. A failure can leave part of the
    // data sent, so the request cannot simply be repeated on the same connection.
    int sent = 0;
    int empty = 0;
    const int wait = WaitSeconds(seconds);
    while (sent < length) {
        int r = WaitFor(sock, POLLOUT, wait);
        if (r < 0) {
            PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_util [%d]Tx initial auth packet failed\n",
                            __LINE__);
            return -1;
        }
        if (r == 0) {
            ++empty;
            PROXY_PRINT_MSG(4, VANTPROXY_COMPONENT, "[WARN]lib/vantproxyclient_util [%d]Timeout, retry %d times\n",
                            __LINE__, empty);
            if (empty >= kMaxEmptyWaits)
                return -1;
            continue;
        }
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would by default end the process.
        ssize_t n = send(sock, data + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_util [%d]Tx initial auth packet failed\n",
                            __LINE__);
            return -1;
        }
        sent += static_cast<int>(n);
        if (sent < length)
            PROXY_PRINT_MSG(4, VANTPROXY_COMPONENT,
                            "[WARN]lib/vantproxyclient_util [%d]Packet not send complete, continue...\n", __LINE__);
    }
    return 0;
}

int VANTProxyClientReadOneLine(int sock, char* buffer, int size, int seconds)
{
    if (!buffer || size < 2)
        return -1;
    buffer[0] = 0;
    int total = 0;
    int empty = 0;
    const int wait = WaitSeconds(seconds);
    for (;;) {
        // One byte is kept for the terminator. With a buffer of 1024, a line of 1023 bytes
        // including its line feed is accepted, while 1023 bytes without one end here.
        if (total >= size - 1)
            return VANTPROXY_ERR_LINE_TOO_LONG;
        int r = WaitFor(sock, POLLIN, wait);
        if (r < 0)
            return -1;
        if (r == 0) {
            ++empty;
            if (empty >= kMaxEmptyWaits) {
                PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT,
                                "[ERROR] lib/vantproxyclient_util [%d]Retry maximum times reached\n", __LINE__);
                return -1;
            }
            PROXY_PRINT_MSG(4, VANTPROXY_COMPONENT, "[WARN]lib/vantproxyclient_util [%d]Read http header timeout\n",
                            __LINE__);
            continue;
        }
        // Peek first so that nothing after the line feed is consumed: the
        // bytes after the proxy's answer belong to the target.
        ssize_t n = recv(sock, buffer + total, static_cast<size_t>(size - 1 - total), MSG_PEEK);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (n <= 0) {
            PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_util [%d]peek failed,length=%d\n",
                            __LINE__, static_cast<int>(n));
            return -1;
        }
        const void* lf = std::memchr(buffer + total, '\n', static_cast<size_t>(n));
        // If the peek shows "HTTP/1.1 200 OK", CR LF and an "A", take is 17 and the "A" stays in
        // the socket. Without a line feed all peeked bytes are taken and the loop reads on.
        size_t take = lf ? static_cast<size_t>(static_cast<const char*>(lf) - (buffer + total)) + 1
                         : static_cast<size_t>(n);
        ssize_t got = recv(sock, buffer + total, take, 0);
        if (got <= 0) {
            PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_util [%d]peek failed,length=%d\n",
                            __LINE__, static_cast<int>(got));
            return -1;
        }
        total += static_cast<int>(got);
        // The peek may have written bytes behind the part consumed; the terminator at total cuts
        // them off.
        buffer[total] = 0;
        if (buffer[total - 1] == '\n')
            return total;
    }
}

// A length of 0 does not mean there is nothing to do: like a negative one it selects the search
// for CR LF CR LF, which waits for data.
int VANTProxyClientClearHttpContentByLength(int sock, long length, int seconds)
{
    // A proxy's error page is small; a larger body is a bad answer.
    if (length > kVantProxyMaxBody)
        return -1;
    const size_t kChunk = 8192;
    char* buf = static_cast<char*>(std::malloc(kChunk));
    if (!buf) {
        PROXY_PRINT_MSG(2, VANTPROXY_COMPONENT, "[CRIT] lib/vantproxyclient_util [%d]Out of memory\n", __LINE__);
        return VANTPROXY_ERR_NO_MEMORY;
    }
    long done = 0;
    int empty = 0;
    int matched = 0;  // bytes of CR LF CR LF seen so far, across reads
    static const char kEnd[] = "\r\n\r\n";
    const int wait = WaitSeconds(seconds);
    int result = -1;
    for (;;) {
        if (length > 0 && done >= length) {
            result = 0;
            break;
        }
        if (length <= 0 && done >= kVantProxyMaxBody)
            break;
        int r = WaitFor(sock, POLLIN, wait);
        if (r < 0)
            break;
        if (r == 0) {
            if (++empty >= kMaxEmptyWaits) {
                PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT,
                                "[ERROR] lib/vantproxyclient_util [%d]Retry maximum times reached\n", __LINE__);
                break;
            }
            continue;
        }
        size_t want = kChunk;
        // Asking for no more than the rest of the body keeps a read out of the tunnel's first
        // bytes. For a length of 10000, a full first read of 8192 leaves 1808 to ask for.
        if (length > 0 && static_cast<long>(want) > length - done)
            want = static_cast<size_t>(length - done);
        ssize_t n;
        if (length > 0) {
            n = recv(sock, buf, want, 0);
        } else {
            // Consume only up to the terminator; later bytes are not ours.
            n = recv(sock, buf, want, MSG_PEEK);
            if (n > 0) {
                ssize_t i = 0;
                while (i < n && matched < 4) {
                    // After a mismatch a CR can still begin a new terminator, so the count falls
                    // to 1 rather than 0. For CR LF CR CR LF CR LF it runs 1, 2, 3, 1, 2, 3, 4.
                    matched = buf[i] == kEnd[matched] ? matched + 1 : (buf[i] == '\r' ? 1 : 0);
                    ++i;
                }
                n = recv(sock, buf, static_cast<size_t>(i), 0);
            }
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (n <= 0) {
            PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT,
                            "[ERROR] lib/vantproxyclient_util [%d]VANTProxyClientClearHttpContentByLength: recv failed\n",
                            __LINE__);
            break;
        }
        done += n;
        if (length <= 0 && matched == 4) {
            result = 0;
            break;
        }
    }
    std::free(buf);
    return result;
}

// ---- response header list --------------------------------------------------

void VANTProxyClientHttpHdrListAdd(VANTProxyHttpHdr** head, VANTProxyHttpHdr** tail, const char* name,
                                   const char* value)
{
    if (!head || !tail || !name || !value) {
        PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_httpheader [%d]Invalid parameter\n",
                        __LINE__);
        return;
    }
    VANTProxyHttpHdr* node = static_cast<VANTProxyHttpHdr*>(std::calloc(1, sizeof(VANTProxyHttpHdr)));
    char* n = strdup(name);
    char* v = strdup(value);
    if (!node || !n || !v) {
        PROXY_PRINT_MSG(2, VANTPROXY_COMPONENT, "[CRIT] lib/vantproxyclient_httpheader [%d]Out of memory\n",
                        __LINE__);
        // free accepts null, so whichever of the three allocations failed, the others are released
        // and the list stays as it was.
        std::free(node);
        std::free(n);
        std::free(v);
        return;
    }
    node->name = n;
    node->value = v;
    // A null *tail marks an empty list, so both pointers must start as null and be passed as a
    // pair.
    if (*tail)
        (*tail)->next = node;
    else
        *head = node;
    *tail = node;
}

VANTProxyHttpHdr* VANTProxyClientHttpHdrListGetNextEntryByKey(VANTProxyHttpHdr* head, const char* name,
                                                              VANTProxyHttpHdr* after)
{
    if (!name)
        return nullptr;
    // Passing the previous hit as after continues behind it, which lets a caller walk through
    // repeated headers; null starts at the head.
    VANTProxyHttpHdr* node = after ? after->next : head;
    for (; node; node = node->next)
        if (std::strcmp(node->name, name) == 0)
            return node;
    return nullptr;
}

char* VANTProxyClientHttpHdrListGetValByKey(VANTProxyHttpHdr* head, const char* name)
{
    VANTProxyHttpHdr* node = VANTProxyClientHttpHdrListGetNextEntryByKey(head, name, nullptr);
    // The copy stays valid after the list is freed. Null means no such header or no memory.
    return node ? strdup(node->value) : nullptr;
}

void VANTProxyClientHttpHdrListFree(VANTProxyHttpHdr** head, VANTProxyHttpHdr** tail)
{
    if (!head)
        return;
    VANTProxyHttpHdr* node = *head;
    while (node) {
        VANTProxyHttpHdr* next = node->next;
        std::free(node->name);
        std::free(node->value);
        std::free(node);
        node = next;
    }
    *head = nullptr;
    // With both pointers back at null, the same variables can take a new list.
    if (tail)
        *tail = nullptr;
}

void VANTProxyClientHttpHdrListDump(VANTProxyHttpHdr* head)
{
    for (VANTProxyHttpHdr* node = head; node; node = node->next) {
        const bool secret = Logger::IsSecretKey(node->name);
        // The redacted text is used within this one statement, so the pointer from c_str() holds
        // even if Redact returns a temporary object.
        PROXY_PRINT_MSG(4, VANTPROXY_COMPONENT, "[WARN]lib/vantproxyclient_httpheader [%d]<-%s:%s\n", __LINE__,
                        node->name, secret ? Logger::Redact(node->value).c_str() : node->value);
    }
}

// The name and the value of a header line both start from its first colon;
// null for no line or a line without one.
static const char* HeaderColon(const char* line)
{
    return line ? std::strchr(line, ':') : nullptr;
}

char* VANTProxyClientHttpHdrListParseKey(const char* line)
{
    const char* colon = HeaderColon(line);
    if (!colon)
        return nullptr;
    // For "Content-Length: 42" the colon is at index 14, so the name is the 14 bytes before it. A
    // line that starts with a colon gives an empty name, not null.
    return strndup(line, static_cast<size_t>(colon - line));
}

char* VANTProxyClientHttpHdrListParseValue(const char* line)
{
    const char* colon = HeaderColon(line);
    if (!colon)
        return nullptr;
    const char* v = colon + 1;
    // Only spaces after the colon are skipped. The end of the line was already stripped by
    // VANTProxyClientParseHttpHeader, and later colons stay part of the value.
    while (*v == ' ')
        ++v;
    return strdup(v);
}

// ---- HTTP reading --------------------------------------------------------------

int VANTProxyGetHttpResponseCode(int sock)
{
    char line[kVantProxyStatusLineMax];
    int n = VANTProxyClientReadOneLine(sock, line, sizeof(line), 10);
    // A status line too long for the buffer also counts as unreadable, so -8 becomes -1 here.
    if (n < 0)
        return -1;
    int code = 0;
    // Suppressed fields are not counted, so the number alone gives 1 and "HTTP/1.1 407" passes
    // without a reason text.
    if (std::sscanf(line, "HTTP/%*1s.%*1s %d %*s", &code) != 1 || code < 100 || code > 999)
        return VANTPROXY_ERR_STATUS;
    return code;
}

int VANTProxyClientParseHttpHeader(int sock, VANTProxyHttpHdr** head, VANTProxyHttpHdr** tail)
{
    char* line = static_cast<char*>(std::malloc(kVantProxyHeaderLineMax));
    if (!line) {
        PROXY_PRINT_MSG(2, VANTPROXY_COMPONENT, "[CRIT] lib/vantproxyclient_httpheader [%d]Out of memory\n",
                        __LINE__);
        return -1;
    }
    int result = -1;
    // At most 129 lines are read: 128 header lines and the empty line that must follow. On failure
    // the headers added so far stay in the list for the caller to free.
    for (int count = 0; count <= kVantProxyMaxHeaderLines; ++count) {
        if (VANTProxyClientReadOneLine(sock, line, kVantProxyHeaderLineMax, 10) < 0)
            break;
        // Stripping reduces the closing CR LF to an empty string, which is the end test below, and
        // takes the line ending off the values.
        VANTProxyClientStrimWhiteSpace(line);
        if (line[0] == 0) {
            result = 0;
            break;
        }
        char* name = VANTProxyClientHttpHdrListParseKey(line);
        char* value = VANTProxyClientHttpHdrListParseValue(line);
        if (name && value)
            VANTProxyClientHttpHdrListAdd(head, tail, name, value);
        std::free(name);
        std::free(value);
    }
    std::free(line);
    return result;
}

// ---- strings -------------------------------------------------------------------

void VANTProxyClientStrimWhiteSpace(char* text)
{
    if (!text)
        return;
    size_t n = std::strlen(text);
    // The cast is needed because isspace is undefined for negative values, which bytes above 0x7F
    // have where char is signed.
    while (n > 0 && std::isspace(static_cast<unsigned char>(text[n - 1])))
        text[--n] = 0;
}

char* VANTProxyClientSubstr(const char* text, int start, int count)
{
    if (!text || start < 0 || count <= 0)
        return nullptr;
    size_t len = std::strlen(text);
    // Adding in size_t avoids int overflow. A range that reaches the end is refused: in "abcdef",
    // start 2 with count 3 gives "cde", but count 4 gives null.
    if (static_cast<size_t>(start) + static_cast<size_t>(count) >= len)
        return nullptr;
    return strndup(text + start, static_cast<size_t>(count));
}

namespace VantProxy {

char* StrToUpper(const char* text)
{
    if (!text)
        return nullptr;
    char* out = strdup(text);
    if (!out)
        return nullptr;
    // Only ASCII letters change, whatever the locale. The bytes of multi-byte UTF-8 characters lie
    // above 0x7F and stay intact.
    for (char* p = out; *p; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
    return out;
}

int StrToUnicode(unsigned char** out, const char* text)
{
    if (!out || !text)
        return -1;
    *out = nullptr;
    ustring s(text);
    const unsigned short* u = s.c_str_utf16();
    size_t units = 0;
    while (u[units])
        ++units;
    if (!s.empty() && units == 0)
        return -1;  // not well-formed UTF-8
    size_t bytes = units * 2;
    // The limit applies to the output: 8192 bytes are 4096 UTF-16 units, and a surrogate pair
    // takes two of them.
    if (bytes > 8192)
        return -1;
    // The two extra bytes hold a terminator that the returned length leaves out. Empty text
    // returns 0 with a buffer that still has to be freed.
    unsigned char* buf = static_cast<unsigned char*>(std::malloc(bytes + 2));
    if (!buf)
        return -1;
    for (size_t i = 0; i < units; ++i) {
        // The low byte goes first whatever the machine's byte order, so "A" (U+0041) becomes 41
        // 00.
        buf[2 * i] = static_cast<unsigned char>(u[i] & 0xFF);
        buf[2 * i + 1] = static_cast<unsigned char>(u[i] >> 8);
    }
    buf[bytes] = buf[bytes + 1] = 0;
    *out = buf;
    return static_cast<int>(bytes);
}

int ToBase64(char** out, const unsigned char* data, int length)
{
    if (!out || (!data && length > 0) || length < 0)
        return -1;
    // Each started group of 3 bytes gives 4 characters, plus the terminator: 20 bytes need 4 * 7 +
    // 1 = 29.
    size_t cap = 4 * ((static_cast<size_t>(length) + 2) / 3) + 1;
    char* buf = static_cast<char*>(std::malloc(cap));
    if (!buf)
        return -1;
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(buf), data, length);
    buf[n] = 0;
    *out = buf;
    return n;
}

int FromBase64(unsigned char** out, const char* text)
{
    if (!out || !text)
        return -1;
    *out = nullptr;
    size_t len = std::strlen(text);
    if (len % 4 != 0 || len > 65536)
        return -1;
    // Four characters give at most three bytes. The extra byte keeps the size above zero for empty
    // text, where malloc(0) could return null and look like a failure.
    unsigned char* buf = static_cast<unsigned char*>(std::malloc(len / 4 * 3 + 1));
    if (!buf)
        return -1;
    int n = len ? EVP_DecodeBlock(buf, reinterpret_cast<const unsigned char*>(text), static_cast<int>(len)) : 0;
    if (n < 0) {
        std::free(buf);
        return -1;
    }
    // EVP_DecodeBlock counts the padding as zero bytes.
    if (len >= 1 && text[len - 1] == '=')
        --n;
    // "QQ==" is first counted as 3 bytes, and its two padding characters bring that down to 1.
    if (len >= 2 && text[len - 2] == '=')
        --n;
    *out = buf;
    return n;
}

void UTF8ToNativeChar(const char* source, char* target, size_t size)
{
    if (!target || size == 0)
        return;
    if (!source)
        source = "";
    // The bytes are copied without conversion and cut at size - 1, which can split a multi-byte
    // character.
    std::snprintf(target, size, "%s", source);
}

}  // namespace VantProxy
