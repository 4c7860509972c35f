// PStream: writer and reader of the stream encoding, file bodies inline.
#include "PStream.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "Logger.h"
#include "PStreamPort.h"
#include "TmpNameGen.h"

namespace {

const char* const kComponent = "stream";

enum Tag : uint8_t {
    TAG_NULL = 0x00,
    TAG_INTEGER = 0x01,
    TAG_STRING = 0x10,
    TAG_BUFFER = 0x20,
    TAG_BINARY = 0x30,
    TAG_END = 0x40,
    TAG_ARRAY = 0x41,
    TAG_MAP = 0x42,
    TAG_BINARY_EX = 0x43,
};

const size_t kMaxStringBytes = 65535;
// Attempts at a fresh temporary name before giving up on a receive.
const int kTmpNameAttempts = 16;

// Whether "stream" logs at debug level. Read once per top-level call; the
// logger's levels change only while no thread logs (Logger::Initialize).
bool TraceEnabled() { return Logger::Admits(Logger::LV_DEBUG, kComponent); }

void PutBE(char* out, uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>(value & 0xFF);
        value >>= 8;
    }
}

uint64_t GetBE(const char* in, int width)
{
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
        value = (value << 8) | static_cast<unsigned char>(in[i]);
    }
    return value;
}

int IntegerWidth(unsigned long long value)
{
    if (value < 256) {
        return 1;
    }
    if (value < 65536) {
        return 2;
    }
    if ((value >> 32) == 0) {
        return 4;
    }
    return 8;
}

bool IsDiskFull(int err)
{
    return err == ENOSPC
#ifdef EDQUOT
           || err == EDQUOT
#endif
        ;
}

}  // namespace

#define PS_TRACE(fmt, ...)                                                   \
    do {                                                                     \
        if (m_trace) {                                                       \
            LF_DEBUG(kComponent, "%*s" fmt, Indent(), "", ##__VA_ARGS__);    \
        }                                                                    \
    } while (0)

// ---- ports: a channel, or memory --------------------------------------------

PStreamPort::~PStreamPort() = default;

int ChannelPort::Write(const char* data, size_t n) { return m_channel.Write(data, n); }
int ChannelPort::Read(char* data, size_t n) { return m_channel.Read(data, n); }
int ChannelPort::Flush() { return m_channel.FlushWrite(0); }
bool ChannelPort::EnableHash(bool on, const ustring& algorithm) { return m_channel.EnableHash(on, algorithm); }
ustring ChannelPort::GetHash() { return m_channel.GetHash(); }

int ChannelPort::Sendfile(int fd, uint64_t offset, uint64_t length, Channel::ProgressReporter* reporter)
{
    return m_channel.Sendfile(fd, offset, length, reporter);
}

int ChannelPort::Recvfile(int fd, uint64_t offset, uint64_t length, Channel::ProgressReporter* reporter,
                          uint64_t& received)
{
    return m_channel.Recvfile(fd, offset, length, reporter, received);
}

int ChannelPort::RecvfileFallback(int fd, uint64_t offset, uint64_t length, Channel::ProgressReporter* reporter)
{
    return m_channel.RecvfileFallback(fd, offset, length, reporter);
}

MemoryPort::MemoryPort(const char* data, size_t size) : m_in(data), m_in_size(size), m_out(nullptr) {}

MemoryPort::MemoryPort(std::string* out) : m_in(nullptr), m_in_size(0), m_out(out) {}

MemoryPort::~MemoryPort() { EnableHash(false, ustring()); }

int MemoryPort::Write(const char* data, size_t n)
{
    if (m_out == nullptr) {
        return -2;
    }
    m_out->append(data, n);
    if (m_hash != nullptr) {
        EVP_DigestUpdate(m_hash, data, n);
    }
    return 0;
}

int MemoryPort::Read(char* data, size_t n)
{
    if (n > m_in_size - m_in_pos) {
        m_in_pos = m_in_size;
        return -2;
    }
    if (n > 0) {
        std::memcpy(data, m_in + m_in_pos, n);
        m_in_pos += n;
        if (m_hash != nullptr) {
            EVP_DigestUpdate(m_hash, data, n);
        }
    }
    return 0;
}

int MemoryPort::Flush() { return 0; }

bool MemoryPort::EnableHash(bool on, const ustring& algorithm)
{
    if (m_hash != nullptr) {
        EVP_MD_CTX_free(m_hash);
        m_hash = nullptr;
    }
    if (!on) {
        return true;
    }
    const EVP_MD* md = EVP_get_digestbyname(algorithm.c_str());
    if (md == nullptr) {
        return false;
    }
    m_hash = EVP_MD_CTX_new();
    if (m_hash == nullptr || EVP_DigestInit_ex(m_hash, md, nullptr) != 1) {
        EVP_MD_CTX_free(m_hash);
        m_hash = nullptr;
        return false;
    }
    return true;
}

ustring MemoryPort::GetHash()
{
    if (m_hash == nullptr) {
        return ustring();
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    bool ok = copy != nullptr && EVP_MD_CTX_copy_ex(copy, m_hash) == 1 && EVP_DigestFinal_ex(copy, digest, &size) == 1;
    EVP_MD_CTX_free(copy);
    if (!ok) {
        return ustring();
    }
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0xF];
    }
    return ustring(text);
}

int MemoryPort::Sendfile(int fd, uint64_t offset, uint64_t length, Channel::ProgressReporter* reporter)
{
    std::unique_ptr<char[]> chunk(new char[kFileChunk]);
    uint64_t done = 0;
    while (done < length) {
        size_t step = static_cast<size_t>(std::min<uint64_t>(kFileChunk, length - done));
        size_t got = 0;
        while (got < step) {
            ssize_t n = pread(fd, chunk.get() + got, step - got, static_cast<off_t>(offset + done + got));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return -2;
            }
            got += static_cast<size_t>(n);
        }
        if (Write(chunk.get(), step) != 0) {
            return -2;
        }
        done += step;
        if (reporter != nullptr) {
            reporter->Report(step);
        }
    }
    return 0;
}

