// Tests of the process-wide logger: line format, thresholds from level files,
// destinations, rotation into numbered files, and many threads at once.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Logger.h"
#include "remove_tree.h"

namespace {

// Drives the process-wide logger through its macros and checks what reached the log file or the
// captured standard stream. A typical test makes a scratch folder, calls Initialize with a
// destination, a level file and a file count, logs some lines, then calls Destroy and reads the
// files back. The logger's state is static and outlives a test, so tests set it up afresh for the
// destination they need, except the first, which needs it untouched. TempDir removes its folder
// with everything in it when the test's scope ends.
class TempDir {
public:
    TempDir()
    {
        // An unset and an empty TMPDIR both fall back to /tmp.
        const char* tmp_base = getenv("TMPDIR");
        std::string tmpl = std::string(tmp_base != nullptr && *tmp_base != '\0' ? tmp_base : "/tmp") + "/logger_test.XXXXXX";
        path_ = mkdtemp(&tmpl[0]);
    }
    ~TempDir() { testsupport::RemoveTree(path_); }
    const std::string& path() const { return path_; }
    std::string Write(const std::string& name, const std::string& content) const
    {
        std::string p = path_ + "/" + name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is returned. An existing file is replaced.
        std::ofstream(p) << content;
        return p;
    }

private:
    std::string path_;
};

// Line breaks are stripped, so a caller that works out sizes adds one byte per line. A missing
// file gives no lines, the same as an empty one.
std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// True for folders as well as files; any stat failure counts as absent.
bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Returns -1 when stat fails, so a missing file is not mistaken for an empty one, whose size is 0.
long SizeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Matches a stamp such as "Jan 02 03:04:05 ", 16 characters with the closing blank; the level file
// test skips that same number of characters.
const char* kStampRe = "[A-Z][a-z]{2} [0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

}  // namespace

// Must stay the first test: it relies on no Initialize having run.
TEST(LoggerTest, BeforeInitializeWarningsGoToStderr)
{
    testing::internal::CaptureStderr();
    LF_WARNING("early_debug", "early %d", 1);
    LF_NOTE("early_debug", "not shown");
    std::string err = testing::internal::GetCapturedStderr();
    // regex_match has to cover the whole captured text, so this also proves that the note printed
    // nothing.
    EXPECT_TRUE(std::regex_match(err, std::regex(std::string(kStampRe) +
                                                 "\\[WARNING\\] logger_test\\.cpp\\([0-9]+\\): early 1\n")))
        << err;
}

TEST(LoggerTest, ExactLineFormatInAFile)
{
    TempDir dir;
    std::string log = dir.path() + "/app.log";
    ASSERT_EQ(0, Logger::Initialize(Logger::TYPE_FILE, log, ustring(), 50));
    // The LF_ERROR call must stay directly below this line: the expected number is this one plus
    // 1, and a line put between them makes the match fail.
    const int line = __LINE__ + 1;
    LF_ERROR("fmt_debug", "copy of %s failed: %d", "a.txt", -5);
    // This message brings its own line break and the one before does not; both must end up with
    // exactly one.
    LF_CRIT("fmt_debug", "already ends\n");
    Logger::Destroy();

    std::vector<std::string> lines = ReadLines(log);
    ASSERT_EQ(2u, lines.size());
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(std::string(kStampRe) + "\\[ERROR\\] logger_test\\.cpp\\(" +
                                                      std::to_string(line) + "\\): copy of a\\.txt failed: -5")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(std::string(kStampRe) +
                                                      "\\[CRIT\\] logger_test\\.cpp\\([0-9]+\\): already ends")))
        << lines[1];
    // One line break per message, never two.
    EXPECT_EQ(lines[0].size() + lines[1].size() + 2, ReadAll(log).size());
}

