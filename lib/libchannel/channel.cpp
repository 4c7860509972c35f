// Channel: connections, TLS conversion, blocks, integers, file bodies and
// digests over the qor buffered devices.
#include "Channel.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "ErrorCodes.h"
#include "Logger.h"
#include "io_net.h"
#include "io_ssl.h"

// Moves bytes between a socket and its callers through one buffered device: opening wraps a
// descriptor in a qor::Socket and loads it into the device, and blocks, integers and file bodies
// then pass through it until Close. ConvertToSSLChannel replaces the plain device with a TLS one
// over the same connection. The controller attached when a plain device is loaded brings it the
// abort flag, the deadline, the pacing and the progress reporter. The digest is fed by Read and
// Write alone, so while one is on, Sendfile and Recvfile copy through those two instead of using
// the device's own file transfer.
#define CH_LOG "channel_debug"

namespace {

// Buffer size of the two fallback copies, and so also the step in which they report progress.
const size_t kFallbackChunk = 81920;
// Largest block handed to the buffered I/O at once (its counts are ints).
const size_t kMaxBlock = 1u << 30;

}  // namespace

ustring Channel::m_ca_path = "/certs.pem";
std::string Channel::m_server_cipher_list;
std::string Channel::m_cert_path;
std::string Channel::m_key_path;

Channel::ProgressReporter::~ProgressReporter() = default;

uint64_t Channel::ProgressReporter::GetProgress() { return progress_; }

// The device calls this with the bytes it has just moved. The reporter hears of them before the
// base class does its pacing, so a paced transfer still shows progress at once.
void ChannelController::handleAfterWrite(size_t n) {
    if (reporter_ != nullptr) {
        reporter_->Report(n);
    }
    qor::BandwidthController::handleAfterWrite(n);
}

