// Table-driven reader for the INI-like filter file format: sections in
// brackets, "key = value" lines, values typed by a schema that says where in
// the target record each key lands. The black-list filter, the white list and
// the force-hash-check list all share this reader (see lf_filter.h).
//
// Plain functions on caller-owned records; no threads, no locks, no globals
// other than the constant schemas.
#ifndef LOFTRA_LF_FILTER_PARSER_H
#define LOFTRA_LF_FILTER_PARSER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Value types, by their number in a schema.
enum {
    VALUE_TYPE_INT32 = 0,       // int32_t field
    VALUE_TYPE_INT64 = 1,       // uint64_t field (written and compared unsigned)
    VALUE_TYPE_STRING = 2,      // char* field: owned NUL-terminated bytes, or null
    VALUE_TYPE_STRING_SET = 3,  // value_type_string_set field
};

// A set of owned NUL-terminated byte strings. Duplicates are kept; removal
// does not keep the order.
struct value_type_string_set {
    char** items;
    uint32_t count;
    uint32_t capacity;
};

// Owned strings: *s is null or a malloc'ed copy. 0, or -1 when out of memory.
int vt_string_init(char** s);
int vt_string_assign(char** s, const char* text);
int vt_string_copy(char** dst, const char* const* src);
void vt_string_destroy(char** s);

// Sets. init makes room for n items (4 when n is 0) and expects an
// uninitialised or destroyed set; copy replaces every item of dst with a copy
// of src's (dst must be initialised or destroyed). 0, or -1 when out of memory.
int vt_string_set_init(value_type_string_set* set, uint32_t n);
int vt_string_set_insert(value_type_string_set* set, const char* text);
// Removes the first item equal byte for byte; 0 also when none matched.
int vt_string_set_remove(value_type_string_set* set, const char* text);
int vt_string_set_copy(value_type_string_set* dst, const value_type_string_set* src);
void vt_string_set_destroy(value_type_string_set* set);

// One key of a section: its name, type number and the byte offset of the
// field it fills inside the section record. Two keys may fill one field.
struct key_schema {
    const char* name;
    int type;
    size_t offset;
};

const size_t SCHEMA_MAX_KEYS = 64;

// One section: its name as written in brackets and the byte offset of its
// section record inside the target record.
struct section_schema {
    const char* name;
    size_t offset;
    size_t key_count;
    key_schema keys[SCHEMA_MAX_KEYS];
};

struct parser_schema {
    const section_schema* sections;
    size_t section_count;
};

// Exact, case-sensitive lookups; null when absent.
const section_schema* search_section_schema(const char* name, const parser_schema* schema);
const key_schema* search_key_schema(const char* name, const section_schema* section);

// Parser error codes. The numbers and names are fixed: get_parser_error_string
// maps -n to the n-th name.
enum {
    NO_ERROR = 0,
    SECTION_MISSING_LEFT_BRACKET = -1,           // never reported
    SECTION_MISSING_RIGHT_BRACKET = -2,          // line ends before ']'
    SECTION_MISSING_SECTION = -3,                // "[]"
    SECTION_ILLEGAL_CHARACTER = -4,              // name byte not [A-Za-z0-9_-]
    SECTION_TOO_LONG = -5,                       // name over 32 bytes
    SECTION_UNDEFINED_SECTION = -6,              // name not in the schema
    KEY_MISSING_KEY = -7,                        // key line without a key character
    KEY_ILLEGAL_CHARACTER = -8,                  // key not followed by '='
    KEY_TOO_LONG = -9,                           // key over 32 bytes
    KEY_UNDEFINED_KEY = -10,                     // never reported (unknown keys warn)
    VALUE_NUMERIC_MISSING_INTEGER_PART = -11,    // sign or '.' with no digit before it
    VALUE_NUMERIC_MISSING_FRACTIONAL_PART = -12, // '.' with no digit after it
    VALUE_NUMERIC_MISSING_VALUE = -13,           // no number at all
    VALUE_NUMERIC_ILLEGAL_SYNTAX = -14,          // number followed by a stray byte, or 0 then digits
    VALUE_STRING_MISSING_LEFT_QUOTE = -15,       // string value not starting with '"'
    VALUE_STRING_MISSING_RIGHT_QUOTE = -16,      // line ends inside a string
    VALUE_STRING_ESCAPE_ILLEGAL_SEQUENCE = -17,  // never reported
    VALUE_STRING_ESCAPE_ILLEGAL_HEX_VALUE = -18, // never reported
    VALUE_STRING_ESCAPE_ILLEGAL_OCT_VALUE = -19, // never reported
    VALUE_STRING_ILLEGAL_CHARACTER = -20,        // control byte in quotes, or a bad escape
    VALUE_STRING_EMPTY = -21,                    // ""
    VALUE_SET_MISSING_SEPARATER = -22,           // set element followed by a stray byte
    VALUE_TOO_LONG = -23,                        // string over 4096 bytes, number over 4095
    LINE_NOT_ENDED = -24,                        // text after a header, string or number
    LINE_NOT_EXPECTED = -25,                     // line the current state does not accept
    INTERNAL_ERROR = -26,                        // out of memory, or a bad schema type
};

// "NO_ERROR" ... "INTERNAL_ERROR", or "Unknown error" outside 0..-26.
const char* get_parser_error_string(int code);

// Results of parse().
enum {
    PARSE_OK = 0,              // clean
    PARSE_UNKNOWN_KEYS = 1,    // clean, but at least one key the schema does not list
    PARSE_FAILED = 2,          // unreadable file, out of memory or a syntax error
};

// Reads the file into target (initialised by the caller) as the schema
// directs. Values are stored as they are read, so after an error target holds
// whatever preceded it. A syntax error prints "parser: <name> at line <n>" on
// standard error; an unknown key prints "warning: unknown key (<key>)" on
// standard output.
int parse(const char* path, const parser_schema* schema, void* target);
// The same over an open stream (read to its end, not closed).
int parse_stream(FILE* stream, const parser_schema* schema, void* target);

#endif  // LOFTRA_LF_FILTER_PARSER_H