TEST(LoggerTest, LevelWordsAndThresholdsFromLevelFile)
{
    TempDir dir;
    // Covers a comment, an entry with blanks round the equals sign, and a value that is no number,
    // which acts as threshold 0 and lets only EMERG through.
    std::string levels = dir.Write("levels", "# thresholds\nlvl_verbose_debug=7\nlvl_quiet_debug = 2\nlvl_letters_debug=abc\n");
    std::string log = dir.path() + "/app.log";
    ASSERT_EQ(0, Logger::Initialize(Logger::TYPE_FILE, log, levels, 50));
    // A component without an entry falls back to threshold 4: warnings pass, notes do not.
    EXPECT_TRUE(Logger::Admits(4, "default_component"));
    EXPECT_FALSE(Logger::Admits(5, "default_component"));

    struct Case {
        const char* component;
        int max_level_written;
    };
    const Case cases[] = {{"lvl_verbose_debug", 7}, {"lvl_quiet_debug", 2}, {"lvl_letters_debug", 0},
                          {"lvl_absent_debug", 4}};
    for (const Case& c : cases) {
        LF_EMERG(c.component, "%s 0", c.component);
        LF_CRIT(c.component, "%s 2", c.component);
        LF_ERROR(c.component, "%s 3", c.component);
        LF_WARNING(c.component, "%s 4", c.component);
        LF_NOTE(c.component, "%s 5", c.component);
        LF_INFO(c.component, "%s 6", c.component);
        LF_DEBUG(c.component, "%s 7", c.component);
    }
    Logger::Destroy();

    const std::string text = ReadAll(log);
    // Indexed by level. Slot 1 is blank because no line is logged at that level, and the loop
    // below leaves it out.
    const char* words[] = {"[EMERG]", "", "[CRIT]", "[ERROR]", "[WARNING]", "[NOTE]", "[INFO]", "[DEBUG]"};
    for (const Case& c : cases) {
        for (int level : {0, 2, 3, 4, 5, 6, 7}) {
            std::string msg = std::string(words[level]) + " logger_test.cpp(";
            std::string tail = "): " + std::string(c.component) + " " + std::to_string(level) + "\n";
            bool found = false;
            // The tail holds the component, the level and the line break, for example "):
            // lvl_quiet_debug 3\n". For that one the search finds nothing, which is right, since 3
            // is above the threshold of 2.
            for (size_t pos = text.find(tail); pos != std::string::npos; pos = text.find(tail, pos + 1)) {
                // Goes back to the break that ends the previous line; the first line of the file
                // has none before it and starts at 0.
                size_t line_start = text.rfind('\n', pos);
                line_start = line_start == std::string::npos ? 0 : line_start + 1;
                // Steps over the 16 characters of the stamp, so the level word and the file name
                // must follow at once. The source line number between msg and tail is not
                // compared.
                found = found || text.compare(line_start + 16, msg.size(), msg) == 0;
            }
            // Checks both ways: a line within the threshold must be there, and one above it must
            // not.
            EXPECT_EQ(level <= c.max_level_written, found) << c.component << " level " << level;
        }
    }
}

TEST(LoggerTest, ThresholdsSetInCodeHoldAtOnce)
{
    ASSERT_EQ(0, Logger::Initialize(Logger::TYPE_STDERR, ustring(), ustring(), 50));
    // (step, component asked, level, admitted)
    struct Row {
        const char* step;
        const char* component;
        int level;
        bool admitted;
    };
    const auto check = [](const std::vector<Row>& rows) {
        for (const Row& r : rows)
            EXPECT_EQ(r.admitted, Logger::Admits(r.level, r.component)) << r.step << ": " << r.component << " " << r.level;
    };
    check({{"defaults", "set_a_debug", 4, true}, {"defaults", "set_a_debug", 7, false}});
    // Set after Initialize and without a level file; the next check expects it to count at once,
    // and for this one name only.
    Logger::SetThreshold(ustring("set_a_debug"), 7);
    Logger::SetThreshold(ustring("set_b_debug"), 2);
    check({{"raised", "set_a_debug", 7, true},
           {"raised", "set_other_debug", 7, false},
           {"lowered", "set_b_debug", 2, true},
           {"lowered", "set_b_debug", 3, false}});
    // Dropping an entry brings back the default of 4 for that component and leaves the other entry
    // in place.
    Logger::DropThreshold(ustring("set_a_debug"));
    check({{"dropped", "set_a_debug", 7, false}, {"dropped", "set_a_debug", 4, true}, {"kept", "set_b_debug", 3, false}});
    // Sets the entry again so that ClearThresholds has two to remove, one above the default and
    // one below it.
    Logger::SetThreshold(ustring("set_a_debug"), 6);
    Logger::ClearThresholds();
    check({{"cleared", "set_a_debug", 6, false}, {"cleared", "set_b_debug", 4, true}});
}

