// The filter file reader: one line at a time through one fixed buffer, a
// three-state machine (before the first section, inside a section, inside a
// set continued from the previous line), values stored straight into the
// target record at the offsets the schema gives.
#include "lf_filter_parser.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The longest line read at once; the rest of a longer line is the next line.
const int kLineLimit = 10296;
// fgets is given kLineLimit + 1, meaning up to 10296 characters and a NUL, so this must stay at
// least 10297 if the limit changes.
const size_t kLineBufferSize = 10298;
const size_t kMaxNameLength = 32;
const size_t kMaxStringLength = 4096;
const size_t kMaxNumberLength = 4095;

// Indexed by the negated error code, so the order must match the enum in the header:
// KEY_MISSING_KEY is -7 and stands at index 7.
const char* const kErrorNames[] = {
    "NO_ERROR",
    "SECTION_MISSING_LEFT_BRACKET",
    "SECTION_MISSING_RIGHT_BRACKET",
    "SECTION_MISSING_SECTION",
    "SECTION_ILLEGAL_CHARACTER",
    "SECTION_TOO_LONG",
    "SECTION_UNDEFINED_SECTION",
    "KEY_MISSING_KEY",
    "KEY_ILLEGAL_CHARACTER",
    "KEY_TOO_LONG",
    "KEY_UNDEFINED_KEY",
    "VALUE_NUMERIC_MISSING_INTEGER_PART",
    "VALUE_NUMERIC_MISSING_FRACTIONAL_PART",
    "VALUE_NUMERIC_MISSING_VALUE",
    "VALUE_NUMERIC_ILLEGAL_SYNTAX",
    "VALUE_STRING_MISSING_LEFT_QUOTE",
    "VALUE_STRING_MISSING_RIGHT_QUOTE",
    "VALUE_STRING_ESCAPE_ILLEGAL_SEQUENCE",
    "VALUE_STRING_ESCAPE_ILLEGAL_HEX_VALUE",
    "VALUE_STRING_ESCAPE_ILLEGAL_OCT_VALUE",
    "VALUE_STRING_ILLEGAL_CHARACTER",
    "VALUE_STRING_EMPTY",
    "VALUE_SET_MISSING_SEPARATER",
    "VALUE_TOO_LONG",
    "LINE_NOT_ENDED",
    "LINE_NOT_EXPECTED",
    "INTERNAL_ERROR",
};

// Whitespace excludes the newline, so CR LF files read like LF files.
inline bool IsSpace(unsigned char c) {
    return c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}
inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool IsNameChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '-' || c == '_';
}
// End of the meaningful part of a line: end of text, newline or a comment.
inline bool IsLineEnd(unsigned char c) { return c == '\0' || c == '\n' || c == '#'; }
inline int HexValue(unsigned char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
inline bool IsOctal(unsigned char c) { return c >= '0' && c <= '7'; }

const char* SkipSpace(const char* p) {
    while (IsSpace(static_cast<unsigned char>(*p))) ++p;
    return p;
}

enum State { kStart, kInSection, kSetContinues };

// What must survive from one line to the next. section is null until a header has been accepted,
// and state leaves kStart at that same moment, so key lines can rely on it. pending_set points
// into the target record and is non-null just while state is kSetContinues. value is scratch space
// that the next string overwrites, so its text has to be copied out first.
struct Parser {
    const parser_schema* schema;
    char* target;
    const section_schema* section;
    State state;
    value_type_string_set* pending_set;
    bool unknown_key;
    char* value;  // unescaped string, kMaxStringLength + 1 bytes
};

// Reads one quoted string starting at the opening quote into parser.value.
int ReadQuoted(Parser& parser, const char*& p) {
    ++p;
    size_t length = 0;
    for (;;) {
        unsigned char c = static_cast<unsigned char>(*p);
        // A '#' is not tested for here, so inside quotes it is data and not a comment. A string
        // cannot span lines; one cut by the line limit fails here as well.
        if (c == '\0' || c == '\n') return VALUE_STRING_MISSING_RIGHT_QUOTE;
        if (c == '"') {
            // Leaves p just past the closing quote, where the callers look for a comma or the end
            // of the line.
            ++p;
            break;
        }
        unsigned char byte;
        if (c == '\\') {
            unsigned char e = static_cast<unsigned char>(p[1]);
            switch (e) {
            case 'a': byte = '\a'; p += 2; break;
            case 'b': byte = '\b'; p += 2; break;
            case 'f': byte = '\f'; p += 2; break;
            case 'n': byte = '\n'; p += 2; break;
            case 'r': byte = '\r'; p += 2; break;
            case 't': byte = '\t'; p += 2; break;
            case 'v': byte = '\v'; p += 2; break;
            case '\'': case '"': case '\\': case '?': byte = e; p += 2; break;
            case 'x': {
                int high = HexValue(static_cast<unsigned char>(p[2]));
                // The second digit is read only if the first was valid. If p[2] is the terminating
                // NUL, p[3] would lie beyond the text.
                int low = high < 0 ? -1 : HexValue(static_cast<unsigned char>(p[3]));
                if (low < 0) return VALUE_STRING_ILLEGAL_CHARACTER;
                byte = static_cast<unsigned char>(high * 16 + low);
                p += 4;
                break;
            }
            case '0': case '1': case '2': case '3':
                // The first digit stops at 3 so that the result fits a byte: \377 gives 3 * 64 + 7
                // * 8 + 7 = 255, while \400 falls to the default case. The || keeps p[3] unread
                // when p[2] ends the text.
                if (!IsOctal(static_cast<unsigned char>(p[2])) || !IsOctal(static_cast<unsigned char>(p[3])))
                    return VALUE_STRING_ILLEGAL_CHARACTER;
                byte = static_cast<unsigned char>((e - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0'));
                p += 4;
                break;
            default:
                return VALUE_STRING_ILLEGAL_CHARACTER;
            }
            // Values are NUL-terminated: an escaped NUL would silently cut the
            // value short and could leave an empty rule that matches every name.
            if (byte == 0) return VALUE_STRING_ILLEGAL_CHARACTER;
        } else if (c < 0x20 || c == 0x7f) {
            return VALUE_STRING_ILLEGAL_CHARACTER;
        } else {
            byte = c;
            ++p;
        }
        // Tested before storing, so the last of the 4097 bytes stays free for the NUL. The limit
        // counts unescaped bytes: \x41 counts as one.
        if (length == kMaxStringLength) return VALUE_TOO_LONG;
        parser.value[length++] = static_cast<char>(byte);
    }
    if (length == 0) return VALUE_STRING_EMPTY;
    parser.value[length] = '\0';
    return NO_ERROR;
}

// Number: [+-] (0 | [1-9][0-9]*) [. [0-9]+], converted like strtol (32-bit,
// saturating) or strtoull (64-bit, negatives as two's complement); the
// fractional part is dropped.
int ReadNumber(const char*& p, int type, void* field) {
    const char* start = p;
    bool negative = false;
    bool sign = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        sign = true;
        ++p;
    }
    if (!IsDigit(static_cast<unsigned char>(*p))) {
        // Separates a number that was begun without digits, such as "-" or ".5", from a value that
        // is absent or not numeric, such as "abc".
        if (sign || *p == '.') return VALUE_NUMERIC_MISSING_INTEGER_PART;
        return VALUE_NUMERIC_MISSING_VALUE;
    }
    const char* digits = p;
    if (*p == '0') {
        ++p;
        // A leading zero must stand alone: 0 and 0.5 pass, 007 is refused and never taken for
        // octal.
        if (IsDigit(static_cast<unsigned char>(*p))) return VALUE_NUMERIC_ILLEGAL_SYNTAX;
    } else {
        while (IsDigit(static_cast<unsigned char>(*p))) ++p;
    }
    // The conversion stops here, before any fraction: 12.9 gives 12 and -0.5 gives 0.
    const char* digits_end = p;
    if (*p == '.') {
        ++p;
        if (!IsDigit(static_cast<unsigned char>(*p))) return VALUE_NUMERIC_MISSING_FRACTIONAL_PART;
        while (IsDigit(static_cast<unsigned char>(*p))) ++p;
    }
    // Counts the sign, the point and the fraction too, since start lies before the sign.
    if (static_cast<size_t>(p - start) > kMaxNumberLength) return VALUE_TOO_LONG;
    unsigned char next = static_cast<unsigned char>(*p);
    // A comment may follow directly: 12#x is the number 12, while 12abc is an error.
    if (!IsSpace(next) && !IsLineEnd(next)) return VALUE_NUMERIC_ILLEGAL_SYNTAX;

    uint64_t magnitude = 0;
    bool overflow = false;
    for (const char* d = digits; d < digits_end; ++d) {
        uint64_t digit = static_cast<uint64_t>(*d - '0');
        // Tests before multiplying, since an unsigned product would wrap unnoticed. With magnitude
        // 1844674407370955161, a digit 5 still fits and gives UINT64_MAX; a digit 6 lowers the
        // bound to 1844674407370955160 and counts as overflow.
        if (magnitude > (UINT64_MAX - digit) / 10) {
            overflow = true;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (type == VALUE_TYPE_INT32) {
        int32_t value;
        if (negative) {
            // The negative side reaches one further than the positive one. Negating in 64 bits
            // lets 2147483648 become INT32_MIN without overflowing on the way.
            value = (overflow || magnitude > 2147483648ULL) ? INT32_MIN
                                                            : static_cast<int32_t>(0 - static_cast<int64_t>(magnitude));
        } else {
            value = (overflow || magnitude > 2147483647ULL) ? INT32_MAX : static_cast<int32_t>(magnitude);
        }
        memcpy(field, &value, sizeof value);
    } else {
        // Here -1 becomes 18446744073709551615. A magnitude that overflows saturates to UINT64_MAX
        // whatever its sign.
        uint64_t value = overflow ? UINT64_MAX : (negative ? 0 - magnitude : magnitude);
        // The field is just a byte offset into the record, so the bytes are copied instead of
        // written through a cast pointer. The width must match the schema type: eight bytes here,
        // four above.
        memcpy(field, &value, sizeof value);
    }
    p = SkipSpace(p);
    return IsLineEnd(static_cast<unsigned char>(*p)) ? NO_ERROR : LINE_NOT_ENDED;
}

// Quoted strings separated by commas; a comma last on the line continues the
// set on the next line.
int ReadSet(Parser& parser, const char*& p, value_type_string_set* set) {
    // Items are added to what the set already holds, so a key given twice, or two keys sharing one
    // field, accumulate. Items stored before an error stay in the set.
    for (;;) {
        if (*p != '"') return VALUE_STRING_MISSING_LEFT_QUOTE;
        int rc = ReadQuoted(parser, p);
        if (rc != NO_ERROR) return rc;
        if (vt_string_set_insert(set, parser.value) != 0) return INTERNAL_ERROR;
        p = SkipSpace(p);
        if (*p == ',') {
            p = SkipSpace(p + 1);
            // Only a comma with nothing but space or a comment after it continues the set; with
            // more text on the line, the loop expects another quoted string.
            if (IsLineEnd(static_cast<unsigned char>(*p))) {
                parser.state = kSetContinues;
                parser.pending_set = set;
                return NO_ERROR;
            }
            continue;
        }
        if (IsLineEnd(static_cast<unsigned char>(*p))) {
            // Needed when this call began on a continuation line: without it the next key line
            // would be refused as LINE_NOT_EXPECTED.
            parser.state = kInSection;
            parser.pending_set = nullptr;
            return NO_ERROR;
        }
        return VALUE_SET_MISSING_SEPARATER;
    }
}

int ReadSection(Parser& parser, const char* p) {
    ++p;  // '['
    if (*p == ']') return SECTION_MISSING_SECTION;
    char name[kMaxNameLength + 1];
    size_t length = 0;
    for (;; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        // A '#' before the bracket closes counts as the end of the line, so "[File#]" lacks its
        // right bracket.
        if (IsLineEnd(c)) return SECTION_MISSING_RIGHT_BRACKET;
        if (c == ']') break;
        if (!IsNameChar(c)) return SECTION_ILLEGAL_CHARACTER;
        // A name of exactly 32 characters passes; the array keeps one more byte for the NUL.
        if (length == kMaxNameLength) return SECTION_TOO_LONG;
        name[length++] = static_cast<char>(c);
    }
    name[length] = '\0';
    p = SkipSpace(p + 1);
    if (!IsLineEnd(static_cast<unsigned char>(*p))) return LINE_NOT_ENDED;
    // Looked up only once the whole line has proved well formed, so the current section changes on
    // full success alone.
    const section_schema* section = search_section_schema(name, parser.schema);
    if (section == nullptr) return SECTION_UNDEFINED_SECTION;
    parser.section = section;
    parser.state = kInSection;
    return NO_ERROR;
}

int ReadKeyLine(Parser& parser, const char* p) {
    char key[kMaxNameLength + 1];
    size_t length = 0;
    if (!IsNameChar(static_cast<unsigned char>(*p))) return KEY_MISSING_KEY;
    while (IsNameChar(static_cast<unsigned char>(*p))) {
        if (length == kMaxNameLength) return KEY_TOO_LONG;
        key[length++] = *p++;
    }
    key[length] = '\0';
    p = SkipSpace(p);
    if (*p != '=') return KEY_ILLEGAL_CHARACTER;
    p = SkipSpace(p + 1);

    const key_schema* ks = search_key_schema(key, parser.section);
    if (ks == nullptr) {
        // The key holds only name characters and at most 32 of them, so the
        // warning never carries more than a bounded piece of the line.
        fprintf(stdout, "warning: unknown key (%s)\n", key);
        // Not an error: the value is skipped without being checked, and the flag turns a final
        // PARSE_OK into PARSE_UNKNOWN_KEYS.
        parser.unknown_key = true;
        return NO_ERROR;
    }
    // Both offsets add up: a section record at byte 40 with a key at 16 puts the field at byte 56
    // of target. Nothing checks this against the record's size, so schema and struct must agree.
    void* field = parser.target + parser.section->offset + ks->offset;
    switch (ks->type) {
    case VALUE_TYPE_INT32:
    case VALUE_TYPE_INT64:
        return ReadNumber(p, ks->type, field);
    case VALUE_TYPE_STRING: {
        if (*p != '"') return VALUE_STRING_MISSING_LEFT_QUOTE;
        int rc = ReadQuoted(parser, p);
        if (rc != NO_ERROR) return rc;
        p = SkipSpace(p);
        if (!IsLineEnd(static_cast<unsigned char>(*p))) return LINE_NOT_ENDED;
        // Assigned only after the rest of the line was accepted, so a malformed line leaves the
        // old string. A repeated key replaces the earlier value, unlike a set.
        if (vt_string_assign(static_cast<char**>(field), parser.value) != 0) return INTERNAL_ERROR;
        return NO_ERROR;
    }
    case VALUE_TYPE_STRING_SET:
        return ReadSet(parser, p, static_cast<value_type_string_set*>(field));
    default:
        return INTERNAL_ERROR;
    }
}

int ReadLine(Parser& parser, const char* line) {
    const char* p = SkipSpace(line);
    // Comes before the state switch, so blank and comment lines may stand between the lines of a
    // continued set.
    if (IsLineEnd(static_cast<unsigned char>(*p))) return NO_ERROR;  // empty or comment
    switch (parser.state) {
    case kStart:
        return *p == '[' ? ReadSection(parser, p) : LINE_NOT_EXPECTED;
    case kInSection:
        return *p == '[' ? ReadSection(parser, p) : ReadKeyLine(parser, p);
    case kSetContinues:
        // After a trailing comma only another quoted string will do; a header or key line is
        // refused.
        return *p == '"' ? ReadSet(parser, p, parser.pending_set) : LINE_NOT_EXPECTED;
    }
    return INTERNAL_ERROR;
}

}  // namespace

const char* get_parser_error_string(int code) {
    const int count = static_cast<int>(sizeof kErrorNames / sizeof kErrorNames[0]);
    // Rejects out-of-range codes before negating, so even INT_MIN never reaches the index. With 27
    // names, -26 is the last code accepted.
    if (code > 0 || code <= -count) return "Unknown error";
    return kErrorNames[-code];
}

const section_schema* search_section_schema(const char* name, const parser_schema* schema) {
    for (size_t i = 0; i < schema->section_count; ++i) {
        if (strcmp(schema->sections[i].name, name) == 0) return &schema->sections[i];
    }
    return nullptr;
}

const key_schema* search_key_schema(const char* name, const section_schema* section) {
    // Clamped to the array size, so an oversized key_count in a schema cannot lead the search past
    // keys.
    size_t count = section->key_count < SCHEMA_MAX_KEYS ? section->key_count : SCHEMA_MAX_KEYS;
    for (size_t i = 0; i < count; ++i) {
        if (strcmp(section->keys[i].name, name) == 0) return &section->keys[i];
    }
    return nullptr;
}

int parse_stream(FILE* stream, const parser_schema* schema, void* target) {
    // One block serves both the line and the unescaped string placed behind it, leaving a single
    // free for every outcome.
    char* buffer = static_cast<char*>(malloc(kLineBufferSize + kMaxStringLength + 1));
    if (buffer == nullptr) return PARSE_FAILED;
    Parser parser = {schema, static_cast<char*>(target), nullptr, kStart, nullptr, false,
                     buffer + kLineBufferSize};
    int line_number = 0;
    int rc = NO_ERROR;
    while (fgets(buffer, kLineLimit + 1, stream) != nullptr) {
        // Counts reads, not newlines: a line longer than the limit advances the number more than
        // once.
        ++line_number;
        rc = ReadLine(parser, buffer);
        if (rc != NO_ERROR) break;
    }
    free(buffer);
    if (rc != NO_ERROR) {
        fprintf(stderr, "parser: %s at line %d\n", get_parser_error_string(rc), line_number);
        return PARSE_FAILED;
    }
    // A read error is not the end of the file: a filter read in part must not
    // pass for the whole filter.
    if (ferror(stream)) return PARSE_FAILED;
    return parser.unknown_key ? PARSE_UNKNOWN_KEYS : PARSE_OK;
}

int parse(const char* path, const parser_schema* schema, void* target) {
    if (path == nullptr) return PARSE_FAILED;
    FILE* stream = fopen(path, "r");
    if (stream == nullptr) return PARSE_FAILED;
    // parse_stream leaves the stream open, so it is closed here whatever the result.
    int rc = parse_stream(stream, schema, target);
    fclose(stream);
    return rc;
}
