// Putting what a transfer received in its place on the local disk without
// ever leaving the user's file half written: a received file is renamed over
// the target, or, where the data folder and the target sit on different
// file systems, copied to a private new file beside the target, synced, and
// renamed over it. A link at the target is replaced, never written through.
//
// Everything is placed relative to an open descriptor of the target's
// folder, reached from the folder the caller checked one component at a
// time without following a link: a folder on the way that is swapped for a
// link after the check cannot carry the file elsewhere.
//
// Results are the system's error codes (ErrorCodes.h): 0;
// ERR_SYNC_FOLDER_MISSING when the way from the checked folder is gone or
// passes a link; ERR_LOCAL_DISK_FULL when the disk or quota is full;
// ERR_NO_ACCESS when permission is refused; ERR_SYSTEM for anything else.
#ifndef LOFTRA_EXPLORER_PROTOCOL_LOCAL_PLACING_H
#define LOFTRA_EXPLORER_PROTOCOL_LOCAL_PLACING_H

#include <sys/types.h>

#include <string>

#include "ustring.h"

namespace placing {

// The process's file mode creation mask, read without changing it (the
// mask is process-wide, and other threads create files meanwhile).
mode_t ProcessUmask();

// The error code of an errno value, as above.
int CodeOfErrno(int err);

// An open folder descriptor, closed with the object.
class Folder {
public:
    Folder() = default;
    explicit Folder(int fd) : fd_(fd) {}
    ~Folder();
    Folder(Folder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    int fd() const { return fd_; }
    // A path naming `name` inside this very folder (through /proc/self/fd),
    // for the calls that only take paths.
    std::string pathTo(const std::string& name) const;

private:
    int fd_ = -1;
};

// Opens the folder that holds `target` by walking down from `root`, which
// must be a folder above it, each step refusing a link; `name` gets the
// target's last component. With an empty `root` the target's folder is
// opened as its path says (a download to a place the user chose), and so
// is the folder above `root` when the target is `root` itself. 0 or a
// code; ERR_INVALID_ARG when `target` does not lie below `root`.
int OpenParent(const std::string& root, const std::string& target, Folder* parent, std::string* name);

// `received` placed as `name` in `folder` with `mode`: renamed there, or,
// on another file system, copied to a new file beside it that only the
// owner can read until it is complete, then renamed. `copied` (may be null)
// tells which. The target is as it was on failure.
int PlaceFile(const Folder& folder, const std::string& name, const ustring& received, mode_t mode, bool* copied);

// A symbolic link to `link_target` made beside `name` and renamed over it.
int PlaceLink(const Folder& folder, const std::string& name, const std::string& link_target);

// A folder `name`: made with 0755 under the umask when missing, kept with
// its own mode when there. ERR_SYSTEM when something that is not a folder
// is in the way.
int PlaceFolder(const Folder& folder, const std::string& name);

}  // namespace placing

#endif
