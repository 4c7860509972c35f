// CriticalSection: a scoped lock over a mutex or an open lock file (flock).
// CreateLockFilePlatform: an exclusive lock file shared between processes.
//
// A holder may remove the lock file while it still holds it
// (UnlockAndRemove). Taking the lock therefore checks that the file is still
// the one at the path (same inode) and otherwise opens the path anew, so a
// process that waited on the removed file and one that created a new file
// never both hold "the" lock.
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
    // Removes the file while still holding it, then releases and closes: a
    // waiter on it then finds another file (or none) at the path once it gets
    // the lock, and locks anew. A failed removal is logged; the lock is
    // released all the same. Nothing when the file failed to open.
    void UnlockAndRemove();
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
