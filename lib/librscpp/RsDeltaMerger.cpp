// Merging a chain of rsync deltas: see RsDeltaMerger.h.
#include "RsDeltaMerger.h"

#include <errno.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "RsFormat.h"

// Merges a chain of deltas in three passes, all run by mergeDeltas(). validateInput() opens each
// delta and checks its magic, and constructDeltaInput() then tabulates its commands with the
// offsets they produce. translateCommand() traces the last delta's commands back through those
// tables until only literals and copies from the first basis remain in merged_.
// writeMergedCommandsIntoFile() encodes that list and fetches literal bytes from the delta files,
// so the inputs must stay open until it is done. The first non-zero code stops the passes that
// follow, and the inputs are closed either way.
#define API_ERRNO(call) \
    std::fprintf(stderr, "api (%d): " call ": %s (%d)\n", __LINE__, std::strerror(errno), errno)

// Also runs for inputs that mergeDeltas() has already closed or never opened, so both calls must
// tolerate that. The buffer goes before the descriptor it was loaded with.
DeltaInput::~DeltaInput() {
    fd_bio_unload(bio);
    fd_close(fd);
}

DeltaMerger::~DeltaMerger() = default;

// Push order is chain order: each delta must follow the one whose result it was made against. The
// file is not opened until the merge.
void DeltaMerger::pushDelta(const ustring& path) {
    inputs_.emplace_back(new DeltaInput());
    inputs_.back()->path = path;
}

int DeltaMerger::validateInput() {
    for (auto& in : inputs_) {
        if (fd_open_read(in->path, in->fd) != 0) {
            // API_ERRNO joins its argument to the format by literal concatenation, so it accepts
            // only a string literal, and a '%' in it would be taken as a conversion.
            API_ERRNO("fd_open_read");
            return -2;
        }
        fd_bio_load(in->bio, in->fd, rsChunkSize());
        uint8_t m[4];
        if (fd_bio_read(in->bio, m, 4) != 0) {
            API_ERRNO("fd_bio_read<int>");
            return -2;
        }
        uint32_t magic = rsGetBE32(m);
        if (magic != RS_DELTA_MAGIC) {
            std::fprintf(stderr, "api (%d): invalid patch1 (%x)\n", __LINE__, magic);
            return -5;
        }
        // Counting starts after the four magic bytes, which is why writeLiteralCommand() adds 4
        // when it seeks.
        in->position = 0;
    }
    return 0;
}

// Builds the lookup table for one delta: commands of length 100, 50 and 30 give starts 0, 100 and
// 150 and a total of 180. The starts never decrease, which the binary search in translateCommand()
// depends on.
int DeltaMerger::constructDeltaInput(DeltaInput& in, uint8_t* buf, size_t bufSize) {
    in.total = 0;
    for (;;) {
        PatchCommand cmd;
        bool isEnd;
        int rc = readPatchCommand(in.bio, in.position, cmd, isEnd);
        if (rc != 0)
            return rc;
        if (isEnd)
            return 0;
        // Untrusted lengths: a result longer than 2^64 bytes cannot be
        // indexed and no real basis could back it.
        if (cmd.length > UINT64_MAX - in.total) {
            std::fprintf(stderr, "api (%d): command length overflows: %llu\n", __LINE__,
                         (unsigned long long)cmd.length);
            return -2;
        }
        in.starts.push_back(in.total);
        in.commands.push_back(cmd);
        in.total += cmd.length;
        if (cmd.literal) {
            // Literal data lies between the commands, so it has to be read past to reach the next
            // one. It is dropped here and read again when the output is written.
            uint64_t left = cmd.length;
            while (left > 0) {
                size_t k = left < bufSize ? size_t(left) : bufSize;
                if (fd_bio_read(in.bio, buf, k) != 0) {
                    // A file that ends early may leave errno at 0, which would print as success.
                    if (errno == 0)
                        errno = EIO;
                    API_ERRNO("fd_bio_read");
                    std::fprintf(stderr, "api (%d): fd_bio_read: offset = %llu, length = %zu\n", __LINE__,
                                 (unsigned long long)in.position, k);
                    return -2;
                }
                // Must match the bytes consumed, or the positions of all later literals in this
                // delta would be wrong.
                in.position += k;
                left -= k;
            }
        }
    }
}

