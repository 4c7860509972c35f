// The endpoints of a relay link and their registry.
//
// Client is the common base of both endpoint kinds: a descriptor watched by
// the link's UDT epoll with an event mask, and a queue of byte pieces to
// send. TcpPeerClient is one local TCP connection (a session); UdtRelayClient
// is the UDT link with its receive buffer and per-session tables, and owns
// the sessions it carries; UdtRelayAgent is the registry of links and
// connections the daemon's event loop looks everything up in.
//
// Flow control, both directions:
//  - TCP to link: each session's frames waiting on the link are counted;
//    at four the session's TCP socket is no longer read, and it is read
//    again once all of them have gone.
//  - link to TCP: a connection's queue holds at most kMaxTcpQueueBytes (plus
//    what one receive buffer of the link can still hand over); while any
//    connection of the link is over it the link is not read, so a stalled
//    local reader holds up the sender through UDT's own flow control
//    instead of growing our memory.
//
// Everything here runs on the session thread of one daemon; nothing is
// locked. Descriptors are owned: an endpoint closes its socket when
// destroyed.
#ifndef LOFTRA_LIBPUNCH_RELAY_LINK_H
#define LOFTRA_LIBPUNCH_RELAY_LINK_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "relay-frame.h"

namespace LibPunch {

// UDT epoll flags.
constexpr int kEpollIn = 1;
constexpr int kEpollOut = 4;
constexpr int kEpollErr = 8;

constexpr size_t kMaxTcpQueueBytes = 1 << 20;
// A session's frames waiting on the link before its TCP socket is paused.
constexpr int kSessionFramesInFlight = 4;

// One queued piece of bytes; `session` is the session whose flow counter it
// counts against, 0 for none (session ids are never 0).
struct BinaryBuffer {
    std::vector<uint8_t> data;
    size_t sent = 0;
    uint16_t session = 0;

    size_t left() const { return data.size() - sent; }
};

class Client {
public:
    Client(int fd, int epoll) : fd_(fd), epoll_(epoll) {}
    virtual ~Client() = default;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Watches the socket with `mask` (UDT epoll flags) in place of its old
    // one; nothing is done when the mask is unchanged.
    virtual void SetEvent(int mask) = 0;

    int GetSockFd() const { return fd_; }
    int GetEvent() const { return mask_; }
    BinaryBuffer* GetBuffer() { return queue_.empty() ? nullptr : &queue_.front(); }
    void BufferEnqueue(BinaryBuffer buffer);
    void BufferDequeue();
    bool BufferQueueEmpty() const { return queue_.empty(); }
    // Bytes queued and not yet sent.
    size_t QueuedBytes() const { return queued_; }
    // The head was sent in part.
    void BufferSent(size_t n);

protected:
    int fd_;
    int epoll_;
    int mask_ = 0;

private:
    std::deque<BinaryBuffer> queue_;
    size_t queued_ = 0;
};

// Descriptor -> owned client.
template <class T>
class ClientMap {
public:
    // False for no object; an object already under the descriptor is
    // destroyed and replaced.
    bool Insert(int fd, std::unique_ptr<T> object)
    {
        if (!object)
            return false;
        map_[fd] = std::move(object);
        return true;
    }
    T* Get(int fd) const
    {
        auto it = map_.find(fd);
        return it == map_.end() ? nullptr : it->second.get();
    }
    bool Erase(int fd) { return map_.erase(fd) > 0; }
    std::vector<int> Descriptors() const
    {
        std::vector<int> out;
        for (const auto& entry : map_)
            out.push_back(entry.first);
        return out;
    }
    bool Empty() const { return map_.empty(); }
    void Clear() { map_.clear(); }

private:
    std::map<int, std::unique_ptr<T>> map_;
};

class TcpPeerClient : public Client {
public:
    enum Status { kEmpty = 0, kOpen = 1, kServerData = 2 };

    // Takes the accepted socket; the caller watches it.
    TcpPeerClient(int fd, int epoll, uint16_t session, uint8_t service);
    ~TcpPeerClient() override;
    void SetEvent(int mask) override;

    uint16_t session() const { return session_; }
    uint8_t service() const { return service_; }
    int GetStatus() const { return status_; }
    void SetStatus(int status) { status_ = status; }
    // True for 3 or 4, or when `status` is the connection's status.
    bool CheckStatus(int status) const { return status == 3 || status == 4 || status == status_; }

