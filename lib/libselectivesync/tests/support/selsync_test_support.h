// Helpers shared by the selective-sync tests: a fresh temporary folder per
// test and the md5sum tool as the reference digest.
#ifndef LOFTRA_SELSYNC_TEST_SUPPORT_H
#define LOFTRA_SELSYNC_TEST_SUPPORT_H

#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // Writes content to name inside the folder (creating subfolders); returns the full path.
    std::string Write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

std::string ReadWholeFile(const std::string& path);

// The 32 hex digits that md5sum prints for the file; "" when it cannot run.
std::string Md5sumOfFile(const std::string& path);

#endif  // LOFTRA_SELSYNC_TEST_SUPPORT_H