// Zero switches the deadline off. deadline_ is then set to the present moment, which has no effect
// because its readers test has_deadline_ first.
void ChannelController::SetDeadline(unsigned seconds) {
    has_deadline_ = seconds != 0;
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

// Gives the longest time a wait may last before the abort state is looked at again. Without the
// owner's promise to wake the channel, the base class's polling interval applies; with it, only a
// deadline needs a bound, and -1 stands for none.
int ChannelController::abortCheckSeconds() const {
    if (!abort_wakes_) {
        return qor::BandwidthController::abortCheckSeconds();
    }
    if (!has_deadline_) {
        return -1;
    }
    // Whole seconds, rounded up: the wait ends at or just after the deadline.
    const auto left = deadline_ - std::chrono::steady_clock::now();
    // With 2.3 s left this gives 3. Rounding down would end the wait early and cause another short
    // one before the deadline.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
    // A deadline already passed gives zero or less, which becomes 1. The upper bound of 2147483
    // keeps the value within an int even when it is turned into milliseconds.
    return seconds < 1 ? 1 : (seconds > INT_MAX / 1000 ? INT_MAX / 1000 : static_cast<int>(seconds));
}

bool ChannelController::DeadlinePassed() const {
    // The steady clock is not moved by changes to the system time, so such a change can neither
    // trigger nor postpone the deadline.
    return has_deadline_ && std::chrono::steady_clock::now() >= deadline_;
}

void ChannelController::handleAfterRead(size_t n) {
    if (reporter_ != nullptr) {
        reporter_->Report(n);
    }
    qor::BandwidthController::handleAfterRead(n);
}

// The controller is created once and lives as long as the channel. An abort flag or deadline set
// on it therefore survives Close and applies to the next connection too.
Channel::Channel(unsigned)
    : timeout_(60),
      controller_(new ChannelController()),
      bandwidth_config_(nullptr),
      ssl_(false),
      // Verify by default: untrusted mode is a per-connection choice.
      allow_untrust_(false),
      io_(nullptr),
      socket_(nullptr),
      hash_(nullptr) {
    select_slice_.tv_sec = 1;
    select_slice_.tv_usec = 0;
}

// Close comes first because its flush still runs through a device that uses the controller. Called
// from a destructor, it is this class's Close that runs, not a subclass's, so subclasses must do
// their own cleanup.
Channel::~Channel() {
    Close();
    delete hash_;
    delete controller_;
}

int* Channel::AbortFlag() const { return controller_->AbortFlag(); }

void Channel::DropSocket() {
    // Taken and cleared before the early return, so that a note about one peer never carries over
    // to the next connection.
    const bool ended = ended_by_peer_;
    ended_by_peer_ = false;
    if (socket_ == nullptr) {
        return;
    }
    // The I/O must not keep using a descriptor number the system may reuse.
    if (io_ != nullptr) {
        io_->unload();
    }
    if (socket_->isValid()) {
        if (!ended) {
            // Closing with unread incoming bytes (a TLS server's session
            // tickets, say) makes the kernel reset the connection and throw
            // away what we sent last; read them off first so the close is an
            // orderly one.
            char sink[65536];
            // MSG_DONTWAIT ends the loop as soon as nothing is waiting. The limit of 16 rounds, at
            // most 1 MiB in all, keeps a peer that goes on sending from holding up the close.
            for (int i = 0; i < 16 && ::recv(socket_->fd(), sink, sizeof(sink), MSG_DONTWAIT) > 0; ++i) {
            }
            socket_->shutdown();
        }
        socket_->close();
    }
    delete socket_;
    socket_ = nullptr;
}

// ---- Opening ----

int Channel::CreateSocketAndConnectWithTimeout(const char* host, int port) {
    // Only literal addresses are connected. A host name falls through both tests to -1, which Open
    // reports as ERR_IO.
    if (qor::Net::IsIPv4(host)) {
        return qor::Socket::connectIPv4(host, port, static_cast<int>(timeout_), AbortFlag());
    }
    if (qor::Net::IsIPv6(host)) {
        return qor::Socket::connectIPv6(host, port, static_cast<int>(timeout_), AbortFlag());
    }
    return -1;
}

int Channel::Open(const char* host, int port) {
    if (host == nullptr || port < 0) {
        return ERR_INVALID_ARG;
    }
    int fd = CreateSocketAndConnectWithTimeout(host, port);
    if (fd < 0) {
        return ERR_IO;
    }
    // The old socket is dropped only once the new connection stands, so a failed connect leaves
    // the channel as it was. The unix-domain Open does it the other way round.
    DropSocket();
    socket_ = new qor::Socket(fd);
    if (socket_->setLinger(1) != 0) {
        socket_->shutdown();
        return ERR_SYSTEM;
    }
    if (keep_alive_ && SetupTcpKeepAlive(fd) != 0) {
        LF_DEBUG(CH_LOG, "Channel::Open: SetupTcpKeepAlive failed (ignoring)\n");
    }
    CreateBufferIO();
    return 0;
}

int Channel::Open(const char* path) {
    DropSocket();
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        LF_WARNING(CH_LOG, "Channel: Can not open socket. %s\n", strerror(errno));
        return ERR_SYSTEM;
    }
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    if (path != nullptr) {
        // strncpy adds no terminator when the path fills all 103 bytes; the memset above has
        // already put one there.
        strncpy(addr.sun_path, path, 103);
    }
    if (::connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)) != 0) {
        LF_WARNING(CH_LOG, "Channel: Can not connect to server at '%s'. %s\n", path != nullptr ? path : "",
                   strerror(errno));
        ::close(fd);
        return ERR_IO;
    }
    // The connect above ran in blocking mode, so timeout_ did not bound it. From here on the
    // buffered device does the waiting, with the time-out and the abort flag.
    if (qor::Socket::_setBlocking(fd, false) != 0) {
        LF_ERROR(CH_LOG, "Channel: Cannot set the fd as nonblocking at '%s'. %s\n", path, strerror(errno));
        ::close(fd);
        return ERR_SYSTEM;
    }
    socket_ = new qor::Socket(fd);
    CreateBufferIO();
    return 0;
}

int Channel::Open(int fd, bool setup) {
    // Adopting a descriptor is refused while a valid socket is held, whereas the other two Opens
    // drop the current one.
    if (socket_ != nullptr && socket_->isValid()) {
        LF_ERROR(CH_LOG, "Open: Channel already opened.");
        return ERR_INVALID_ARG;
    }
    if (!setup && fd == -1) {
        return ERR_INVALID_ARG;
    }
    delete socket_;
    // The channel now owns fd: DropSocket will shut it down and close it. A set-up step that fails
    // below leaves the socket in place, so the caller must still Close the channel.
    socket_ = new qor::Socket(fd);
    if (setup) {
        if (socket_->setLinger(1) != 0) {
            LF_WARNING(CH_LOG, "Open: SetLinger to socket [%d] failed, %s\n", fd, strerror(errno));
            return ERR_SYSTEM;
        }
        if (socket_->setBlocking(false) != 0) {
            LF_WARNING(CH_LOG, "Open: SetNonBlock to socket [%d] failed, %s\n", fd, strerror(errno));
            return ERR_SYSTEM;
        }
    }
    CreateBufferIO();
    LF_DEBUG(CH_LOG, "Channel: opening socket %d\n", fd);
    return 0;
}

