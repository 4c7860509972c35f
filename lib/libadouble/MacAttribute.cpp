// Moving Mac metadata between a file's native extended attributes and an
// AppleDouble, and the pack / unpack / copy / remove functions built on it.
#include "MacAttribute.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "AppleDoubleFile.h"
#include "FileLib.h"
#include "Logger.h"
#include "MacXattrPlatform.h"

namespace {

const char kComponent[] = "adouble_debug";
// Tag for the MacAttribute functions at the end; the helper and converter log under the other one,
// so one failure can leave a line under each.
const char kWorker[] = "worker_debug";

// Returns null instead of throwing when memory is short, so each caller has to test the result.
// The bytes are uninitialised.
std::unique_ptr<uint8_t[]> Allocate(size_t n) { return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[n]); }

// Keeps errno across logging and clean-up, so that callers still see the
// error of the call that failed.
class ErrnoKeeper {
public:
    // Takes errno at the point of declaration, so it has to be declared before the log call it
    // guards; the old value comes back when the scope ends.
    ErrnoKeeper() : saved_(errno) {}
    ~ErrnoKeeper() { errno = saved_; }

private:
    int saved_;
};

std::string ProcPath(int fd) {
    // The prefix is 14 characters, an int takes at most 11 and the NUL one more: 26 bytes, so the
    // name is not cut.
    char buf[40];
    snprintf(buf, sizeof(buf), "/proc/self/fd/%d", fd);
    return buf;
}

// Takes the error as an argument because a caller may log it long after the open, when errno
// already holds something else.
void LogOpenFailure(const std::string& path, int err) {
    ErrnoKeeper keep;
    LF_ERROR(kComponent, "open(%s): %s", path.c_str(), strerror(err));
}

// A path that cannot be examined counts as no folder, so the callers then keep the resource fork.
bool IsFolder(const ustring& path) {
    _FILE_INFO_tag info;
    return FSStat(path, info, false) == 0 && info.isExist && info.type == FS_TYPE_DIR;
}

}  // namespace

// ---- FileHelper ----

namespace adouble {

int FileHelper::OpenForRead(const std::string& path) {
    // A helper holds one descriptor for its lifetime; a second open is refused without logging and
    // leaves the first in place.
    if (fd_ >= 0) return -1;
    if (OpenQuietly(path) != 0) {
        LogOpenFailure(path, errno);
        return -1;
    }
    return 0;
}

// Same open as OpenForRead without the log line: the caller finds the reason in errno and decides
// whether to report it.
int FileHelper::OpenQuietly(const std::string& path) {
    if (fd_ >= 0) return -1;
    // O_PATH opens the object itself (a link, not its target) without needing
    // read permission and without side effects of opening special files.
    fd_ = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    return fd_ >= 0 ? 0 : -1;
}

// Opens exactly as OpenForRead does; what makes it the open for writing is that the modification
// time is noted first, for the destructor to put back after the attributes have changed.
int FileHelper::OpenForWrite(const std::string& path) {
    if (fd_ >= 0) return -1;
    struct stat st;
    // lstat, because the open below also takes a link itself and not its target. A failure here is
    // not reported: the open follows anyway, and without a saved time the destructor leaves the
    // times alone.
    if (lstat(path.c_str(), &st) == 0) {
        // Nanoseconds too: putting back whole seconds would itself change
        // the time on file systems that keep finer ones.
        saved_mtime_ = st.st_mtim;
        time_saved_ = true;
        LF_DEBUG(kComponent, "file mtime before open: %llu", static_cast<unsigned long long>(st.st_mtim.tv_sec));
    }
    if (OpenForRead(path) != 0) {
        // Forget the time of a file that did not open, or a later OpenForRead on this helper would
        // make the destructor stamp it on another file.
        time_saved_ = false;
        return -1;
    }
    return 0;
}

// Runs on each way out of a converter call, so the time is put back after a failed write too.
// errno is kept because the callers read it only after the helper is gone.
FileHelper::~FileHelper() {
    if (fd_ < 0) return;
    ErrnoKeeper keep;
    // A saved time of 0 s and 0 ns is not put back, while 0 s and 1 ns is.
    if (time_saved_ && (saved_mtime_.tv_sec != 0 || saved_mtime_.tv_nsec != 0)) {
        LF_DEBUG(kComponent, "set last modify time back");
        // utimensat takes the access time first and the modification time second; both receive the
        // saved modification time, so the access time changes as well.
        struct timespec times[2] = {saved_mtime_, saved_mtime_};
        // Through /proc the object behind the descriptor is reached without
        // following it, so a link's own times are set.
        if (utimensat(AT_FDCWD, ProcPath(fd_).c_str(), times, 0) != 0)
            LF_ERROR(kComponent, "failed to set last modify time back: %s", strerror(errno));
    }
    // Must come after the times are set, since the /proc name stops working once the descriptor is
    // closed.
    close(fd_);
}

}  // namespace adouble