int MemoryPort::Recvfile(int fd, uint64_t offset, uint64_t length, Channel::ProgressReporter* reporter,
                         uint64_t& received)
{
    int rc = RecvfileFallback(fd, offset, length, reporter);
    received = reporter != nullptr ? reporter->GetProgress() : 0;
    return rc;
}

int MemoryPort::RecvfileFallback(int fd, uint64_t offset, uint64_t length, Channel::ProgressReporter* reporter)
{
    std::unique_ptr<char[]> chunk(new char[kFileChunk]);
    uint64_t done = 0;
    while (done < length) {
        size_t step = static_cast<size_t>(std::min<uint64_t>(kFileChunk, length - done));
        if (Read(chunk.get(), step) != 0) {
            return -2;
        }
        size_t put = 0;
        while (put < step) {
            ssize_t n = pwrite(fd, chunk.get() + put, step - put, static_cast<off_t>(offset + done + put));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return IsDiskFull(errno) ? -16 : errno == EFBIG ? -34 : -2;
            }
            put += static_cast<size_t>(n);
        }
        done += step;
        if (reporter != nullptr) {
            reporter->Report(step);
        }
    }
    return 0;
}

// ---- progress ----------------------------------------------------------------

PStream::FileTransferProgressReporter::FileTransferProgressReporter(PStream* owner, const ustring& path,
                                                                    unsigned long long total)
    : FileTransferProgressReporter(owner, path, total, 0)
{
}

PStream::FileTransferProgressReporter::FileTransferProgressReporter(PStream* owner, const ustring& path,
                                                                    unsigned long long total,
                                                                    unsigned long long offset)
    : m_owner(owner), m_path(path), m_total(total), m_offset(offset)
{
}

PStream::FileTransferProgressReporter::~FileTransferProgressReporter() = default;

void PStream::FileTransferProgressReporter::Report(uint64_t bytes)
{
    progress_ += bytes;
    unsigned long long done = m_offset + progress_;
    m_owner->UpdateStatus(done, m_total);
    if (bytes != 0 && progress_ % kProgressLogStep == 0) {
        LF_INFO(kComponent, "sending %s ... (%llu / %llu)", m_path.c_str(), done, m_total);
    }
}

// ---- state -------------------------------------------------------------------

PStream::PStream()
    : m_status_total(0), m_status_done(0), m_depth(0), m_discard(false), m_trace(false)
{
    pthread_mutex_init(&m_mutex, nullptr);
}

PStream::~PStream() { pthread_mutex_destroy(&m_mutex); }

void PStream::GetVersion(int& major, int& minor, int& patch)
{
    major = 1;
    minor = 0;
    patch = 0;
}

int PStream::Skip(Channel&, uint8_t) { return PSTREAM_ERR_PROTOCOL; }

uint8_t PStream::TagOfType(int type)
{
    switch (type) {
    case PObject::TYPE_STRING: return TAG_STRING;
    case PObject::TYPE_INTEGER: return TAG_INTEGER;
    case PObject::TYPE_BINARY: return TAG_BINARY;
    case PObject::TYPE_BINARY_EX: return TAG_BINARY_EX;
    case PObject::TYPE_BUFFER: return TAG_BUFFER;
    case PObject::TYPE_MAP: return TAG_MAP;
    case PObject::TYPE_ARRAY: return TAG_ARRAY;
    default: return TAG_NULL;
    }
}

int PStream::Send8(Channel& channel, uint8_t value) { return channel.WriteByte(value); }
int PStream::Send16(Channel& channel, uint16_t value) { return channel.WriteInt16(value); }
int PStream::Send32(Channel& channel, uint32_t value) { return channel.WriteInt32(value); }
int PStream::Send64(Channel& channel, uint64_t value) { return channel.WriteInt64(value); }
int PStream::Recv8(Channel& channel, uint8_t& value) { return channel.ReadByte(&value); }
int PStream::Recv16(Channel& channel, uint16_t& value) { return channel.ReadInt16(&value); }
int PStream::Recv32(Channel& channel, uint32_t& value) { return channel.ReadInt32(&value); }
int PStream::Recv64(Channel& channel, uint64_t& value) { return channel.ReadInt64(&value); }

void PStream::PushKey(ustring key)
{
    pthread_mutex_lock(&m_mutex);
    m_history.push_back(std::move(key));
    pthread_mutex_unlock(&m_mutex);
}

void PStream::PopKey()
{
    pthread_mutex_lock(&m_mutex);
    if (!m_history.empty()) {
        m_history.pop_back();
    }
    pthread_mutex_unlock(&m_mutex);
}

ustring PStream::GetHistory()
{
    ustring text;
    pthread_mutex_lock(&m_mutex);
    for (size_t i = 0; i < m_history.size(); ++i) {
        if (i > 0) {
            text += '.';
        }
        text += m_history[i];
    }
    pthread_mutex_unlock(&m_mutex);
    return text;
}

void PStream::DumpHistory()
{
    ustring text = GetHistory();
    pthread_mutex_lock(&m_mutex);
    LF_ERROR(kComponent, "Error stack: %s", text.c_str());
    pthread_mutex_unlock(&m_mutex);
}

void PStream::ClearHistory()
{
    pthread_mutex_lock(&m_mutex);
    m_history.clear();
    m_status_total = 0;
    m_status_done = 0;
    pthread_mutex_unlock(&m_mutex);
    m_depth = 0;
}

void PStream::GetStatus(ustring& keyPath, unsigned long long& done, unsigned long long& total)
{
    keyPath = GetHistory();
    pthread_mutex_lock(&m_mutex);
    done = m_status_done;
    total = m_status_total;
    pthread_mutex_unlock(&m_mutex);
}

void PStream::UpdateStatus(unsigned long long done, unsigned long long total)
{
    pthread_mutex_lock(&m_mutex);
    m_status_done = done;
    m_status_total = total;
    pthread_mutex_unlock(&m_mutex);
}

