// File operations of the transfer and sync handlers.
#include "file-helper.h"

#include <sys/stat.h>

#include "BlackList2.h"
#include "ExtensionListCpp.h"
#include "FileAttrComparator.h"
#include "FileEventDB.h"
#include "FileOp.h"
#include "Logger.h"
#include "MacAttribute.h"
#include "RsFileReader.h"
#include "SymlinkUtil.h"
#include "TempFile.h"
#include "qor_abort.h"
#include "read-contents.h"

namespace {
const char kLog[] = "worker_debug";
}

bool FileHelper::RemoveByRename(File& item, const ustring& folder)
{
    const ustring target = File::CreateTempFilePath(folder);
    if (target.empty() || !item.Rename(target)) {
        LF_ERROR(kLog, "Failed to remove '%s' by renaming to '%s'.", item.GetPath().c_str(), target.c_str());
        return false;
    }
    File::Remove(target);
    return true;
}

int FileHelper::CreateMacAttrFile(const ustring& asked, const ustring& folder, ustring& outPath,
                                  unsigned long long& size, ustring& hash)
{
    // Read as stored: a folder above it may be spelt decomposed, and the
    // metadata read by the NFC path would be taken for none.
    const ustring source = FSOnDiskPath(asked);
    // The system filter of newer servers names the metadata that travels;
    // holding it also serialises concurrent packings.
    BlackList2* system = BlackList2::getInstance(4150, 0);
    auto* record = system->GetFilter();
    if (!MacAttributeIsValid(source, record)) {
        system->ReturnFilter();
        // Nothing to pack: no file, an empty region stands for "no metadata".
        LF_INFO(kLog, "'%s' does not have mac attribute", source.c_str());
        outPath = ustring();
        size = 0;
        hash = ustring();
        return 0;
    }
    File temp = File::CreateTempFile(folder);
    if (temp.GetPath().empty()) {
        system->ReturnFilter();
        LF_ERROR(kLog, "failed to create temporary file at '%s'", folder.c_str());
        return -1;
    }
    const ustring packed = temp.GetPath();
    int result = 0;
    if (MacAttributePack(source, packed, record) != 0) {
        LF_ERROR(kLog, "failed to pack mac attribute of '%s' to '%s'", source.c_str(), packed.c_str());
        result = -1;
    }
    system->ReturnFilter();
    if (result != 0) {
        File::Remove(packed);
        return -1;
    }
    struct stat st;
    if (stat(packed.c_str(), &st) != 0) {
        LF_ERROR(kLog, "failed to get file size of '%s'", packed.c_str());
        File::Remove(packed);
        return -1;
    }
    size = static_cast<unsigned long long>(st.st_size);
    hash = ustring();
    if (size != 0 && CalculateMd4FromFile(packed, hash, nullptr) != 0) {
        LF_ERROR(kLog, "failed to get file hash of '%s'", packed.c_str());
        File::Remove(packed);
        return -1;
    }
    outPath = packed;
    return 0;
}

int FileHelper::CalculateMd4FromFile(const ustring& path, ustring& hash, int* abortFlag)
{
    // Event paths are NFC; the file may be stored under another spelling.
    ustring source = FSOnDiskPath(path);
    TempFile linkFile;
    if (File(path, false).IsSymbolicLink()) {
        if (linkFile.create() != 0) {
            LF_ERROR(kLog, "Failed to create temp file.");
            return -1;
        }
        if (getFileFromSymlink(path, linkFile.getPath()) != 0) {
            LF_ERROR(kLog, "Failed to get symfile from '%s'.", path.c_str());
            return -1;
        }
        source = linkFile.getPath();
    }
    SimpleFileReader reader;
    reader.setFile(source);
    reader.setHashString(hash);
    reader.setAbortFlag(abortFlag);
    if (reader.readFile() != 0) {
        LF_ERROR(kLog, "Failed to calculate checksum for '%s'", path.c_str());
        return -1;
    }
    return 0;
}

bool FileHelper::LocallyModified(const ModificationCheck& check, const File& local, const DBFileInfo& db)
{
    struct stat st;
    bool looked = false;
    if (ModifiedByStamp(check, local, db, &st, &looked))
        return true;
    if (!check.confirm_content || db.localMtimeNs == 0 || local.GetSupportedFileType() != SUPPORTED_FILE_TYPE_FILE ||
        db.fileType != DBFileInfo::TYPE_FILE || db.fileCheckSum.empty())
        return false;
    // Content this process read and sent, its file untouched since, is
    // known without reading it again (by the look just taken).
    if ((looked || lstat(FSOnDiskPath(local.GetPath()).c_str(), &st) == 0) &&
        ReadContents::Instance().Holds(st, db.fileCheckSum))
        return false;
    ustring hash;
    if (CalculateMd4FromFile(local.GetPath(), hash, nullptr) != 0) {
        LF_INFO(kLog, "ModificationCheck: '%s' is modified (content not readable)", local.GetPath().c_str());
        return true;
    }
    if (hash != db.fileCheckSum) {
        LF_INFO(kLog, "ModificationCheck: '%s' is modified (content not as recorded)", local.GetPath().c_str());
        return true;
    }
    return false;
}

