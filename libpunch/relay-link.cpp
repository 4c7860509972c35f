// Endpoints of the relay link, their send queues, flow counters and registry.
#include "relay-link.h"

#include <unistd.h>
#include <udt/udt.h>

#include <cstring>

namespace LibPunch {

// Keeps queued_ equal to the sum of left() over the queue, so a piece that arrives partly sent
// counts only for its remainder.
void Client::BufferEnqueue(BinaryBuffer buffer)
{
    queued_ += buffer.left();
    queue_.push_back(std::move(buffer));
}

void Client::BufferDequeue()
{
    if (queue_.empty())
        return;
    // Takes off only what the head still had unsent, since BufferSent has already subtracted the
    // rest; a fully sent head subtracts 0.
    queued_ -= queue_.front().left();
    queue_.pop_front();
}

// Needs a non-empty queue and n no larger than the head's left(). The head stays queued even when
// nothing is left of it: after 1000 of 1408 bytes, left() is 408 and GetBuffer still returns the
// same piece.
void Client::BufferSent(size_t n)
{
    BinaryBuffer& head = queue_.front();
    head.sent += n;
    queued_ -= n;
}

TcpPeerClient::TcpPeerClient(int fd, int epoll, uint16_t session, uint8_t service)
    : Client(fd, epoll), session_(session), service_(service)
{
}

TcpPeerClient::~TcpPeerClient()
{
    // A mask of 0 means the socket was never put under watch. Removal comes before the close
    // because the system may reuse the descriptor number.
    if (mask_ != 0)
        UDT::epoll_remove_ssock(epoll_, fd_);
    ::close(fd_);
}

void TcpPeerClient::SetEvent(int mask)
{
    if (mask == mask_)
        return;
    if (mask_ != 0)
        UDT::epoll_remove_ssock(epoll_, fd_);
    UDT::epoll_add_ssock(epoll_, fd_, &mask);
    mask_ = mask;
}

UdtRelayClient::UdtRelayClient(int link, int epoll) : Client(link, epoll)
{
    // With both flags off, UDT calls return at once; an empty link then gives EASYNCRCV, which the
    // ring buffer's Read turns into 0.
    const bool off = false;
    UDT::setsockopt(link, 0, UDT_SNDSYN, &off, sizeof(off));
    UDT::setsockopt(link, 0, UDT_RCVSYN, &off, sizeof(off));
}

UdtRelayClient::~UdtRelayClient()
{
    if (mask_ != 0)
        UDT::epoll_remove_usock(epoll_, fd_);
    // The epoll is left first, while the link is still open. Clearing the peers afterwards closes
    // their sockets without queueing close-session frames.
    UdpRelayHeaderHandler::close_peer(fd_);
    peers_.Clear();
}

void UdtRelayClient::SetEvent(int mask)
{
    if (mask == mask_)
        return;
    if (mask_ != 0)
        UDT::epoll_remove_usock(epoll_, fd_);
    UDT::epoll_add_usock(epoll_, fd_, &mask);
    mask_ = mask;
}

// `counted` is only recorded in the piece; the counter itself is raised by IncSessionBuffer.
// Arguments that the header check refuses queue nothing, and the caller is not told.
void UdtRelayClient::QueueFrame(uint16_t session, uint8_t service, uint8_t type, const uint8_t* payload,
                                uint16_t length, uint16_t counted)
{
    BinaryBuffer piece;
    piece.data.resize(kRelayHeaderSize + length);
    if (!UdpRelayHeaderHandler::set(piece.data.data(), session, service, type, length))
        return;
    if (length > 0)
        memcpy(piece.data.data() + kRelayHeaderSize, payload, length);
    piece.session = counted;
    BufferEnqueue(std::move(piece));
    UpdateLinkMask();
}

bool UdtRelayClient::AddTcpPeerClient(std::unique_ptr<TcpPeerClient> client)
{
    if (!client)
        return false;
    // Read before the move, which leaves `client` empty.
    const int fd = client->GetSockFd();
    sessions_[client->session()] = fd;
    return peers_.Insert(fd, std::move(client));
}

TcpPeerClient* UdtRelayClient::GetTcpPeerClientBySessionId(uint16_t session) const
{
    auto it = sessions_.find(session);
    return it == sessions_.end() ? nullptr : peers_.Get(it->second);
}

void UdtRelayClient::TcpTearDown(uint16_t session, uint8_t service)
{
    auto it = sessions_.find(session);
    if (it == sessions_.end() || peers_.Get(it->second) == nullptr)
        return;
    // Counted against 0, so the close frame does not weigh on the session's flow counter.
    QueueFrame(session, service, RELAY_FRAME_CLOSE, nullptr, 0, 0);
}

bool UdtRelayClient::RemoveTcpPeerClient(int fd)
{
    return RemoveTcpPeerClient(peers_.Get(fd));
}

// The order matters: TcpTearDown needs both table entries to find the connection, and Erase
// destroys `client`, so the pointer is dead on return. Data frames already queued stay ahead of
// the close frame.
bool UdtRelayClient::RemoveTcpPeerClient(TcpPeerClient* client)
{
    if (client == nullptr)
        return false;
    const uint16_t session = client->session();
    TcpTearDown(session, client->service());
    // A stalled connection must give back its count here, or stalled_ would never return to 0 and
    // the link would stay unread.
    if (client->over_bound) {
        --stalled_;
        UpdateLinkMask();
    }
    counters_.erase(session);
    sessions_.erase(session);
    return peers_.Erase(client->GetSockFd());
}

void UdtRelayClient::IncSessionBuffer(TcpPeerClient* client)
{
    ++counters_[client->session()];
    UpdateSessionBuffer(client);
}

void UdtRelayClient::DescSessionBuffer(TcpPeerClient* client)
{
    int& counter = counters_[client->session()];
    // Keeps the counter from going negative: a missing entry starts at 0, is raised to 1 and ends
    // at 0.
    if (counter <= 0)
        counter = 1;
    --counter;
    UpdateSessionBuffer(client);
}

// Between the two limits the pause flag keeps its value: a session paused at 4 stays paused at 3,
// 2 and 1 and resumes at 0, while one climbing from 0 to 3 is still read.
void UdtRelayClient::UpdateSessionBuffer(TcpPeerClient* client)
{
    if (IsSessionBufferFull(client->session()))
        client->reading_paused = true;
    else if (IsSessionBufferEmpty(client->session()))
        client->reading_paused = false;
    UpdateTcpMask(client);
}

bool UdtRelayClient::IsSessionBufferFull(uint16_t session) const
{
    auto it = counters_.find(session);
    return it != counters_.end() && it->second >= kSessionFramesInFlight;
}

bool UdtRelayClient::IsSessionBufferEmpty(uint16_t session) const
{
    auto it = counters_.find(session);
    return it == counters_.end() || it->second <= 0;
}

void UdtRelayClient::QueueToTcp(TcpPeerClient* client, const uint8_t* data, size_t length)
{
    BinaryBuffer piece;
    piece.data.assign(data, data + length);
    client->BufferEnqueue(std::move(piece));
    client->SetStatus(TcpPeerClient::kServerData);
    // The flag makes a connection count once, however many pieces follow. With 1048000 bytes
    // queued, 1400 more give 1049400, which passes 1048576 and stalls the link.
    if (!client->over_bound && client->QueuedBytes() >= kMaxTcpQueueBytes) {
        client->over_bound = true;
        ++stalled_;
        UpdateLinkMask();
    }
    UpdateTcpMask(client);
}

// Call it after BufferSent or BufferDequeue, as those leave the masks alone. Exactly 1048576
// queued bytes still count as stalled; 1048575 do not.
void UdtRelayClient::TcpQueueShrank(TcpPeerClient* client)
{
    if (client->over_bound && client->QueuedBytes() < kMaxTcpQueueBytes) {
        client->over_bound = false;
        --stalled_;
        UpdateLinkMask();
    }
    UpdateTcpMask(client);
}

void UdtRelayClient::UpdateTcpMask(TcpPeerClient* client)
{
    int mask = kEpollErr;
    if (!client->reading_paused)
        mask |= kEpollIn;
    // Writing is watched only with data queued, since an idle socket is nearly always writable and
    // would keep waking the loop. A paused connection with queued bytes gets 8 + 4 = 12.
    if (!client->BufferQueueEmpty())
        mask |= kEpollOut;
    client->SetEvent(mask);
}

void UdtRelayClient::UpdateLinkMask()
{
    int mask = kEpollErr;
    if (stalled_ == 0)
        mask |= kEpollIn;
    if (!BufferQueueEmpty())
        mask |= kEpollOut;
    SetEvent(mask);
}

bool UdtRelayAgent::InsertUdtRelayClient(std::unique_ptr<UdtRelayClient> link)
{
    if (!link)
        return false;
    const int fd = link->GetSockFd();
    return links_.Insert(fd, std::move(link));
}

bool UdtRelayAgent::RemoveUdtRelayClient(UdtRelayClient* link)
{
    return link != nullptr && RemoveUdtRelayClient(link->GetSockFd());
}

bool UdtRelayAgent::RemoveUdtRelayClient(int fd)
{
    UdtRelayClient* link = links_.Get(fd);
    if (link == nullptr)
        return false;
    // Mappings go before the callback, so a lookup by TCP descriptor inside it finds nothing,
    // though the connection and link objects live until the Erase below.
    for (int tcp : link->TcpDescriptors()) {
        tcpToLink_.erase(tcp);
        if (onDisconnect_)
            onDisconnect_(tcp, fd);
    }
    return links_.Erase(fd);
}

bool UdtRelayAgent::InsertTcpPeerClient(UdtRelayClient* link, std::unique_ptr<TcpPeerClient> client)
{
    if (link == nullptr || !client)
        return false;
    const int tcp = client->GetSockFd();
    tcpToLink_[tcp] = link->GetSockFd();
    // Done before the callback, so onConnect_ can already look the connection up, provided the
    // link is registered.
    link->AddTcpPeerClient(std::move(client));
    if (onConnect_)
        onConnect_(tcp, link->GetSockFd());
    return true;
}

bool UdtRelayAgent::RemoveTcpPeerClient(TcpPeerClient* client)
{
    return client != nullptr && RemoveTcpPeerClient(client->GetSockFd());
}

bool UdtRelayAgent::RemoveTcpPeerClient(int fd)
{
    auto it = tcpToLink_.find(fd);
    if (it == tcpToLink_.end())
        return false;
    // Copied out because erasing the entry invalidates the iterator.
    const int linkFd = it->second;
    tcpToLink_.erase(it);
    UdtRelayClient* link = links_.Get(linkFd);
    if (link == nullptr)
        return false;
    if (onDisconnect_)
        onDisconnect_(fd, linkFd);
    return link->RemoveTcpPeerClient(fd);
}

TcpPeerClient* UdtRelayAgent::GetTcpPeerClient(int fd) const
{
    UdtRelayClient* link = GetUdtRelayClientByTcpFd(fd);
    return link == nullptr ? nullptr : link->GetTcpPeerClient(fd);
}

UdtRelayClient* UdtRelayAgent::GetUdtRelayClientByTcpFd(int fd) const
{
    auto it = tcpToLink_.find(fd);
    return it == tcpToLink_.end() ? nullptr : links_.Get(it->second);
}

// The 16-bit candidate wraps from 65535 to 0, so 65536 tries visit each id once. With next = 65535
// and that id taken, 0 is skipped, 1 is picked if free and next becomes 2. On failure `next` and
// `picked` are unchanged.
bool PickSessionId(uint16_t& next, const std::function<bool(uint16_t)>& inUse, uint16_t& picked)
{
    uint16_t candidate = next;
    for (int tries = 0; tries < 65536; ++tries, ++candidate) {
        if (candidate == 0 || inUse(candidate))
            continue;
        picked = candidate;
        next = static_cast<uint16_t>(candidate + 1);
        return true;
    }
    return false;
}

}  // namespace LibPunch
