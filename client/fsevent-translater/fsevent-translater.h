// KFSEventTranslater: turns file-system events, one at a time, into records
// of the event record stream (record-stream.h), written straight into the
// span the caller offers. A rename arrives as two halves (the old path, then
// the new path, joined by one cookie); the translator holds the first back
// and writes the pair as one FSE_RENAME record. A half that finds no partner
// becomes a created or removed record, by whether its path exists then: when
// the next event is no partner, or when the caller flushes it (after a short
// time-out and at stop).
//
// One thread uses a translator; it owns nothing but its cached half.
#ifndef LOFTRA_FSEVENT_TRANSLATER_H
#define LOFTRA_FSEVENT_TRANSLATER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Item flags of an event (the values of the platform's event stream, which
// the records' type words are defined from).
namespace fsevent_flags {
constexpr uint32_t kMustScanSubDirs = 0x1;
constexpr uint32_t kUserDropped = 0x2;
constexpr uint32_t kKernelDropped = 0x4;
constexpr uint32_t kItemCreated = 0x100;
constexpr uint32_t kItemRemoved = 0x200;
constexpr uint32_t kItemRenamed = 0x800;
constexpr uint32_t kItemModified = 0x1000;
constexpr uint32_t kItemFinderInfoMod = 0x2000;
constexpr uint32_t kItemChangeOwner = 0x4000;
constexpr uint32_t kItemIsFile = 0x10000;
constexpr uint32_t kItemIsDir = 0x20000;
constexpr uint32_t kItemIsSymlink = 0x40000;
constexpr uint32_t kItemKindMask = 0x70000;
}  // namespace fsevent_flags

struct FSEvent {
    enum Half { kNoRename, kRenameFrom, kRenameTo };
    uint32_t flags = 0;
    uint32_t reserved = 0;
    // Seconds since 1970 when the daemon received the event. Held in 64
    // bits like the record's own time field: a 32-bit count would wrap in
    // 2038 (signed) or 2106 (unsigned) and date records in 1901 or 1970.
    // Nothing in the detector orders by it, but the engine keeps it.
    int64_t time = 0;
    std::string path;
    // The rename cookie of a rename half: the two halves of one rename share it.
    uint64_t id = 0;
    Half half = kNoRename;
};

class KFSEventTranslater {
public:
    KFSEventTranslater() = default;
    KFSEventTranslater(const KFSEventTranslater&) = delete;
    KFSEventTranslater& operator=(const KFSEventTranslater&) = delete;

    // Zero, one or two records for `event` at the start of buffer, at most
    // `space` bytes: the bytes written (0 when the event was only held
    // back), or -1 when the space was too small; nothing then counts as
    // written and a held-back half is forgotten.
    int handleEvent(const FSEvent& event, char* buffer, size_t space);
    // Writes the held-back half as its created or removed record: the bytes
    // written, 0 when nothing is held, -1 when the space was too small.
    int flushCache(char* buffer, size_t space);
    bool hasCache() const { return cached_ != nullptr; }
    void dropCache() { cached_.reset(); }

    // One event as one record: the bytes written or -1 (the cache is then dropped).
    int writeEvent(const FSEvent& event, char* buffer, size_t space);
    void cache(const FSEvent& event) { cached_.reset(new FSEvent(event)); }
    int fallbackRename(const FSEvent& event, char* buffer, size_t space);

    // The type word a record of `event` carries.
    static uint32_t typeWord(const FSEvent& event);
    // Bytes of the record of one event with a path of pathLength bytes.
    static size_t recordSize(size_t pathLength) { return pathLength + 1 + 34; }

private:
    using RecordStep = int (KFSEventTranslater::*)(const FSEvent&, char*, size_t);
    using ArgumentStep = int (*)(const FSEvent&, char*, size_t);
    int writeHeader(const FSEvent& event, char* at, size_t space);
    int writeCachedPath(const FSEvent& event, char* at, size_t space);
    int writeEventBody(const FSEvent& event, char* at, size_t space);
    int writeDone(const FSEvent& event, char* at, size_t space);
    static int writeArguments(const FSEvent& event, char* at, size_t space);

    std::unique_ptr<FSEvent> cached_;
};

#endif  // LOFTRA_FSEVENT_TRANSLATER_H
