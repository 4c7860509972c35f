// Config: reader of the system's key-value text files (level files, the
// engine's configuration, pid files). An ordered map from key to value,
// compared byte-wise; one malformed line rejects the whole file.
//
// Line grammar: optional white space; a key of [A-Za-z0-9_.-]* (may be empty);
// optional white space, "=", optional white space; a value that is either
// quoted ('...' or "...", no control characters or DEL, no escapes) or bare
// (one or more bytes up to the first blank, control character or DEL); then
// only white space and an optional "#" comment. Lines are read 8191 bytes at
// a time; the rest of a longer line is parsed as a line of its own.
//
// The writer stores the map in the same format, so that a file it writes
// reads back into the same pairs (see write()).
//
// Thread safety: none; each user owns its instance.
#ifndef LOFTRA_CONFIG_H
#define LOFTRA_CONFIG_H

#include <map>
#include <string>

#include "ustring.h"

class Config : public std::map<ustring, ustring> {
public:
    // Results of parse().
    enum ParseResult { PARSE_PAIR = 0, PARSE_NOTHING = 1, PARSE_SYNTAX_ERROR = 2 };

    // When set, a quoted value keeps its quote characters.
    bool raw_values = false;

    // Adds the file's pairs to the map (pairs already present stay unless the
    // file names the same key). 0, or -1 on an empty path, an unopenable or
    // unreadable file or a syntax error; a syntax error empties the whole map.
    // After a failure error_line (0 when no line is to blame) and
    // error_reason say why, for a message a person can act on.
    int read(const ustring& path);

    // Stores the map at `path`, replacing the file: one line per key in map
    // order (by bytes), the key, "=", the value between double quotes, or
    // single quotes when it holds a double quote, or bare when it holds both;
    // with raw_values no quote is added (the values carry their own). Key and
    // value are written unchanged, so only what read() takes reads back: a
    // value with a control character, or with both quotes and a blank or a
    // leading quote, does not. The lines go to a new file beside `path`
    // (mode 0600) that replaces it only once every byte is on disk, so a
    // reader never sees half a file and a failed write leaves the old one.
    // 0, or -1 for an empty path or a failed create, write, flush, sync,
    // close or rename (errno says which; no new file is left behind).
    int write(const ustring& path) const;

    int error_line = 0;
    std::string error_reason;
    // Line number of each key's last pair read by read().
    std::map<ustring, int> key_lines;

    // Decimal value of the key (leading white space and a sign allowed,
    // trailing characters ignored); 0 when absent or not a 32-bit number.
    // An absent key is added with an empty value.
    int get_int(const ustring& key);
    // True only when the value is exactly "true". An absent key is added with
    // an empty value.
    bool get_bool(const ustring& key);

    // Parses one NUL-terminated line: PARSE_PAIR (key and value set),
    // PARSE_NOTHING or PARSE_SYNTAX_ERROR. Writes NUL bytes into the line;
    // length is not consulted.
    int parse(char* line, int length, ustring& key, ustring& value);
    // As parse; on PARSE_SYNTAX_ERROR *reason (when given) names the fault.
    int parse(char* line, ustring& key, ustring& value, const char** reason);
};

#endif  // LOFTRA_CONFIG_H
