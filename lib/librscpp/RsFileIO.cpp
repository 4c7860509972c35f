// File I/O layer of the delta engine: see RsFileIO.h.
#include "RsFileIO.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "ustring.h"

// Wraps the POSIX file calls in functions that return -1 on failure, and builds a ring buffer and
// a two-ring channel on top of them. Channel reads are served from one ring, which is refilled by
// a read of as much as fits; channel writes gather in the other until a write does not fit or a
// flush comes. fd_bio_flush has to run before fd_bio_unload, which frees the rings without writing
// them. Sync and close go through the installed platform object, which the whole process shares.
// Each fd_aio_write is paired with an fd_aio_wait, which reports how the write ended.
#define XIO_FAIL(call) \
    std::fprintf(stderr, "xio (%d): " call ": %s (%d)\n", __LINE__, std::strerror(errno), errno)

namespace {
RsFilePlatform g_defaultPlatform;
RsFilePlatform* g_platform = &g_defaultPlatform;
}  // namespace

int RsFilePlatform::Sync(int fd) { return ::fsync(fd); }
int RsFilePlatform::Close(int fd) { return ::close(fd); }
RsFilePlatform* RsFilePlatform::Get() { return g_platform; }

// The default is reported as null, so passing the result back to Set restores what was there
// before: Set(A) returns null at first, and a later Set(null) returns A.
RsFilePlatform* RsFilePlatform::Set(RsFilePlatform* platform) {
    RsFilePlatform* old = g_platform;
    g_platform = platform ? platform : &g_defaultPlatform;
    return old == &g_defaultPlatform ? nullptr : old;
}

fd_aio_t::fd_aio_t() { std::memset(&cb, 0, sizeof(cb)); }

buffer_t::buffer_t(size_t cap) : data(nullptr), capacity(cap ? cap : 8192), used(0), start(0) {
    data = static_cast<uint8_t*>(std::malloc(capacity));
    if (!data) {
        XIO_FAIL("malloc");
        throw std::bad_alloc();
    }
}

buffer_t::~buffer_t() { std::free(data); }

// Frees the rings only: bytes still in wbuf are dropped, and the descriptor stays open.
fd_bio_t::~fd_bio_t() { fd_bio_unload(*this); }

__attribute__((weak)) size_t rsChunkSize() { return 1048576; }

bool fd_is_open(const fd_t& fd) { return fd.fd >= 0; }

int fd_open_read(const ustring& path, fd_t& fd) {
    fd.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd.fd < 0) {
        XIO_FAIL("open");
        return -1;
    }
    return 0;
}

int fd_open_write(const ustring& path, fd_t& fd) {
    // Truncated only when it holds bytes: truncating an empty file (the
    // fresh temporary files signatures and deltas go to) changes nothing but
    // makes ext4 start writing the file back at its close.
    fd.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd.fd < 0) {
        XIO_FAIL("open");
        return -1;
    }
    struct stat st;
    // ftruncate runs only for a non-empty file; if either call fails, the descriptor is closed and
    // reset to -1, so a later fd_close does nothing.
    if (fstat(fd.fd, &st) != 0 || (st.st_size != 0 && ftruncate(fd.fd, 0) != 0)) {
        XIO_FAIL("truncate");
        ::close(fd.fd);
        fd.fd = -1;
        return -1;
    }
    return 0;
}

int fd_close(fd_t& fd) {
    if (fd.fd < 0)
        return fd.fd;
    int rc = RsFilePlatform::Get()->Close(fd.fd);
    // Reset even when Close failed: the descriptor is released either way, and a second close
    // could hit a number that another open has since been given.
    fd.fd = -1;
    return rc;
}

// A single read: it may return fewer than n bytes, and 0 means the end of the file. Callers that
// need all n must loop, as readFully does.
ssize_t fd_read(const fd_t& fd, void* buf, size_t n) {
    ssize_t rc = ::read(fd.fd, buf, n);
    if (rc < 0) {
        XIO_FAIL("read");
        return -1;
    }
    return rc;
}

ssize_t fd_write(const fd_t& fd, const void* data, size_t n) { return ::write(fd.fd, data, n); }

