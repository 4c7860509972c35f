// Stream handlers of the delta engine: see RsHandlers.h.
#include "RsHandlers.h"

#include <errno.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Has to stand before the OpenSSL include: version 3 headers otherwise mark each MD4 call below as
// deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <openssl/md4.h>

#include "RsMD4.h"

// `call` must be a string literal, since it is pasted into the format. errno is read here, so
// nothing that may change it should come between the failure and the macro.
#define API_FAIL(call) \
    std::fprintf(stderr, "api (%d): " call ": %s (%d)\n", __LINE__, std::strerror(errno), errno)

namespace {

// Writes all n bytes, retrying after short writes so that a real failure
// (disk full, file too large) surfaces with its errno.
int writeFull(const fd_t& fd, const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        ssize_t rc = fd_write(fd, p, n);
        if (rc < 0) {
            // An interrupted write consumed nothing, so the same range is tried again.
            if (errno == EINTR)
                continue;
            return -1;
        }
        // A write that makes no progress would keep this loop running forever, so it is turned
        // into an I/O error.
        if (rc == 0) {
            errno = EIO;
            return -1;
        }
        p += rc;
        n -= size_t(rc);
    }
    return 0;
}

// Finishes an asynchronous write of `expected` bytes. A short write is
// completed synchronously (the descriptor appends, so the rest lands right
// behind it); if that fails too, its errno tells why the bytes are missing.
int finishWrite(fd_aio_t& aio, size_t expected) {
    // The buffer given to the request must stay unchanged until this returns, because the rest is
    // read from it. With 1000 bytes expected and 600 written, the last 400 are written from offset
    // 600.
    ssize_t rc = fd_aio_wait(aio);
    if (rc < 0)
        return -1;
    if (size_t(rc) < expected) {
        fd_t fd;
        fd.fd = aio.cb.aio_fildes;
        const uint8_t* rest = static_cast<const uint8_t*>(const_cast<const void*>(aio.cb.aio_buf)) + rc;
        return writeFull(fd, rest, expected - size_t(rc));
    }
    return 0;
}

// Grows a byte buffer to hold at least `need` bytes (doubling, so that many
// small appends stay linear). The old contents are kept.
int growBuffer(uint8_t*& buf, size_t& cap, size_t need) {
    if (need <= cap)
        return 0;
    // From a capacity of 500, a need of 700 gives 1000, while a need of 1500 gives exactly 1500.
    size_t ncap = cap * 2 > need ? cap * 2 : need;
    void* p = std::realloc(buf, ncap);
    // A failed realloc leaves the old block allocated, so `buf` and `cap` still describe it and
    // the caller can free it as usual.
    if (!p) {
        errno = ENOMEM;
        return -1;
    }
    buf = static_cast<uint8_t*>(p);
    cap = ncap;
    return 0;
}

// Smallest k with 2^k >= v; 0 and 1 both give 0, and 4096 * 32 gives 17. The callers pass less
// than 2^38, which keeps the shift well under 64.
unsigned log2Ceil(uint64_t v) {
    unsigned k = 0;
    while ((uint64_t(1) << k) < v)
        ++k;
    return k;
}

}  // namespace

// ---------------------------------------------------------------- ErrorStack

const ErrorStack::Error ErrorStack::kSuccess = {ustring("success"), 0};

// Stores errno as an entry. A code equal to the newest entry is dropped, so one failure reported
// at several levels shows up once; the same code after a different one is stored again.
void ErrorStack::PushLastError() {
    int code = errno;
    if (!errors_.empty() && errors_.back().code == code)
        return;
    errors_.push_back(Error{ustring(std::strerror(code)), code});
}

// The reference points into the stack, or at the shared success entry when the stack is empty, so
// it must not be kept across a later push or Clear().
const ErrorStack::Error& ErrorStack::GetLastError() const {
    return errors_.empty() ? kSuccess : errors_.back();
}

const ErrorStack::Error& ErrorStack::GetFirstError() const {
    return errors_.empty() ? kSuccess : errors_.front();
}

bool ErrorStack::HasError(int32_t code) const {
    for (const Error& e : errors_)
        if (e.code == code)
            return true;
    return false;
}

void ErrorStack::Clear() { errors_.clear(); }

// Oldest entry first, one line each, such as "[28] No space left on device" on Linux.
ustring ErrorStack::ToString() const {
    ustring out;
    char num[32];
    for (const Error& e : errors_) {
        std::snprintf(num, sizeof(num), "[%d] ", e.code);
        out += num;
        out += e.message;
        out += "\n";
    }
    return out;
}

// --------------------------------------------------------------- CopyHandler

CopyHandler::CopyHandler(const ustring& path) : path_(path) {}

// An unfinished write still uses `aio_`, the descriptor and the caller's data, so it is waited for
// before the descriptor is closed. Its result is dropped; a caller that wants it has to use end().
CopyHandler::~CopyHandler() {
    if (pending_)
        fd_aio_wait(aio_);
    fd_close(fd_);
}

