// Channel: the byte transport under every message exchange. One object is one
// connection (TCP to a literal IPv4/IPv6 address, a unix-domain socket, or an
// adopted descriptor) that can turn into TLS in place, moves all-or-nothing
// blocks, big-endian integers and file bodies, keeps an optional running
// digest and stops any wait when the owner's abort flag is set.
//
// Results are the system error codes of ErrorCodes.h: 0, ERR_IO (-2),
// ERR_SYSTEM (-3), ERR_INVALID_ARG (-4), ERR_DISK_FULL (-16),
// ERR_FILE_TOO_BIG (-34), ERR_SSL_VERIFY (-24), ERR_SSL_CERT_CHANGED (-25).
// A failed transfer leaves the channel open; callers close it.
//
// Trust: a new or closed channel verifies the server's certificate against
// the CA bundle (and the host name when one is set). Only a caller that sets
// SetAllowUntrust(true) for one connection accepts an unverified certificate,
// and then only the pinned signature when one is set.
//
// Thread safety: one thread uses a channel at a time. The abort flag given to
// SetFlag belongs to the caller; another thread may set it (every wait polls
// it: connect slices of 0.8 s, I/O and handshake slices of 3 s, except an
// I/O wait of a channel whose owner wakes it, SetAbortWakes). The static
// settings are set once at program start.
#ifndef LIBCHANNEL_CHANNEL_H
#define LIBCHANNEL_CHANNEL_H

#include <sys/time.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ChannelHash.h"
#include "io_buffered.h"
#include "io_socket.h"
#include "ustring.h"

class ChannelController;

class Channel {
public:
    // Progress of file transfers on a channel. Implementations keep the
    // running total in progress_ (GetProgress reports it).
    class ProgressReporter {
    public:
        virtual ~ProgressReporter();
        virtual void Report(uint64_t bytes) = 0;  // once per chunk moved
        virtual uint64_t GetProgress();

    protected:
        uint64_t progress_ = 0;
    };

    static const unsigned kDefaultSize = 81920;

    // `size` is unused; creators pass 81920.
    explicit Channel(unsigned size = kDefaultSize);
    virtual ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Unix-domain stream socket at `path`: 0, -2 (connect), -3 (socket set-up).
    virtual int Open(const char* path);
    // Adopts a connected descriptor; with `setup` it gets linger 1 s and
    // non-blocking mode. 0, -3, -4 (channel already open or no descriptor).
    virtual int Open(int fd, bool setup);
    // TCP to a literal address within the time-out: 0, -2, -3, -4.
    virtual int Open(const char* host, int port);
    virtual void Close();
    // The peer has closed its end, and this end has sent everything and shut
    // its writing down: the next close only closes the socket, without the
    // read-off and shutdown a close otherwise needs first.
    void NoteEndedByPeer() { ended_by_peer_ = true; }
    virtual int GetFd();
    virtual void SetTimeout(unsigned seconds);
    // Also clears SetAbortWakes.
    virtual void SetFlag(int* abort_flag);
    // The flag's owner ends a wait of the channel itself whenever it raises
    // the flag (ProtocolClient::Wake shuts the socket down): a wait then
    // lasts until the time-out or the deadline instead of looking at the
    // flag every few seconds, and an idle exchange makes no wake-ups.
    void SetAbortWakes(bool wakes);
    // From `seconds` from now on (0: never), every wait of the channel fails
    // as it does when the abort flag is raised: a bound on a whole exchange,
    // where the time-out only bounds a wait without progress. It is seen
    // between wait slices, so up to a slice late.
    void SetDeadline(unsigned seconds);
    bool DeadlinePassed() const;
    // Restarts hashing with `algorithm` (an OpenSSL digest name) or stops it;
    // false when the algorithm is unknown (hashing then stays off).
    virtual bool EnableHash(bool on, const ustring& algorithm);
    virtual ustring GetHash();  // lower-case hex, empty when hashing is off
    virtual void ResetHash();
    // 0, -2 (handshake failed; the channel stays plain), -24, -25.
    virtual int ConvertToSSLChannel(bool as_server);

    virtual int ReadByte(uint8_t* value);
    virtual int ReadInt16(uint16_t* value);
    virtual int ReadInt32(uint32_t* value);
    virtual int ReadInt64(uint64_t* value);
    virtual int WriteByte(uint8_t value);
    virtual int WriteInt16(uint16_t value);
    virtual int WriteInt32(uint32_t value);
    virtual int WriteInt64(uint64_t value);
    // All n bytes, or -2.
    virtual int Read(char* buf, size_t n);
    virtual int Read(char* buf, size_t n, size_t& got);
    // All n bytes accepted (they may wait in the write buffer until a flush), or -2.
    virtual int Write(const char* buf, size_t n);