// Requires socket_ to be set. A device left from an earlier Open is unloaded and used again. The
// controller and time-out are applied on each load, which is how a SetTimeout made while no device
// existed takes effect.
void Channel::CreateBufferIO() {
    if (io_ == nullptr) {
        io_ = new qor::BufferedIO();
    }
    io_->unload();
    io_->load(*socket_);
    io_->setController(controller_);
    io_->setTimeout(timeout_);
}

// With these values a silent peer is given up after about 180 s: 150 s idle, then 3 probes 10 s
// apart. SO_KEEPALIVE is switched on last, so probing does not start with the system's much longer
// default times.
int Channel::SetupTcpKeepAlive(int fd) {
    int idle = 150;
    int interval = 10;
    int count = 3;
    int on = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle)) != 0) {
        LF_ERROR(CH_LOG, "Can't set TCP keepalive idle time. (code: %d, reason: %s)\n", errno, strerror(errno));
        return -1;
    }
    if (setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval)) != 0) {
        LF_DEBUG(CH_LOG, "Can't enable TCP keepalive probe interval. (code: %d, reason: %s)\n", errno,
                 strerror(errno));
        return -1;
    }
    if (setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof(count)) != 0) {
        LF_DEBUG(CH_LOG, "Can't enable TCP keepalive probe count. (code: %d, reason: %s)\n", errno,
                 strerror(errno));
        return -1;
    }
    if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) != 0) {
        LF_ERROR(CH_LOG, "Can't enable TCP keepalive. (code: %d, reason: %s)\n", errno, strerror(errno));
        return -1;
    }
    return 0;
}

// ---- Settings ----

int Channel::GetFd() { return socket_ != nullptr ? socket_->fd() : -1; }

void Channel::SetTimeout(unsigned seconds) {
    timeout_ = seconds;
    if (io_ != nullptr) {
        io_->setTimeout(seconds);
    }
}

// The promise to wake the channel belongs to the owner of the previous flag, so a new flag starts
// with polling. SetAbortWakes must therefore be called after SetFlag, not before.
void Channel::SetFlag(int* abort_flag) {
    controller_->SetAbortFlag(abort_flag);
    controller_->SetAbortWakes(false);
}

void Channel::SetAbortWakes(bool wakes) { controller_->SetAbortWakes(wakes); }

void Channel::SetDeadline(unsigned seconds) { controller_->SetDeadline(seconds); }

bool Channel::DeadlinePassed() const { return controller_->DeadlinePassed(); }

void Channel::SetAllowUntrust(bool allow) { allow_untrust_ = allow; }

void Channel::SetBandwidthConfig(qor::BandwidthConfig* config) {
    // The controller lets go of the old config before it is deleted, so it never holds a dangling
    // pointer. Passing the config already in use keeps it alive and only attaches it again.
    controller_->setBandwidthConfig(nullptr);
    if (bandwidth_config_ != config) {
        delete bandwidth_config_;
    }
    bandwidth_config_ = config;
    if (config != nullptr) {
        controller_->setBandwidthConfig(config);
    }
}

void Channel::DropBandwidthConfig() { SetBandwidthConfig(nullptr); }

void Channel::SetServerCipherList(const std::string& list) { m_server_cipher_list = list; }

void Channel::SetCERTPath(std::string path) { m_cert_path = path; }

void Channel::SetPriKeyPath(std::string path) { m_key_path = path; }

void Channel::SetVerifyCAPath(const ustring& path) { m_ca_path = path; }

// Looks at the device, not at the socket: a channel whose peer has gone away counts as open until
// Close is called.
bool Channel::IsClosed() const { return io_ == nullptr; }

// ---- Digest ----

bool Channel::EnableHash(bool on, const ustring& algorithm) {
    delete hash_;
    hash_ = nullptr;
    if (!on) {
        return true;
    }
    hash_ = HashHandler::Create(algorithm);
    return hash_ != nullptr;
}

ustring Channel::GetHash() { return hash_ != nullptr ? hash_->GetHash() : ustring(); }