TEST(LoggerTest, LevelFileWithSyntaxErrorSetsNothing)
{
    TempDir dir;
    // The first line is valid by itself. The second has two values, and that one error discards
    // the whole file, so bad_a_debug stays at the default of 4 while Initialize still returns 0.
    std::string levels = dir.Write("levels", "bad_a_debug=7\nbad_b_debug=7 7\n");
    ASSERT_EQ(0, Logger::Initialize(Logger::TYPE_STDERR, ustring(), levels, 50));
    EXPECT_FALSE(Logger::Admits(Logger::LV_NOTE, "bad_a_debug"));
    testing::internal::CaptureStderr();
    LF_NOTE("bad_a_debug", "dropped");
    LF_WARNING("bad_a_debug", "kept");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string::npos, err.find("dropped"));
    EXPECT_NE(std::string::npos, err.find("kept"));
}

// A line its component's threshold drops costs nothing: its arguments (a
// message value turned into text, say) are not even evaluated.
TEST(LoggerTest, FilteredLinesEvaluateNoArgument)
{
    TempDir dir;
    std::string levels = dir.Write("levels", "lazy_verbose_debug=7\n");
    std::string log = dir.path() + "/app.log";
    ASSERT_EQ(0, Logger::Initialize(Logger::TYPE_FILE, log, levels, 50));
    int made = 0;
    // Counts its own calls, so made tells how many log statements got as far as evaluating their
    // arguments.
    auto text = [&made] { return ++made > 0 ? "made" : ""; };
    LF_DEBUG("lazy_quiet_debug", "%s", text());
    LF_INFO("lazy_quiet_debug", "%s", text());
    EXPECT_EQ(0, made);
    LF_WARNING("lazy_quiet_debug", "%s", text());
    LF_DEBUG("lazy_verbose_debug", "%s", text());
    // One call from the warning, which passes the default threshold, and one from the debug line,
    // whose component is set to 7.
    EXPECT_EQ(2, made);
    EXPECT_TRUE(Logger::Enabled(Logger::LV_DEBUG, "lazy_verbose_debug"));
    EXPECT_FALSE(Logger::Enabled(Logger::LV_NOTE, ustring("lazy_quiet_debug")));
    Logger::Destroy();
    // After Destroy even the most urgent level is off, so callers that ask Enabled first skip
    // their work too.
    EXPECT_FALSE(Logger::Enabled(Logger::LV_EMERG, "lazy_quiet_debug"));
    EXPECT_EQ(2u, ReadLines(log).size());
}

TEST(LoggerTest, DestinationsAndDestroy)
{
    ASSERT_EQ(0, Logger::Initialize(Logger::TYPE_STDOUT, ustring(), ustring(), 50));
    // GoogleTest captures by redirecting the file descriptor, so starting after Initialize still
    // catches the logger's output.
    testing::internal::CaptureStdout();
    LF_ERROR("dest_debug", "to stdout");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("[ERROR] logger_test.cpp("));
    EXPECT_NE(std::string::npos, out.find("): to stdout\n"));

    // A file destination needs a name, and a folder that exists; both failures come back as -1 and
    // do not prevent the next Initialize from succeeding.
    EXPECT_EQ(-1, Logger::Initialize(Logger::TYPE_FILE, ustring(), ustring(), 50));
    EXPECT_EQ(-1, Logger::Initialize(Logger::TYPE_FILE, "/nonexistent/dir/log", ustring(), 50));

    ASSERT_EQ(0, Logger::Initialize(Logger::TYPE_STDERR, ustring(), ustring(), 50));
    Logger::Destroy();
    testing::internal::CaptureStderr();
    // Differs from the state before the first Initialize, in which warnings do reach standard
    // error.
    LF_EMERG("dest_debug", "after destroy");
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

