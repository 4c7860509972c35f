// Device of a session's volume and the unmount reports; see mac-umount-notifyer.h.
#include "mac-umount-notifyer.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>

#include "FileOp.h"
#include "Logger.h"
#include "session-error-reporter.h"

namespace {

// Finds the mount that holds a session's root folder by parsing mountinfo text, and keeps a map
// from session id to device name so that the loss of a device can be turned into session errors.
// AddWatch resolves the root, reads the table, picks the mount and stores its device;
// NotifyUnmount later compares a given name with the stored ones. The parsing and selection
// functions share no state, while the map, the reporter and the table path are guarded by one
// mutex.
const char kLog[] = "umount_notifyer_debug";

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string Unescape(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // A first digit of at most 3 keeps the value within one byte. An escape cut short by the
        // end of the field fails the length test and is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            // For example \040 gives 0*64 + 4*8 + 0 = 32, a space.
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

bool IsAtOrBelow(const std::string& parent, const std::string& path) {
    // The root needs its own case: in "/home" the character after the prefix "/" is "h", which the
    // rule below would reject.
    if (parent == "/") return !path.empty() && path[0] == '/';
    // The prefix must end at a path boundary: /mnt/a holds /mnt/a/b but not /mnt/ab.
    return path.compare(0, parent.size(), parent) == 0 && (path.size() == parent.size() || path[parent.size()] == '/');
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(const std::string& text) {
    std::vector<MountEntry> entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mount-point options [optional...] - fstype source super-options
        std::istringstream fields(line);
        std::vector<std::string> words;
        std::string word;
        while (fields >> word) words.push_back(word);
        size_t dash = 0;
        // The number of optional fields varies, so the separator is searched for, starting just
        // after the six fixed fields.
        for (size_t i = 6; i < words.size(); ++i) {
            if (words[i] == "-") {
                dash = i;
                break;
            }
        }
        if (words.size() < 5 || dash == 0 || dash + 2 >= words.size()) continue;
        // Unescaping comes after the split; a decoded space would otherwise break a mount point in
        // two.
        entries.push_back(MountEntry{Unescape(words[4]), Unescape(words[dash + 2])});
    }
    return entries;
}

const MountEntry* MountOf(const std::vector<MountEntry>& mounts, const std::string& path) {
    const MountEntry* best = nullptr;
    for (const MountEntry& m : mounts) {
        // Later entries are mounted over earlier ones at the same point.
        if (IsAtOrBelow(m.mountPoint, path) && (best == nullptr || m.mountPoint.size() >= best->mountPoint.size()))
            best = &m;
    }
    return best;
}

bool MountSourceOf(const std::vector<MountEntry>& mounts, const std::string& path, std::string& source) {
    const MountEntry* mount = MountOf(mounts, path);
    if (mount == nullptr) return false;
    source = mount->source;
    return true;
}

std::string VolumeOfFolder(const ustring& root, const std::string& mountinfoPath) {
    struct stat st;
    // stat also supplies the device number used in the result; realpath allocates its buffer,
    // which is freed once copied.
    char* real = stat(root.c_str(), &st) == 0 ? realpath(root.c_str(), nullptr) : nullptr;
    if (real == nullptr) return std::string();
    const std::string path(real);
    free(real);
    std::ifstream in(mountinfoPath);
    std::stringstream text;
    text << in.rdbuf();
    const std::vector<MountEntry> mounts = ParseMountInfo(text.str());
    const MountEntry* mount = MountOf(mounts, path);
    // Reading through rdbuf leaves the state of the stream alone, so this test catches a table
    // that could not be opened.
    if (!in || mount == nullptr) return std::string();
    return std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)) + " " + mount->mountPoint;
}

std::string DeviceNameOfSource(const std::string& source) {
    static const std::string kPrefix = "/dev/";
    // A bare "/dev/" is refused too, so a non-empty result always carries a name.
    if (source.size() <= kPrefix.size() || source.compare(0, kPrefix.size(), kPrefix) != 0) return std::string();
    return source.substr(kPrefix.size());
}

MacUmountNotifyer* MacUmountNotifyer::GetInstance() {
    static MacUmountNotifyer mac_vol_mgr;
    return &mac_vol_mgr;
}

MacUmountNotifyer::MacUmountNotifyer() = default;

void MacUmountNotifyer::SetReporter(SessionErrorReporter* reporter) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Waits for a report in progress; once this returns, the previous reporter is no longer
    // called.
    reporter_ = reporter;
}

void MacUmountNotifyer::SetMountInfoPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    mountinfo_ = path;
}

int MacUmountNotifyer::AddWatch(const ustring& root, uint64_t sessionId) {
    std::lock_guard<std::mutex> lock(mutex_);
    struct stat st;
    char* real = (stat(root.c_str(), &st) == 0) ? realpath(root.c_str(), nullptr) : nullptr;
    if (real == nullptr) {
        LF_ERROR(kLog, "Failed to statfs(%d) '%s'", errno, root.c_str());
        return -1;
    }
    std::string path(real);
    free(real);
    std::ifstream in(mountinfo_);
    std::stringstream text;
    text << in.rdbuf();
    std::string source;
    // The table is read afresh on each call. A failure here or above leaves the session's earlier
    // entry unchanged.
    if (!MountSourceOf(ParseMountInfo(text.str()), path, source)) {
        LF_ERROR(kLog, "Unexpected device mount path [%s]", path.c_str());
        return -1;
    }
    std::string device = DeviceNameOfSource(source);
    if (device.empty()) {
        // No device behind it (tmpfs, overlay, a network share): nothing can
        // be ejected, so the session is added and never reported.
        LF_DEBUG(kLog, "MacUmountNotifyer::AddWatch: no device behind [%s]", source.c_str());
        // Without this, a session added again would still be reported for its former device.
        devices_.erase(sessionId);
        return 0;
    }
    LF_DEBUG(kLog, "MacUmountNotifyer::AddWatch: [%s]", device.c_str());
    devices_[sessionId] = ustring(device);
    return 0;
}

void MacUmountNotifyer::RemoveWatch(uint64_t sessionId) {
    std::lock_guard<std::mutex> lock(mutex_);
    devices_.erase(sessionId);
}

void MacUmountNotifyer::NotifyMountTableChanged() {
    // Under the mutex, as the reports: the reporter may be taken away meanwhile.
    std::lock_guard<std::mutex> lock(mutex_);
    if (reporter_ != nullptr) reporter_->MountTableChanged();
}

void MacUmountNotifyer::NotifyUnmount(const ustring& deviceName) {
    std::lock_guard<std::mutex> lock(mutex_);
    LF_DEBUG(kLog, "NotifyUnmount : %s", deviceName.c_str());
    // Several sessions can share a device, so the loop runs to the end. The mutex is not
    // recursive: a reporter calling AddWatch or RemoveWatch from here would deadlock.
    for (const auto& watch : devices_) {
        if (watch.second != deviceName) continue;
        LF_CRIT(kLog, "NotifyUnmount: syncfolder has been umounted [%s]", deviceName.c_str());
        if (reporter_ != nullptr)
            reporter_->ReportSessionError(0, watch.first, SessionErrorReporter::kFolderNotMounted);
    }
}