// ---- AttributeConverter ----

AttributeConverter::AttributeConverter() : filter_(new ConvertFilter) {}

AttributeConverter::~AttributeConverter() { delete filter_; }

// Takes ownership of the filter. It must not be null, because Read, Write and RemoveAttributes
// call it without a check. Passing the current filter again is a no-op; without that test it would
// be deleted and then kept.
void AttributeConverter::SetFilter(ConvertFilter* filter) {
    if (filter == filter_) return;
    delete filter_;
    filter_ = filter;
}

void AttributeConverter::DumpValue(const void* bytes, size_t length) {
    adouble::DumpValue(kComponent, bytes, length, true);
}

// Asks for the size of the list first, then fetches it into a buffer of that size. Names are
// appended, and only after both calls succeeded, so a failure leaves the vector as it was.
int AttributeConverter::ListAttributes(int fd, NameList& names) {
    MacXattrPlatform* xattr = MacXattrPlatform::Current();
    ssize_t size = xattr->List(fd, nullptr, 0);
    if (size < 0) {
        ErrnoKeeper keep;
        LF_ERROR(kComponent, "flistxattr: %s", strerror(errno));
        return -1;
    }
    if (size == 0) return 0;
    std::unique_ptr<uint8_t[]> buf = Allocate(static_cast<size_t>(size));
    if (!buf) {
        ErrnoKeeper keep;
        LF_ERROR(kComponent, "malloc: %s", strerror(errno));
        return -1;
    }
    char* list = reinterpret_cast<char*>(buf.get());
    ssize_t got = xattr->List(fd, list, static_cast<size_t>(size));
    if (got != size) {
        // The list changed between the two calls.
        if (got >= 0) errno = EAGAIN;
        ErrnoKeeper keep;
        LF_ERROR(kComponent, "flistxattr(length = %zd): %s", size, strerror(errno));
        return -1;
    }
    // The list is a run of NUL-terminated names. For "ab\0c\0", 5 bytes, pos goes 0, 3, 5 and
    // yields "ab" and "c". strnlen keeps the scan inside the buffer even if the last name has no
    // NUL, and empty names are dropped.
    for (ssize_t pos = 0; pos < size;) {
        size_t len = strnlen(list + pos, static_cast<size_t>(size - pos));
        if (len > 0) names.push_back(std::string(list + pos, len));
        pos += static_cast<ssize_t>(len) + 1;
    }
    return 0;
}

