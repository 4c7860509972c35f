// Upload request building: the request members, the file block with its
// one read for hash, signature and delta, and the commit record.
#include "handlers/UploadRequest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "ConfinedPath.h"
#include "ErrorCodes.h"
#include "FileOp.h"
#include "FileEventDB.h"
#include "Logger.h"
#include "RsFileReader.h"
#include "SymlinkUtil.h"
#include "file-helper.h"
#include "pobject-helper.h"
#include "unix-permission-helper.h"
#include "qor_abort.h"

namespace {

const char kLog[] = "worker_debug";

bool RecordExists(const DBFileInfo& record)
{
    return record.syncID != 0;
}

SupportedFileType RecordType(const DBFileInfo& record)
{
    const int type = record.fileType;
    return type >= 0 && type <= 2 ? static_cast<SupportedFileType>(type) : SUPPORTED_FILE_TYPE_UNSUPPORTED;
}

PObject::binary_type DataBlock(const ustring& path, unsigned long long offset, unsigned long long length)
{
    PObject::binary_type block;
    block.path = path;
    block.offset = offset;
    block.length = length;
    return block;
}

// A part that refers to the recorded version: present with "refer" true.
bool Refers(const PObject& request, const char* key)
{
    const PObject& part = request[key];
    return part["refer"].asBool();
}

}  // namespace

ustring UploadRequest::ServerPath(const ustring& remoteWatch, const ustring& relativePath)
{
    if (remoteWatch == "/" || remoteWatch.empty())
        return relativePath;
    return ustring(std::string(remoteWatch.c_str()) + relativePath.c_str());
}

int UploadRequest::PrepareUploadRequest(const UploadJob& job, bool resumable, const File& file,
                                        const DBFileInfo& record, PObject& request, TempFile& signature,
                                        SourceStamp* stamp, std::string* inMemory)
{
    ProtocolFactory factory = job.factory;
    factory.BuildProtocol(resumable ? "resume_upload" : "upload", request);
    request["sync_id"] = static_cast<unsigned long long>(record.syncID);
    request["max_id"] = static_cast<unsigned long long>(record.maxSyncID);
    request["path"] = ServerPath(job.remote_watch, job.relative_path);
    request["conflict_policy"] = job.conflict_policy;

    const SupportedFileType type = file.GetSupportedFileType();
    if (type == SUPPORTED_FILE_TYPE_DIRECTORY) {
        request["is_dir"] = true;
        request["file_type"] = PObjectHelper::GetSupportedFileTypeString(type);
    } else if (type == SUPPORTED_FILE_TYPE_FILE || type == SUPPORTED_FILE_TYPE_SYMLINK) {
        request["is_dir"] = false;
        request["file_type"] = PObjectHelper::GetSupportedFileTypeString(type);
        const int result = PrepareFileBlock(job, file, record, type, request, signature, stamp, inMemory);
        if (result < 0) {
            LF_ERROR(kLog, "Failed to prepare file block for '%s'. %s.", job.full_path.c_str(),
                     GetErrorString(result));
            return result;
        }
    } else {
        LF_ERROR(kLog, "Unsupported file type. %d", static_cast<int>(type));
        return ERR_SYSTEM;
    }

    PrepareMtime(job, file, record, request);
    const int mac = PrepareMacAttrFile(job, record, request);
    if (mac < 0) {
        LF_ERROR(kLog, "Failed to PrepareAttrFile for '%s'.", job.full_path.c_str());
        return mac;
    }
    PrepareExecBit(file, record, request);
    return 0;
}

bool UploadRequest::SourceUnchanged(const UploadJob& job, const SourceStamp& stamp)
{
    struct stat st;
    if (ConfinedPath::StatNoFollow(job.local_watch, job.relative_path, st) != 0)
        return false;
    return SourceStamp::Of(st).Same(stamp);
}