TEST(LoggerTest, RotateLeavesOtherDestinationsAlone)
{
    TempDir dir;
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    // With no log file name, numbered names built from it would be just "_0" and "_49" in the
    // current folder. These decoys would be moved or removed if Rotate went ahead.
    dir.Write("_0", "unrelated\n");
    dir.Write("_49", "unrelated\n");
    EXPECT_EQ(0, Logger::Initialize(Logger::TYPE_STDERR, ustring(), ustring(), 50));
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    const int rotated = Logger::Rotate();
    // The working folder is put back before the result is checked, since later tests must not run
    // inside a folder that TempDir is about to remove.
    ASSERT_EQ(0, chdir(cwd));
    EXPECT_EQ(-1, rotated);
    testing::internal::CaptureStderr();
    LF_WARNING("rotate_debug", "still logging");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("): still logging\n"));
    EXPECT_EQ("unrelated\n", ReadAll(dir.path() + "/_0"));
    EXPECT_EQ("unrelated\n", ReadAll(dir.path() + "/_49"));
    // A shift would have turned _0 into _1.
    EXPECT_FALSE(Exists(dir.path() + "/_1"));
}

TEST(LoggerTest, StatFailureLine)
{
    ASSERT_EQ(0, Logger::Initialize(Logger::TYPE_STDERR, ustring(), ustring(), 50));
    testing::internal::CaptureStderr();
    // An unreadable size counts as 0, and the failure is logged as a line with a stamp but no
    // level word or source position. The 2 at its end is ENOENT.
    EXPECT_EQ(0, Logger::GetFileSize("/nonexistent/file"));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::regex_match(err, std::regex(std::string(kStampRe) +
                                                 "stat\\(/nonexistent/file\\): No such file or directory \\(2\\)\n")))
        << err;
}

TEST(LoggerTest, RotationIntoNumberedFiles)
{
    TempDir dir;
    std::string log = dir.path() + "/app.log";
    const int kCount = 4;  // keeps numbered files 0 to 2
    ASSERT_EQ(0, Logger::Initialize(Logger::TYPE_FILE, log, ustring(), kCount));
    // Padding makes each line a little over 1000 bytes, so the size limit is reached with far
    // fewer calls.
    const std::string pad(1000, 'p');
    int seq = 0;
    // Enough for five rotations, then a little more.
    while (Logger::log_rotated_count_private < 5)
        LF_WARNING("rot_debug", "seq %06d %s", seq++, pad.c_str());
    // The loop ends with the line that caused the fifth rotation, so this one is the only line in
    // the live file.
    LF_WARNING("rot_debug", "seq %06d %s", seq++, pad.c_str());
    Logger::Destroy();

    EXPECT_TRUE(Exists(log));
    for (int n = 0; n < kCount - 1; ++n)
        EXPECT_TRUE(Exists(log + "_" + std::to_string(n))) << n;
    // A count of 4 includes the live file: numbers 0 to 2 exist, and 3 must not.
    EXPECT_FALSE(Exists(log + "_" + std::to_string(kCount - 1)));

    // Each numbered file passed the limit with its last line and not before.
    for (int n = 0; n < kCount - 1; ++n) {
        std::string p = log + "_" + std::to_string(n);
        std::vector<std::string> lines = ReadLines(p);
        ASSERT_FALSE(lines.empty());
        long size = SizeOf(p);
        EXPECT_GT(size, Logger::kRotateSize) << p;
        // Taking off the last line, plus 1 for the break ReadLines stripped, gives the size before
        // that write. It must not be over the limit, or the rotation came a line late.
        EXPECT_LE(size - static_cast<long>(lines.back().size() + 1), Logger::kRotateSize) << p;
    }
    // Oldest to newest, the kept lines are one unbroken sequence ending with
    // the last message; the live file holds only what followed the rotation.
    std::vector<std::string> all;
    // The highest number is the oldest file, so counting down and adding the live file last gives
    // the lines in the order they were logged.
    for (int n = kCount - 2; n >= 0; --n)
        for (const std::string& l : ReadLines(log + "_" + std::to_string(n)))
            all.push_back(l);
    std::vector<std::string> live = ReadLines(log);
    EXPECT_EQ(1u, live.size());
    all.insert(all.end(), live.begin(), live.end());
    std::regex re(std::string(kStampRe) + "\\[WARNING\\] logger_test\\.cpp\\([0-9]+\\): seq ([0-9]{6}) p{1000}");
    // -1 means no line seen yet. The first number is accepted whatever it is, because the oldest
    // lines may have gone with files pushed off the end.
    int expect = -1;
    for (const std::string& l : all) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, re)) << l.substr(0, 80);
        int got = std::stoi(m[1]);
        if (expect >= 0) {
            ASSERT_EQ(expect, got);
        }
        expect = got + 1;
    }
    // seq was raised after the last message and expect is one past the last number read, so they
    // agree only if that last message was kept.
    EXPECT_EQ(seq, expect);
}

