// CriticalSection: a scoped lock over a mutex or an open lock file (flock).
// CreateLockFilePlatform: an exclusive lock file shared between processes.
//
// The lock file is kept on disk after use: removing it would let a process
// that opened the old file and one that creates a new file both hold "the"
// lock. After taking the lock the file is also checked to still be the one
// at the path (same inode), so a file removed by someone else is reopened.
//
// Thread safety: a CriticalSection or CreateLockFilePlatform object belongs
// to one thread. flock locks are per open file, not per thread.
#ifndef LOFTRA_LOCKFILE_H
#define LOFTRA_LOCKFILE_H

#include <pthread.h>

#include "ustring.h"

class CriticalSection {
public:
    // A section on a mutex (not owned) or on a lock-file descriptor (not owned).
    explicit CriticalSection(pthread_mutex_t* mutex);
    explicit CriticalSection(int fd);
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    // Enters; does nothing when already entered.
    void start();
    // Leaves; the unlock result, 0 when not entered.
    int end();
    bool entered() const { return entered_; }

private:
    pthread_mutex_t* mutex_;
    int fd_;
    bool entered_;
};

class CreateLockFilePlatform {
public:
    // Opens (creating, mode 0644) the lock file at once.
    explicit CreateLockFilePlatform(const ustring& path);
    ~CreateLockFilePlatform();
    CreateLockFilePlatform(const CreateLockFilePlatform&) = delete;
    CreateLockFilePlatform& operator=(const CreateLockFilePlatform&) = delete;

    // Takes the exclusive lock (blocking); nothing when the file failed to open.
    void LockFile();
    void UnLockFile();
    // Releases and closes; the file stays on disk. 0.
    int closeLockFile();
    // 0 when the lock file is open, -1 when not.
    int status() const { return status_; }

private:
    int Open();

    CriticalSection* section_;
    ustring path_;
    int status_;
    int fd_;
};

#endif  // LOFTRA_LOCKFILE_H
