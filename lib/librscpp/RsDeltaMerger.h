// Merging a chain of rsync deltas into one, from the delta files alone:
// delta 0 was made against a basis, delta k against the result of applying
// delta k-1; the merged delta applied to the first basis gives the result of
// the last delta. No intermediate version is built: each output command is
// found by index lookups over the deltas' command tables, and only literal
// data is copied.
//
// mergeDeltas() results:
//    0  merged
//   -1  no delta was pushed
//   -2  a delta cannot be opened, read or positioned, the merged file cannot
//       be created or written (its final flush included), a work buffer
//       cannot be had, or a delta ends inside a command or before its END
//   -5  a delta's magic is wrong or it holds a reserved opcode
//   -6  a COPY reaches past the end of the previous delta's result
// The inputs are only read; the merged file stays on disk whatever the
// result. Runs on the calling thread, no locks; failures are reported on
// standard error, one line each.
#ifndef LOFTRA_RSDELTAMERGER_H
#define LOFTRA_RSDELTAMERGER_H

#include <cstdint>
#include <memory>
#include <vector>

#include "RsFileIO.h"
#include "RsFileReader.h"
#include "ustring.h"

// One delta of the chain with its command index.
struct DeltaInput {
    ustring path;
    fd_t fd;
    fd_bio_t bio;
    uint64_t position = 0;           // counted after the magic
    std::vector<uint64_t> starts;    // target offset at which each command starts
    std::vector<PatchCommand> commands;
    uint64_t total = 0;              // length of this delta's result

    ~DeltaInput();
};

// A command of the merged delta. COPY: a range of the first basis. LITERAL:
// literal data inside delta `deltaIndex`, offset counted after its magic.
struct MergedDeltaCommand {
    uint64_t offset;
    uint64_t length;
    bool literal;
    int32_t deltaIndex;
};

class DeltaMerger {
public:
    DeltaMerger() = default;
    ~DeltaMerger();
    DeltaMerger(const DeltaMerger&) = delete;
    DeltaMerger& operator=(const DeltaMerger&) = delete;

    void pushDelta(const ustring& path);
    void setMergedDelta(const ustring& path) { mergedPath_ = path; }
    int mergeDeltas();

private:
    int validateInput();
    int constructDeltaInput(DeltaInput& input, uint8_t* buf, size_t bufSize);
    int translateCommand(const MergedDeltaCommand& command, std::vector<MergedDeltaCommand>& output,
                         int32_t index);
    int writeMergedCommandsIntoFile();
    int writeHeader(fd_bio_t& bio);
    int writeLiteralCommand(fd_bio_t& bio, size_t first, size_t last, uint64_t length, uint8_t* buf,
                            size_t bufSize);
    int writeCopyCommand(fd_bio_t& bio, const MergedDeltaCommand& command);
    int writeEndCommand(fd_bio_t& bio);

    std::vector<std::unique_ptr<DeltaInput>> inputs_;
    std::vector<MergedDeltaCommand> merged_;
    ustring mergedPath_;
};

#endif  // LOFTRA_RSDELTAMERGER_H