TEST(LoggerTest, RotationWithCountFiftyKeepsFilesZeroTo48)
{
    TempDir dir;
    std::string log = dir.path() + "/app.log";
    // Fills every slot a count of 50 allows, so that the rotation has to shift them all and drop
    // the oldest.
    for (int n = 0; n <= 48; ++n)
        dir.Write("app.log_" + std::to_string(n), "old " + std::to_string(n) + "\n");
    // A live file already at the limit: the next line crosses it.
    dir.Write("app.log", std::string(Logger::kRotateSize - 1, 'L') + "\n");
    ASSERT_EQ(0, Logger::Initialize(Logger::TYPE_FILE, log, ustring(), 50));
    LF_WARNING("rot50_debug", "crossing");
    // Empty before the next message: the rotation belongs to the write that crosses the limit, not
    // to the one after it.
    EXPECT_EQ(0, SizeOf(log));  // the new live file starts empty
    LF_WARNING("rot50_debug", "after");
    Logger::Destroy();

    EXPECT_FALSE(Exists(log + "_49"));
    // Each file moves up by one, so "old 0" is now in _1 and "old 47" in _48; "old 48" had no slot
    // left and is gone.
    for (int n = 1; n <= 48; ++n)
        EXPECT_EQ("old " + std::to_string(n - 1) + "\n", ReadAll(log + "_" + std::to_string(n))) << n;
    // The former live file became _0 whole, with the line that crossed the limit at its end.
    std::vector<std::string> zero = ReadLines(log + "_0");
    ASSERT_EQ(2u, zero.size());
    EXPECT_EQ(std::string(Logger::kRotateSize - 1, 'L'), zero[0]);
    EXPECT_NE(std::string::npos, zero[1].find("): crossing"));
    std::vector<std::string> live = ReadLines(log);
    ASSERT_EQ(1u, live.size());
    EXPECT_NE(std::string::npos, live[0].find("): after"));
}