int CopyHandler::begin() { return fd_open_write(path_, fd_); }

// Only starts the write. `data` must stay unchanged until wait(), and since there is a single
// `aio_`, wait() must run before the next update. An empty chunk starts no request.
int CopyHandler::update(const void* data, size_t n) {
    if (n == 0)
        return 0;
    if (fd_aio_write(aio_, fd_, data, n) != 0)
        return -1;
    pending_ = true;
    expected_ = n;
    return 0;
}

int CopyHandler::wait() {
    if (!pending_)
        return 0;
    // Cleared before the result is known, so that a failed write is not waited for a second time
    // by end() or the destructor.
    pending_ = false;
    return finishWrite(aio_, expected_);
}

// Waits for the last write, syncs, then closes. A failed write skips the sync, but the descriptor
// is closed in either case.
int CopyHandler::end() {
    int rc = 0;
    if (pending_ && wait() != 0)
        rc = -1;
    if (fd_is_open(fd_)) {
        // The first failure's errno is the one the reader records.
        if (rc == 0 && fd_sync(fd_) != 0)
            rc = -1;
        // Closing may overwrite errno, so the value of an earlier write or sync failure is put
        // back afterwards; the close's own errno stands only when nothing failed before it.
        int saved = errno;
        int closed = fd_close(fd_);
        if (rc != 0)
            errno = saved;
        else if (closed != 0)
            rc = -1;
    }
    path_.clear();
    return rc;
}

// ------------------------------------------------------------ MD4HashHandler

MD4HashHandler::MD4HashHandler() : ctx_(new MD4_CTX) { std::memset(digest_, 0, sizeof(digest_)); }

MD4HashHandler::~MD4HashHandler() { delete static_cast<MD4_CTX*>(ctx_); }

int MD4HashHandler::begin() {
    MD4_Init(static_cast<MD4_CTX*>(ctx_));
    started_ = true;
    return 0;
}

int MD4HashHandler::update(const void* data, size_t n) {
    MD4_Update(static_cast<MD4_CTX*>(ctx_), data, n);
    return 0;
}

// Finalises once per begin(): MD4_Final consumes the context, so a repeated end() just delivers
// the stored digest again. Without a begin() the digest is still the zeros set by the constructor.
int MD4HashHandler::end() {
    if (started_) {
        MD4_Final(digest_, static_cast<MD4_CTX*>(ctx_));
        started_ = false;
    }
    if (result_)
        *result_ = getResult();
    return 0;
}

// Lower-case hex, high half of each byte first: 0xa7 becomes "a7".
ustring MD4HashHandler::getResult() const {
    static const char kHex[] = "0123456789abcdef";
    char text[33];
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = kHex[digest_[i] >> 4];
        text[2 * i + 1] = kHex[digest_[i] & 15];
    }
    text[32] = '\0';
    return ustring(text);
}

// ---------------------------------------------------------- SignatureHandler

SignatureHandler::SignatureHandler(const ustring& path) : path_(path) {}

// begin() finds this descriptor open and therefore skips opening `path_`. The handler closes it in
// end() or in the destructor.
SignatureHandler::SignatureHandler(int fd) { fd_.fd = fd; }

SignatureHandler::SignatureHandler(std::string* sink) : sink_(sink) {}

// The wait comes first because a pending write is still reading `out_`, which is freed below.
SignatureHandler::~SignatureHandler() {
    if (pending_)
        fd_aio_wait(aio_);
    fd_close(fd_);
    std::free(out_);
    std::free(partial_);
}

// Zero is ignored because offsets and sizes are divided by `block_`. Call it before begin(), which
// sizes `partial_` and fills the header from this value.
void SignatureHandler::setBlockSize(uint32_t n) {
    if (n != 0)
        block_ = n;
}

void SignatureHandler::setHashSize(uint32_t n) {
    if (n >= 1 && n <= RS_MAX_STRONG)
        strong_ = n;
}

// Upper bound on the entry bytes one update of n bytes can produce: its whole blocks, one more
// completed from `partial_`, and one spare. With blocks of 2048 and 8-byte strong sums, 65536
// bytes give (32 + 2) * 12 = 408.
size_t SignatureHandler::getSignatureSize(size_t n) const { return (n / block_ + 2) * (strong_ + 4); }

// Grows to exactly `need`. Unlike growBuffer() it gives the buffer up on failure, leaving a null
// pointer and a capacity of 0 that agree with each other.
int SignatureHandler::growOutput(size_t need) {
    if (outCap_ >= need)
        return 0;
    void* p = std::realloc(out_, need);
    if (!p) {
        errno = ENOMEM;
        outCap_ = 0;
        std::free(out_);
        out_ = nullptr;
        return -1;
    }
    out_ = static_cast<uint8_t*>(p);
    outCap_ = need;
    return 0;
}

