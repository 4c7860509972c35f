// Transfer helpers: the server-code conversion (all 16 classes), message
// helpers, permission values, MD4 against openssl, the weak modification
// check, the walk and the cleanup of request files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include <cerrno>

#include "ErrorCodes.h"
#include "FilePlatform.h"
#include "bytes_read.h"
#include "file-helper.h"
#include "handler-helper.h"
#include "pobject-helper.h"
#include "read-contents.h"
#include "unix-permission-helper.h"
#include "remove_tree.h"

namespace {

// A fresh folder under $TMPDIR (or /tmp), removed with its contents.
class TempFolder {
public:
    // mkdtemp replaces the X's in the pattern in place, so the string holds the real name
    // afterwards. If it fails, path_ stays empty. An empty TMPDIR counts as unset.
    TempFolder()
    {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/helpers-test-XXXXXX";
        if (mkdtemp(&pattern[0]))
            path_ = pattern;
    }
    ~TempFolder()
    {
        // path_ is empty when no folder could be made, and then there is nothing to remove.
        if (!path_.empty())
            testsupport::RemoveTree(path_);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& text)
{
    // The stream is a temporary, flushed and closed at the end of this statement, so a utimensat
    // or lstat that follows sees the final content. Truncating rewrites an existing file in place
    // and keeps its inode, which the inode checks below depend on.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

bool Exists(const std::string& path)
{
    // access follows links, so a link whose target is missing counts as not existing.
    return access(path.c_str(), F_OK) == 0;
}

// Runs the command through the shell and returns what it printed. The exit status is dropped, so a
// command that cannot start and one that prints nothing both give an empty string, and callers
// judge by that.
std::string Shell(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buf[256];
    // A line longer than 255 characters arrives in several pieces, which join up again in out.
    while (fgets(buf, sizeof buf, pipe))
        out += buf;
    pclose(pipe);
    return out;
}

TEST(ServerCodes, ExplicitCodesThenTheClassOfEveryOtherCode)
{
    // An exact code wins over its class: 0x4001 is ERR_QUOTA, while 0x4004 has no entry of its own
    // and takes -3 from class 4. Bits above 15 do not change the class: 0x12001 gives -6, just as
    // 0x2001 does.
    const struct {
        uint32_t code;
        int expected;
    } cases[] = {
        {0x1002, ERR_HBM_DISABLED}, {0x1007, ERR_HBM_DISABLED}, {0x1003, ERR_HOME_DISABLED},
        {0x100D, ERR_NO_PRIVILEGE}, {0x100E, ERR_USER_INFO_UNAVAILABLE}, {0x2002, ERR_AUTH_WIPE},
        {0x3002, ERR_NO_PERMISSION}, {0x3003, ERR_PULL_PATH_MISSING}, {0x3004, ERR_READ_ONLY},
        {0x3005, ERR_ENC_SHARE_UNMOUNTED}, {0x4001, ERR_QUOTA}, {0x4002, ERR_DISK_FULL},
        {0x4003, ERR_SHARE_QUOTA}, {0x9003, ERR_NO_ACCESS_PERMISSION}, {0x9005, ERR_NO_ACCESS_PERMISSION},
        {0x9004, ERR_NO_ACCESS}, {0xD001, ERR_IP_NOT_ALLOWED},
        // By class, bits 12 to 15.
        {0x0001, -3}, {0x1FFF, -6}, {0x2001, -6}, {0x3001, -18}, {0x4004, -3}, {0x5000, -10},
        {0x6001, -3}, {0x7000, -3}, {0x8001, -1}, {0x9001, -1}, {0xA000, -1}, {0xB001, -1},
        {0xC000, -3}, {0xD002, -1},
        // The classes 0xE and 0xF (also above 64 KiB) are a generic failure,
        // not a read past the table.
        {0xE000, ERR_SYSTEM}, {0xEFFF, ERR_SYSTEM}, {0xF000, ERR_SYSTEM}, {0xFFFF, ERR_SYSTEM},
        {0x1E001, ERR_SYSTEM}, {0xFFFFFFFF, ERR_SYSTEM}, {0x12001, -6},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HandlerHelper::ConvertResponseErrorToHandlerError(c.code), c.expected) << std::hex << c.code;
    EXPECT_FALSE(HandlerHelper::IsDriveRoot("/"));
}

TEST(MessageHelpers, FileTypesMergeAndPermissionValues)
{
    PObject m;
    // file_type takes precedence over is_dir: the message also says it is a folder, yet the result
    // is a symlink.
    m["file_type"] = "symlink";
    m["is_dir"] = true;
    EXPECT_EQ(PObjectHelper::GetSupportedFileType(m), SUPPORTED_FILE_TYPE_SYMLINK);
    // An unknown file_type does not fall back to is_dir, which is still true here.
    m["file_type"] = "pipe";
    EXPECT_EQ(PObjectHelper::GetSupportedFileType(m), SUPPORTED_FILE_TYPE_UNSUPPORTED);
    // Without file_type, is_dir decides. With neither key, as in the empty map below, the type is
    // unsupported.
    PObject d;
    d["is_dir"] = false;
    EXPECT_EQ(PObjectHelper::GetSupportedFileType(d), SUPPORTED_FILE_TYPE_FILE);
    d["is_dir"] = true;
    EXPECT_EQ(PObjectHelper::GetSupportedFileType(d), SUPPORTED_FILE_TYPE_DIRECTORY);
    EXPECT_EQ(PObjectHelper::GetSupportedFileType(PObject::empty_map), SUPPORTED_FILE_TYPE_UNSUPPORTED);
    EXPECT_EQ(PObjectHelper::GetSupportedFileTypeString(SUPPORTED_FILE_TYPE_FILE), "file");
    EXPECT_EQ(PObjectHelper::GetSupportedFileTypeString(SUPPORTED_FILE_TYPE_DIRECTORY), "dir");
    EXPECT_EQ(PObjectHelper::GetSupportedFileTypeString(SUPPORTED_FILE_TYPE_SYMLINK), "symlink");
    EXPECT_EQ(PObjectHelper::GetSupportedFileTypeString(SUPPORTED_FILE_TYPE_UNSUPPORTED), "unknown");

    // A key already in the first message keeps its whole value: x stays 1, y is added as 3, and n
    // stays {p: 1}. Nested maps are not merged, so q does not appear.
    PObject a, b;
    a["x"] = 1;
    a["n"]["p"] = 1;
    b["x"] = 2;
    b["y"] = 3;
    b["n"]["q"] = 4;
    const PObject merged = PObjectHelper::MergeIfNotExist(a, b);
    EXPECT_EQ(merged["x"].asInt64(), 1);
    EXPECT_EQ(merged["y"].asInt64(), 3);
    EXPECT_FALSE(merged["n"].hasMember("q"));

    EXPECT_EQ(UnixPermissionHelper::MakeHash(0, 0, 0), "0+0+0");
    // The three numbers are joined in decimal, so the mode 0644 is written as 420.
    EXPECT_EQ(UnixPermissionHelper::MakeHash(501, 20, 420), "501+20+420");
    EXPECT_EQ(UnixPermissionHelper::UnixModeToExecBit(0644), 0u);
    // One execute bit of whatever group is enough: 0601 has it for the owner's others, 0010 for
    // the group alone, and 0644 has none.
    EXPECT_EQ(UnixPermissionHelper::UnixModeToExecBit(0601), 1u);
    EXPECT_EQ(UnixPermissionHelper::UnixModeToExecBit(0010), 1u);
    EXPECT_EQ(FileHelper::GetBaseName("/a/b.txt"), "b.txt");
    EXPECT_EQ(FileHelper::GetBaseName("plain"), "plain");
}

TEST(RequestCleanup, DataFileOnlyInsideTheFolderSignatureAndMacAlways)
{
    TempFolder dir;
    const std::string work = dir.file("work");
    ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
    // The name work-user begins with the name of the folder work, so a bare string prefix test
    // would wrongly take the user's file for one inside it. sig also lies outside, to show that a
    // signature is removed wherever it is.
    const std::string user = dir.file("work-user"), sig = dir.file("sig"), mac = work + "/mac";
    const std::string delta = work + "/delta";
    for (const std::string& f : {user, sig, mac, delta})
        WriteFile(f, "x");

    PObject request;
    // One block is reused for three entries. The expectations below hold only if the request keeps
    // its own copy at each assignment, since path changes in between.
    PObject::binary_type block;
    block.path = user;
    request["file"]["data"] = block;
    block.path = sig;
    request["file"]["signature"] = block;
    block.path = mac;
    request["mac_attribute"]["data"] = block;
    // Clearing empties the message and deletes the files it names, except a data file outside the
    // working folder: user stays, while sig and mac go.
    PObjectHelper::ClearPObject(request, work);
    EXPECT_TRUE(request.isNull());
    EXPECT_TRUE(Exists(user));
    EXPECT_FALSE(Exists(sig) || Exists(mac));

    // The data entry may hold this second binary type as well, and its file must be cleaned up in
    // the same way.
    PObject::binary_ex_type ex;
    ex.path = delta;
    request["file"]["data"] = ex;
    // The folder is given with a trailing slash this time, which must mark the same boundary as
    // without it.
    PObjectHelper::ClearPObject(request, work + "/");
    EXPECT_FALSE(Exists(delta));
}

TEST(FileHash, Md4EqualsOpensslForContentAndHashesALinkInItsLinkFileForm)
{
    TempFolder dir;
    const std::string path = dir.file("data");
    std::string content;
    // The 17 extra bytes leave a partial last block, as MD4 works on blocks of 64 bytes. The
    // product is unsigned and wraps modulo 2^32, so the content is the same in every run.
    for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i)
        content.push_back(static_cast<char>((i * 2654435761u) >> 13));
    WriteFile(path, content);
    ustring hash;
    ASSERT_EQ(FileHelper::CalculateMd4FromFile(path, hash, nullptr), 0);
    // With -r the digest comes first on the line, so the first 32 characters are the hash in hex.
    // OpenSSL 3 keeps MD4 in its legacy provider, hence the two provider options.
    const std::string openssl = Shell("openssl dgst -provider legacy -provider default -md4 -r '" + path + "' 2>/dev/null");
    // No output means there is no value to compare with. The skip leaves the test, so the link and
    // abort checks below do not run either.
    if (openssl.empty())
        GTEST_SKIP() << "openssl has no md4 here";
    EXPECT_EQ(std::string(hash.c_str()), openssl.substr(0, 32));

    const std::string link = dir.file("link");
    // The target does not exist, so a hash can only come from the link itself and not from
    // following it.
    ASSERT_EQ(symlink("some/target", link.c_str()), 0);
    ustring linkHash;
    ASSERT_EQ(FileHelper::CalculateMd4FromFile(link, linkHash, nullptr), 0);
    const std::string linkFile = dir.file("linkfile");
    // These are the exact bytes a link must hash as, newline included. A change of spacing or line
    // end would change the hash.
    WriteFile(linkFile, "{\"path\":\"some/target\"}\n");
    EXPECT_EQ(std::string(linkHash.c_str()),
              Shell("openssl dgst -provider legacy -provider default -md4 -r '" + linkFile + "' 2>/dev/null").substr(0, 32));

    // A non-zero abort flag ends the hashing with -1, the same result as for a missing file.
    int abort = 1;
    EXPECT_EQ(FileHelper::CalculateMd4FromFile(path, hash, &abort), -1);
    EXPECT_EQ(FileHelper::CalculateMd4FromFile(dir.file("missing"), hash, nullptr), -1);
}

TEST(WeakCheck, TypeSizeAndTimeAgainstTheRecordWithFatTimesAndForcedHashes)
{
    TempFolder dir;
    const std::string path = dir.file("a.doc");
    WriteFile(path, "hello");
    // The odd second matters: clearing bit 0 turns 1001 into 1000, the recorded time, so the FAT
    // check below matches where the plain one does not.
    struct timespec times[2] = {{1001, 0}, {1001, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    File local(path, false);

    DBFileInfo db;
    db.fileType = DBFileInfo::TYPE_FILE;
    db.fileSize = 5;
    db.localFileModTime = 1000;
    FileHelper::ModificationCheck check;
    check.relative_path = "/a.doc";
    EXPECT_TRUE(FileHelper::LocallyModified(check, local, db));  // 1001 against 1000
    check.is_msdos = true;
    EXPECT_FALSE(FileHelper::LocallyModified(check, local, db));  // bit 0 cleared on FAT
    // is_msdos stays set so that the times still match and the size alone differs. The size is
    // then put back so that the type alone differs.
    db.fileSize = 6;
    EXPECT_TRUE(FileHelper::LocallyModified(check, local, db));
    db.fileSize = 5;
    db.fileType = DBFileInfo::TYPE_DIR;
    EXPECT_TRUE(FileHelper::LocallyModified(check, local, db));

    // A folder's record has size 0 whatever the file system says.
    File folder(dir.path(), false);
    DBFileInfo folderDb;
    folderDb.fileType = DBFileInfo::TYPE_DIR;
    // The time is read after a.doc was created, because adding an entry moves the folder's own
    // modification time.
    folderDb.localFileModTime = static_cast<uint32_t>(folder.GetLastModifiedTime());
    EXPECT_FALSE(FileHelper::LocallyModified(FileHelper::ModificationCheck(), folder, folderDb));

    // The root and the empty path give -1, while a path that names a file gives 0 when the second
    // argument is null.
    EXPECT_EQ(FileHelper::TestForceHash("/", nullptr), -1);
    EXPECT_EQ(FileHelper::TestForceHash("", nullptr), -1);
    EXPECT_EQ(FileHelper::TestForceHash("/a.doc", nullptr), 0);
}

// An editor that saves by writing a new file and renaming it over the old
// one can leave size and time as they were; the recorded inode tells.
TEST(WeakCheck, AFileReplacedWithTheSameSizeAndTimeIsModified)
{
    TempFolder dir;
    const std::string path = dir.file("a.doc");
    const std::string saved = dir.file("a.doc.new");
    struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    WriteFile(path, "hello");
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    DBFileInfo db;
    db.fileType = DBFileInfo::TYPE_FILE;
    db.fileSize = 5;
    db.localFileModTime = 1600000000;
    db.inode = st.st_ino;
    FileHelper::ModificationCheck check;
    check.relative_path = "/a.doc";
    EXPECT_FALSE(FileHelper::LocallyModified(check, File(path, false), db));

    // The new file exists beside the old one until the rename, so the two cannot share an inode.
    // Length and time are equal, which leaves the inode as the difference.
    WriteFile(saved, "HELLO");
    ASSERT_EQ(utimensat(AT_FDCWD, saved.c_str(), times, 0), 0);
    ASSERT_EQ(rename(saved.c_str(), path.c_str()), 0);
    EXPECT_TRUE(FileHelper::LocallyModified(check, File(path, false), db));
    // FAT numbers its files anew at every mount: no inode test there.
    check.is_msdos = true;
    EXPECT_FALSE(FileHelper::LocallyModified(check, File(path, false), db));
    // A record written without a local time never matches.
    check.is_msdos = false;
    // The record takes the new file's inode first, so that the check reports no change and the
    // cleared time below is the one cause of the next result.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    db.inode = st.st_ino;
    EXPECT_FALSE(FileHelper::LocallyModified(check, File(path, false), db));
    db.localFileModTime = 0;
    EXPECT_TRUE(FileHelper::LocallyModified(check, File(path, false), db));
}

// A file recorded with the exact stamp of the content sent (as when it was
// sent within a second of its write, with no local time) is judged by size,
// inode and nanosecond time: unchanged is unchanged, a write in the same
// second with the same size is a change.
TEST(WeakCheck, TheExactStampOfTheContentSentDecides)
{
    TempFolder dir;
    const std::string path = dir.file("a.doc");
    WriteFile(path, "hello");
    struct timespec times[2] = {{1600000000, 123456789}, {1600000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    DBFileInfo db;
    db.fileType = DBFileInfo::TYPE_FILE;
    db.fileSize = 5;
    // A zero local time would by itself mean modified, so the unchanged result below shows that
    // the nanosecond stamp decides. The stamp is 1600000000 seconds followed by the 123456789
    // nanoseconds set above.
    db.localFileModTime = 0;
    db.inode = st.st_ino;
    db.localMtimeNs = 1600000000123456789;
    FileHelper::ModificationCheck check;
    check.relative_path = "/a.doc";
    EXPECT_FALSE(FileHelper::LocallyModified(check, File(path, false), db));

    // Each change leaves two of the three marks (size, inode, nanosecond time) as they were, so
    // each row tests one mark alone.
    struct {
        const char* name;
        void (*change)(const std::string& path);
    } changes[] = {
        {"written in the same second, same size",
         [](const std::string& p) {
             // The rewrite keeps the inode and the five bytes of length. The time moves by 100 ms
             // within the same second, so whole seconds would not show it.
             WriteFile(p, "HELLO");
             struct timespec t[2] = {{1600000000, 223456789}, {1600000000, 223456789}};
             utimensat(AT_FDCWD, p.c_str(), t, 0);
         }},
        {"grown, time put back",
         [](const std::string& p) {
             // Six bytes instead of five, with inode and time unchanged.
             WriteFile(p, "hello!");
             struct timespec t[2] = {{1600000000, 123456789}, {1600000000, 123456789}};
             utimensat(AT_FDCWD, p.c_str(), t, 0);
         }},
        {"replaced by a file of the same size and time",
         [](const std::string& p) {
             // The rename puts another inode under the same path, with equal size and time.
             WriteFile(p + ".new", "HELLO");
             struct timespec t[2] = {{1600000000, 123456789}, {1600000000, 123456789}};
             utimensat(AT_FDCWD, (p + ".new").c_str(), t, 0);
             rename((p + ".new").c_str(), p.c_str());
         }},
    };
    for (const auto& c : changes) {
        // Every round starts from a fresh unmodified state. The inode is read again because a
        // replacement in an earlier round may have changed it, and the assertion proves the match
        // before the change is made.
        WriteFile(path, "hello");
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        db.inode = st.st_ino;
        ASSERT_FALSE(FileHelper::LocallyModified(check, File(path, false), db)) << c.name;
        c.change(path);
        EXPECT_TRUE(FileHelper::LocallyModified(check, File(path, false), db)) << c.name;
    }
    // Without the stamp (older records, FAT) the seconds decide as before:
    // no local time never matches.
    WriteFile(path, "hello");
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    db.inode = st.st_ino;
    // With the stamp cleared, the zero localFileModTime decides and the untouched file counts as
    // modified.
    db.localMtimeNs = 0;
    EXPECT_TRUE(FileHelper::LocallyModified(check, File(path, false), db));
    db.localMtimeNs = 1600000000123456789;
    // On FAT the stamp is not used even when it is recorded, so the result is the same as without
    // it.
    check.is_msdos = true;
    EXPECT_TRUE(FileHelper::LocallyModified(check, File(path, false), db));
}

// The content check of a file recorded with its exact stamp reads the file
// again unless this process read that content from the file as it still
// is: then it is known, and nothing is read. A write in place with the
// times put back moves only the change time, and is read and found.
TEST(WeakCheck, ContentReadAndSentIsKnownWhileItsFileIsUntouched)
{
    TempFolder dir;
    const std::string path = dir.file("b.doc");
    // 1 MiB is large enough for a read of the content to stand out clearly from the small reads of
    // the measurement itself.
    const std::string content(1 << 20, 'h');
    WriteFile(path, content);
    const struct timespec times[2] = {{1600000000, 123456789}, {1600000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    ustring md4;
    // Hashing the file here does not make its content known: the first check below still has to
    // read it. The read leaves st valid for the stamp noted later.
    ASSERT_EQ(FileHelper::CalculateMd4FromFile(path, md4, nullptr), 0);
    DBFileInfo db;
    db.fileType = DBFileInfo::TYPE_FILE;
    db.fileSize = content.size();
    db.inode = st.st_ino;
    db.localMtimeNs = 1600000000123456789;
    db.fileCheckSum = md4;
    FileHelper::ModificationCheck check;
    check.relative_path = "/b.doc";
    // Asks for the content to be compared with fileCheckSum even when size, inode and time all
    // match.
    check.confirm_content = true;

    // (the look at /proc itself reads a few hundred bytes)
    unsigned long long before = BytesRead();
    EXPECT_FALSE(FileHelper::LocallyModified(check, File(path, false), db));
    EXPECT_GE(BytesRead() - before, content.size()) << "an unknown content is taken unread";

    // Ties the hash to the file's state as seen by lstat. From here on the check can answer from
    // this note for as long as the file still has that state.
    ReadContents::Instance().Note(SourceStamp::Of(st), md4);
    before = BytesRead();
    EXPECT_FALSE(FileHelper::LocallyModified(check, File(path, false), db));
    // The limit leaves room for the look at /proc and is far below the 1048576 bytes of the
    // content.
    EXPECT_LT(BytesRead() - before, 4096u) << "a known content is read again";

    {
        // Opening for both input and output does not truncate, so the first five bytes are
        // overwritten while size and inode stay. The block closes the stream before the times are
        // put back; a later flush would move them again.
        std::ofstream rewrite(path, std::ios::in | std::ios::out | std::ios::binary);
        rewrite << "HELLO";
    }
    // utimensat can restore the modification time but moves the change time itself to now, which
    // is what makes the noted state out of date.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_TRUE(FileHelper::LocallyModified(check, File(path, false), db)) << "a write in place went unseen";
}

// The free space of a volume as the platform reports it; the rest of the
// platform is the real one.
class SpacePlatform : public FilePlatform {
public:
    int result = 0;
    unsigned long long available = 0;
    // Reports the values set by the test. errno is set only on failure, as a real system call
    // would do.
    int FreeSpace(const std::string&, unsigned long long* bytes) override
    {
        *bytes = available;
        if (result != 0)
            errno = EIO;
        return result;
    }
};

TEST(FreeSpace, RoomForTheContentItsSignatureAndAMargin)
{
    SpacePlatform platform;
    // Set returns the platform in use before, which is put back at the end because this one lives
    // on the stack. The loop uses EXPECT and not ASSERT, so a failed case cannot leave the test
    // before that.
    FilePlatform* previous = FilePlatform::Set(&platform);
    const unsigned long long kMiB = 1ULL << 20;
    // 128 MiB of content needs 130 MiB free: 1 MiB more for the signature and 1 MiB as margin, and
    // one byte less is refused. Near the top of the range the sum would wrap to a small number and
    // must not pass as room. A volume that cannot be asked counts as having enough.
    struct Case {
        const char* what;
        int result;
        unsigned long long available, size;
        bool enough;
    } cases[] = {
        {"empty file on an empty volume", 0, 2 * kMiB, 0, true},
        {"just room", 0, 128 * kMiB + kMiB + kMiB, 128 * kMiB, true},
        {"one byte short", 0, 128 * kMiB + kMiB + kMiB - 1, 128 * kMiB, false},
        {"full volume", 0, 0, 1, false},
        {"size near the top of the range", 0, ~0ULL, ~0ULL - 10, false},
        {"volume that cannot be asked", -1, 0, 100 * kMiB, true},
    };
    for (const Case& c : cases) {
        platform.result = c.result;
        platform.available = c.available;
        EXPECT_EQ(HandlerHelper::IsEnoughFreeSpace("/any", c.size), c.enough) << c.what;
    }
    FilePlatform::Set(previous);
}

// Notes the names in the order the walk hands them over. An entry named skip is ignored, and one
// named stop is noted and then ends the walk with -1.
class Recorder : public WalkHandler {
public:
    std::vector<std::string> seen;
    bool IsIgnored(const DIR_ENTRY& entry, const ustring&) override { return entry.name == "skip"; }
    int Handle(const DIR_ENTRY& entry, const ustring&) override
    {
        seen.push_back(entry.name.c_str());
        return entry.name == "stop" ? -1 : 0;
    }
};

TEST(Walk, OrderDescentAndStops)
{
    TempFolder dir;
    // The top level holds one entry that is noted, sub, so the expected lists do not depend on the
    // order in which the file system returns names.
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
    WriteFile(dir.file("sub/inner"), "x");
    WriteFile(dir.file("skip"), "x");

    // Without flags a folder is handed over before its contents; with kWalkFolderAfter it comes
    // after them.
    Recorder before;
    EXPECT_EQ(FileHelper::Walk(dir.path(), before, 0, nullptr), 0);
    EXPECT_EQ(before.seen, (std::vector<std::string>{"sub", "inner"}));

    Recorder after;
    EXPECT_EQ(FileHelper::Walk(dir.path(), after, FileHelper::kWalkFolderAfter, nullptr), 0);
    EXPECT_EQ(after.seen, (std::vector<std::string>{"inner", "sub"}));

    // Without descent the folder itself is still handed over, but inner is not.
    Recorder flat;
    EXPECT_EQ(FileHelper::Walk(dir.path(), flat, FileHelper::kWalkFolderAfter | FileHelper::kWalkNoDescent, nullptr),
              0);
    EXPECT_EQ(flat.seen, (std::vector<std::string>{"sub"}));

    // The handler's -1 comes from inside sub and must pass up through the descent to the result of
    // the walk.
    WriteFile(dir.file("sub/stop"), "x");
    Recorder stopped;
    EXPECT_EQ(FileHelper::Walk(dir.path(), stopped, 0, nullptr), -1);
    // The flag is looked at before the first entry, so the handler sees nothing.
    int abort = 1;
    Recorder aborted;
    EXPECT_EQ(FileHelper::Walk(dir.path(), aborted, 0, &abort), -1);
    EXPECT_TRUE(aborted.seen.empty());
    // A missing folder is nothing to walk, not an error.
    Recorder none;
    EXPECT_EQ(FileHelper::Walk(dir.file("missing"), none, 0, nullptr), 0);
}

TEST(MacMetadata, AFileWithoutMetadataGivesNoFileAndSizeZero_AFileWithMetadataItsPackedFile)
{
    TempFolder dir;
    const std::string path = dir.file("plain");
    WriteFile(path, "x");
    const std::string work = dir.file("work");
    ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
    // The outputs start with old values to prove that a file without metadata clears them, instead
    // of leaving them as they were.
    ustring out = "stale", hash = "stale";
    unsigned long long size = 7;
    ASSERT_EQ(FileHelper::CreateMacAttrFile(path, work, out, size, hash), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(hash.empty());
    EXPECT_TRUE(out.empty());
    // rmdir succeeds only on an empty folder, so it doubles as the check that nothing was left. It
    // also removes the folder, which is why it is made again below.
    EXPECT_EQ(rmdir(work.c_str()), 0) << "a file was left in the working folder";

    const std::string tagged = dir.file("tagged");
    WriteFile(tagged, "y");
    ASSERT_EQ(setxattr(tagged.c_str(), "user.com.example.tag", "blue", 4, 0), 0);
    ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
    ASSERT_EQ(FileHelper::CreateMacAttrFile(tagged, work, out, size, hash), 0);
    EXPECT_TRUE(Exists(out.c_str()));
    EXPECT_GT(size, 0u);
    EXPECT_EQ(hash.size(), 32u);
    unlink(out.c_str());
    // The file has metadata to pack, so a working folder that does not exist is a failure here.
    EXPECT_EQ(FileHelper::CreateMacAttrFile(tagged, dir.file("nofolder"), out, size, hash), -1);
}

// Event paths are NFC; a file below a folder whose name is stored
// decomposed is packed from that folder, not taken for one without metadata.
TEST(MacMetadata, AFileBelowAFolderStoredDecomposedIsPackedWhenAskedByItsNfcPath)
{
    TempFolder dir;
    // An e followed by the combining accent U+0301, in UTF-8 the bytes cc 81.
    const std::string decomposed = dir.file("Cafe\xcc\x81");
    ASSERT_EQ(mkdir(decomposed.c_str(), 0700), 0);
    const std::string tagged = decomposed + "/tagged";
    WriteFile(tagged, "y");
    if (setxattr(tagged.c_str(), "user.com.example.tag", "blue", 4, 0) != 0)
        GTEST_SKIP() << "no user xattrs on this file system";
    const std::string work = dir.file("work");
    ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
    ustring out, hash;
    unsigned long long size = 0;
    // The same name with the single character U+00E9, bytes c3 a9. On a file system that compares
    // names byte by byte this path does not exist as written, so the stored folder has to be found
    // first.
    ASSERT_EQ(FileHelper::CreateMacAttrFile(dir.file("Caf\xc3\xa9/tagged"), work, out, size, hash), 0);
    EXPECT_TRUE(Exists(out.c_str()));
    EXPECT_GT(size, 0u);
    EXPECT_EQ(hash.size(), 32u);
}

}  // namespace