void PStream::ResetStatus()
{
    // Only the coding thread writes the status, so it may look without the
    // lock and skip the locking when there is nothing to reset.
    if (m_status_total != 0 || m_status_done != 0) {
        UpdateStatus(0, 0);
    }
}

// Everything below a secret key is secret (a credentials map, a token list),
// as the value's own debug text treats it. Only the coding thread changes
// the history, so it reads it without the lock.
bool PStream::SecretInScope(bool text)
{
    for (const ustring& key : m_history) {
        if (Logger::IsSecretKey(key)) {
            return true;
        }
    }
    // Text right under a key about a session is a login session.
    return text && !m_history.empty() && Logger::IsSecretText(m_history.back());
}

int PStream::Indent() const { return std::min(m_depth * 2, 22); }

// ---- top level ---------------------------------------------------------------

int PStream::SendTop(PStreamPort& port, const PObject& value, bool flush, const ustring* extraKey,
                     const PObject* extra)
{
    m_trace = TraceEnabled();
    int rc = extra != nullptr ? WriteMap(port, value, extraKey, extra) : WriteValue(port, value);
    if (rc != 0) {
        DumpHistory();
    } else if (flush) {
        int flushed = port.Flush();
        if (flushed != 0) {
            LF_WARNING(kComponent, "Channel: %d", flushed);
            rc = PSTREAM_ERR_CHANNEL;
        }
    }
    ClearHistory();
    return rc;
}

int PStream::RecvTop(PStreamPort& port, PObject& target)
{
    m_trace = TraceEnabled();
    uint8_t tag = 0;
    int rc = ReadTag(port, tag);
    if (rc == 0) {
        rc = ReadValue(port, tag, target, 0);
    }
    if (rc != 0 && !(rc == PSTREAM_ERR_CHANNEL && port.QuietShortfall())) {
        DumpHistory();
    }
    ClearHistory();
    return rc;
}

int PStream::Send(Channel& channel, const PObject& value)
{
    ChannelPort port(channel);
    return SendTop(port, value, true);
}

int PStream::Recv(Channel& channel, PObject& target)
{
    m_discard = false;
    ChannelPort port(channel);
    return RecvTop(port, target);
}

int PStream::Discard(Channel& channel, PObject& target)
{
    m_discard = true;
    ChannelPort port(channel);
    return RecvTop(port, target);
}

int PStream::SendMerged(Channel& channel, const PObject& value, const ustring& key, const PObject& extra,
                        bool flush)
{
    ChannelPort port(channel);
    if (!value.isMap()) {
        PObject merged = value;
        merged[key] = extra;
        return SendTop(port, merged, flush);
    }
    return SendTop(port, value, flush, &key, &extra);
}

int PStream::SendObject(Channel& channel, const PObject& value)
{
    m_trace = TraceEnabled();
    ChannelPort port(channel);
    return WriteValue(port, value);
}

int PStream::RecvObject(Channel& channel, PObject& target)
{
    m_trace = TraceEnabled();
    ChannelPort port(channel);
    uint8_t tag = 0;
    int rc = ReadTag(port, tag);
    return rc != 0 ? rc : ReadValue(port, tag, target, 0);
}

int PStream::Encode(const PObject& value, std::string& out)
{
    MemoryPort port(&out);
    return SendTop(port, value, false);
}

int PStream::Decode(const char* data, size_t size, PObject& target, size_t* consumed)
{
    return DecodeMemory(data, size, target, consumed, false);
}

int PStream::DecodeArrived(const char* data, size_t size, PObject& target, size_t* consumed)
{
    return DecodeMemory(data, size, target, consumed, true);
}

int PStream::DecodeMemory(const char* data, size_t size, PObject& target, size_t* consumed, bool quiet_shortfall)
{
    m_discard = false;
    MemoryPort port(data, size);
    port.SetQuietShortfall(quiet_shortfall);
    int rc = RecvTop(port, target);
    if (consumed != nullptr) {
        *consumed = port.Consumed();
    }
    return rc;
}

// ---- writing -----------------------------------------------------------------

namespace {

int Put(PStreamPort& port, const char* data, size_t n)
{
    int rc = port.Write(data, n);
    if (rc < 0) {
        LF_WARNING(kComponent, "Channel: %d", rc);
        return PStream::PSTREAM_ERR_CHANNEL;
    }
    return 0;
}

int PutTag(PStreamPort& port, uint8_t tag)
{
    char byte = static_cast<char>(tag);
    return Put(port, &byte, 1);
}

}  // namespace

int PStream::WriteString(PStreamPort& port, const ustring& text)
{
    size_t n = text.length();
    if (n > kMaxStringBytes) {
        // The 16-bit count cannot describe it; refuse before writing a byte.
        LF_ERROR(kComponent, "string of %zu bytes does not fit the encoding (at most %zu)", n, kMaxStringBytes);
        return PSTREAM_ERR_LOCAL;
    }
    char head[3] = {static_cast<char>(TAG_STRING), static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)};
    int rc = Put(port, head, sizeof(head));
    if (rc == 0 && n > 0) {
        rc = Put(port, text.c_str(), n);
    }
    if (rc == 0) {
        PS_TRACE("\"%s\"", m_trace && SecretInScope(true) ? Logger::Redact(text).c_str() : text.c_str());
    }
    return rc;
}

int PStream::WriteMember(PStreamPort& port, const ustring& wireKey, const PObject& value)
{
    int rc = WriteString(port, wireKey);
    if (rc != 0) {
        return rc;
    }
    PushKey(wireKey);
    rc = WriteValue(port, value);
    if (rc != 0) {
        return rc;  // the key stays on the history to name the failing member
    }
    PopKey();
    return 0;
}