int SignatureHandler::begin() {
    std::free(partial_);
    partial_ = static_cast<uint8_t*>(std::malloc(size_t(block_) * 2));
    if (!partial_) {
        errno = ENOMEM;
        return -1;
    }
    partialFill_ = 0;
    blocksDone_ = 0;
    // A sink loses its previous content here. A path is opened only if no descriptor was handed
    // in.
    if (sink_)
        sink_->clear();
    else if (!fd_is_open(fd_) && fd_open_write(path_, fd_) != 0)
        return -1;
    // The header is held back rather than written, so a small signature can go out in one write.
    // For 2048 and 8 it is 72 73 01 36, 00 00 08 00, 00 00 00 08. A non-empty `held_` also tells
    // update() that entries are still being collected.
    uint8_t header[12];
    rsPutBE32(header, RS_SIG_MAGIC);
    rsPutBE32(header + 4, block_);
    rsPutBE32(header + 8, strong_);
    held_.assign(header, header + sizeof(header));
    begun_ = true;
    return 0;
}

int SignatureHandler::emit(const void* data, size_t n) {
    if (!sink_)
        return writeFull(fd_, data, n);
    // The handlers report failure by return code and errno, so running out of memory in the string
    // is translated instead of leaving as an exception.
    try {
        sink_->append(static_cast<const char*>(data), n);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return -1;
    }
    return 0;
}

int SignatureHandler::flushHeld() {
    if (held_.empty())
        return 0;
    const int rc = emit(held_.data(), held_.size());
    // Emptied on failure too. From here on an empty `held_` means that the header has been dealt
    // with and entries go straight to the output.
    held_.clear();
    return rc;
}

// Appends one entry, weak sum then strong sum, to `out_`, where the caller must have made room.
// `length` is below `block_` just for the content's last block.
int SignatureHandler::updateBlock(const uint8_t* block, size_t length) {
    uint8_t* e = out_ + outUsed_;
    rsPutBE32(e, rsWeakSum(block, length));
    if (strong_ == RS_MAX_STRONG) {
        rsMD4(block, length, e + 4);
    } else {
        // MD4 produces 16 bytes, more than a shortened entry has room for, so the digest goes
        // through a local buffer and its first `strong_` bytes are kept.
        uint8_t digest[16];
        rsMD4(block, length, digest);
        std::memcpy(e + 4, digest, strong_);
    }
    outUsed_ += 4 + strong_;
    ++blocksDone_;
    return 0;
}

// Signs `count` adjacent full blocks and appends their entries in stream order, as the entry's
// place is what identifies its block. 150 blocks go through as batches of 64, 64 and 22.
void SignatureHandler::signBlocks(const uint8_t* first, size_t count) {
    // The blocks' MD4s are independent: a batch goes through the multi-buffer
    // kernel, several blocks side by side.
    const size_t kBatch = 64;
    const uint8_t* blocks[kBatch];
    size_t lengths[kBatch];
    uint8_t digests[kBatch][16];
    while (count > 0) {
        const size_t k = std::min(count, kBatch);
        for (size_t i = 0; i < k; ++i) {
            blocks[i] = first + i * block_;
            lengths[i] = block_;
        }
        rsMD4Many(blocks, lengths, k, digests);
        for (size_t i = 0; i < k; ++i) {
            uint8_t* e = out_ + outUsed_;
            rsPutBE32(e, rsWeakSum(blocks[i], block_));
            std::memcpy(e + 4, digests[i], strong_);
            outUsed_ += 4 + strong_;
        }
        blocksDone_ += k;
        first += k * block_;
        count -= k;
    }
}

// wait() must have run since the previous update, because `out_` is refilled and may move. With
// blocks of 2048 and 1500 bytes left over, a chunk of 5000 gives 548 bytes to finish that block,
// two whole blocks signed straight from `data`, and 356 bytes kept for next time.
int SignatureHandler::update(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Reset before anything can fail, so recentStrongSum() cannot hand out entries of an earlier
    // chunk.
    recentCount_ = 0;
    if (growOutput(getSignatureSize(n)) != 0)
        return -1;
    outUsed_ = 0;
    recentFirst_ = blocksDone_;
    if (partialFill_ > 0) {
        size_t take = std::min(size_t(block_) - partialFill_, n);
        std::memcpy(partial_ + partialFill_, p, take);
        partialFill_ += take;
        p += take;
        n -= take;
        if (partialFill_ == block_) {
            updateBlock(partial_, block_);
            partialFill_ = 0;
        }
    }
    // Bytes remain here only if `partial_` is empty: either it was empty before, or the step above
    // completed it. Block boundaries of the stream therefore fall exactly at `p`.
    if (n >= block_) {
        const size_t whole = n / block_;
        signBlocks(p, whole);
        p += whole * block_;
        n -= whole * block_;
    }
    // Every entry of an update is a full block.
    recentCount_ = size_t(blocksDone_ - recentFirst_);
    if (n > 0) {
        std::memcpy(partial_, p, n);
        partialFill_ = n;
    }
    if (outUsed_ == 0)
        return 0;
    // Entries join the header while the total fits. The first update that does not fit flushes
    // `held_` before its own entries, which keeps the file in block order.
    if (!held_.empty() && held_.size() + outUsed_ <= kHeldMax) {
        held_.insert(held_.end(), out_, out_ + outUsed_);
        return 0;
    }
    if (flushHeld() != 0)
        return -1;
    // A few entries (every update of a small file) go out at once: handing
    // them to the writer thread and waiting for it costs more than the
    // write. The entries stay readable until the next update either way.
    if (outUsed_ <= kDirectWriteMax || sink_)
        return emit(out_, outUsed_);
    // From here until wait() the writer reads `out_`, so it must be neither changed nor moved.
    if (fd_aio_write(aio_, fd_, out_, outUsed_) != 0)
        return -1;
    pending_ = true;
    return 0;
}

