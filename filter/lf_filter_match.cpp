// The filter tests: path, size, full-path length, extended attribute, the
// '*' glob and the extension lists. They run for every event of every file,
// so they work on slices of the caller's path and never allocate; rule sets
// are scanned linearly in file order and the first failing rule decides.
#include <cstring>

#include "lf_filter.h"

namespace {

// Also the longest file name that filter_test_path takes; only folder components are cut into
// pieces.
const size_t kMaxComponent = 511;  // longer components are tested in pieces
// Bounds the folder part in bytes. For a file path it includes the last slash, and a longer one is
// refused as unusable.
const size_t kMaxFolderPart = 4095;

// Folds A to Z only, independent of the locale. Bytes of 128 and above pass unchanged, so accented
// letters in UTF-8 names compare exactly.
inline unsigned char Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

// Both sides must have length readable bytes; callers check the lengths first.
inline bool SameNoCase(const char* a, const char* b, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// name[0, length) equals the NUL-terminated entry, ASCII case folded.
bool EqualNoCase(const char* name, size_t length, const char* entry) {
    size_t i = 0;
    for (; i < length; ++i) {
        // The test for the entry's end comes first, so a name longer than the entry never reads
        // past its terminator.
        if (entry[i] == '\0' || Fold(static_cast<unsigned char>(name[i])) != Fold(static_cast<unsigned char>(entry[i])))
            return false;
    }
    // The entry must end where the name does: "tmp" doesn't equal the entry "tmpl".
    return entry[i] == '\0';
}

// Length of the entry when name begins with it, else -1.
long PrefixNoCase(const char* name, size_t length, const char* entry) {
    size_t i = 0;
    for (; entry[i] != '\0'; ++i) {
        // The entry sets the pace here, and i == length stops before reading past the slice, which
        // need not be NUL-terminated. An empty entry gives 0, which is a match, so callers must
        // test for >= 0 and not for non-zero.
        if (i == length || Fold(static_cast<unsigned char>(name[i])) != Fold(static_cast<unsigned char>(entry[i])))
            return -1;
    }
    return static_cast<long>(i);
}

bool AnyEqual(const value_type_string_set& set, const char* name, size_t length) {
    for (uint32_t i = 0; i < set.count; ++i) {
        if (EqualNoCase(name, length, set.items[i])) return true;
    }
    return false;
}

bool AnyPrefix(const value_type_string_set& set, const char* name, size_t length) {
    for (uint32_t i = 0; i < set.count; ++i) {
        if (PrefixNoCase(name, length, set.items[i]) >= 0) return true;
    }
    return false;
}

bool AnySuffix(const value_type_string_set& set, const char* name, size_t length) {
    for (uint32_t i = 0; i < set.count; ++i) {
        size_t entry_length = strlen(set.items[i]);
        // The length check must come first: for an entry longer than the name the start of the
        // tail would lie before the name.
        if (entry_length <= length && SameNoCase(name + length - entry_length, set.items[i], entry_length))
            return true;
    }
    return false;
}

bool HasAnyByte(const char* bytes, const char* name, size_t length) {
    // A null string means that the rule isn't set. The listed bytes are compared exactly, without
    // case folding, unlike the name rules.
    if (bytes == nullptr) return false;
    for (const char* b = bytes; *b != '\0'; ++b) {
        if (memchr(name, *b, length) != nullptr) return true;
    }
    return false;
}

// '*'-only glob over name[0, length): literal pieces between stars; a middle
// piece takes its first fit (enough for star-only patterns), the last piece
// must end at the end of the name.
bool GlobMatch(const char* name, size_t length, const char* pattern) {
    const char* star = strchr(pattern, '*');
    // Without a star the pattern is a plain name and must cover it whole.
    if (star == nullptr) return EqualNoCase(name, length, pattern);

    size_t first = static_cast<size_t>(star - pattern);
    // The piece before the first star is anchored at the start. It is empty for a pattern like
    // "*.tmp", which always passes here.
    if (first > length || !SameNoCase(name, pattern, first)) return false;
    size_t pos = first;
    const char* p = star;
    for (;;) {
        while (*p == '*') ++p;
        if (*p == '\0') return true;  // trailing star takes the rest
        const char* next = strchr(p, '*');
        if (next == nullptr) {
            size_t piece = strlen(p);
            // The last piece may use only bytes that earlier pieces left over. "ab*ba" doesn't
            // match "aba": pos is 2, one byte is left and the piece needs two. pos never exceeds
            // length, so the subtraction can't wrap.
            return length - pos >= piece && SameNoCase(name + length - piece, p, piece);
        }
        size_t piece = static_cast<size_t>(next - p);
        bool found = false;
        // Searches from the end of the previous piece, so the pieces keep their order and don't
        // overlap. For "report.bak.old" and "re*.b*old", ".b" is found at 6, pos becomes 8, and
        // "old" then fits the tail.
        for (size_t at = pos; at + piece <= length; ++at) {
            if (SameNoCase(name + at, p, piece)) {
                pos = at + piece;
                found = true;
                break;
            }
        }
        if (!found) return false;
        p = next;
    }
}

// The order decides which code is reported when several rules fail, and callers store the codes,
// so it must not be shuffled. max_length comes first; a name of exactly that length passes.
int CommonRules(const CommonSection& s, const char* name, size_t length) {
    if (s.max_length != 0 && length > s.max_length) return FILTER_COMMON_MAX_LENGTH;
    if (HasAnyByte(s.black_char, name, length)) return FILTER_COMMON_BLACK_CHAR;
    if (AnyEqual(s.black_name, name, length)) return FILTER_COMMON_BLACK_NAME;
    if (AnyPrefix(s.black_prefix, name, length)) return FILTER_COMMON_BLACK_PREFIX;
    if (AnySuffix(s.black_suffix, name, length)) return FILTER_COMMON_BLACK_SUFFIX;
    return 0;
}

// Same order as CommonRules without the length limit. FolderRules calls it only after the common
// rules have passed, so a name listed in both sections reports the common code.
int DirectoryRules(const DirectorySection& s, const char* name, size_t length) {
    if (HasAnyByte(s.black_char, name, length)) return FILTER_DIRECTORY_BLACK_CHAR;
    if (AnyEqual(s.black_name, name, length)) return FILTER_DIRECTORY_BLACK_NAME;
    if (AnyPrefix(s.black_prefix, name, length)) return FILTER_DIRECTORY_BLACK_PREFIX;
    if (AnySuffix(s.black_suffix, name, length)) return FILTER_DIRECTORY_BLACK_SUFFIX;
    return 0;
}

// The name after the last '.' that is not its first byte, or empty.
void ExtensionOf(const char* text, size_t length, const char** ext, size_t* ext_length) {
    // The scan stops before byte 0, so ".bashrc" has no extension. "a.tar.gz" stops at the dot at
    // index 5 and gives "gz" with length 2; "a." gives an empty one.
    for (size_t i = length; i > 1; --i) {
        if (text[i - 1] == '.') {
            *ext = text + i;
            *ext_length = length - i;
            return;
        }
    }
    *ext = text + length;
    *ext_length = 0;
}

// Globs are tried before whole names and extensions: "a.tmp" listed both as "*.tmp" and as
// extension "tmp" reports the glob code.
int FileRules(const FileSection& s, const char* name, size_t length) {
    if (HasAnyByte(s.black_char, name, length)) return FILTER_FILE_BLACK_CHAR;
    if (AnyPrefix(s.black_prefix, name, length)) return FILTER_FILE_BLACK_PREFIX;
    if (AnySuffix(s.black_suffix, name, length)) return FILTER_FILE_BLACK_SUFFIX;
    for (uint32_t i = 0; i < s.black_glob.count; ++i) {
        if (GlobMatch(name, length, s.black_glob.items[i])) return FILTER_FILE_BLACK_GLOB;
    }
    if (AnyEqual(s.black_name, name, length)) return FILTER_FILE_BLACK_NAME;
    const char* ext;
    size_t ext_length;
    ExtensionOf(name, length, &ext, &ext_length);
    // A name without extension is compared as an empty slice, which only an empty entry would
    // equal.
    if (AnyEqual(s.black_ext, ext, ext_length)) return FILTER_FILE_BLACK_EXT;
    return 0;
}

// Common then Directory rules on every folder component of text[0, length),
// from the root down; empty components are skipped.
int FolderRules(const Filter& f, const char* text, size_t length) {
    size_t i = 0;
    while (i < length) {
        if (text[i] == '/') {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < length && text[end] != '/') ++end;
        // A component of 600 bytes is tested as two names of 511 and 89 bytes, with prefix, suffix
        // and length rules applied to each piece by itself.
        for (size_t piece = i; piece < end; piece += kMaxComponent) {
            size_t piece_length = end - piece < kMaxComponent ? end - piece : kMaxComponent;
            int rc = CommonRules(f.common, text + piece, piece_length);
            if (rc == 0) rc = DirectoryRules(f.directory, text + piece, piece_length);
            if (rc != 0) return rc;
        }
        i = end;
    }
    return 0;
}

bool UnderDirPrefix(const value_type_string_set& set, const char* path, size_t length) {
    for (uint32_t i = 0; i < set.count; ++i) {
        long matched = PrefixNoCase(path, length, set.items[i]);
        // The match must end at a component border: the entry "/tmp" covers "/tmp" and "/tmp/x"
        // but not "/tmpfile". The equal-length test comes first, so path[matched] is read only
        // inside the path.
        if (matched >= 0 && (static_cast<size_t>(matched) == length || path[matched] == '/')) return true;
    }
    return false;
}

bool ListHasExtension(const value_type_string_set& set, const char* path) {
    const char* ext;
    size_t ext_length;
    ExtensionOf(path, strlen(path), &ext, &ext_length);
    for (uint32_t i = 0; i < set.count; ++i) {
        const char* entry = set.items[i];
        // "*" is compared exactly and stands for any path, even one without an extension; it isn't
        // a glob here, so "t*" would match only that literal extension.
        if (strcmp(entry, "*") == 0 || EqualNoCase(ext, ext_length, entry)) return true;
    }
    return false;
}

}  // namespace

int filter_test_path(const Filter* f, int is_dir, const char* path) {
    size_t length = strlen(path);
    // Runs on the full path before the format checks below, so a path under a listed folder gets
    // this code whatever its length.
    if (UnderDirPrefix(f->common.black_dir_prefix, path, length)) return FILTER_COMMON_BLACK_DIR_PREFIX;

    if (is_dir) return FolderRules(*f, path, length < kMaxFolderPart ? length : kMaxFolderPart);

    const char* last_slash = strrchr(path, '/');
    if (path[0] != '/' || last_slash == nullptr) return FILTER_PATH_UNUSABLE;
    // The folder part keeps its last slash: "/docs/a.txt" splits into 6 and 5 bytes. A file in the
    // root has a folder part of 1, in which FolderRules finds no component.
    size_t folder_length = static_cast<size_t>(last_slash - path) + 1;
    const char* name = last_slash + 1;
    size_t name_length = length - folder_length;
    if (folder_length > kMaxFolderPart || name_length > kMaxComponent) return FILTER_PATH_UNUSABLE;

    // The file's own name is judged before its folders, so a bad name inside a bad folder reports
    // the name's code. Within the folders the one nearest the root decides.
    int rc = CommonRules(f->common, name, name_length);
    if (rc == 0) rc = FileRules(f->file, name, name_length);
    if (rc == 0) rc = FolderRules(*f, path, folder_length);
    return rc;
}

int filter_test_file_size(const Filter* f, uint64_t size) {
    // A limit of 0 means none, and a file of exactly max_size passes.
    return (f->file.max_size != 0 && size > f->file.max_size) ? FILTER_FILE_MAX_SIZE : 0;
}

int filter_test_full_path_size(const Filter* f, uint64_t length) {
    // Kept apart from filter_test_path, which never looks at max_path; the caller supplies the
    // length and must make this test itself.
    return (f->common.max_path != 0 && length > f->common.max_path) ? FILTER_COMMON_MAX_PATH : 0;
}

int filter_test_ea(const Filter* f, const char* name) {
    return AnyEqual(f->ea.black_ea_name, name, strlen(name)) ? FILTER_EA_BLACK_EA_NAME : 0;
}

int filter_glob(const char* name, const char* pattern) {
    return GlobMatch(name, strlen(name), pattern) ? 0 : -1;
}

int white_list_test(const WhiteList* list, const char* path) {
    // An empty list matches nothing, so a white list that was never filled lets no path through.
    if (path == nullptr || path[0] == '\0' || list->white_ext.count == 0) return -1;
    return ListHasExtension(list->white_ext, path) ? 0 : -1;
}

int force_hash_extension_test(const ForceHashCheckList* list, const char* path) {
    if (path == nullptr || path[0] == '\0') return -1;
    // The path is checked before the list, so a null or empty path gives -1 even for an empty
    // list. Here "not listed" is 0 and "listed" is 1, unlike white_list_test, where 0 means
    // listed.
    if (list->force_hash_ext.count == 0) return 0;
    return ListHasExtension(list->force_hash_ext, path) ? 1 : 0;
}
