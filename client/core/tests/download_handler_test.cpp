// The download handler against the test storage server over TLS: whole
// files with their time and mode, rdiff deltas against the signature the
// engine keeps, links, and the faults that must never cost the user a file:
// a wrong MD4, a full disk, a link among the parents of a server path, a
// name too long for the final rename.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "Connection.h"
#include "ErrorCodes.h"
#include "EventContext.h"
#include "EventManager.h"
#include "FileEvent.h"
#include "FileEventDB.h"
#include "FilteredEvent.h"
#include "MacAttribute.h"
#include "ProtocolClient.h"
#include "ProtocolFactory.h"
#include "ResumeTransMgr.h"
#include "callbacks/ErrorCallback.h"
#include "file-helper.h"
#include "handlers/DownloadRemoteHandler.h"
#include "handlers/HandlerTable.h"
#include "ui-notification/UINotification.h"
#include "support/core_test_support.h"
#include "support/linked_session.h"
#include "support/session_fixture.h"

namespace {

const unsigned long long kConnId = 4343;

std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

std::string Md4(const std::string& path)
{
    const std::string out =
        Shell("openssl dgst -md4 -provider legacy -provider default -r '" + path + "' 2>/dev/null");
    return out.substr(0, out.find(' '));
}

std::string Content(size_t size, uint32_t seed)
{
    std::string data(size, '\0');
    uint32_t x = seed;
    for (char& c : data) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>('a' + (x >> 16) % 26);
    }
    return data;
}