// A rename that fails inside the rotation (here a numbered name that is a
// folder) stops it: no numbered file is overwritten or deleted, the failure
// is returned and logged, and logging goes on in the live file.
TEST(LoggerTest, FailedRotationRenameLosesNothingAndIsReported)
{
    TempDir dir;
    std::string log = dir.path() + "/app.log";
    dir.Write("app.log_0", "old 0\n");
    // A file cannot be renamed onto a folder, so moving _0 to _1 must fail. The file inside shows
    // later that the folder was not emptied either.
    ASSERT_EQ(0, mkdir((log + "_1").c_str(), 0700));
    dir.Write("app.log_1/inside", "x\n");
    // With a count of 3 the numbered files are 0 and 1, so this one lies outside the range and
    // must stay as it is.
    dir.Write("app.log_2", "old 2\n");
    dir.Write("app.log", std::string(Logger::kRotateSize - 1, 'L') + "\n");
    ASSERT_EQ(0, Logger::Initialize(Logger::TYPE_FILE, log, ustring(), 3));
    LF_WARNING("rotfail_debug", "crossing");
    LF_WARNING("rotfail_debug", "after");
    Logger::Lock();
    // Called directly because the logging macros do not hand back the result of the rotation they
    // set off.
    const int direct = Logger::Rotate();
    Logger::Unlock();
    LF_WARNING("rotfail_debug", "still here");
    Logger::Destroy();

    EXPECT_EQ(-1, direct);
    EXPECT_EQ("old 0\n", ReadAll(log + "_0"));
    EXPECT_EQ("old 2\n", ReadAll(log + "_2"));
    EXPECT_EQ("x\n", ReadAll(log + "_1/inside"));
    const std::string live = ReadAll(log);
    // On failure only the last 400 characters are printed, since the file starts with a filler
    // line of nearly kRotateSize bytes.
    EXPECT_NE(std::string::npos, live.find("): crossing\n")) << live.substr(live.size() > 400 ? live.size() - 400 : 0);
    // The report comes from the logger's own source file and goes into the very log that could not
    // be rotated.
    EXPECT_NE(std::string::npos, live.find("[ERROR] Logger.cpp(")) << live.substr(live.size() - 400);
    EXPECT_NE(std::string::npos, live.find("Failed to rotate the log file '" + log + "'")) << live.substr(live.size() - 400);
    EXPECT_NE(std::string::npos, live.find("): after\n"));
    EXPECT_NE(std::string::npos, live.find("): still here\n"));
}

TEST(LoggerTest, ReopensAfterAnotherWritersRotationAndAfterReload)
{
    TempDir dir;
    std::string log = dir.path() + "/app.log";
    ASSERT_EQ(0, Logger::Initialize(Logger::TYPE_FILE, log, ustring(), 50));
    LF_WARNING("reopen_debug", "first");

    // Another writer rotated the file away and counted it in the shared block.
    ASSERT_EQ(0, std::rename(log.c_str(), (log + "_0").c_str()));
    // Only the shared count moves, which leaves the private one behind. That difference makes the
    // next line reopen the file by name instead of writing on into the renamed one.
    ++*Logger::log_rotated_count_shared;
    LF_WARNING("reopen_debug", "second");
    // Reopening brings the private count level again, so the lines that follow do not reopen the
    // file each time.
    EXPECT_EQ(*Logger::log_rotated_count_shared, Logger::log_rotated_count_private);
    EXPECT_EQ(1u, ReadLines(log + "_0").size());
    ASSERT_EQ(1u, ReadLines(log).size());
    EXPECT_NE(std::string::npos, ReadAll(log).find("): second"));

    // A rotation whose rename fails leaves no stream: lines are dropped until
    // ReloadLogFile opens the file again.
    ASSERT_EQ(0, unlink(log.c_str()));
    *Logger::log_size = Logger::kRotateSize;
    // Goes through the stream that is still open into a file without a name. The rotation it sets
    // off then finds nothing to rename.
    LF_WARNING("reopen_debug", "into the unlinked file");
    LF_WARNING("reopen_debug", "dropped");
    EXPECT_FALSE(Exists(log));
    Logger::ReloadLogFile();
    LF_WARNING("reopen_debug", "third");
    Logger::Destroy();
    std::vector<std::string> lines = ReadLines(log);
    // Only the line after the reload is left: the first of the other two went with the unlinked
    // file, and the second had no stream to go to.
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("): third"));
}

