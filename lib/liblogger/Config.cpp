// Config: parsing of key-value text files, one line at a time.
#include "Config.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool is_space(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_key_char(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

// Control characters (tab included) and DEL end a bare value and may not
// appear inside a quoted one.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

unsigned char* skip_space(unsigned char* p)
{
    while (*p && is_space(*p))
        ++p;
    return p;
}

// Reads one piece of a line, through its line break and at most size - 1
// bytes, NUL-terminated; its length (NUL bytes in it included), 0 at the end
// of the file or on an error.
size_t read_piece(FILE* fp, char* buf, size_t size)
{
    size_t n = 0;
    int c;
    while (n + 1 < size && (c = std::getc(fp)) != EOF) {
        buf[n++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    buf[n] = 0;
    return n;
}

}  // namespace

int Config::parse(char* line, int /*length*/, ustring& key, ustring& value)
{
    return parse(line, key, value, nullptr);
}

int Config::parse(char* line, ustring& key, ustring& value, const char** reason)
{
    const char* unused = nullptr;
    const char*& why = reason != nullptr ? *reason : unused;
    unsigned char* p = skip_space(reinterpret_cast<unsigned char*>(line));
    if (*p == 0 || *p == '#')
        return PARSE_NOTHING;

    unsigned char* key_begin = p;
    while (is_key_char(*p))
        ++p;
    unsigned char* key_end = p;
    // A key alone (the file's last line may lack its line break) is no pair.
    if (*p == '#' || *p == 0) {
        why = "no '=' after the key";
        return PARSE_SYNTAX_ERROR;
    }

    if (!is_space(*p) && *p != '=') {
        why = "a key holds only letters, digits, '_', '.' and '-'";
        return PARSE_SYNTAX_ERROR;
    }
    p = skip_space(p);
    if (*p != '=') {
        why = "no '=' after the key";
        return PARSE_SYNTAX_ERROR;
    }
    p = skip_space(p + 1);
    if (*p == 0) {
        why = "no value after '='";
        return PARSE_SYNTAX_ERROR;
    }

    unsigned char* value_begin;
    unsigned char* value_end;
    unsigned char quote = 0;
    if (*p == '"' || *p == '\'') {
        quote = *p;
        value_begin = ++p;
        while (*p && *p != quote) {
            if (is_control(*p)) {
                why = *p == '\n' || *p == '\r' ? "no closing quote" : "a control character in a quoted value";
                return PARSE_SYNTAX_ERROR;
            }
            ++p;
        }
        if (*p != quote) {
            why = "no closing quote";
            return PARSE_SYNTAX_ERROR;
        }
        value_end = p++;
    } else {
        value_begin = p;
        while (*p && *p != ' ' && !is_control(*p))
            ++p;
        value_end = p;
        if (value_end == value_begin) {
            why = "a control character in the value";
            return PARSE_SYNTAX_ERROR;
        }
    }

    p = skip_space(p);
    if (*p != 0 && *p != '#') {
        why = "text after the value (quote a value that holds blanks)";
        return PARSE_SYNTAX_ERROR;
    }

    *key_end = 0;
    *value_end = 0;
    key = reinterpret_cast<char*>(key_begin);
    if (quote && raw_values) {
        char q[2] = {static_cast<char>(quote), 0};
        value = q;
        value += reinterpret_cast<char*>(value_begin);
        value += q;
    } else {
        value = reinterpret_cast<char*>(value_begin);
    }
    return PARSE_PAIR;
}

int Config::read(const ustring& path)
{
    error_line = 0;
    error_reason.clear();
    if (path.empty()) {
        error_reason = "no file name";
        return -1;
    }
    FILE* fp = std::fopen(path.c_str(), "r");
    if (!fp) {
        error_reason = std::strerror(errno);
        return -1;
    }
    char line[8192];
    int result = 0;
    int number = 0;
    bool continued = false;
    size_t length;
    while ((length = read_piece(fp, line, sizeof(line))) > 0) {
        // A piece of a longer line keeps that line's number.
        if (!continued)
            ++number;
        continued = line[length - 1] != '\n';
        ustring key;
        ustring value;
        const char* reason = "syntax error";
        // The parser stops at a NUL: what follows it would go unread.
        int r = std::memchr(line, 0, length) != nullptr ? PARSE_SYNTAX_ERROR : parse(line, key, value, &reason);
        if (r == PARSE_SYNTAX_ERROR && std::memchr(line, 0, length) != nullptr)
            reason = "a NUL byte in the line (not a text file)";
        if (r == PARSE_PAIR) {
            (*this)[key] = value;
            key_lines[key] = number;
        } else if (r == PARSE_SYNTAX_ERROR) {
            clear();
            key_lines.clear();
            error_line = number;
            error_reason = reason;
            result = -1;
            break;
        }
    }
    // A folder opens but cannot be read; nor can a file on a failing disk.
    if (result == 0 && std::ferror(fp)) {
        error_reason = std::strerror(errno);
        result = -1;
    }
    std::fclose(fp);
    return result;
}

int Config::write(const ustring& path) const
{
    if (path.empty()) {
        errno = EINVAL;
        return -1;
    }
    std::string temp = std::string(path.c_str()) + ".XXXXXX";
    const int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0)
        return -1;
    FILE* fp = fdopen(fd, "w");
    if (fp == nullptr) {
        const int saved = errno;
        close(fd);
        unlink(temp.c_str());
        errno = saved;
        return -1;
    }
    bool ok = true;
    for (const auto& pair : *this) {
        const char* value = pair.second.c_str();
        const char* quote = "";
        if (!raw_values) {
            if (std::strchr(value, '"') == nullptr)
                quote = "\"";
            else if (std::strchr(value, '\'') == nullptr)
                quote = "'";
        }
        if (std::fprintf(fp, "%s=%s%s%s\n", pair.first.c_str(), quote, value, quote) < 0) {
            ok = false;
            break;
        }
    }
    // A full disk shows at the flush as often as at a write.
    ok = ok && std::fflush(fp) == 0 && fsync(fileno(fp)) == 0;
    int saved = errno;
    if (std::fclose(fp) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        errno = saved;
        return -1;
    }
    return 0;
}

int Config::get_int(const ustring& key)
{
    const ustring& text = (*this)[key];
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return 0;
    return static_cast<int>(v);
}

bool Config::get_bool(const ustring& key)
{
    return (*this)[key] == ustring("true");
}
