// Reading the event record stream; see record-stream.h.
#include "record-stream.h"

#include <string.h>

namespace kfs {
namespace {

uint16_t Read16(const char* p) {
    uint16_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

uint32_t TypeWordOf(const char* record) {
    uint32_t v;
    memcpy(&v, record, sizeof v);
    return v;
}

// Walks the arguments by their length fields. For a record of "/a" with time and mode, off goes 8,
// 15, 27, 35; the end mark there gives 37.
long RecordLength(const char* data, size_t available) {
    // Four bytes are enough to refuse an unknown type before the rest has arrived.
    if (available < 4) return kIncomplete;
    const uint32_t type = TypeWordOf(data) & kTypeMask;
    if (type > FSE_XATTR_REMOVED && type != FSE_EVENTS_DROPPED) return kInvalid;
    size_t off = 8;
    for (;;) {
        if (available < off + 2) return kIncomplete;
        const uint16_t kind = Read16(data + off);
        // Tested before the range check, since the end mark has no length and lies above
        // kLastArgKind.
        if (kind == FSE_ARG_DONE) return static_cast<long>(off + 2);
        if (kind == 0 || kind > kLastArgKind) return kInvalid;
        if (available < off + 4) return kIncomplete;
        const uint16_t len = Read16(data + off + 2);
        if (len > kMaxArgumentLength) return kInvalid;
        // The payload may reach past available; the check at the top of the loop catches that
        // before the next read.
        off += 4 + len;
    }
}

RecordPaths PathsOf(const char* record, size_t length) {
    RecordPaths out;
    size_t off = 8;
    while (off + 2 <= length) {
        const uint16_t kind = Read16(record + off);
        if (kind == FSE_ARG_DONE || off + 4 > length) break;
        const uint16_t len = Read16(record + off + 2);
        if (off + 4 + len > length) break;
        if (kind == FSE_ARG_STRING && out.count < 2) {
            // strnlen bounds the text by its length field, as the payload need not contain a NUL.
            const char* text = record + off + 4;
            (out.count == 0 ? out.first : out.second).assign(text, strnlen(text, len));
            ++out.count;
        }
        off += 4 + len;
    }
    return out;
}

}  // namespace kfs