void Channel::ResetHash() {
    if (hash_ != nullptr) {
        // A copy is needed because Algorithm() returns a reference into the handler deleted on the
        // next line.
        ustring algorithm = hash_->Algorithm();
        delete hash_;
        hash_ = HashHandler::Create(algorithm);
    }
}

// ---- TLS ----

qor::BufferedIOBase* Channel::CreateSSLServer() {
    qor::SslServerSocket* server = new qor::SslServerSocket();
    if (!m_server_cipher_list.empty() && server->setCipherList(m_server_cipher_list) != 0) {
        LF_ERROR(CH_LOG, "setCipherList failed, cipher list = '%s'\n", m_server_cipher_list.c_str());
        delete server;
        return nullptr;
    }
    if (server->setPrivateKey(m_key_path) != 0 || server->setCertificate(m_cert_path) != 0) {
        delete server;
        return nullptr;
    }
    return server;
}

qor::BufferedIOBase* Channel::CreateSSLClient(bool allow_untrust, ustring host_name, ustring signature) {
    qor::SslClientSocket* client = new qor::SslClientSocket();
    client->setVerify(!allow_untrust);
    // No bundle named: the system's authorities. One that cannot be loaded
    // trusts nothing, so the handshake's verification fails visibly.
    const int loaded = m_ca_path.empty() ? client->setVerifySystemCa() : client->setVerifyCa(m_ca_path.c_str());
    // The load failure is only logged here. With verification off the authorities decide nothing,
    // so there is no warning either.
    if (loaded != 0 && !allow_untrust) {
        LF_WARNING(CH_LOG, "cannot load the trusted authorities from '%s'\n",
                   m_ca_path.empty() ? "the system's store" : m_ca_path.c_str());
    }
    client->setVerifyHostname(host_name.c_str());
    client->setVerifySignature(signature.c_str());
    return client;
}

// The client settings are read at this moment, so they must be set before the conversion. Close
// resets allow_untrust_ and ssl_signature_ but leaves ssl_host_, so a channel used again for
// another host needs its name set anew.
qor::BufferedIOBase* Channel::CreateSSLSocket(bool as_server) {
    if (as_server) {
        return CreateSSLServer();
    }
    return CreateSSLClient(allow_untrust_, ssl_host_, ssl_signature_);
}

int Channel::ConvertToSSLChannel(bool as_server) {
    if (ssl_) {
        LF_WARNING(CH_LOG, "ConvertToSSLChannel: Channel is SSL channel, no need to be converted\n");
        return 0;
    }
    if (io_ == nullptr) {
        return ERR_IO;
    }
    qor::BufferedIOBase* tls = CreateSSLSocket(as_server);
    if (tls == nullptr) {
        return ERR_IO;
    }
    // The session stays on this socket until the channel closes.
    if (qor::SslSocket* session = dynamic_cast<qor::SslSocket*>(tls)) {
        // Reading ahead can take bytes beyond the current TLS record off the socket. That suits a
        // session that keeps the socket to the end, but such bytes would be lost if the socket
        // went back to a plain device.
        session->setReadAhead(true);
    }
    // Whatever the plain side still buffers must reach the peer before the
    // handshake starts, or the peer waits for it forever.
    if (io_->flush() != 0 || io_->handoverTo(*tls) != 0) {
        // The error is fetched before tls is deleted. io_ and ssl_ have not been touched yet, so
        // after a failure the channel still has its plain device.
        int error = tls->error();
        delete tls;
        if (error == qor::kSslErrVerify) {
            return ERR_SSL_VERIFY;
        }
        if (error == qor::kSslErrSignature) {
            return ERR_SSL_CERT_CHANGED;
        }
        return ERR_IO;
    }
    if (!as_server && allow_untrust_ && ssl_signature_.length() == 0) {
        LF_WARNING(CH_LOG, "ConvertToSSLChannel: accepted an unverified certificate with no pinned signature\n");
    }
    // The plain device is deleted only after the handover has succeeded. socket_ stays the holder
    // of the descriptor, so GetFd and DropSocket work as before.
    delete io_;
    io_ = tls;
    ssl_ = true;
    return 0;
}

// A channel converted as server holds no SslClientSocket, so the cast gives null and text keeps
// what the caller had in it, as it does on a plain channel.
int Channel::GetPeerSSLSignature(std::string& text) const {
    if (ssl_) {
        const qor::SslClientSocket* client = dynamic_cast<const qor::SslClientSocket*>(io_);
        if (client != nullptr) {
            client->getPeerSSLSignature(text);
        }
    }
    return 0;
}

// ---- Blocks and integers ----