    virtual int Sendfile(int fd, uint64_t offset, uint64_t length, ProgressReporter* reporter);
    virtual int SendfileSystem(int fd, uint64_t offset, uint64_t length, ProgressReporter* reporter);
    virtual int SendfileFallback(int fd, uint64_t offset, uint64_t length, ProgressReporter* reporter);
    // Receive exactly `length` bytes into the file at `offset`; success means
    // the file is synced (a regular one). The file is never made shorter than
    // it was, and a failed receive leaves it at its old size or at offset
    // plus the bytes stored (the reporter's count), never grown beyond them.
    virtual int Recvfile(int fd, uint64_t offset, uint64_t length, ProgressReporter* reporter, uint64_t& received);
    virtual int RecvfileSystem(int fd, uint64_t offset, uint64_t length, ProgressReporter* reporter,
                               uint64_t& received);
    virtual int RecvfileFallback(int fd, uint64_t offset, uint64_t length, ProgressReporter* reporter);
    virtual void ClearRead() {}
    virtual void ClearWrite() {}
    // Only the argument 0 is accepted (else -1); the flush result, -2 when closed.
    virtual int FlushWrite(int how);
    // The peer's address as text and its port: 0, -1, -3.
    virtual int GetPeerInfo(std::string& ip, int& port) const;
    virtual int GetPeerSSLSignature(std::string& text) const;  // always 0
    virtual bool IsClosed() const;
    virtual uint64_t Convert(uint64_t value);
    virtual uint32_t Convert(uint32_t value);
    virtual uint16_t Convert(uint16_t value);
    // Connected descriptor or -1; literal addresses only (no name lookup).
    virtual int CreateSocketAndConnectWithTimeout(const char* host, int port);

    void SetAllowUntrust(bool allow);
    bool IsAllowingUntrust() const { return allow_untrust_; }
    // Whether a TCP Open turns on keep-alive probes (on unless turned off).
    void SetKeepAlive(bool on) { keep_alive_ = on; }
    void SetSSLHostname(const ustring& host) { ssl_host_ = host; }
    void SetSSLSignature(const ustring& signature) { ssl_signature_ = signature; }
    // Takes ownership of `config` (null only detaches the current one).
    void SetBandwidthConfig(qor::BandwidthConfig* config);
    void DropBandwidthConfig();
    void CreateBufferIO();
    int SetupTcpKeepAlive(int fd);
    qor::BufferedIOBase* CreateSSLSocket(bool as_server);
    bool IsSSL() const { return ssl_; }
    unsigned GetTimeout() const { return timeout_; }

    static qor::BufferedIOBase* CreateSSLServer();
    static qor::BufferedIOBase* CreateSSLClient(bool allow_untrust, ustring host_name, ustring signature);
    static void SetServerCipherList(const std::string& list);
    static void SetCERTPath(std::string path);
    static void SetPriKeyPath(std::string path);
    static void SetVerifyCAPath(const ustring& path);

    // Process-wide TLS settings.
    static ustring m_ca_path;  // CA bundle of every client conversion
    static std::string m_server_cipher_list;
    static std::string m_cert_path;
    static std::string m_key_path;

protected:
    int* AbortFlag() const;
    // Shuts down, closes and forgets the socket, if any.
    void DropSocket();

    struct timeval select_slice_;  // wait slice of the relay tunnel handshake
    unsigned timeout_;
    ChannelController* controller_;
    qor::BandwidthConfig* bandwidth_config_;
    bool ssl_;
    bool allow_untrust_;
    bool keep_alive_ = true;
    bool ended_by_peer_ = false;
    ustring ssl_host_;
    ustring ssl_signature_;
    qor::BufferedIOBase* io_;
    qor::Socket* socket_;
    HashHandler* hash_;
};

// Abort flag and progress hook handed to a channel's buffered I/O, over the
// pacing of qor::BandwidthController.
class ChannelController : public qor::BandwidthController {
public:
    ChannelController() = default;

    bool abort() const override { return qor::AbortFlagSet(abort_flag_) || DeadlinePassed(); }
    void handleAfterWrite(size_t n) override;
    void handleAfterRead(size_t n) override;

    int abortCheckSeconds() const override;

    void SetAbortFlag(int* flag) { abort_flag_ = flag; }
    int* AbortFlag() const { return abort_flag_; }
    void SetAbortWakes(bool wakes) { abort_wakes_ = wakes; }
    void SetDeadline(unsigned seconds);
    bool DeadlinePassed() const;
    void SetReporter(Channel::ProgressReporter* reporter) { reporter_ = reporter; }
    Channel::ProgressReporter* Reporter() const { return reporter_; }

private:
    int* abort_flag_ = nullptr;                     // not owned
    bool abort_wakes_ = false;
    bool has_deadline_ = false;
    std::chrono::steady_clock::time_point deadline_;
    Channel::ProgressReporter* reporter_ = nullptr;  // set during a kernel file transfer
};

#endif