// Works in two calls like ListAttributes, size and then value, and treats a size that differs
// between them as EAGAIN. Some failures return without logging; the callers add their own line.
int AttributeConverter::ReadGeneralAttribute(int fd, const std::string& name, ExtendedAttribute& attr) {
    MacXattrPlatform* xattr = MacXattrPlatform::Current();
    ssize_t size = xattr->Get(fd, name, nullptr, 0);
    if (size < 0) {
        ErrnoKeeper keep;
        LF_ERROR(kComponent, "fgetxattr(%s): %s", name.c_str(), strerror(errno));
        return -1;
    }
    attr.SetName(name);
    // Name and empty value are set before the fetch, so a zero-length attribute is complete here,
    // and a fetch that fails leaves no earlier value behind.
    attr.SetValue(nullptr, 0);
    if (size == 0) {
        LF_DEBUG(kComponent, "reading xattr '%s' ... %zd bytes", name.c_str(), size);
        return 0;
    }
    std::unique_ptr<uint8_t[]> buf = Allocate(static_cast<size_t>(size));
    if (!buf) return -1;
    ssize_t got = xattr->Get(fd, name, buf.get(), static_cast<size_t>(size));
    if (got != size) {
        if (got >= 0) errno = EAGAIN;  // the value changed between the two calls
        return -1;
    }
    LF_DEBUG(kComponent, "reading xattr '%s' ... %zd bytes", name.c_str(), size);
    DumpValue(buf.get(), static_cast<size_t>(size));
    attr.SetValue(buf.get(), static_cast<size_t>(size));
    // The result of storing shows only in the length, so a value that was not taken whole is
    // reported as a failure.
    return attr.GetValueLength() == static_cast<uint32_t>(size) ? 0 : -1;
}

int AttributeConverter::ReadFinderInfo(int fd, FinderInfo& info) {
    ExtendedAttribute attr;
    if (ReadGeneralAttribute(fd, MAC_FINDER_INFO_NAME, attr) != 0) return -1;
    // Checked before the copy, which reads exactly kSize bytes from the value; a shorter one would
    // be read past its end. The caller's Finder info is still untouched at this point.
    if (attr.GetValueLength() != FinderInfo::kSize) {
        LF_ERROR(kComponent, "invalid finder info length (%zd)", static_cast<ssize_t>(attr.GetValueLength()));
        // Set after the log call, which could otherwise overwrite it.
        errno = EINVAL;
        return -1;
    }
    info.SetValue(attr.GetValue(), FinderInfo::kSize);
    return 0;
}

int AttributeConverter::ReadResourceFork(int fd, ResourceFork& fork) {
    ExtendedAttribute attr;
    if (ReadGeneralAttribute(fd, MAC_RESOURCE_FORK_NAME, attr) != 0) return -1;
    fork.SetValue(attr.GetValue(), attr.GetValueLength());
    // Comparing lengths catches a fork that was not stored whole.
    return fork.GetValueLength() == attr.GetValueLength() ? 0 : -1;
}

// Collects all names before removing the first, so the removals cannot disturb the listing. Only a
// failed listing makes the call fail.
int AttributeConverter::RemoveAttributes(int fd) {
    LF_DEBUG(kComponent, "removing all file attributes ...");
    NameList names;
    if (ListAttributes(fd, names) != 0) {
        ErrnoKeeper keep;
        LF_ERROR(kComponent, "failed to list attributes");
        return -1;
    }
    MacXattrPlatform* xattr = MacXattrPlatform::Current();
    for (const std::string& name : names) {
        // Names the filter refuses stay on the file. The ACL text and quarantine names have no
        // exception here as they have in Read and Write, so unless the filter refuses them they
        // are removed and not written back.
        if (filter_->IsInvalidExtendedAttributeName(name)) {
            LF_DEBUG(kComponent, "skipping extended attribute '%s'", name.c_str());
            continue;
        }
        // A removal that fails is not fatal: setting the name again later
        // replaces the value anyway.
        xattr->Remove(fd, name);
    }
    return 0;
}

