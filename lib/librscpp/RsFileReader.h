// File readers of the delta engine: one pass over a stream of content feeds
// the stream handlers of RsHandlers.h, so the same pass can copy, hash, sign
// and diff it.
//   SimpleFileReader  reads one local file (upload: MD4 + new signature +
//                     delta against the old signature in one read);
//   DeltaFileReader   rebuilds content from a basis and an rsync delta (a
//                     patch), optionally writing the reverse delta.
// A reader is configured, runs readFile() once on the calling thread and is
// destroyed with its handlers. The abort flag is owned by the caller and may
// be set from another thread; it is polled before each chunk.
//
// readFile() results:
//    0  done
//   -1  the source path, or the delta or basis path, is empty
//   -2  a file cannot be opened, read, positioned or written, a work buffer
//       cannot be had, or a delta ends inside a command or before its END
//   -3  a handler failed (its system error is on the error stack), including
//       the final write of a handler's output and the sync or close of a copy
//   -4  the abort flag was set
//   -5  a delta's magic is wrong or it holds a reserved opcode
// Files the handlers wrote stay on disk whatever the result; after a failure
// they are incomplete and the caller removes them. Failures are reported on
// standard error, one line each.
#ifndef LOFTRA_RSFILEREADER_H
#define LOFTRA_RSFILEREADER_H

#include <cstdint>
#include <memory>
#include <vector>

#include "RsFileIO.h"
#include "RsHandlers.h"
#include "ustring.h"

// One delta command. COPY: offset in the basis. LITERAL: position of its
// first data byte in the delta, counted after the 4-byte magic.
struct PatchCommand {
    uint64_t offset;
    uint64_t length;
    bool literal;
};

// A range a COPY made identical in basis and target.
struct Block {
    uint64_t basisOffset;
    uint64_t length;
    uint64_t targetOffset;
};

// Reads one command from a delta channel, advancing `position` by the bytes
// read. 0 with isEnd set at END; 0 with `command` filled otherwise; -2 when
// the delta ends inside the command; -5 for a reserved opcode. A LITERAL's
// data is left unread.
int readPatchCommand(fd_bio_t& bio, uint64_t& position, PatchCommand& command, bool& isEnd);

class FileReader {
public:
    FileReader();
    virtual ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    virtual int readFile() = 0;

    void setAbortFlag(int* flag) { abort_ = flag; }
    bool hasHandler() const;
    bool HasError(int32_t code) const { return errors_.HasError(code); }
    const ErrorStack& GetErrorStack() const { return errors_; }

    void pushCopyHandler(const ustring& path);
    void setMD4HashHandler(ustring& result);
    // blockLength 0 and strongLength outside 1..16 keep 2048 and 8.
    void setSignatureHandler(const ustring& path, uint32_t blockLength, uint32_t strongLength);
    // The same into `fd`, open for appending to an empty file; the handler
    // owns it from here on, also when reading never starts.
    void setSignatureHandler(int fd, uint32_t blockLength, uint32_t strongLength);
    // The same appended to `sink`, which must outlive readFile().
    void setSignatureHandler(std::string* sink, uint32_t blockLength, uint32_t strongLength);
    void setDeltaHandler(const ustring& deltaPath, const ustring& signaturePath);

    // Block length for signing content of `size` bytes: 128 up to 512 KiB,
    // then four times longer for every four times larger file, 8 MiB at most.
    static uint32_t getSuggestedBlockSize(uint64_t size);

protected:
    bool aborted() const;
    int begin();
    int update(const void* data, size_t n);
    int wait();
    int end();

    int* abort_ = nullptr;
    std::vector<std::unique_ptr<CopyHandler>> copies_;
    std::unique_ptr<MD4HashHandler> md4_;
    std::unique_ptr<SignatureHandler> sig_;
    std::unique_ptr<DeltaHandler> delta_;
    ErrorStack errors_;
};

class SimpleFileReader : public FileReader {
public:
    SimpleFileReader() = default;
    ~SimpleFileReader() override = default;

    void setFile(const ustring& path) { path_ = path; }
    // Reads these bytes instead of a file; they must outlive readFile().
    void setContent(const void* data, size_t size) {
        content_ = static_cast<const uint8_t*>(data);
        contentSize_ = size;
    }
    void pushCopyFile(const ustring& path) { pushCopyHandler(path); }
    void setHashString(ustring& result) { setMD4HashHandler(result); }
    void setSignature(const ustring& path, uint32_t blockLength, uint32_t strongLength) {
        setSignatureHandler(path, blockLength, strongLength);
    }
    void setSignature(int fd, uint32_t blockLength, uint32_t strongLength) {
        setSignatureHandler(fd, blockLength, strongLength);
    }
    void setSignature(std::string* sink, uint32_t blockLength, uint32_t strongLength) {
        setSignatureHandler(sink, blockLength, strongLength);
    }
    void setDelta(const ustring& deltaPath, const ustring& signaturePath) {
        setDeltaHandler(deltaPath, signaturePath);
    }
    uint64_t getProcessedSize() const { return processed_; }

    int readFile() override;

private:
    ustring path_;
    const uint8_t* content_ = nullptr;
    size_t contentSize_ = 0;
    uint64_t processed_ = 0;
};

class DeltaFileReaderImpl;

class DeltaFileReader : public FileReader {
public:
    DeltaFileReader();
    ~DeltaFileReader() override;

    void setFile(const ustring& deltaPath, const ustring& basisPath);
    void pushCopyFile(const ustring& path) { pushCopyHandler(path); }
    void setHashString(ustring& result) { setMD4HashHandler(result); }
    void setSignature(const ustring& path, uint32_t blockLength, uint32_t strongLength) {
        setSignatureHandler(path, blockLength, strongLength);
    }
    void setReverseDeltaFile(const ustring& path);

    int readFile() override;

private:
    friend class DeltaFileReaderImpl;
    std::unique_ptr<DeltaFileReaderImpl> impl_;
};

#endif  // LOFTRA_RSFILEREADER_H
