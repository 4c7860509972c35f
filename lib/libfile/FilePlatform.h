// FilePlatform: the one seam between the file library and the operating
// system for what the platform decides about a path: how it is examined,
// how the file system spells it (real path, stored letter case) and what
// kind of file system holds it. The default works on Linux with realpath
// (or, when no link is on the way, one folder descriptor opened with
// openat2), directory scans, statfs and statvfs; tests install their own (for
// example a case-insensitive volume, which this kernel cannot mount).
//
// Thread safety: Set must run while no other thread uses the library (test
// set-up); the default platform is stateless and may be used from any thread.
#ifndef LOFTRA_FILEPLATFORM_H
#define LOFTRA_FILEPLATFORM_H

#include <sys/stat.h>

#include <string>

class FilePlatform {
public:
    virtual ~FilePlatform() = default;

    // lstat (followLast false) or stat of path; 0, or -1 with errno set.
    virtual int Examine(const std::string& path, bool followLast, struct stat* st);

    // The same file's absolute path with inner links resolved and every
    // component in the spelling the file system stores; the final link is
    // followed only with followLast. 0, or an error number (logged as a
    // number only). With `leaf`, also what Examine(path, followLast) gives,
    // taken by the same look-up (ENOENT when the file does not exist).
    virtual int StoredPath(const std::string& path, bool followLast, std::string* out, struct stat* leaf);

    // The type name of the file system holding path, in the names the rest of
    // the system tests ("msdos", "nfs", "smbfs", "exfat", "ext4", "tmpfs", …;
    // "unknown" for others). 0, or -1 with errno set.
    virtual int FileSystemTypeName(const std::string& path, std::string* name);

    // Whether names in folder dir may match other spellings of themselves
    // (a case-blind file system, or a folder with the casefold flag), by the
    // file system the platform in use reports; false when it cannot tell.
    static bool FoldsCaseAt(const std::string& dir);

    // Bytes an unprivileged writer may still put on the file system holding
    // path (statvfs: available blocks times the fragment size). 0, or -1
    // with errno set.
    virtual int FreeSpace(const std::string& path, unsigned long long* bytes);

    // Name of a statfs f_type magic number; "unknown" when not known.
    static const char* TypeNameOfMagic(unsigned long magic);

    // The platform in use.
    static FilePlatform* Get();
    // Installs platform (null: the default) and returns the previous one;
    // the caller keeps ownership.
    static FilePlatform* Set(FilePlatform* platform);

protected:
    // Stored spelling of the entry of folder dir that is the file st names
    // (same device and inode), preferring name itself; 0 or an error number.
    static int StoredNameIn(const std::string& dir, const std::string& name, const struct stat& st,
                            std::string* stored);
};

#endif  // LOFTRA_FILEPLATFORM_H
