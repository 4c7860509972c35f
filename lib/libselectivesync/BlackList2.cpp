// BlackList2: the locked filter wrapper and the table of system filters.
#include "BlackList2.h"

#include <iterator>
#include <map>
#include <tuple>

namespace {

// Guards one set of filter rules per object with a mutex and keeps a process-wide table of such
// objects keyed by version. Load replaces the rules and notes whether reading worked; the path and
// size tests look at that flag before they consult the rules. Rule edits run between GetFilter,
// which returns with the mutex held, and ReturnFilter, because the insert and remove methods take
// no lock themselves.
inline unsigned char Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

bool EqualNoCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (Fold(static_cast<unsigned char>(*a)) != Fold(static_cast<unsigned char>(*b))) return false;
    }
    // The loop stops at the first terminator, so the strings match only if both ended there: "Doc"
    // against "docs" compares the terminator with 's' and gives false.
    return *a == *b;
}

// Never freed: entries must outlive every thread that still holds a pointer
// to one at process exit.
std::map<int, BlackList2>& SystemTable() {
    static std::map<int, BlackList2>* table = new std::map<int, BlackList2>();
    return *table;
}

BlackList2* Entry(int version) {
    // emplace leaves an existing entry alone and otherwise builds an empty one in place. Map nodes
    // never move, so the returned pointer stays valid as more versions are added.
    return &SystemTable().emplace(std::piecewise_construct, std::forward_as_tuple(version), std::forward_as_tuple())
                .first->second;
}

int InsertText(value_type_string_set* set, const ustring& text) {
    if (text.empty()) return -1;
    // A duplicate counts as success: inserting "TMP" when "tmp" is present returns 0 and leaves
    // the set unchanged.
    if (BlackList2::StringSetValueExist(set, text.c_str())) return 0;
    return vt_string_set_insert(set, text.c_str()) == 0 ? 0 : -1;
}

int AssignChars(char** field, const ustring& text) {
    return vt_string_assign(field, text.c_str()) == 0 ? 0 : -1;
}

}  // namespace

BlackList2::BlackList2() : load_failed_(false) {
    filter_init(&filter_);
}

BlackList2::BlackList2(const BlackList2& other) : load_failed_(false) {
    std::lock_guard<std::mutex> own(mutex_);
    // Held for the whole copy, so the source's rules and its load flag are taken from the same
    // state.
    std::lock_guard<std::mutex> source(other.mutex_);
    filter_init(&filter_);
    if (filter_copy(&filter_, &other.filter_) != 0) {
        // Out of memory: a half copy must not pass for the source's rules.
        filter_destroy(&filter_);
        filter_init(&filter_);
        load_failed_ = true;
        return;
    }
    // The flag travels with the rules; without it, a copy of a filter that failed to load would
    // start passing paths.
    load_failed_ = other.load_failed_;
}

BlackList2& BlackList2::operator=(const BlackList2& other) {
    // Needed for more than speed: on self-assignment the two guards would lock the same
    // non-recursive mutex, and the destroy below would wipe the source.
    if (this == &other) return *this;
    std::lock_guard<std::mutex> own(mutex_);
    std::lock_guard<std::mutex> source(other.mutex_);
    // The old rules go before the copy is attempted, so a failed copy cannot bring them back; the
    // target then ends up empty and marked as failed.
    filter_destroy(&filter_);
    filter_init(&filter_);
    if (filter_copy(&filter_, &other.filter_) != 0) {
        filter_destroy(&filter_);
        filter_init(&filter_);
        load_failed_ = true;
    } else {
        load_failed_ = other.load_failed_;
    }
    return *this;
}

BlackList2::~BlackList2() {
    std::lock_guard<std::mutex> lock(mutex_);
    filter_destroy(&filter_);
}

BlackList2* BlackList2::getInstance(int version, int mode) {
    std::map<int, BlackList2>& table = SystemTable();
    if (mode & INSTANCE_EXACT) return Entry(version);
    // upper_bound finds the first newer entry, so the one before it is the answer. With entries 0,
    // 5 and 7, version 6 lands on 7 and steps back to 5, while version 7 lands on the end and
    // steps back to 7.
    auto it = table.upper_bound(version);
    if (it != table.begin()) return &std::prev(it)->second;
    // Reached when the table is empty or holds only newer versions. This can add an entry, so even
    // a lookup without INSTANCE_EXACT may change the table.
    return Entry(0);
}

int BlackList2::Load(const ustring& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    filter_destroy(&filter_);
    filter_init(&filter_);
    int rc = filter_read(&filter_, path.c_str());
    // Whatever a failed read left in filter_ no longer matters to the tests, which stop at this
    // flag.
    load_failed_ = rc != 0;
    return rc == 0 ? 0 : -1;
}

int BlackList2::Write(const ustring& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return filter_write(&filter_, path.c_str()) == 0 ? 0 : -1;
}

void BlackList2::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    filter_destroy(&filter_);
    filter_init(&filter_);
    load_failed_ = false;
}

void BlackList2::Destroy() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Unlike Clear, no filter_init follows, so later use of the object relies on the state
    // filter_destroy leaves behind.
    filter_destroy(&filter_);
    load_failed_ = false;
}

Filter* BlackList2::GetFilter() {
    // Stays locked after the return. The same thread must call ReturnFilter exactly once, and
    // calling a test, Load or Write on this object before that would lock the mutex twice.
    mutex_.lock();
    return &filter_;
}