// The server's mode and time of a stored file: the event carries them.
void Stamp(const std::string& path, mode_t mode, time_t mtime)
{
    chmod(path.c_str(), mode);
    struct timespec times[2] = {{0, UTIME_OMIT}, {mtime, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

class DownloadHandlerTest : public SessionFixture<LinkedSession> {
protected:
    DownloadHandlerTest() : SessionFixture(kConnId, 8) {}

    // (Re)starts the server with `items` (a JSON object) and `more` scenario
    // members, and links to it.
    bool Start(const std::string& items = "{}", const std::string& more = "")
    {
        if (!StartServer("\"items\": " + items + more))
            return false;
        if (admin_set_)
            return true;
        // Most cases are about the transfer: an administrator passes the
        // privilege gate without ACL work.
        admin_set_ = true;
        return db_->updateConfigStrByKey("is_admin", "1") == 0;
    }

    // The account as user 1026 of groups 1 and 100, no administrator, and
    // the share's top folder owned by user and group 1 with `mode` (its
    // record at `syncId`).
    bool AsUserUnderRootOwnedByAnother(uint32_t mode, uint64_t syncId = 1)
    {
        DBFileInfo root;
        root.path = "/";
        root.syncID = syncId;
        root.maxSyncID = 1;
        root.fileType = DBFileInfo::TYPE_DIR;
        root.serverUnixUid = 1;
        root.serverUnixGid = 1;
        root.serverUnixMode = mode;
        return db_->updateConfigStrByKey("is_admin", "0") == 0 && db_->updateConfigStrByKey("group", "1 100") == 0 &&
               db_->updateUid(1026) == 0 && db_->setEventInfo(root) == 0;
    }

    Registry::Entry Entry() const
    {
        Registry::Entry entry = SessionEntry();
        entry.conflict_policy = "overwrite_client";
        return entry;
    }

    // A server event for `path` whose content is the stored file (or, for a
    // link, the given link file's hash).
    int Download(const std::string& path, unsigned long long syncId, int type = 0, const std::string& hash = "",
                 unsigned long long size = 0, int build = 0)
    {
        FileModifyEvent* event = new FileModifyEvent();
        event->SetPath(path);
        event->SetSession(8);
        event->SetSource(EventBase::SOURCE_SERVER);
        event->SetFileType(type);
        event->SetSyncId(syncId);
        event->SetMaxSyncId(syncId);
        // Someone else's item that everyone may read.
        FileEvent::UnixMode mode;
        mode.uid = 1;
        mode.gid = 1;
        mode.mode = item_mode_;
        event->SetUnixMode(mode);
        struct stat st;
        if (type == 0 && stat((store_ + path).c_str(), &st) == 0) {
            event->SetFileSize(st.st_size);
            event->SetFileMTime(st.st_mtime);
            event->SetFileHash(Md4(store_ + path));
            event->SetExecutionBit((st.st_mode & 0111) ? 1 : 0);
        }
        if (!hash.empty()) {
            event->SetFileHash(hash);
            event->SetFileSize(size);
        }
        event->SetEaHash(ea_hash_);
        event->SetEaSize(ea_size_);
        event->SetForce(force_);
        ConnectionInfo info = info_;
        if (build != 0)
            info.version_info.build_number = build;
        NewContext(EventHandle(event), Entry(), info);
        // The handler table chooses the handler by the server's build.
        std::unique_ptr<EventHandler> handler(HandlerTable::MakeMainHandler(context_->GetEvent(), info));
        handler->SetContext(*context_);
        return Settled(handler->Handle());
    }

    // The working folder's files, without the recycle folder.
    std::vector<std::string> WorkFiles()
    {
        std::vector<std::string> names = Files(work_);
        names.erase(std::remove(names.begin(), names.end(), "#RivaVuzoroz"), names.end());
        return names;
    }

    // Downloads `path` until the connection, searching its route again after
    // a cut, answers: the error step's retries of an I/O error would do the
    // same. The last result.
    int DownloadRetryingIO(const std::string& path, unsigned long long syncId)
    {
        int result = ERR_IO;
        for (int attempt = 0; attempt < 3 && result == ERR_IO; ++attempt)
            result = Download(path, syncId);
        return result;
    }

    // The server's unix mode of the items of Download (owner uid 1).
    uint32_t item_mode_ = 0x644;
    // The metadata the events of Download carry (none by default).
    ustring ea_hash_;
    unsigned long long ea_size_ = 0;
    // Whether the events of Download are forced, as a merge's are.
    bool force_ = false;
    bool admin_set_ = false;
};

TEST_F(DownloadHandlerTest, WholeFilesAndDeltasLandWithTheServersTimeAndMode)
{
    const std::string v1 = Content(300000, 1);
    WriteFile(store_ + "/doc.txt", v1);
    Stamp(store_ + "/doc.txt", 0755, 1500000000);
    ASSERT_TRUE(Start());
    ASSERT_EQ(Download("/doc.txt", 5), 0) << server_->LogText();
    EXPECT_EQ(ReadFile(local_ + "/doc.txt"), v1);
    EXPECT_EQ(Shell("stat -c '%a %Y' '" + local_ + "/doc.txt'"), "755 1500000000\n");
    DBFileInfo record;
    ASSERT_EQ(db_->getEventInfo("/doc.txt", record), 1);
    EXPECT_EQ(record.syncID, 5u);
    EXPECT_EQ(record.fileSize, v1.size());
    EXPECT_EQ(record.fileModTime, 1500000000u);
    EXPECT_EQ(record.execBit, 1u);
    ASSERT_FALSE(record.signaturePath.empty());
    EXPECT_EQ(access(record.signaturePath.c_str(), R_OK), 0) << "the signature is kept";
    EXPECT_TRUE(WorkFiles().empty());
    EXPECT_NE(dynamic_cast<UINotify::ModifyNotification*>(context_->GetUINotification()), nullptr);

    // The same sync id again is the echo of what the disk holds.
    ASSERT_EQ(Download("/doc.txt", 5), 0);

    // An edit on the server comes as an rdiff delta against the engine's
    // signature and is patched into a file equal to the server's.
    std::string v2 = v1;
    v2.insert(150000, "a change in the middle of the file");
    WriteFile(store_ + "/doc.txt", v2);
    Stamp(store_ + "/doc.txt", 0644, 1600000000);
    ASSERT_TRUE(Start("{\"/doc.txt\": {\"signature\": \"" +
                      std::string(record.signaturePath.c_str()) + "\"}}"));
    ASSERT_EQ(Download("/doc.txt", 6), 0) << server_->LogText();
    EXPECT_EQ(system(("cmp -s '" + local_ + "/doc.txt' '" + store_ + "/doc.txt'").c_str()), 0);
    EXPECT_EQ(Shell("stat -c '%a %Y' '" + local_ + "/doc.txt'"), "644 1600000000\n");
    EXPECT_EQ(Requests("download").size(), 1u) << server_->LogText();
    DBFileInfo second;
    ASSERT_EQ(db_->getEventInfo("/doc.txt", second), 1);
    EXPECT_EQ(second.syncID, 6u);
    EXPECT_TRUE(WorkFiles().empty());
}

// A server version whose content the local file already holds is recorded
// without a transfer and is no conflict, even when the local file changed
// since its record (the user's file stays in place); the record's signature
// stays the base of the next delta upload when it was made from that
// content, and goes when it was made from other content (a wrong base for
// the server). A merge that read the records just before an upload's
// record was written reports the uploaded file as a forced server item.
TEST_F(DownloadHandlerTest, ContentTheLocalFileHoldsIsKeptWithOnlyASignatureOfThatContent)
{
    const std::string v1 = Content(2000, 7);
    WriteFile(store_ + "/doc.txt", v1);
    ASSERT_TRUE(Start());
    ASSERT_EQ(Download("/doc.txt", 5), 0) << server_->LogText();
    DBFileInfo first;
    ASSERT_EQ(db_->getEventInfo("/doc.txt", first), 1);
    const std::string signature = ReadFile(first.signaturePath.c_str());
    ASSERT_FALSE(signature.empty());

    const std::string v2 = Content(2000, 8);
    struct Row {
        const char* what;
        bool force;
        time_t serverTime;        // 0: as it is
        const std::string* edit;  // the same new content here and on the server
        bool kept;
    } const rows[] = {
        {"a forced item of the same content", true, 0, nullptr, true},
        {"a new server time of the same content", false, 1600000000, nullptr, true},
        {"content edited alike on both sides", false, 0, &v2, false},
    };
    unsigned long long syncId = 5;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.edit != nullptr) {
            WriteFile(local_ + "/doc.txt", *row.edit);
            WriteFile(store_ + "/doc.txt", *row.edit);
        }
        if (row.serverTime != 0)
            Stamp(store_ + "/doc.txt", 0644, row.serverTime);
        force_ = row.force;
        ASSERT_TRUE(Start());
        ASSERT_EQ(Download("/doc.txt", ++syncId), 0) << server_->LogText();
        EXPECT_TRUE(Requests("download").empty()) << "the local file was fetched again";
        // The session's policy lets a conflict drop the local copy for the
        // server's; here the local copy is the server's.
        EXPECT_EQ(ReadFile(local_ + "/doc.txt"), row.edit != nullptr ? *row.edit : v1) << "the user's file is gone";
        DBFileInfo record;
        ASSERT_EQ(db_->getEventInfo("/doc.txt", record), 1);
        EXPECT_EQ(record.syncID, syncId);
        EXPECT_EQ(record.fileCheckSum, ustring(Md4(local_ + "/doc.txt").c_str()));
        // Compared whole: the bytes of a signature say nothing in a report.
        const bool kept = ReadFile(record.signaturePath.c_str()) == signature;
        EXPECT_EQ(kept, row.kept) << (row.kept ? "the delta base is lost" : "the old content's signature is kept");
    }
}

// A version the record already holds, reported once the file was moved away
// here (the rename's own event still queued), is our own change coming back:
// nothing is fetched and the record stays for the rename to find. A newer
// version is fetched whole under its name.
TEST_F(DownloadHandlerTest, AnEchoOfAFileMovedAwayHereFetchesNothing)
{
    const std::string content = Content(2000, 3);
    WriteFile(store_ + "/doc.txt", content);
    ASSERT_TRUE(Start());
    ASSERT_EQ(Download("/doc.txt", 5), 0) << server_->LogText();
    ASSERT_EQ(rename((local_ + "/doc.txt").c_str(), (local_ + "/moved.txt").c_str()), 0);
    ASSERT_TRUE(Start());
    for (unsigned long long echo : {5ull, 4ull}) {
        ASSERT_EQ(Download("/doc.txt", echo), 0) << echo;
        EXPECT_EQ(access((local_ + "/doc.txt").c_str(), F_OK), -1) << echo << ": the old name came back";
        DBFileInfo record;
        ASSERT_EQ(db_->getEventInfo("/doc.txt", record), 1) << echo;
        EXPECT_EQ(record.syncID, 5u) << echo;
    }
    EXPECT_TRUE(Requests("download").empty()) << server_->LogText();

    ASSERT_EQ(Download("/doc.txt", 6), 0) << server_->LogText();
    EXPECT_EQ(ReadFile(local_ + "/doc.txt"), content);
    EXPECT_EQ(Requests("download").size(), 1u);
    DBFileInfo record;
    ASSERT_EQ(db_->getEventInfo("/doc.txt", record), 1);
    EXPECT_EQ(record.syncID, 6u);
}

// Up to 524288 bytes a file comes in one plain request; above, resumably:
// a token, then the transfer.
TEST_F(DownloadHandlerTest, SmallFilesComeInOneRequestLargerOnesResumably)
{
    const struct {
        size_t size;
        const char* action;
        size_t tokens;
    } rows[] = {{1, "download", 0}, {524288, "download", 0}, {524289, "resume_download", 1}};
    for (const auto& r : rows) {
        const std::string path = "/s" + std::to_string(r.size) + ".bin";
        WriteFile(store_ + path, Content(r.size, 17));
        ASSERT_TRUE(Start());
        ASSERT_EQ(Download(path, 4), 0) << r.size << server_->LogText();
        EXPECT_EQ(system(("cmp -s '" + local_ + path + "' '" + store_ + path + "'").c_str()), 0) << r.size;
        EXPECT_EQ(Requests(r.action).size(), 1u) << r.size;
        EXPECT_EQ(Requests("download").size() + Requests("resume_download").size(), 1u) << r.size;
        EXPECT_EQ(Requests("resume_get_token").size(), r.tokens) << r.size;
        EXPECT_TRUE(WorkFiles().empty()) << r.size;
    }
}

TEST_F(DownloadHandlerTest, AnInterruptedDownloadResumesOntoItsPartialFile)
{
    const std::string big = Content(4 * 1024 * 1024, 11);
    WriteFile(store_ + "/big.bin", big);
    ASSERT_TRUE(Start("{}", ", \"actions\": {\"resume_download\": [{\"cut\": \"mid_reply\"}, {}]}"));
    const int cut = Download("/big.bin", 3);
    EXPECT_TRUE(cut == ERR_IO || cut == ERR_TIMEOUT) << cut;
    ASSERT_TRUE(ResumeTransMgr::GetInstance().HasToken("8|Download|/big.bin"));
    const std::vector<std::string> partial = WorkFiles();
    ASSERT_EQ(partial.size(), 1u) << "the partial content waits in the working folder";
    struct stat st;
    ASSERT_EQ(stat((work_ + "/" + partial[0]).c_str(), &st), 0);
    const unsigned long long kept = st.st_size;
    ASSERT_GT(kept, 0u);
    ASSERT_LT(kept, big.size());
    EXPECT_EQ(ReadFile(work_ + "/" + partial[0]), big.substr(0, kept));
    EXPECT_EQ(access((local_ + "/big.bin").c_str(), F_OK), -1) << "nothing placed yet";

    ASSERT_EQ(DownloadRetryingIO("/big.bin", 3), 0) << server_->LogText();
    EXPECT_EQ(system(("cmp -s '" + local_ + "/big.bin' '" + store_ + "/big.bin'").c_str()), 0);
    const std::vector<Json::Value> requests = Requests("resume_download");
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests.back()["file"]["offset"].asUInt64(), kept) << server_->LogText();
    const std::vector<Json::Value> bodies = Records("download_body");
    ASSERT_EQ(bodies.size(), 2u) << "the cut reply and the rest";
    EXPECT_EQ(bodies[0]["length"].asUInt64(), big.size());
    EXPECT_EQ(bodies[1]["offset"].asUInt64(), kept);
    EXPECT_EQ(bodies[1]["length"].asUInt64(), big.size() - kept) << "only the remaining bytes";
    EXPECT_FALSE(ResumeTransMgr::GetInstance().HasToken("8|Download|/big.bin"));
    EXPECT_TRUE(WorkFiles().empty());
    DBFileInfo record;
    ASSERT_EQ(db_->getEventInfo("/big.bin", record), 1);
    EXPECT_EQ(record.fileSize, big.size());
}