TEST(LoggerTest, ManyThreadsLoseAndInterleaveNoLine)
{
    TempDir dir;
    std::string log = dir.path() + "/threads.log";
    std::string levels = dir.Write("levels", "mt_debug=7\n");
    ASSERT_EQ(0, Logger::Initialize(Logger::TYPE_FILE, log, levels, 50));
    const int kThreads = 8, kLines = 3000;
    const std::string pad(120, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &pad] {
            for (int i = 0; i < kLines; ++i) {
                LF_DEBUG("mt_debug", "thread %d line %d %s end", t, i, pad.c_str());
                // Filtered out without the lock; never written.
                LF_DEBUG("mt_quiet_debug", "thread %d filtered %d", t, i);
            }
        });
    for (std::thread& th : threads)
        th.join();
    // Read before Destroy, while the logger is still set up; it decides which numbered files are
    // read below.
    const uint64_t rotations = Logger::log_rotated_count_private;
    Logger::Destroy();
    ASSERT_GE(rotations, 2u);  // the run crosses the limit more than once

    std::regex re(std::string(kStampRe) + "\\[DEBUG\\] logger_test\\.cpp\\([0-9]+\\): thread ([0-9]+) line ([0-9]+) x{120} end");
    std::set<std::pair<int, int>> seen;
    std::vector<int> next(kThreads, 0);
    std::vector<std::string> files;
    // With 2 rotations the order is _1, _0, then the live file, oldest first. The order check
    // below depends on this.
    for (int n = static_cast<int>(rotations) - 1; n >= 0; --n)
        files.push_back(log + "_" + std::to_string(n));
    files.push_back(log);
    for (const std::string& f : files) {
        for (const std::string& l : ReadLines(f)) {
            std::smatch m;
            // A line broken into by another thread fails this match, and so does any line from the
            // filtered component.
            ASSERT_TRUE(std::regex_match(l, m, re)) << f << ": " << l.substr(0, 100);
            int t = std::stoi(m[1]), i = std::stoi(m[2]);
            // Each thread's lines appear in order, across rotations too.
            ASSERT_EQ(next[t], i) << "thread " << t;
            next[t] = i + 1;
            seen.insert({t, i});
        }
    }
    // Needed besides the order check, which cannot notice lines missing at the end of a thread's
    // run. 8 threads with 3000 lines each make 24000 pairs.
    EXPECT_EQ(static_cast<size_t>(kThreads * kLines), seen.size());
}

// GoogleTest runs suites named like this one before the others. Initialize is called inside the
// death statement, so only in the child process, and the test that needs an untouched logger still
// finds one.
TEST(LoggerDeathTest, AssertLogsAndAborts)
{
    EXPECT_DEATH(
        {
            Logger::Initialize(Logger::TYPE_STDERR, ustring(), ustring(), 50);
            int* channel = nullptr;
            LF_ASSERT("assert_debug", channel != nullptr, "channel is null");
        },
        "\\[EMERG\\] logger_test\\.cpp\\([0-9]+\\): Assertion failed on condition 'channel != nullptr', "
        "message: 'channel is null'\\.");
}