// Replaces a copy from the previous delta's result with the commands that produced that range,
// appended in order. With previous commands of length 100 and 50, a copy of 40 bytes at offset 80
// becomes 20 bytes from offset 80 of the first and 20 from the start of the second. Each piece is
// then resolved one delta further back, so recursion is no deeper than the chain.
int DeltaMerger::translateCommand(const MergedDeltaCommand& cmd, std::vector<MergedDeltaCommand>& output,
                                  int32_t index) {
    // A literal holds its own data, and a copy in delta 0 already refers to the first basis.
    if (cmd.literal || index == 0) {
        output.push_back(cmd);
        return 0;
    }
    const DeltaInput& prev = *inputs_[size_t(index) - 1];
    if (cmd.length == 0)
        return 0;
    // Compared by subtraction because offset + length could wrap. Passing also means the previous
    // table is not empty and begins at 0, so the search below finds an entry and its - 1 cannot
    // underflow.
    if (cmd.offset >= prev.total || cmd.length > prev.total - cmd.offset) {
        std::fprintf(stderr, "api (%d): copy beyond the previous result: offset = %llu, length = %llu\n",
                     __LINE__, (unsigned long long)cmd.offset, (unsigned long long)cmd.length);
        return -6;
    }
    size_t j = size_t(std::upper_bound(prev.starts.begin(), prev.starts.end(), cmd.offset) -
                      prev.starts.begin()) - 1;
    uint64_t at = cmd.offset, left = cmd.length;
    while (left > 0) {
        if (j >= prev.commands.size())
            return -6;
        const PatchCommand& c = prev.commands[j];
        uint64_t within = at - prev.starts[j];
        // False for a zero-length command, which is skipped. After the first piece `within` is 0,
        // as `at` has reached the start of the next command.
        if (within < c.length) {
            uint64_t take = std::min(c.length - within, left);
            MergedDeltaCommand piece{c.offset + within, take, c.literal, index - 1};
            int rc = translateCommand(piece, output, index - 1);
            if (rc != 0)
                return rc;
            at += take;
            left -= take;
        }
        ++j;
    }
    return 0;
}

int DeltaMerger::writeHeader(fd_bio_t& bio) {
    uint8_t m[4];
    rsPutBE32(m, RS_DELTA_MAGIC);
    if (fd_bio_write(bio, m, 4) != 0) {
        API_ERRNO("fd_bio_write_int<uint32_t>");
        return -2;
    }
    return 0;
}

// Writes merged_[first, last) as one literal command; `length` must be the sum of the pieces,
// since it is encoded before any data. The pieces may come from different deltas.
int DeltaMerger::writeLiteralCommand(fd_bio_t& bio, size_t first, size_t last, uint64_t length, uint8_t* buf,
                                     size_t bufSize) {
    if (length == 0)
        return 0;
    uint8_t cmd[RS_MAX_COMMAND];
    size_t n = rsEncodeLiteral(cmd, length);
    if (fd_bio_write(bio, cmd, n) != 0) {
        API_ERRNO("fd_bio_write");
        return -2;
    }
    for (size_t i = first; i < last; ++i) {
        const MergedDeltaCommand& piece = merged_[i];
        if (piece.length == 0)
            continue;
        DeltaInput& in = *inputs_[size_t(piece.deltaIndex)];
        // Moves the descriptor directly, past the read buffer in in.bio; that is fine because
        // indexing has finished with it.
        if (fd_seek(in.fd, piece.offset + 4) != 0) {
            API_ERRNO("fd_seek");
            return -2;
        }
        uint64_t left = piece.length;
        while (left > 0) {
            size_t k = left < bufSize ? size_t(left) : bufSize;
            size_t got = 0;
            // A read may return less than asked, so it repeats until the chunk is full; 0 means
            // the file ended early and is reported as EIO.
            while (got < k) {
                ssize_t rc = fd_read(in.fd, buf + got, k - got);
                if (rc <= 0) {
                    if (rc == 0)
                        errno = EIO;
                    API_ERRNO("fd_read");
                    return -2;
                }
                got += size_t(rc);
            }
            if (fd_bio_write(bio, buf, k) != 0) {
                API_ERRNO("fd_bio_write");
                return -2;
            }
            left -= k;
        }
    }
    return 0;
}

