// Stream handlers of the delta engine. A reader (RsFileReader.h) feeds one
// file's content to them chunk by chunk, so one pass can copy, hash, sign and
// diff the content at once:
//   CopyHandler       writes a copy of the stream to a file;
//   MD4HashHandler    MD4 of the whole stream as lowercase hex;
//   SignatureHandler  the rsync signature file of the stream;
//   DeltaHandler      the rsync delta turning the file described by a
//                     signature into the stream.
// Protocol: begin() once, then update(data, n) and wait() per chunk, then
// end() once; each returns 0 or -1. The bytes given to update stay valid and
// unchanged until the following wait() returns. A handler is used by one
// thread at a time and owns its buffers and descriptor; destruction releases
// them but never deletes a file it wrote.
#ifndef LOFTRA_RSHANDLERS_H
#define LOFTRA_RSHANDLERS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "RsFileIO.h"
#include "RsFormat.h"
#include "ustring.h"

// System errors collected by a reader while it drives the handlers.
class ErrorStack {
public:
    struct Error {
        ustring message;
        int32_t code;
    };
    static const Error kSuccess;  // {"success", 0}

    // Appends {strerror(errno), errno} unless the newest entry has that code.
    void PushLastError();
    const Error& GetLastError() const;
    const Error& GetFirstError() const;
    bool HasError(int32_t code) const;
    void Clear();
    // "[code] message\n" per entry, oldest first.
    ustring ToString() const;
    size_t size() const { return errors_.size(); }

private:
    std::vector<Error> errors_;
};

class CopyHandler {
public:
    explicit CopyHandler(const ustring& path);
    ~CopyHandler();
    CopyHandler(const CopyHandler&) = delete;
    CopyHandler& operator=(const CopyHandler&) = delete;

    int begin();
    int update(const void* data, size_t n);
    int wait();
    // Finishes a write still in flight, syncs the target and closes it; -1
    // when any of them fails. The copy is what later replaces the user's
    // file, so it must be on the disk before it is reported done.
    int end();

private:
    ustring path_;
    fd_t fd_;
    fd_aio_t aio_;
    bool pending_ = false;
    size_t expected_ = 0;
};

class MD4HashHandler {
public:
    MD4HashHandler();
    ~MD4HashHandler();
    MD4HashHandler(const MD4HashHandler&) = delete;
    MD4HashHandler& operator=(const MD4HashHandler&) = delete;

    void setResultString(ustring& result) { result_ = &result; }
    int begin();
    int update(const void* data, size_t n);
    int wait() { return 0; }
    int end();
    ustring getResult() const;

private:
    void* ctx_;  // OpenSSL MD4_CTX, kept opaque to spare callers the header
    uint8_t digest_[16];
    ustring* result_ = nullptr;
    bool started_ = false;
};

class SignatureHandler {
public:
    explicit SignatureHandler(const ustring& path);
    // Writes to `fd`, already open for appending to an empty file, which the
    // handler then owns: no second open of a file its caller just made.
    explicit SignatureHandler(int fd);
    // Appends to `sink` instead, emptied at begin(): a small file's signature
    // kept in memory until its record takes it.
    explicit SignatureHandler(std::string* sink);
    ~SignatureHandler();
    SignatureHandler(const SignatureHandler&) = delete;
    SignatureHandler& operator=(const SignatureHandler&) = delete;

    void setBlockSize(uint32_t n);
    void setHashSize(uint32_t n);
    uint32_t blockSize() const { return block_; }
    uint32_t hashSize() const { return strong_; }
    // Entry bytes one update of n bytes can produce, at most.
    size_t getSignatureSize(size_t n) const;

    int begin();
    int update(const void* data, size_t n);
    int updateBlock(const uint8_t* block, size_t length);
    int wait();
    int end();
    bool hasPendingWrite() const { return pending_; }

    // Strong sum of the full block starting at stream offset `offset`, when
    // it was signed by the current update and is still in the output buffer;
    // else null. Lets a delta pass over the same stream skip recomputing
    // MD4s of aligned windows.
    const uint8_t* recentStrongSum(uint64_t offset) const;

private:
    // Entry bytes of one update written directly rather than through the
    // asynchronous writer.
    static constexpr size_t kDirectWriteMax = 64 * 1024;

    int growOutput(size_t need);
    // Writes n bytes to the file or appends them to the sink.
    int emit(const void* data, size_t n);
    // Writes what is held back, then nothing more is held.
    int flushHeld();
    // Appends the entries of `count` whole blocks laid out from `first`.
    void signBlocks(const uint8_t* first, size_t count);

