// PStream: the one stream encoding of PObject, used on every socket between
// the programs and to the storage server. Writes one value onto a Channel
// and reads one back, merging received members into a preset target, and
// carries file content inline: a binary value streams a region of a local
// file and is received straight into a local file.
//
// Wire format: a tag byte and a body, numbers big-endian.
//   0x00 null (body 00)         0x01 integer (width W, W bytes)
//   0x10 string (u16 n, bytes)  0x20 buffer (u32 n, bytes)
//   0x30 binary (u64 n, file bytes)
//   0x41 array / 0x42 map / 0x43 binary_ex: members, then the end tag 0x40.
// A map key stored with a leading "_" is written without that character.
//
// The same coder also runs over memory buffers (Encode / Decode) for tools,
// tests and fuzzing; the bytes are identical.
//
// Thread safety: one thread codes at a time (Send, Recv, Discard, Encode,
// Decode). GetStatus, GetHistory and DumpHistory may be called from another
// thread while a transfer runs; they read under the PStream mutex.
#ifndef LOFTRA_PSTREAM_H
#define LOFTRA_PSTREAM_H

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Channel.h"
#include "PObject.h"
#include "ustring.h"

class PStreamPort;

class PStream {
public:
    // Result codes of PStream (callers translate them into system codes).
    enum Result {
        PSTREAM_OK = 0,
        PSTREAM_ERR_LOCAL = -1,      // file not opened or named, hashing not started,
                                     // buffer not stored, value not encodable
        PSTREAM_ERR_CHANNEL = -2,    // channel read/write/flush or file transfer failed
        PSTREAM_ERR_DISK_FULL = -4,  // local disk or quota full while receiving a file
        PSTREAM_ERR_PROTOCOL = -5,   // malformed input (also the decoder's limits below)
        PSTREAM_ERR_FILE_TOO_BIG = -7,  // received file too big for the local file system
        PSTREAM_ERR_SOURCE_CHANGED = -8,  // a checked region's file was written while it was sent;
                                          // its last bytes were held back
    };

    // Decoder limits. The format lets a buffer announce 4 GiB and nest
    // without bound; a peer must not make us allocate or recurse that far.
    // Buffers hold in-memory payloads (file content travels as binary), so
    // 256 MiB leaves ample room; memory is claimed as bytes actually arrive.
    static const uint32_t kMaxBufferBytes = 256u * 1024 * 1024;
    // Real messages nest a handful of levels; 64 keeps the recursion (and
    // the recursive destruction of the tree) far from the stack's end.
    static const int kMaxDepth = 64;
    // Integers hold at most 8 bytes.
    static const uint8_t kMaxIntegerWidth = 8;

    // Bytes between progress log lines of a file transfer (100 MiB).
    static const unsigned long long kProgressLogStep = 104857600ULL;
    // The last bytes of a checked region (PObject::Source), read before the
    // check and sent after it.
    static const unsigned long long kCheckedTail = 65536ULL;

    // Digest algorithm in force while a binary_ex is coded, and the digest
    // text of the last hashed binary.
    class BinaryHandler {
    public:
        void SetHashAlgorithm(const ustring& algorithm) { m_hash_algorithm = algorithm; }
        const ustring& GetHashAlgorithm() const { return m_hash_algorithm; }
        void SetHashResult(const ustring& result) { m_hash_result = result; }
        const ustring& GetHashResult() const { return m_hash_result; }
        void Clear()
        {
            m_hash_algorithm.clear();
            m_hash_result.clear();
        }

    private:
        ustring m_hash_algorithm;
        ustring m_hash_result;
    };

    // Counts the bytes of one file transfer into the owner's status; lives on
    // the stack for one file. Logs every full 100 MiB.
    class FileTransferProgressReporter : public Channel::ProgressReporter {
    public:
        FileTransferProgressReporter(PStream* owner, const ustring& path, unsigned long long total);
        FileTransferProgressReporter(PStream* owner, const ustring& path, unsigned long long total,
                                     unsigned long long offset);
        ~FileTransferProgressReporter() override;

        void Report(uint64_t bytes) override;

        void SetPath(const ustring& path) { m_path = path; }
        void SetLength(unsigned long long total) { m_total = total; }
        void SetOffset(unsigned long long offset) { m_offset = offset; }

    private:
        PStream* m_owner;
        ustring m_path;
        unsigned long long m_total;
        unsigned long long m_offset;
    };

    PStream();
    ~PStream();
    PStream(const PStream&) = delete;
    PStream& operator=(const PStream&) = delete;

    // Writes one value and flushes the channel. Ends with an empty history,
    // a zero status and depth 0 whatever the result.
    int Send(Channel& channel, const PObject& value);
    // Reads one value, merging it into `target` (members the reply does not
    // mention keep what the caller preset). Clears the discard flag first.
    int Recv(Channel& channel, PObject& target);
    // As Recv, but every file body is read and thrown away.
    int Discard(Channel& channel, PObject& target);
    // As Send of a copy of the map `value` with `key` set to `extra` (which
    // replaces a member of that name): the same bytes, without the copy.
    // Without `flush` the bytes may wait in the channel's buffer for the
    // next value's: a message that another follows at once need not travel
    // in a packet (and a TLS record) of its own.
    int SendMerged(Channel& channel, const PObject& value, const ustring& key, const PObject& extra,
                   bool flush = true);
    // One value without flush and without the clean-up of Send / Recv.
    int SendObject(Channel& channel, const PObject& value);
    int RecvObject(Channel& channel, PObject& target);

