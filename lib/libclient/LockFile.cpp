// Scoped locks over mutexes and lock files.
#include "LockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Logger.h"

// Wraps a mutex or a flock descriptor in one enter/leave object, and builds on it a lock file that
// may be deleted while in use. Between calls, status_ is 0 exactly while section_ and fd_ are
// valid, so methods test it before using either. LockFile repeats lock, check and reopen until it
// holds the file now at the path.
#define UTILITY "utility_debug"

CriticalSection::CriticalSection(pthread_mutex_t* mutex) : mutex_(mutex), fd_(-1), entered_(false) {}

CriticalSection::CriticalSection(int fd) : mutex_(nullptr), fd_(fd), entered_(false) {}

CriticalSection::~CriticalSection() { end(); }

void CriticalSection::start() {
    if (entered_) return;
    if (mutex_) {
        pthread_mutex_lock(mutex_);
    } else {
        // A signal can interrupt the wait with EINTR; the call is then repeated.
        while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    entered_ = true;
    LF_DEBUG(UTILITY, "entering critical section");
}

int CriticalSection::end() {
    if (!entered_) return 0;
    LF_DEBUG(UTILITY, "leaving critical section");
    int rc = mutex_ ? pthread_mutex_unlock(mutex_) : flock(fd_, LOCK_UN);
    entered_ = false;
    return rc;
}

CreateLockFilePlatform::CreateLockFilePlatform(const ustring& path)
    : section_(nullptr), path_(path), status_(-1), fd_(-1) {
    status_ = Open();
}

CreateLockFilePlatform::~CreateLockFilePlatform() { closeLockFile(); }

int CreateLockFilePlatform::Open() {
    fd_ = open(path_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        LF_ERROR(UTILITY, "lock file can't open. Errno: %d", errno);
        return -1;
    }
    section_ = new CriticalSection(fd_);
    return 0;
}

void CreateLockFilePlatform::LockFile() {
    while (status_ == 0) {
        section_->start();
        // The lock counts only on the file that is at the path now.
        struct stat held, named;
        // If A removes the file while B waits on it, B wakes holding an unlinked inode while C may
        // have locked a new file. The failed stat or differing inode sends B round again.
        if (fstat(fd_, &held) == 0 && stat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return;
        closeLockFile();
        status_ = Open();
    }
}

void CreateLockFilePlatform::UnLockFile() {
    if (status_ == 0) section_->end();
}

int CreateLockFilePlatform::closeLockFile() {
    if (status_ == 0) {
        // The section unlocks through fd_, so it ends before the descriptor is closed.
        section_->end();
        delete section_;
        section_ = nullptr;
        close(fd_);
        fd_ = -1;
        status_ = -1;
    }
    return 0;
}

void CreateLockFilePlatform::UnlockAndRemove() {
    if (status_ != 0) return;
    // Unlinking after the release could delete the file while another process holds it.
    if (unlink(path_.c_str()) != 0 && errno != ENOENT)
        LF_WARNING(UTILITY, "cannot remove lock file %s: %s", path_.c_str(), strerror(errno));
    closeLockFile();
}