namespace {

// The regular file of the job, opened below the session root one folder
// at a time without following a link: a parent swapped for a link between
// the handler's checks and this open is refused, not followed out of the
// session folder. The descriptor (or -1 with errno set) and its stamp.
int OpenSource(const UploadJob& job, SourceStamp& stamp)
{
    struct timespec opened;
    clock_gettime(CLOCK_REALTIME, &opened);
    std::string leaf;
    const int parent = ConfinedPath::OpenParent(job.local_watch, job.relative_path, leaf);
    if (parent < 0)
        return -1;
    const int fd = openat(parent, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const int saved = errno;
    close(parent);
    if (fd < 0) {
        errno = saved;
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    stamp = SourceStamp::Of(st);
    stamp.opened = opened;
    return fd;
}

// The user's file read in place, as `stamp` took it: opened again below the
// session root without following a link, and unchanged while its identity,
// size and both times are.
class StampedSource : public PObject::Source {
public:
    StampedSource(const UploadJob& job, const SourceStamp& stamp)
        : watch_(job.local_watch), relative_(job.relative_path), stamp_(stamp)
    {
    }

    int Open() const override
    {
        std::string leaf;
        const int parent = ConfinedPath::OpenParent(watch_, relative_, leaf);
        if (parent < 0)
            return -1;
        const int fd = openat(parent, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        const int saved = errno;
        close(parent);
        errno = saved;
        return fd;
    }

    bool Unchanged(int fd) const override
    {
        struct stat st;
        return fstat(fd, &st) == 0 && SourceStamp::Of(st).Same(stamp_);
    }

private:
    const ustring watch_;
    const ustring relative_;
    const SourceStamp stamp_;
};

struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Small bodies are read into buffers kept for the next file: a new one for
// every file cost its allocation and the first touch of its pages, the
// largest allocation an upload made. A few are kept, none past 64 KiB.
class BodyBuffers {
public:
    static std::shared_ptr<std::string> Take()
    {
        static BodyBuffers* kept = new BodyBuffers;  // never destroyed: bodies may outlive statics
        std::unique_ptr<std::string> body;
        {
            std::lock_guard<std::mutex> hold(kept->lock_);
            if (!kept->idle_.empty()) {
                body = std::move(kept->idle_.back());
                kept->idle_.pop_back();
            }
        }
        if (!body)
            body.reset(new std::string);
        body->clear();
        return std::shared_ptr<std::string>(body.release(), [](std::string* done) {
            std::unique_ptr<std::string> owned(done);
            if (owned->capacity() > kLargestKept)
                return;
            std::lock_guard<std::mutex> hold(kept->lock_);
            if (kept->idle_.size() < kMostKept)
                kept->idle_.push_back(std::move(owned));
        });
    }

private:
    static const size_t kMostKept = 8;
    static const size_t kLargestKept = 64 * 1024;
    std::mutex lock_;
    std::vector<std::unique_ptr<std::string>> idle_;
};

// Reads what `source` holds from its start into memory, at most `limit` + 1
// bytes (more means the file grew past what it was taken for, which the
// check after the read refuses); `expected` sizes the first read. The
// bytes, or null with errno set.
PObject::bytes_type CopyIntoMemory(int source, uint64_t expected, uint64_t limit, const int* abortFlag)
{
    std::shared_ptr<std::string> bytes;
    try {
        bytes = BodyBuffers::Take();
        // One byte more than expected: a file read whole ends in a short read
        // and the read that finds its end.
        bytes->resize(static_cast<size_t>(std::min(expected, limit) + 1));
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return nullptr;
    }
    size_t total = 0;
    while (total <= limit) {
        if (qor::AbortFlagSet(abortFlag)) {
            errno = ECANCELED;  // as the copy into a file and the reader say it
            return nullptr;
        }
        if (total == bytes->size()) {
            try {
                bytes->resize(static_cast<size_t>(std::min<uint64_t>(limit + 1, 2 * total)));
            } catch (const std::bad_alloc&) {
                errno = ENOMEM;
                return nullptr;
            }
        }
        const ssize_t n = read(source, &(*bytes)[total], bytes->size() - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return nullptr;
        if (n == 0)
            break;
        total += static_cast<size_t>(n);
    }
    bytes->resize(total);
    return bytes;
}

}  // namespace

int UploadRequest::PrepareFileBlock(const UploadJob& job, const File& file, const DBFileInfo& record,
                                    SupportedFileType type, PObject& request, TempFile& signature,
                                    SourceStamp* stampOut, std::string* inMemory)
{
    // A regular file's content is judged by the stamp of the descriptor it
    // is read from, so the handler's look a moment ago serves the weak check;
    // a link is compared before and after its read, and another real path
    // is examined here.
    const bool examine = type == SUPPORTED_FILE_TYPE_SYMLINK || file.GetPath() != job.real_full_path;
    const File before = examine ? File(job.real_full_path, true) : file;
    TempFile linkFile(job.working_dir);
    TempFile delta(job.working_dir);
    TempFile copy(job.working_dir);
    SimpleFileReader reader;
    ustring hash;
    bool refer = false;
    bool withDelta = false;
    bool inPlace = false;  // the user's file, read and sent in place
    PObject::bytes_type memory;
    SourceStamp stamp;
    FdCloser source{-1};
    uint64_t sourceSize = before.GetSize();
    if (inMemory != nullptr)
        inMemory->clear();

    FileHelper::ModificationCheck check;
    check.is_msdos = job.is_msdos;
    check.attribute_check_strength = job.attribute_check_strength;
    check.force_hash_list = job.force_hash_list;
    check.relative_path = job.relative_path;
    check.confirm_content = true;
    if (RecordExists(record) && !FileHelper::LocallyModified(check, before, record)) {
        LF_INFO(kLog, "File '%s' is not modified. (weak check)", job.real_full_path.c_str());
        hash = record.fileCheckSum;
        refer = true;
    } else {
        if (type == SUPPORTED_FILE_TYPE_SYMLINK) {
            if (linkFile.create() != 0) {
                LF_ERROR(kLog, "Can't create temp file for symbolic link.");
                return ERR_SYSTEM;
            }
            // The link is read in its folder reached without following
            // links, like a regular file's content.
            std::string leaf;
            FdCloser parent{ConfinedPath::OpenParent(job.local_watch, job.relative_path, leaf)};
            if (parent.fd < 0 ||
                getFileFromSymlink(ustring("/proc/self/fd/" + std::to_string(parent.fd) + "/" + leaf),
                                   linkFile.getPath()) != 0) {
                LF_ERROR(kLog, "Can't prepare symbolic link file.");
                return ERR_SYSTEM;
            }
            reader.setFile(linkFile.getPath());
            sourceSize = File::GetSize(linkFile.getPath(), true);
        } else {
            source.fd = OpenSource(job, stamp);
            if (source.fd < 0) {
                const int error = errno;
                LF_ERROR(kLog, "Failed to read file for '%s', try it again %d %s", job.real_full_path.c_str(), error,
                         strerror(error));
                return ERR_SYSTEM;
            }
            sourceSize = static_cast<uint64_t>(stamp.size);
            if (job.read_begun)
                job.read_begun(stamp);
        }
        reader.setAbortFlag(job.abort_flag);
        reader.setHashString(hash);

        // A link always travels whole, as its link file.
        const bool base = type == SUPPORTED_FILE_TYPE_FILE && RecordExists(record) &&
                          record.fileType != DBFileInfo::TYPE_DIR && record.fileType != DBFileInfo::TYPE_SYMLINK &&
                          !record.signaturePath.empty() && File::IsExist(record.signaturePath, true) &&
                          record.fileSize != 0;
        if (!base) {
            LF_DEBUG(kLog, "Cannot retrieve base event info for file '%s'", job.real_full_path.c_str());
        } else {
            if (delta.create() != 0) {
                LF_ERROR(kLog, "Failed to create temporary delta file, try it again");
                return ERR_SYSTEM;
            }
            LF_DEBUG(kLog, "prepare delta file at '%s'", delta.getPath().c_str());
            reader.setDelta(delta.getPath(), record.signaturePath);
            withDelta = true;
        }
        const bool toMemory = type == SUPPORTED_FILE_TYPE_FILE && !withDelta && inMemory != nullptr &&
                              static_cast<uint64_t>(stamp.size) <= kResumableAbove;
        const uint32_t blockLength = FileReader::getSuggestedBlockSize(sourceSize);
        if (toMemory) {
            // Kept until the record takes it: the database writes it once,
            // under its final name, instead of a file made here and moved.
            reader.setSignature(inMemory, blockLength, 8);
        } else {
            // Made open: the signature is written through this descriptor,
            // not through a second open of the file just made.
            FdCloser signatureFd{signature.createOpen()};
            if (signatureFd.fd < 0) {
                LF_ERROR(kLog, "Failed to create signature.");
                return ERR_SYSTEM;
            }
            reader.setSignature(signatureFd.fd, blockLength, 8);
            signatureFd.fd = -1;  // the reader's now
        }
        // A whole file is sent as one content, the one this read hashes: a
        // clone where the file system makes one at no cost; else the file
        // itself when its times are settled, read in place and checked as
        // it is sent (a write moves its times); else, for a file written
        // this very moment, a copy. A delta is made from the open file
        // itself, whatever its path names by now; the delta file is what is
        // sent.
        if (type == SUPPORTED_FILE_TYPE_FILE && withDelta) {
            reader.setFile(ustring("/proc/self/fd/" + std::to_string(source.fd)));
        } else if (toMemory) {
            // A small file's copy stays in memory: no file to make in the
            // working directory, read back and remove after the upload.
            memory = CopyIntoMemory(source.fd, static_cast<uint64_t>(stamp.size), kResumableAbove, job.abort_flag);
            if (!memory) {
                const int error = errno;
                LF_ERROR(kLog, "Failed to copy '%s' to send it, try it again %d %s", job.real_full_path.c_str(),
                         error, strerror(error));
                return ERR_SYSTEM;
            }
            reader.setContent(memory->data(), memory->size());
        } else if (type == SUPPORTED_FILE_TYPE_FILE && ReadableInPlace(stamp, FileClockTickNs()) &&
                   !CloneInto(job, stamp, source.fd, copy)) {
            inPlace = true;
            reader.setFile(ustring("/proc/self/fd/" + std::to_string(source.fd)));
        } else if (type == SUPPORTED_FILE_TYPE_FILE) {
            // The copy is new and empty: no O_TRUNC, which would make ext4
            // start writing it back at its close. A clone made above stands.
            const bool cloned = !copy.getPath().empty();
            const int out = cloned ? -1 : copy.create() == 0 ? open(copy.getPath().c_str(), O_WRONLY | O_CLOEXEC) : -1;
            int copied = cloned ? 0 : out < 0 ? -1 : FSCopyDescriptor(source.fd, out, job.abort_flag);
            int error = errno;
            if (out >= 0 && close(out) != 0 && copied == 0) {
                error = errno;
                copied = error == ENOSPC || error == EDQUOT ? FS_ERR_DISK_FULL : -1;
            }
            if (copied != 0) {
                LF_ERROR(kLog, "Failed to copy '%s' to send it, try it again %d %s", job.real_full_path.c_str(),
                         error, strerror(error));
                return copied == FS_ERR_DISK_FULL ? ERR_LOCAL_DISK_FULL : ERR_SYSTEM;
            }
            reader.setFile(copy.getPath());
        }

        const int read = reader.readFile();
        if (read < 0) {
            // A reader stopped by the abort flag sets no errno of its own:
            // the log would name whatever call failed last.
            if (read == -4)
                errno = ECANCELED;
            const int error = errno;
            LF_ERROR(kLog, "Failed to read file for '%s', try it again %d %s", job.real_full_path.c_str(), error,
                     strerror(error));
            return ERR_SYSTEM;
        }
        if (hash == record.fileCheckSum) {
            LF_INFO(kLog, "File content of '%s' is not changed, do refer", job.real_full_path.c_str());
            refer = true;
        } else {
            // A copy in memory is whole unless the file was written while it
            // was read, which its own descriptor tells; a replacement of the
            // path leaves the copy whole, and the check after the send finds
            // it. Larger files look at the path now, sparing a long send.
            struct stat now;
            const bool changed = type == SUPPORTED_FILE_TYPE_SYMLINK ? File(job.real_full_path, true) != before
                                 : memory ? fstat(source.fd, &now) != 0 || !SourceStamp::Of(now).Same(stamp)
                                          : !SourceUnchanged(job, stamp);
            if (changed) {
                LF_INFO(kLog, "File '%s' is modified while preparing upload (file system), try it again",
                        job.real_full_path.c_str());
                return ERR_INTERRUPTED;
            }
        }
    }

    PObject& block = request["file"];
    block["size"] = static_cast<unsigned long long>(stamp.taken ? sourceSize : before.GetSize());
    block["hash"] = hash;
    if (refer) {
        block["refer"] = true;
        return 0;
    }
    if (stampOut != nullptr)
        *stampOut = stamp;

    ustring dataPath;
    unsigned long long length = 0;
    PObject::source_type checked;
    if (memory) {
        length = memory->size();
    } else if (inPlace) {
        // Named for the logs; the send opens it through its source, and
        // nothing outside the working directory is ever removed with the
        // request.
        dataPath = job.real_full_path;
        length = static_cast<unsigned long long>(stamp.size);
        checked = std::make_shared<StampedSource>(job, stamp);
    } else {
        TempFile& made = withDelta ? delta : (type == SUPPORTED_FILE_TYPE_SYMLINK ? linkFile : copy);
        made.convert_permanent();
        dataPath = made.getPath();
        FILE_INFO info;
        const int stat = FSStat(dataPath, info, true);
        if (stat != 0 || !info.isExist) {
            LF_ERROR(kLog, "PrepareFileBlock: FSStat(%s) returns %d", dataPath.c_str(), stat);
            FSRemove(dataPath);
            return ERR_SYSTEM;
        }
        length = info.size;
    }
    block["refer"] = false;
    block["is_delta"] = withDelta;
    PObject::binary_type data = DataBlock(dataPath, 0, length);
    data.bytes = std::move(memory);
    data.source = std::move(checked);
    block["data"] = data;
    block["real_size"] = length;
    return 0;
}

int UploadRequest::PrepareMtime(const UploadJob& job, const File& file, const DBFileInfo& record, PObject& request)
{
    const uint32_t mtime = AdjustMtime(job.is_msdos, static_cast<uint32_t>(file.GetLastModifiedTime()));
    PObject& part = request["mtime"];
    if (RecordExists(record) && mtime == record.fileModTime) {
        LF_DEBUG(kLog, "PrepareMtime: same mtime as the base version.");
        part["refer"] = true;
    } else {
        LF_DEBUG(kLog, "PrepareMtime: new mtime: %u", mtime);
        part["refer"] = false;
        part["mtime"] = mtime;
    }
    return 0;
}

int UploadRequest::PrepareMacAttrFile(const UploadJob& job, const DBFileInfo& record, PObject& request)
{
    ustring path, hash;
    unsigned long long size = 0;
    if (FileHelper::CreateMacAttrFile(job.full_path, job.working_dir, path, size, hash) != 0) {
        LF_ERROR(kLog, "PrepareMacAttrFile: Failed to create mac attribute file of '%s'.", job.full_path.c_str());
        return ERR_SYSTEM;
    }
    LF_DEBUG(kLog, "PrepareMacAttrFile: Mac attr hash is '%s', size is %llu", hash.c_str(), size);
    PObject& part = request["mac_attribute"];
    part["hash"] = hash;
    part["size"] = size;
    if (RecordExists(record) && hash == record.macHash) {
        LF_DEBUG(kLog, "PrepareMacAttrFile: mac attribute is the same as the previous version.");
        part["refer"] = true;
        if (!path.empty())
            FSRemove(path);
    } else {
        part["refer"] = false;
        part["data"] = DataBlock(path, 0, size);
    }
    return 0;
}

int UploadRequest::PrepareExecBit(const File& file, const DBFileInfo& record, PObject& request)
{
    const unsigned bit = file.GetSupportedFileType() == SUPPORTED_FILE_TYPE_DIRECTORY
                             ? 1u
                             : UnixPermissionHelper::UnixModeToExecBit(file.GetMode());
    PObject& part = request["exec_bit"];
    if (RecordExists(record) && bit == record.execBit) {
        LF_DEBUG(kLog, "PrepareExecBit: same as the base version.");
        part["refer"] = true;
    } else {
        LF_DEBUG(kLog, "PrepareExecBit: new execution bit: %u.", bit);
        part["refer"] = false;
        part["exec_bit"] = bit;
    }
    return 0;
}

bool UploadRequest::IsFakeUploadRequest(const UploadJob& job, const DBFileInfo& record, const PObject& request)
{
    if (!RecordExists(record))
        return false;
    const SupportedFileType type = PObjectHelper::GetSupportedFileType(request);
    if (type != RecordType(record)) {
        LF_INFO(kLog, "Worker (%d): local file type does not match db record: '%s'", job.worker_id,
                job.relative_path.c_str());
        return false;
    }
    if (type != SUPPORTED_FILE_TYPE_DIRECTORY && request.hasMember("file") && !Refers(request, "file"))
        return false;
    for (const char* key : {"mac_attribute", "vantrel_acl", "exec_bit", "unix_perm", "share_priv"}) {
        if (request.hasMember(key) && !Refers(request, key))
            return false;
    }
    LF_INFO(kLog, "Worker (%d): Fake upload request.", job.worker_id);
    return true;
}

uint32_t UploadRequest::RecordableLocalMtime(uint32_t mtime, time_t now)
{
    // File times come from the kernel's coarse clock, which may trail the
    // caller's by a tick: one second of margin.
    return static_cast<time_t>(mtime) + 1 >= now ? 0 : mtime;
}

int64_t UploadRequest::RecordableLocalStamp(const SourceStamp& stamp, int64_t tickNs)
{
    const int64_t second = 1000000000;
    if (!stamp.taken)
        return 0;
    const int64_t mtime = static_cast<int64_t>(stamp.mtime.tv_sec) * second + stamp.mtime.tv_nsec;
    const int64_t opened = static_cast<int64_t>(stamp.opened.tv_sec) * second + stamp.opened.tv_nsec;
    // A time without nanoseconds may come from a file system that keeps
    // whole seconds: a later write in the same second would keep it.
    const int64_t margin = 2 * tickNs + (stamp.mtime.tv_nsec == 0 ? second : 0);
    return mtime > 0 && opened - mtime >= margin ? mtime : 0;
}

bool UploadRequest::ReadableInPlace(const SourceStamp& stamp, int64_t tickNs)
{
    // A write after the open moves both times past what the stamp holds
    // only when they lie far enough back, as for the recorded stamp; the
    // change time counts too, since a tool may set the modification time
    // back.
    SourceStamp changed = stamp;
    changed.mtime = stamp.ctime;
    return RecordableLocalStamp(stamp, tickNs) != 0 && RecordableLocalStamp(changed, tickNs) != 0;
}

bool UploadRequest::CloneInto(const UploadJob& job, const SourceStamp& stamp, int source, TempFile& clone)
{
    // Blocks are shared only within one file system: elsewhere not even tried.
    struct stat working;
    if (stat(job.working_dir.c_str(), &working) != 0 || working.st_dev != stamp.dev)
        return false;
    if (clone.create() != 0)
        return false;
    const int out = open(clone.getPath().c_str(), O_WRONLY | O_CLOEXEC);
    bool made = out >= 0 && FSCloneDescriptor(source, out) == 0;
    if (out >= 0 && close(out) != 0)
        made = false;
    if (!made)
        clone.remove();
    return made;
}

int64_t UploadRequest::FileClockTickNs()
{
    struct timespec tick;
    if (clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0)
        return 10000000;  // the coarsest tick a kernel uses (100 Hz)
    return static_cast<int64_t>(tick.tv_sec) * 1000000000 + tick.tv_nsec;
}

int UploadRequest::CheckAndHandleOnlyMtimeChange(const UploadJob& job, const File& file, DBFileInfo& record)
{
    const uint32_t mtime = RecordableLocalMtime(
        AdjustMtime(job.is_msdos, static_cast<uint32_t>(file.GetLastModifiedTime())), time(nullptr));
    // A time moved where neither second can be trusted (a file touched
    // ahead of the clock right after it was sent) leaves the recorded
    // seconds as they were, yet the exact stamp of the content sent no
    // longer names the file: dropped with the update, so later checks
    // compare content instead of taking the file for changed.
    bool stampMoved = false;
    if (record.localMtimeNs != 0) {
        struct stat st;
        stampMoved = lstat(FSOnDiskPath(file.GetPath()).c_str(), &st) != 0 ||
                     static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec != record.localMtimeNs;
    }
    if (mtime != record.localFileModTime || stampMoved) {
        LF_INFO(kLog, "UploadLocal: Dir attr of '%s' is not changed, adjust db local mtime.(%u:%u)",
                job.relative_path.c_str(), mtime, record.localFileModTime);
        if (job.db && job.db->updateEventRecordLocalMtime(record.path, mtime) >= 0) {
            record.localFileModTime = mtime;
            record.localMtimeNs = 0;
        }
    }
    return 0;
}

PObject UploadRequest::MakeHeader(const PObject& request)
{
    PObject header = request;
    if (header.hasMember("file")) {
        header["file"].asMap().erase("data");
        header["file"].asMap().erase("signature");
    }
    if (header.hasMember("mac_attribute"))
        header["mac_attribute"].asMap().erase("data");
    return header;
}

DBFileInfo UploadRequest::MakeCommitRecord(const PObject& request, const PObject& reply, const DBFileInfo& old,
                                           const ustring& relativePath, uint32_t localMtime,
                                           const ustring& signaturePath)
{
    DBFileInfo record = old;
    record.isExist = 1;
    record.syncID = reply["sync_id"].asUInt64();
    record.maxSyncID = reply["max_id"].asUInt64();
    record.path = relativePath;

    const SupportedFileType type = PObjectHelper::GetSupportedFileType(reply);
    record.fileType = static_cast<DBFileInfo::FileType>(type);
    if ((type == SUPPORTED_FILE_TYPE_FILE || type == SUPPORTED_FILE_TYPE_SYMLINK) && request.hasMember("file")) {
        const PObject& sent = request["file"];
        const PObject& answered = reply["file"];
        const bool keep = answered["refer"].asBool() && answered["file_id"].asUInt64() == 0;
        if (!keep) {
            record.fileSize = sent["size"].asUInt64();
            record.fileCheckSum = sent["hash"].asString();
        }
        // A link is recorded with its link file's size, what the server
        // sends back for it and what the weak check compares; the request
        // states the link's own.
        if (type == SUPPORTED_FILE_TYPE_SYMLINK) {
            if (sent.hasMember("real_size") && !sent["refer"].asBool())
                record.fileSize = sent["real_size"].asUInt64();
            else if (old.fileType == DBFileInfo::TYPE_SYMLINK)
                record.fileSize = old.fileSize;
        }
    } else if (type != SUPPORTED_FILE_TYPE_FILE && type != SUPPORTED_FILE_TYPE_SYMLINK) {
        record.fileSize = 0;
        record.fileCheckSum = ustring();
    }

    auto sends = [&request](const char* key) {
        return request.hasMember(key) && !request[key]["refer"].asBool();
    };
    if (sends("mtime"))
        record.fileModTime = request["mtime"]["mtime"].asUInt32();
    record.localFileModTime = localMtime;
    if (sends("mac_attribute"))
        record.macHash = request["mac_attribute"]["hash"].asString();
    if (sends("exec_bit"))
        record.execBit = request["exec_bit"]["exec_bit"].asUInt32();
    if (sends("unix_perm")) {
        const PObject& p = request["unix_perm"];
        record.unixUid = p["uid"].asUInt32();
        record.unixGid = p["gid"].asUInt32();
        record.unixMode = p["mode"].asUInt32();
        record.unixHash = p["local_hash"].asString();
    }
    if (sends("vantrel_acl")) {
        record.aclAttribute = request["vantrel_acl"]["acl"].asString();
        record.aclHash = request["vantrel_acl"]["local_hash"].asString();
    }
    if (sends("share_priv")) {
        const PObject& p = request["share_priv"];
        record.sharePrivDisabled = p["disabled"].asUInt32();
        record.sharePrivDenyList = p["deny_list"].asString();
        record.sharePrivRoList = p["ro_list"].asString();
        record.sharePrivRwList = p["rw_list"].asString();
        record.sharePrivHash = p["local_hash"].asString();
    }

    record.serverExecBit = reply["exec_bit"]["exec_bit"].asUInt32();
    record.serverUnixUid = reply["unix_perm"]["uid"].asUInt32();
    record.serverUnixGid = reply["unix_perm"]["gid"].asUInt32();
    record.serverUnixMode = reply["unix_perm"]["mode"].asUInt32();
    record.serverAclAttribute = reply["vantrel_acl"]["acl"].asString();
    record.serverAclHash = reply["vantrel_acl"]["hash"].asString();
    const PObject& share = reply["share_priv"];
    record.serverSharePrivDisabled = share["disabled"].asUInt32();
    record.serverSharePrivDenyList = share["deny_list"].asString();
    record.serverSharePrivRoList = share["ro_list"].asString();
    record.serverSharePrivRwList = share["rw_list"].asString();
    record.serverSharePrivHash = share["hash"].asString();

    if (!signaturePath.empty())
        record.signaturePath = signaturePath;
    return record;
}