// Shared by the resource fork and the Finder info. The name is the attribute that gets set, while
// what appears only in the messages.
int AttributeConverter::WriteWholeValue(int fd, const char* name, const char* what, const uint8_t* value,
                                        size_t length) {
    LF_DEBUG(kComponent, "writing %s %zd bytes", what, static_cast<ssize_t>(length));
    DumpValue(value, length);
    if (MacXattrPlatform::Current()->Set(fd, name, value, length) != 0) {
        ErrnoKeeper keep;
        LF_ERROR(kComponent, "failed to set %s with length = %zd (%s)", what, static_cast<ssize_t>(length),
                 strerror(errno));
        return -1;
    }
    return 0;
}

int AttributeConverter::WriteResourceFork(int fd, const ResourceFork& fork) {
    // Nothing to set: Write has already removed the old attributes, so skipping an empty fork
    // leaves the file without one. The Finder info works the same way.
    if (fork.IsEmpty()) return 0;
    return WriteWholeValue(fd, MAC_RESOURCE_FORK_NAME, "resource fork", fork.GetValue(), fork.GetValueLength());
}

int AttributeConverter::WriteFinderInfo(int fd, const FinderInfo& info) {
    if (info.IsEmpty()) return 0;
    return WriteWholeValue(fd, MAC_FINDER_INFO_NAME, "finder info", info.GetValue(), info.GetValueLength());
}

int AttributeConverter::WriteGeneralAttribute(int fd, const ExtendedAttribute& attr) {
    const std::string& name = attr.GetName();
    LF_DEBUG(kComponent, "writing extended attribute '%s' %zd bytes", name.c_str(),
             static_cast<ssize_t>(attr.GetValueLength()));
    DumpValue(attr.GetValue(), attr.GetValueLength());
    // Stands in for the value of an empty attribute so that the call gets a valid pointer; with
    // length 0 the byte itself is not part of the value.
    static const uint8_t kNothing = 0;
    const void* value = attr.GetValueLength() > 0 ? attr.GetValue() : &kNothing;
    if (MacXattrPlatform::Current()->Set(fd, name, value, attr.GetValueLength()) != 0) {
        ErrnoKeeper keep;
        LF_ERROR(kComponent, "fsetxattr(name = '%s', length = %zd): %s", name.c_str(),
                 static_cast<ssize_t>(attr.GetValueLength()), strerror(errno));
        return -1;
    }
    return 0;
}

// The descriptor lives as long as the helper, which closes it after the inner Read returns; errno
// survives that for the caller.
int AttributeConverter::Read(const std::string& path, AppleDouble& ad) {
    adouble::FileHelper file;
    if (file.OpenForRead(path) != 0) return -1;
    return Read(file.GetFd(), ad);
}

// Fills the AppleDouble name by name and stops at the first failure, so after -1 it may hold part
// of the metadata and should be discarded.
int AttributeConverter::Read(int fd, AppleDouble& ad) {
    NameList names;
    if (ListAttributes(fd, names) != 0) {
        ErrnoKeeper keep;
        LF_ERROR(kComponent, "failed to list attributes");
        return -1;
    }
    for (const std::string& name : names) {
        // The filter is asked before the special names are compared, so it can hold back the
        // Finder info and resource fork too.
        if (filter_->IsInvalidExtendedAttributeName(name)) {
            LF_DEBUG(kComponent, "skipping extended attribute '%s'", name.c_str());
            continue;
        }
        if (name == MAC_FINDER_INFO_NAME) {
            if (ReadFinderInfo(fd, ad.GetFinderInfo()) != 0) {
                ErrnoKeeper keep;
                LF_ERROR(kComponent, "failed to read finder info");
                return -1;
            }
        } else if (name == MAC_RESOURCE_FORK_NAME) {
            if (ReadResourceFork(fd, ad.GetResourceFork()) != 0) {
                ErrnoKeeper keep;
                LF_ERROR(kComponent, "failed to read resource fork");
                return -1;
            }
        } else if (name == "com.apple.acl.text" || name == "com.apple.quarantine") {
            // These two are left out here and again in Write, so they are not carried over even
            // when the AppleDouble came from a file that contains them.
            continue;
        } else {
            ExtendedAttribute attr;
            if (ReadGeneralAttribute(fd, name, attr) != 0) {
                ErrnoKeeper keep;
                LF_ERROR(kComponent, "failed to read attribute");
                return -1;
            }
            ad.AddExtendedAttribute(attr);
        }
    }
    return 0;
}