int PStream::WriteMap(PStreamPort& port, const PObject& map, const ustring* extraKey, const PObject* extra)
{
    int rc = PutTag(port, TAG_MAP);
    if (rc != 0) {
        return rc;
    }
    PS_TRACE("{");
    ++m_depth;
    auto write = [this, &port](const ustring& key, const PObject& value) {
        return !key.empty() && key[0] == '_' ? WriteMember(port, key.substr(1), value) : WriteMember(port, key, value);
    };
    // The extra member goes where the map's order puts it.
    bool pending = extra != nullptr;
    for (const auto& member : map.asMap()) {
        if (pending && !(member.first < *extraKey)) {
            rc = write(*extraKey, *extra);
            pending = false;
            if (rc != 0) {
                return rc;
            }
            if (member.first == *extraKey) {
                continue;
            }
        }
        rc = write(member.first, member.second);
        if (rc != 0) {
            return rc;
        }
    }
    if (pending && (rc = write(*extraKey, *extra)) != 0) {
        return rc;
    }
    --m_depth;
    rc = PutTag(port, TAG_END);
    if (rc == 0) {
        PS_TRACE("}");
    }
    return rc;
}

int PStream::WriteValue(PStreamPort& port, const PObject& value)
{
    switch (value.type()) {
    case PObject::TYPE_NULL: {
        ResetStatus();
        const char body[2] = {0, 0};
        int rc = Put(port, body, sizeof(body));
        if (rc == 0) {
            PS_TRACE("null");
        }
        return rc;
    }
    case PObject::TYPE_INTEGER: {
        ResetStatus();
        unsigned long long v = value.asUInt64();
        int width = IntegerWidth(v);
        char body[2 + 8];
        body[0] = static_cast<char>(TAG_INTEGER);
        body[1] = static_cast<char>(width);
        PutBE(body + 2, v, width);
        int rc = Put(port, body, 2 + static_cast<size_t>(width));
        if (rc == 0) {
            PS_TRACE("%s", m_trace && SecretInScope() ? "<redacted>" : std::to_string(v).c_str());
        }
        return rc;
    }
    case PObject::TYPE_STRING:
        ResetStatus();
        return WriteString(port, value.asString());
    case PObject::TYPE_MAP:
        return WriteMap(port, value, nullptr, nullptr);
    case PObject::TYPE_ARRAY: {
        int rc = PutTag(port, TAG_ARRAY);
        if (rc != 0) {
            return rc;
        }
        PS_TRACE("[");
        ++m_depth;
        for (const PObject& element : value.asArray()) {
            rc = WriteValue(port, element);
            if (rc != 0) {
                return rc;
            }
        }
        --m_depth;
        rc = PutTag(port, TAG_END);
        if (rc == 0) {
            PS_TRACE("]");
        }
        return rc;
    }
    case PObject::TYPE_BINARY:
        return WriteBinary(port, value.asBinary());
    case PObject::TYPE_BINARY_EX:
        return WriteBinaryEx(port, value.asBinaryEx());
    case PObject::TYPE_BUFFER: {
        ResetStatus();
        const PObject::buffer_type& buffer = value.asBuffer();
        char head[5];
        head[0] = static_cast<char>(TAG_BUFFER);
        PutBE(head + 1, buffer.size, 4);
        int rc = Put(port, head, sizeof(head));
        if (rc == 0 && buffer.size > 0) {
            rc = Put(port, buffer.data, buffer.size);
        }
        if (rc == 0) {
            PS_TRACE("%u", buffer.size);
        }
        return rc;
    }
    default:
        LF_ERROR(kComponent, "PStream: unknown value type %d", value.type());
        return PSTREAM_ERR_LOCAL;
    }
}

