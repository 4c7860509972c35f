// Test helpers of the file library: fresh temporary folders, a small tmpfs
// mounted for the length of a test, shell commands, and a platform that acts
// like a case- and normalisation-insensitive volume.
#ifndef LOFTRA_FILE_TEST_SUPPORT_H
#define LOFTRA_FILE_TEST_SUPPORT_H

#include <string>

#include "FilePlatform.h"

namespace filetest {

// A fresh folder under $TMPDIR (or /tmp), removed with its contents at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A tmpfs of the given size mounted on a fresh folder; unmounted (lazily, so
// that a failing test cannot leave it behind) and removed at the end.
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

// A small ext4 image made with mkfs.ext4 (extra features as given, e.g.
// "^filetype") and mounted through a loop device for the length of a test.
class Ext4ImageMount {
public:
    explicit Ext4ImageMount(const std::string& features);
    ~Ext4ImageMount();
    Ext4ImageMount(const Ext4ImageMount&) = delete;
    Ext4ImageMount& operator=(const Ext4ImageMount&) = delete;
    bool ok() const { return mounted_; }
    const std::string& error() const { return error_; }
    const std::string& path() const { return mountDir_; }
    std::string operator/(const std::string& name) const { return mountDir_ + "/" + name; }

private:
    TempDir dir_;
    std::string mountDir_;
    bool mounted_ = false;
    std::string error_;
};

// Runs a shell command; its exit status (-1 when it could not run).
int Run(const std::string& command);
// Runs a shell command and returns its standard output.
std::string Capture(const std::string& command);
// Shell-quotes text.
std::string Quote(const std::string& text);

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);

// Looks names up ignoring ASCII letter case and Unicode normalisation, as the
// desktop's default volumes do; the stored spelling comes back from the
// directory. Absolute paths only.
class CaseInsensitivePlatform : public FilePlatform {
public:
    int Examine(const std::string& path, bool followLast, struct stat* st) override;
    int StoredPath(const std::string& path, bool followLast, std::string* out, struct stat* leaf) override;

private:
    // The on-disk path of path, each component matched by scan; false if none.
    bool Resolve(const std::string& path, std::string* onDisk);
};

// Installs a platform for the lifetime of the object.
class ScopedPlatform {
public:
    explicit ScopedPlatform(FilePlatform* p) : previous_(FilePlatform::Set(p)) {}
    ~ScopedPlatform() { FilePlatform::Set(previous_); }

private:
    FilePlatform* previous_;
};

}  // namespace filetest

#endif  // LOFTRA_FILE_TEST_SUPPORT_H