// Replaces the file's attributes instead of merging them. The steps are not undone on failure:
// when a later one fails, the old attributes are already gone and some new ones may be set.
int AttributeConverter::Write(const std::string& path, const AppleDouble& ad) {
    adouble::FileHelper file;
    if (file.OpenForWrite(path) != 0) return -1;
    const int fd = file.GetFd();

    // Comes first, so that attributes missing from the AppleDouble do not survive on the file.
    // With an empty AppleDouble this is the whole effect.
    if (RemoveAttributes(fd) != 0) return -1;
    if (WriteResourceFork(fd, ad.GetResourceFork()) != 0) {
        ErrnoKeeper keep;
        LF_ERROR(kComponent, "failed to write resource fork");
        return -1;
    }
    if (WriteFinderInfo(fd, ad.GetFinderInfo()) != 0) {
        ErrnoKeeper keep;
        LF_ERROR(kComponent, "failed to write finder info");
        return -1;
    }
    for (const ExtendedAttribute& attr : ad.GetExtendedAttributes()) {
        const std::string& name = attr.GetName();
        // Mirrors the test in RemoveAttributes: a refused name was not removed above and is not
        // overwritten here.
        if (filter_->IsInvalidExtendedAttributeName(name)) {
            LF_DEBUG(kComponent, "skipping extended attribute '%s'", name.c_str());
            continue;
        }
        if (name == "com.apple.acl.text" || name == "com.apple.quarantine") continue;
        if (WriteGeneralAttribute(fd, attr) != 0) {
            ErrnoKeeper keep;
            LF_ERROR(kComponent, "failed to write extended attribute '%s'", name.c_str());
            return -1;
        }
    }
    return 0;
}

// ---- The functions the system calls ----

int MacAttributeRemove(const ustring& path) {
    AppleDouble empty;
    if (AttributeConverter().Write(path.c_str(), empty) == 0) return 0;
    // Copied before logging can change it. It stems from the open or the listing, as a single
    // removal that fails is ignored.
    int err = errno;
    // ENOTSUP and EPERM count as success, so a file whose attributes are unsupported or may not be
    // changed does not fail the caller.
    if (err == ENOTSUP || err == EPERM) {
        LF_INFO(kWorker, "extended attributes are not removed (%s) - abort", strerror(err));
        return 0;
    }
    LF_ERROR(kWorker, "extended attributes are not removed (%s)", strerror(err));
    return -1;
}

// Returns 0 both when the target was written and when there was nothing to pack; in the second
// case no target file is created.
int MacAttributePack(const ustring& source, const ustring& target) {
    if (!File::IsExist(source, true)) {
        LF_ERROR(kWorker, "path '%s' is not exist.", source.c_str());
        return -1;
    }
    AppleDouble ad;
    if (AttributeConverter().Read(source.c_str(), ad) != 0) {
        LF_INFO(kWorker, "failed to read mac attribute of '%s' (%s)", source.c_str(), strerror(errno));
        return -1;
    }
    // Has to precede the emptiness test: a folder whose only metadata is a resource fork then
    // counts as having none.
    if (IsFolder(source)) ad.ClearResourceFork();
    if (ad.IsEmpty()) {
        LF_INFO(kWorker, "'%s' does not have mac attributes", source.c_str());
        return 0;
    }
    if (FileConverter().Write(target.c_str(), ad) != 0) {
        LF_INFO(kWorker, "failed to write mac attribute to '%s' (%s)", target.c_str(), strerror(errno));
        return -1;
    }
    return 0;
}

