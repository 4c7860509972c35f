// The record writer and rename pairing; see fsevent-translater.h.
#include "fsevent-translater.h"

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "record-stream.h"

namespace {

using namespace fsevent_flags;

// memcpy rather than a cast, because the field after an odd-length path starts at an unaligned
// address. The bytes go out in host order.
void Put16(char* at, uint16_t v) { memcpy(at, &v, sizeof v); }
void Put32(char* at, uint32_t v) { memcpy(at, &v, sizeof v); }

// Writes kind, length and text. The length counts the closing NUL, so "/a" has length 3 and takes
// 7 bytes.
int WritePath(const FSEvent& event, char* at, size_t space) {
    const size_t len = event.path.size() + 1;
    // The argument's length field is 16 bits and the reader takes at most
    // kMaxArgumentLength: a longer path cannot be framed.
    if (len > kfs::kMaxArgumentLength || space < len + 4) return -1;
    Put16(at, kfs::FSE_ARG_STRING);
    Put16(at + 2, static_cast<uint16_t>(len));
    memcpy(at + 4, event.path.c_str(), len);
    return static_cast<int>(len + 4);
}

// The 12 bytes are 2 for the kind, 2 for the length and 8 for the 64-bit seconds.
int WriteTimeStamp(const FSEvent& event, char* at, size_t space) {
    if (space < 12) return -1;
    Put16(at, kfs::FSE_ARG_INT64);
    Put16(at + 2, 8);
    memcpy(at + 4, &event.time, 8);
    return 12;
}

// The mode carries just the folder bit; whatever is not a folder gets 0.
int WriteMode(const FSEvent& event, char* at, size_t space) {
    if (space < 8) return -1;
    Put16(at, kfs::FSE_ARG_MODE);
    Put16(at + 2, 4);
    Put32(at + 4, (event.flags & kItemIsDir) ? kfs::kModeFolder : 0);
    return 8;
}

// The kernel's records carry these too; ours leave them out.
int WriteNothing(const FSEvent&, char*, size_t) { return 0; }

}  // namespace

// An event can carry several item flags but a record has one type, so the first match in this
// order wins: created plus modified (0x1100) becomes FSE_CREATE_FILE. Rename comes first because
// pairing in handleEvent depends on it.
uint32_t KFSEventTranslater::typeWord(const FSEvent& event) {
    const uint32_t f = event.flags;
    if (f & kKernelDropped) return kfs::FSE_EVENTS_DROPPED;
    // Lost events below a folder do not replace the type; they add a flag above the type bits. A
    // created folder with kMustScanSubDirs gives 0x2007.
    const uint32_t flags = (f & (kMustScanSubDirs | kUserDropped)) ? kfs::kContainsDroppedEvents : 0;
    uint32_t type;
    if (f & kItemRenamed)
        type = kfs::FSE_RENAME;
    else if (f & kItemCreated)
        type = (f & kItemIsDir) ? kfs::FSE_CREATE_DIR : kfs::FSE_CREATE_FILE;
    else if (f & kItemRemoved)
        type = kfs::FSE_DELETE;
    else if (f & kItemModified)
        type = kfs::FSE_CONTENT_MODIFIED;
    else if (f & kItemFinderInfoMod)
        type = kfs::FSE_FINDER_INFO_CHANGED;
    else if (f & kItemChangeOwner)
        type = kfs::FSE_CHOWN;
    else
        type = kfs::FSE_XATTR_MODIFIED;
    return type | flags;
}

// Type word, then a pid of 0: events carry no process id.
int KFSEventTranslater::writeHeader(const FSEvent& event, char* at, size_t space) {
    if (space < 8) return -1;
    Put32(at, typeWord(event));
    Put32(at + 4, 0);
    return 8;
}

// Runs the steps in the order of the kernel's arguments, with the left-out ones writing nothing. A
// path of n bytes takes n + 25 bytes here; the header's 8 and the end mark's 2 make up the n + 35
// of recordSize.
int KFSEventTranslater::writeArguments(const FSEvent& event, char* at, size_t space) {
    static const ArgumentStep steps[] = {WritePath, WriteNothing /* file info */, WriteTimeStamp,
                                         WriteNothing /* dev */, WriteNothing /* ino */, WriteMode,
                                         WriteNothing /* uid */, WriteNothing /* gid */};
    size_t used = 0;
    for (ArgumentStep step : steps) {
        int n = step(event, at + used, space - used);
        if (n < 0) return -1;
        used += static_cast<size_t>(n);
    }
    return static_cast<int>(used);
}

