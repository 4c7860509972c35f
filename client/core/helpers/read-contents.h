// ReadContents: the MD4s of the contents this process read whole and sent,
// each under the full stamp of its file (device, inode, size, modification
// and change time to the nanosecond). A file whose stamp is still the one
// noted holds that content: every write, and every tool that sets a time
// back, moves the change time, which nothing outside the kernel can set.
// It spares the content check of an event that follows its own upload (a
// watcher reports one copy-in several times) a second read of the whole
// file.
//
// Only stamps whose times lay settled when the content was read are noted
// (see UploadRequest::ReadableInPlace): a write in the same clock tick would
// leave them as they were. Process memory only, at most kCapacity stamps,
// the oldest going first.
//
// Thread safety: every member may be called from any thread.
#ifndef LOFTRA_READ_CONTENTS_H
#define LOFTRA_READ_CONTENTS_H

#include <sys/stat.h>

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "SourceStamp.h"
#include "ustring.h"

class ReadContents {
public:
    static constexpr size_t kCapacity = 4096;

    static ReadContents& Instance();

    ReadContents() = default;
    ReadContents(const ReadContents&) = delete;
    ReadContents& operator=(const ReadContents&) = delete;

    // `md4` is the content read from the file `stamp` took.
    void Note(const SourceStamp& stamp, const ustring& md4);
    // Whether the file `st` describes is known to hold the content `md4`.
    bool Holds(const struct stat& st, const ustring& md4);

private:
    static std::string Key(const SourceStamp& stamp);

    std::mutex lock_;
    std::unordered_map<std::string, std::string> md4s_;
    std::deque<std::string> order_;
};

#endif  // LOFTRA_READ_CONTENTS_H