TEST_F(DownloadHandlerTest, APartialFileChangedOrRemovedMeanwhileIsFetchedWhole)
{
    struct Case {
        const char* what;
        void (*change)(const std::string& partial);
    };
    const Case cases[] = {
        {"removed", [](const std::string& partial) { unlink(partial.c_str()); }},
        {"rewritten at the same size",
         [](const std::string& partial) {
             const std::string old = ReadFile(partial);
             WriteFile(partial, std::string(old.size(), '#'));
             // Another time, whatever the clock's resolution.
             struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
             utimensat(AT_FDCWD, partial.c_str(), times, 0);
         }},
        {"grown", [](const std::string& partial) { WriteFile(partial, ReadFile(partial) + "extra bytes"); }},
        {"replaced by a link",
         [](const std::string& partial) {
             const std::string decoy = partial + ".decoy";
             WriteFile(decoy, ReadFile(partial));
             unlink(partial.c_str());
             ASSERT_EQ(symlink(decoy.c_str(), partial.c_str()), 0);
         }},
    };
    const std::string big = Content(2 * 1024 * 1024, 12);
    WriteFile(store_ + "/big.bin", big);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink((local_ + "/big.bin").c_str());
        ASSERT_TRUE(Start("{}", ", \"actions\": {\"resume_download\": [{\"cut\": \"mid_reply\"}, {}]}"));
        const int cut = Download("/big.bin", 3);
        EXPECT_TRUE(cut == ERR_IO || cut == ERR_TIMEOUT) << cut;
        const std::vector<std::string> partial = WorkFiles();
        ASSERT_EQ(partial.size(), 1u);
        c.change(work_ + "/" + partial[0]);

        ASSERT_EQ(DownloadRetryingIO("/big.bin", 3), 0) << server_->LogText();
        EXPECT_EQ(system(("cmp -s '" + local_ + "/big.bin' '" + store_ + "/big.bin'").c_str()), 0)
            << "never a mixed file";
        const std::vector<Json::Value> bodies = Records("download_body");
        ASSERT_EQ(bodies.size(), 2u);
        EXPECT_EQ(bodies[1]["offset"].asUInt64(), 0u) << "the whole content again";
        EXPECT_EQ(bodies[1]["length"].asUInt64(), big.size());
        for (const std::string& name : WorkFiles())
            unlink((work_ + "/" + name).c_str());  // a decoy the link pointed at
        db_->commitRemove("/big.bin");
    }
}