bool FileHelper::ModifiedByStamp(const ModificationCheck& check, const File& local, const DBFileInfo& db,
                                 struct stat* seen, bool* looked)
{
    const SupportedFileType localType = local.GetSupportedFileType();
    // Examined as stored: a folder above it may be spelt decomposed.
    const ustring onDisk = FSOnDiskPath(local.GetPath());
    // A regular file recorded with the exact stamp of the content sent is
    // that content while size, inode and nanosecond time are as recorded,
    // however soon after its last write it was sent.
    if (db.localMtimeNs != 0 && !check.is_msdos && localType == SUPPORTED_FILE_TYPE_FILE &&
        db.fileType == DBFileInfo::TYPE_FILE) {
        struct stat own;
        struct stat& st = seen != nullptr ? *seen : own;
        const char* path = onDisk.c_str();
        const bool examined = lstat(path, &st) == 0;
        if (looked != nullptr)
            *looked = examined;
        if (!examined || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != db.fileSize ||
            (db.inode != 0 && static_cast<uint64_t>(st.st_ino) != db.inode) ||
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec != db.localMtimeNs) {
            LF_INFO(kLog, "ModificationCheck: '%s' is modified (not the content recorded as sent)", path);
            return true;
        }
        if (TestForceHash(check.relative_path, check.force_hash_list) == 1) {
            LF_INFO(kLog, "ModificationCheck: '%s' is modified (force hash check needed)", path);
            return true;
        }
        return false;
    }
    uint32_t mtime = static_cast<uint32_t>(local.GetLastModifiedTime());
    if (check.is_msdos)
        mtime &= ~1u;
    Comparator::Attribute mine;
    mine.SetFileType(localType);
    mine.SetMtime(mtime);
    // Records keep size 0 for folders; the file system's folder size means
    // nothing here. A link's record keeps the size of its link file, what
    // travels for it; a link that cannot be read counts as changed.
    uint64_t size = localType == SUPPORTED_FILE_TYPE_DIRECTORY ? 0 : local.GetSize();
    if (localType == SUPPORTED_FILE_TYPE_SYMLINK && getLinkFileSize(onDisk, size) != 0) {
        LF_INFO(kLog, "ModificationCheck: '%s' is modified (link not readable)", local.GetPath().c_str());
        return true;
    }
    mine.SetSize(size);

    Comparator::Attribute recorded;
    const int dbType = db.fileType;
    recorded.SetFileType(dbType >= 0 && dbType <= 2 ? static_cast<SupportedFileType>(dbType)
                                                     : SUPPORTED_FILE_TYPE_UNSUPPORTED);
    recorded.SetMtime(db.localFileModTime);
    recorded.SetSize(db.fileSize);

    Comparator comparator(Comparator::LocalModified, check.attribute_check_strength == 1 ? Comparator::Loose
                                                                                          : Comparator::Strict);
    comparator.SetAttribute(mine, recorded);
    const uint32_t diff = comparator.CompareResult();
    const char* path = local.GetPath().c_str();
    // A file or link sent with no time to trust (written just before, or
    // dated ahead of the clock) is recorded with time 0: its time alone
    // says nothing, its content (a link's: its link file) does.
    const bool fileOrLink = (localType == SUPPORTED_FILE_TYPE_FILE && db.fileType == DBFileInfo::TYPE_FILE) ||
                            (localType == SUPPORTED_FILE_TYPE_SYMLINK && db.fileType == DBFileInfo::TYPE_SYMLINK);
    if (diff == Comparator::kDiffMtime && db.localFileModTime == 0 && fileOrLink && !db.fileCheckSum.empty()) {
        ustring hash;
        if (CalculateMd4FromFile(local.GetPath(), hash, nullptr) == 0 && hash == db.fileCheckSum) {
            LF_INFO(kLog, "ModificationCheck: '%s' is the content recorded as sent", path);
            return false;
        }
    }
    if (diff) {
        if (diff & Comparator::kDiffType)
            LF_INFO(kLog, "ModificationCheck: '%s' is modified (type change)", path);
        if (diff & Comparator::kDiffMtime)
            LF_INFO(kLog, "ModificationCheck: '%s' is modified (mtime not match)", path);
        if (diff & Comparator::kDiffSize)
            LF_INFO(kLog, "ModificationCheck: '%s' is modified (size not match)", path);
        return true;
    }
    // A file saved by writing a new one and renaming it over the old may
    // keep size and second; its inode tells. FAT volumes number files anew
    // at each mount, so their inodes say nothing.
    struct stat st;
    if (db.inode != 0 && !check.is_msdos && lstat(onDisk.c_str(), &st) == 0 &&
        static_cast<uint64_t>(st.st_ino) != db.inode) {
        LF_INFO(kLog, "ModificationCheck: '%s' is modified (inode not match)", path);
        return true;
    }
    if (localType == SUPPORTED_FILE_TYPE_FILE && TestForceHash(check.relative_path, check.force_hash_list) == 1) {
        LF_INFO(kLog, "ModificationCheck: '%s' is modified (force hash check needed)", path);
        return true;
    }
    return false;
}

