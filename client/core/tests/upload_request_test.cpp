// Upload request building against real peers: the whole file, a delta that
// rdiff patches into the new file, the kept signature equal to rdiff's, the
// hash equal to openssl's MD4; refer parts, the weak check (unchanged files
// are not read), links, folders, the header message and the commit record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "ErrorCodes.h"
#include "FileEventDB.h"
#include "bytes_read.h"
#include "file-helper.h"
#include "Logger.h"
#include "RsFileReader.h"
#include "pobject-helper.h"
#include "handlers/UploadRequest.h"
#include "support/core_test_support.h"
#include "../../tests/support/queue_test_support.h"

namespace {

using ::ReadFile;
using ::WriteFile;
// Takes the ustring paths of the job. The leading :: picks the global std::string helper, as this
// overload hides nothing but shares its name.
void WriteFile(const ustring& path, const std::string& text)
{
    ::WriteFile(std::string(path.c_str()), text);
}

// Gives back the raw status of system(), so 0 means that the shell ran and the command exited with
// 0; anything else counts as failure. Callers put paths in single quotes, so a path must not hold
// one itself.
int Shell(const std::string& command)
{
    return system(command.c_str());
}

// Collects what the command prints on its standard output until it closes the pipe. The exit
// status is dropped: a command that cannot start or fails early shows up only as empty or short
// text, so compare the result with something that cannot be empty.
std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buf[256];
        // Each read takes at most 255 characters and is appended as a C string, which suits text
        // output but would cut binary output at a zero byte.
        while (fgets(buf, sizeof buf, pipe))
            out += buf;
        pclose(pipe);
    }
    return out;
}

// With -r the digest comes first and the file name after it, so the first 32 characters are the 16
// digest bytes in hex. MD4 sits in OpenSSL's legacy provider; the default one is named too because
// naming any provider stops it from being loaded by itself. If openssl fails, the result is an
// empty string and the hash comparisons fail.
std::string Md4(const ustring& path)
{
    return Output("openssl dgst -provider legacy -provider default -md4 -r '" + std::string(path.c_str()) + "'")
        .substr(0, 32);
}

// Repeatable filler: the same seed and size give the same bytes, so a test can rebuild the
// expected content instead of keeping it. A longer run with the same seed starts with the bytes of
// the shorter one, so use another seed where contents must differ from the start.
std::string Random(size_t size, uint32_t seed)
{
    std::string data(size, '\0');
    uint32_t x = seed;
    for (char& c : data) {
        x = x * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a few steps, so the byte is taken from
        // bits 16 to 23. With seed 1 the first state is 0x41C67EA6 and the first byte 0xC6.
        c = static_cast<char>(x >> 16);
    }
    return data;
}

// Gives each test its own three folders: work_ for temporary copies and deltas, sign_ for new
// signatures, root_ as the session folder. Keeping them apart lets a test see a leftover by the
// folder it lies in. A test calls For first, writes the file, then calls Build.
class UploadRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        work_ = dir_.file("work");
        sign_ = dir_.file("sign");
        root_ = dir_.file("root");
        // A failed ASSERT here ends SetUp, and the test body is then not run.
        for (const std::string& d : {work_, sign_, root_})
            ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
        job_.working_dir = work_;
        // The request's path is this prefix followed by the relative path: "/big.bin" becomes
        // "/home/s/big.bin".
        job_.remote_watch = "/home/s";
        job_.conflict_policy = "compare_mtime";
        job_.factory.SetViewId(7);
        job_.factory.SetRootId(9);
        // A distinctive value, so that TheLoggedRequestMasksTheLoginSession can search the log
        // text for it.
        job_.factory.SetSession("SESSION-VALUE-1234");
    }

    // Points the job at one file. The relative path must start with a slash, since it is appended
    // to root_ without a separator. The other job settings stay as they were, so a test can call
    // this again for its next file.
    void For(const std::string& relative)
    {
        job_.relative_path = relative;
        job_.local_watch = root_;
        job_.full_path = root_ + relative;
        job_.real_full_path = job_.full_path;
    }

    // Builds the request of the current path; the signature handle stays.
    int Build(const DBFileInfo& record, PObject& request, bool resumable = false)
    {
        // A new handle for each build drops the path of the previous one; an empty getPath()
        // afterwards therefore says that this build made no signature file.
        signature_ = TempFile(sign_);
        const File file(job_.full_path, true);
        return UploadRequest::PrepareUploadRequest(job_, resumable, file, record, request, signature_);
    }

    // The record of a finished upload of the current path: its signature
    // made by rdiff, its times from the file.
    DBFileInfo Recorded(const std::string& content)
    {
        // The size comes from the argument while hash, times and signature come from the file on
        // disk, so call this while the file still holds that content and before the test edits it.
        DBFileInfo record;
        record.syncID = 11;
        record.maxSyncID = 12;
        record.fileType = DBFileInfo::TYPE_FILE;
        record.fileSize = content.size();
        record.fileCheckSum = Md4(job_.full_path);
        record.path = job_.relative_path;
        struct stat st;
        stat(job_.full_path.c_str(), &st);
        // Both times start equal to the file's, in whole seconds, so an untouched file passes as
        // unchanged; tests that want a change shift them or rewrite the file.
        record.fileModTime = record.localFileModTime = static_cast<uint32_t>(st.st_mtime);
        record.execBit = 0;
        record.macHash = "";
        record.signaturePath = dir_.file("recorded.sig");
        // Only 8 bytes of each block's strong sum are kept (-S 8), as in the signatures the upload
        // makes. No block size is given here: a signature carries its own block length, which a
        // delta against it uses.
        EXPECT_EQ(Shell("rdiff -H md4 -R rollsum -S 8 signature '" + std::string(job_.full_path.c_str()) + "' '" +
                        std::string(record.signaturePath.c_str()) + "'"),
                  0);
        return record;
    }

    // Declared first and so destroyed last: signature_ and the job go while the folder still
    // exists.
    TempFolder dir_;
    std::string work_, sign_, root_;
    UploadJob job_;
    TempFile signature_;
};