TEST_F(DownloadHandlerTest, AResumeTheServerRefusesLeavesNoPartialFile)
{
    WriteFile(store_ + "/gone.bin", Content(2 * 1024 * 1024, 14));
    ASSERT_TRUE(Start("{}", ", \"actions\": {\"resume_download\": [{\"cut\": \"mid_reply\"}, "
                            "{\"error\": {\"code\": 32769, \"reason\": \"removed\"}}]}"));
    const int cut = Download("/gone.bin", 3);
    EXPECT_TRUE(cut == ERR_IO || cut == ERR_TIMEOUT) << cut;
    ASSERT_EQ(WorkFiles().size(), 1u);
    // 0x8001: the object is gone on the server; the event ends as done.
    ASSERT_EQ(DownloadRetryingIO("/gone.bin", 3), 0) << server_->LogText();
    EXPECT_GT(Requests("resume_download").back()["file"]["offset"].asUInt64(), 0u);
    EXPECT_TRUE(WorkFiles().empty());
    EXPECT_EQ(access((local_ + "/gone.bin").c_str(), F_OK), -1);
}

TEST_F(DownloadHandlerTest, AResumedReplyThatIsNoContinuationIsFetchedWhole)
{
    // The server answers the resume with a delta: joining it onto the
    // partial whole content would mix two forms.
    const std::string v1 = Content(1024 * 1024, 13);
    WriteFile(local_ + "/doc.bin", v1);
    const std::string sig = dir_.file("doc.sig");
    ASSERT_EQ(system(("rdiff signature '" + local_ + "/doc.bin' '" + sig + "'").c_str()), 0);
    std::string v2 = v1;
    v2.replace(1000, 20, "an edit on the server");
    WriteFile(store_ + "/doc.bin", v2);
    ASSERT_TRUE(Start("{}", ", \"actions\": {\"resume_download\": [{\"cut\": \"mid_reply\"}, {}]}"));
    const int cut = Download("/doc.bin", 3);
    EXPECT_TRUE(cut == ERR_IO || cut == ERR_TIMEOUT) << cut;
    ASSERT_EQ(WorkFiles().size(), 1u);
    // The server now sends deltas against the local file.
    ASSERT_TRUE(Start("{\"/doc.bin\": {\"signature\": \"" + sig + "\"}}"));
    ASSERT_EQ(DownloadRetryingIO("/doc.bin", 3), 0) << server_->LogText();
    EXPECT_EQ(system(("cmp -s '" + local_ + "/doc.bin' '" + store_ + "/doc.bin'").c_str()), 0);
    const std::vector<Json::Value> requests = Requests("resume_download");
    ASSERT_GE(requests.size(), 2u);
    EXPECT_GT(requests[requests.size() - 2]["file"]["offset"].asUInt64(), 0u) << "the join was tried";
    EXPECT_EQ(requests.back()["file"]["offset"].asUInt64(), 0u) << "then the content came whole";
    EXPECT_TRUE(WorkFiles().empty());
}