// The block loop of Read and Write: moves n bytes through step in blocks of
// at most kMaxBlock while more() allows, hashing what moved, and stops at the
// first short step. The count moved.
template <typename Byte, typename More, typename Step>
static size_t MoveBlocks(Byte* buf, size_t n, HashHandler* hash, More more, Step step) {
    size_t done = 0;
    while (done < n && more()) {
        size_t want = std::min(n - done, kMaxBlock);
        // The step counts in an int, so a block stays at 2^30 bytes, below the int limit. A
        // transfer of 3 GiB thus takes three steps.
        int r = step(buf + done, want);
        if (r > 0) {
            // Only bytes that really moved are hashed, including those of a short last step, so
            // the digest matches the data even when the transfer then fails.
            if (hash != nullptr) {
                hash->Update(buf + done, static_cast<size_t>(r));
            }
            done += static_cast<size_t>(r);
        }
        // With 100 bytes wanted, a result of 40 adds 40 to done and ends the loop; a result of -1
        // adds nothing and ends it too. Trying again is left to nobody: the caller sees a count
        // below n.
        if (r < static_cast<int>(want)) {
            break;
        }
    }
    return done;
}

int Channel::Read(char* buf, size_t n, size_t& got) {
    // Reading nothing succeeds even on a closed channel, while a Write of zero bytes fails there,
    // because Write tests the device first.
    if (n == 0) {
        got = 0;
        return 0;
    }
    if (io_ == nullptr) {
        LF_DEBUG(CH_LOG, "Read failed: channel has been closed.\n");
        return ERR_IO;
    }
    qor::BufferedIOBase* io = io_;
    size_t done = MoveBlocks(
        buf, n, hash_, [io] { return io->isGoodToRead(); },
        [io](char* at, size_t want) { return io->read(at, want); });
    // got is set only on full success. After a failure, bytes already taken are gone from the
    // stream and counted in the digest, so the read cannot simply be repeated.
    if (done != n) {
        return ERR_IO;
    }
    got = n;
    LF_DEBUG(CH_LOG, "Read %d bytes \n", static_cast<int>(n));
    return 0;
}

int Channel::Read(char* buf, size_t n) {
    size_t got = 0;
    return Read(buf, n, got);
}

// The digest covers bytes as the device accepts them, which may be before they are sent. A failed
// Write may have passed on part of the block, so repeating it could send that part twice.
int Channel::Write(const char* buf, size_t n) {
    if (io_ == nullptr) {
        LF_DEBUG(CH_LOG, "Write failed: channel has been closed.\n");
        return ERR_IO;
    }
    qor::BufferedIOBase* io = io_;
    size_t done = MoveBlocks(
        buf, n, hash_, [] { return true; }, [io](const char* at, size_t want) { return io->write(at, want); });
    LF_DEBUG(CH_LOG, "Write %d bytes\n", static_cast<int>(done));
    return done == n ? 0 : ERR_IO;
}

// On failure *value is left unchanged; the wider integer readers behave the same way.
int Channel::ReadByte(uint8_t* value) {
    uint8_t b;
    int r = Read(reinterpret_cast<char*>(&b), 1);
    if (r == 0) {
        *value = b;
    }
    return r;
}

template <typename T>
static T FromBigEndian(const unsigned char* b) {
    T v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        // Each byte shifts the earlier ones up: 0x12, 0x34 gives 0x12, then 0x1234. Working by
        // shifts makes the result independent of the host's byte order.
        v = static_cast<T>((v << 8) | b[i]);
    }
    return v;
}

template <typename T>
static void ToBigEndian(T v, unsigned char* b) {
    // Filled from the last byte backwards: 0x1234 puts 0x34 in b[1], then 0x12 in b[0]. i runs
    // from the size down to 1 and indexes with i - 1, because an unsigned counter could never fall
    // below zero to end the loop.
    for (size_t i = sizeof(T); i > 0; --i) {
        b[i - 1] = static_cast<unsigned char>(v & 0xff);
        v = static_cast<T>(v >> 8);
    }
}

// Integers travel big-endian; one reader and one writer serve every width
// (through the virtual Read and Write, as the per-width code did).
template <typename T>
static int ReadBigEndian(Channel& channel, T* value) {
    unsigned char b[sizeof(T)];
    // The whole width is asked for in one Read, so a connection that ends halfway through an
    // integer gives an error and never a partial value.
    int r = channel.Read(reinterpret_cast<char*>(b), sizeof(b));
    if (r == 0) {
        *value = FromBigEndian<T>(b);
    }
    return r;
}

