// Filter files: the rules that leave files and folders out of
// synchronisation, kept in the INI-like format of lf_filter_parser.h.
//
// Three kinds of file share the format: the black-list filter (`Filter`,
// lf_filter_schema), the white list of extensions (`WhiteList`,
// white_list_schema) and the force-hash-check list (`ForceHashCheckList`,
// force_hash_check_list_schema).
//
// Every test answers 0 (pass) or a negative exclusion code. Callers store the
// codes with filtered entries, so the numbers are part of the format:
// -(section * 256 + rule), see the FILTER_* constants below; -1 is a path the
// test cannot take. Tests never allocate.
//
// Plain functions on caller-owned records: no threads, no locks. Callers that
// share a record across threads lock around it (BlackList2 does).
#ifndef LOFTRA_LF_FILTER_H
#define LOFTRA_LF_FILTER_H

#include <cstdint>
#include <cstdio>

#include "lf_filter_parser.h"

struct VersionSection {
    int32_t major;
    int32_t minor;
};

// Rules on every path component.
struct CommonSection {
    char* black_char;                      // forbidden bytes
    value_type_string_set black_name;      // whole names
    value_type_string_set black_prefix;
    value_type_string_set black_suffix;
    value_type_string_set black_dir_prefix; // paths from the root, with the leading '/'
    uint64_t max_length;                   // longest component in bytes; 0 = no limit
    uint64_t max_path;                     // longest full path in bytes; 0 = no limit
};

// Rules on file names.
struct FileSection {
    char* black_char;
    value_type_string_set black_prefix;
    value_type_string_set black_suffix;
    value_type_string_set black_glob;      // '*'-only patterns
    value_type_string_set black_ext;       // extensions without the dot
    value_type_string_set black_name;
    uint64_t max_size;                     // largest file in bytes; 0 = no limit
};

// Rules on folder names.
struct DirectorySection {
    char* black_char;
    value_type_string_set black_name;
    value_type_string_set black_prefix;
    value_type_string_set black_suffix;
};

// Rules on extended-attribute names.
struct EASection {
    value_type_string_set black_ea_name;
};

struct Filter {
    VersionSection version;
    CommonSection common;
    FileSection file;
    DirectorySection directory;
    EASection ea;
};

struct WhiteList {
    int32_t major;
    int32_t minor;
    value_type_string_set white_ext;       // extensions without the dot, or "*"
};

struct ForceHashCheckList {
    int32_t major;
    int32_t minor;
    value_type_string_set force_hash_ext;  // extensions without the dot, or "*"
};

extern const parser_schema lf_filter_schema;
extern const parser_schema white_list_schema;
extern const parser_schema force_hash_check_list_schema;

// Exclusion codes: -(section * 256 + rule).
enum {
    FILTER_PATH_UNUSABLE = -1,
    FILTER_COMMON_BLACK_CHAR = -258,
    FILTER_COMMON_BLACK_PREFIX = -259,
    FILTER_COMMON_BLACK_SUFFIX = -260,
    FILTER_COMMON_BLACK_NAME = -261,
    FILTER_COMMON_BLACK_DIR_PREFIX = -264,
    FILTER_COMMON_MAX_LENGTH = -265,
    FILTER_COMMON_MAX_PATH = -266,
    FILTER_FILE_BLACK_CHAR = -514,
    FILTER_FILE_BLACK_PREFIX = -515,
    FILTER_FILE_BLACK_SUFFIX = -516,
    FILTER_FILE_BLACK_NAME = -517,
    FILTER_FILE_BLACK_EXT = -518,
    FILTER_FILE_BLACK_GLOB = -519,
    FILTER_FILE_MAX_SIZE = -523,
    FILTER_DIRECTORY_BLACK_CHAR = -770,
    FILTER_DIRECTORY_BLACK_PREFIX = -771,
    FILTER_DIRECTORY_BLACK_SUFFIX = -772,
    FILTER_DIRECTORY_BLACK_NAME = -773,
    FILTER_EA_BLACK_EA_NAME = -1029,
};

// Record lifecycle. init: version 0.0, no rules, limits 0; returns 0.
// destroy frees everything and leaves an empty record that init may reuse.
// copy makes the initialised dst an independent copy of src; -1 when out of
// memory (dst is then left empty).
int filter_init(Filter* f);
void filter_destroy(Filter* f);
int filter_copy(Filter* dst, const Filter* src);

// Reads a black-list filter file. 0 when it parsed cleanly, or carried
// unknown keys and declares version 1.1 or later; otherwise -1 with the record
// emptied. A caller must treat -1 as "rules unknown", never as "no rules".
int filter_read(Filter* f, const char* path);

// Writes the record to path atomically: a temporary file in the same folder,
// flushed and synced, then renamed over path. 0, or -1 on any failure (the old
// file is then untouched and no temporary file stays behind).
int filter_write(const Filter* f, const char* path);

// Writes the record in the fixed file layout. 0, or -1 when a write failed.
int filter_print(const Filter* f, FILE* stream);
// One set rule ("key = "a", "b"\n"), written only when the set has items.
int print_string_set_rule(FILE* stream, const char* key, const value_type_string_set* set);
// One quoted, escaped string (at most 4095 bytes between the quotes).
int print_escaped_string(FILE* stream, const char* text);

// Path test: 0 or an exclusion code; is_dir 0 for a file path (which must
// begin with '/'), non-zero for a folder path.
int filter_test_path(const Filter* f, int is_dir, const char* path);
// -523 when max_size is set and size exceeds it, else 0.
int filter_test_file_size(const Filter* f, uint64_t size);
// -266 when max_path is set and length exceeds it, else 0.
int filter_test_full_path_size(const Filter* f, uint64_t length);
// -1029 when black_ea_name lists the name (ASCII case folded), else 0.
int filter_test_ea(const Filter* f, const char* name);

// '*'-only glob over the whole name, ASCII letters case-folded. 0 match, -1 not.
int filter_glob(const char* name, const char* pattern);

// Extension lists; read functions follow filter_read's acceptance rule.
int white_list_init(WhiteList* list);
void white_list_destroy(WhiteList* list);
int white_list_read(WhiteList* list, const char* path);
// 0 when the path's extension is listed (or "*" is), -1 otherwise, for an
// empty list and for a null or empty path.
int white_list_test(const WhiteList* list, const char* path);

int force_hash_check_list_init(ForceHashCheckList* list);
void force_hash_check_list_destroy(ForceHashCheckList* list);
int force_hash_check_list_read(ForceHashCheckList* list, const char* path);
// 1 when the extension is listed (or "*" is), 0 when not or the list is
// empty, -1 for a null or empty path.
int force_hash_extension_test(const ForceHashCheckList* list, const char* path);

#endif  // LOFTRA_LF_FILTER_H
