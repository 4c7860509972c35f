// IPCSender: one local connection carrying message values.
#include "IPCSender.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <cstring>

#include "IPCListener.h"
#include "IPCPeer.h"
#include "Logger.h"
#include "PStream.h"
#include "qor_abort.h"

namespace {

const char* const kComponent = "ipc";
const long long kAbortSliceMs = 100;

long long NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

IPCSender::IPCSender() : m_channel(81920), m_tcp_client(false), m_abort(nullptr)
{
    // A local connection carries one message and ends within the close
    // wait: a probe after minutes of silence could never be sent, and
    // arming one costs four system calls per notice.
    m_channel.SetKeepAlive(false);
}

IPCSender::~IPCSender() { close(); }

int IPCSender::connect(const std::string& path)
{
    if (path.empty() || path.size() > IPCListener::kMaxUnixPath) {
        // A shortened path could name another socket: refuse it.
        LF_ERROR(kComponent, "cannot connect to socket path '%s'", path.c_str());
        return -1;
    }
    m_tcp_client = false;
    if (m_channel.Open(path.c_str()) != 0) {
        return -1;
    }
    if (!IPCListenerIsSameUser(m_channel.GetFd())) {
        LF_ERROR(kComponent, "socket '%s' is not served by this user: nothing sent", path.c_str());
        m_channel.Close();
        return -1;
    }
    return 0;
}

int IPCSender::connect(int port)
{
    if (m_channel.Open("127.0.0.1", port) != 0) {
        return -1;
    }
    // Whoever took the port first gets our commands and passwords: talk only
    // to a listener of this user, the one at the address just connected to.
    if (!IPCListenerIsSameUser(m_channel.GetFd(), IPCListener::LoopbackAddress(port))) {
        LF_ERROR(kComponent, "port %d is not served by this user: nothing sent", port);
        m_channel.Close();
        return -1;
    }
    m_tcp_client = true;
    return 0;
}

int IPCSender::assign(int fd)
{
    m_tcp_client = false;
    return m_channel.Open(fd, true) == 0 ? 0 : -1;
}

void IPCSender::setAbortFlag(int* flag)
{
    m_abort = flag;
    m_channel.SetFlag(flag);
}

void IPCSender::setTimeout(unsigned seconds) { m_channel.SetTimeout(seconds); }

void IPCSender::setDeadline(unsigned seconds) { m_channel.SetDeadline(seconds); }

int IPCSender::close()
{
    int result = 0;
    int fd = m_channel.GetFd();
    const bool waits = m_tcp_client && fd >= 0 && !m_channel.IsClosed();
    if (waits && (m_channel.FlushWrite(0) != 0 || shutdown(fd, SHUT_WR) != 0)) {
        result = -1;  // reset already (a refusing listener), or broken
    } else if (waits) {
        // Wait for the listener's end of the conversation (it closes after
        // taking the message), discarding anything it still sends. Only an
        // orderly end proves the message taken: a listener that refuses the
        // connection resets it.
        result = -1;
        const long long deadline = NowMs() + kCloseWaitMs;
        for (;;) {
            long long left = deadline - NowMs();
            if (left <= 0) {
                LF_DEBUG(kComponent, "listener did not close within %d ms", kCloseWaitMs);
                break;
            }
            if (qor::AbortFlagSet(m_abort)) {
                break;
            }
            pollfd p;
            p.fd = fd;
            p.events = POLLIN;
            p.revents = 0;
            // In slices, so that a raised abort flag ends the wait soon.
            int rc = poll(&p, 1, static_cast<int>(left < kAbortSliceMs ? left : kAbortSliceMs));
            if (rc < 0 && errno == EINTR) {
                continue;
            }
            if (rc == 0) {
                continue;
            }
            if (rc < 0) {
                break;
            }
            char sink[4096];
            ssize_t n = ::recv(fd, sink, sizeof(sink), MSG_DONTWAIT);
            if (n == 0) {
                m_channel.NoteEndedByPeer();
                result = 0;
                break;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                LF_DEBUG(kComponent, "listener ended the connection: %s (%d)", strerror(errno), errno);
                break;
            }
        }
    }
    m_tcp_client = false;
    m_channel.Close();
    return result;
}

int IPCSender::send(const PObject& req)
{
    PStream stream;
    return stream.Send(m_channel, req) == 0 ? 0 : -1;
}

int IPCSender::sendEncoded(const char* data, size_t size)
{
    return m_channel.Write(data, size) == 0 && m_channel.FlushWrite(0) == 0 ? 0 : -1;
}

int IPCSender::recv(PObject& resp)
{
    PStream stream;
    if (stream.Recv(m_channel, resp) != 0) {
        return -1;
    }
    // A listener that answered has taken the connection: the close need not
    // wait for its end (one wake-up less a request).
    m_tcp_client = false;
    return 0;
}

int IPCSender::send(const PObject& req, bool wait, PObject& resp)
{
    int rc = send(req);
    if (rc == 0 && wait) {
        return recv(resp);
    }
    return rc;
}