// Waits until a write to `path` must move one of its times past what they
// are now: both lie further back than the file clock's margin (see
// UploadRequest::ReadableInPlace).
void WaitUntilSettled(const std::string& path)
{
    // With a 4 ms tick the margin is 8 ms: a file last changed at 0.500 s counts as settled once
    // the clock has passed 0.508 s. A time lying ahead of the clock keeps the loop waiting until
    // the clock catches up, so don't call this for such a file.
    const int64_t margin = 2 * UploadRequest::FileClockTickNs();
    for (;;) {
        struct stat st;
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        // The later of the two times decides, since the change time moves even when the
        // modification time is set back by hand.
        const int64_t changed = std::max(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                                         st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec);
        // A time with zero nanoseconds may come from a file system that stores whole seconds. A
        // second write within that second would show the same time, so a full second is added to
        // the wait.
        const int64_t whole = st.st_mtim.tv_nsec == 0 || st.st_ctim.tv_nsec == 0 ? 1000000000LL : 0;
        if (now.tv_sec * 1000000000LL + now.tv_nsec - changed > margin + whole)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A new file goes whole, its hash openssl's MD4 and its signature rdiff's,
// and the body is one content, the one hashed: a file whose times are
// settled is read and sent in place, checked by its source (a write
// since the read makes it refuse); a file whose time lies ahead of the
// clock (no later write need move it) goes from a copy in the working
// directory, which a later write to the user's file does not reach.
TEST_F(UploadRequestTest, NewFileGoesWholeAsOneContentWithOpensslHashAndRdiffSignature)
{
    for (const bool settled : {true, false}) {
        SCOPED_TRACE(settled ? "settled: read in place" : "time ahead of the clock: copied");
        // The two rounds use different files, so neither sees the times or content the other left.
        For(settled ? "/big.bin" : "/ahead.bin");
        const std::string content = Random(3 * 1024 * 1024 + 5, settled ? 1 : 6);
        WriteFile(job_.full_path, content);
        if (settled) {
            WaitUntilSettled(job_.full_path.c_str());
        } else {
            // The second entry is the modification time. Its 5 ns keep it from looking like a time
            // stored in whole seconds.
            const struct timespec ahead[2] = {{time(nullptr) + 3600, 0}, {time(nullptr) + 3600, 5}};
            ASSERT_EQ(utimensat(AT_FDCWD, job_.full_path.c_str(), ahead, 0), 0);
        }
        PObject request;
        // An empty record stands for a file never uploaded: sync_id is 0, and no part of the
        // request may refer to something the server already has.
        ASSERT_EQ(Build(DBFileInfo(), request), 0);

        EXPECT_EQ(request["_action"].asString(), "upload");
        EXPECT_EQ(request["path"].asString(), ustring("/home/s" + std::string(settled ? "/big.bin" : "/ahead.bin")));
        EXPECT_EQ(request["sync_id"].asUInt64(), 0u);
        EXPECT_EQ(request["conflict_policy"].asString(), "compare_mtime");
        EXPECT_EQ(request["file_type"].asString(), "file");
        EXPECT_FALSE(request["is_dir"].asBool());
        const PObject& file = request["file"];
        EXPECT_EQ(file["size"].asUInt64(), content.size());
        EXPECT_EQ(std::string(file["hash"].asString().c_str()), Md4(job_.full_path));
        EXPECT_FALSE(file["refer"].asBool());
        EXPECT_FALSE(file["is_delta"].asBool());
        const PObject::binary_type& data = file["data"].asBinary();
        // Copied out now because ClearPObject below empties the request and may remove the file.
        const std::string sentFrom = data.path.c_str();
        EXPECT_EQ(data.length, content.size());
        EXPECT_EQ(file["real_size"].asUInt64(), content.size());
        EXPECT_FALSE(request["mtime"]["refer"].asBool());
        EXPECT_FALSE(request["exec_bit"]["refer"].asBool());
        EXPECT_FALSE(request.hasMember("unix_perm") || request.hasMember("vantrel_acl") ||
                     request.hasMember("share_priv"));

        const std::string expected = dir_.file(settled ? "settled.sig" : "ahead.sig");
        // rdiff must use the block size the upload picks for this length. The size is written in
        // the signature's header and decides where blocks start, so another value would make the
        // two files differ even with correct sums.
        const uint32_t block = FileReader::getSuggestedBlockSize(content.size());
        ASSERT_EQ(Shell("rdiff -H md4 -R rollsum -S 8 -b " + std::to_string(block) + " signature '" +
                        std::string(job_.full_path.c_str()) + "' '" + expected + "'"),
                  0);
        EXPECT_TRUE(ReadFile(signature_.getPath().c_str()) == ReadFile(expected)) << "signature differs from rdiff's";

        if (settled) {
            EXPECT_EQ(sentFrom, std::string(job_.full_path.c_str()));
            ASSERT_TRUE(data.source);
            // The descriptor belongs to the test, which closes it below; Unchanged is asked about
            // this same open file before and after the write.
            const int fd = data.source->Open();
            ASSERT_GE(fd, 0);
            EXPECT_TRUE(data.source->Unchanged(fd));
            std::string rewritten = content;
            // Flips one bit of one byte. The length stays 3145733, so the size cannot give the
            // change away.
            rewritten[1000] ^= 1;
            WriteFile(job_.full_path, rewritten);  // in place, same size
            EXPECT_FALSE(data.source->Unchanged(fd)) << "a write after the read went unseen";
            close(fd);
            WriteFile(job_.full_path, content);
        } else {
            // A copy needs no check by a source: nobody else writes to it.
            EXPECT_FALSE(data.source);
            // rfind with start position 0 can only match at the beginning, so this tests that the
            // path starts with the working folder.
            EXPECT_EQ(sentFrom.rfind(work_ + "/", 0), 0u) << sentFrom;
            WriteFile(job_.full_path, Random(content.size(), 7));
            EXPECT_TRUE(ReadFile(sentFrom) == content) << "a later write reached the copy";
        }

        // Removes the copy in the working folder. In the settled round the request names the
        // user's own file, which lies outside that folder and must survive.
        PObjectHelper::ClearPObject(request, work_);
        // rmdir succeeds only on an empty folder, so it doubles as the check for leftovers; the
        // folder is made again for the next round.
        EXPECT_EQ(rmdir(work_.c_str()), 0) << "a file was left in the working folder";
        ASSERT_EQ(mkdir(work_.c_str(), 0700), 0);
        EXPECT_EQ(ReadFile(job_.full_path.c_str()).size(), content.size()) << "the user's file stays";
    }
}

// A plain upload's small file is copied into memory: the body, its hash
// and the signature are those of the content when it was read (a later
// write to the user's file does not reach them) and nothing is left in the
// working folder. A file above the plain-upload size is not held in memory.
TEST_F(UploadRequestTest, SmallFileGoesFromACopyInMemory)
{
    For("/small.bin");
    const std::string content = Random(12345, 3);
    WriteFile(job_.full_path, content);
    // Taken before the file is overwritten below, as openssl can only hash what is on disk.
    const std::string hash = Md4(job_.full_path);
    {
        PObject request;
        // Build is not used here because it passes no string for the signature. The last argument
        // offers one, and the signature of a copy held in memory is returned there instead of in a
        // file.
        signature_ = TempFile(sign_);
        std::string signature;
        const File file(job_.full_path, true);
        ASSERT_EQ(UploadRequest::PrepareUploadRequest(job_, false, file, DBFileInfo(), request, signature_, nullptr,
                                                      &signature),
                  0);
        const PObject& block = request["file"];
        const PObject::binary_type& data = block["data"].asBinary();
        // An ASSERT, since the bytes are dereferenced further down.
        ASSERT_TRUE(data.bytes);
        EXPECT_TRUE(data.path.empty()) << data.path.c_str();
        EXPECT_EQ(data.length, content.size());
        EXPECT_EQ(std::string(block["hash"].asString().c_str()), hash);
        WriteFile(job_.full_path, Random(12345, 4));
        EXPECT_TRUE(*data.bytes == content) << "a later write reached the body";

        const std::string expected = dir_.file("rdiff.sig");
        // The user's file already holds other bytes by now, so rdiff signs a separate file with
        // the content that was read.
        WriteFile(dir_.file("original"), content);
        ASSERT_EQ(Shell("rdiff -H md4 -R rollsum -S 8 -b " +
                        std::to_string(FileReader::getSuggestedBlockSize(content.size())) + " signature '" +
                        dir_.file("original") + "' '" + expected + "'"),
                  0);
        EXPECT_TRUE(signature == ReadFile(expected)) << "signature differs from rdiff's";
        EXPECT_TRUE(signature_.getPath().empty()) << "a signature file was made for a copy in memory";
        PObjectHelper::ClearPObject(request, work_);
        EXPECT_EQ(rmdir(work_.c_str()), 0) << "a file was left in the working folder";
        ASSERT_EQ(mkdir(work_.c_str(), 0700), 0);
    }

    For("/larger.bin");
    // One byte over the limit is the smallest size that must not be held in memory, even though
    // this request is a plain one.
    const std::string larger = Random(UploadRequest::kResumableAbove + 1, 5);
    WriteFile(job_.full_path, larger);
    PObject request;
    signature_ = TempFile(sign_);
    std::string signature;
    const File file(job_.full_path, true);
    ASSERT_EQ(UploadRequest::PrepareUploadRequest(job_, false, file, DBFileInfo(), request, signature_, nullptr,
                                                  &signature),
              0);
    // A string for the signature is offered again, but for content not held in memory it stays
    // empty and the signature goes to the file behind signature_.
    EXPECT_FALSE(request["file"]["data"].asBinary().bytes);
    EXPECT_TRUE(signature.empty());
    EXPECT_FALSE(ReadFile(signature_.getPath().c_str()).empty()) << "the larger file's signature file";
    // From a file: a copy in the working folder, or the user's own (see
    // NewFileGoesWholeAsOneContentWithOpensslHashAndRdiffSignature).
    const std::string path = request["file"]["data"].asBinary().path.c_str();
    EXPECT_TRUE(path.rfind(work_ + "/", 0) == 0 || path == std::string(job_.full_path.c_str())) << path;
    EXPECT_TRUE(ReadFile(path) == larger);
    PObjectHelper::ClearPObject(request, work_);
}

// Goes full circle: sign the old content, edit the file, build the request, then let rdiff apply
// the delta to the old content and compare the result with the user's file. That proves the delta
// complete without looking into its format.
TEST_F(UploadRequestTest, ChangedFileGoesAsADeltaThatRdiffPatchesIntoTheNewFile)
{
    For("/doc.bin");
    std::string content = Random(2 * 1024 * 1024, 2);
    WriteFile(job_.full_path, content);
    const std::string old = dir_.file("old");
    // Patching needs the old content, which the edit below overwrites in the user's file.
    WriteFile(old, content);
    const DBFileInfo record = Recorded(content);

    // The 29 inserted bytes move everything behind offset 700000 off its old block boundary. Only
    // a search at each offset, as the rolling sum allows, finds those blocks again; comparing
    // block by block would send the whole tail.
    content.insert(700000, "a few new bytes in the middle");
    content.resize(content.size() - 1000);
    WriteFile(job_.full_path, content);
    PObject request;
    ASSERT_EQ(Build(record, request), 0);
    const PObject& file = request["file"];
    // An ASSERT, since the checks below would otherwise read a whole file as a delta.
    ASSERT_TRUE(file["is_delta"].asBool());
    EXPECT_EQ(request["sync_id"].asUInt64(), 11u);
    EXPECT_EQ(request["max_id"].asUInt64(), 12u);
    const std::string delta = file["data"].asBinary().path.c_str();
    EXPECT_EQ(delta.rfind(work_, 0), 0u) << "the delta lies in the working directory";
    // real_size counts the bytes that travel, here the delta's; for a file sent whole it equals
    // the content's size.
    EXPECT_EQ(file["real_size"].asUInt64(), ReadFile(delta).size());
    // The new file has 2097152 + 29 - 1000 = 2096181 bytes, so the delta must stay below 524045.
    EXPECT_LT(ReadFile(delta).size(), content.size() / 4);
    // The hash is that of the complete new file and not of the delta, so it can be checked against
    // the patched result.
    EXPECT_EQ(std::string(file["hash"].asString().c_str()), Md4(job_.full_path));

    const std::string patched = dir_.file("patched");
    ASSERT_EQ(Shell("rdiff patch '" + old + "' '" + delta + "' '" + patched + "'"), 0);
    EXPECT_EQ(Shell("cmp -s '" + patched + "' '" + std::string(job_.full_path.c_str()) + "'"), 0);

    PObjectHelper::ClearPObject(request, work_);
    EXPECT_NE(access(delta.c_str(), F_OK), 0) << "the delta is removed with the request";
}

// Each case spoils one field of an otherwise good record, so each reason alone must be enough to
// send the file whole.
TEST_F(UploadRequestTest, NoDeltaWithoutAUsableBase)
{
    For("/f");
    WriteFile(job_.full_path, Random(100000, 3));
    DBFileInfo base = Recorded(Random(100000, 3));
    // Another seed and one byte more, so the file surely counts as changed and its content has to
    // be sent.
    WriteFile(job_.full_path, Random(100001, 4));
    struct Case {
        const char* what;
        void (*spoil)(DBFileInfo&);
    } cases[] = {
        {"no record", [](DBFileInfo& r) { r.syncID = 0; }},
        {"missing signature", [](DBFileInfo& r) { r.signaturePath = "/nonexistent/sig"; }},
        {"recorded empty file", [](DBFileInfo& r) { r.fileSize = 0; }},
        {"recorded folder", [](DBFileInfo& r) { r.fileType = DBFileInfo::TYPE_DIR; }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps the damage of one out of the next.
        DBFileInfo record = base;
        c.spoil(record);
        PObject request;
        ASSERT_EQ(Build(record, request), 0) << c.what;
        EXPECT_FALSE(request["file"]["is_delta"].asBool()) << c.what;
        EXPECT_TRUE(ReadFile(request["file"]["data"].asBinary().path.c_str()) == Random(100001, 4)) << c.what;
        PObjectHelper::ClearPObject(request, work_);
    }
}

// The handler checks the parent folders before it builds the request; a
// parent swapped for a link in between must not lead the read outside the
// session folder.
TEST_F(UploadRequestTest, SourceIsNeverReachedThroughALink)
{
    const std::string outside = dir_.file("outside");
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    WriteFile(outside + "/secret.txt", "not the session's\n");
    // With "/sub/ln" both the parent folder and the last name are links.
    ASSERT_EQ(symlink("/etc/hostname", (outside + "/ln").c_str()), 0);
    ASSERT_EQ(mkdir((root_ + "/a").c_str(), 0700), 0);
    // The linked folder appears directly below the session folder and once below a real folder, so
    // checking only the first or only the last parent would not pass.
    ASSERT_EQ(symlink(outside.c_str(), (root_ + "/sub").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (root_ + "/a/sub").c_str()), 0);
    for (const char* relative : {"/sub/secret.txt", "/a/sub/secret.txt", "/sub/ln"}) {
        For(relative);
        PObject request;
        EXPECT_LT(Build(DBFileInfo(), request), 0) << relative;
        EXPECT_FALSE(request.hasMember("file") && request["file"].hasMember("data")) << relative;
        // Cleared after a refusal too; the last check shows that neither building nor clearing
        // touched the file outside.
        PObjectHelper::ClearPObject(request, work_);
    }
    EXPECT_TRUE(ReadFile(outside + "/secret.txt") == "not the session's\n");
}

TEST_F(UploadRequestTest, UnchangedFilesAreNotReadAndTheirRequestIsFake)
{
    // Many unchanged files re-queued: their content is never read.
    const int kFiles = 2000;
    // 2000 files of 16384 bytes make 32768000 bytes of content; the check at the end allows less
    // than a tenth of it, 3276800 bytes, for whatever else is read on the way.
    const size_t kSize = 16384;
    std::vector<DBFileInfo> records;
    const std::string content = Random(kSize, 5);
    for (int i = 0; i < kFiles; ++i) {
        const std::string path = root_ + "/u" + std::to_string(i);
        WriteFile(path, content);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        DBFileInfo r;
        r.syncID = 100 + i;
        r.fileType = DBFileInfo::TYPE_FILE;
        r.fileSize = kSize;
        // Not the hash of the content. It can reach the request only from the record, so the
        // comparison below would fail if a file were hashed.
        r.fileCheckSum = "00112233445566778899aabbccddeeff";
        // Size and time equal to the file's are what lets the weak check call it unchanged.
        r.fileModTime = r.localFileModTime = static_cast<uint32_t>(st.st_mtime);
        r.path = ustring("/u" + std::to_string(i));
        records.push_back(r);
    }
    // Taken after the files are set up, so only what the builds read is counted.
    const unsigned long long before = BytesRead();
    int fake = 0;
    for (int i = 0; i < kFiles; ++i) {
        For("/u" + std::to_string(i));
        PObject request;
        ASSERT_EQ(Build(records[i], request), 0);
        ASSERT_TRUE(request["file"]["refer"].asBool());
        ASSERT_EQ(request["file"]["hash"].asString(), records[i].fileCheckSum);
        ASSERT_TRUE(signature_.getPath().empty()) << "no signature is made";
        fake += UploadRequest::IsFakeUploadRequest(job_, records[i], request) ? 1 : 0;
        PObjectHelper::ClearPObject(request, work_);
    }
    const unsigned long long read = BytesRead() - before;
    EXPECT_EQ(fake, kFiles);
    EXPECT_LT(read, kFiles * kSize / 10) << "content of unchanged files was read";
}

TEST_F(UploadRequestTest, SameContentWithNewTimeRefersButKeepsANewSignature)
{
    For("/t");
    const std::string content = Random(50000, 6);
    WriteFile(job_.full_path, content);
    DBFileInfo record = Recorded(content);
    record.localFileModTime -= 10;  // the weak check sees a change
    record.fileModTime -= 10;
    PObject request;
    // The moved time forces a read of the content. Its hash then equals the recorded one, so the
    // file part refers to the server's copy and carries no data, while the signature made during
    // that read is kept.
    ASSERT_EQ(Build(record, request), 0);
    EXPECT_TRUE(request["file"]["refer"].asBool());
    EXPECT_FALSE(request["file"].hasMember("data"));
    EXPECT_FALSE(signature_.getPath().empty());
    // A signature starts with a 12-byte header, so more than 12 bytes means that it holds block
    // sums as well.
    EXPECT_GT(ReadFile(signature_.getPath().c_str()).size(), 12u);
    EXPECT_FALSE(request["mtime"]["refer"].asBool());
    // Only the time changed: nothing is worth sending.
    EXPECT_TRUE(UploadRequest::IsFakeUploadRequest(job_, record, request));
    PObjectHelper::ClearPObject(request, work_);
}

TEST_F(UploadRequestTest, ATimeMovedAheadAfterTheSendDropsTheExactStampSoTheContentStillCounts)
{
    // Sent right after its write (no second to trust, only the exact
    // stamp), then touched an hour ahead: the fake request's time update
    // must not leave the old stamp, which would mark the unchanged file as
    // a local change (kept and sent again when the server removes it).
    For("/ahead.txt");
    const std::string content = "ahead 1\n";
    WriteFile(job_.full_path, content);
    FileEventDB db;
    ASSERT_EQ(db.initialize(ustring(dir_.file("event-db.sqlite"))), 0);
    DBFileInfo record = Recorded(content);
    struct stat st;
    ASSERT_EQ(stat(job_.full_path.c_str(), &st), 0);
    record.localFileModTime = 0;
    // Seconds and nanoseconds in one number, the form in which the stamp is stored; 0 stands for
    // no stamp.
    record.localMtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    record.signaturePath = "";
    ASSERT_EQ(db.setEventInfo(record), 0);
    // The record is both the source of the key and the place the row is read into, so the key is
    // copied out first.
    const ustring path = record.path;
    // Reads the row back, so that the test goes on with what the database holds; 1 means that a
    // row was found.
    ASSERT_EQ(db.getEventInfo(path, record), 1);
    const struct timespec ahead[2] = {{time(nullptr) + 3600, 0}, {time(nullptr) + 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, job_.full_path.c_str(), ahead, 0), 0);

    FileHelper::ModificationCheck check;
    check.relative_path = job_.relative_path;
    const File file(job_.full_path, true);
    PObject request;
    ASSERT_EQ(Build(record, request), 0);
    ASSERT_TRUE(UploadRequest::IsFakeUploadRequest(job_, record, request));
    PObjectHelper::ClearPObject(request, work_);
    // CheckAndHandleOnlyMtimeChange writes to the database through the job, which the build before
    // it did without.
    job_.db = &db;
    ASSERT_EQ(UploadRequest::CheckAndHandleOnlyMtimeChange(job_, file, record), 0);

    DBFileInfo stored;
    ASSERT_EQ(db.getEventInfo(record.path, stored), 1);
    EXPECT_EQ(stored.localMtimeNs, 0);
    EXPECT_FALSE(FileHelper::LocallyModified(check, file, stored)) << "same content, only the time moved";
    // Again 8 bytes, so the size cannot reveal the edit.
    WriteFile(job_.full_path, "ahead 2\n");
    // Made anew after the write, as the earlier File was built while the old content was there.
    EXPECT_TRUE(FileHelper::LocallyModified(check, File(job_.full_path, true), stored)) << "a real edit still counts";
    db.destroy();
}

TEST_F(UploadRequestTest, LinkGoesAsItsLinkFileNeverAsADelta)
{
    For("/l");
    WriteFile(root_ + "/target", Random(10000, 7));
    ASSERT_EQ(symlink("target", job_.full_path.c_str()), 0);
    DBFileInfo record;  // a record of a regular file with a usable signature
    // Record number, type, size and signature path avoid each case of NoDeltaWithoutAUsableBase,
    // so none of those reasons explains a missing delta here.
    record.syncID = 3;
    record.fileType = DBFileInfo::TYPE_FILE;
    record.fileSize = 10;
    record.signaturePath = dir_.file("s");
    WriteFile(dir_.file("s"), "x");
    PObject request;
    ASSERT_EQ(Build(record, request), 0);
    EXPECT_EQ(request["file_type"].asString(), "symlink");
    const PObject& file = request["file"];
    EXPECT_FALSE(file["is_delta"].asBool());
    const std::string data = file["data"].asBinary().path.c_str();
    // What is sent is a short text naming the link's target, as written in the link. The 10000
    // bytes of the target itself are not read into the request.
    EXPECT_EQ(ReadFile(data), "{\"path\":\"target\"}\n");
    // The hash belongs to that text too, so the server can check what it receives.
    EXPECT_EQ(std::string(file["hash"].asString().c_str()), Md4(data));
    PObjectHelper::ClearPObject(request, work_);
    EXPECT_NE(access(data.c_str(), F_OK), 0);
}

TEST_F(UploadRequestTest, FolderHasNoFileMemberAndExecBitOne)
{
    For("/dir");
    ASSERT_EQ(mkdir(job_.full_path.c_str(), 0755), 0);
    PObject request;
    ASSERT_EQ(Build(DBFileInfo(), request, false), 0);
    EXPECT_TRUE(request["is_dir"].asBool());
    EXPECT_EQ(request["file_type"].asString(), "dir");
    // A folder has no content, so the whole member is absent instead of being sent empty.
    EXPECT_FALSE(request.hasMember("file"));
    EXPECT_EQ(request["exec_bit"]["exec_bit"].asUInt64(), 1u);
    PObjectHelper::ClearPObject(request, work_);
}

TEST_F(UploadRequestTest, ResumableActionAndHeaderWithoutDataBlocks)
{
    For("/h");
    WriteFile(job_.full_path, Random(600000, 8));
    PObject request;
    ASSERT_EQ(Build(DBFileInfo(), request, true), 0);
    EXPECT_EQ(request["_action"].asString(), "resume_upload");
    // The build puts no signature into the request, so one is added by hand to show that the
    // header drops this binary member as well as the data.
    PObject::binary_type sig;
    sig.path = "/x";
    request["file"]["signature"] = sig;
    const PObject header = UploadRequest::MakeHeader(request);
    EXPECT_FALSE(header["file"].hasMember("data"));
    EXPECT_FALSE(header["file"].hasMember("signature"));
    EXPECT_FALSE(header["mac_attribute"].hasMember("data"));
    EXPECT_EQ(header["file"]["hash"].asString(), request["file"]["hash"].asString());
    // MakeHeader must leave the request itself alone: its data is still to be sent after the
    // header.
    EXPECT_TRUE(request["file"].hasMember("data"));
    // Taken out before clearing, because "/x" is no file of this test and ClearPObject handles
    // files named by binary members.
    request["file"].asMap().erase("signature");
    PObjectHelper::ClearPObject(request, work_);
}

TEST_F(UploadRequestTest, TheLoggedRequestMasksTheLoginSession)
{
    For("/m");
    WriteFile(job_.full_path, "m");
    PObject request;
    ASSERT_EQ(Build(DBFileInfo(), request), 0);
    // The request still carries the real value, which the server needs; only its text form hides
    // it.
    EXPECT_EQ(request["session"].asString(), "SESSION-VALUE-1234");
    const std::string text = request.toString().c_str();
    EXPECT_EQ(text.find("SESSION-VALUE-1234"), std::string::npos) << text;
    // The member's name stays visible, so the value was masked and the member not merely left out.
    EXPECT_NE(text.find("session"), std::string::npos);
    PObjectHelper::ClearPObject(request, work_);
}

// The engine aborts a running upload from another thread (a newer change of
// the same file arrived): the copy loops poll the flag while it is set. The
// request is then either whole or refused, and nothing stays behind.
TEST_F(UploadRequestTest, AnAbortFromAnotherThreadGivesAWholeRequestOrNone)
{
    struct Row {
        const char* name;
        // A file of exactly the limit is the largest that is still kept in memory; four times the
        // limit goes through a file.
        uint64_t size;
    } rows[] = {{"/kept-in-memory.bin", UploadRequest::kResumableAbove},
                {"/copied-to-a-file.bin", UploadRequest::kResumableAbove * 4}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        For(row.name);
        const std::string content = Random(row.size, 9);
        WriteFile(job_.full_path, content);
        int abort = 0;
        job_.abort_flag = &abort;
        // The moment is left open on purpose: the flag may be set before, during or after the
        // copying, and each outcome must satisfy the checks below.
        std::thread aborter([&abort] { __atomic_store_n(&abort, 1, __ATOMIC_RELEASE); });
        PObject request;
        signature_ = TempFile(sign_);
        const File file(job_.full_path, true);
        std::string signature;
        const int rc = UploadRequest::PrepareUploadRequest(job_, false, file, DBFileInfo(), request, signature_,
                                                           nullptr, &signature);
        // Joined before the flag leaves its scope, as the thread writes to it.
        aborter.join();
        // job_ lives on into the next round, while the flag is a local of this one.
        job_.abort_flag = nullptr;
        if (rc == 0) {
            const PObject::binary_type& data = request["file"]["data"].asBinary();
            // The content may be held in memory or named by a path; either way it must be
            // complete, not cut where the abort struck.
            EXPECT_TRUE((data.bytes ? *data.bytes : ReadFile(data.path.c_str())) == content);
            PObjectHelper::ClearPObject(request, work_);
        } else {
            EXPECT_EQ(rc, ERR_SYSTEM);
        }
        // Holds for both outcomes: after a refusal the builder itself must have removed a
        // half-written copy.
        EXPECT_EQ(rmdir(work_.c_str()), 0) << "a file was left in the working folder";
        ASSERT_EQ(mkdir(work_.c_str(), 0700), 0);
    }
}

// A job called off before its read gives no request, and the log gives
// the abort as the reason whichever way the content was to go: the delta's
// reader, called off, sets no errno of its own.
TEST_F(UploadRequestTest, AJobCalledOffLogsItsAbortAsTheReason)
{
    struct Row {
        const char* name;
        uint64_t size;
        bool recorded;
    } rows[] = {{"/kept-in-memory.bin", 4096, false},
                {"/copied-to-a-file.bin", UploadRequest::kResumableAbove * 2, false},
                {"/sent-as-a-delta.bin", 300000, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        For(row.name);
        std::string content = Random(row.size, 11);
        WriteFile(job_.full_path, content);
        // Made before the suffix is added, so the recorded size is 300000 against 300007 on disk.
        // The file thus counts as changed and has a base, which leads it to the delta.
        const DBFileInfo record = row.recorded ? Recorded(content) : DBFileInfo();
        content += "changed";
        WriteFile(job_.full_path, content);
        queue_test::LogCapture log;
        // Set before the call, so unlike in the test above the outcome is certain: a refusal.
        int abort = 1;
        job_.abort_flag = &abort;
        PObject request;
        signature_ = TempFile(sign_);
        const File file(job_.full_path, true);
        std::string signature;
        EXPECT_EQ(
            UploadRequest::PrepareUploadRequest(job_, false, file, record, request, signature_, nullptr, &signature),
            ERR_SYSTEM);
        job_.abort_flag = nullptr;
        const std::string text = log.text();
        const size_t failed = text.find("try it again");
        ASSERT_NE(failed, std::string::npos) << text;
        // Cuts out the rest of the failure's own line, so that an error number elsewhere in the
        // log cannot satisfy the check. Without a closing newline the count is huge and substr
        // stops at the end of the text.
        const std::string line = text.substr(failed, text.find('\n', failed) - failed);
        // Either number is accepted, with its text, since both tell of a stop on request and not
        // of a read error.
        EXPECT_TRUE(line.find(std::to_string(ECANCELED) + " " + strerror(ECANCELED)) != std::string::npos ||
                    line.find(std::to_string(EINTR) + " " + strerror(EINTR)) != std::string::npos)
            << line;
        EXPECT_EQ(rmdir(work_.c_str()), 0) << "a file was left in the working folder";
        ASSERT_EQ(mkdir(work_.c_str(), 0700), 0);
    }
}

// The exact stamp is recorded only when no write after the open can carry
// the same time: the file's time lies two coarse ticks (4 ms here) before
// the open, a whole second more for a time without nanoseconds.
TEST(LocalStamp, RecordedOnlyWhenALaterWriteMustShowANewTime)
{
    // Two ticks make 8 ms, and reaching the margin exactly is enough: 0.508 - 0.500 s gives a
    // stamp, 0.5079 - 0.500 s gives 0. Without nanoseconds the file must be 1.008 s old. A zero
    // time gives 0 however old it looks.
    const int64_t tick = 4000000;
    struct {
        const char* name;
        bool taken;
        struct timespec mtime, opened;
        int64_t want;
    } cases[] = {
        {"not read", false, {1700000000, 500000000}, {1700000005, 0}, 0},
        {"written 8 ms before", true, {1700000000, 500000000}, {1700000000, 508000000}, 1700000000500000000},
        {"written 7.9 ms before", true, {1700000000, 500000000}, {1700000000, 507900000}, 0},
        {"written after the open", true, {1700000000, 500000000}, {1700000000, 400000000}, 0},
        {"whole second, 1 s before", true, {1700000000, 0}, {1700000001, 0}, 0},
        {"whole second, 1.008 s before", true, {1700000000, 0}, {1700000001, 8000000}, 1700000000000000000},
        {"no time", true, {0, 0}, {1700000000, 0}, 0},
    };
    for (const auto& c : cases) {
        SourceStamp stamp;
        stamp.taken = c.taken;
        stamp.mtime = c.mtime;
        stamp.opened = c.opened;
        EXPECT_EQ(UploadRequest::RecordableLocalStamp(stamp, tick), c.want) << c.name;
    }
    // The real clock's tick must be positive, or the margin would vanish, and at most 10 ms, the
    // tick of a kernel running at 100 Hz.
    const int64_t machine = UploadRequest::FileClockTickNs();
    EXPECT_GT(machine, 0);
    EXPECT_LE(machine, 10000000);
}

// A file is read in place only when a write after the open must move a time
// its stamp holds: both times two ticks back, and the change time counts
// even when the modification time was set far back.
TEST(LocalStamp, ReadInPlaceOnlyWhenBothTimesAreSettled)
{
    // Opened at .500 with a margin of 8 ms, both times must be at .492 or earlier. In the second
    // row the modification time is years old but the change time only 1 ms, so the file is
    // refused. Whole seconds need 1.008 s: 1.5 s passes, 0.5 s does not.
    const int64_t tick = 4000000;
    const struct timespec opened = {1700000000, 500000000};
    struct {
        const char* name;
        struct timespec mtime, ctime;
        bool want;
    } cases[] = {
        {"both 8 ms back", {1700000000, 490000000}, {1700000000, 492000000}, true},
        {"time set back, changed just now", {1600000000, 1}, {1700000000, 499000000}, false},
        {"written just now", {1700000000, 499000000}, {1700000000, 499000000}, false},
        {"time ahead of the clock", {1700003600, 5}, {1700000000, 400000000}, false},
        {"whole seconds, 1.5 s back", {1699999999, 0}, {1699999999, 0}, true},
        {"whole seconds, 0.5 s back", {1700000000, 0}, {1700000000, 0}, false},
    };
    for (const auto& c : cases) {
        SourceStamp stamp;
        stamp.taken = true;
        stamp.mtime = c.mtime;
        stamp.ctime = c.ctime;
        stamp.opened = opened;
        EXPECT_EQ(UploadRequest::ReadableInPlace(stamp, tick), c.want) << c.name;
    }
}

// Three sources meet in the record: the reply gives the ids and what the server holds, the request
// gives the values that were sent, and the old record fills in each part that was only referred
// to. The values differ between sources, so a field taken from the wrong one shows.
TEST(CommitRecord, WhatTheRequestSentAndWhatTheServerAnswered)
{
    DBFileInfo old;
    old.syncID = 1;
    old.fileType = DBFileInfo::TYPE_FILE;
    old.fileSize = 10;
    old.fileCheckSum = "old";
    old.fileModTime = 5;
    old.macHash = "oldmac";
    old.signaturePath = "/sig/old";
    old.sharePrivRoList = "keep";

    PObject request;
    request["file"]["size"] = 20ULL;
    request["file"]["hash"] = "new";
    request["mtime"]["refer"] = false;
    request["mtime"]["mtime"] = 77u;
    // A referred part was not sent anew, so the hash beside it must not replace the recorded
    // "oldmac".
    request["mac_attribute"]["refer"] = true;
    request["mac_attribute"]["hash"] = "ignored";
    request["exec_bit"]["refer"] = false;
    request["exec_bit"]["exec_bit"] = 1u;
    PObject reply;
    reply["sync_id"] = 40ULL;
    reply["max_id"] = 41ULL;
    reply["file_type"] = "file";
    reply["file"]["refer"] = true;
    reply["exec_bit"]["exec_bit"] = 1u;
    reply["unix_perm"]["mode"] = 0644u;

    // The 99 is the local file's time and is kept apart from the 77 sent to the server. The empty
    // last argument means that no new signature was made, so the old path stays.
    DBFileInfo r = UploadRequest::MakeCommitRecord(request, reply, old, "/p", 99, "");
    EXPECT_EQ(r.isExist, 1);
    EXPECT_EQ(r.syncID, 40u);
    EXPECT_EQ(r.maxSyncID, 41u);
    EXPECT_EQ(r.path, "/p");
    EXPECT_EQ(r.fileSize, 10u) << "refer without file_id keeps the recorded content";
    EXPECT_EQ(r.fileCheckSum, "old");
    EXPECT_EQ(r.fileModTime, 77u);
    EXPECT_EQ(r.localFileModTime, 99u);
    EXPECT_EQ(r.macHash, "oldmac");
    EXPECT_EQ(r.execBit, 1u);
    EXPECT_EQ(r.serverExecBit, 1u);
    EXPECT_EQ(r.serverUnixMode, 0644u);
    EXPECT_EQ(r.sharePrivRoList, "keep");
    EXPECT_EQ(r.signaturePath, "/sig/old");

    // With a file_id the sent content counts as the server's, although refer is still true: size
    // and hash now come from the request, and the new signature replaces the old one.
    reply["file"]["file_id"] = 5ULL;
    r = UploadRequest::MakeCommitRecord(request, reply, old, "/p", 99, "/sig/new");
    EXPECT_EQ(r.fileSize, 20u);
    EXPECT_EQ(r.fileCheckSum, "new");
    EXPECT_EQ(r.signaturePath, "/sig/new");

    // The reply has no file_type, so is_dir alone must make this a folder. The old record
    // describes a regular file of 10 bytes, whose size and hash must not carry over.
    PObject folderReply;
    folderReply["is_dir"] = true;
    r = UploadRequest::MakeCommitRecord(PObject(), folderReply, old, "/d", 1, "");
    EXPECT_EQ(r.fileType, DBFileInfo::TYPE_DIR);
    EXPECT_EQ(r.fileSize, 0u);
    EXPECT_TRUE(r.fileCheckSum.empty());
}

}  // namespace