int DeltaMerger::writeCopyCommand(fd_bio_t& bio, const MergedDeltaCommand& command) {
    uint8_t cmd[RS_MAX_COMMAND];
    size_t n = rsEncodeCopy(cmd, command.offset, command.length);
    if (fd_bio_write(bio, cmd, n) != 0) {
        API_ERRNO("fd_bio_write");
        return -2;
    }
    return 0;
}

int DeltaMerger::writeEndCommand(fd_bio_t& bio) {
    uint8_t zero = 0;
    if (fd_bio_write(bio, &zero, 1) != 0) {
        API_ERRNO("fd_bio_write");
        return -2;
    }
    return 0;
}

// Adjacent literals are gathered into one run and written when a copy or the end follows: literals
// of 10 and 5 bytes before a copy become a single literal command of 15.
int DeltaMerger::writeMergedCommandsIntoFile() {
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(rsChunkSize()));
    if (!buf)
        return -2;
    fd_t out;
    if (fd_open_write(mergedPath_, out) != 0) {
        std::free(buf);
        return -2;
    }
    fd_bio_t bio;
    fd_bio_load(bio, out, rsChunkSize());
    int rc = writeHeader(bio);
    size_t litFirst = 0;
    uint64_t litLength = 0;
    bool litOpen = false;
    for (size_t i = 0; rc == 0 && i < merged_.size(); ++i) {
        const MergedDeltaCommand& c = merged_[i];
        if (c.literal) {
            if (!litOpen) {
                litOpen = true;
                litFirst = i;
                litLength = 0;
            }
            litLength += c.length;
            continue;
        }
        if (litOpen) {
            rc = writeLiteralCommand(bio, litFirst, i, litLength, buf, rsChunkSize());
            litOpen = false;
            if (rc != 0)
                break;
        }
        rc = writeCopyCommand(bio, c);
    }
    // A run at the very end has no copy after it to trigger the write.
    if (rc == 0 && litOpen)
        rc = writeLiteralCommand(bio, litFirst, merged_.size(), litLength, buf, rsChunkSize());
    if (rc == 0)
        rc = writeEndCommand(bio);
    // The ring holds the tail of the merged delta: a failed flush or close
    // means a truncated file, reported as such.
    if (fd_bio_flush(bio) != 0 && rc == 0) {
        API_ERRNO("fd_bio_write");
        rc = -2;
    }
    fd_bio_unload(bio);
    // The close comes first in the condition so that it happens even after an error, while the
    // earlier code is kept.
    if (fd_close(out) != 0 && rc == 0) {
        API_ERRNO("fd_close");
        rc = -2;
    }
    std::free(buf);
    return rc;
}

int DeltaMerger::mergeDeltas() {
    // Nothing to merge is a caller error, like the readers' empty paths.
    if (inputs_.empty())
        return -1;
    merged_.clear();
    int rc = validateInput();
    if (rc == 0) {
        uint8_t* buf = static_cast<uint8_t*>(std::malloc(rsChunkSize()));
        if (!buf)
            rc = -2;
        // All deltas are indexed before any translation, because a copy in the last one can lead
        // back through every table.
        for (size_t i = 0; rc == 0 && i < inputs_.size(); ++i)
            rc = constructDeltaInput(*inputs_[i], buf, rsChunkSize());
        std::free(buf);
    }
    if (rc == 0) {
        // Only the last delta's commands describe the final result; earlier deltas contribute just
        // the ranges these refer to.
        const int32_t last = int32_t(inputs_.size() - 1);
        const DeltaInput& in = *inputs_.back();
        for (size_t i = 0; rc == 0 && i < in.commands.size(); ++i) {
            const PatchCommand& c = in.commands[i];
            rc = translateCommand(MergedDeltaCommand{c.offset, c.length, c.literal, last}, merged_, last);
        }
    }
    if (rc == 0)
        rc = writeMergedCommandsIntoFile();
    // Reached on failure as well, and only after writing, which still reads literals through these
    // descriptors.
    for (auto& in : inputs_) {
        fd_bio_unload(in->bio);
        fd_close(in->fd);
    }
    return rc;
}