void BlackList2::ReturnFilter() { mutex_.unlock(); }

int BlackList2::TestFilePath(const ustring& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (load_failed_) return FILTER_PATH_UNUSABLE;
    // The second argument tells files from directories: 0 here, 1 in TestDirectoryPath.
    return filter_test_path(&filter_, 0, path.c_str());
}

int BlackList2::TestDirectoryPath(const ustring& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (load_failed_) return FILTER_PATH_UNUSABLE;
    return filter_test_path(&filter_, 1, path.c_str());
}

int BlackList2::TestFileSize(uint64_t size) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The size tests give the same code as the path tests after a failed load, so a caller that
    // checks only sizes is also turned away.
    if (load_failed_) return FILTER_PATH_UNUSABLE;
    return filter_test_file_size(&filter_, size);
}

int BlackList2::TestFullPathSize(uint64_t length) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (load_failed_) return FILTER_PATH_UNUSABLE;
    return filter_test_full_path_size(&filter_, length);
}

bool BlackList2::LoadFailed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return load_failed_;
}

int BlackList2::InsertFilter(VersionSection* section, int major, int minor) {
    section->major = major;
    section->minor = minor;
    return 0;
}

int BlackList2::InsertFilter(CommonSection* section, FilterKey key, uint64_t value) {
    switch (key) {
    case MAX_LENGTH: section->max_length = value; return 0;
    case MAX_PATH: section->max_path = value; return 0;
    // All sections share one key enum, so a key meant for another, such as MAX_SIZE here, is
    // refused with the section untouched.
    default: return -1;
    }
}

int BlackList2::InsertFilter(FileSection* section, FilterKey key, uint64_t value) {
    if (key != MAX_SIZE) return -1;
    section->max_size = value;
    return 0;
}

int BlackList2::InsertFilter(CommonSection* section, FilterKey key, const ustring& text) {
    switch (key) {
    // The characters are one string, not a set, so the empty and duplicate checks of InsertText do
    // not apply and an empty text is passed on.
    case BLACK_CHAR: return AssignChars(&section->black_char, text);
    case BLACK_PREFIX: return InsertText(&section->black_prefix, text);
    case BLACK_SUFFIX: return InsertText(&section->black_suffix, text);
    case BLACK_NAME: return InsertText(&section->black_name, text);
    case BLACK_DIR_PREFIX: return InsertText(&section->black_dir_prefix, text);
    default: return -1;
    }
}

int BlackList2::InsertFilter(FileSection* section, FilterKey key, const ustring& text) {
    switch (key) {
    case BLACK_CHAR: return AssignChars(&section->black_char, text);
    case BLACK_PREFIX: return InsertText(&section->black_prefix, text);
    case BLACK_SUFFIX: return InsertText(&section->black_suffix, text);
    case BLACK_NAME: return InsertText(&section->black_name, text);
    case BLACK_EXT: return InsertText(&section->black_ext, text);
    case BLACK_GLOB: return InsertText(&section->black_glob, text);
    default: return -1;
    }
}

int BlackList2::InsertFilter(DirectorySection* section, FilterKey key, const ustring& text) {
    switch (key) {
    case BLACK_CHAR: return AssignChars(&section->black_char, text);
    case BLACK_PREFIX: return InsertText(&section->black_prefix, text);
    case BLACK_SUFFIX: return InsertText(&section->black_suffix, text);
    case BLACK_NAME: return InsertText(&section->black_name, text);
    // Extension and glob keys end here, as they are taken only by the file section.
    default: return -1;
    }
}

int BlackList2::RemoveFilter(CommonSection* section, FilterKey key, const ustring& text) {
    switch (key) {
    case BLACK_PREFIX: return vt_string_set_remove(&section->black_prefix, text.c_str());
    case BLACK_SUFFIX: return vt_string_set_remove(&section->black_suffix, text.c_str());
    // Removal matches exact bytes while insertion folds case. If "TMP" was skipped because "tmp"
    // was present, removing "TMP" returns 0 and "tmp" stays.
    case BLACK_NAME: return vt_string_set_remove(&section->black_name, text.c_str());
    case BLACK_DIR_PREFIX: return vt_string_set_remove(&section->black_dir_prefix, text.c_str());
    default: return -1;
    }
}

int BlackList2::RemoveFilter(FileSection* section, FilterKey key, const ustring& text) {
    switch (key) {
    case BLACK_PREFIX: return vt_string_set_remove(&section->black_prefix, text.c_str());
    case BLACK_SUFFIX: return vt_string_set_remove(&section->black_suffix, text.c_str());
    case BLACK_NAME: return vt_string_set_remove(&section->black_name, text.c_str());
    case BLACK_EXT: return vt_string_set_remove(&section->black_ext, text.c_str());
    case BLACK_GLOB: return vt_string_set_remove(&section->black_glob, text.c_str());
    default: return -1;
    }
}

int BlackList2::StringSetValueExist(const value_type_string_set* set, const char* text) {
    // A linear scan, repeated for each text inserted into a set. Only A to Z are folded, so
    // accented letters in UTF-8 must match byte for byte.
    for (uint32_t i = 0; i < set->count; ++i) {
        if (EqualNoCase(set->items[i], text)) return 1;
    }
    return 0;
}