template <typename T>
static int WriteBigEndian(Channel& channel, T value) {
    unsigned char b[sizeof(T)];
    ToBigEndian(value, b);
    return channel.Write(reinterpret_cast<const char*>(b), sizeof(b));
}

int Channel::ReadInt16(uint16_t* value) { return ReadBigEndian(*this, value); }

int Channel::ReadInt32(uint32_t* value) { return ReadBigEndian(*this, value); }

int Channel::ReadInt64(uint64_t* value) { return ReadBigEndian(*this, value); }

int Channel::WriteByte(uint8_t value) { return Write(reinterpret_cast<const char*>(&value), 1); }

int Channel::WriteInt16(uint16_t value) { return WriteBigEndian(*this, value); }

int Channel::WriteInt32(uint32_t value) { return WriteBigEndian(*this, value); }

int Channel::WriteInt64(uint64_t value) { return WriteBigEndian(*this, value); }

// Swaps the bytes whatever the host's order is: in the 16-bit form 0x0102 becomes 0x0201.
// ReadInt16 and its relatives convert by themselves, so their values must not be swapped here
// again.
uint64_t Channel::Convert(uint64_t value) { return __builtin_bswap64(value); }

uint32_t Channel::Convert(uint32_t value) { return __builtin_bswap32(value); }

uint16_t Channel::Convert(uint16_t value) { return __builtin_bswap16(value); }

int Channel::FlushWrite(int how) {
    if (how != 0) {
        return -1;
    }
    if (io_ == nullptr) {
        return ERR_IO;
    }
    return io_->flush();
}

// ---- File bodies ----

namespace {

// Places a reporter in the controller for the duration of one call.
class ReporterScope {
public:
    ReporterScope(ChannelController* controller, Channel::ProgressReporter* reporter) : controller_(controller) {
        controller_->SetReporter(reporter);
    }
    // Cleared when the scope ends, on whichever path that is. Otherwise later ordinary reads and
    // writes would be counted as file progress, or reach a reporter that no longer exists.
    ~ReporterScope() { controller_->SetReporter(nullptr); }

private:
    ChannelController* controller_;
};

// The file side of both fallback copies: a buffered device over fd that
// honours the channel's abort flag and time-out.
struct LocalFile {
    // Uses a controller of its own, with neither a reporter nor a bandwidth config, so disk
    // traffic is not counted as progress or paced. The channel's deadline is not copied; it takes
    // effect through the Read or Write on the channel in the same loop.
    LocalFile(int fd, int* abort_flag, unsigned timeout) : file(fd) {
        controller.SetAbortFlag(abort_flag);
        io.load(file);
        io.setController(&controller);
        io.setTimeout(timeout);
    }
    // The order of the members matters: io is destroyed first, while the file and the controller
    // it refers to still exist.
    ChannelController controller;
    qor::File file;
    qor::BufferedIO io;
};

// Keeps apart the two file errors that a caller can explain to the user; whatever else went wrong
// becomes ERR_IO.
int MapFileError(int io_error) {
    if (io_error == qor::kIOErrFileTooBig) {
        return ERR_FILE_TOO_BIG;
    }
    if (io_error == qor::kIOErrDiskFull) {
        return ERR_DISK_FULL;
    }
    return ERR_IO;
}

}  // namespace

int Channel::Sendfile(int fd, uint64_t offset, uint64_t length, ProgressReporter* reporter) {
    // The device's own file transfer would bypass the digest, so the body is copied through Write
    // instead.
    if (hash_ != nullptr) {
        return SendfileFallback(fd, offset, length, reporter);
    }
    return SendfileSystem(fd, offset, length, reporter);
}

int Channel::SendfileSystem(int fd, uint64_t offset, uint64_t length, ProgressReporter* reporter) {
    if (io_ == nullptr) {
        LF_DEBUG(CH_LOG, "Write failed: channel has been closed.\n");
        return ERR_IO;
    }
    // Bytes still buffered ahead of the body are not part of its progress:
    // they go first, unless the body joins them in the buffer (no write
    // reaches the device within the body's scope then). A small request
    // leaves in one packet and TLS record, not two.
    if (!io_->holds(length) && io_->flush() != 0) {
        LF_DEBUG(CH_LOG, "Write %lld bytes.\n", 0LL);
        return ERR_IO;
    }
    int64_t sent;
    {
        ReporterScope scope(controller_, reporter);
        qor::File file(fd);
        sent = io_->sendfile(file, offset, length);
    }
    LF_DEBUG(CH_LOG, "Write %lld bytes.\n", static_cast<long long>(sent));
    // A short count is a failure as well, for instance when the file ends before length bytes.
    return sent >= 0 && static_cast<uint64_t>(sent) == length ? 0 : ERR_IO;
}