int fd_seek(const fd_t& fd, uint64_t offset) {
    // Offsets past what off_t holds come from untrusted deltas; refuse them
    // rather than letting them wrap negative.
    if (offset > static_cast<uint64_t>(INT64_MAX)) {
        // No system call has failed here, so errno is set by hand for the message and for the
        // caller.
        errno = EINVAL;
        XIO_FAIL("lseek");
        return -1;
    }
    if (::lseek(fd.fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        XIO_FAIL("lseek");
        return -1;
    }
    return 0;
}

int fd_sync(const fd_t& fd) {
    if (fd.fd < 0)
        return -1;
    if (RsFilePlatform::Get()->Sync(fd.fd) != 0) {
        XIO_FAIL("fsync");
        return -1;
    }
    return 0;
}

int fd_stat(const fd_t& fd, uint64_t& size) {
    struct stat st;
    if (::fstat(fd.fd, &st) != 0) {
        XIO_FAIL("fstat");
        return -1;
    }
    size = static_cast<uint64_t>(st.st_size);
    return 0;
}

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LOFTRA_RS_TSAN 1
#endif
#endif

namespace {

// Under ThreadSanitizer only: glibc's AIO helper threads start further
// helpers from inside the C library, out of ThreadSanitizer's sight, and
// the sanitizer's allocator then fails in the new thread. One helper
// starts none; everywhere else glibc's defaults stay.
void LimitAioHelpers() {
#ifdef LOFTRA_RS_TSAN
    static std::once_flag once;
    // glibc takes these settings only before its first AIO request, which is why fd_aio_write
    // calls this function ahead of everything else.
    std::call_once(once, [] {
        struct aioinit init;
        std::memset(&init, 0, sizeof(init));
        init.aio_threads = 1;
        init.aio_num = 1;
        init.aio_idle_time = 1;
        ::aio_init(&init);
    });
#endif
}

}  // namespace

// Only queues the request. An error in the write itself, such as a full disk, shows up in
// fd_aio_wait.
int fd_aio_write(fd_aio_t& aio, const fd_t& fd, const void* data, size_t n) {
    LimitAioHelpers();
    std::memset(&aio.cb, 0, sizeof(aio.cb));
    aio.cb.aio_fildes = fd.fd;
    aio.cb.aio_buf = const_cast<void*>(data);
    aio.cb.aio_nbytes = n;
    // Right only for descriptors opened with O_APPEND, where the offset is ignored; otherwise each
    // request would overwrite the start of the file.
    aio.cb.aio_offset = 0;
    aio.cb.aio_sigevent.sigev_notify = SIGEV_NONE;
    if (::aio_write(&aio.cb) != 0) {
        XIO_FAIL("aio_write");
        return -1;
    }
    return 0;
}

ssize_t fd_aio_wait(fd_aio_t& aio) {
    const struct aiocb* list[1] = {&aio.cb};
    int err;
    // aio_suspend can also return early because of a signal, so the request's state is asked again
    // on every turn.
    while ((err = ::aio_error(&aio.cb)) == EINPROGRESS) {
        if (::aio_suspend(list, 1, nullptr) != 0 && errno != EINTR) {
            XIO_FAIL("aio_suspend");
            return -1;
        }
    }
    if (err != 0) {
        // aio_error returns the error code instead of setting errno. aio_return is still called
        // afterwards to retire the request.
        errno = err;
        XIO_FAIL("aio_error");
        ::aio_return(&aio.cb);
        return -1;
    }
    // May be called just once per request. The count can be smaller than what was asked for, so
    // callers have to compare it.
    ssize_t rc = ::aio_return(&aio.cb);
    if (rc < 0) {
        XIO_FAIL("aio_return");
        return -1;
    }
    return rc;
}

// Copies in up to two pieces. With capacity 8, start 6, used 5 and n 4, two bytes come from the
// end and two from the front; start becomes 2 and used 1. Returns less than n when the ring holds
// less.
size_t buffer_copy_out(buffer_t& buf, void* dst, size_t n) {
    size_t k = n < buf.used ? n : buf.used;
    size_t first = buf.capacity - buf.start;
    if (first > k)
        first = k;
    std::memcpy(dst, buf.data + buf.start, first);
    if (k > first)
        std::memcpy(static_cast<uint8_t*>(dst) + first, buf.data, k - first);
    buf.start = (buf.start + k) % buf.capacity;
    buf.used -= k;
    // An empty ring starts again at 0, so the next fill is one unbroken piece.
    if (buf.used == 0)
        buf.start = 0;
    return k;
}

// Takes only what fits and returns that count, 0 for a full ring. With capacity 8, start 6 and
// used 1, three bytes go to index 7 and then to 0 and 1.
size_t buffer_copy_in(buffer_t& buf, const void* src, size_t n) {
    size_t room = buf.capacity - buf.used;
    size_t k = n < room ? n : room;
    size_t end = (buf.start + buf.used) % buf.capacity;
    size_t first = buf.capacity - end;
    if (first > k)
        first = k;
    std::memcpy(buf.data + end, src, first);
    if (k > first)
        std::memcpy(buf.data, static_cast<const uint8_t*>(src) + first, k - first);
    buf.used += k;
    return k;
}

bool buffer_is_full(const buffer_t& buf) { return buf.used == buf.capacity; }
size_t buffer_left(const buffer_t& buf) { return buf.capacity - buf.used; }
size_t buffer_size(const buffer_t& buf) { return buf.used; }

void buffer_clear(buffer_t& buf) {
    buf.used = 0;
    buf.start = 0;
}

// Does one read at most. A full ring and the end of the file both return 0, so callers tell
// progress by the change in used.
int buffer_read_fd(buffer_t& buf, int fd) {
    if (buf.used == buf.capacity)
        return 0;
    uint8_t* at;
    size_t room;
    if (buf.start + buf.used <= buf.capacity) {
        // Sliding the bytes to the front joins the free space: with capacity 8, start 5 and used
        // 2, one read can then fetch 6 bytes instead of 1.
        if (buf.start != 0) {
            std::memmove(buf.data, buf.data + buf.start, buf.used);
            buf.start = 0;
        }
        at = buf.data + buf.used;
        room = buf.capacity - buf.used;
    } else {
        // The content wraps, so the free space is the gap before start: capacity 8, start 6 and
        // used 5 give end 3 and room 3.
        size_t end = buf.start + buf.used - buf.capacity;
        at = buf.data + end;
        room = buf.start - end;
    }
    ssize_t rc = ::read(fd, at, room);
    if (rc < 0) {
        XIO_FAIL("read");
        return -1;
    }
    buf.used += static_cast<size_t>(rc);
    return 0;
}

// Writes n bytes; a short write is followed by another for the rest, so a
// real failure (disk full, file too large) surfaces with its errno. The count
// written goes to *done.
static bool write_all(int fd, const uint8_t* p, size_t n, size_t* done) {
    size_t off = 0;
    while (off < n) {
        ssize_t rc = ::write(fd, p + off, n - off);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // A write that makes no progress would repeat forever, so it is turned into an error.
        if (rc == 0) {
            errno = EIO;
            break;
        }
        off += size_t(rc);
    }
    if (done)
        *done = off;
    return off == n;
}

// Wrapped content takes two turns: with capacity 8, start 6 and used 5, first 2 bytes and then 3
// from the front.
int buffer_write_fd(buffer_t& buf, int fd) {
    while (buf.used > 0) {
        size_t piece = buf.capacity - buf.start;
        if (piece > buf.used)
            piece = buf.used;
        size_t done = 0;
        bool ok = write_all(fd, buf.data + buf.start, piece, &done);
        // What reached the file leaves the ring; the rest stays, in order.
        buf.start = (buf.start + done) % buf.capacity;
        buf.used -= done;
        if (!ok)
            return -1;
    }
    buffer_clear(buf);
    return 0;
}

// Grows an empty ring and never shrinks one. On -1 the old memory and content are untouched,
// because the new block is obtained before the old one is freed.
int buffer_resize(buffer_t& buf, size_t n) {
    if (buf.capacity >= n)
        return 0;
    if (buf.used != 0)
        return -1;
    uint8_t* p = static_cast<uint8_t*>(std::malloc(n));
    if (!p)
        return -1;
    std::free(buf.data);
    buf.data = p;
    buf.capacity = n;
    buf.start = 0;
    return 0;
}

// Earlier rings are freed first, along with any unwritten bytes. The channel keeps a copy of the
// descriptor number, so the file must stay open while the channel is used.
int fd_bio_load(fd_bio_t& bio, const fd_t& fd, size_t n) {
    fd_bio_unload(bio);
    bio.fd = fd.fd;
    bio.rbuf = new buffer_t(n);
    bio.wbuf = new buffer_t(n);
    return 0;
}

void fd_bio_unload(fd_bio_t& bio) {
    delete bio.rbuf;
    delete bio.wbuf;
    bio.rbuf = nullptr;
    bio.wbuf = nullptr;
}

int fd_bio_read(fd_bio_t& bio, void* dst, size_t n) {
    // Refilled only when the ring is short, and then with as much as fits, so the small reads that
    // follow need no system call.
    if (buffer_size(*bio.rbuf) < n && buffer_read_fd(*bio.rbuf, bio.fd) != 0)
        return -1;
    size_t got = buffer_copy_out(*bio.rbuf, dst, n);
    uint8_t* p = static_cast<uint8_t*>(dst) + got;
    size_t rest = n - got;
    // A large remainder (literal data) goes straight from the descriptor
    // instead of through the ring.
    while (rest > 0) {
        ssize_t rc = ::read(bio.fd, p, rest);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            XIO_FAIL("read");
            return -1;
        }
        if (rc == 0) {
            errno = EIO;  // the file ended inside the request
            return -1;
        }
        p += rc;
        rest -= static_cast<size_t>(rc);
    }
    return 0;
}

// Data that does not fit goes straight to the file, but only after the ring is emptied, or it
// would overtake earlier bytes.
int fd_bio_write(fd_bio_t& bio, const void* data, size_t n) {
    if (buffer_left(*bio.wbuf) >= n) {
        buffer_copy_in(*bio.wbuf, data, n);
        return 0;
    }
    if (buffer_write_fd(*bio.wbuf, bio.fd) != 0)
        return -1;
    return write_all(bio.fd, static_cast<const uint8_t*>(data), n, nullptr) ? 0 : -1;
}

int fd_bio_flush(fd_bio_t& bio) { return buffer_write_fd(*bio.wbuf, bio.fd); }
