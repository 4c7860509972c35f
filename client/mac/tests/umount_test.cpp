// Volume unmount detection: the device of a session's root from the mount
// table, the reports of a device that went away, and the task that watches
// the table (a real loop-mounted volume when run as root).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "detector-mac-vol.h"
#include "mac-umount-notifyer.h"
#include "support/detector_test_support.h"

namespace {

using Lines = std::vector<std::string>;

// Five lines give three entries. "broken line" has no " - " separator, and the last line stops
// after the file system type, so it has no source. The doubled backslash is one in the text: \040
// is octal for a space, so "my\040disk" becomes "my disk". The optional "shared:5" before the
// separator shows that the source cannot be taken from a fixed column.
TEST(MountTable, LinesAreParsedWithEscapesUndone) {
    const std::string text =
        "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
        "30 27 7:0 / /mnt/my\\040disk rw shared:5 - ext4 /dev/loop0 rw\n"
        "31 27 0:40 / /srv/share rw - cifs //server/share rw\n"
        "broken line\n"
        "32 27 0:41 / /x rw - tmpfs\n";
    std::vector<MountEntry> entries = ParseMountInfo(text);
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ("/proc", entries[0].mountPoint);
    EXPECT_EQ("/mnt/my disk", entries[1].mountPoint);
    EXPECT_EQ("/dev/loop0", entries[1].source);
    EXPECT_EQ("//server/share", entries[2].source);
}

// The mount with the longest matching path wins, and among equal paths the later entry wins,
// because it covers the earlier one: /mnt gives /dev/sdc1, not /dev/sdb1. A match must end at a
// folder boundary, so /mnt/ab belongs to /mnt and not to /mnt/a.
TEST(MountTable, RootBelongsToTheDeepestLatestMount) {
    std::vector<MountEntry> mounts = {
        {"/", "/dev/vda"}, {"/mnt", "/dev/sdb1"}, {"/mnt/a", "tmpfs"}, {"/mnt", "/dev/sdc1"}, {"/mntx", "/dev/sdd1"}};
    struct Case {
        const char* path;
        const char* source;
    } cases[] = {{"/home/u", "/dev/vda"}, {"/mnt", "/dev/sdc1"}, {"/mnt/b/c", "/dev/sdc1"},
                 {"/mnt/a/x", "tmpfs"},   {"/mntx/y", "/dev/sdd1"}, {"/mnt/ab", "/dev/sdc1"}};
    for (const Case& c : cases) {
        std::string source;
        ASSERT_TRUE(MountSourceOf(mounts, c.path, source)) << c.path;
        EXPECT_EQ(c.source, source) << c.path;
    }
    // Without an entry for "/" a path can lie under no mount at all, which is a failure and not an
    // empty source.
    std::string source;
    EXPECT_FALSE(MountSourceOf({{"/mnt", "/dev/sdb1"}}, "/home", source));
}

// The whole prefix "/dev/" has to match and something has to follow it: "/devices/x" shares only
// the first four characters, and "/dev/" alone leaves no name. Anything else gives "", which
// stands for a volume without a device.
TEST(MountTable, DeviceNameIsTakenOnlyAfterTheDevPrefix) {
    struct Case {
        const char* source;
        const char* device;
    } cases[] = {{"/dev/disk2s1", "disk2s1"}, {"/dev/mapper/vg-home", "mapper/vg-home"},
                 {"none", ""}, {"tmpfs", ""}, {"dev", ""}, {"/dev/", ""}, {"", ""},
                 {"//server/share", ""}, {"server:/export", ""}, {"/devices/x", ""}};
    for (const Case& c : cases) EXPECT_EQ(c.device, DeviceNameOfSource(c.source)) << c.source;
}

// Feeds the notifyer a mount table written to a plain file, so these tests need neither root nor
// real volumes. The sink is declared before the notifyer and is therefore destroyed after it,
// which keeps the reporter pointer valid for the notifyer's whole life.
class NotifyerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(tmp_.path().empty());
        for (const char* d : {"/disk2", "/disk2/a", "/disk3", "/ram", "/share"})
            ASSERT_EQ(0, mkdir((tmp_.path() + d).c_str(), 0700));
        // The temporary folder may be reached through a link. The table gets the resolved path, as
        // a kernel mount table would, while Dir() hands out the path as it was given.
        char* real = realpath(tmp_.path().c_str(), nullptr);
        ASSERT_NE(nullptr, real);
        std::string base = real;
        free(real);
        table_ = tmp_.path() + "/mountinfo";
        // The stream is a temporary, closed at the end of this statement, so the table is complete
        // on disk before the notifyer is pointed at it.
        std::ofstream(table_) << "1 0 8:0 / / rw - ext4 /dev/vda rw\n"
                              << "2 1 8:1 / " << base << "/disk2 rw - hfs /dev/disk2s1 rw\n"
                              << "3 1 8:2 / " << base << "/disk3 rw - hfs /dev/disk3s1 rw\n"
                              << "4 1 0:9 / " << base << "/ram rw - tmpfs none rw\n"
                              << "5 1 0:9 / " << base << "/share rw - smbfs //server/share rw\n";
        notifyer_.SetMountInfoPath(table_);
        notifyer_.SetReporter(&sink_);
    }
    std::string Dir(const char* d) { return tmp_.path() + d; }

    LogCapture log_;
    TempDir tmp_;
    std::string table_;
    RecordingSink sink_;
    MacUmountNotifyer notifyer_;
};

