// File readers of the delta engine: see RsFileReader.h.
#include "RsFileReader.h"

#include <errno.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "RsFormat.h"
#include "RsMD4.h"

namespace {

// Feeds content chunk by chunk to a set of handlers: file copies, an MD4, a signature and a delta.
// A pass runs begin, then update and wait for each chunk, then end; the wait is needed before the
// chunk's buffer can be reused. SimpleFileReader takes the content from a file or from memory,
// while DeltaFileReader rebuilds it from a delta and its basis file and can also write a reverse
// delta. Results are 0 or a negative code: -1 bad arguments, -2 reading or local I/O, -3 a
// handler, -4 aborted, -5 a malformed delta.
#define API_ERRNO(call) \
    std::fprintf(stderr, "api (%d): " call ": %s (%d)\n", __LINE__, std::strerror(errno), errno)

// Reads exactly n bytes with plain reads; the count actually read.
ssize_t readFully(const fd_t& fd, uint8_t* buf, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t rc = fd_read(fd, buf + got, n - got);
        // An error after some bytes still yields the partial count, so callers must compare the
        // result with n and not just look for -1.
        if (rc < 0)
            return got ? ssize_t(got) : -1;
        if (rc == 0)
            break;
        got += size_t(rc);
    }
    return ssize_t(got);
}

std::unique_ptr<SignatureHandler> Sized(SignatureHandler* handler, uint32_t blockLength, uint32_t strongLength) {
    // Takes ownership before the setters run, so the handler is freed if one of them throws.
    std::unique_ptr<SignatureHandler> made(handler);
    made->setBlockSize(blockLength);
    made->setHashSize(strongLength);
    return made;
}

}  // namespace

// Reads one command header. position grows by each byte consumed, and command is filled in only
// when the result is 0 and isEnd is false. A delta that stops without an end command gives -2, so
// truncation is never taken for a normal end.
int readPatchCommand(fd_bio_t& bio, uint64_t& position, PatchCommand& command, bool& isEnd) {
    isEnd = false;
    uint8_t op;
    if (fd_bio_read(bio, &op, 1) != 0) {
        std::fprintf(stderr, "api (%d): expect command byte\n", __LINE__);
        return -2;
    }
    position += 1;
    RsCommandInfo info = rsCommandInfo(op);
    if (info.kind == RS_KIND_RESERVED) {
        std::fprintf(stderr, "api (%d): unexpected kind: %u\n", __LINE__, unsigned(op));
        return -5;
    }
    if (info.kind == RS_KIND_END) {
        isEnd = true;
        return 0;
    }
    uint8_t param[8];
    // The first parameter may be contained in the command byte itself; a non-zero width1 means it
    // follows as a big-endian number instead. Both widths must fit the 8 bytes of param.
    uint64_t p1 = info.immediate, p2 = 0;
    if (info.width1) {
        if (fd_bio_read(bio, param, info.width1) != 0) {
            std::fprintf(stderr, "api (%d): expect parameter 1 with %u bytes\n", __LINE__,
                         unsigned(info.width1));
            return -2;
        }
        position += info.width1;
        p1 = rsGetBE(param, info.width1);
    }
    if (info.width2) {
        if (fd_bio_read(bio, param, info.width2) != 0) {
            std::fprintf(stderr, "api (%d): expect parameter 2 with %u bytes\n", __LINE__,
                         unsigned(info.width2));
            return -2;
        }
        position += info.width2;
        p2 = rsGetBE(param, info.width2);
    }
    // The data of a literal comes right after its header and is still unread here, so the caller
    // has to consume exactly length bytes before asking for the next command. For a copy, the
    // parameters are the offset and length in the basis.
    if (info.kind == RS_KIND_LITERAL) {
        command.literal = true;
        command.offset = position;
        command.length = p1;
    } else {
        command.literal = false;
        command.offset = p1;
        command.length = p2;
    }
    return 0;
}

// ---------------------------------------------------------------- FileReader

FileReader::FileReader() = default;
FileReader::~FileReader() = default;

