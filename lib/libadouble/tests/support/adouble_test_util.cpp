// Test helpers: temporary folders, file contents, byte building, commands.
#include "support/adouble_test_util.h"

#include <ftw.h>
#include <sys/xattr.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace adouble_test {

namespace {

// Supports tests that need real files carrying user extended attributes: it makes a scratch folder
// where such attributes can be stored, reads and writes whole files, builds big-endian byte
// strings and runs shell commands. Attributes go through setfattr and getfattr, started by
// RunCommand, with names, paths and the match pattern passed through ShellQuote first. Values
// cross that boundary as hex text, so arbitrary bytes survive in both directions.
bool HoldsUserAttributes(const std::string& dir) {
    if (setxattr(dir.c_str(), "user.adouble-probe", "1", 1, 0) != 0) return false;
    removexattr(dir.c_str(), "user.adouble-probe");
    return true;
}

}  // namespace

TempDir::TempDir() {
    // $TMPDIR (or /tmp) first; where it cannot hold user attributes (an
    // older tmpfs), the working directory (the build folder) instead.
    const char* tmp_base = getenv("TMPDIR");
    const std::string tmp = tmp_base != nullptr && *tmp_base != '\0' ? tmp_base : "/tmp";
    for (const std::string& parent : {tmp, std::string(".")}) {
        std::string tmpl = parent + "/adouble-test-XXXXXX";
        // mkdtemp replaces the X's in place, so from here on tmpl holds the real folder name.
        if (mkdtemp(&tmpl[0]) == nullptr) continue;
        if (HoldsUserAttributes(tmpl)) {
            path_ = tmpl;
            if (path_[0] != '/') {
                char cwd[4096];
                // Made absolute so that a later chdir cannot change what the path means. With the
                // parent ".", substr(1) drops the dot and keeps the slash that joins the two
                // parts.
                if (getcwd(cwd, sizeof(cwd))) path_ = std::string(cwd) + path_.substr(1);
            }
            return;
        }
        rmdir(tmpl.c_str());
    }
    throw std::runtime_error("no folder with user extended attributes");
}

TempDir::~TempDir() {
    // FTW_DEPTH visits a folder's contents before the folder itself, so remove finds it empty.
    // FTW_PHYS keeps the walk from following links, so their targets outside the folder stay.
    nftw(
        path_.c_str(),
        [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// A file that cannot be opened reads as empty bytes, not as an error; WriteFile, in contrast,
// throws.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Builder& Builder::U8(uint8_t v) {
    bytes_.push_back(v);
    return *this;
}
// The high byte goes first: 0x1234 appends 0x12, then 0x34. U32 does the same with two halves.
Builder& Builder::U16(uint16_t v) { return U8(static_cast<uint8_t>(v >> 8)).U8(static_cast<uint8_t>(v)); }
Builder& Builder::U32(uint32_t v) { return U16(static_cast<uint16_t>(v >> 16)).U16(static_cast<uint16_t>(v)); }
Builder& Builder::Raw(const std::string& s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
}
Builder& Builder::Zeros(size_t n) {
    bytes_.insert(bytes_.end(), n, 0);
    return *this;
}

std::string RunCommand(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) throw std::runtime_error("popen failed");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    // This is the wait status, not the bare exit code: on Linux a command that exits with 1 gives
    // 256. Zero still means success.
    int rc = pclose(p);
    if (status) *status = rc;
    return out;
}

static std::string Hex(const Bytes& b) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s = "0x";
    for (uint8_t c : b) {
        s += kDigits[c >> 4];
        s += kDigits[c & 15];
    }
    return s;
}

bool SetXattr(const std::string& path, const std::string& native_name, const Bytes& value) {
    // An empty value cannot be written in hex.
    std::string v = value.empty() ? std::string("''") : Hex(value);
    int status = -1;
    RunCommand("setfattr -h -n " + ShellQuote(native_name) + " -v " + v + " " + ShellQuote(path) + " 2>/dev/null",
               &status);
    return status == 0;
}

XattrMap GetXattrs(const std::string& path, const std::string& pattern) {
    XattrMap out;
    std::string text = RunCommand("getfattr -h -d -m " + ShellQuote(pattern) + " -e hex --absolute-names " +
                                  ShellQuote(path) + " 2>/dev/null");
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // getfattr heads its listing with a "# file:" line and ends it with an empty one; neither
        // holds an attribute.
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        std::string name = line.substr(0, eq);
        Bytes value;
        if (eq != std::string::npos) {
            std::string hex = line.substr(eq + 1);
            if (hex.compare(0, 2, "0x") != 0) throw std::runtime_error("unexpected getfattr value: " + line);
            // The loop starts after "0x" and takes two digits at a time: "0x0aff" gives 10, then
            // 255.
            for (size_t i = 2; i + 1 < hex.size(); i += 2)
                value.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
        out[name] = value;
    }
    return out;
}

std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        // A single quote cannot appear inside single quotes, so the string is closed, an escaped
        // quote added and the string reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

}  // namespace adouble_test
