// Internal to the stream encoding: the byte source and sink PStream codes
// over, either a Channel or memory. Not for use outside libprotocol.
#ifndef LOFTRA_PSTREAMPORT_H
#define LOFTRA_PSTREAMPORT_H

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Channel.h"
#include "ustring.h"

// Same contract as the Channel calls of the same names: 0 or a negative code;
// Read fills all n bytes or fails.
class PStreamPort {
public:
    virtual ~PStreamPort();
    virtual int Write(const char* data, size_t n) = 0;
    virtual int Read(char* data, size_t n) = 0;
    virtual int Flush() = 0;
    virtual bool EnableHash(bool on, const ustring& algorithm) = 0;
    virtual ustring GetHash() = 0;
    virtual int Sendfile(int fd, uint64_t offset, uint64_t length, Channel::ProgressReporter* reporter) = 0;
    virtual int Recvfile(int fd, uint64_t offset, uint64_t length, Channel::ProgressReporter* reporter,
                         uint64_t& received) = 0;
    virtual int RecvfileFallback(int fd, uint64_t offset, uint64_t length, Channel::ProgressReporter* reporter) = 0;
    // Bytes known to be readable; unbounded for a channel.
    virtual size_t Available() const { return SIZE_MAX; }
    // True when running out of bytes is expected (the rest of the value has
    // not arrived yet) and is no fault to log.
    virtual bool QuietShortfall() const { return false; }
};

class ChannelPort : public PStreamPort {
public:
    explicit ChannelPort(Channel& channel) : m_channel(channel) {}
    int Write(const char* data, size_t n) override;
    int Read(char* data, size_t n) override;
    int Flush() override;
    bool EnableHash(bool on, const ustring& algorithm) override;
    ustring GetHash() override;
    int Sendfile(int fd, uint64_t offset, uint64_t length, Channel::ProgressReporter* reporter) override;
    int Recvfile(int fd, uint64_t offset, uint64_t length, Channel::ProgressReporter* reporter,
                 uint64_t& received) override;
    int RecvfileFallback(int fd, uint64_t offset, uint64_t length, Channel::ProgressReporter* reporter) override;

private:
    Channel& m_channel;
};

// Reads from a byte range or appends to a string; file bodies move through
// pread/pwrite in chunks, digests through OpenSSL, as on a channel.
class MemoryPort : public PStreamPort {
public:
    static constexpr size_t kFileChunk = 81920;

    MemoryPort(const char* data, size_t size);
    explicit MemoryPort(std::string* out);
    ~MemoryPort() override;
    MemoryPort(const MemoryPort&) = delete;
    MemoryPort& operator=(const MemoryPort&) = delete;

    int Write(const char* data, size_t n) override;
    int Read(char* data, size_t n) override;
    int Flush() override;
    bool EnableHash(bool on, const ustring& algorithm) override;
    ustring GetHash() override;
    int Sendfile(int fd, uint64_t offset, uint64_t length, Channel::ProgressReporter* reporter) override;
    int Recvfile(int fd, uint64_t offset, uint64_t length, Channel::ProgressReporter* reporter,
                 uint64_t& received) override;
    int RecvfileFallback(int fd, uint64_t offset, uint64_t length, Channel::ProgressReporter* reporter) override;

    size_t Available() const override { return m_in_size - m_in_pos; }
    size_t Consumed() const { return m_in_pos; }
    bool QuietShortfall() const override { return m_quiet_shortfall; }
    void SetQuietShortfall(bool quiet) { m_quiet_shortfall = quiet; }

private:
    const char* m_in;
    size_t m_in_size;
    size_t m_in_pos = 0;
    std::string* m_out;
    EVP_MD_CTX* m_hash = nullptr;
    bool m_quiet_shortfall = false;
};

#endif  // LOFTRA_PSTREAMPORT_H