TEST_F(DownloadHandlerTest, MacMetadataIsWrittenAsUserAttributes)
{
    const std::string source = dir_.file("tagged");
    WriteFile(source, "x");
    if (setxattr(source.c_str(), "user.com.example.tag", "blue", 4, 0) != 0)
        GTEST_SKIP() << "no user xattrs on this file system";
    const std::string packed = dir_.file("packed");
    ASSERT_EQ(MacAttributePack(source, packed), 0);
    WriteFile(store_ + "/tagged.txt", "tagged content");
    ASSERT_TRUE(Start("{\"/tagged.txt\": {\"mac_attribute\": \"" + packed + "\"}}"));
    ASSERT_EQ(Download("/tagged.txt", 3), 0) << server_->LogText();
    EXPECT_NE(Shell("getfattr -d '" + local_ + "/tagged.txt' 2>/dev/null").find("user.com.example.tag=\"blue\""),
              std::string::npos);
}

// A server edit of a file below a folder stored decomposed, its metadata
// unchanged: the new version takes the metadata of the one in place, in
// that folder, rather than lose it for want of the file under its NFC path.
TEST_F(DownloadHandlerTest, AServerEditInAFolderStoredDecomposedKeepsTheFilesMetadata)
{
    const std::string folder = local_ + "/Cafe\xcc\x81";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string local = folder + "/tagged.txt";
    WriteFile(local, "old");
    if (setxattr(local.c_str(), "user.com.example.tag", "blue", 4, 0) != 0)
        GTEST_SKIP() << "no user xattrs on this file system";
    ustring packed;
    ASSERT_EQ(FileHelper::CreateMacAttrFile(local, work_, packed, ea_size_, ea_hash_), 0);
    ASSERT_GT(ea_size_, 0u);
    unlink(packed.c_str());
    ASSERT_EQ(mkdir((store_ + "/Caf\xc3\xa9").c_str(), 0755), 0);
    WriteFile(store_ + "/Caf\xc3\xa9/tagged.txt", "server edit");
    ASSERT_TRUE(Start());
    ASSERT_EQ(Download("/Caf\xc3\xa9/tagged.txt", 3), 0) << server_->LogText();
    const std::vector<std::string> top = Files(local_);
    EXPECT_EQ(std::count(top.begin(), top.end(), "Caf\xc3\xa9"), 0) << "no NFC twin";
    EXPECT_EQ(ReadFile(local), "server edit");
    EXPECT_NE(Shell("getfattr -d '" + local + "' 2>/dev/null").find("user.com.example.tag=\"blue\""),
              std::string::npos);
}

