// IPCInbox: values in order from one accepted connection, confirmed by count.
#include "IPCInbox.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "Logger.h"
#include "PStream.h"

namespace {

// Turns the bytes of one socket into whole values and tells the sender how many were taken. read
// drains the socket into m_pending, decodes from the front and leaves an incomplete tail for its
// next call, raising m_taken for each value. confirm writes that total once it has passed
// m_confirmed, and keeps in m_unsent what the socket did not accept. Call confirm only after
// passing on what read returned, as the sender may then forget it.
const char* const kComponent = "ipc";
const size_t kReadChunk = 65536;

}  // namespace

const char* const IPCInbox::kTakenKey = "taken";

IPCInbox::IPCInbox(int fd) : m_fd(fd)
{
    const int flags = fcntl(m_fd, F_GETFL);
    if (flags >= 0) {
        fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    }
}

IPCInbox::~IPCInbox()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

PObject IPCInbox::Confirmation(uint64_t taken)
{
    PObject value;
    value[kTakenKey] = static_cast<unsigned long long>(taken);
    return value;
}

bool IPCInbox::TakenCount(const PObject& value, uint64_t& taken)
{
    if (!value.isMap() || !value.hasMember(kTakenKey) || !value[kTakenKey].isInteger()) {
        return false;
    }
    taken = value[kTakenKey].asUInt64();
    return true;
}

IPCInbox::ReadResult IPCInbox::read(std::vector<PObject>& out)
{
    ReadResult result = kOpen;
    for (;;) {
        const size_t held = m_pending.size();
        m_pending.resize(held + kReadChunk);
        const ssize_t n = ::recv(m_fd, &m_pending[held], kReadChunk, MSG_DONTWAIT);
        // Trims the buffer back to the bytes received; on an error or end nothing is added.
        m_pending.resize(held + (n > 0 ? static_cast<size_t>(n) : 0));
        if (n > 0) {
            // Also ends the loop for a sender that writes as fast as it is read. What stays in the
            // socket waits for the next call.
            if (m_pending.size() > kMaxPendingBytes + kReadChunk) {
                break;  // decode what is whole first; the limit is checked below
            }
            continue;
        }
        if (n == 0) {
            result = kEnded;
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            LF_DEBUG(kComponent, "local sender's connection failed: %s (%d)", strerror(errno), errno);
            result = kBroken;
        }
        break;
    }
    size_t used = 0;
    while (used < m_pending.size()) {
        PStream stream;
        PObject value;
        size_t consumed = 0;
        const int rc = stream.DecodeArrived(m_pending.data() + used, m_pending.size() - used, value, &consumed);
        if (rc == PStream::PSTREAM_ERR_CHANNEL) {
            break;  // the rest of the value has not arrived yet
        }
        if (rc != 0) {
            LF_ERROR(kComponent, "a local sender wrote something other than a message value: dropped");
            m_pending.clear();
            return kBroken;
        }
        used += consumed;
        out.push_back(std::move(value));
        ++m_taken;
    }
    // A value cut short stays from its first byte, so the next read decodes it again from the
    // start.
    m_pending.erase(0, used);
    if (m_pending.size() > kMaxPendingBytes) {
        LF_ERROR(kComponent, "a local sender's message exceeds %zu bytes: dropped", kMaxPendingBytes);
        m_pending.clear();
        return kBroken;
    }
    if (result == kEnded && !m_pending.empty()) {
        LF_ERROR(kComponent, "a local sender ended inside a message value: its %zu byte(s) dropped", m_pending.size());
    }
    return result;
}

int IPCInbox::confirm()
{
    // The count is a running total: after 3 and then 2 more values it says 5, so one confirmation
    // covers all before it.
    if (m_taken != m_confirmed) {
        PStream stream;
        if (stream.Encode(Confirmation(m_taken), m_unsent) != 0) {
            return -1;
        }
        m_confirmed = m_taken;
    }
    while (!m_unsent.empty()) {
        const ssize_t n = ::send(m_fd, m_unsent.data(), m_unsent.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            // The unsent rest must go out before any later confirmation, which is appended behind
            // it, or the sender would read a broken value.
            m_unsent.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A sender that reads no confirmation (one value, then its close)
            // never fills the buffer; one that does reads the rest later.
            return 0;
        }
        return -1;
    }
    return 0;
}