    // The same coding over memory. Encode appends the bytes of one value to
    // `out`; Decode reads one value from `data` (end of data = channel
    // failure, -2) and reports the bytes used in `consumed` when given.
    // File bodies are read from and written to local files as on a channel.
    int Encode(const PObject& value, std::string& out);
    int Decode(const char* data, size_t size, PObject& target, size_t* consumed = nullptr);
    // As Decode, for a reader that gathers values from pieces as they
    // arrive: data ending inside the value gives -2 without a log line.
    int DecodeArrived(const char* data, size_t size, PObject& target, size_t* consumed = nullptr);

    // Key history: the path of keys from the top-level value to the member
    // being coded, joined by ".".
    ustring GetHistory();
    // Logs the history as "Error stack: %s" (error level).
    void DumpHistory();
    // Empties the history, zeroes the status and the depth.
    void ClearHistory();

    static void GetVersion(int& major, int& minor, int& patch);
    // Skipping a value is not supported: always -5.
    int Skip(Channel& channel, uint8_t tag);

    // Fixed-width big-endian numbers; the channel's result.
    static int Send8(Channel& channel, uint8_t value);
    static int Send16(Channel& channel, uint16_t value);
    static int Send32(Channel& channel, uint32_t value);
    static int Send64(Channel& channel, uint64_t value);
    static int Recv8(Channel& channel, uint8_t& value);
    static int Recv16(Channel& channel, uint16_t& value);
    static int Recv32(Channel& channel, uint32_t& value);
    static int Recv64(Channel& channel, uint64_t& value);

    // Wire tag and type code of a payload type (PObject::type_trait).
    template <typename T>
    static uint8_t GetTag()
    {
        return TagOfType(PObject::type_trait<T>::value);
    }
    template <typename T>
    static int GetType()
    {
        return PObject::type_trait<T>::value;
    }
    static uint8_t TagOfType(int type);

    // Where a received binary without a preset path is stored (under a new
    // temporary name). When empty, such bodies are drained and discarded.
    void SetDefaultRecvLocation(const ustring& folder) { m_default_recv_location = folder; }
    const ustring& GetDefaultRecvLocation() const { return m_default_recv_location; }
    // Digest algorithm (OpenSSL name) for a binary_ex whose hash_algo is
    // empty; empty means no digest.
    void SetDefaultHashAlgorithm(const ustring& algorithm) { m_default_hash_algorithm = algorithm; }
    const ustring& GetDefaultHashAlgorithm() const { return m_default_hash_algorithm; }

    // The key path of the binary in transit and its bytes done / total
    // (0 and 0 between transfers). Safe from any thread.
    void GetStatus(ustring& keyPath, unsigned long long& done, unsigned long long& total);
    void UpdateStatus(unsigned long long done, unsigned long long total);

private:
    // With `extra`, `value` is a map written with extraKey set to *extra.
    int SendTop(PStreamPort& port, const PObject& value, bool flush, const ustring* extraKey = nullptr,
                const PObject* extra = nullptr);
    int RecvTop(PStreamPort& port, PObject& target);
    int DecodeMemory(const char* data, size_t size, PObject& target, size_t* consumed, bool quiet_shortfall);
    int WriteValue(PStreamPort& port, const PObject& value);
    // A map, with `extraKey` set to *extra when extra is given.
    int WriteMap(PStreamPort& port, const PObject& map, const ustring* extraKey, const PObject* extra);
    int WriteMember(PStreamPort& port, const ustring& wireKey, const PObject& value);
    int WriteString(PStreamPort& port, const ustring& text);
    int WriteBinary(PStreamPort& port, const PObject::binary_type& binary);
    int SendChecked(PStreamPort& port, int fd, const PObject::binary_type& binary,
                    FileTransferProgressReporter& reporter);
    int WriteBinaryEx(PStreamPort& port, const PObject::binary_ex_type& binary);
    int ReadTag(PStreamPort& port, uint8_t& tag);
    int ReadValue(PStreamPort& port, uint8_t tag, PObject& target, int depth);
    int ReadStringBody(PStreamPort& port, ustring& text);
    int ReadBufferBody(PStreamPort& port, PObject::buffer_type& buffer);
    int ReadBinaryBody(PStreamPort& port, PObject::binary_type& binary);
    int ReadBinaryExBody(PStreamPort& port, PObject::binary_ex_type& binary, int depth);
    // `unnamed` is set when the file has no name yet (NameReceivedFile).
    int OpenReceiveFile(PObject::binary_type& binary, bool& drain, bool& unnamed);
    // Gives the unnamed file `fd` a fresh name in the receive folder, into
    // binary.path. 0, or -1 with the reason logged.
    int NameReceivedFile(int fd, PObject::binary_type& binary);
    void PushKey(ustring key);
    void PopKey();
    void ResetStatus();
    // `text`: the value at hand is text (see Logger::IsSecretText).
    bool SecretInScope(bool text = false);
    int Indent() const;

    std::vector<ustring> m_history;
    unsigned long long m_status_total;
    unsigned long long m_status_done;
    pthread_mutex_t m_mutex;
    int m_depth;
    ustring m_default_hash_algorithm;
    bool m_discard;
    ustring m_default_recv_location;
    BinaryHandler m_binary_handler;
    // Debug tracing of every value, decided once per top-level call.
    bool m_trace;
};

#endif  // LOFTRA_PSTREAM_H