// Strong sum of the block at stream position `offset`, if the current update signed it; null
// otherwise, also for an offset off a block boundary. The pointer leads into `out_` and holds
// until wait() or the next update. With blocks of 2048, 8-byte sums and `recentFirst_` 10, offset
// 24576 is block 12, found at 2 * 12 + 4 = 28.
const uint8_t* SignatureHandler::recentStrongSum(uint64_t offset) const {
    if (recentCount_ == 0 || offset % block_ != 0)
        return nullptr;
    uint64_t k = offset / block_;
    if (k < recentFirst_ || k >= recentFirst_ + recentCount_)
        return nullptr;
    return out_ + (k - recentFirst_) * (4 + strong_) + 4;
}

int SignatureHandler::wait() {
    const bool pending = pending_;
    pending_ = false;
    // The length is taken before the reset, as finishWrite() needs it to detect a short write. The
    // reset also happens with no write pending, which ends the life of the recent entries.
    size_t n = outUsed_;
    outUsed_ = 0;
    recentCount_ = 0;
    return pending ? finishWrite(aio_, n) : 0;
}

// Signs the leftover bytes as a last, shorter block and writes what is still held. Empty content
// leaves just the 12-byte header. After a failed write nothing more is written, but the descriptor
// is still closed and `partial_` freed.
int SignatureHandler::end() {
    int rc = 0;
    if (pending_ && wait() != 0)
        rc = -1;
    if (begun_ && rc == 0 && partialFill_ > 0) {
        if (growOutput(4 + strong_) != 0) {
            rc = -1;
        } else {
            outUsed_ = 0;
            updateBlock(partial_, partialFill_);
            partialFill_ = 0;
            // If the header is still held, the last entry has to queue behind it; written directly
            // it would land in front.
            if (!held_.empty())
                held_.insert(held_.end(), out_, out_ + outUsed_);
            else if (emit(out_, outUsed_) != 0)
                rc = -1;
            outUsed_ = 0;
        }
    }
    if (begun_ && rc == 0 && flushHeld() != 0)
        rc = -1;
    held_.clear();
    if (fd_is_open(fd_) && fd_close(fd_) != 0)
        rc = -1;
    std::free(partial_);
    partial_ = nullptr;
    begun_ = false;
    return rc;
}

// -------------------------------------------------------------- DeltaHandler

DeltaHandler::DeltaHandler(const ustring& deltaPath, const ustring& signaturePath)
    : deltaPath_(deltaPath), sigPath_(signaturePath) {}

DeltaHandler::~DeltaHandler() {
    if (pending_)
        fd_aio_wait(aio_);
    fd_close(fd_);
    release();
}

// Called by begin() to start afresh and by end() to give memory back early. Swapping with an empty
// vector frees the storage, which clear() would keep. No write may be pending, since `out_` goes
// too.
void DeltaHandler::release() {
    std::free(sig_);
    sig_ = nullptr;
    std::vector<DeltaBlock>().swap(table_);
    std::vector<uint64_t>().swap(filter_);
    std::vector<uint64_t>().swap(index_);
    std::free(in_);
    in_ = nullptr;
    inUsed_ = inCap_ = 0;
    std::free(out_);
    out_ = nullptr;
    outUsed_ = outCap_ = 0;
}