bool FileReader::hasHandler() const { return !copies_.empty() || md4_ || sig_ || delta_; }

// Each call adds one more copy, whereas the other setters replace the handler set before.
void FileReader::pushCopyHandler(const ustring& path) { copies_.emplace_back(new CopyHandler(path)); }

void FileReader::setMD4HashHandler(ustring& result) {
    md4_.reset(new MD4HashHandler());
    md4_->setResultString(result);
}

void FileReader::setSignatureHandler(const ustring& path, uint32_t blockLength, uint32_t strongLength) {
    sig_ = Sized(new SignatureHandler(path), blockLength, strongLength);
}

void FileReader::setSignatureHandler(int fd, uint32_t blockLength, uint32_t strongLength) {
    sig_ = Sized(new SignatureHandler(fd), blockLength, strongLength);
}

void FileReader::setSignatureHandler(std::string* sink, uint32_t blockLength, uint32_t strongLength) {
    sig_ = Sized(new SignatureHandler(sink), blockLength, strongLength);
}

void FileReader::setDeltaHandler(const ustring& deltaPath, const ustring& signaturePath) {
    delta_.reset(new DeltaHandler(deltaPath, signaturePath));
}

// Both the limit and the block grow fourfold per step: up to 512 KiB gives 128 bytes, 1 MiB gives
// 512, and anything above 8 GiB gets the final value.
uint32_t FileReader::getSuggestedBlockSize(uint64_t size) {
    uint64_t limit = uint64_t(1) << 19;
    uint32_t block = 128;
    for (int step = 0; step < 8; ++step) {
        if (size <= limit)
            return block;
        limit <<= 2;
        block <<= 2;
    }
    return block;  // 8 MiB
}

// A relaxed load is enough because the flag only has to be noticed eventually; no other data is
// handed over through it. Without a flag the pass cannot be aborted.
bool FileReader::aborted() const { return abort_ && __atomic_load_n(abort_, __ATOMIC_RELAXED) != 0; }

// A copy that fails to begin stops the copies after it, but the delta, signature and MD4 are still
// begun. An abort returns at once, before those are reached.
int FileReader::begin() {
    int rc = 0;
    for (auto& c : copies_) {
        if (aborted())
            return -4;
        if (c->begin() != 0) {
            errors_.PushLastError();
            rc = -3;
            break;
        }
    }
    if (delta_ && delta_->begin() != 0) {
        errors_.PushLastError();
        rc = -3;
    }
    if (sig_ && sig_->begin() != 0) {
        errors_.PushLastError();
        rc = -3;
    }
    // A delta over the same stream reuses the new signature's MD4s of
    // aligned blocks instead of computing them twice.
    if (delta_)
        delta_->setStrongSumSource(sig_.get());
    if (md4_)
        md4_->begin();
    return rc;
}

// The handlers may still be writing from data when this returns, so wait must follow before the
// buffer is changed or freed, even after a failure. A failing copy ends the copy loop, yet the
// signature, delta and MD4 still see the chunk.
int FileReader::update(const void* data, size_t n) {
    int rc = 0;
    for (auto& c : copies_) {
        if (aborted())
            return -4;
        if (c->update(data, n) != 0) {
            errors_.PushLastError();
            rc = -3;
            break;
        }
    }
    // The signature goes first so its strong sums are there for the delta.
    if (sig_ && sig_->update(data, n) != 0) {
        errors_.PushLastError();
        rc = -3;
    }
    if (delta_ && delta_->update(data, n) != 0) {
        errors_.PushLastError();
        rc = -3;
    }
    if (md4_)
        md4_->update(data, n);
    return rc;
}

