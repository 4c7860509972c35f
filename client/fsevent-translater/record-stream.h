// The event record stream that loftra-watch sends its clients and the
// engine's detector reads: records in the kernel's compact layout, all
// integers little-endian, one after the other with no separator:
//
//   type word (u32: bits 0-11 the type, bits 12-15 flags), pid (i32),
//   arguments (u16 kind, u16 length, payload), end mark 0xB33F (u16).
//
// This header holds the constants and the reader: RecordLength checks one
// record and RecordPaths takes its path arguments. Both take bytes from
// outside (a replay file), so they never read past `available`.
#ifndef LOFTRA_RECORD_STREAM_H
#define LOFTRA_RECORD_STREAM_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace kfs {

enum EventType : uint32_t {
    FSE_CREATE_FILE = 0,
    FSE_DELETE = 1,
    FSE_STAT_CHANGED = 2,
    FSE_RENAME = 3,
    FSE_CONTENT_MODIFIED = 4,
    FSE_EXCHANGE = 5,
    FSE_FINDER_INFO_CHANGED = 6,
    FSE_CREATE_DIR = 7,
    FSE_CHOWN = 8,
    FSE_XATTR_MODIFIED = 9,
    FSE_XATTR_REMOVED = 10,
    FSE_EVENTS_DROPPED = 999,
};

constexpr uint32_t kTypeMask = 0x0fff;
constexpr uint32_t kCombinedEvents = 0x1000;
constexpr uint32_t kContainsDroppedEvents = 0x2000;

enum ArgKind : uint16_t {
    FSE_ARG_STRING = 2,
    FSE_ARG_INT64 = 5,
    FSE_ARG_MODE = 10,
    FSE_ARG_FINFO = 12,
    FSE_ARG_DONE = 0xB33F,
};
constexpr uint16_t kLastArgKind = FSE_ARG_FINFO;
constexpr uint32_t kModeFolder = 0x4000;
// Longest argument payload a reader takes (the detector's limit too).
constexpr uint16_t kMaxArgumentLength = 4096;

// What RecordLength finds at the start of a span.
constexpr long kIncomplete = 0;
constexpr long kInvalid = -1;

// The byte length of the whole record at `data` (end mark included),
// kIncomplete when `available` ends inside it, kInvalid when it is not a
// record (unknown type or argument kind, an argument longer than
// kMaxArgumentLength).
long RecordLength(const char* data, size_t available);

// The first two string arguments of a whole, checked record (a rename
// has two); `count` says how many were found (0 to 2). A string is taken up
// to its first NUL.
struct RecordPaths {
    int count = 0;
    std::string first;
    std::string second;
};
RecordPaths PathsOf(const char* record, size_t length);

uint32_t TypeWordOf(const char* record);

}  // namespace kfs

#endif  // LOFTRA_RECORD_STREAM_H
