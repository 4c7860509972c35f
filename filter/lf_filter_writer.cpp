// The filter writer: the fixed layout that every program writes, and the
// atomic replacement of a filter file on disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <string>

#include "lf_filter.h"

namespace {

const size_t kMaxEscaped = 4095;
// The reader takes at most this many bytes per line; the writer never makes a
// longer one, or a long set would come back cut in the middle of a string.
const size_t kReaderLineLimit = 10296;
const int kItemsPerLine = 5;

// Escapes text into out (room for kMaxEscaped + 1 bytes); returns the length.
// An escape that does not fit whole is not begun and the string ends there.
size_t Escape(const char* text, char* out) {
    static const char kHex[] = "0123456789abcdef";
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
        unsigned char c = *p;
        char escaped[4];
        size_t width;
        if (c == '"' || c == '\\') {
            escaped[0] = '\\'; escaped[1] = static_cast<char>(c); width = 2;
        } else if (c == '\t') {
            escaped[0] = '\\'; escaped[1] = 't'; width = 2;
        } else if (c == '\n') {
            escaped[0] = '\\'; escaped[1] = 'n'; width = 2;
        } else if (c == '\v') {
            escaped[0] = '\\'; escaped[1] = 'v'; width = 2;
        } else if (c == '\f') {
            escaped[0] = '\\'; escaped[1] = 'f'; width = 2;
        } else if (c < 0x20 || c >= 0x7f || c == '$' || c == '@' || c == '`') {
            escaped[0] = '\\'; escaped[1] = 'x'; escaped[2] = kHex[c >> 4]; escaped[3] = kHex[c & 15]; width = 4;
        } else {
            escaped[0] = static_cast<char>(c); width = 1;
        }
        if (n + width > kMaxEscaped) break;
        memcpy(out + n, escaped, width);
        n += width;
    }
    out[n] = '\0';
    return n;
}

bool Put(FILE* stream, const char* text) { return fputs(text, stream) >= 0; }

bool PutQuoted(FILE* stream, const char* escaped, size_t length) {
    return putc('"', stream) != EOF && fwrite(escaped, 1, length, stream) == length && putc('"', stream) != EOF;
}

// An empty string cannot be read back (the reader rejects ""), so it is
// treated as absent rather than written into a file that no longer loads.
bool Present(const char* s) { return s != nullptr && s[0] != '\0'; }

bool PutStringRule(FILE* stream, const char* key, const char* value) {
    if (!Present(value)) return true;
    return fprintf(stream, "%s = ", key) >= 0 && print_escaped_string(stream, value) == 0 && Put(stream, "\n");
}

bool PutNumber(FILE* stream, const char* key, uint64_t value) {
    return fprintf(stream, "%s = %" PRIu64 "\n", key, value) >= 0;
}

bool PutSet(FILE* stream, const char* key, const value_type_string_set& set) {
    return print_string_set_rule(stream, key, &set) == 0;
}

}  // namespace

int print_escaped_string(FILE* stream, const char* text) {
    char escaped[kMaxEscaped + 1];
    size_t length = Escape(text, escaped);
    return PutQuoted(stream, escaped, length) ? 0 : -1;
}

int print_string_set_rule(FILE* stream, const char* key, const value_type_string_set* set) {
    uint32_t total = 0;
    for (uint32_t i = 0; i < set->count; ++i) total += Present(set->items[i]) ? 1 : 0;
    if (total == 0) return 0;

    int written = fprintf(stream, "%s = ", key);
    if (written < 0) return -1;
    size_t line_length = static_cast<size_t>(written);
    bool line_has_item = false;
    uint32_t index = 0;
    char escaped[kMaxEscaped + 1];
    for (uint32_t i = 0; i < set->count; ++i) {
        if (!Present(set->items[i])) continue;
        size_t length = Escape(set->items[i], escaped);
        // quotes, then ", " and the newline at the worst
        if (line_has_item && line_length + length + 2 + 3 > kReaderLineLimit) {
            if (!Put(stream, "\n")) return -1;
            line_length = 0;
        }
        if (!PutQuoted(stream, escaped, length)) return -1;
        line_length += length + 2;
        line_has_item = true;
        ++index;
        if (index < total) {
            if (!Put(stream, ", ")) return -1;
            line_length += 2;
        }
        if (index % kItemsPerLine == 0) {
            if (!Put(stream, "\n")) return -1;
            line_length = 0;
            line_has_item = false;
        }
    }
    return Put(stream, "\n") ? 0 : -1;
}