    // Reading paused by the session's flow counter.
    bool reading_paused = false;
    // Counted in the link's stalled connections (queue over the bound).
    bool over_bound = false;
    // The server closed the session; the connection goes once its queue
    // is out.
    bool closing = false;

private:
    uint16_t session_;
    uint8_t service_;
    int status_ = kOpen;
};

class UdtRelayClient : public Client {
public:
    // Takes the connected UDT socket and makes it non-blocking.
    UdtRelayClient(int link, int epoll);
    // Removes the link from the epoll, sends a close-link frame, closes the
    // link and every connection it carries; queued frames are dropped.
    ~UdtRelayClient() override;
    void SetEvent(int mask) override;

    RelayRingBuffer& ring() { return ring_; }

    // Queues one frame (8-byte header and payload) that counts against
    // `counted` (0: none) and watches the link for writing.
    void QueueFrame(uint16_t session, uint8_t service, uint8_t type, const uint8_t* payload, uint16_t length,
                    uint16_t counted);

    bool AddTcpPeerClient(std::unique_ptr<TcpPeerClient> client);
    TcpPeerClient* GetTcpPeerClient(int fd) const { return peers_.Get(fd); }
    TcpPeerClient* GetTcpPeerClientBySessionId(uint16_t session) const;
    std::vector<int> TcpDescriptors() const { return peers_.Descriptors(); }
    bool SessionInUse(uint16_t session) const { return sessions_.count(session) > 0; }
    // Queues a close-session frame and destroys the connection.
    bool RemoveTcpPeerClient(int fd);
    bool RemoveTcpPeerClient(TcpPeerClient* client);
    // Queues a close-session frame when the session still has a connection.
    void TcpTearDown(uint16_t session, uint8_t service);

    void IncSessionBuffer(TcpPeerClient* client);
    void DescSessionBuffer(TcpPeerClient* client);
    void UpdateSessionBuffer(TcpPeerClient* client);
    bool IsSessionBufferFull(uint16_t session) const;
    bool IsSessionBufferEmpty(uint16_t session) const;

    // Queues bytes from the server for a connection and updates both masks.
    void QueueToTcp(TcpPeerClient* client, const uint8_t* data, size_t length);
    // After a connection's queue shrank: lifts the link's pause when no
    // connection is over the bound any more.
    void TcpQueueShrank(TcpPeerClient* client);
    // The connection's mask from its state.
    void UpdateTcpMask(TcpPeerClient* client);
    // The link's mask from its state.
    void UpdateLinkMask();
    // Connections whose queue is over the bound; the link is not read
    // while there are any.
    int StalledConnections() const { return stalled_; }

    void SetReady(bool ready) { ready_ = ready; }
    bool IsReady() const { return ready_; }

private:
    RelayRingBuffer ring_;
    bool ready_ = false;
    std::map<uint16_t, int> counters_;
    std::map<uint16_t, int> sessions_;
    ClientMap<TcpPeerClient> peers_;
    int stalled_ = 0;
};

class UdtRelayAgent {
public:
    using Callback = std::function<void(int tcp, int link)>;

    void SetTcpConnectCbk(Callback callback) { onConnect_ = std::move(callback); }
    void SetTcpDisconnectCbk(Callback callback) { onDisconnect_ = std::move(callback); }

    bool InsertUdtRelayClient(std::unique_ptr<UdtRelayClient> link);
    bool RemoveUdtRelayClient(int link);
    bool RemoveUdtRelayClient(UdtRelayClient* link);
    UdtRelayClient* GetUdtRelayClient(int link) const { return links_.Get(link); }
    bool InsertTcpPeerClient(UdtRelayClient* link, std::unique_ptr<TcpPeerClient> client);
    bool RemoveTcpPeerClient(int fd);
    bool RemoveTcpPeerClient(TcpPeerClient* client);
    TcpPeerClient* GetTcpPeerClient(int fd) const;
    UdtRelayClient* GetUdtRelayClientByTcpFd(int fd) const;
    std::vector<int> LinkDescriptors() const { return links_.Descriptors(); }

private:
    Callback onConnect_;
    Callback onDisconnect_;
    std::map<int, int> tcpToLink_;
    ClientMap<UdtRelayClient> links_;
};

// The id for a new session: from `next` on, skipping 0 and every id
// `inUse` says is taken; `next` moves past it. False when all are taken.
bool PickSessionId(uint16_t& next, const std::function<bool(uint16_t)>& inUse, uint16_t& picked);

}  // namespace LibPunch

#endif  // LOFTRA_LIBPUNCH_RELAY_LINK_H