TEST(LoggerTest, SecretsAreRedacted)
{
    // An empty value stays empty, so a log still shows that nothing was set; any other value
    // becomes the same fixed text, which hides its length too.
    EXPECT_STREQ("", Logger::Redact(ustring()).c_str());
    EXPECT_STREQ("<redacted>", Logger::Redact("hunter2").c_str());
    struct Case {
        const char* key;
        bool secret;
    };
    const Case cases[] = {
        // Passwords, one-time passwords, passphrases, PINs.
        {"password", true}, {"ProxyPassword", true}, {"passwd", true}, {"pwd", true}, {"proxy_pass", true},
        {"--proxy-password", true}, {"newpassword", true}, {"otp", true}, {"otp_code", true},
        {"OTPCode", true}, {"passphrase", true}, {"key_passphrase", true}, {"pin", true},
        // Tokens, sessions, cookies, keys, credentials.
        {"SESSION", true}, {"session", true}, {"_resume_token", true}, {"relay_token", true},
        {"X-AuthToken", true}, {"accessToken", true}, {"sid", true}, {"Cookie", true}, {"Set-Cookie", true},
        {"Proxy-Authorization", true}, {"Proxy-Authenticate", true}, {"auth", true}, {"client_secret", true},
        {"Credentials", true},
        {"api_key", true}, {"APIKey", true}, {"apikey", true}, {"private_key", true}, {"key", true},
        // Names that speak about a secret, or only contain its letters.
        {"key_count", false}, {"keyword", false}, {"session_id", false}, {"session_id_list", false},
        {"auth_type", false}, {"proxy_auth_type", false}, {"password_length", false},
        {"otp_required", false}, {"author", false}, {"passthrough", false}, {"compass", false},
        {"tokenizer", false}, {"spin", false}, {"ssl_signature", false}, {"file_hash", false},
        {"user_name", false}, {"port", false}, {"path", false}, {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(c.secret, Logger::IsSecretKey(c.key)) << c.key;
    // Text under a key about a session is a login session, whatever follows
    // the word; a number there is a backup session's.
    for (const Case& c : cases)
        EXPECT_EQ(c.secret || std::string(c.key).find("session") == 0, Logger::IsSecretText(c.key)) << c.key;
    // Here the word is joined to another in camel case, stands in the middle or comes last, which
    // the prefix rule of the loop above would not cover.
    for (const char* key : {"sessionId", "committer_session_id", "login_session"})
        EXPECT_TRUE(Logger::IsSecretText(key)) << key;

    // The way code is meant to log a value named by a key.
    ASSERT_EQ(0, Logger::Initialize(Logger::TYPE_STDERR, ustring(), ustring(), 50));
    testing::internal::CaptureStderr();
    ustring key("proxy_password"), value("hunter2");
    LF_ERROR("secret_debug", "%s=%s", key.c_str(),
             (Logger::IsSecretKey(key) ? Logger::Redact(value) : value).c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string::npos, err.find("hunter2"));
    EXPECT_NE(std::string::npos, err.find("proxy_password=<redacted>"));
}

TEST(LoggerTest, ReloadLogFileAfterOutsideRename)
{
    TempDir dir;
    std::string log = dir.path() + "/app.log";
    ASSERT_EQ(0, Logger::Initialize(Logger::TYPE_FILE, log, ustring(), 50));
    LF_ERROR("reload_debug", "before");
    // The open stream follows the file to its new name, so without the reload "after" would end up
    // in app.log.old.
    ASSERT_EQ(0, std::rename(log.c_str(), (log + ".old").c_str()));
    Logger::ReloadLogFile();
    LF_ERROR("reload_debug", "after");
    Logger::Destroy();
    const std::string old_text = ReadAll(log + ".old"), new_text = ReadAll(log);
    EXPECT_NE(std::string::npos, old_text.find("before"));
    EXPECT_EQ(std::string::npos, old_text.find("after"));
    EXPECT_NE(std::string::npos, new_text.find("after"));
    EXPECT_EQ(static_cast<long>(new_text.size()), SizeOf(log));
}

// A program that starts others (the desk its helpers, the launcher the desk)
// must not hand them its log: the file stays close-on-exec when opened,
// rotated and reopened.
TEST(LoggerTest, LogFileIsNeverInherited)
{
    TempDir dir;
    std::string log = dir.path() + "/app.log";
    // Looks up log_fp on each call, because a rotation or a reload may put another stream there.
    // It needs an open log file, so it must not be called after Destroy.
    const auto closeOnExec = [] { return (fcntl(fileno(Logger::log_fp), F_GETFD) & FD_CLOEXEC) != 0; };
    ASSERT_EQ(0, Logger::Initialize(Logger::TYPE_FILE, log, ustring(), 4));
    EXPECT_TRUE(closeOnExec()) << "opened";
    const std::string pad(1000, 'p');
    // Logs until the rotation count shows a rotation, so that the check below looks at the stream
    // opened by it.
    while (Logger::log_rotated_count_private < 1)
        LF_WARNING("cloexec_debug", "%s", pad.c_str());
    EXPECT_TRUE(closeOnExec()) << "rotated";
    ASSERT_EQ(0, std::rename(log.c_str(), (log + ".old").c_str()));
    Logger::ReloadLogFile();
    EXPECT_TRUE(closeOnExec()) << "reopened";
    Logger::Destroy();
}