// Puts the held-back half's arguments before the event's own, so a reader meets the old path as
// the first string. For anything but a rename, or with nothing held, it adds no bytes.
int KFSEventTranslater::writeCachedPath(const FSEvent& event, char* at, size_t space) {
    if ((typeWord(event) & kfs::kTypeMask) != kfs::FSE_RENAME || !cached_) return 0;
    int n = writeArguments(*cached_, at, space);
    // The half is used up once its bytes are written; on failure writeEvent drops it.
    if (n >= 0) cached_.reset();
    return n;
}

int KFSEventTranslater::writeEventBody(const FSEvent& event, char* at, size_t space) {
    return writeArguments(event, at, space);
}

int KFSEventTranslater::writeDone(const FSEvent&, char* at, size_t space) {
    if (space < 2) return -1;
    Put16(at, kfs::FSE_ARG_DONE);
    return 2;
}

// Each step gets the space the earlier ones left and checks it before writing, so space - used
// cannot wrap. Renaming "/a" to "/b" gives 8 + 27 + 27 + 2 = 64 bytes in one record. After a
// failure the buffer may hold part of a record, which the caller must ignore.
int KFSEventTranslater::writeEvent(const FSEvent& event, char* buffer, size_t space) {
    static const RecordStep steps[] = {&KFSEventTranslater::writeHeader, &KFSEventTranslater::writeCachedPath,
                                       &KFSEventTranslater::writeEventBody, &KFSEventTranslater::writeDone};
    size_t used = 0;
    for (RecordStep step : steps) {
        int n = (this->*step)(event, buffer + used, space - used);
        if (n < 0) {
            cached_.reset();
            return -1;
        }
        used += static_cast<size_t>(n);
    }
    return static_cast<int>(used);
}

int KFSEventTranslater::fallbackRename(const FSEvent& event, char* buffer, size_t space) {
    FSEvent lone = event;
    lone.half = FSEvent::kNoRename;
    struct stat st;
    // A symlink is tested itself with lstat, since access follows it and would report a dangling
    // link as gone.
    const bool exists = (event.flags & kItemIsSymlink) ? lstat(event.path.c_str(), &st) == 0
                                                       : access(event.path.c_str(), F_OK) == 0;
    // The rename flag must go, or typeWord would still say FSE_RENAME. The kind bits stay, so that
    // a folder still yields FSE_CREATE_DIR and the folder mode.
    lone.flags = (exists ? kItemCreated : kItemRemoved) | (event.flags & kItemKindMask);
    return writeEvent(lone, buffer, space);
}

int KFSEventTranslater::flushCache(char* buffer, size_t space) {
    if (!cached_) return 0;
    // Takes the half out of the cache before writing, so it is gone whether or not the write
    // succeeds.
    std::unique_ptr<FSEvent> lone(std::move(cached_));
    return fallbackRename(*lone, buffer, space);
}

// Example: the old half of cookie 7 is held and writes 0 bytes. The new half of cookie 7 then
// completes the pair. Had a half of cookie 8 come instead, the first would go out as created or
// removed and the new one would be held in its place.
int KFSEventTranslater::handleEvent(const FSEvent& event, char* buffer, size_t space) {
    const bool rename = (typeWord(event) & kfs::kTypeMask) == kfs::FSE_RENAME;
    size_t used = 0;
    if (cached_) {
        // The kernel queues both halves of one rename together, the old path
        // first, under one cookie.
        if (rename && cached_->half == FSEvent::kRenameFrom && event.half == FSEvent::kRenameTo &&
            cached_->id == event.id) {
            return writeEvent(event, buffer, space);
        }
        // The held half goes out before the current event, which keeps the records in order of
        // arrival.
        int n = flushCache(buffer, space);
        if (n < 0) return -1;
        used = static_cast<size_t>(n);
    }
    if (rename) {
        // A new-path half without its partner is held too, and later becomes a lone record through
        // flushCache.
        cache(event);
        return static_cast<int>(used);
    }
    int n = writeEvent(event, buffer + used, space - used);
    if (n < 0) return -1;
    return static_cast<int>(used + static_cast<size_t>(n));
}