int FileReader::wait() {
    int rc = 0;
    // c->wait() stands to the left of the rc test so that it runs for every copy; swapping the two
    // would leave writes in flight once an error is recorded. The first code is the one kept.
    for (auto& c : copies_) {
        if (aborted())
            rc = -4;
        // Even after an abort every write in flight is finished, because it
        // reads from the caller's buffer.
        if (c->wait() != 0 && rc == 0) {
            errors_.PushLastError();
            rc = -3;
        }
    }
    if (delta_ && delta_->hasPendingWrite() && delta_->wait() != 0) {
        errors_.PushLastError();
        if (rc == 0)
            rc = -3;
    }
    if (sig_ && sig_->hasPendingWrite() && sig_->wait() != 0) {
        errors_.PushLastError();
        if (rc == 0)
            rc = -3;
    }
    return rc;
}

// Has no early return and no abort check: each handler gets its end call even if another one
// failed, and any failure gives -3.
int FileReader::end() {
    int rc = 0;
    for (auto& c : copies_) {
        if (c->end() != 0) {
            errors_.PushLastError();
            rc = -3;
        }
    }
    if (delta_ && delta_->end() != 0) {
        errors_.PushLastError();
        rc = -3;
    }
    if (sig_ && sig_->end() != 0) {
        errors_.PushLastError();
        rc = -3;
    }
    if (md4_)
        md4_->end();
    return rc;
}

// ---------------------------------------------------------- SimpleFileReader

namespace {

// The largest chunk a signing reader grows to.
const size_t kMaxSigningChunk = size_t(8) << 20;

// The read size of a pass that signs blocks of `block` bytes. The block
// sums go through the multi-buffer MD4, whose lanes sit idle when a chunk
// holds fewer blocks than lanes (a big file's blocks are long): the chunk
// then grows by whole multiples, up to one block per lane.
size_t signingChunkSize(uint32_t block) {
    const size_t chunk = rsChunkSize();
    // With 1 MiB chunks and 8 lanes, blocks of 512 KiB give 4 MiB, blocks of 2 MiB are held to the
    // 8 MiB cap, and blocks of 128 bytes keep the plain 1 MiB. Rounding down to whole chunks keeps
    // the result a multiple of rsChunkSize().
    const size_t wanted = std::min(size_t(block) * rsMD4Lanes(rsMD4BestKernel()), kMaxSigningChunk);
    return wanted > chunk ? chunk * (wanted / chunk) : chunk;
}

}  // namespace

int SimpleFileReader::readFile() {
    errors_.Clear();
    processed_ = 0;
    const bool inMemory = content_ != nullptr;
    // Both early returns come before begin(), so no handler is left begun without its end(). With
    // no handler the source is not even opened.
    if (path_.empty() && !inMemory)
        return -1;
    if (!hasHandler())
        return 0;
    int rc = begin() < 0 ? -3 : 0;
    // Settled once for the pass, since it is both the size of the buffer and the most that one
    // read may fetch.
    const size_t chunk = sig_ ? signingChunkSize(sig_->blockSize()) : rsChunkSize();
    fd_t src;
    uint8_t* buf = nullptr;
    if (rc == 0 && !inMemory && fd_open_read(path_, src) != 0) {
        errors_.PushLastError();
        rc = -2;
    }
    if (rc == 0 && !inMemory) {
        buf = static_cast<uint8_t*>(std::malloc(chunk));
        if (!buf) {
            errno = ENOMEM;
            errors_.PushLastError();
            rc = -2;
        }
    }
    while (rc == 0) {
        if (aborted()) {
            rc = -4;
            break;
        }
        // Bytes in memory are handed over in the chunks a file would be.
        const uint8_t* at = inMemory ? content_ + processed_ : buf;
        // For memory the count drops to 0 once everything is handed over, which ends the loop as
        // the end of a file does: 2.5 MiB in 1 MiB chunks gives 1, 1, 0.5 and then 0.
        ssize_t n = inMemory ? ssize_t(std::min<uint64_t>(chunk, contentSize_ - processed_)) : fd_read(src, buf, chunk);
        if (n < 0) {
            errors_.PushLastError();
            rc = -2;
            break;
        }
        if (n == 0)
            break;
        int u = update(at, size_t(n));
        // Called even when update failed, because buf is about to be refilled or freed and a write
        // may still be reading it.
        int w = wait();
        if (u != 0 || w != 0) {
            // An abort outranks a handler failure when both happen on the same chunk.
            rc = u == -4 || w == -4 ? -4 : -3;
            break;
        }
        // Counts only chunks that all handlers accepted. For content in memory it is also the
        // offset of the next chunk.
        processed_ += uint64_t(n);
    }
    // The last entries and commands are written by end(): a failure there
    // means a truncated output, never a success.
    if (end() != 0 && rc == 0)
        rc = -3;
    // For content in memory src was never opened and buf is null, so both calls do nothing.
    fd_close(src);
    std::free(buf);
    return rc;
}