TEST_F(DownloadHandlerTest, WrongContentNeverReplacesTheUsersFile)
{
    WriteFile(local_ + "/keep.txt", "the user's own words");
    WriteFile(store_ + "/keep.txt", "what the server has");
    ASSERT_TRUE(Start("{\"/keep.txt\": {\"hash\": \"00000000000000000000000000000000\"}}"));
    const int result = Download("/keep.txt", 9, 0, "00000000000000000000000000000000", 19);
    EXPECT_LT(result, 0);
    EXPECT_EQ(ReadFile(local_ + "/keep.txt"), "the user's own words");
    EXPECT_TRUE(WorkFiles().empty());
    DBFileInfo record;
    EXPECT_EQ(db_->getEventInfo("/keep.txt", record), 0) << "nothing committed";
}

TEST_F(DownloadHandlerTest, LinksAreMadeAsLinksAndLinkedParentsAreRefused)
{
    const std::string outside = dir_.file("outside");
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    WriteFile(outside + "/secret", "outside the root");
    ASSERT_EQ(symlink(outside.c_str(), (local_ + "/jump").c_str()), 0);
    WriteFile(store_ + "/placeholder", "");
    ASSERT_EQ(mkdir((store_ + "/jump").c_str(), 0700), 0);
    WriteFile(store_ + "/jump/secret", "overwritten");
    ASSERT_TRUE(Start("{\"/ln\": {\"link\": \"" + outside + "/secret\"}}"));

    // A link whose target lies outside the root is made as a link.
    ASSERT_EQ(Download("/ln", 4, 2, "", 0) , 0) << server_->LogText();
    char target[512] = {0};
    ASSERT_GT(readlink((local_ + "/ln").c_str(), target, sizeof(target) - 1), 0);
    EXPECT_EQ(std::string(target), outside + "/secret");
    EXPECT_EQ(ReadFile(outside + "/secret"), "outside the root");
    // The record keeps the execution bit the link and a folder read as
    // here, whatever the server's: the upload that the watcher's echo of
    // the download starts compares with it and finds nothing to send.
    ASSERT_EQ(mkdir((store_ + "/folder").c_str(), 0700), 0);
    ASSERT_EQ(Download("/folder", 5, 1), 0) << server_->LogText();
    for (const char* path : {"/ln", "/folder"}) {
        DBFileInfo record;
        ASSERT_EQ(db_->getEventInfo(path, record), 1) << path;
        EXPECT_EQ(record.execBit, 1u) << path;
        EXPECT_EQ(record.serverExecBit, 0u) << path;
    }

    // A server path through a local link to a folder outside is not written.
    EXPECT_LT(Download("/jump/secret", 7), 0);
    EXPECT_EQ(ReadFile(outside + "/secret"), "outside the root");
}

TEST_F(DownloadHandlerTest, NameTooLongForTheFinalRenameFailsAndIsRecordedAsFiltered)
{
    const std::string name = "/" + std::string(300, 'n');
    // The content comes from an identical recorded file of the session, so
    // only the final rename can fail; the server answers for the rest.
    ASSERT_TRUE(Start("{}", ", \"actions\": {\"download\": {\"reply\": "
                        "{\"sync_id\": 3, \"max_id\": 3, \"file_type\": \"file\"}}}"));
    WriteFile(local_ + "/copy", "content");
    DBFileInfo copy;
    copy.path = "/copy";
    copy.syncID = 1;
    copy.maxSyncID = 1;
    copy.fileType = DBFileInfo::TYPE_FILE;
    copy.fileSize = 7;
    copy.fileCheckSum = ustring(Md4(local_ + "/copy"));
    ASSERT_EQ(db_->setEventInfo(copy), 0);

    const int result = Download(name, 3, 0, copy.fileCheckSum.c_str(), 7);
    EXPECT_EQ(result, ERR_SYSTEM);
    EXPECT_EQ(context_->GetErrorAction(), DaemonErrorHandler::ERROR_ACTION_DONE);
    EXPECT_NE(dynamic_cast<UINotify::FilterNotification*>(context_->GetUINotification()), nullptr);
    std::vector<FilteredEvent> rows;
    ASSERT_EQ(db_->getServerFilteredEvent(FilteredEvent::FILTER_RULES, name, 0, rows), 0);
    EXPECT_EQ(rows.size(), 1u);
    DBFileInfo record;
    EXPECT_EQ(db_->getEventInfo(name, record), 0);
}