int Channel::SendfileFallback(int fd, uint64_t offset, uint64_t length, ProgressReporter* reporter) {
    LocalFile local_file(fd, AbortFlag(), timeout_);
    qor::File& file = local_file.file;
    qor::BufferedIO& local = local_file.io;
    if (file.seek(offset) != 0) {
        return ERR_IO;
    }
    char* buf = new char[kFallbackChunk];
    uint64_t sent = 0;
    int result = 0;
    while (sent < length) {
        // A length of 200000 goes out as 81920, 81920 and 36160 bytes.
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(length - sent, kFallbackChunk));
        // A file that ends early gives a short read and stops the copy. Chunks already written are
        // not taken back, so the peer may hold an incomplete body.
        if (local.read(buf, chunk) != static_cast<int>(chunk)) {
            result = ERR_IO;
            break;
        }
        if (Write(buf, chunk) != 0) {
            result = ERR_IO;
            break;
        }
        if (reporter != nullptr) {
            reporter->Report(chunk);
        }
        sent += chunk;
    }
    delete[] buf;
    LF_DEBUG(CH_LOG, "Write %lld bytes.\n", static_cast<long long>(sent));
    return result == 0 && sent == length ? 0 : ERR_IO;
}

int Channel::Recvfile(int fd, uint64_t offset, uint64_t length, ProgressReporter* reporter, uint64_t& received) {
    if (hash_ != nullptr) {
        int r = RecvfileFallback(fd, offset, length, reporter);
        // The fallback copy returns no count, so received comes from the reporter's running total.
        // A caller that needs the number must pass a reporter, and one that starts from zero.
        received = reporter != nullptr ? reporter->GetProgress() : 0;
        return r;
    }
    return RecvfileSystem(fd, offset, length, reporter, received);
}

int Channel::RecvfileSystem(int fd, uint64_t offset, uint64_t length, ProgressReporter* reporter,
                            uint64_t& received) {
    if (io_ == nullptr) {
        LF_DEBUG(CH_LOG, "Read failed: channel has been closed.\n");
        return ERR_IO;
    }
    int64_t got;
    {
        ReporterScope scope(controller_, reporter);
        qor::File file(fd);
        got = io_->recvfile(file, offset, length);
    }
    LF_DEBUG(CH_LOG, "Read %lld bytes.\n", static_cast<long long>(got));
    // On a negative result received is left unchanged. A short but valid count is stored in it
    // first and then reported as ERR_IO.
    if (got < 0) {
        LF_ERROR(CH_LOG, "Failed to recvfile (rc: %lld, error: %d)\n", static_cast<long long>(got), io_->error());
        return MapFileError(io_->error());
    }
    received = static_cast<uint64_t>(got);
    return received == length ? 0 : ERR_IO;
}

int Channel::RecvfileFallback(int fd, uint64_t offset, uint64_t length, ProgressReporter* reporter) {
    LocalFile local_file(fd, AbortFlag(), timeout_);
    qor::File& file = local_file.file;
    qor::BufferedIO& local = local_file.io;
    if (file.seek(offset) != 0) {
        LF_ERROR(CH_LOG, "Can't seek file to offset %llu.\n", static_cast<unsigned long long>(offset));
        return ERR_IO;
    }
    char* buf = new char[kFallbackChunk];
    uint64_t stored = 0;
    int result = 0;
    while (stored < length) {
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(length - stored, kFallbackChunk));
        // A chunk is read completely before any of it is written. If the connection fails in the
        // middle, the bytes of that chunk are dropped and the file gets whole chunks only.
        int r = Read(buf, chunk);
        if (r != 0) {
            LF_ERROR(CH_LOG, "Failed to read. (code: %d)\n", r);
            result = r;
            break;
        }
        int w = local.write(buf, chunk);
        if (w != static_cast<int>(chunk)) {
            LF_ERROR(CH_LOG, "Failed to write. (rc: %d, error: %d)\n", w, local.error());
            result = MapFileError(local.error());
            break;
        }
        if (reporter != nullptr) {
            reporter->Report(chunk);
        }
        stored += chunk;
    }
    delete[] buf;
    // Flushed even after a failure, so that chunks already accepted and reported reach the file. A
    // flush error replaces the result only if nothing failed earlier, which keeps the first cause
    // visible.
    if (local.flush() != 0) {
        LF_ERROR(CH_LOG, "Failed to flush. (error: %d)\n", local.error());
        if (result == 0) {
            result = MapFileError(local.error());
        }
    }
    if (result != 0) {
        return result;
    }
    if (stored != length) {
        return ERR_IO;
    }
    // As on the kernel path, a complete body is on disk before success is
    // reported: the file may next be renamed over the user's. Only regular
    // files are synced (a drained body goes to the null device).
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && file.sync() != 0) {
        // Saved at once, because logging may change errno before it is tested below.
        int err = errno;
        LF_ERROR(CH_LOG, "Failed to sync. (error: %s)\n", strerror(err));
        // A file system may assign disk space only when data is written back, so a full disk or an
        // exhausted quota can first show up at the sync.
        if (err == ENOSPC || err == EDQUOT) {
            return ERR_DISK_FULL;
        }
        return err == EFBIG ? ERR_FILE_TOO_BIG : ERR_IO;
    }
    return 0;
}

