// The desktop application's record of one engine file notice, and the locked
// first-in-first-out lists of them that the engine supervisor fills and the
// status window drains. Unrelated to the engine's own file event.
#ifndef LOFTRA_LIBUI_FILE_EVENT_H
#define LOFTRA_LIBUI_FILE_EVENT_H

#include <cstdint>
#include <list>
#include <mutex>

#include "ustring.h"

struct FileEvent {
    // Origin bits or-ed with the kind of change.
    enum : int32_t {
        kLocal = 0x10,
        kServer = 0x20,
        kModified = 0x1,
        kRemoved = 0x2,
        kRenamed = 0x4,  // `opt` holds the new path
    };

    int32_t action = 0;
    uint64_t session_id = 0;
    ustring path;    // inside the session's folder, as the engine sends it
    ustring opt;     // the second path of a rename, often empty
    ustring reason;  // a locked file's error text, else empty
    int32_t code = 0;  // a locked file's error code, else 0
    uint32_t report_time = 0;  // seconds since 1970
    bool is_dir = false;

    // Asymmetric: never across sessions; an empty right-hand path matches
    // every record of its session; otherwise path and opt must both match.
    // The other fields never take part.
    bool operator==(const FileEvent& key) const;
};

// One list of records in arrival order. No capacity limit: its consumer
// drains it. Every operation holds the list's own (non-recursive) mutex for
// its whole duration and copies records in and out; a sequence of calls is
// not atomic as a whole.
class FileEventQ2 {
public:
    FileEventQ2() = default;
    FileEventQ2(const FileEventQ2&) = delete;
    FileEventQ2& operator=(const FileEventQ2&) = delete;

    void push(const FileEvent& event);
    // 0 with the oldest record moved to `out`; -1 (out untouched) when empty.
    int pop(FileEvent& out);
    // The oldest record without removing it; false when empty.
    bool peekFirst(FileEvent& out);
    bool isEmpty();
    int numOfItem();
    // Whether a stored record equals `key` (stored record on the left).
    bool contains(const FileEvent& key);
    // Removes the oldest stored record equal to `key`; false only when the
    // list held records and none matched.
    bool remove(const FileEvent& key);
    // An empty `path` removes every record of the session; otherwise the
    // oldest record of that session and path whose opt is empty. False only
    // for a non-empty path when the list held records and none matched.
    bool remove(uint64_t session_id, const ustring& path);
    void clear();

private:
    std::mutex m_lock;
    std::list<FileEvent> m_events;
};

#endif