int DeltaHandler::loadHeader(fd_t& fd) {
    uint8_t h[12];
    size_t got = 0;
    // A read may return fewer bytes than asked for, so the 12 header bytes are gathered in a loop.
    while (got < sizeof(h)) {
        ssize_t rc = fd_read(fd, h + got, sizeof(h) - got);
        if (rc < 0)
            return -1;
        if (rc == 0) {
            errno = EINVAL;  // too short to be a signature
            return -1;
        }
        got += size_t(rc);
    }
    if (rsGetBE32(h) != RS_SIG_MAGIC) {
        std::fprintf(stderr, "api (%d): invalid signature header\n", __LINE__);
        errno = EINVAL;
        return -1;
    }
    uint32_t b = rsGetBE32(h + 4), s = rsGetBE32(h + 8);
    // Zero would later be a divisor, and the upper bound limits how much content update() has to
    // buffer for one window.
    if (b == 0 || b > RS_MAX_BLOCK) {
        std::fprintf(stderr, "api (%d): invalid signature block size\n", __LINE__);
        errno = EINVAL;
        return -1;
    }
    if (s < 1 || s > RS_MAX_STRONG) {
        std::fprintf(stderr, "api (%d): invalid signature hash size\n", __LINE__);
        errno = EINVAL;
        return -1;
    }
    // Stored only after each check has passed, so a rejected header leaves the previous values
    // alone.
    block_ = b;
    strong_ = s;
    return 0;
}

// Loads the entries and builds three lookup structures: a table sorted by weak sum, a bit filter
// and a hash index into the table. loadHeader() must come first, as it leaves the file at byte 12
// and sets `strong_`, which gives the entry size.
int DeltaHandler::loadBody(fd_t& fd) {
    uint64_t size;
    if (fd_stat(fd, size) != 0) {
        API_FAIL("fd_stat");
        return -1;
    }
    uint64_t bodySize = size > 12 ? size - 12 : 0;
    if (bodySize > SIZE_MAX / 2) {
        errno = EFBIG;
        return -1;
    }
    std::free(sig_);
    // A signature of empty content has no body; asking for one byte then keeps a null result
    // meaning failure.
    sig_ = static_cast<uint8_t*>(std::malloc(bodySize ? size_t(bodySize) : 1));
    if (!sig_) {
        errno = ENOMEM;
        return -1;
    }
    size_t got = 0;
    while (got < bodySize) {
        ssize_t rc = fd_read(fd, sig_ + got, size_t(bodySize) - got);
        if (rc < 0) {
            API_FAIL("fd_read");
            return -1;
        }
        if (rc == 0)
            break;  // the file shrank under us: take the whole entries read
        got += size_t(rc);
    }
    // An incomplete entry at the end is ignored: with 8-byte strong sums, 100 bytes hold 8 entries
    // of 12 and 4 bytes are left out.
    uint64_t blocks = uint64_t(got) / (4 + uint64_t(strong_));
    // Block numbers and table rows are stored in 32 bits below.
    if (blocks > UINT32_MAX) {
        errno = EFBIG;
        return -1;
    }
    blocks_ = blocks;

    table_.resize(blocks_);
    for (uint64_t k = 0; k < blocks_; ++k)
        table_[k] = DeltaBlock{rsGetBE32(entry(k)), uint32_t(k)};
    // Equal weak sums are ordered by block index, so identical basis blocks
    // resolve to the first one, deterministically.
    std::sort(table_.begin(), table_.end(), [](const DeltaBlock& a, const DeltaBlock& b) {
        return a.weak != b.weak ? a.weak < b.weak : a.index < b.index;
    });

    // 32 filter bits per block (three set by each) keep false hits on
    // unrelated content below 0.1 %, so the index is rarely touched: 16 KB
    // for the 4096 blocks the suggested block lengths give, 512 KB for
    // 131072.
    unsigned fbits = std::min(30u, std::max(12u, log2Ceil(blocks_ * 32)));
    filter_.assign((size_t(1) << fbits) / 64, 0);
    // The hash's top bits pick a 64-bit filter word. 4096 blocks give 17 filter bits, thus 2^11 =
    // 2048 words and a shift of 64 - 11 = 53.
    filterShift_ = 64 - (fbits - 6);
    size_t distinct = 0;
    for (uint64_t i = 0; i < blocks_; ++i) {
        uint64_t h = filterHash(table_[i].weak);
        filter_[h >> filterShift_] |= filterMask(h);
        // The table is sorted, so comparing with the row before is enough to count each weak sum
        // once.
        if (i == 0 || table_[i].weak != table_[i - 1].weak)
            ++distinct;
    }
    // At least two slots per distinct sum until the cap of 2^31 slots, so that probing soon meets
    // an empty one. 3000 distinct sums give 2^13 = 8192 slots and a shift of 19.
    unsigned ibits = std::min(31u, std::max(4u, log2Ceil(distinct * 2)));
    index_.assign(size_t(1) << ibits, 0);
    indexShift_ = 32 - ibits;
    const size_t mask = index_.size() - 1;
    for (uint64_t i = 0; i < blocks_; ++i) {
        // Just the first row of each run of equal weak sums gets a slot; findMatch() walks the
        // rest of the run in the table.
        if (i != 0 && table_[i].weak == table_[i - 1].weak)
            continue;
        size_t slot = (table_[i].weak * 0x85EBCA6Bu) >> indexShift_;
        while (index_[slot] != 0)
            slot = (slot + 1) & mask;
        // Weak sum in the high half, row + 1 in the low half, so 0 can mean an empty slot even for
        // weak sum 0 in row 0. Weak sum 0x12345678 in row 5 is stored as 0x1234567800000006.
        index_[slot] = (uint64_t(table_[i].weak) << 32) | (i + 1);
    }
    return 0;
}