// ------------------------------------------------------------ DeltaFileReader

class DeltaFileReaderImpl {
public:
    explicit DeltaFileReaderImpl(DeltaFileReader& owner) : r_(owner) {}
    // After a finished readFile this has nothing left to do, since unloading leaves null rings and
    // closing leaves -1. It matters when an exception cuts the pass short.
    ~DeltaFileReaderImpl() {
        fd_bio_unload(deltaBio_);
        fd_close(delta_);
        fd_close(basis_);
        fd_bio_unload(reverseBio_);
        fd_close(reverse_);
    }

    int validateInput();
    int doPatchCommand(const PatchCommand& command, uint8_t* buf, size_t bufSize);
    int flushOutput(uint8_t* buf);
    int doReversePatch(uint8_t* buf, size_t bufSize);
    static void insertSameBlock(std::map<uint64_t, Block>& list, const Block& block);
    int readFile();

    ustring deltaPath;
    ustring basisPath;
    ustring reversePath;

private:
    int writeBasisLiteral(uint64_t from, uint64_t to, uint8_t* buf, size_t bufSize);

    DeltaFileReader& r_;
    fd_t delta_;
    fd_bio_t deltaBio_;
    // Bytes of the delta consumed after its 4-byte magic.
    uint64_t position_ = 0;
    fd_t basis_;
    fd_t reverse_;
    fd_bio_t reverseBio_;
    std::vector<Block> copies_;  // applied COPYs, for the reverse delta
    // Offset in the rebuilt content at which the next command's output begins.
    uint64_t target_ = 0;
    size_t fill_ = 0;  // rebuilt bytes in the work buffer, not yet handed on
};

// Leaves the channel at the first command. On failure whatever was opened stays open, and readFile
// closes it.
int DeltaFileReaderImpl::validateInput() {
    if (fd_open_read(deltaPath, delta_) != 0) {
        API_ERRNO("fd_open_read");
        return -2;
    }
    if (fd_open_read(basisPath, basis_) != 0) {
        API_ERRNO("fd_open_read");
        return -2;
    }
    fd_bio_load(deltaBio_, delta_, rsChunkSize());
    uint8_t m[4];
    if (fd_bio_read(deltaBio_, m, 4) != 0) {
        API_ERRNO("fd_bio_read<int>");
        return -2;
    }
    uint32_t magic = rsGetBE32(m);
    if (magic != RS_DELTA_MAGIC) {
        std::fprintf(stderr, "api (%d): invalid patch file (%x)\n", __LINE__, magic);
        return -5;
    }
    position_ = 0;
    return 0;
}

// Rebuilt content collects in the work buffer across commands and goes to
// the handlers a full buffer at a time: a delta of many small commands then
// costs one round of handler writes per MiB, not one per command. The
// handlers see the same bytes in the same order either way.
int DeltaFileReaderImpl::flushOutput(uint8_t* buf) {
    if (fill_ == 0)
        return 0;
    // The wait follows even a failed update, because the work buffer is refilled from its start as
    // soon as fill_ is 0.
    int u = r_.update(buf, fill_);
    int w = r_.wait();
    fill_ = 0;
    if (u != 0 || w != 0)
        return u == -4 || w == -4 ? -4 : -3;
    return 0;
}