TEST_F(DownloadHandlerTest, FullDiskReportsAnErrorAndKeepsTheOldFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a loop-mounted volume";
    const std::string image = dir_.file("vol.img");
    const std::string mnt = dir_.file("mnt");
    ASSERT_EQ(mkdir(mnt.c_str(), 0700), 0);
    ASSERT_EQ(system(("truncate -s 8M '" + image + "' && mkfs.ext4 -q -F '" + image + "' >/dev/null 2>&1").c_str()),
              0);
    if (system(("mount -o loop '" + image + "' '" + mnt + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "loop mounts are not available here";
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{mnt};
    // The session's folder and working directory live on the small volume.
    local_ = mnt + "/local";
    work_ = mnt + "/work";
    ASSERT_EQ(mkdir(local_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(work_.c_str(), 0700), 0);
    WriteFile(local_ + "/big.bin", "the old version");
    WriteFile(store_ + "/big.bin", Content(12 * 1024 * 1024, 3));
    ASSERT_TRUE(Start("{}"));
    const int result = Download("/big.bin", 2);
    EXPECT_LT(result, 0);
    EXPECT_EQ(ReadFile(local_ + "/big.bin"), "the old version");
    ResumeTransMgr::GetInstance().Clear();
}

TEST_F(DownloadHandlerTest, ItemsTheAccountMayNotReadAreHeldBack)
{
    WriteFile(store_ + "/open.txt", "readable");
    ASSERT_TRUE(Start());
    // The share's top folder, owned by someone else.
    ASSERT_TRUE(AsUserUnderRootOwnedByAnother(0x700));
    EXPECT_EQ(Download("/open.txt", 4), ERR_NO_ACCESS_PERMISSION);
    EXPECT_EQ(access((local_ + "/open.txt").c_str(), F_OK), -1);
    std::vector<FilteredEvent> rows;
    ASSERT_EQ(db_->getServerFilteredEvent(FilteredEvent::FILTER_NO_PERMISSION, "/open.txt", 0, rows), 0);
    EXPECT_EQ(rows.size(), 1u);

    // Opened up for everyone: the item comes down and its row goes.
    ASSERT_TRUE(AsUserUnderRootOwnedByAnother(0x755, 2));
    ASSERT_EQ(Download("/open.txt", 5), 0) << server_->LogText();
    EXPECT_EQ(ReadFile(local_ + "/open.txt"), "readable");
    rows.clear();
    ASSERT_EQ(db_->getServerFilteredEvent(FilteredEvent::FILTER_NO_PERMISSION, "/open.txt", 0, rows), 0);
    EXPECT_TRUE(rows.empty());

    // Read access to a file reloads nothing local.
    EXPECT_EQ(context_->GetErrorCallback(), nullptr);

    // The account now owns the item and may write it: local changes held
    // back under the path go up again once the job is decided; others stay
    // held back.
    ASSERT_EQ(db_->updateUid(1), 0);
    item_mode_ = 0x600;
    ASSERT_EQ(Download("/open.txt", 6), 0) << server_->LogText();
    ReloadLocalACLFilteredEventCallback* reload =
        dynamic_cast<ReloadLocalACLFilteredEventCallback*>(context_->GetErrorCallback());
    ASSERT_NE(reload, nullptr);
    EXPECT_EQ(reload->GetReloadAttribute(), 5);
    EXPECT_EQ(std::string(reload->GetReloadPath().c_str()), "/open.txt");
    for (const char* path : {"/OPEN.TXT", "/elsewhere.txt"}) {
        FilteredEvent held;
        held.path = path;
        held.isExist = true;
        held.fileType = 0;
        held.filterType = FilteredEvent::FILTER_NO_PERMISSION;
        ASSERT_EQ(db_->setLocalFilteredEvent(held), 0);
    }
    struct Queues {
        explicit Queues(const Registry::Entry& entry)
        {
            PendingNotices::SetSender([](PendingNotices::Kind, const Event&) {});
            Registry::getInstance()->Set(entry);
        }
        ~Queues()
        {
            EventManager::getInstance()->Clear();
            Registry::getInstance()->Remove(8);
            PendingNotices::SetSender(nullptr);
        }
    } queues(Entry());
    reload->Exec(*context_);
    EventManager::EventPool* pool = EventManager::getInstance()->GetEventPool(8);
    ASSERT_NE(pool, nullptr);
    EventHandle queued;
    ASSERT_TRUE(pool->PullEvent(queued));
    EXPECT_FALSE(queued.IsServerEvent());
    EXPECT_EQ(std::string(static_cast<const FileEvent*>(queued.GetEvent())->GetPath().c_str()), "/OPEN.TXT");
    EXPECT_FALSE(pool->PullEvent(queued));
}

// The stored super node joins the privilege chain above "/". Values that
// fit are taken; a member of the wrong type or out of range (the server's
// numbers are 64-bit) refuses the check with a log line and the item is not
// fetched, where narrowing would have made up another owner or mode.
TEST_F(DownloadHandlerTest, SuperNodesOutOfRangeRefuseTheCheck)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(AsUserUnderRootOwnedByAnother(0x755));

    // Refusals by the check fail the job (ERR_SYSTEM); a refusal by the
    // account's rights holds the item back (ERR_NO_ACCESS_PERMISSION).
    const auto node = [](const std::string& members) { return R"({"node_list": [{)" + members + "}]}"; };
    const struct {
        const char* row;
        std::string super_node;
        int result;
        const char* logged;  // a line of the refusal
    } rows[] = {
        {"none stored", "", 0, nullptr},
        {"the form stored before", node(R"("gid": 1, "uid": 1, "unix_mode": 1877, "vantrel_acl": "")"), 0, nullptr},
        {"the largest values", node(R"("gid": 4294967295, "uid": 4294967295, "unix_mode": 1877)"), 0, nullptr},
        // The text reaches the ACL whole, which grants nothing on it.
        {"an escaped quote in the ACL", node(R"("uid": 1, "unix_mode": 1877, "vantrel_acl": "\"\\")"),
         ERR_NO_ACCESS_PERMISSION, "has no permission to access"},
        {"uid 2^32", node(R"("uid": 4294967296, "unix_mode": 1877)"), ERR_SYSTEM,
         "Refused super node 0: \"uid\" is not an integer from 0 to 4294967295"},
        {"gid -1 as the server sends it", node(R"("gid": 18446744073709551615)"), ERR_SYSTEM,
         "Refused super node 0: \"gid\" is not an integer"},
        {"unix_mode 2^31", node(R"("unix_mode": 2147483648)"), ERR_SYSTEM,
         "Refused super node 0: \"unix_mode\" is not an integer from 0 to 2147483647"},
        {"a negative mode", node(R"("unix_mode": -1)"), ERR_SYSTEM, "\"unix_mode\" is not an integer"},
        {"a fraction", node(R"("uid": 1.5)"), ERR_SYSTEM, "\"uid\" is not an integer"},
        {"a huge number", node(R"("uid": 1e300)"), ERR_SYSTEM, "\"uid\" is not an integer"},
        {"a uid as text", node(R"("uid": "1")"), ERR_SYSTEM, "\"uid\" is not an integer"},
        {"an ACL that is no text", node(R"("vantrel_acl": 5)"), ERR_SYSTEM, "\"vantrel_acl\" is not a string"},
        {"a node that is no object", R"({"node_list": [7]})", ERR_SYSTEM, "Refused super node 0: not an object"},
        {"an unescaped quote", node(R"("vantrel_acl": """)"), ERR_SYSTEM, "Failed to parse super node info"},
        {"nesting past the reader's limit", R"({"node_list": )" + std::string(5000, '['), ERR_SYSTEM,
         "Failed to parse super node info"},
    };
    unsigned long long sync_id = 10;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        // A new item each row: its own file on the server, none here yet.
        const std::string path = "/item-" + std::to_string(++sync_id) + ".txt";
        WriteFile(store_ + path, "readable");
        ASSERT_EQ(db_->updateConfigStrByKey("super_node", ustring(r.super_node)), 0);
        CapturedLog log;
        EXPECT_EQ(Download(path, sync_id), r.result) << log.text();
        EXPECT_EQ(access((local_ + path).c_str(), F_OK), r.result == 0 ? 0 : -1);
        if (r.logged != nullptr)
            EXPECT_NE(log.text().find(r.logged), std::string::npos) << log.text();
    }
}

TEST_F(DownloadHandlerTest, OldServersAreServedByTheirOwnHandler)
{
    WriteFile(store_ + "/old.txt", Content(5000, 7));
    Stamp(store_ + "/old.txt", 0644, 1400000000);
    ASSERT_TRUE(Start());
    context_.reset(new EventContext());
    ASSERT_EQ(Download("/old.txt", 2, 0, "", 0, 3111), 0) << server_->LogText();
    EXPECT_EQ(system(("cmp -s '" + local_ + "/old.txt' '" + store_ + "/old.txt'").c_str()), 0);
    EXPECT_EQ(Shell("stat -c '%a %Y' '" + local_ + "/old.txt'"), "644 1400000000\n");
    DBFileInfo record;
    ASSERT_EQ(db_->getEventInfo("/old.txt", record), 1);
    EXPECT_EQ(record.syncID, 2u);

    // Same size and MD4, another time on the server: only the time changes,
    // no content is asked for.
    Stamp(store_ + "/old.txt", 0644, 1450000000);
    const size_t before = server_->LogText().size();
    ASSERT_EQ(Download("/old.txt", 3, 0, "", 0, 3111), 0);
    EXPECT_EQ(Shell("stat -c '%Y' '" + local_ + "/old.txt'"), "1450000000\n");
    EXPECT_EQ(server_->LogText().find("\"download", before), std::string::npos);
    EXPECT_EQ(server_->LogText().find("resume_download", before), std::string::npos);
}

}  // namespace
