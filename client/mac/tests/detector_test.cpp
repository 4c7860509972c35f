// The file-system change detector: records cut, checked and translated into
// the sessions' events, rescans, expands and errors; its link to the event
// daemon against the stand-in peer.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BlackList2.h"
#include "ExtensionListCpp.h"
#include "detector-mac.h"
#include "other_user_folder.h"
#include "support/detector_test_support.h"

namespace {

using Lines = std::vector<std::string>;

// Feeds record bytes straight into ProcessEvent on the test's own thread, without Run or a socket,
// so each Feed has finished its work before the sink is read. Of the three watches, only 1 and 2
// also get a session entry in the sink. Session 3 is left without one, and its events are expected
// all the same.
class DetectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(tmp_.path().empty());
        w_ = tmp_.path() + "/W";
        v_ = tmp_.path() + "/V";
        out_ = tmp_.path() + "/out";
        wd_ = w_ + "/.wd";
        home_ = w_ + "/home";
        const char* home = getenv("HOME");
        saved_home_ = home ? home : "";
        // HOME is moved under W before the detector is made. The product data folder then lies
        // inside session 2's root, so an event there is missing because of its own rule and not
        // because the path is unwatched.
        setenv("HOME", home_.c_str(), 1);
        detector_.reset(new Detector(&sink_));
        // Session 2 watches W, 3 watches V, 1 watches W/deep (nested, lower id).
        detector_->AddWatch(ustring(w_), ustring(wd_), 2);
        detector_->AddWatch(ustring(v_), ustring(v_ + "/.wd"), 3);
        detector_->AddWatch(ustring(w_ + "/deep"), ustring(w_ + "/deep/.wd"), 1);
        // Rules are inserted between GetFilter and ReturnFilter, before any session points at the
        // list. The groups differ: the prefixes go to the common one, the extension to the file
        // one.
        Filter* f = black_.GetFilter();
        black_.InsertFilter(&f->common, BlackList2::BLACK_DIR_PREFIX, ustring("/private"));
        black_.InsertFilter(&f->common, BlackList2::BLACK_PREFIX, ustring("~"));
        black_.InsertFilter(&f->file, BlackList2::BLACK_EXT, ustring("tmp"));
        black_.ReturnFilter();
        // One local value serves both sessions. AddSession stores a copy, so the later change of
        // localRoot leaves session 2 alone, while session 1 inherits the same remotePath and black
        // list.
        DetectorSession session;
        session.localRoot = ustring(w_);
        session.remotePath = ustring("/home/W");
        session.blackList = &black_;
        sink_.AddSession(2, session);
        session.localRoot = ustring(w_ + "/deep");
        sink_.AddSession(1, session);
    }
    void TearDown() override {
        if (saved_home_.empty())
            unsetenv("HOME");
        else
            setenv("HOME", saved_home_.c_str(), 1);
    }

    // Hands the bytes to the detector as one read; the bytes kept for later.
    uint32_t Feed(const std::string& bytes) {
        // New bytes go behind those the last call kept, as a second read from a socket would.
        // Callers keep size_ plus the new bytes within kBufferSize.
        memcpy(buffer_.get() + size_, bytes.data(), bytes.size());
        size_ += static_cast<uint32_t>(bytes.size());
        // ProcessEvent takes size_ by reference and lowers it to the count of bytes it still
        // needs; 0 means that nothing waits for more input.
        detector_->ProcessEvent(buffer_.get(), size_);
        return size_;
    }

    LogCapture log_;
    TempDir tmp_;
    std::string w_, v_, out_, wd_, home_, saved_home_;
    // Declared before detector_ and therefore destroyed after it: the detector holds a pointer to
    // the sink, and the session entries hold one to black_.
    RecordingSink sink_;
    BlackList2 black_;
    std::unique_ptr<Detector> detector_;
    std::unique_ptr<char[]> buffer_{new char[Detector::kBufferSize]};
    uint32_t size_ = 0;
};