// Session 7 is added before session 4 but reported after it, so the order comes from the ids and
// not from the calls. Session 5 on disk3s1 must stay out of the reports.
TEST_F(NotifyerTest, SessionsOfAVanishedDeviceAreReportedInIdOrder) {
    EXPECT_EQ(0, notifyer_.AddWatch(ustring(Dir("/disk2/a")), 7));
    EXPECT_EQ(0, notifyer_.AddWatch(ustring(Dir("/disk2")), 4));
    EXPECT_EQ(0, notifyer_.AddWatch(ustring(Dir("/disk3")), 5));
    EXPECT_TRUE(log_.Contains("MacUmountNotifyer::AddWatch: [disk2s1]"));
    notifyer_.NotifyUnmount(ustring("disk2s1"));
    EXPECT_EQ((Lines{"error 0 4 -30", "error 0 7 -30"}), sink_.Lines());
    EXPECT_TRUE(log_.Contains("NotifyUnmount: syncfolder has been umounted [disk2s1]"));
    // The sessions stay registered: a second disappearance reports again.
    sink_.Clear();
    notifyer_.NotifyUnmount(ustring("disk2s1"));
    EXPECT_EQ(2u, sink_.Lines().size());
    sink_.Clear();
    // Two silent cases share one check: a device no session was added for, and a device whose only
    // session has been removed.
    notifyer_.NotifyUnmount(ustring("disk9s1"));
    notifyer_.RemoveWatch(5);
    notifyer_.NotifyUnmount(ustring("disk3s1"));
    EXPECT_TRUE(sink_.Lines().empty());
}

// A session has one device at a time: after the second AddWatch, disk2s1 no longer concerns
// session 4.
TEST_F(NotifyerTest, LaterWatchOfASessionReplacesItsDevice) {
    EXPECT_EQ(0, notifyer_.AddWatch(ustring(Dir("/disk2")), 4));
    EXPECT_EQ(0, notifyer_.AddWatch(ustring(Dir("/disk3")), 4));
    notifyer_.NotifyUnmount(ustring("disk2s1"));
    EXPECT_TRUE(sink_.Lines().empty());
    notifyer_.NotifyUnmount(ustring("disk3s1"));
    EXPECT_EQ(Lines{"error 0 4 -30"}, sink_.Lines());
    // A move to a volume without a device forgets the old device.
    sink_.Clear();
    EXPECT_EQ(0, notifyer_.AddWatch(ustring(Dir("/ram")), 4));
    notifyer_.NotifyUnmount(ustring("disk3s1"));
    EXPECT_TRUE(sink_.Lines().empty());
}