// Finds the first table row with this weak sum; `first` is a row of `table_`, not a block number,
// and is left unset on false. The slot formula and the step to the next slot must stay the same as
// in loadBody(), or stored sums are missed.
bool DeltaHandler::lookupWeak(uint32_t weak, size_t& first) const {
    if (blocks_ == 0 || !filterHit(weak))
        return false;
    const size_t mask = index_.size() - 1;
    size_t slot = (weak * 0x85EBCA6Bu) >> indexShift_;
    for (;;) {
        uint64_t v = index_[slot];
        if (v == 0)
            return false;
        if (uint32_t(v >> 32) == weak) {
            first = size_t(uint32_t(v)) - 1;
            return true;
        }
        slot = (slot + 1) & mask;
    }
}

int DeltaHandler::loadSignature() {
    fd_t fd;
    if (fd_open_read(sigPath_, fd) != 0)
        return -1;
    int rc = loadHeader(fd);
    if (rc == 0)
        rc = loadBody(fd);
    // Closing may change errno, and the caller needs the reason the load failed.
    int saved = errno;
    fd_close(fd);
    errno = saved;
    return rc;
}

int DeltaHandler::begin() {
    release();
    inCap_ = outCap_ = 500;
    in_ = static_cast<uint8_t*>(std::malloc(inCap_));
    out_ = static_cast<uint8_t*>(std::malloc(outCap_));
    if (!in_ || !out_) {
        errno = ENOMEM;
        return -1;
    }
    inUsed_ = outUsed_ = 0;
    hasCandidate_ = false;
    matchStart_ = matchCount_ = 0;
    // -1 means no literal is open; 0 is a valid start in `in_`.
    literalStart_ = -1;
    window_ = s1_ = s2_ = 0;
    inBase_ = 0;
    aheadCount_ = 0;
    lookahead_ = std::min(kLookahead, rsMD4Lanes(rsMD4BestKernel()));
    // Loaded before the delta is opened, so an unusable signature does not create or touch the
    // delta file.
    if (loadSignature() != 0)
        return -1;
    if (fd_open_write(deltaPath_, fd_) != 0)
        return -1;
    uint8_t magic[4];
    rsPutBE32(magic, RS_DELTA_MAGIC);
    if (writeFull(fd_, magic, 4) != 0)
        return -1;
    // Set last: end() completes the delta only after the magic has been written.
    begun_ = true;
    return 0;
}

int DeltaHandler::appendWriteBuffer(const void* data, size_t n) {
    if (growBuffer(out_, outCap_, outUsed_ + n) != 0)
        return -1;
    std::memcpy(out_ + outUsed_, data, n);
    outUsed_ += n;
    return 0;
}

// MD4 of the full window at `position` in `in_`, from the digests computed ahead if it is among
// them. These are keyed by stream offset, so they outlive the shifting of `in_`. With blocks of
// 2048, a start at 10240 and 4 digests, offset 14336 is digest 2, while 12000 is off the grid and
// is hashed anew. The next call may overwrite the result.
const uint8_t* DeltaHandler::windowDigest(size_t position, bool ahead) {
    const uint64_t at = inBase_ + position;
    if (aheadCount_ != 0 && at >= aheadStart_ && (at - aheadStart_) % block_ == 0 &&
        (at - aheadStart_) / block_ < aheadCount_)
        return ahead_[(at - aheadStart_) / block_];
    // A match that continues is most likely a run of matching blocks: the
    // windows one, two, ... blocks further on are hashed with this one in
    // one multi-buffer pass, as far as the input reaches. A run that ends
    // early wastes only lanes of that one pass. A first match may be a lone
    // block (or a weak sum met by chance) and is hashed alone.
    size_t count = ahead ? std::min(lookahead_, (inUsed_ - position) / block_) : 1;
    const uint8_t* windows[kLookahead];
    size_t lengths[kLookahead];
    for (size_t i = 0; i < count; ++i) {
        windows[i] = in_ + position + i * size_t(block_);
        lengths[i] = block_;
    }
    rsMD4Many(windows, lengths, count, ahead_);
    aheadStart_ = at;
    aheadCount_ = count;
    return ahead_[0];
}