// Each row is one whole record and the exact lines it must leave in the sink, in order. A line
// reads kind, session id, path relative to that session's root, then file or folder: W/a created
// gives "add 2 /a file". An empty list means the record must be swallowed silently.
TEST_F(DetectorTest, RecordsBecomeTheSessionsEvents) {
    const std::string W = w_, V = v_, O = out_;
    struct Case {
        const char* note;
        std::string bytes;
        // Order counts. A folder that appears or gets a new name is followed by an expand of the
        // new path, and a move between sessions gives the removal before the addition.
        Lines expected;
    } cases[] = {
        {"file created", RecordBuilder(0).Path(W + "/a").Bytes(), {"add 2 /a file"}},
        {"folder created", RecordBuilder(7).Path(W + "/d").Folder().Bytes(), {"add 2 /d folder", "expand 2 /d"}},
        {"deleted", RecordBuilder(1).Path(W + "/a").Bytes(), {"remove 2 /a file"}},
        {"content changed", RecordBuilder(4).Path(W + "/a").Time(7).Bytes(), {"modify 2 /a file"}},
        {"owner changed", RecordBuilder(8).Path(W + "/a").Bytes(), {"modify 2 /a file"}},
        {"root must be followed by a slash", RecordBuilder(0).Path(W + "2/a").Bytes(), {}},
        {"rename within", RecordBuilder(3).Path(W + "/a").Path(W + "/b").Bytes(), {"rename 2 /a -> /b file"}},
        {"folder renamed within", RecordBuilder(3).Path(W + "/a").Folder().Path(W + "/b").Bytes(),
         {"rename 2 /a -> /b folder", "expand 2 /b"}},
        {"moved out", RecordBuilder(3).Path(W + "/a").Path(O + "/a").Bytes(), {"remove 2 /a file"}},
        {"folder moved in", RecordBuilder(3).Path(O + "/d").Path(W + "/d").Folder().Bytes(),
         {"add 2 /d folder", "expand 2 /d"}},
        {"file moved in", RecordBuilder(3).Path(O + "/f").Path(W + "/f").Bytes(), {"add 2 /f file"}},
        {"moved between sessions", RecordBuilder(3).Path(W + "/a").Path(V + "/a").Bytes(),
         {"remove 2 /a file", "add 3 /a file"}},
        // The removal in the first session is pushed even when filtered there.
        {"filtered source across sessions", RecordBuilder(3).Path(W + "/private/a").Path(V + "/a").Bytes(),
         {"remove 2 /private/a file", "add 3 /a file"}},
        {"filtered destination across sessions", RecordBuilder(3).Path(V + "/a").Path(W + "/private/a").Bytes(),
         {"remove 3 /a file"}},
        {"nested watches: the lower id", RecordBuilder(0).Path(W + "/deep/f").Bytes(), {"add 1 /f file"}},
        {"root deleted", RecordBuilder(1).Path(W).Bytes(), {"error 0 2 -17"}},
        {"root moved away", RecordBuilder(3).Path(W).Path(O + "/W").Bytes(), {"error 0 2 -17"}},
        {"root attributes", RecordBuilder(2).Path(W).Bytes(), {}},
        {"working directory", RecordBuilder(4).Path(wd_ + "/x").Bytes(), {}},
        {"moved into the working directory", RecordBuilder(3).Path(W + "/a").Path(wd_ + "/a").Bytes(), {}},
        {"dropped under a folder", RecordBuilder(4, 0x2000).Path(W + "/d").Bytes(), {"rescan 2 /d"}},
        {"dropped above the roots", RecordBuilder(4, 0x2000).Path(tmp_.path()).Bytes(),
         {"rescan 1 /", "rescan 2 /", "rescan 3 /"}},
        {"dropped events", RecordBuilder(999).Bytes(), {"rescan 1 /", "rescan 2 /", "rescan 3 /"}},
        {"dropped for a fork", RecordBuilder(4, 0x2000).Path(W + "/f/..namedfork/rsrc").Bytes(), {}},
        {"fork of a known inode",
         RecordBuilder(4).Path(W + "/f/..namedfork/rsrc").Arg(7, std::string("\x4d\0\0\0", 4)).Bytes(),
         {"modify 2 /f file"}},
        {"fork of an unknown inode",
         RecordBuilder(4).Path(W + "/g/..namedfork/rsrc").Arg(7, std::string("\x4e\0\0\0", 4)).Bytes(), {}},
        {"exchange", RecordBuilder(5).Path(W + "/a").Path(W + "/b").Bytes(), {"modify 2 /a file", "modify 2 /b file"}},
        {"selective-sync folder", RecordBuilder(0).Path(W + "/private/x").Bytes(), {}},
        {"black prefix", RecordBuilder(0).Path(W + "/~x").Bytes(), {}},
        // Other rules are the handlers' to apply.
        {"black extension", RecordBuilder(0).Path(W + "/x.tmp").Bytes(), {"add 2 /x.tmp file"}},
        {"rename from a filtered path", RecordBuilder(3).Path(W + "/private/a").Path(W + "/a").Bytes(),
         {"rename 2 /private/a -> /a file"}},
        {"rename within filtered paths", RecordBuilder(3).Path(W + "/private/a").Path(W + "/private/b").Bytes(), {}},
        {"unused argument kinds", RecordBuilder(0).Arg(1, "vnode").Path(W + "/a").Arg(6, "raw").Bytes(),
         {"add 2 /a file"}},
        {"file information of the wrong length", RecordBuilder(0).Path(W + "/a").Arg(12, std::string(20, '\0')).Bytes(),
         {}},
        {"file information", RecordBuilder(0).Path(W + "/d").Arg(12, std::string("\0\0\0\0\0\0\0\0\0\0\0\0\0\x40\0\0"
                                                                                  "\0\0\0\0\0\0\0\0", 24)).Bytes(),
         {"add 2 /d folder", "expand 2 /d"}},
        {"product data folder", RecordBuilder(0).Path(home_ + "/.Loftra/x").Bytes(), {}},
        {"beside the product data folder", RecordBuilder(0).Path(home_ + "/.Loftrax").Bytes(), {"add 2 /home/.Loftrax file"}},
    };
    // The fork rows carry the inode as four bytes, lowest first: 4d 00 00 00 is 0x4d, which this
    // entry maps to /f. 0x4e has no entry, so the lookup returns 0 and that row expects no event.
    sink_.AddInode(2, 0x4d, "/f");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        // Drops only the recorded lines; the sessions and the inode stay for the next row.
        sink_.Clear();
        // Nothing may be held back, or the leftover would be glued to the front of the next row's
        // record.
        EXPECT_EQ(0u, Feed(c.bytes));
        EXPECT_EQ(c.expected, sink_.Lines());
    }
    // The log is not emptied between rows, so these messages are looked for once, after the whole
    // table has run.
    EXPECT_TRUE(log_.Contains("root watch (" + w_ + ") is moved"));
    EXPECT_TRUE(log_.Contains("Fatal: failed to parse file system events"));
    EXPECT_TRUE(log_.Contains("Translate: events dropped for resource fork. (/f/..namedfork/rsrc)."));
    // The missing entry is only logged: the rows that move a file to V still expect "add 3 /a
    // file".
    EXPECT_TRUE(log_.Contains("can not find registry entry for session 3 (event path: '/a')"));
}

