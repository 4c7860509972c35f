// SourceStamp: what a regular file's content was read from, so that a later
// look at the path tells whether it still names that file unwritten.
#ifndef LOFTRA_CORE_SOURCESTAMP_H
#define LOFTRA_CORE_SOURCESTAMP_H

#include <sys/stat.h>

#include <ctime>

// Taken on the open file when the read began: any write or replacement
// since changes one of the fields compared (times to the nanosecond; ctime
// also moves on a write that restores the modification time). A plain
// record, copied by value; a new one is untaken and equal to none.
struct SourceStamp {
    bool taken = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime = {0, 0};
    struct timespec ctime = {0, 0};
    // The real-time clock just before the file was opened (not compared).
    struct timespec opened = {0, 0};

    static SourceStamp Of(const struct stat& st);
    bool Same(const SourceStamp& other) const;
};

#endif  // LOFTRA_CORE_SOURCESTAMP_H
