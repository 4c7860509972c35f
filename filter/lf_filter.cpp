// Filter records: the three schemas, record lifecycle, reading with the
// version rule for unknown keys, and the extension lists.
#include "lf_filter.h"

#include <cstddef>
#include <cstring>

// Pairs a key name with its value type and the byte offset of its field inside the section's own
// struct. The section entry adds the offset of that struct in the whole record, so record must be
// the type that the section offset points at.
#define LF_KEY(name, type, record, field) {name, type, offsetof(record, field)}

namespace {

// The number after each section offset is the count of keys listed below it and must be changed
// along with them. The *_selective_sync keys, like black_path_prefix_selective_sync, name the same
// field as their plain counterpart, so the tests know one rule and report one code for both
// spellings.
const section_schema kFilterSections[] = {
    {"Version", offsetof(Filter, version), 2,
     {LF_KEY("major", VALUE_TYPE_INT32, VersionSection, major),
      LF_KEY("minor", VALUE_TYPE_INT32, VersionSection, minor)}},
    {"Common", offsetof(Filter, common), 8,
     {LF_KEY("black_char", VALUE_TYPE_STRING, CommonSection, black_char),
      LF_KEY("black_prefix", VALUE_TYPE_STRING_SET, CommonSection, black_prefix),
      LF_KEY("black_suffix", VALUE_TYPE_STRING_SET, CommonSection, black_suffix),
      LF_KEY("black_name", VALUE_TYPE_STRING_SET, CommonSection, black_name),
      LF_KEY("black_dir_prefix", VALUE_TYPE_STRING_SET, CommonSection, black_dir_prefix),
      LF_KEY("black_path_prefix_selective_sync", VALUE_TYPE_STRING_SET, CommonSection, black_dir_prefix),
      LF_KEY("max_length", VALUE_TYPE_INT64, CommonSection, max_length),
      LF_KEY("max_path", VALUE_TYPE_INT64, CommonSection, max_path)}},
    {"File", offsetof(Filter, file), 10,
     {LF_KEY("black_char", VALUE_TYPE_STRING, FileSection, black_char),
      LF_KEY("black_prefix", VALUE_TYPE_STRING_SET, FileSection, black_prefix),
      LF_KEY("black_suffix", VALUE_TYPE_STRING_SET, FileSection, black_suffix),
      LF_KEY("black_glob", VALUE_TYPE_STRING_SET, FileSection, black_glob),
      LF_KEY("black_ext", VALUE_TYPE_STRING_SET, FileSection, black_ext),
      LF_KEY("black_ext_selective_sync", VALUE_TYPE_STRING_SET, FileSection, black_ext),
      LF_KEY("black_name", VALUE_TYPE_STRING_SET, FileSection, black_name),
      LF_KEY("black_name_selective_sync", VALUE_TYPE_STRING_SET, FileSection, black_name),
      LF_KEY("max_size", VALUE_TYPE_INT64, FileSection, max_size),
      LF_KEY("max_size_selective_sync", VALUE_TYPE_INT64, FileSection, max_size)}},
    {"Directory", offsetof(Filter, directory), 4,
     {LF_KEY("black_char", VALUE_TYPE_STRING, DirectorySection, black_char),
      LF_KEY("black_name", VALUE_TYPE_STRING_SET, DirectorySection, black_name),
      LF_KEY("black_prefix", VALUE_TYPE_STRING_SET, DirectorySection, black_prefix),
      LF_KEY("black_suffix", VALUE_TYPE_STRING_SET, DirectorySection, black_suffix)}},
    {"EA", offsetof(Filter, ea), 1,
     {LF_KEY("black_ea_name", VALUE_TYPE_STRING_SET, EASection, black_ea_name)}},
};

// WhiteList has no nested section structs, so both sections start at offset 0 and the key offsets
// alone lead to the fields.
const section_schema kWhiteListSections[] = {
    {"Version", 0, 2,
     {LF_KEY("major", VALUE_TYPE_INT32, WhiteList, major),
      LF_KEY("minor", VALUE_TYPE_INT32, WhiteList, minor)}},
    {"File", 0, 1, {LF_KEY("white_ext", VALUE_TYPE_STRING_SET, WhiteList, white_ext)}},
};

// Same flat layout as the white list: the section offset is 0 and each key offset counts from the
// start of ForceHashCheckList.
const section_schema kForceHashSections[] = {
    {"Version", 0, 2,
     {LF_KEY("major", VALUE_TYPE_INT32, ForceHashCheckList, major),
      LF_KEY("minor", VALUE_TYPE_INT32, ForceHashCheckList, minor)}},
    {"File", 0, 1, {LF_KEY("force_hash_ext", VALUE_TYPE_STRING_SET, ForceHashCheckList, force_hash_ext)}},
};

// Unknown keys are tolerated only from files that declare 1.1 or later: older
// readers must not silently drop rules they do not understand.
bool Accepted(int parse_result, int32_t major, int32_t minor) {
    // A clean parse passes whatever the version. With unknown keys the major number must be
    // exactly 1 and the minor above 0: 1.1 and 1.7 pass, while 1.0, 2.0 and a file without a
    // version, left at 0.0, are refused. Any other parse result fails.
    return parse_result == PARSE_OK || (parse_result == PARSE_UNKNOWN_KEYS && major == 1 && minor > 0);
}

// Four common sets, five file sets, three directory sets and one attribute set. A value larger
// than the list in SetsOf would leave null pointers at its end.
const int kSetCount = 13;

// Single list of the set fields, shared by filter_init and filter_destroy so that both cover the
// same ones. A new set in Filter belongs here, in filter_copy and in the schema; forgotten here,
// it would be neither initialised nor freed.
void SetsOf(Filter* f, value_type_string_set* sets[kSetCount]) {
    value_type_string_set* all[kSetCount] = {
        &f->common.black_name, &f->common.black_prefix, &f->common.black_suffix, &f->common.black_dir_prefix,
        &f->file.black_prefix, &f->file.black_suffix, &f->file.black_glob, &f->file.black_ext,
        &f->file.black_name, &f->directory.black_name, &f->directory.black_prefix,
        &f->directory.black_suffix, &f->ea.black_ea_name,
    };
    for (int i = 0; i < kSetCount; ++i) sets[i] = all[i];
}

}  // namespace

