// Test helpers of the client utilities: fresh folders, shell peers, tmpfs.
#ifndef LOFTRA_CLIENT_TEST_SUPPORT_H
#define LOFTRA_CLIENT_TEST_SUPPORT_H

#include <string>

namespace clienttest {

// A fresh folder under $TMPDIR (or /tmp), or under `base` when given,
// removed with its contents at the end.
class TempDir {
public:
    explicit TempDir(const std::string& base = std::string());
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A tmpfs of the given size on a fresh folder, lazily unmounted at the end.
class TmpfsMount {
public:
    explicit TmpfsMount(const std::string& size);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool ok() const { return mounted_; }
    const std::string& error() const { return error_; }
    const std::string& path() const { return dir_.path(); }
    std::string operator/(const std::string& name) const { return dir_ / name; }

private:
    TempDir dir_;
    bool mounted_ = false;
    std::string error_;
};

int Run(const std::string& command);
std::string Capture(const std::string& command);
std::string Quote(const std::string& text);
void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
std::string Hex(const std::string& bytes);

}  // namespace clienttest

#endif  // LOFTRA_CLIENT_TEST_SUPPORT_H
