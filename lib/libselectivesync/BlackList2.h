// BlackList2: a black-list filter (lf_filter.h) behind a mutex, shared by the
// engine's threads: one per backup folder, one per selective-sync profile,
// and the system filters in a process-wide table keyed by server version.
//
// A filter whose file failed to load does not pass paths: until the next
// successful Load, Clear or Destroy every test answers -1 (the code of a path
// the filter cannot take), so excluded files are never uploaded because a
// filter file was missing or broken.
//
// Thread safety: every operation takes the object's mutex except
// GetMajorVersion/GetMinorVersion and the InsertFilter/RemoveFilter family,
// which work on the record the caller holds between GetFilter and
// ReturnFilter. The mutex is not recursive: call nothing else on the same
// object while holding it. Copying locks the target, then the source.
#ifndef LOFTRA_BLACKLIST2_H
#define LOFTRA_BLACKLIST2_H

#include <cstdint>
#include <mutex>

#include "lf_filter.h"
#include "ustring.h"

class BlackList2 {
public:
    // Names a rule for InsertFilter and RemoveFilter.
    enum FilterKey {
        BLACK_CHAR = 0,        // string: Common, File, Directory insert
        BLACK_PREFIX = 1,      // set: Common, File, Directory insert; Common, File remove
        BLACK_SUFFIX = 2,      // set: as BLACK_PREFIX
        BLACK_NAME = 3,        // set: as BLACK_PREFIX
        BLACK_EXT = 4,         // set: File insert and remove
        BLACK_GLOB = 5,        // set: File insert and remove
        BLACK_DIR_PREFIX = 6,  // set: Common insert and remove
        MAX_LENGTH = 7,        // 64-bit: Common insert
        MAX_PATH = 8,          // 64-bit: Common insert
        MAX_SIZE = 9,          // 64-bit: File insert
    };

    // getInstance mode bit: the entry of exactly that version.
    static constexpr int INSTANCE_EXACT = 1;

    BlackList2();
    BlackList2(const BlackList2& other);
    BlackList2& operator=(const BlackList2& other);
    ~BlackList2();

    // The system filter for a server version: with INSTANCE_EXACT the entry of
    // that version (created empty when absent); otherwise the newest entry not
    // newer than version, or the entry of version 0 (created empty when
    // absent). Entries live until the process ends. The table has no lock: it
    // is filled at start-up before other threads ask.
    static BlackList2* getInstance(int version, int mode);

    // Empties the filter and reads the file. 0, or -1: the file is missing,
    // unreadable or broken, and the filter then excludes every path.
    int Load(const ustring& path);
    // Writes the filter atomically. 0, or -1 (errno says why).
    int Write(const ustring& path);
    // Empties the filter; an empty filter passes every path.
    void Clear();
    // Frees every rule; the filter behaves as empty and takes new rules.
    void Destroy();

    // Locks the filter and hands out its record; ReturnFilter unlocks it.
    Filter* GetFilter();
    void ReturnFilter();

    // 0 or a negative exclusion code of lf_filter.h; -1 also after a failed Load.
    int TestFilePath(const ustring& path) const;
    int TestDirectoryPath(const ustring& path) const;
    int TestFileSize(uint64_t size) const;
    int TestFullPathSize(uint64_t length) const;
    // True after a failed Load, until the next successful Load, Clear or Destroy.
    bool LoadFailed() const;

    int GetMajorVersion() const { return filter_.version.major; }
    int GetMinorVersion() const { return filter_.version.minor; }

    // Rule changes on a section of the record held through GetFilter.
    // 0, or -1 for a key the section does not take or when memory runs out.
    // A set entry equal to the text (ASCII case folded) is not added twice,
    // and an empty text is refused: it would match every name here but could
    // not be written to the file.
    int InsertFilter(VersionSection* section, int major, int minor);
    int InsertFilter(CommonSection* section, FilterKey key, uint64_t value);
    int InsertFilter(FileSection* section, FilterKey key, uint64_t value);
    int InsertFilter(CommonSection* section, FilterKey key, const ustring& text);
    int InsertFilter(FileSection* section, FilterKey key, const ustring& text);
    int InsertFilter(DirectorySection* section, FilterKey key, const ustring& text);
    // Removes the first entry equal byte for byte (0 also when none); -1 for a
    // key that is not a set of that section.
    int RemoveFilter(CommonSection* section, FilterKey key, const ustring& text);
    int RemoveFilter(FileSection* section, FilterKey key, const ustring& text);

    // 1 when the set holds an entry equal to text with ASCII case folded, else 0.
    static int StringSetValueExist(const value_type_string_set* set, const char* text);

private:
    Filter filter_;  // first, so the record and the object share an address
    mutable std::mutex mutex_;
    bool load_failed_;
};

#endif  // LOFTRA_BLACKLIST2_H