int MacAttributeUnpack(const ustring& source, const ustring& target) {
    AppleDouble ad;
    // The whole file is read before the target is opened, so an unreadable source leaves the
    // target's attributes as they were.
    if (FileConverter().Read(source.c_str(), ad) != 0) {
        LF_ERROR(kWorker, "failed to read mac attribute at '%s' (%s)", source.c_str(), strerror(errno));
        return -1;
    }
    // The target is examined, not the source, which is an AppleDouble file whatever it describes.
    if (IsFolder(target)) ad.ClearResourceFork();
    if (AttributeConverter().Write(target.c_str(), ad) != 0) {
        LF_ERROR(kWorker, "failed to write mac attribute to '%s' (%s)", target.c_str(), strerror(errno));
        return -1;
    }
    return 0;
}

int MacAttributeCopy(const ustring& source, const ustring& target) {
    if (source == target) return 0;
    if (!File::IsExist(source, true)) {
        LF_ERROR(kWorker, "path '%s' is not exist.", source.c_str());
        return -1;
    }
    AppleDouble ad;
    if (AttributeConverter().Read(source.c_str(), ad) != 0) {
        // Unreadable metadata of the source is no failure of the copy.
        LF_INFO(kWorker, "failed to read mac attribute of '%s' (%s)", source.c_str(), strerror(errno));
        // Returns before the target is touched, so it keeps its own attributes.
        return 0;
    }
    if (IsFolder(target)) ad.ClearResourceFork();
    // Written even when the source had nothing, which clears the target's old attributes so that
    // it matches the source.
    if (AttributeConverter().Write(target.c_str(), ad) != 0) {
        LF_ERROR(kWorker, "failed to write mac attribute of '%s' (%s)", target.c_str(), strerror(errno));
        return -1;
    }
    return 0;
}

// True when the path exists in this spelling and Read finds something in it to carry. Errors and
// absence both give false and differ only in the log.
bool MacAttributeIsValid(const ustring& path) {
    // The exact-spelling existence check costs four system calls a file, and
    // almost every file asked about exists without attributes: it runs only
    // to name a failure, and where there is something to send, so that a
    // spelling other than the stored one is still refused.
    auto exists = [&path] {
        if (File::IsExist(path, true)) return true;
        LF_ERROR(kWorker, "path '%s' is not exist.", path.c_str());
        return false;
    };
    // Almost every file has no attribute at all: one look by path says so,
    // where reading them takes an open, its examination and a look through
    // /proc. A path it cannot answer for goes the whole way, which names
    // the failure.
    if (MacXattrPlatform::Current()->ListAt(path.c_str(), nullptr, 0) == 0) {
        LF_INFO(kWorker, "'%s' does not have mac attributes", path.c_str());
        return false;
    }
    adouble::FileHelper file;
    AppleDouble ad;
    // Opened without logging, since a missing path should be reported as missing and not as a
    // failed open.
    const bool opened = file.OpenQuietly(path.c_str()) == 0;
    if (!opened || AttributeConverter().Read(file.GetFd(), ad) != 0) {
        // Saved before exists(), whose own system calls may change errno.
        const int err = errno;
        // A path the check refuses is named missing, whatever failed here;
        // an existing one gets the lines a read by path gives.
        if (!exists()) return false;
        if (!opened) LogOpenFailure(path.c_str(), err);
        LF_ERROR(kWorker, "failed to read mac attribute of '%s' (%s)", path.c_str(), strerror(err));
        return false;
    }
    // Reached although the list was not empty: a file carrying nothing but com.apple.quarantine
    // passes the first look, but Read skips that name and the AppleDouble stays empty.
    if (ad.IsEmpty()) {
        LF_INFO(kWorker, "'%s' does not have mac attributes", path.c_str());
        return false;
    }
    return exists();
}