int FileHelper::TestForceHash(const ustring& relativePath, const ForceHashCheckListCpp* list)
{
    if (relativePath.empty() || relativePath == "/")
        return -1;
    if (!list)
        return 0;
    return list->Test(GetBaseName(relativePath)) == 1 ? 1 : 0;
}

ustring FileHelper::GetBaseName(const ustring& path)
{
    const std::string p = path.c_str();
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? path : ustring(p.substr(slash + 1));
}

int FileHelper::UpdatePathInode(FileEventDB* db, const ustring& fullPath, const ustring& relativePath)
{
    struct stat st;
    if (!db || lstat(fullPath.c_str(), &st) != 0)
        return 0;
    if (db->setPathInode(relativePath, static_cast<uint64_t>(st.st_ino)) < 0)
        LF_WARNING(kLog, "CommitDatabase: Failed to find the inode number of %s.", relativePath.c_str());
    return 0;
}

int FileHelper::GetNameAndAttribute(const DIR_ENTRY& entry, const ustring&, ustring& name,
                                    FileList::Attribute& attr)
{
    // Text of ASCII letters alone is in NFC already: the listing's most
    // common names skip the conversion to UTF-16 and back.
    const char* text = entry.name.c_str();
    const size_t length = entry.name.length();
    size_t i = 0;
    while (i < length && static_cast<unsigned char>(text[i]) < 0x80)
        ++i;
    name = i == length ? entry.name : entry.name.normalize(ustring::NFC);
    attr.mtime = static_cast<uint32_t>(entry.mtime);
    attr.size = entry.type == FS_TYPE_DIR ? 0 : entry.size;
    return 0;
}

int FileHelper::Walk(const ustring& root, WalkHandler& handler, int flags, const int* abortFlag)
{
    return WalkFolder(-1, root, handler, flags, abortFlag);
}

int FileHelper::WalkFolder(int fd, const ustring& root, WalkHandler& handler, int flags, const int* abortFlag)
{
    DIR_HANDLE listing;
    const int listing_flags = (flags & kWalkExamine) ? FS_DIR_STAT_ENTRIES : 0;
    if ((fd >= 0 ? FSOpenDirFd(fd, root, listing_flags, listing) : FSOpenDir(root, listing_flags, listing)) != 0) {
        if (!(flags & kWalkFailUnreadable))
            return 0;
        // Gone, or no longer a folder: it has no entries. Still a folder
        // (no access, no descriptor left, an I/O error): unknown content.
        File folder(root, false);
        return folder.Exists() && folder.IsDirectory() ? kWalkUnreadable : 0;
    }
    int result = 0;
    DIR_ENTRY entry;
    int read = 0;
    // Each entry's path is joined in one buffer the listing reuses.
    std::string joined(root.c_str(), root.length());
    joined += '/';
    const size_t stem = joined.size();
    while (result == 0 && (read = FSReadDir(listing, entry)) == 1) {
        const char* name = entry.name.c_str();
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        joined.resize(stem);
        joined.append(entry.name.c_str(), entry.name.length());
        const ustring path(joined);
        if (flags & kWalkMsdosTime)
            entry.mtime &= ~1;
        if (qor::AbortFlagSet(abortFlag)) {
            result = -1;
            break;
        }
        if (handler.IsIgnored(entry, path))
            continue;
        if (entry.type != FS_TYPE_DIR) {
            if (handler.Handle(entry, path) < 0)
                result = -1;
            continue;
        }
        const bool descend = !(flags & kWalkNoDescent);
        if (!(flags & kWalkFolderAfter)) {
            if (handler.Handle(entry, path) < 0 || (descend && Walk(path, handler, flags, abortFlag) < 0))
                result = -1;
        } else {
            if ((descend && Walk(path, handler, flags, abortFlag) < 0) || handler.Handle(entry, path) < 0)
                result = -1;
        }
    }
    FSCloseDir(listing);
    if (result == 0 && read < 0 && (flags & kWalkFailUnreadable))
        return kWalkUnreadable;
    return result;
}
