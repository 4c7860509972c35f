// MacUmountNotifyer: remembers, for each watched session, the device that
// holds the session's root folder, and reports the sessions of a device that
// went away with the session error "sync folder not mounted".
//
// A device name is the mount source without its "/dev/" prefix (loop0,
// sdb1). A root on a file system that names no device (tmpfs, overlay, a
// network share) is watched by nobody here: it is added and never reported.
//
// One instance per process (GetInstance). Messages go to
// "umount_notifyer_debug". Thread safety: every operation takes the
// instance's mutex; NotifyUnmount holds it while it reports.
#ifndef LOFTRA_MAC_UMOUNT_NOTIFYER_H
#define LOFTRA_MAC_UMOUNT_NOTIFYER_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ustring.h"

class SessionErrorReporter;

// One line of /proc/self/mountinfo: where it is mounted and from what, with
// the kernel's octal escapes undone.
struct MountEntry {
    std::string mountPoint;
    std::string source;
};

// The entries of a mountinfo text in order; malformed lines are skipped.
std::vector<MountEntry> ParseMountInfo(const std::string& text);
// The source of the mount that holds the absolute, link-free path: the
// latest-listed entry with the longest mount point at or above it. False
// when none does.
bool MountSourceOf(const std::vector<MountEntry>& mounts, const std::string& path, std::string& source);
// The mount that holds the path, chosen as MountSourceOf chooses; null when
// none does. Points into `mounts`.
const MountEntry* MountOf(const std::vector<MountEntry>& mounts, const std::string& path);
// What identifies the volume that holds the folder `root`: its device
// number and the mount point above it in the mount table at
// `mountinfoPath`, as "major:minor mount-point". Empty when the folder
// cannot be examined or no mount holds it.
std::string VolumeOfFolder(const ustring& root, const std::string& mountinfoPath);
// The device name of a mount source: the text after a leading "/dev/", or
// empty when the source does not begin with "/dev/" (no device).
std::string DeviceNameOfSource(const std::string& source);

class MacUmountNotifyer {
public:
    static MacUmountNotifyer* GetInstance();

    MacUmountNotifyer();
    MacUmountNotifyer(const MacUmountNotifyer&) = delete;
    MacUmountNotifyer& operator=(const MacUmountNotifyer&) = delete;

    // Where reports go; null (the default) only logs them. The reporter
    // outlives every report made through it.
    void SetReporter(SessionErrorReporter* reporter);
    // Where the mount table is read; /proc/self/mountinfo by default.
    void SetMountInfoPath(const std::string& path);

    // Records the device of the root's volume for the session, replacing an
    // earlier one. 0, or -1 when the root cannot be examined or no mount
    // holds it.
    int AddWatch(const ustring& root, uint64_t sessionId);
    void RemoveWatch(uint64_t sessionId);
    // Reports every session on the device, in ascending session id; the
    // sessions stay registered.
    void NotifyUnmount(const ustring& deviceName);
    // Passes a change of the mount table on to the reporter.
    void NotifyMountTableChanged();

    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }

private:
    std::map<uint64_t, ustring> devices_;
    std::mutex mutex_;
    SessionErrorReporter* reporter_ = nullptr;
    std::string mountinfo_ = "/proc/self/mountinfo";
};

#endif  // LOFTRA_MAC_UMOUNT_NOTIFYER_H
