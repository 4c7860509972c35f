// The volume task's Linux source of removals: /proc/self/mountinfo signals a
// change of the mount table with POLLPRI; a device that was a mount source
// before the change and is none after it went away.
#include "detector-mac-vol.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <set>

#include "Logger.h"
#include "mac-umount-notifyer.h"

namespace {

// The whole source in outline: DoTask keeps the set of mounted devices, re-reads it on each signal
// from the kernel and reports the difference; Stop interrupts its wait through the eventfd.
const char kLog[] = "detector_vol_debug";
const char kMountInfo[] = "/proc/self/mountinfo";

// Re-reads the table from its start; false when it cannot be read.
bool ReadDevices(int fd, std::set<std::string>& devices) {
    // The descriptor stays open between reads because the kernel tracks seen changes per open
    // file; seeking to 0 makes procfs produce the table afresh.
    if (lseek(fd, 0, SEEK_SET) < 0) return false;
    std::string text;
    char chunk[8192];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    // Cleared after the whole table was read, so a failed read leaves the caller's set as it was.
    // A set holds a device with two mounts once, so it counts as gone when its last mount goes.
    devices.clear();
    for (const MountEntry& m : ParseMountInfo(text)) {
        std::string device = DeviceNameOfSource(m.source);
        if (!device.empty()) devices.insert(device);
    }
    return true;
}

}  // namespace

DetectorVol::DetectorVol() : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

DetectorVol::~DetectorVol() {
    if (wake_fd_ >= 0) close(wake_fd_);
}

int DetectorVol::AddWatch(const ustring& root, uint64_t sessionId) {
    return MacUmountNotifyer::GetInstance()->AddWatch(root, sessionId);
}

void DetectorVol::RemoveWatch(uint64_t sessionId) { MacUmountNotifyer::GetInstance()->RemoveWatch(sessionId); }

int DetectorVol::Stop() {
    // The state changes before the wake; the other way round, the thread could wake, still see
    // itself running and wait again.
    Task::Stop();
    uint64_t one = 1;
    // EAGAIN means the counter is full, hence already readable: the wake is not lost.
    if (wake_fd_ >= 0 && write(wake_fd_, &one, sizeof one) < 0 && errno != EAGAIN)
        LF_ERROR(kLog, "DetectorVol: failed to wake the volume detector: %s", strerror(errno));
    return 0;
}

void DetectorVol::Clear() { std::lock_guard<std::mutex> lock(mutex_); }

void DetectorVol::DoTask() {
    LF_DEBUG(kLog, "DetectorVol: volume detector starts working");
    int fd = open(kMountInfo, O_RDONLY | O_CLOEXEC);
    std::set<std::string> devices;
    if (fd < 0 || wake_fd_ < 0 || !ReadDevices(fd, devices)) {
        LF_ERROR(kLog, "DetectorVol: failed to watch the mount table '%s': %s", kMountInfo, strerror(errno));
        if (fd >= 0) close(fd);
        LF_DEBUG(kLog, "DetectorVol: volume detector stops working ");
        return;
    }
    while (GetState() != STOPPED) {
        struct pollfd fds[2] = {{fd, POLLPRI, 0}, {wake_fd_, POLLIN, 0}};
        int n = poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            LF_ERROR(kLog, "DetectorVol: poll: %s", strerror(errno));
            break;
        }
        if (fds[1].revents != 0) {
            uint64_t count;
            if (read(wake_fd_, &count, sizeof count) < 0 && errno != EAGAIN)
                LF_ERROR(kLog, "DetectorVol: read(eventfd): %s", strerror(errno));
            continue;  // a stop; the loop test ends it
        }
        if ((fds[0].revents & (POLLPRI | POLLERR)) == 0) continue;
        std::set<std::string> now;
        // On failure the old set stays the baseline, so a later good read still finds these
        // removals.
        if (!ReadDevices(fd, now)) {
            LF_ERROR(kLog, "DetectorVol: failed to read the mount table: %s", strerror(errno));
            continue;
        }
        // With {sda1, sdb1} before and {sda1} now, sdb1 is reported. New devices cause no call
        // here.
        for (const std::string& device : devices) {
            if (now.count(device) == 0) MacUmountNotifyer::GetInstance()->NotifyUnmount(ustring(device));
        }
        // The new table becomes the baseline for the next signal. The general notice follows the
        // removals and is sent for added mounts too.
        devices.swap(now);
        MacUmountNotifyer::GetInstance()->NotifyMountTableChanged();
    }
    close(fd);
    LF_DEBUG(kLog, "DetectorVol: volume detector stops working ");
}