int filter_print(const Filter* f, FILE* stream) {
    const CommonSection& c = f->common;
    const FileSection& file = f->file;
    const DirectorySection& d = f->directory;
    bool ok = fprintf(stream, "[Version]\nmajor = %d\nminor = %d\n\n", f->version.major, f->version.minor) >= 0 &&
              Put(stream, "[Common]\n") &&
              PutStringRule(stream, "black_char", c.black_char) &&
              PutSet(stream, "black_prefix", c.black_prefix) &&
              PutSet(stream, "black_suffix", c.black_suffix) &&
              PutSet(stream, "black_dir_prefix", c.black_dir_prefix) &&
              PutSet(stream, "black_name", c.black_name) &&
              PutNumber(stream, "max_length", c.max_length) &&
              PutNumber(stream, "max_path", c.max_path) &&
              Put(stream, "\n[File]\n") &&
              PutStringRule(stream, "black_char", file.black_char) &&
              PutSet(stream, "black_ext", file.black_ext) &&
              PutSet(stream, "black_name", file.black_name) &&
              PutSet(stream, "black_prefix", file.black_prefix) &&
              PutSet(stream, "black_suffix", file.black_suffix) &&
              PutSet(stream, "black_glob", file.black_glob) &&
              PutNumber(stream, "max_size", file.max_size) &&
              Put(stream, "\n[Directory]\n") &&
              PutStringRule(stream, "black_char", d.black_char) &&
              PutSet(stream, "black_name", d.black_name) &&
              PutSet(stream, "black_prefix", d.black_prefix) &&
              PutSet(stream, "black_suffix", d.black_suffix) &&
              Put(stream, "\n[EA]\n") &&
              PutSet(stream, "black_ea_name", f->ea.black_ea_name) &&
              Put(stream, "\n");
    return ok && !ferror(stream) ? 0 : -1;
}

namespace {

// The folder holding path: "." for a bare name, "/" for an entry of the root.
// The temporary file goes there, and the rename is synced there.
std::string FolderOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// A name for the temporary file beside the target: short, so a long target
// name never makes it too long, and unique through O_EXCL plus retries.
std::string TempNameBeside(const std::string& path, unsigned attempt) {
    static std::atomic<unsigned> counter(0);
    std::string folder = FolderOf(path);
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned mix = static_cast<unsigned>(getpid()) * 2654435761u ^ static_cast<unsigned>(now.tv_nsec) ^
                   (counter.fetch_add(1) * 40503u) ^ attempt;
    char name[32];
    snprintf(name, sizeof name, ".lf-%08x.tmp", mix);
    return folder == "/" ? folder + name : folder + "/" + name;
}

}  // namespace

int filter_write(const Filter* f, const char* path) {
    if (path == nullptr || path[0] == '\0') {
        errno = EINVAL;
        return -1;
    }
    const std::string target(path);
    std::string temp;
    int fd = -1;
    for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = TempNameBeside(target, attempt);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return -1;
    }
    if (fd < 0) return -1;

    int saved_errno = 0;
    // Keep the permissions of the file being replaced, as rewriting it in
    // place would have.
    struct stat old;
    if (stat(path, &old) == 0 && S_ISREG(old.st_mode) && fchmod(fd, old.st_mode & 07777) != 0) saved_errno = errno;

    FILE* stream = saved_errno == 0 ? fdopen(fd, "w") : nullptr;
    if (stream == nullptr) {
        if (saved_errno == 0) saved_errno = errno;
        close(fd);
    } else {
        errno = 0;
        if (filter_print(f, stream) != 0 || fflush(stream) != 0) saved_errno = errno != 0 ? errno : EIO;
        if (saved_errno == 0 && fsync(fileno(stream)) != 0) saved_errno = errno;
        if (fclose(stream) != 0 && saved_errno == 0) saved_errno = errno;
    }
    if (saved_errno == 0 && rename(temp.c_str(), path) != 0) saved_errno = errno;
    if (saved_errno != 0) {
        unlink(temp.c_str());
        errno = saved_errno;
        return -1;
    }

    // Make the rename itself durable; file systems that cannot sync a folder
    // say EINVAL, which is no failure of ours.
    std::string folder = FolderOf(target);
    int dir_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return -1;
    int rc = fsync(dir_fd);
    saved_errno = errno;
    close(dir_fd);
    if (rc != 0 && saved_errno != EINVAL) {
        errno = saved_errno;
        return -1;
    }
    return 0;
}