// Both calls succeed although there is no device to watch. The empty name must not match sessions
// stored without a device, and "ne" and "rver/share" are tails of the two sources, which would
// match if a source were cut without checking its prefix.
TEST_F(NotifyerTest, VolumesWithoutADeviceAreAddedAndNeverReported) {
    EXPECT_EQ(0, notifyer_.AddWatch(ustring(Dir("/ram")), 1));
    EXPECT_EQ(0, notifyer_.AddWatch(ustring(Dir("/share")), 2));
    for (const char* name : {"none", "", "ne", "rver/share", "tmpfs"}) notifyer_.NotifyUnmount(ustring(name));
    EXPECT_TRUE(sink_.Lines().empty());
}

TEST_F(NotifyerTest, MissingRootOrMountIsRefused) {
    EXPECT_EQ(-1, notifyer_.AddWatch(ustring(Dir("/missing")), 1));
    EXPECT_TRUE(log_.Contains("Failed to statfs(2) '" + Dir("/missing") + "'"));
    // Now the table covers only /elsewhere, so /disk2 still exists as a folder but lies under no
    // listed mount.
    std::ofstream(table_, std::ios::trunc) << "1 0 8:0 / /elsewhere rw - ext4 /dev/vda rw\n";
    EXPECT_EQ(-1, notifyer_.AddWatch(ustring(Dir("/disk2")), 1));
    EXPECT_TRUE(log_.Contains("Unexpected device mount path"));
}

TEST(DetectorVolTask, StopWakesTheTaskAtOnce) {
    DetectorVol vol;
    ASSERT_EQ(0, vol.Run());
    // Gives the task time to get going, so that Stop meets a running task and not one still
    // starting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto start = std::chrono::steady_clock::now();
    vol.Stop();
    EXPECT_EQ(0, vol.Join());
    // The time covers Stop and Join together, since the task has ended only when Join returns.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(Task::STOPPED, vol.GetState());
}

// Gives 0 only when the command ran and succeeded. Callers put paths in single quotes because the
// temporary folder's name may hold spaces.
int Shell(const std::string& command) { return system((command + " >/dev/null 2>&1").c_str()); }

TEST(DetectorVolTask, LoopVolumeUnmountIsReported) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a loop volume";
    TempDir tmp;
    const std::string image = tmp.path() + "/vol.img", mnt = tmp.path() + "/mnt";
    ASSERT_EQ(0, mkdir(mnt.c_str(), 0700));
    // -F is needed because the image is a regular file and not a block device.
    if (Shell("truncate -s 8M '" + image + "'") != 0 || Shell("mkfs.ext4 -q -F '" + image + "'") != 0)
        GTEST_SKIP() << "mkfs.ext4 not usable here";
    if (Shell("mount -o loop '" + image + "' '" + mnt + "'") != 0) GTEST_SKIP() << "loop mounts not possible here";
    // Made after the mount, so the session's root lies on the loop volume, one level below its
    // mount point.
    ASSERT_EQ(0, mkdir((mnt + "/session").c_str(), 0700));

    RecordingSink sink;
    // DetectorVol::AddWatch is static and takes no sink, so the reporter is set on the shared
    // notifyer.
    MacUmountNotifyer::GetInstance()->SetReporter(&sink);
    EXPECT_EQ(0, DetectorVol::AddWatch(ustring(mnt + "/session"), 11));
    DetectorVol vol;
    ASSERT_EQ(0, vol.Run());
    vol.Pause();  // reports go on while paused
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto start = std::chrono::steady_clock::now();
    // The result is kept and asserted only after the cleanup: a failing ASSERT leaves the function
    // at once and would skip stopping the task and resetting the reporter.
    int unmounted = Shell("umount '" + mnt + "'");
    Lines lines = sink.WaitFor(1);
    auto took = std::chrono::steady_clock::now() - start;
    vol.Stop();
    EXPECT_EQ(0, vol.Join());
    DetectorVol::RemoveWatch(11);
    // The notifyer outlives this test while the sink is a local, so the pointer must be cleared
    // before returning.
    MacUmountNotifyer::GetInstance()->SetReporter(nullptr);
    ASSERT_EQ(0, unmounted);
    EXPECT_EQ(Lines{"error 0 11 -30"}, lines);
    EXPECT_LT(took, std::chrono::seconds(2));
}

}  // namespace