// Compares the window's MD4 with `strong` over `strong_` bytes. `digest_` is reused for further
// candidates at the same position, so callers clear `digestValid_` whenever they turn to a new
// window.
bool DeltaHandler::windowStrongEquals(size_t position, const uint8_t* strong, bool ahead) {
    if (!digestValid_) {
        // A window on a block boundary of the stream was just signed by the
        // new signature: its strong sum is already known.
        if (source_ && source_->blockSize() == block_ && source_->hashSize() >= strong_) {
            const uint8_t* known = source_->recentStrongSum(inBase_ + position);
            if (known)
                return std::memcmp(known, strong, strong_) == 0;
        }
        std::memcpy(digest_, windowDigest(position, ahead), sizeof(digest_));
        digestValid_ = true;
    }
    return std::memcmp(digest_, strong, strong_) == 0;
}

// Looks for any basis block equal to the window and makes it the pending match. It overwrites the
// match fields, so an earlier match must have been written by clearMatch() first.
bool DeltaHandler::findMatch(size_t position) {
    hasCandidate_ = false;
    matchCount_ = 0;
    digestValid_ = false;
    size_t i;
    const uint32_t weak = windowWeak();
    if (!lookupWeak(weak, i))
        return false;
    // Different blocks can share a weak sum, so the whole run of equal sums is tried until a
    // strong sum agrees.
    for (; i < table_.size() && table_[i].weak == weak; ++i) {
        if (windowStrongEquals(position, entry(table_[i].index) + 4, false)) {
            hasCandidate_ = true;
            matchStart_ = table_[i].index;
            matchCount_ = 1;
            s1_ = s2_ = window_ = 0;
            return true;
        }
    }
    return false;
}

// Tries just the basis block that follows the pending match, so that a run becomes one COPY: from
// start 7 and count 3 it tests block 10. On failure `matchCount_` is kept, because clearMatch()
// still has to write the run.
bool DeltaHandler::extendMatch(size_t position) {
    if (!hasCandidate_)
        return false;
    digestValid_ = false;
    uint64_t next = matchStart_ + matchCount_;
    // The range check must come first, since entry(next) would otherwise lie past the loaded
    // signature.
    if (next >= blocks_ || rsGetBE32(entry(next)) != windowWeak() ||
        !windowStrongEquals(position, entry(next) + 4, true)) {
        hasCandidate_ = false;
        return false;
    }
    s1_ = s2_ = window_ = 0;
    ++matchCount_;
    return true;
}

// Turns the pending run into a COPY in bytes. Start 7, count 3 and blocks of 2048 give offset
// 14336 and length 6144, encoded as 4a 38 00 18 00.
int DeltaHandler::clearMatch() {
    if (matchCount_ != 0) {
        uint8_t cmd[RS_MAX_COMMAND];
        size_t n = rsEncodeCopy(cmd, matchStart_ * block_, matchCount_ * block_);
        if (appendWriteBuffer(cmd, n) != 0)
            return -1;
    }
    matchCount_ = 0;
    matchStart_ = 0;
    hasCandidate_ = false;
    return 0;
}

// Writes the open literal, from `literalStart_` up to but not including `position`, as header and
// data. 100 bytes become 41 64 followed by the data. It closes the literal even if there is
// nothing to write.
int DeltaHandler::clearMismatch(size_t position) {
    if (literalStart_ < 0)
        return 0;
    size_t q = size_t(literalStart_);
    literalStart_ = -1;
    if (position <= q)
        return 0;
    uint8_t cmd[RS_MAX_COMMAND];
    size_t len = position - q;
    size_t n = rsEncodeLiteral(cmd, len);
    if (growBuffer(out_, outCap_, outUsed_ + n + len) != 0)
        return -1;
    std::memcpy(out_ + outUsed_, cmd, n);
    std::memcpy(out_ + outUsed_ + n, in_ + q, len);
    outUsed_ += n + len;
    return 0;
}

// Decides about the full window at `position`: 1 for a match, 0 for none, -1 on failure. At most
// one of COPY and literal is pending at a time, and the older is written before the newer starts,
// so commands come out in content order.
int DeltaHandler::matchBlock(size_t position) {
    if (matchCount_ != 0) {
        if (extendMatch(position))
            return 1;
        if (clearMatch() != 0)
            return -1;
    }
    // The literal bytes before the window are written now; the new COPY stays pending because the
    // next block may extend it.
    if (findMatch(position))
        return clearMismatch(position) != 0 ? -1 : 1;
    if (literalStart_ < 0)
        literalStart_ = ptrdiff_t(position);
    return 0;
}