int DeltaFileReaderImpl::doPatchCommand(const PatchCommand& cmd, uint8_t* buf, size_t bufSize) {
    // Copies may name basis ranges in any order, so each one seeks first; literals just continue
    // in the delta channel.
    if (!cmd.literal && fd_seek(basis_, cmd.offset) != 0) {
        API_ERRNO("fd_seek");
        std::fprintf(stderr, "api (%d): fd_seek: offset = %llu\n", __LINE__, (unsigned long long)cmd.offset);
        return -2;
    }
    uint64_t left = cmd.length;
    while (left > 0) {
        if (r_.aborted())
            return -4;
        size_t room = bufSize - fill_;
        // A command is split where the work buffer ends: with 1,048,000 of 1,048,576 bytes filled,
        // a command of 1000 bytes adds 576, flushes, and puts the other 424 at the start.
        size_t k = left < room ? size_t(left) : room;
        uint8_t* at = buf + fill_;
        if (cmd.literal) {
            if (fd_bio_read(deltaBio_, at, k) != 0) {
                if (errno == 0)
                    errno = EIO;
                API_ERRNO("fd_bio_read");
                std::fprintf(stderr, "api (%d): fd_bio_read: offset = %llu, length = %zu\n", __LINE__,
                             (unsigned long long)position_, k);
                return -2;
            }
            position_ += k;
        } else {
            ssize_t got = readFully(basis_, at, k);
            if (got < 0 || size_t(got) != k) {
                if (got >= 0)
                    errno = EIO;  // the basis ended first: COPY past its end
                API_ERRNO("fd_read");
                std::fprintf(stderr, "api (%d): fd_read: length = %zu, return code = %zd\n", __LINE__, k,
                             got);
                return -2;
            }
        }
        fill_ += k;
        left -= k;
        // Flushes only a full buffer. A partly filled one is carried over to the next command, and
        // readFile flushes the last of it at the end command.
        if (fill_ == bufSize) {
            int rc = flushOutput(buf);
            if (rc != 0)
                return rc;
        }
    }
    return 0;
}

// Adds a block while keeping the list sorted by basis offset and free of overlaps, which
// doReversePatch relies on to walk the basis once from front to back. Where two blocks overlap,
// the longer keeps the shared bytes and the other is cut or dropped.
void DeltaFileReaderImpl::insertSameBlock(std::map<uint64_t, Block>& list, const Block& block) {
    if (block.length == 0)
        return;  // names no basis byte
    auto cur = list.find(block.basisOffset);
    if (cur != list.end()) {
        // Same start: the longer stays; at equal length the newer block,
        // which stands first in the list.
        if (block.length < cur->second.length)
            return;
        cur->second = block;
    } else {
        cur = list.emplace(block.basisOffset, block).first;
    }
    // The list had no overlaps before this block came in, so of the earlier blocks only the direct
    // predecessor can reach into it. If it does, the repair starts there.
    if (cur != list.begin()) {
        auto prev = std::prev(cur);
        if (prev->second.basisOffset + prev->second.length > cur->second.basisOffset)
            cur = prev;
    }
    for (;;) {
        auto next = std::next(cur);
        if (next == list.end())
            break;
        Block& c = cur->second;
        // Copied, not referenced, because erasing next destroys the entry while its values are
        // still needed.
        Block n = next->second;
        uint64_t cEnd = c.basisOffset + c.length;
        if (cEnd <= n.basisOffset)
            break;
        if (n.basisOffset + n.length <= cEnd) {
            list.erase(next);  // lies inside the current block
            continue;
        }
        uint64_t overlap = cEnd - n.basisOffset;
        // The longer next block keeps the shared bytes. The current one still keeps at least one
        // byte, since keys differ and next starts later.
        if (c.length < n.length) {
            c.length = n.basisOffset - c.basisOffset;  // cut the current tail
            cur = next;
        } else {
            list.erase(next);  // cut the next block's front
            // Basis and target offsets move together, so the block still pairs equal bytes.
            // Current 0 to 10 and next at basis 6, length 8, target 50 share 4 bytes: next becomes
            // basis 10, length 4, target 54. Its key has changed, hence the erase and new
            // insertion, and the loop goes on from it because it may now overlap its own
            // successor.
            n.basisOffset += overlap;
            n.length -= overlap;
            n.targetOffset += overlap;
            // The cut block may now start where the block after it starts;
            // it stands first of the two, so at equal length it stays.
            auto same = list.find(n.basisOffset);
            if (same == list.end()) {
                cur = list.emplace(n.basisOffset, n).first;
            } else {
                if (n.length >= same->second.length)
                    same->second = n;
                cur = same;
            }
        }
    }
}