// The section count comes from the array itself, so sections can be added without touching this
// line; only the key counts inside them are kept by hand.
const parser_schema lf_filter_schema = {kFilterSections, sizeof kFilterSections / sizeof kFilterSections[0]};
const parser_schema white_list_schema = {kWhiteListSections,
                                         sizeof kWhiteListSections / sizeof kWhiteListSections[0]};
const parser_schema force_hash_check_list_schema = {kForceHashSections,
                                                    sizeof kForceHashSections / sizeof kForceHashSections[0]};

int filter_init(Filter* f) {
    // Zeroing comes first because filter_destroy may run halfway through the loop below and then
    // meets sets that were never initialised, besides the three black_char pointers. It also
    // overwrites old pointers, so a record in use must be destroyed before it is initialised
    // again.
    memset(f, 0, sizeof *f);
    value_type_string_set* sets[kSetCount];
    SetsOf(f, sets);
    for (value_type_string_set* set : sets) {
        if (vt_string_set_init(set, 0) != 0) {
            filter_destroy(f);
            return -1;
        }
    }
    return 0;
}

// Frees the three strings and the sets, then resets the numbers as well, so that no limit or
// version of the old rules outlives them.
void filter_destroy(Filter* f) {
    vt_string_destroy(&f->common.black_char);
    vt_string_destroy(&f->file.black_char);
    vt_string_destroy(&f->directory.black_char);
    value_type_string_set* sets[kSetCount];
    SetsOf(f, sets);
    for (value_type_string_set* set : sets) vt_string_set_destroy(set);
    f->version.major = 0;
    f->version.minor = 0;
    f->common.max_length = 0;
    f->common.max_path = 0;
    f->file.max_size = 0;
}

