// The connected clients of loftra-watch and the delivery to them.
//
// Each client has its folders and a bounded queue of whole records. The
// dispatcher filters every committed record into the queues of the clients
// whose folders hold one of its paths, then sends each client what its
// socket takes now, never waiting for one: a client that falls behind by
// more than kQueueLimit bytes gets the dropped-events record (its engine
// rescans) and is disconnected once that is sent, or after the close wait,
// while the others go on.
//
// add() is called by the accept thread; everything else by the dispatch
// thread. One mutex guards the slots; it is never held while waiting.
#ifndef LOFTRA_CLIENT_REGISTRY_H
#define LOFTRA_CLIENT_REGISTRY_H

#include <poll.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class ClientRegistry {
public:
    static constexpr int kSlots = 256;
    // A burst of 10^5 changes is about 12 MiB of records: a client busy for
    // a moment is not dropped for it.
    static constexpr size_t kQueueLimit = 16u << 20;
    static constexpr int kCloseWaitMs = 2000;
    // The most one send hands the kernel (see sendTo).
    static constexpr size_t kSendChunk = 16u << 10;
    // Told when the union of the clients' folders gains (true) or loses one.
    using RootListener = std::function<void(bool add, const std::string& root)>;

    // closeWaitMs: how long a client that fell behind may take nothing of
    // the rest before it is disconnected anyway.
    explicit ClientRegistry(size_t queueLimit = kQueueLimit, int closeWaitMs = kCloseWaitMs);
    ~ClientRegistry();
    ClientRegistry(const ClientRegistry&) = delete;
    ClientRegistry& operator=(const ClientRegistry&) = delete;

    void setRootListener(RootListener listener) { listener_ = std::move(listener); }

    // Registers the connected, non-blocking socket with its first folder
    // (none when empty) and the bytes the client sent after its first
    // message. 0, or -1 when every slot is taken (the socket is not kept).
    int add(int sock, int32_t pid, const std::string& root, const std::string& more);

    // Filters the records of one committed span (whole records) into the queues.
    void enqueue(const char* data, size_t len);
    // Sends what each socket takes now.
    void flush();
    // The sockets to wait for, after `first` entries of the caller's own.
    void pollSet(std::vector<struct pollfd>& fds);
    // Acts on what poll reported for the entries pollSet added.
    void service(const std::vector<struct pollfd>& fds, size_t first);
    // Milliseconds until a closing client must be given up; -1 when none.
    int timeoutMs() const;
    // Disconnects every client.
    void clear();

    int count() const;
    // For tests: queued bytes of the client in slot i.
    size_t queued(int slot) const;

private:
    struct Client {
        int sock = -1;
        int32_t pid = 0;
        std::vector<std::string> roots;
        std::string out;  // whole records from out[0]; out[sent..] not yet sent
        size_t sent = 0;
        std::string in;   // a partial message
        bool blocked = false;
        bool closing = false;
        int64_t closeAt = 0;
        int unread = -1;  // bytes in the socket the client had not read yet, at the last look
    };

    bool wants(const Client& c, bool dropped, const std::string& p1, const std::string& p2, int count) const;
    void fallBehind(Client& c);
    void sendTo(Client& c);
    void readFrom(Client& c);
    void addRoot(Client& c, const std::string& root);
    void dropRoot(Client& c, const std::string& root);
    void remove(Client& c);
    void compact(Client& c);
    bool tookSome(Client& c);

    mutable std::mutex mutex_;
    Client slots_[kSlots];
    int count_ = 0;
    size_t limit_;
    int closeWaitMs_;
    RootListener listener_;
    std::vector<int> polled_;  // slot of each polled entry
};

// The dropped-events record for path.
std::string DroppedRecord(const std::string& path);

#endif  // LOFTRA_CLIENT_REGISTRY_H