// Writes basis bytes from `from` up to but not including `to` as one literal command; an empty
// range writes nothing. buf serves as scratch space, so rebuilt content must have been flushed
// before. The header announces the full length in advance, so a failure part way leaves an
// incomplete command and the caller has to give up.
int DeltaFileReaderImpl::writeBasisLiteral(uint64_t from, uint64_t to, uint8_t* buf, size_t bufSize) {
    if (to <= from)
        return 0;
    uint8_t cmd[RS_MAX_COMMAND];
    size_t n = rsEncodeLiteral(cmd, to - from);
    if (fd_bio_write(reverseBio_, cmd, n) != 0) {
        API_ERRNO("fd_bio_write");
        return -2;
    }
    if (fd_seek(basis_, from) != 0) {
        API_ERRNO("fd_seek");
        return -2;
    }
    while (from < to) {
        if (r_.aborted())
            return -4;
        size_t k = to - from < bufSize ? size_t(to - from) : bufSize;
        ssize_t got = readFully(basis_, buf, k);
        if (got < 0 || size_t(got) != k) {
            if (got >= 0)
                errno = EIO;
            API_ERRNO("fd_read");
            return -2;
        }
        // Returns with the bytes either held in the ring or already written, so buf can be
        // refilled on the next turn.
        if (fd_bio_write(reverseBio_, buf, k) != 0) {
            API_ERRNO("fd_bio_write");
            return -2;
        }
        from += k;
    }
    return 0;
}

// Writes a delta that turns the new content back into the basis. Ranges the forward delta copied
// become copies out of the new content, and the gaps between them become literals read from the
// basis. For a 100-byte basis with bytes 20 to 70 copied to target 0, it writes literal 0 to 20,
// copy of 50 from offset 0, and literal 70 to 100.
int DeltaFileReaderImpl::doReversePatch(uint8_t* buf, size_t bufSize) {
    uint64_t basisSize;
    if (fd_stat(basis_, basisSize) != 0) {
        API_ERRNO("fd_stat");
        return -2;
    }
    if (fd_open_write(reversePath, reverse_) != 0) {
        API_ERRNO("fd_open_write");
        return -2;
    }
    fd_bio_load(reverseBio_, reverse_, rsChunkSize());

    std::map<uint64_t, Block> blocks;
    for (const Block& b : copies_)
        insertSameBlock(blocks, b);

    int rc = 0;
    uint8_t cmd[RS_MAX_COMMAND];
    rsPutBE32(cmd, RS_DELTA_MAGIC);
    if (fd_bio_write(reverseBio_, cmd, 4) != 0) {
        API_ERRNO("fd_bio_write_int<uint32_t>");
        rc = -2;
    }
    uint64_t b = 0;
    for (auto it = blocks.begin(); rc == 0 && it != blocks.end(); ++it) {
        const Block& blk = it->second;
        rc = writeBasisLiteral(b, blk.basisOffset, buf, bufSize);
        if (rc != 0)
            break;
        // The roles are swapped: the source of this copy is the block's place in the new content,
        // while its place in the basis follows from the order of the commands.
        size_t n = rsEncodeCopy(cmd, blk.targetOffset, blk.length);
        if (fd_bio_write(reverseBio_, cmd, n) != 0) {
            API_ERRNO("fd_bio_write");
            rc = -2;
            break;
        }
        b = blk.basisOffset + blk.length;
    }
    // The tail after the last block; with no blocks at all, this is the whole basis.
    if (rc == 0)
        rc = writeBasisLiteral(b, basisSize, buf, bufSize);
    if (rc == 0) {
        // A single zero byte closes the command stream.
        cmd[0] = 0;
        if (fd_bio_write(reverseBio_, cmd, 1) != 0) {
            API_ERRNO("fd_bio_write");
            rc = -2;
        }
    }
    // The ring still holds the tail of the file: a failed flush or close
    // leaves a truncated reverse delta and must not pass as success.
    if (fd_bio_flush(reverseBio_) != 0) {
        if (rc == 0) {
            API_ERRNO("fd_bio_write");
            rc = -2;
        }
    }
    fd_bio_unload(reverseBio_);
    // The close result counts only if nothing failed before, so the first error is the one
    // returned.
    if (fd_close(reverse_) != 0 && rc == 0) {
        API_ERRNO("fd_close");
        rc = -2;
    }
    return rc;
}

