// Mac metadata conversion: moves a file's Finder info, resource fork and
// other extended attributes between the file itself and an AppleDouble
// (AppleDouble.h), and packs them into / unpacks them from AppleDouble files.
//
// The five Mac* functions are what the rest of the system calls; they keep
// no state and log under "worker_debug". AttributeConverter and FileHelper
// log under "adouble_debug". Results are 0 or -1 unless said otherwise.
//
// A symbolic link's own attributes are used, never its target's; Linux holds
// none on links, so those operations fail as on a volume without attribute
// support (ENOTSUP). Writing metadata leaves the file's modification time as
// it was. Calls on different files may run on different threads at once;
// two calls on the same file are not guarded against.
#ifndef LOFTRA_MACATTRIBUTE_H
#define LOFTRA_MACATTRIBUTE_H

#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

#include "AppleDouble.h"
#include "ustring.h"

namespace adouble {

// The attribute converter's descriptor holder: opens a path itself (never a
// final link's target) and, when opened for writing, puts the modification
// time back when it closes.
class FileHelper {
public:
    FileHelper() = default;
    // Restores the saved time (access and modification) and closes.
    ~FileHelper();
    FileHelper(const FileHelper&) = delete;
    FileHelper& operator=(const FileHelper&) = delete;

    // -1 when a descriptor is open already or the open fails (logged).
    int OpenForRead(const std::string& path);
    // The same open, a failure left to the caller to report (errno).
    int OpenQuietly(const std::string& path);
    // Saves the modification time, then opens as OpenForRead.
    int OpenForWrite(const std::string& path);
    int GetFd() const { return fd_; }

private:
    int fd_ = -1;
    bool time_saved_ = false;
    struct timespec saved_mtime_ = {0, 0};
};

}  // namespace adouble

class AttributeConverter {
public:
    typedef std::vector<std::string> NameList;

    AttributeConverter();
    ~AttributeConverter();
    AttributeConverter(const AttributeConverter&) = delete;
    AttributeConverter& operator=(const AttributeConverter&) = delete;

    // The file's native metadata into ad (attributes added, same names replaced).
    int Read(const std::string& path, AppleDouble& ad);
    // The same from a descriptor FileHelper opened.
    int Read(int fd, AppleDouble& ad);
    // Replaces the file's converted attributes with those of ad.
    int Write(const std::string& path, const AppleDouble& ad);

    int ListAttributes(int fd, NameList& names);
    int ReadFinderInfo(int fd, FinderInfo& info);
    int ReadResourceFork(int fd, ResourceFork& fork);
    int ReadGeneralAttribute(int fd, const std::string& name, ExtendedAttribute& attr);
    // Removes every attribute the filter accepts; single failures are not reported.
    int RemoveAttributes(int fd);
    int WriteResourceFork(int fd, const ResourceFork& fork);
    int WriteFinderInfo(int fd, const FinderInfo& info);
    int WriteGeneralAttribute(int fd, const ExtendedAttribute& attr);
    // Security and quarantine attributes are never converted.
    int ReadSecurityAttribute(int, AppleDouble&) { return 0; }
    int ReadQuarantineAttribute(int, AppleDouble&) { return 0; }
    int WriteSecurityAttribute(int, const AppleDouble&) { return 0; }
    int WriteQuarantineAttribute(int, const AppleDouble&) { return 0; }
    void DumpValue(const void* bytes, size_t length);

    // Takes ownership of filter; the previous one is deleted.
    void SetFilter(ConvertFilter* filter);

private:
    // The resource fork and the Finder info are set alike; `what` names the
    // value in the log lines.
    int WriteWholeValue(int fd, const char* name, const char* what, const uint8_t* value, size_t length);

    ConvertFilter* filter_;
};

// Native attribute names of the Finder info and the resource fork.
#define MAC_FINDER_INFO_NAME "com.apple.FinderInfo"
#define MAC_RESOURCE_FORK_NAME "com.apple.ResourceFork"

// Strips the file's converted attributes; a volume (or a link) without
// attribute support, or a refused removal, counts as success.
int MacAttributeRemove(const ustring& path);
// Packs source's metadata into the AppleDouble file target; writes nothing
// and gives 0 when source has none.
int MacAttributePack(const ustring& source, const ustring& target);
// Applies the AppleDouble file source to the file target.
int MacAttributeUnpack(const ustring& source, const ustring& target);
// Copies the metadata of source onto target (0 when source's cannot be read).
int MacAttributeCopy(const ustring& source, const ustring& target);
// The path exists and has readable, non-empty metadata.
bool MacAttributeIsValid(const ustring& path);

// The same, taking the session's filter record as callers hold it. Which
// attributes are converted is decided by ConvertFilter alone, so the record
// is accepted and not consulted.
template <typename FilterRecord>
int MacAttributePack(const ustring& source, const ustring& target, const FilterRecord&) {
    return MacAttributePack(source, target);
}
template <typename FilterRecord>
int MacAttributeUnpack(const ustring& source, const ustring& target, const FilterRecord&) {
    return MacAttributeUnpack(source, target);
}
template <typename FilterRecord>
int MacAttributeCopy(const ustring& source, const ustring& target, const FilterRecord&) {
    return MacAttributeCopy(source, target);
}
template <typename FilterRecord>
bool MacAttributeIsValid(const ustring& path, const FilterRecord&) {
    return MacAttributeIsValid(path);
}

#endif  // LOFTRA_MACATTRIBUTE_H