// Between calls `in_` holds less than one block, beginning where the window begins, and no literal
// is open; a pending COPY may carry over. The data is copied, so the caller's buffer is not needed
// afterwards. wait() must run before the next update, as `out_` may be being written.
int DeltaHandler::update(const void* data, size_t n) {
    if (growBuffer(in_, inCap_, inUsed_ + n) != 0)
        return -1;
    std::memcpy(in_ + inUsed_, data, n);
    const size_t w = inUsed_;
    inUsed_ += n;

    const size_t B = block_;
    // Bytes still missing for a full window. With fewer than that, the sums are extended and
    // matching waits for a later chunk or end().
    size_t d = B - window_;
    if (n < d) {
        rsWeakAppend(s1_, s2_, in_ + w, n);
        window_ += uint32_t(n);
        return 0;
    }
    rsWeakAppend(s1_, s2_, in_ + w, d);
    window_ = uint32_t(B);

    // This pointer stays good through the loop, since only `out_` grows there.
    const uint8_t* in = in_;
    const uint32_t rollOut = uint32_t(B);
    size_t p = 0, m = inUsed_;
    for (;;) {
        int r = matchBlock(p);
        if (r < 0) {
            outUsed_ = 0;
            return -1;
        }
        if (r == 1) {
            // A match uses up the whole window, so the next one starts a block further on and its
            // sums are built from nothing.
            s1_ = s2_ = window_ = 0;
            p += B;
            m -= B;
            size_t take = m < B ? m : B;
            rsWeakAppend(s1_, s2_, in + p, take);
            window_ = uint32_t(take);
            if (m < B)
                break;
            continue;
        }
        // No match here and none pending: roll byte by byte, asking the
        // table only where the bit filter says the weak sum may occur.
        uint32_t s1 = s1_, s2 = s2_;
        bool stop = false;
        for (;;) {
            // Drops the oldest byte, then adds the next. With B = 3 and bytes 1 2 3 the sums are
            // 99 and 196; removing 1 (o = 32) gives 67 and 100, and adding 4 gives 102 and 202,
            // just as if 2 3 4 were summed directly.
            uint32_t o = uint32_t(in[p]) + RS_CHAR_OFFSET;
            s1 -= o;
            s2 -= rollOut * o;
            ++p;
            --m;
            // No full window is left. The sums now cover the remaining B - 1 bytes, which is what
            // `window_` is set to below.
            if (m < B) {
                stop = true;
                break;
            }
            s1 += uint32_t(in[p + B - 1]) + RS_CHAR_OFFSET;
            s2 += s1;
            if (filterHit(rsWeakValue(s1, s2)))
                break;
        }
        s1_ = s1;
        s2_ = s2;
        if (stop) {
            window_ = uint32_t(B - 1);
            break;
        }
    }
    // `literalStart_` is an offset into `in_` and would be wrong after the move below, so the
    // literal is closed here. A long unmatched stretch thus becomes several LITERAL commands.
    if (clearMismatch(p) != 0) {
        outUsed_ = 0;
        return -1;
    }
    std::memmove(in_, in_ + p, m);
    inUsed_ = m;
    // Keeps the stream offset of `in_[0]`, on which windowDigest() and recentStrongSum() depend.
    inBase_ += p;
    // Happens, for example, when the whole chunk only extended the pending COPY.
    if (outUsed_ == 0)
        return 0;
    if (fd_aio_write(aio_, fd_, out_, outUsed_) != 0)
        return -1;
    pending_ = true;
    return 0;
}

int DeltaHandler::wait() {
    if (!pending_)
        return 0;
    pending_ = false;
    size_t n = outUsed_;
    // The next update starts filling `out_` from its beginning again.
    outUsed_ = 0;
    return finishWrite(aio_, n);
}

// Completes the delta in stream order: the pending COPY, the unmatched tail, then END. Empty
// content gives the 4-byte magic and one zero byte.
int DeltaHandler::end() {
    int rc = 0;
    if (pending_ && wait() != 0)
        rc = -1;
    if (begun_ && rc == 0) {
        if (clearMatch() != 0)
            rc = -1;
        if (rc == 0 && outUsed_ > 0 && writeFull(fd_, out_, outUsed_) != 0) {
            API_FAIL("fd_write");
            rc = -1;
        }
        outUsed_ = 0;
        // The tail is shorter than a block and goes out as a literal, even if the basis ends with
        // the same bytes.
        if (rc == 0 && inUsed_ > 0) {
            uint8_t cmd[RS_MAX_COMMAND];
            size_t n = rsEncodeLiteral(cmd, inUsed_);
            if (writeFull(fd_, cmd, n) != 0 || writeFull(fd_, in_, inUsed_) != 0) {
                API_FAIL("fd_write");
                rc = -1;
            }
        }
        // END is written only after everything before it, so a delta that failed on the way lacks
        // it and readers can tell.
        if (rc == 0) {
            uint8_t endByte = 0;
            if (writeFull(fd_, &endByte, 1) != 0) {
                API_FAIL("fd_write_int");
                rc = -1;
            }
        }
    }
    release();
    if (fd_is_open(fd_)) {
        // A successful close must not disturb the errno of an earlier failure.
        int saved = errno;
        if (fd_close(fd_) != 0)
            rc = -1;
        else
            errno = saved;
    }
    begun_ = false;
    return rc;
}