    ustring path_;
    fd_t fd_;
    fd_aio_t aio_;
    std::string* sink_ = nullptr;
    // The header and the entries of a small signature, written at once at
    // the end (or when they outgrow kHeldMax): one write, not one per part.
    static constexpr size_t kHeldMax = 64 * 1024;
    std::vector<uint8_t> held_;
    uint32_t block_ = 2048;
    uint32_t strong_ = 8;
    uint8_t* out_ = nullptr;
    size_t outUsed_ = 0;
    size_t outCap_ = 0;
    uint8_t* partial_ = nullptr;
    size_t partialFill_ = 0;
    bool pending_ = false;
    bool begun_ = false;
    uint64_t blocksDone_ = 0;    // full and partial blocks signed so far
    uint64_t recentFirst_ = 0;   // first block index in the output buffer
    size_t recentCount_ = 0;     // entries of full blocks in the output buffer
};

// One block-table record: weak sum and block index.
struct DeltaBlock {
    uint32_t weak;
    uint32_t index;
};

class DeltaHandler {
public:
    DeltaHandler(const ustring& deltaPath, const ustring& signaturePath);
    ~DeltaHandler();
    DeltaHandler(const DeltaHandler&) = delete;
    DeltaHandler& operator=(const DeltaHandler&) = delete;

    int begin();
    int update(const void* data, size_t n);
    int wait();
    int end();
    bool hasPendingWrite() const { return pending_; }

    int loadSignature();
    int loadHeader(fd_t& fd);
    int loadBody(fd_t& fd);

    bool findMatch(size_t position);
    bool extendMatch(size_t position);
    int clearMatch();
    int clearMismatch(size_t position);
    int matchBlock(size_t position);
    int appendWriteBuffer(const void* data, size_t n);

    // Optional: a signature handler fed the same stream before this one,
    // whose fresh strong sums stand in for MD4s of aligned windows.
    void setStrongSumSource(const SignatureHandler* source) { source_ = source; }

    uint32_t blockSize() const { return block_; }
    uint32_t hashSize() const { return strong_; }
    uint64_t blockCount() const { return blocks_; }

private:
    // `ahead`: a match is being extended, so the windows after this one are
    // likely to be asked for next.
    bool windowStrongEquals(size_t position, const uint8_t* strong, bool ahead);
    // MD4 of the B-byte window at `position` of the input buffer.
    const uint8_t* windowDigest(size_t position, bool ahead);
    bool lookupWeak(uint32_t weak, size_t& first) const;
    // Three bits of one 64-bit word per weak sum: one memory access, and
    // false hits far rarer than with one bit in a filter of the same size.
    static uint64_t filterMask(uint64_t h) {
        return (uint64_t(1) << ((h >> 14) & 63)) | (uint64_t(1) << ((h >> 20) & 63)) |
               (uint64_t(1) << ((h >> 26) & 63));
    }
    static uint64_t filterHash(uint32_t weak) { return uint64_t(weak) * 0x9E3779B97F4A7C15ull; }
    bool filterHit(uint32_t weak) const {
        uint64_t h = filterHash(weak);
        uint64_t m = filterMask(h);
        return (filter_[h >> filterShift_] & m) == m;
    }
    uint32_t windowWeak() const { return rsWeakValue(s1_, s2_); }
    const uint8_t* entry(uint64_t k) const { return sig_ + k * (4 + size_t(strong_)); }
    void release();

    ustring deltaPath_;
    ustring sigPath_;
    fd_t fd_;
    fd_aio_t aio_;
    bool pending_ = false;
    bool begun_ = false;
    uint32_t block_ = 0;
    uint32_t strong_ = 0;

    uint8_t* sig_ = nullptr;  // raw signature entries
    uint64_t blocks_ = 0;
    std::vector<DeltaBlock> table_;  // sorted by weak sum
    // Lookup aids over the table: a bit filter that rejects most windows in
    // one L1/L2 access, and an open-addressed index from weak sum to the
    // first table record with that sum.
    std::vector<uint64_t> filter_;
    uint32_t filterShift_ = 64;
    std::vector<uint64_t> index_;  // (weak << 32) | (table position + 1); 0 = empty
    uint32_t indexShift_ = 32;

    uint8_t* in_ = nullptr;
    size_t inUsed_ = 0;
    size_t inCap_ = 0;
    uint8_t* out_ = nullptr;
    size_t outUsed_ = 0;
    size_t outCap_ = 0;

    bool hasCandidate_ = false;
    uint64_t matchStart_ = 0;
    uint64_t matchCount_ = 0;
    ptrdiff_t literalStart_ = -1;
    uint32_t window_ = 0;  // bytes in the window
    uint32_t s1_ = 0;
    uint32_t s2_ = 0;
    uint64_t inBase_ = 0;  // stream offset of in_[0]

    // MD4 of the current window, computed at most once per position.
    bool digestValid_ = false;
    uint8_t digest_[16];

    const SignatureHandler* source_ = nullptr;

    // MD4s of the windows at stream offsets aheadStart_ + i * B for i below
    // aheadCount_, hashed together ahead of the match that may reach them.
    static constexpr size_t kLookahead = 16;
    size_t lookahead_ = 1;
    uint8_t ahead_[kLookahead][16];
    uint64_t aheadStart_ = 0;
    size_t aheadCount_ = 0;
};

#endif  // LOFTRA_RSHANDLERS_H