// A record cut at any point must wait untouched and give its event once the rest arrives, with
// neither a loss nor a double.
TEST_F(DetectorTest, RecordIsTakenOnlyWhenWhole) {
    std::string record = RecordBuilder(0).Path(w_ + "/a").Bytes();
    // The cuts hit different fields. 1, 4 and 7 fall in the 8-byte header, 10 between the kind and
    // the length of the first argument, size - 2 just before the end marker and size - 1 in the
    // middle of it.
    for (size_t cut : {size_t(1), size_t(4), size_t(7), size_t(10), record.size() - 2, record.size() - 1}) {
        SCOPED_TRACE(cut);
        sink_.Clear();
        // Starts each cut from an empty buffer, so that a failure at one cut does not spoil the
        // next.
        size_ = 0;
        // All the bytes are kept and no event is given yet.
        EXPECT_EQ(cut, Feed(record.substr(0, cut)));
        EXPECT_TRUE(sink_.Lines().empty());
        EXPECT_EQ(0u, Feed(record.substr(cut)));
        EXPECT_EQ(Lines{"add 2 /a file"}, sink_.Lines());
    }
    // A whole record before a partial one: the partial tail moves to the front.
    sink_.Clear();
    std::string second = RecordBuilder(1).Path(w_ + "/b").Bytes();
    // The first record is used up at once; only the 5 bytes of the second are kept.
    EXPECT_EQ(5u, Feed(record + second.substr(0, 5)));
    // The kept bytes must sit at offset 0, because Feed appends at size_ and the next parse starts
    // at the front.
    EXPECT_EQ(0, memcmp(buffer_.get(), second.data(), 5));
    EXPECT_EQ(0u, Feed(second.substr(5)));
    EXPECT_EQ((Lines{"add 2 /a file", "remove 2 /b file"}), sink_.Lines());
}

