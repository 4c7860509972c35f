// File I/O layer of the delta engine: plain descriptors, one asynchronous
// append per request block, a ring buffer, and a buffered channel made of two
// rings so that the many few-byte command headers of a delta cost one system
// call per ring-full.
//
// Every failing system call prints one line to standard error
// ("xio (<line>): <call>: <errno text> (<errno>)"); callers turn the -1 into
// their own result codes. No locks: a descriptor, ring or channel belongs to
// one thread at a time.
#ifndef LOFTRA_RSFILEIO_H
#define LOFTRA_RSFILEIO_H

#include <aio.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "ustring.h"

// What the file layer takes from the system to make a file durable: fsync
// and close. A file that is later renamed over a user's file is synced and
// its close checked, so these are the calls a full disk or a failing device
// reports through; tests install their own to make either fail.
// Set runs while no other thread uses the library (test set-up).
class RsFilePlatform {
public:
    virtual ~RsFilePlatform() = default;
    // fsync(fd): 0, or -1 with errno set.
    virtual int Sync(int fd);
    // close(fd): 0, or -1 with errno set; the descriptor is released either way.
    virtual int Close(int fd);

    static RsFilePlatform* Get();
    // Installs platform (null: the default) and returns the previous one;
    // the caller keeps ownership.
    static RsFilePlatform* Set(RsFilePlatform* platform);
};

// A file descriptor; -1 means closed. Destruction does not close.
struct fd_t {
    int fd = -1;
};

// One POSIX asynchronous I/O control block; at most one request in flight.
// The memory a request writes from must stay unchanged until fd_aio_wait.
struct fd_aio_t {
    fd_aio_t();
    struct aiocb cb;
};

// Ring buffer: `used` bytes starting at `start`, wrapping at `capacity`.
// Capacity 0 means 8192. Allocation failure prints a line and throws
// std::bad_alloc.
struct buffer_t {
    explicit buffer_t(size_t capacity = 0);
    ~buffer_t();
    buffer_t(const buffer_t&) = delete;
    buffer_t& operator=(const buffer_t&) = delete;

    uint8_t* data;
    size_t capacity;
    size_t used;
    size_t start;
};

// Buffered channel over a descriptor it does not own; the rings are created
// by fd_bio_load and freed by fd_bio_unload or destruction.
struct fd_bio_t {
    fd_bio_t() = default;
    ~fd_bio_t();
    fd_bio_t(const fd_bio_t&) = delete;
    fd_bio_t& operator=(const fd_bio_t&) = delete;

    int fd = -1;
    buffer_t* wbuf = nullptr;
    buffer_t* rbuf = nullptr;
};

// Bytes of the readers' and the merger's work buffers and channel rings:
// 1 MiB. Weak, so that the fuzzers can link a small size and run thousands
// of inputs a second under ASan (and across many more ring and chunk
// boundaries); programs never replace it.
size_t rsChunkSize();

bool fd_is_open(const fd_t& fd);
int fd_open_read(const ustring& path, fd_t& fd);
// Write-only, create, truncate and append (mode 0644): asynchronous writes
// with offset 0 therefore land at the end in the order they were started.
int fd_open_write(const ustring& path, fd_t& fd);
int fd_close(fd_t& fd);
ssize_t fd_read(const fd_t& fd, void* buf, size_t n);
ssize_t fd_write(const fd_t& fd, const void* data, size_t n);
int fd_seek(const fd_t& fd, uint64_t offset);
int fd_sync(const fd_t& fd);
int fd_stat(const fd_t& fd, uint64_t& size);

int fd_aio_write(fd_aio_t& aio, const fd_t& fd, const void* data, size_t n);
// Waits without a time limit; the byte count written, or -1.
ssize_t fd_aio_wait(fd_aio_t& aio);

size_t buffer_copy_out(buffer_t& buf, void* dst, size_t n);
size_t buffer_copy_in(buffer_t& buf, const void* src, size_t n);
bool buffer_is_full(const buffer_t& buf);
size_t buffer_left(const buffer_t& buf);
size_t buffer_size(const buffer_t& buf);
void buffer_clear(buffer_t& buf);
int buffer_read_fd(buffer_t& buf, int fd);
int buffer_write_fd(buffer_t& buf, int fd);
int buffer_resize(buffer_t& buf, size_t n);

int fd_bio_load(fd_bio_t& bio, const fd_t& fd, size_t n);
void fd_bio_unload(fd_bio_t& bio);
// Exactly n bytes or -1 (the file ended first, or a read failed).
int fd_bio_read(fd_bio_t& bio, void* dst, size_t n);
int fd_bio_write(fd_bio_t& bio, const void* data, size_t n);
int fd_bio_flush(fd_bio_t& bio);

#endif  // LOFTRA_RSFILEIO_H
