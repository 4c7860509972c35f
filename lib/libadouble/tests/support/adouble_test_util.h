// Helpers for the AppleDouble tests: a fresh temporary folder per test, whole
// file reads and writes, and a byte builder for hand-made (hostile) files.
#ifndef LOFTRA_ADOUBLE_TEST_UTIL_H
#define LOFTRA_ADOUBLE_TEST_UTIL_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace adouble_test {

typedef std::vector<uint8_t> Bytes;

// A folder under /tmp (an ext4 volume with user attributes here), removed
// with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string Sub(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);
Bytes Text(const std::string& s);

// Big-endian byte builder.
class Builder {
public:
    Builder& U8(uint8_t v);
    Builder& U16(uint16_t v);
    Builder& U32(uint32_t v);
    Builder& Raw(const std::string& s);
    Builder& Zeros(size_t n);
    const Bytes& bytes() const { return bytes_; }
    size_t size() const { return bytes_.size(); }

private:
    Bytes bytes_;
};

// Real attributes through the attr package's tools (setfattr / getfattr),
// never following a final link. Names are full native names ("user.x").
typedef std::map<std::string, Bytes> XattrMap;
bool SetXattr(const std::string& path, const std::string& native_name, const Bytes& value);
XattrMap GetXattrs(const std::string& path, const std::string& pattern = "^user\\.");

// Output of a shell command (stdout), and its exit status in *status.
std::string RunCommand(const std::string& command, int* status = nullptr);
std::string ShellQuote(const std::string& s);

}  // namespace adouble_test

#endif  // LOFTRA_ADOUBLE_TEST_UTIL_H