// After a record that can't be read, the start of the next one is unknown. The detector therefore
// gives up the rest of the buffer and makes up for it with a rescan of each watched root, in order
// of session id.
TEST_F(DetectorTest, InvalidRecordDropsTheBufferAndRescansEveryRoot) {
    std::string good = RecordBuilder(0).Path(w_ + "/a").Bytes();
    struct Case {
        const char* note;
        std::string bad;
        const char* message;
    } cases[] = {
        {"event type", RecordBuilder(11).Path(w_ + "/x").Bytes(), "invalid event type (11)"},
        {"argument kind", RecordBuilder(0).Arg(13, "x").Bytes(), "invalid event argument (13)"},
        {"argument length", RecordBuilder(0).Arg(2, std::string(4097, 'x')).Bytes(),
         "invalid event argument length (4097)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        sink_.Clear();
        // The good record behind the bad one is dropped with it: four records and a bad one go in,
        // and 0 bytes stay.
        EXPECT_EQ(0u, Feed(good + good + c.bad + good));
        // Two additions and not three: events from before the bad record stand. Session 3 is
        // rescanned too, as the roots come from the watches and not from the sink's sessions.
        EXPECT_EQ((Lines{"add 2 /a file", "add 2 /a file", "rescan 1 /", "rescan 2 /", "rescan 3 /"}), sink_.Lines());
        EXPECT_TRUE(log_.Contains(c.message));
    }
    // One for each row, since each had two good records before the bad one.
    EXPECT_EQ(3u, log_.Count("incorrect parser"));
    // An invalid first record: nothing was handled, so the parser is not blamed.
    sink_.Clear();
    EXPECT_EQ(0u, Feed(cases[0].bad + good));
    EXPECT_EQ((Lines{"rescan 1 /", "rescan 2 /", "rescan 3 /"}), sink_.Lines());
    // Still 3, while the clean-up count below rises to 4: the three rows and this feed.
    EXPECT_EQ(3u, log_.Count("incorrect parser"));
    EXPECT_EQ(4u, log_.Count("cleanup buffer and drop all events"));
}

// Waiting for the rest of a record that already fills the buffer would leave no room to read into,
// and the stream would stand still for good.
TEST_F(DetectorTest, RecordThatCannotFitIsDroppedNotWaitedFor) {
    // Arguments without an end marker fill the whole buffer.
    RecordBuilder endless(0);
    endless.Path(w_ + "/a");
    std::string bytes = endless.Bytes();
    // Takes off the 2-byte end marker, so the arguments that follow still belong to the same
    // record. Each round of the loop adds one bare argument of 4004 bytes: 2 for the kind, 2 for
    // the length and 4000 of payload. substr skips the 8-byte header and leaves out the marker.
    bytes.resize(bytes.size() - 2);
    while (bytes.size() < Detector::kBufferSize) bytes += RecordBuilder(0).Arg(6, std::string(4000, 'r')).Bytes().substr(8, 4004);
    // Cuts the last argument where needed, so that the feed fills the buffer exactly and does not
    // run past it.
    bytes.resize(Detector::kBufferSize);
    EXPECT_EQ(0u, Feed(bytes));
    EXPECT_EQ((Lines{"rescan 1 /", "rescan 2 /", "rescan 3 /"}), sink_.Lines());
    EXPECT_TRUE(log_.Contains("record longer than the buffer (819200 bytes)"));
    sink_.Clear();
    // The buffer is usable again: the next record is read from its front as if nothing had
    // happened.
    EXPECT_EQ(0u, Feed(RecordBuilder(0).Path(w_ + "/b").Bytes()));
    EXPECT_EQ(Lines{"add 2 /b file"}, sink_.Lines());
}

TEST_F(DetectorTest, RecycleFolderIsRecreatedPrivate) {
    // SetUp only composes path names, so the root has to be made here. Its 0755 differs from the
    // 0700 expected below, which must come from the detector.
    ASSERT_EQ(0, mkdir(w_.c_str(), 0755));
    // A removal inside the working directory gives the session no event, but the loss of this
    // folder makes the detector create it again, along with the missing folder above it.
    Feed(RecordBuilder(1).Path(wd_ + "/#RivaVuzoroz").Bytes());
    EXPECT_TRUE(sink_.Lines().empty());
    struct stat st;
    ASSERT_EQ(0, stat((wd_ + "/#RivaVuzoroz").c_str(), &st));
    // The mask drops the file type and keeps the permission and special bits, so the mode must be
    // 0700 exactly.
    EXPECT_EQ(0700u, st.st_mode & 07777);
    ASSERT_EQ(0, stat(wd_.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 07777);
    // A working directory outside the root: every missing level from the top.
    std::string far = tmp_.path() + "/elsewhere/work";
    // Neither "elsewhere" nor "work" exists yet, so the final folder can appear only if each level
    // is made in turn.
    Detector::CreateWorkingDirectory(ustring(w_), ustring(far));
    ASSERT_EQ(0, stat((far + "/#RivaVuzoroz").c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 07777);
}

TEST_F(DetectorTest, WatchesAreAddedOnceAndRemoved) {
    // A second watch for an id in use returns 0 like a new one, but the first root stays: the
    // event under out_ below goes nowhere.
    EXPECT_EQ(0, detector_->AddWatch(ustring(out_), ustring(out_ + "/.wd"), 2));
    EXPECT_TRUE(log_.Contains("sess_id #2 is in watch"));
    Feed(RecordBuilder(0).Path(out_ + "/a").Bytes());
    EXPECT_TRUE(sink_.Lines().empty());
    detector_->RemoveWatch(2);
    // An id that was never watched; removing it must be harmless.
    detector_->RemoveWatch(42);
    Feed(RecordBuilder(0).Path(w_ + "/a").Bytes());
    EXPECT_TRUE(sink_.Lines().empty());
}

TEST(DetectorSocketPath, DefaultIsInAFolderPrivateToTheUser) {
    TempDir tmp;
    const char* saved = getenv("XDG_RUNTIME_DIR");
    // Copied at once, because the pointer from getenv may no longer be good after setenv. Later
    // saved only tells whether the variable was set.
    std::string keep = saved ? saved : "";
    std::string runtime = tmp.path() + "/run";
    ASSERT_EQ(0, mkdir(runtime.c_str(), 0700));
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    EXPECT_EQ(runtime + "/vazuvu-dadaz-idiriv", std::string(Detector::DefaultSocketPath().c_str()));
    // A runtime folder that others may write to is not used.
    chmod(runtime.c_str(), 0777);
    std::string fallback = Detector::DefaultSocketPath().c_str();
    EXPECT_NE(runtime + "/vazuvu-dadaz-idiriv", fallback);
    // A result of 0 would mean that the socket lies directly in the root folder.
    EXPECT_NE(0u, fallback.find("/vazuvu-dadaz-idiriv"));
    // rfind with position 0 can match only at the start, so it gives 0 just when the path begins
    // with this prefix. The fallback must not be in either of these shared places.
    EXPECT_NE(0u, fallback.rfind("/tmp/", 0));
    EXPECT_NE(0u, fallback.rfind("/var/run/", 0));
    if (saved)
        setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

// The detector on its own thread, linked to the stand-in daemon.
class DetectorLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(tmp_.path().empty());
        // mkdtemp makes the folder 0700. With 0711 other users can pass through to a name they
        // know but can't list the folder.
        ASSERT_EQ(0, chmod(tmp_.path().c_str(), 0711));
        socket_ = tmp_.path() + "/watch.sock";
        w_ = tmp_.path() + "/W";
        detector_.reset(new Detector(&sink_));
        // The path and the delays are set before Run, so the loop's first attempt to connect
        // already uses them.
        detector_->SetSocketPath(ustring(socket_));
        detector_->SetReconnectDelays(50, 400);
        detector_->AddWatch(ustring(w_), ustring(w_ + "/.wd"), 2);
        // The sink gets no session entries in this fixture, so FindSession returns false and the
        // events pass without a session's filter rules.
        detector_->AddWatch(ustring(tmp_.path() + "/V"), ustring(tmp_.path() + "/V/.wd"), 3);
    }
    // The thread must have ended before the members go, as it uses the detector and the sink.
    void TearDown() override { StopDetector(); }
    void StartDetector() {
        // A failed Run leaves this function at once, so started_ stays false and StopDetector
        // won't join a thread that never ran.
        ASSERT_EQ(0, detector_->Run());
        started_ = true;
    }
    void StopDetector() {
        // Makes a second call harmless: some tests stop the detector themselves and TearDown calls
        // this again.
        if (!started_) return;
        // Stop has to come before Join, which would otherwise wait for a loop that nobody told to
        // end.
        detector_->Stop();
        EXPECT_EQ(0, detector_->Join());
        started_ = false;
    }
    // The link registers the first root (by session id); the others follow on it.
    std::string Registered() { return "REGISTERED " + std::to_string(getpid()) + " " + w_; }

    LogCapture log_;
    TempDir tmp_;
    std::string socket_, w_;
    RecordingSink sink_;
    std::unique_ptr<Detector> detector_;
    bool started_ = false;
};

TEST_F(DetectorLinkTest, PeerStreamBecomesEvents) {
    WatchPeer peer(socket_);
    ASSERT_TRUE(peer.Ready());
    StartDetector();
    // Reading this line first proves that the link is up and keeps it from being taken as the
    // reply to the next command.
    ASSERT_EQ(Registered(), peer.ReadLine());
    const std::string W = w_, O = tmp_.path() + "/out";
    // Nothing is escaped, so the paths must be free of quotes and backslashes.
    auto path = [](const std::string& p) { return "{\"path\": \"" + p + "\"}"; };
    // Stands right after the path it describes: behind W/d in the second record, behind W/e in the
    // third.
    const std::string folder = "{\"folder\": true}";
    // Renames and folder moves into and out of the root.
    EXPECT_EQ("SENT", peer.Command("{\"records\": ["
                                   "{\"type\": 3, \"args\": [" + path(W + "/a") + "," + path(W + "/b") + "]},"
                                   "{\"type\": 3, \"args\": [" + path(O + "/d") + "," + path(W + "/d") + "," + folder + "]},"
                                   "{\"type\": 3, \"args\": [" + path(W + "/e") + "," + folder + "," + path(O + "/e") + "]}"
                                   "]}").substr(0, 4));
    // No rescan appears here: a link made at the first attempt has missed nothing.
    EXPECT_EQ((Lines{"rename 2 /a -> /b file", "add 2 /d folder", "expand 2 /d", "remove 2 /e folder"}),
              sink_.WaitFor(4));
    sink_.Clear();
    // One record split across two sends.
    EXPECT_EQ("SENT", peer.Command("{\"split\": 13, \"records\": [{\"type\": 0, \"pid\": 77, \"args\": [" +
                                   path(W + "/split") + ", {\"time\": 1700000000}]}]}").substr(0, 4));
    EXPECT_EQ(Lines{"add 2 /split file"}, sink_.WaitFor(1));
    sink_.Clear();
    // Two good records and a bad one: the good ones count, then every root is rescanned.
    EXPECT_EQ("SENT", peer.Command("{\"records\": ["
                                   "{\"type\": 0, \"args\": [" + path(W + "/g1") + "]},"
                                   "{\"type\": 4, \"args\": [" + path(W + "/g2") + "]},"
                                   "{\"type\": 0, \"args\": [{\"kind\": 0, \"hex\": \"00\"}]}"
                                   "]}").substr(0, 4));
    // The argument of kind 0 is the refused one. The two events count first, then come the rescans
    // of sessions 2 and 3.
    EXPECT_EQ((Lines{"add 2 /g1 file", "modify 2 /g2 file", "rescan 2 /", "rescan 3 /"}), sink_.WaitFor(4));
    sink_.Clear();
    // Events dropped by the kernel, and dropped under one folder.
    EXPECT_EQ("SENT", peer.Command("{\"records\": [{\"type\": 999},"
                                   "{\"type\": 9, \"flags\": 8192, \"args\": [" + path(W + "/sub") + "]}]}").substr(0, 4));
    // The record of type 999 concerns both roots. Flag 8192 is 0x2000, so the second record
    // rescans only the folder it names, whatever its type.
    EXPECT_EQ((Lines{"rescan 2 /", "rescan 3 /", "rescan 2 /sub"}), sink_.WaitFor(3));
}

TEST_F(DetectorLinkTest, DeadLinkIsMadeAgainAndRootsRescanned) {
    WatchPeer peer(socket_);
    ASSERT_TRUE(peer.Ready());
    StartDetector();
    ASSERT_EQ(Registered(), peer.ReadLine());
    EXPECT_EQ("CLOSED", peer.Command("{\"close\": true}"));
    // A second registration on the same socket shows that the detector connected again by itself.
    ASSERT_EQ(Registered(), peer.ReadLine());
    // Changes made while the link was down were reported to nobody, so both roots are rescanned.
    EXPECT_EQ((Lines{"rescan 2 /", "rescan 3 /"}), sink_.WaitFor(2));
    EXPECT_TRUE(log_.Contains("event daemon is dead"));
    sink_.Clear();
    EXPECT_EQ("SENT", peer.Command("{\"records\": [{\"type\": 1, \"args\": [{\"path\": \"" + w_ + "/x\"}]}]}")
                          .substr(0, 4));
    EXPECT_EQ(Lines{"remove 2 /x file"}, sink_.WaitFor(1));
}

TEST_F(DetectorLinkTest, DaemonStartedLaterIsReachedAndRootsRescanned) {
    StartDetector();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits for a failed attempt before the peer starts. If the first attempt found the peer,
    // there would be no rescan to check.
    while (!log_.Contains("failed to linked with event daemon") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(log_.Contains("connect: No such file or directory"));
    WatchPeer peer(socket_);
    ASSERT_TRUE(peer.Ready());
    ASSERT_EQ(Registered(), peer.ReadLine());
    EXPECT_EQ((Lines{"rescan 2 /", "rescan 3 /"}), sink_.WaitFor(2));
}

TEST_F(DetectorLinkTest, PausedDetectorReadsNothingUntilResumed) {
    WatchPeer peer(socket_);
    ASSERT_TRUE(peer.Ready());
    StartDetector();
    ASSERT_EQ(Registered(), peer.ReadLine());
    detector_->Pause();
    // The send succeeds although nobody reads: the record waits in the socket.
    EXPECT_EQ("SENT", peer.Command("{\"records\": [{\"type\": 0, \"args\": [{\"path\": \"" + w_ + "/p\"}]}]}")
                          .substr(0, 4));
    // Absence can't be waited for, so the paused detector gets a fair time in which it could
    // wrongly read.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(sink_.Lines().empty());
    detector_->Resume();
    // The record sent during the pause is delivered late, not lost.
    EXPECT_EQ(Lines{"add 2 /p file"}, sink_.WaitFor(1));
}

TEST_F(DetectorLinkTest, StopEndsTheLoopPromptly) {
    WatchPeer peer(socket_);
    ASSERT_TRUE(peer.Ready());
    StartDetector();
    ASSERT_EQ(Registered(), peer.ReadLine());
    auto start = std::chrono::steady_clock::now();
    StopDetector();
    // The link is idle here, so Stop has to wake a loop that waits for input. The measured time
    // includes the join.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(log_.Contains("detector stops working (0)"));
}

TEST_F(DetectorLinkTest, DaemonOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the peer as another user";
    struct passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    // The peer's socket in a folder of its own that it can reach.
    const std::string reachable = testsupport::TempBaseForOtherUsers();
    if (reachable.empty()) GTEST_SKIP() << testsupport::NoFolderForOtherUsers();
    TempDir theirs(reachable);
    ASSERT_EQ(0, chmod(theirs.path().c_str(), 0711));
    // The peer's user must own the folder to create its socket there. A group of -1 leaves the
    // group as it is.
    ASSERT_EQ(0, chown(theirs.path().c_str(), nobody->pw_uid, static_cast<gid_t>(-1)));
    socket_ = theirs.path() + "/watch.sock";
    // Replaces the path from SetUp, which still works because the detector has not been started.
    detector_->SetSocketPath(ustring(socket_));
    WatchPeer peer(socket_, static_cast<int>(nobody->pw_uid));
    ASSERT_TRUE(peer.Ready());
    StartDetector();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!log_.Contains("refusing event daemon") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(log_.Contains("refusing event daemon at '" + socket_ + "': it runs as user " +
                              std::to_string(nobody->pw_uid)));
    // Once the thread has ended no late event can arrive, so the empty sink is final: a refused
    // daemon causes neither events nor rescans.
    StopDetector();
    EXPECT_TRUE(sink_.Lines().empty());
}

}  // namespace