// ---- Peer and closing ----

int Channel::GetPeerInfo(std::string& ip, int& port) const {
    // A closed channel is no error here: the result is 0 with an empty ip and port 0, the same as
    // for a unix-domain peer. Callers must look at ip, not only at the result.
    if (io_ == nullptr || socket_ == nullptr || !socket_->isValid()) {
        LF_WARNING(CH_LOG, "GetPeerInfo: Attempting to get info of an uninitialized channel\n");
        ip.clear();
        port = 0;
        return 0;
    }
    struct sockaddr_storage addr;
    socklen_t len = sizeof(addr);
    if (getpeername(socket_->fd(), reinterpret_cast<struct sockaddr*>(&addr), &len) != 0) {
        LF_WARNING(CH_LOG, "GetPeerInfo: getpeername: %s\n", strerror(errno));
        // On this path ip and port keep their old values, unlike on the others that find no
        // address.
        return ERR_SYSTEM;
    }
    char text[INET6_ADDRSTRLEN];
    const char* converted = nullptr;
    if (addr.ss_family == AF_INET) {
        const struct sockaddr_in* in = reinterpret_cast<const struct sockaddr_in*>(&addr);
        converted = inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
        port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        // IPv6 peers are reported as their address text; a v4-mapped one as
        // the dotted IPv4 it stands for.
        const struct sockaddr_in6* in6 = reinterpret_cast<const struct sockaddr_in6*>(&addr);
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
            // The last four of the sixteen address bytes hold the IPv4 address, already in the
            // network order inet_ntop expects.
            converted = inet_ntop(AF_INET, &in6->sin6_addr.s6_addr[12], text, sizeof(text));
        } else {
            converted = inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text));
        }
        port = ntohs(in6->sin6_port);
    } else {
        // A unix-domain peer has no address.
        ip.clear();
        port = 0;
        return 0;
    }
    if (converted == nullptr) {
        LF_WARNING(CH_LOG, "GetPeerInfo: inet_ntop: %s (%d)\n", strerror(errno), errno);
        ip.clear();
        port = 0;
        return -1;
    }
    ip = text;
    return 0;
}

void Channel::Close() {
    // Detached before the last flush, which therefore runs without a bandwidth config.
    DropBandwidthConfig();
    if (io_ != nullptr) {
        // Buffered bytes can only leave while the device still has its socket, so the flush
        // precedes the unload. Close returns nothing, so a caller that must know whether its data
        // went out calls FlushWrite first.
        if (io_->flush() != 0) {
            LF_WARNING(CH_LOG, "FlushWrite: %s\n", GetErrorString(ERR_IO));
        }
        io_->unload();
        delete io_;
        // The null pointer is what marks the channel as closed, and it also tells DropSocket that
        // there is no device left to unload.
        io_ = nullptr;
    }
    DropSocket();
    ssl_signature_ = ustring();
    // Back to verifying: untrusted mode never outlives the connection that set it.
    allow_untrust_ = false;
    LF_DEBUG(CH_LOG, "Channel has been closed.\n");
    // Without this reset, the next connection's ConvertToSSLChannel would take the channel for TLS
    // already and return 0 while the bytes went out in plain form.
    ssl_ = false;
}