int PStream::WriteBinary(PStreamPort& port, const PObject::binary_type& binary)
{
    const PObject::bytes_type& bytes = binary.bytes;
    if (bytes && (binary.offset > bytes->size() || binary.length > bytes->size() - binary.offset)) {
        LF_ERROR(kComponent, "binary of %llu bytes at %llu lies outside the %zu held in memory", binary.length,
                 binary.offset, bytes->size());
        return PSTREAM_ERR_LOCAL;
    }
    FileTransferProgressReporter reporter(this, binary.path, binary.offset + binary.length, binary.offset);
    char head[9];
    head[0] = static_cast<char>(TAG_BINARY);
    PutBE(head + 1, binary.length, 8);
    int rc = Put(port, head, sizeof(head));
    if (rc != 0) {
        return rc;
    }
    PS_TRACE("binary %llu bytes from %s%s", binary.length, binary.path.c_str(), binary.bytes ? " (in memory)" : "");

    // An empty region needs no file behind it (metadata with nothing to
    // pack travels so): nothing to open or send, and no early flush of what
    // the message has buffered so far. Its digest is still the empty one.
    const bool nothing = binary.length == 0 && binary.empty();
    const bool checked = !nothing && !bytes && binary.source;
    int fd = nothing || bytes ? -1 : checked ? binary.source->Open() : open(binary.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (!nothing && !bytes && fd < 0) {
        LF_ERROR(kComponent, "open(%s) error", binary.path.c_str());
        return PSTREAM_ERR_LOCAL;
    }
    const ustring algorithm = m_binary_handler.GetHashAlgorithm();
    if (!algorithm.empty() && !port.EnableHash(true, algorithm)) {
        LF_ERROR(kComponent, "failed to initial channel hashing '%s'", algorithm.c_str());
        if (fd >= 0)
            close(fd);
        return PSTREAM_ERR_LOCAL;
    }
    if (nothing) {
        rc = 0;
    } else if (bytes) {
        rc = port.Write(bytes->data() + binary.offset, static_cast<size_t>(binary.length));
        if (rc == 0)
            reporter.Report(binary.length);
    } else if (checked) {
        rc = SendChecked(port, fd, binary, reporter);
    } else {
        rc = port.Sendfile(fd, binary.offset, binary.length, &reporter);
    }
    if (rc == PSTREAM_ERR_SOURCE_CHANGED) {
        LF_WARNING(kComponent, "'%s' was written while it was sent: the rest of it is held back", binary.path.c_str());
    } else if (rc != 0) {
        LF_WARNING(kComponent, "Channel: %d", rc);
        rc = PSTREAM_ERR_CHANNEL;
    } else if (!algorithm.empty()) {
        m_binary_handler.SetHashResult(port.GetHash());
    }
    if (fd >= 0)
        close(fd);
    if (!algorithm.empty()) {
        port.EnableHash(false, "md4");
    }
    return rc;
}

// A checked region: all but its last bytes go as any file's; those are read
// first, and go only when the file is still as its content was taken, so
// that every byte sent was read before that look. A file written since
// leaves the body one short piece, which the receiver never takes for a
// whole one; the caller closes the channel.
int PStream::SendChecked(PStreamPort& port, int fd, const PObject::binary_type& binary,
                         FileTransferProgressReporter& reporter)
{
    const PObject::Source& source = *binary.source;
    if (!source.Unchanged(fd))
        return PSTREAM_ERR_SOURCE_CHANGED;
    const uint64_t tail = std::min<uint64_t>(binary.length, kCheckedTail);
    const uint64_t head = binary.length - tail;
    if (head != 0 && port.Sendfile(fd, binary.offset, head, &reporter) != 0)
        return source.Unchanged(fd) ? PSTREAM_ERR_CHANNEL : PSTREAM_ERR_SOURCE_CHANGED;
    std::unique_ptr<char[]> last(new char[static_cast<size_t>(std::max<uint64_t>(tail, 1))]);
    size_t got = 0;
    while (got < tail) {
        const ssize_t n = pread(fd, last.get() + got, static_cast<size_t>(tail - got),
                                static_cast<off_t>(binary.offset + head + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return source.Unchanged(fd) ? PSTREAM_ERR_LOCAL : PSTREAM_ERR_SOURCE_CHANGED;
        got += static_cast<size_t>(n);
    }
    if (!source.Unchanged(fd))
        return PSTREAM_ERR_SOURCE_CHANGED;
    if (tail != 0 && port.Write(last.get(), static_cast<size_t>(tail)) != 0)
        return PSTREAM_ERR_CHANNEL;
    reporter.Report(tail);
    return 0;
}

int PStream::WriteBinaryEx(PStreamPort& port, const PObject::binary_ex_type& binary)
{
    const ustring algorithm = binary.hash_algo.empty() ? m_default_hash_algorithm : binary.hash_algo;
    if (!algorithm.empty()) {
        m_binary_handler.SetHashResult(ustring());
        m_binary_handler.SetHashAlgorithm(algorithm);
    }
    int rc = PutTag(port, TAG_BINARY_EX);
    if (rc == 0) {
        PS_TRACE("{");
        ++m_depth;
        PObject region;
        PObject::binary_type& b = region.asBinary();
        b.path = binary.path;
        b.offset = binary.offset;
        b.length = binary.length;
        b.bytes = binary.bytes;
        b.source = binary.source;
        rc = WriteMember(port, "binary", region);
        if (rc == 0) {
            PObject digest(algorithm.empty() ? ustring() : m_binary_handler.GetHashResult());
            m_binary_handler.Clear();
            rc = WriteMember(port, "send_hash", digest);
        }
        if (rc == 0) {
            --m_depth;
            rc = PutTag(port, TAG_END);
            if (rc == 0) {
                PS_TRACE("}");
            }
        }
    }
    m_binary_handler.Clear();
    return rc;
}

// ---- reading -----------------------------------------------------------------

namespace {

int Get(PStreamPort& port, char* data, size_t n)
{
    int rc = port.Read(data, n);
    if (rc < 0) {
        if (!port.QuietShortfall()) {
            LF_WARNING(kComponent, "Channel: %d", rc);
        }
        return PStream::PSTREAM_ERR_CHANNEL;
    }
    return 0;
}

}  // namespace

int PStream::ReadTag(PStreamPort& port, uint8_t& tag)
{
    char byte = 0;
    int rc = Get(port, &byte, 1);
    if (rc == 0) {
        tag = static_cast<uint8_t>(byte);
    }
    return rc;
}

int PStream::ReadStringBody(PStreamPort& port, ustring& text)
{
    char count[2];
    int rc = Get(port, count, sizeof(count));
    if (rc != 0) {
        return rc;
    }
    size_t n = static_cast<size_t>(GetBE(count, 2));
    char small[256];
    std::unique_ptr<char[]> large;
    char* bytes = small;
    if (n > sizeof(small)) {
        large.reset(new char[n]);
        bytes = large.get();
    }
    rc = Get(port, bytes, n);
    if (rc != 0) {
        return rc;
    }
    // A text holding a zero byte cannot be kept whole (a ustring ends at
    // it), and cut short it names something else, such as a shorter file
    // name: the value is malformed.
    if (std::memchr(bytes, 0, n) != nullptr) {
        LF_ERROR(kComponent, "a text value of %zu bytes holds a zero byte", n);
        return PSTREAM_ERR_PROTOCOL;
    }
    text.assign(bytes, n);
    return 0;
}

int PStream::ReadBufferBody(PStreamPort& port, PObject::buffer_type& buffer)
{
    char count[4];
    int rc = Get(port, count, sizeof(count));
    if (rc != 0) {
        return rc;
    }
    uint32_t n = static_cast<uint32_t>(GetBE(count, 4));
    if (n > kMaxBufferBytes) {
        LF_ERROR(kComponent, "PStream: buffer of %u bytes exceeds the limit of %u bytes", n, kMaxBufferBytes);
        return PSTREAM_ERR_PROTOCOL;
    }
    if (n > port.Available()) {
        // Over memory the shortfall is known now: fail as the read would.
        if (!port.QuietShortfall()) {
            LF_WARNING(kComponent, "Channel: %d", PSTREAM_ERR_CHANNEL);
        }
        return PSTREAM_ERR_CHANNEL;
    }
    // One block of the announced size, filled straight from the source. The
    // allocator maps large blocks lazily, so a count alone costs address
    // space (bounded by kMaxBufferBytes), not memory, until bytes arrive.
    char* block = nullptr;
    if (n > 0) {
        block = static_cast<char*>(std::malloc(n));
        if (block == nullptr) {
            LF_ERROR(kComponent, "PStream: cannot hold a buffer of %u bytes", n);
            return PSTREAM_ERR_LOCAL;
        }
        rc = Get(port, block, n);
        if (rc != 0) {
            std::free(block);
            return rc;
        }
    }
    PS_TRACE("%u", n);
    // Same result as buffer.assign(block, n), without a second copy when
    // the capacity rule asks for a block of exactly n bytes anyway.
    if (n > buffer.capacity || n < buffer.capacity / 2) {
        buffer.adopt(block, n);
        return 0;
    }
    rc = buffer.assign(block, n);
    std::free(block);
    return rc == 0 ? 0 : PSTREAM_ERR_LOCAL;
}

int PStream::ReadValue(PStreamPort& port, uint8_t tag, PObject& target, int depth)
{
    m_depth = depth;
    switch (tag) {
    case TAG_NULL: {
        char body = 0;
        int rc = Get(port, &body, 1);
        if (rc != 0) {
            return rc;
        }
        if (body != 0) {
            LF_ERROR(kComponent, "expect length 0, but we've got %u", static_cast<unsigned>(static_cast<uint8_t>(body)));
            return PSTREAM_ERR_PROTOCOL;
        }
        target.clear();
        PS_TRACE("null");
        return 0;
    }
    case TAG_INTEGER: {
        ResetStatus();
        if (!target.isInteger()) {
            target = 0ULL;
        }
        char width = 0;
        int rc = Get(port, &width, 1);
        if (rc != 0) {
            return rc;
        }
        uint8_t w = static_cast<uint8_t>(width);
        if (w > kMaxIntegerWidth) {
            LF_ERROR(kComponent, "PStream: integer width %u exceeds %u bytes", static_cast<unsigned>(w),
                     static_cast<unsigned>(kMaxIntegerWidth));
            return PSTREAM_ERR_PROTOCOL;
        }
        char bytes[8];
        rc = Get(port, bytes, w);
        if (rc != 0) {
            return rc;
        }
        unsigned long long v = GetBE(bytes, w);
        target = v;
        PS_TRACE("%s", m_trace && SecretInScope() ? "<redacted>" : std::to_string(v).c_str());
        return 0;
    }
    case TAG_STRING: {
        ResetStatus();
        if (!target.isString()) {
            target = "";
        }
        ustring text;
        int rc = ReadStringBody(port, text);
        if (rc != 0) {
            return rc;
        }
        target = text;
        PS_TRACE("\"%s\"", m_trace && SecretInScope(true) ? Logger::Redact(text).c_str() : text.c_str());
        return 0;
    }
    case TAG_BUFFER:
        ResetStatus();
        return ReadBufferBody(port, target.asBuffer());
    case TAG_BINARY:
        return ReadBinaryBody(port, target.asBinary());
    case TAG_ARRAY:
    case TAG_MAP:
    case TAG_BINARY_EX:
        if (depth >= kMaxDepth) {
            LF_ERROR(kComponent, "PStream: values nested deeper than %d levels", kMaxDepth);
            return PSTREAM_ERR_PROTOCOL;
        }
        break;
    default:
        LF_ERROR(kComponent, "PStream: unknown tag %u", static_cast<unsigned>(tag));
        return PSTREAM_ERR_PROTOCOL;
    }

    if (tag == TAG_BINARY_EX) {
        return ReadBinaryExBody(port, target.asBinaryEx(), depth);
    }
    if (tag == TAG_ARRAY) {
        PObject::array_type& elements = target.asArray();
        PS_TRACE("[");
        for (;;) {
            uint8_t next = 0;
            int rc = ReadTag(port, next);
            if (rc != 0) {
                return rc;
            }
            if (next == TAG_END) {
                break;
            }
            elements.emplace_back();
            rc = ReadValue(port, next, elements.back(), depth + 1);
            m_depth = depth;
            if (rc != 0) {
                return rc;
            }
        }
        PS_TRACE("]");
        return 0;
    }

    PObject::map_type& members = target.asMap();
    PS_TRACE("{");
    for (;;) {
        uint8_t next = 0;
        int rc = ReadTag(port, next);
        if (rc != 0) {
            return rc;
        }
        if (next == TAG_END) {
            break;
        }
        if (next != TAG_STRING) {
            LF_ERROR(kComponent, "PStream: expect string, but get tag %u", static_cast<unsigned>(next));
            return PSTREAM_ERR_PROTOCOL;
        }
        ustring key;
        rc = ReadStringBody(port, key);
        if (rc != 0) {
            return rc;
        }
        PS_TRACE("\"%s\"", key.c_str());
        // Writers send keys in order, so a new key usually goes at the end.
        PObject::map_type::iterator slot;
        if (members.empty() || members.rbegin()->first < key) {
            slot = members.emplace_hint(members.end(), key, PObject());
        } else {
            slot = members.emplace(key, PObject()).first;
        }
        PObject& member = slot->second;
        PushKey(std::move(key));
        rc = ReadTag(port, next);
        if (rc == 0) {
            rc = ReadValue(port, next, member, depth + 1);
        }
        m_depth = depth;
        if (rc != 0) {
            return rc;  // the key stays on the history to name the failing member
        }
        PopKey();
    }
    PS_TRACE("}");
    return 0;
}

namespace {

// A body with no name in `folder`, owner-only, or -1 with errno. It gets a
// name only once the stream is done with it (NameReceivedFile): a process
// killed while a body arrives leaves nothing at all behind, so no next start
// can take a cut body for a finished one.
int OpenUnnamed(const ustring& folder)
{
    return open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

// A file system (or kernel) that has no unnamed files refuses them with
// EOPNOTSUPP; a kernel that predates them takes the flag for a folder open
// and answers EISDIR. Those fall back to a named file; any other failure
// would fail a named file too.
bool NoUnnamedFiles(int err) { return err == EOPNOTSUPP || err == EISDIR; }

}  // namespace

// Opens the file a binary body goes to. `drain` is set when the bytes are to
// be read and thrown away. 0, or -1 with the reason logged.
int PStream::OpenReceiveFile(PObject::binary_type& binary, bool& drain, bool& unnamed)
{
    drain = false;
    unnamed = false;
    if (m_discard) {
        LF_DEBUG(kComponent, "discard binary to null device.");
        binary.path = "/dev/null";
        binary.offset = 0;
        binary.length = 0;
        drain = true;
    } else if (binary.path.empty() && m_default_recv_location.empty()) {
        // Nobody said where this body belongs: never write it to a guessed
        // place (it would land in "/"); read it off the stream and drop it.
        LF_WARNING(kComponent, "no receive folder set: discarding a binary that has no path");
        binary.offset = 0;
        binary.length = 0;
        drain = true;
    } else if (binary.path.empty()) {
        binary.offset = 0;
        binary.length = 0;
        int fd = OpenUnnamed(m_default_recv_location);
        if (fd >= 0) {
            unnamed = true;
            return fd;
        }
        if (!NoUnnamedFiles(errno)) {
            int err = errno;
            LF_ERROR(kComponent, "open(%s) error: reason %s(%d)", m_default_recv_location.c_str(), strerror(err),
                     err);
            return -1;
        }
        // A fresh name, created exclusively and owner-only: the folder may be
        // shared, and an existing file or link there must never be written.
        for (int attempt = 0; attempt < kTmpNameAttempts; ++attempt) {
            ustring name = TmpNameGen::getInstance()->getTmpPath(m_default_recv_location);
            if (name.empty()) {
                LF_ERROR(kComponent, "cannot make a temporary name in '%s'", m_default_recv_location.c_str());
                return -1;
            }
            fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) {
                binary.path = name;
                return fd;
            }
            if (errno != EEXIST) {
                int err = errno;
                LF_ERROR(kComponent, "open(%s) error: reason %s(%d)", name.c_str(), strerror(err), err);
                return -1;
            }
        }
        LF_ERROR(kComponent, "cannot make a temporary name in '%s'", m_default_recv_location.c_str());
        return -1;
    } else {
        LF_DEBUG(kComponent, "store binary to %s, offset %llu", binary.path.c_str(), binary.offset);
    }

    const char* path = drain ? "/dev/null" : binary.path.c_str();
    int fd = open(path, (drain ? O_WRONLY : O_RDWR | O_CREAT) | O_CLOEXEC, 0644);
    if (fd < 0) {
        int err = errno;
        LF_ERROR(kComponent, "open(%s) error: reason %s(%d)", path, strerror(err), err);
        return -1;
    }
    return fd;
}

int PStream::NameReceivedFile(int fd, PObject::binary_type& binary)
{
    // Through the descriptor's link in /proc, which any user may follow; a
    // link from the descriptor itself (AT_EMPTY_PATH) needs a privilege, so
    // it is only the way left where /proc is missing.
    char proc[64];
    snprintf(proc, sizeof(proc), "/proc/self/fd/%d", fd);
    for (int attempt = 0; attempt < kTmpNameAttempts; ++attempt) {
        ustring name = TmpNameGen::getInstance()->getTmpPath(m_default_recv_location);
        if (name.empty()) {
            break;
        }
        int rc = linkat(AT_FDCWD, proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
        if (rc != 0 && errno == ENOENT && access("/proc/self/fd", F_OK) != 0) {
            rc = linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
        }
        if (rc == 0) {
            binary.path = name;
            return 0;
        }
        const int err = errno;
        if (err != EEXIST) {
            LF_ERROR(kComponent, "linkat(%s) error: reason %s(%d)", name.c_str(), strerror(err), err);
            return -1;
        }
    }
    LF_ERROR(kComponent, "cannot make a temporary name in '%s'", m_default_recv_location.c_str());
    return -1;
}

int PStream::ReadBinaryBody(PStreamPort& port, PObject::binary_type& binary)
{
    char count[8];
    int rc = Get(port, count, sizeof(count));
    if (rc != 0) {
        return rc;
    }
    const unsigned long long n = GetBE(count, 8);
    if (!m_discard && n > ~0ULL - binary.offset) {
        // The end of the region would wrap around: no file holds that.
        LF_ERROR(kComponent, "PStream: binary of %llu bytes at offset %llu does not fit a file", n, binary.offset);
        return PSTREAM_ERR_PROTOCOL;
    }
    const ustring algorithm = m_binary_handler.GetHashAlgorithm();
    bool drain = false;
    bool unnamed = false;
    int fd = OpenReceiveFile(binary, drain, unnamed);
    const bool hashing = !algorithm.empty() && !drain;
    if (!algorithm.empty()) {
        // A body's digest is its own: an earlier member's must not stand for
        // a body that is empty, drained or cut short.
        m_binary_handler.SetHashResult(ustring());
    }
    const unsigned long long offset = binary.offset;
    uint64_t received = 0;
    bool hashed = false;
    PS_TRACE("binary %llu bytes to %s", n, binary.path.c_str());
    // The size before the body, to go back to when none of it arrives.
    struct stat before;
    const bool sized = fd >= 0 && !drain && fstat(fd, &before) == 0;

    if (fd < 0) {
        rc = PSTREAM_ERR_LOCAL;
    } else if (offset + n != 0) {
        FileTransferProgressReporter reporter(this, binary.path, offset + n, offset);
        int transfer = 0;
        if (drain) {
            transfer = port.RecvfileFallback(fd, offset, n, &reporter);
            received = reporter.GetProgress();
        } else if (hashing) {
            if (!port.EnableHash(true, algorithm)) {
                LF_ERROR(kComponent, "enable channel hashing error. [hash algo: '%s']", algorithm.c_str());
                rc = PSTREAM_ERR_LOCAL;
            } else {
                hashed = true;
                transfer = port.RecvfileFallback(fd, offset, n, &reporter);
                received = reporter.GetProgress();
            }
        } else {
            transfer = port.Recvfile(fd, offset, n, &reporter, received);
        }
        if (rc == 0 && transfer != 0) {
            // The kernel path may fail without a count; the reporter saw
            // every chunk that reached the file.
            received = std::max<uint64_t>(received, reporter.GetProgress());
            bool diskFull = false;
            // Keep exactly what arrived so that a later transfer can resume
            // from the file's size; when nothing arrived, the file goes back
            // to its old size (a receive path may have grown it ahead).
            struct stat now;
            bool cut = false;
            off_t size = 0;
            if (received > 0 && !drain) {
                cut = true;
                size = static_cast<off_t>(offset + received);
            } else if (sized && fstat(fd, &now) == 0 && now.st_size > before.st_size) {
                cut = true;
                size = before.st_size;
            }
            if (cut) {
                LF_WARNING(kComponent, "TruncateFile");
                if (ftruncate(fd, size) != 0) {
                    int err = errno;
                    LF_ERROR(kComponent, "truncate: %s (%d)", strerror(err), err);
                    diskFull = IsDiskFull(err);
                }
            }
            LF_WARNING(kComponent, "Channel: %d", transfer);
            if (transfer == -34) {
                rc = PSTREAM_ERR_FILE_TOO_BIG;
            } else if (transfer == -16 || diskFull) {
                rc = PSTREAM_ERR_DISK_FULL;
            } else {
                rc = PSTREAM_ERR_CHANNEL;
            }
        } else if (rc == 0 && hashed) {
            m_binary_handler.SetHashResult(port.GetHash());
        }
    }

    // An unnamed body is named once it is whole, or once the stream failed:
    // callers find what arrived by its name, as with a named body (a later
    // transfer resumes from it).
    if (unnamed && NameReceivedFile(fd, binary) != 0) {
        received = 0;
        if (rc == 0) {
            rc = PSTREAM_ERR_LOCAL;
        }
    }
    if (drain && !m_discard) {
        binary.offset = 0;
        binary.length = 0;  // nothing was stored
    } else if (unnamed && binary.path.empty()) {
        binary.offset = 0;
        binary.length = 0;  // nothing was kept
    } else {
        binary.offset = offset + received;
        binary.length = offset + received;
    }
    LF_DEBUG(kComponent, "binary has been stored at '%s' with length %llu", binary.path.c_str(), binary.length);
    // The file may later replace a user's file: a failed close (a write the
    // file system could not complete) fails the receive.
    if (fd >= 0 && close(fd) != 0) {
        int err = errno;
        LF_ERROR(kComponent, "close: %s (%d)", strerror(err), err);
        if (rc == 0) {
            rc = IsDiskFull(err) ? PSTREAM_ERR_DISK_FULL : PSTREAM_ERR_CHANNEL;
        }
    }
    if (hashed) {
        port.EnableHash(false, "md4");
    }
    return rc;
}

int PStream::ReadBinaryExBody(PStreamPort& port, PObject::binary_ex_type& binary, int depth)
{
    const ustring algorithm = binary.hash_algo.empty() ? m_default_hash_algorithm : binary.hash_algo;
    if (!algorithm.empty()) {
        m_binary_handler.SetHashResult(ustring());
        m_binary_handler.SetHashAlgorithm(algorithm);
    }
    PS_TRACE("{");
    int rc = 0;
    ustring stored;  // the file of a "binary" member this body already gave
    for (;;) {
        uint8_t next = 0;
        rc = ReadTag(port, next);
        if (rc != 0 || next == TAG_END) {
            break;
        }
        if (next != TAG_STRING) {
            LF_ERROR(kComponent, "PStream: expect string, but get tag %u", static_cast<unsigned>(next));
            rc = PSTREAM_ERR_PROTOCOL;
            break;
        }
        ustring key;
        rc = ReadStringBody(port, key);
        if (rc != 0) {
            break;
        }
        PushKey(key);
        // Every member lands in a new value, so a binary member always goes
        // to a new temporary name, whatever path the record held.
        PObject member;
        rc = ReadTag(port, next);
        if (rc == 0) {
            rc = ReadValue(port, next, member, depth + 1);
        }
        m_depth = depth;
        if (key == "binary" && member.isBinary()) {
            const PObject::binary_type& b = member.asBinary();
            // A repeated member replaces the earlier one, whose file would
            // otherwise be left behind with nobody knowing its name.
            if (!m_discard && !stored.empty() && stored != b.path && unlink(stored.c_str()) != 0) {
                int err = errno;
                LF_ERROR(kComponent, "unlink: %s (%d)", strerror(err), err);
            }
            stored = b.path;
            binary.path = b.path;
            binary.offset = b.offset;
            binary.length = b.length;
            binary.recv_hash = m_binary_handler.GetHashResult();
            binary.hash_algo = m_binary_handler.GetHashAlgorithm();
            LF_DEBUG(kComponent, "sender provide binary to path: '%s', length: %llu, offset: %llu.",
                     b.path.c_str(), b.length, b.offset);
        } else if (key == "send_hash" && member.isString()) {
            binary.send_hash = member.asString();
            LF_DEBUG(kComponent, "sender provide binary hash '%s'.", binary.send_hash.c_str());
        } else if (member.isBinary() || member.isBinaryEx()) {
            // A file nobody asked for; only files this call created are
            // removed (never the null device of a discard).
            const ustring& path = member.isBinary() ? member.asBinary().path : member.asBinaryEx().path;
            if (!m_discard && !path.empty() && unlink(path.c_str()) != 0) {
                int err = errno;
                LF_ERROR(kComponent, "unlink: %s (%d)", strerror(err), err);
            }
        }
        if (rc != 0) {
            break;  // the key stays on the history to name the failing member
        }
        PopKey();
    }
    if (rc == 0) {
        PS_TRACE("}");
    }
    m_binary_handler.Clear();
    LF_DEBUG(kComponent, "binary with hash has been stored at '%s' with length %llu", binary.path.c_str(),
             binary.length);
    return rc;
}