int filter_copy(Filter* dst, const Filter* src) {
    // Copying a record onto itself must stop here: a failure further down would destroy dst, and
    // with it the source.
    if (dst == src) return 0;
    dst->version = src->version;
    dst->common.max_length = src->common.max_length;
    dst->common.max_path = src->common.max_path;
    dst->file.max_size = src->file.max_size;
    // Strings and sets are copied one by one, since assigning the structs would leave both records
    // owning the same memory. The chain stops at the first failure, when dst holds a mix of new
    // and old rules; it is then emptied as a whole so that nobody tests against half a filter.
    bool ok = vt_string_copy(&dst->common.black_char, &src->common.black_char) == 0 &&
              vt_string_copy(&dst->file.black_char, &src->file.black_char) == 0 &&
              vt_string_copy(&dst->directory.black_char, &src->directory.black_char) == 0 &&
              vt_string_set_copy(&dst->common.black_name, &src->common.black_name) == 0 &&
              vt_string_set_copy(&dst->common.black_prefix, &src->common.black_prefix) == 0 &&
              vt_string_set_copy(&dst->common.black_suffix, &src->common.black_suffix) == 0 &&
              vt_string_set_copy(&dst->common.black_dir_prefix, &src->common.black_dir_prefix) == 0 &&
              vt_string_set_copy(&dst->file.black_prefix, &src->file.black_prefix) == 0 &&
              vt_string_set_copy(&dst->file.black_suffix, &src->file.black_suffix) == 0 &&
              vt_string_set_copy(&dst->file.black_glob, &src->file.black_glob) == 0 &&
              vt_string_set_copy(&dst->file.black_ext, &src->file.black_ext) == 0 &&
              vt_string_set_copy(&dst->file.black_name, &src->file.black_name) == 0 &&
              vt_string_set_copy(&dst->directory.black_name, &src->directory.black_name) == 0 &&
              vt_string_set_copy(&dst->directory.black_prefix, &src->directory.black_prefix) == 0 &&
              vt_string_set_copy(&dst->directory.black_suffix, &src->directory.black_suffix) == 0 &&
              vt_string_set_copy(&dst->ea.black_ea_name, &src->ea.black_ea_name) == 0;
    if (!ok) {
        filter_destroy(dst);
        return -1;
    }
    return 0;
}

// f must be initialised beforehand, because a refused file leads to filter_destroy on it.
int filter_read(Filter* f, const char* path) {
    int rc = parse(path, &lf_filter_schema, f);
    // parse fills the record directly, so the version is known only afterwards, and rules of a
    // refused file may already be in place. They are dropped below, and the record is set up again
    // for the next read.
    if (Accepted(rc, f->version.major, f->version.minor)) return 0;
    filter_destroy(f);
    filter_init(f);
    return -1;
}

int white_list_init(WhiteList* list) {
    list->major = 0;
    list->minor = 0;
    // The result is that of the set's initialisation, the only step here that can fail.
    return vt_string_set_init(&list->white_ext, 0);
}

void white_list_destroy(WhiteList* list) {
    list->major = 0;
    list->minor = 0;
    vt_string_set_destroy(&list->white_ext);
}

// Works like filter_read on an initialised list: the version is judged after parsing, and a
// refused file leaves no extensions and version 0.0.
int white_list_read(WhiteList* list, const char* path) {
    int rc = parse(path, &white_list_schema, list);
    if (Accepted(rc, list->major, list->minor)) return 0;
    white_list_destroy(list);
    white_list_init(list);
    return -1;
}

int force_hash_check_list_init(ForceHashCheckList* list) {
    list->major = 0;
    list->minor = 0;
    // As for the white list, success depends on the set alone; the version starts at 0.0, which
    // Accepted never takes together with unknown keys.
    return vt_string_set_init(&list->force_hash_ext, 0);
}

// Resets the version along with the set, so a later read can't be judged by the version of an
// earlier file.
void force_hash_check_list_destroy(ForceHashCheckList* list) {
    list->major = 0;
    list->minor = 0;
    vt_string_set_destroy(&list->force_hash_ext);
}

int force_hash_check_list_read(ForceHashCheckList* list, const char* path) {
    int rc = parse(path, &force_hash_check_list_schema, list);
    // A refused list ends up empty, and force_hash_extension_test answers 0 for an empty list. The
    // -1 returned here is thus the only sign that the rules are unknown.
    if (Accepted(rc, list->major, list->minor)) return 0;
    force_hash_check_list_destroy(list);
    force_hash_check_list_init(list);
    return -1;
}