int DeltaFileReaderImpl::readFile() {
    if (deltaPath.empty() || basisPath.empty()) {
        std::fprintf(stderr, "api (%d): invalid arguments (basis_file = '%s', patch_file = '%s'\n", __LINE__,
                     basisPath.c_str(), deltaPath.c_str());
        return -1;
    }
    // State of an earlier pass is dropped, so the same reader can run again.
    copies_.clear();
    target_ = 0;
    fill_ = 0;
    int rc = r_.begin() < 0 ? -3 : 0;
    if (rc == 0)
        rc = validateInput();
    uint8_t* buf = nullptr;
    if (rc == 0) {
        buf = static_cast<uint8_t*>(std::malloc(rsChunkSize()));
        if (!buf)
            rc = -2;
    }
    const bool wantReverse = !reversePath.empty();
    while (rc == 0) {
        if (r_.aborted()) {
            rc = -4;
            break;
        }
        PatchCommand cmd;
        bool isEnd;
        rc = readPatchCommand(deltaBio_, position_, cmd, isEnd);
        if (rc != 0)
            break;
        // The flush comes first because doReversePatch overwrites buf, which may still hold
        // rebuilt bytes. The reverse delta is written only if the handlers took all the content.
        if (isEnd) {
            rc = flushOutput(buf);
            if (rc == 0 && wantReverse)
                rc = doReversePatch(buf, rsChunkSize());
            break;
        }
        rc = doPatchCommand(cmd, buf, rsChunkSize());
        if (rc != 0)
            break;
        // Recorded only after the command succeeded, and before target_ moves on: after a 10-byte
        // literal, a copy of 30 bytes is stored with target offset 10 and target_ becomes 40.
        if (wantReverse && !cmd.literal)
            copies_.push_back(Block{cmd.offset, cmd.length, target_});
        target_ += cmd.length;
    }
    // Runs after failures too, including one in begin(), so that the handlers can finish; its own
    // failure does not replace an earlier code.
    if (r_.end() != 0 && rc == 0)
        rc = -3;
    fd_bio_unload(deltaBio_);
    fd_close(delta_);
    fd_close(basis_);
    std::free(buf);
    // Swapping with an empty vector gives the memory back, whereas clear() would keep the
    // capacity.
    std::vector<Block>().swap(copies_);
    return rc;
}

// The owner is still being constructed here, so the implementation just stores the reference and
// must not call into it yet.
DeltaFileReader::DeltaFileReader() : impl_(new DeltaFileReaderImpl(*this)) {}
DeltaFileReader::~DeltaFileReader() = default;

void DeltaFileReader::setFile(const ustring& deltaPath, const ustring& basisPath) {
    impl_->deltaPath = deltaPath;
    impl_->basisPath = basisPath;
}

// An empty path, the initial state, means that no reverse delta is written and no copies are
// recorded.
void DeltaFileReader::setReverseDeltaFile(const ustring& path) { impl_->reversePath = path; }

int DeltaFileReader::readFile() { return impl_->readFile(); }
