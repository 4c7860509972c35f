// Buffered devices: the file device, pacing, the 8 KiB buffered device and the
// file-body paths (generic 80 KiB copy, kernel sendfile, mapped receive).
#include "io_buffered.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "io_socket.h"

namespace qor {

namespace {

const int kWaitSlice = 3;                      // seconds per wait slice
const size_t kGenericChunk = 81920;            // generic file-body chunk
const size_t kKernelChunk = 524288;            // sendfile / receive chunk
const size_t kMaxDeviceChunk = 1u << 30;       // keeps counts within int

// After a receive that stopped early, cuts the file back to the larger of its
// size before the receive and `data_end`, the end of the bytes that arrived
// (0 when none did), so that nothing grown ahead of the data stays behind (a
// resume trusts the size).
void RestoreSize(int fd, uint64_t old_size, uint64_t data_end) {
    uint64_t keep = std::max(old_size, data_end);
    struct stat st;
    if (fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > keep) {
        if (ftruncate(fd, static_cast<off_t>(keep)) != 0) {
            // Nothing better to do: the caller already reports the failure.
        }
    }
}

}  // namespace

IOBase::~IOBase() = default;
BufferedIOController::~BufferedIOController() = default;

int BufferedIOController::abortCheckSeconds() const { return kWaitSlice; }
BandwidthConfig::~BandwidthConfig() = default;

// ---- File ----

File::~File() = default;

int File::read(void* buf, size_t n) {
    ssize_t r = ::read(fd_, buf, std::min(n, kMaxDeviceChunk));
    return r < 0 ? -1 : static_cast<int>(r);
}

int File::write(const void* buf, size_t n) {
    ssize_t r = ::write(fd_, buf, std::min(n, kMaxDeviceChunk));
    return r < 0 ? -1 : static_cast<int>(r);
}

int File::sync() { return ::fsync(fd_) == 0 ? 0 : -1; }

int File::close() {
    int r = ::close(fd_);
    fd_ = -1;
    return r;
}

int File::select(Mode, int) { return 1; }

IOBase* File::clone() const { return new File(fd_); }

int File::seek(uint64_t offset) {
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset) ? 0 : -1;
}

int File::error() const { return errno; }

// ---- Pacing ----

uint64_t sleepTimeEstimate(size_t bytes, uint64_t rate, uint64_t elapsed) {
    if (rate == 0) {
        return 0;
    }
    uint64_t needed = static_cast<uint64_t>(bytes) * 1000000ULL / rate;
    if (needed <= elapsed) {
        return 0;
    }
    return std::min<uint64_t>(needed - elapsed, 1000000ULL);
}

BandwidthController::BandwidthController() { timer_.start(); }

BandwidthController::~BandwidthController() = default;

void BandwidthController::setBandwidthConfig(BandwidthConfig* config) {
    config_ = config;
    timer_.start();
}

static size_t LimitToRate(size_t n, uint64_t rate) {
    if (rate != 0 && rate < (1ULL << 32) && rate < n) {
        return static_cast<size_t>(rate);
    }
    return n;
}

size_t BandwidthController::controlWriteSize(size_t n) {
    return config_ == nullptr ? n : LimitToRate(n, config_->getWriteRate());
}

size_t BandwidthController::controlReadSize(size_t n) {
    return config_ == nullptr ? n : LimitToRate(n, config_->getReadRate());
}

void BandwidthController::paceAfter(size_t n, uint64_t rate, void (BandwidthConfig::*notify)()) {
    if (rate == 0) {
        return;
    }
    int64_t elapsed = timer_.usElapsed();
    uint64_t delay = sleepTimeEstimate(n, rate, elapsed < 0 ? 0 : static_cast<uint64_t>(elapsed));
    if (delay > 0) {
        usleep(static_cast<useconds_t>(delay));
    }
    (config_->*notify)();
    timer_.start();
}

void BandwidthController::handleAfterWrite(size_t n) {
    if (config_ != nullptr) {
        paceAfter(n, config_->getWriteRate(), &BandwidthConfig::notifyWrite);
    }
}

void BandwidthController::handleAfterRead(size_t n) {
    if (config_ != nullptr) {
        paceAfter(n, config_->getReadRate(), &BandwidthConfig::notifyRead);
    }
}

// ---- BufferedIOBase ----

BufferedIOBase::BufferedIOBase() = default;

BufferedIOBase::~BufferedIOBase() = default;

time_t BufferedIOBase::Now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec;
}

bool BufferedIOBase::isErrorDiskFull() { return errno == ENOSPC || errno == EDQUOT; }

bool BufferedIOBase::isErrorFileTooBig() { return errno == EFBIG; }

bool BufferedIOBase::functionTimeout(time_t since) const {
    return timeout_ != 0 && Now() - since > static_cast<time_t>(timeout_);
}

bool BufferedIOBase::functionAbort() const { return controller_ != nullptr && controller_->abort(); }

int BufferedIOBase::waitSlice(time_t last_progress) const {
    int slice = controller_ != nullptr ? controller_->abortCheckSeconds() : kWaitSlice;
    if (timeout_ != 0) {
        // Just past the time-out, where functionTimeout turns true.
        const time_t left = static_cast<time_t>(timeout_) - (Now() - last_progress) + 1;
        const int until = left < 1 ? 1 : (left > INT_MAX / 1000 ? INT_MAX / 1000 : static_cast<int>(left));
        if (slice < 0 || until < slice) {
            slice = until;
        }
    }
    return slice;
}

bool BufferedIOBase::waitReady(IOBase::Mode mode, time_t last_progress) {
    if (io_ == nullptr) {
        error_ = kIOErrIO;
        return false;
    }
    for (;;) {
        if (functionAbort()) {
            error_ = kIOErrAborted;
            return false;
        }
        int r = io_->select(mode, waitSlice(last_progress));
        if (r == 1) {
            return true;
        }
        if (r == 0) {
            if (functionTimeout(last_progress)) {
                error_ = kIOErrTimeout;
                return false;
            }
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        error_ = kIOErrIO;
        return false;
    }
}

void BufferedIOBase::setFileWriteError() {
    if (isErrorDiskFull()) {
        error_ = kIOErrDiskFull;
    } else if (isErrorFileTooBig()) {
        error_ = kIOErrFileTooBig;
    } else {
        error_ = kIOErrIO;
    }
}

int BufferedIOBase::handoverTo(BufferedIOBase& other) {
    if (io_ == nullptr) {
        return -1;
    }
    other.setTimeout(timeout_);
    other.setController(controller_);
    if (other.load(*io_) != 0) {
        return -1;
    }
    unload();
    return 0;
}

// Reads exactly n bytes of the file unless it ends or fails first.
static ssize_t ReadFully(File& file, char* buf, size_t n) {
    size_t got = 0;
    while (got < n) {
        int r = file.read(buf + got, n - got);
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (r == 0) {
            break;
        }
        got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

// Both generic copies start the same way: the file at the offset and one
// chunk of buffer. Null when either fails (the buffer is then not held).
static char* SeekAndAllocateChunk(File& file, uint64_t offset) {
    if (file.seek(offset) != 0) {
        return nullptr;
    }
    return new (std::nothrow) char[kGenericChunk];
}

int64_t BufferedIOBase::sendfile(File& file, uint64_t offset, uint64_t length) {
    char* buf = SeekAndAllocateChunk(file, offset);
    if (buf == nullptr) {
        error_ = kIOErrIO;
        return -1;
    }
    uint64_t sent = 0;
    while (sent < length) {
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(length - sent, kGenericChunk));
        ssize_t got = ReadFully(file, buf, chunk);
        if (got != static_cast<ssize_t>(chunk)) {
            error_ = kIOErrIO;
            delete[] buf;
            return -1;
        }
        // A short write fails too: the region must arrive whole.
        int w = write(buf, chunk);
        if (w != static_cast<int>(chunk)) {
            error_ = kIOErrIO;
            delete[] buf;
            return -1;
        }
        sent += chunk;
    }
    delete[] buf;
    return static_cast<int64_t>(length);
}

int64_t BufferedIOBase::recvfile(File& file, uint64_t offset, uint64_t length) {
    char* buf = SeekAndAllocateChunk(file, offset);
    if (buf == nullptr) {
        error_ = kIOErrIO;
        return -1;
    }
    uint64_t stored = 0;
    while (stored < length) {
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(length - stored, kGenericChunk));
        int got = read(buf, chunk);
        if (got <= 0) {
            break;
        }
        size_t put = 0;
        bool failed = false;
        while (put < static_cast<size_t>(got)) {
            int w = file.write(buf + put, static_cast<size_t>(got) - put);
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                failed = true;
                break;
            }
            put += static_cast<size_t>(w);
        }
        stored += put;
        if (failed) {
            setFileWriteError();
            if (error_ == kIOErrDiskFull || error_ == kIOErrFileTooBig) {
                delete[] buf;
                return -1;
            }
            break;
        }
        if (static_cast<size_t>(got) < chunk) {
            break;
        }
    }
    delete[] buf;
    if (file.sync() != 0) {
        error_ = kIOErrIO;
        return -1;
    }
    return static_cast<int64_t>(stored);
}

// ---- BufferedIO ----

BufferedIO::BufferedIO() : mmap_window_(MmapHandler::kWindowSize) { timeout_ = 60; }

void BufferedIO::setMmapWindow(uint64_t bytes) {
    if (bytes == 0) {
        mmap_window_ = MmapHandler::kWindowSize;
        return;
    }
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    mmap_window_ = (bytes + page - 1) / page * page;
}

BufferedIO::~BufferedIO() { unload(); }

namespace {

// Buffers of BufferedIO::kBufferSize kept by each thread for its next
// device: a short connection (a notice, a control request) otherwise makes
// and frees two of them, and freeing blocks of that size makes the allocator
// tidy its whole pool.
thread_local bool t_spare_gone = false;  // trivial: still readable once the pool is destroyed
struct SpareBuffers {
    char* kept[4] = {};
    int count = 0;
    ~SpareBuffers() {
        while (count > 0) {
            delete[] kept[--count];
        }
        t_spare_gone = true;
    }
};
thread_local SpareBuffers t_spare;

char* TakeBuffer() {
    if (!t_spare_gone && t_spare.count > 0) {
        return t_spare.kept[--t_spare.count];
    }
    return new char[BufferedIO::kBufferSize];
}

void GiveBuffer(char* buffer) {
    if (buffer == nullptr) {
        return;
    }
    if (!t_spare_gone && t_spare.count < 4) {
        t_spare.kept[t_spare.count++] = buffer;
    } else {
        delete[] buffer;
    }
}

}  // namespace

int BufferedIO::load(IOBase& device) {
    IOBase* copy = device.clone();
    delete io_;
    io_ = copy;
    if (r_buf_ == nullptr) {
        r_buf_ = TakeBuffer();
    }
    if (w_buf_ == nullptr) {
        w_buf_ = TakeBuffer();
    }
    r_pos_ = 0;
    r_avail_ = 0;
    w_used_ = 0;
    clear();
    return 0;
}

void BufferedIO::unload() {
    GiveBuffer(r_buf_);
    GiveBuffer(w_buf_);
    delete[] recv_buf_;
    r_buf_ = nullptr;
    w_buf_ = nullptr;
    recv_buf_ = nullptr;
    r_pos_ = r_avail_ = w_used_ = 0;
    delete io_;
    io_ = nullptr;
    clear();
}

size_t BufferedIO::wait_and_read(char* dst, size_t len, size_t at_least) {
    size_t want = at_least != 0 ? std::min(at_least, len) : len;
    size_t got = 0;
    time_t last = Now();
    while (got < want) {
        if (!waitReady(IOBase::MODE_READ, last)) {
            break;
        }
        size_t chunk = len - got;
        if (controller_ != nullptr) {
            chunk = std::max<size_t>(1, controller_->controlReadSize(chunk));
        }
        int r = io_->read(dst + got, std::min(chunk, kMaxDeviceChunk));
        if (r < 0) {
            // A non-blocking socket may report readiness it then takes back.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
                continue;
            }
            error_ = kIOErrIO;
            break;
        }
        if (r == 0) {
            setNoRead();
            break;
        }
        if (controller_ != nullptr) {
            controller_->handleAfterRead(static_cast<size_t>(r));
        }
        got += static_cast<size_t>(r);
        last = Now();
    }
    return got;
}

int BufferedIO::read(void* buf, size_t n) {
    if (io_ == nullptr) {
        return 0;
    }
    n = std::min(n, kMaxDeviceChunk);
    char* out = static_cast<char*>(buf);
    size_t take = std::min(n, r_avail_);
    memcpy(out, r_buf_ + r_pos_, take);
    r_pos_ += take;
    r_avail_ -= take;
    if (r_avail_ == 0) {
        r_pos_ = 0;
    }
    size_t done = take;
    size_t remaining = n - done;
    if (remaining == 0) {
        return static_cast<int>(done);
    }
    // The ring is empty here: everything buffered has been taken.
    if (remaining >= kBufferSize) {
        done += wait_and_read(out + done, remaining, 0);
        return static_cast<int>(done);
    }
    size_t arrived = wait_and_read(r_buf_, kBufferSize, remaining);
    size_t copy = std::min(remaining, arrived);
    memcpy(out + done, r_buf_, copy);
    r_pos_ = copy;
    r_avail_ = arrived - copy;
    if (r_avail_ == 0) {
        r_pos_ = 0;
    }
    return static_cast<int>(done + copy);
}

size_t BufferedIO::wait_and_write(const char* src, size_t len) {
    size_t done = 0;
    time_t last = Now();
    // The device is written before it is waited for: a socket mostly has
    // room, and a wait first would cost a system call each time. Its writes
    // do not block, so one that finds no room says so, and the next waits.
    bool wait = false;
    while (done < len) {
        if (wait && !waitReady(IOBase::MODE_WRITE, last)) {
            break;
        }
        if (!wait && functionAbort()) {
            error_ = kIOErrAborted;
            break;
        }
        size_t chunk = len - done;
        if (controller_ != nullptr) {
            chunk = std::max<size_t>(1, controller_->controlWriteSize(chunk));
        }
        chunk = std::min(chunk, kMaxDeviceChunk);
        int r = io_->write(src + done, chunk);
        if (r < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                wait = true;
                continue;
            }
            if (errno == EINTR) {
                continue;
            }
            setFileWriteError();
            break;
        }
        if (r == 0) {
            setNoWrite();
            break;
        }
        if (controller_ != nullptr) {
            controller_->handleAfterWrite(static_cast<size_t>(r));
        }
        done += static_cast<size_t>(r);
        // A short write filled the device's buffer.
        wait = static_cast<size_t>(r) < chunk;
        last = Now();
    }
    return done;
}

int BufferedIO::write(const void* buf, size_t n) {
    if (io_ == nullptr) {
        return 0;
    }
    n = std::min(n, kMaxDeviceChunk);
    if (n > kBufferSize - w_used_) {
        if (flush() != 0) {
            return 0;
        }
    }
    if (n > kBufferSize - w_used_) {
        return static_cast<int>(wait_and_write(static_cast<const char*>(buf), n));
    }
    memcpy(w_buf_ + w_used_, buf, n);
    w_used_ += n;
    return static_cast<int>(n);
}

int BufferedIO::flush() {
    if (w_used_ == 0) {
        return 0;
    }
    if (io_ == nullptr) {
        return -1;
    }
    size_t written = wait_and_write(w_buf_, w_used_);
    if (written < w_used_) {
        memmove(w_buf_, w_buf_ + written, w_used_ - written);
        w_used_ -= written;
        return -1;
    }
    w_used_ = 0;
    return 0;
}

int64_t BufferedIO::sendfile(File& file, uint64_t offset, uint64_t length) {
    if (dynamic_cast<File*>(io_) != nullptr) {
        return BufferedIOBase::sendfile(file, offset, length);
    }
    Socket* sock = dynamic_cast<Socket*>(io_);
    if (sock == nullptr) {
        error_ = kIOErrNotSupported;
        return -1;
    }
    // The body must follow what is already buffered.
    if (flush() != 0) {
        return -1;
    }
    if (length == 0) {
        return 0;
    }
    uint64_t sent = 0;
    time_t last = Now();
    while (sent < length) {
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(length - sent, kKernelChunk));
        if (!waitReady(IOBase::MODE_WRITE, last)) {
            break;
        }
        if (controller_ != nullptr) {
            chunk = std::max<size_t>(1, controller_->controlWriteSize(chunk));
        }
        int64_t r = sys_sendfile(sock->fd(), file.fd(), offset + sent, chunk);
        if (r < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            error_ = kIOErrIO;
            break;
        }
        if (r == 0) {
            setNoWrite();
            break;
        }
        if (controller_ != nullptr) {
            controller_->handleAfterWrite(static_cast<size_t>(r));
        }
        last = Now();
        sent += static_cast<uint64_t>(r);
    }
    return static_cast<int64_t>(sent);
}

// Writes all n bytes at offset; the count written (less than n only when the
// file refused more, errno telling why).
static size_t PwriteAll(int fd, const char* data, size_t n, uint64_t offset) {
    size_t put = 0;
    while (put < n) {
        ssize_t w = ::pwrite(fd, data + put, n - put, static_cast<off_t>(offset + put));
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            if (w == 0) {
                errno = EIO;
            }
            break;
        }
        put += static_cast<size_t>(w);
    }
    return put;
}

int64_t BufferedIO::recvfile(File& file, uint64_t offset, uint64_t length) {
    if (dynamic_cast<File*>(io_) != nullptr) {
        return BufferedIOBase::recvfile(file, offset, length);
    }
    Socket* sock = dynamic_cast<Socket*>(io_);
    if (sock == nullptr) {
        error_ = kIOErrNotSupported;
        return -1;
    }
    if (length == 0) {
        return 0;
    }
    // Bytes that already sit in the read buffer go first.
    size_t take = static_cast<size_t>(std::min<uint64_t>(length, r_avail_));
    if (take > 0) {
        size_t put = PwriteAll(file.fd(), r_buf_ + r_pos_, take, offset);
        if (put < take) {
            setFileWriteError();
            return -1;
        }
        r_pos_ += take;
        r_avail_ -= take;
        if (r_avail_ == 0) {
            r_pos_ = 0;
        }
        if (controller_ != nullptr) {
            controller_->handleAfterRead(take);
        }
    }
    // The rest goes through one reused buffer with pwrite: the file only ever
    // holds bytes that arrived, so a receive cut short leaves the file at its
    // old size or at the end of what arrived, never grown with zeros. (A
    // mapping would fault and clear a page per 4 KiB before filling it.)
    if (recv_buf_ == nullptr) {
        recv_buf_ = new (std::nothrow) char[kKernelChunk];
        if (recv_buf_ == nullptr) {
            error_ = kIOErrIO;
            return -1;
        }
    }
    uint64_t got = take;
    uint64_t flushed = take;  // start of the bytes not yet handed to write-back
    time_t last = Now();
    bool drained = true;  // the socket had nothing more at the last look
    while (got < length) {
        // Wait only when the socket ran dry; a busy stream just polls abort.
        if (drained && !waitReady(IOBase::MODE_READ, last)) {
            break;  // time-out or abort: the count so far
        }
        if (!drained && functionAbort()) {
            error_ = kIOErrAborted;
            break;
        }
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(length - got, kKernelChunk));
        if (controller_ != nullptr) {
            chunk = std::max<size_t>(1, std::min(chunk, controller_->controlReadSize(chunk)));
        }
        // Fill as much of the buffer as the socket has ready, then write once.
        // Never blocking here: the waits above are where time-out and abort act.
        size_t filled = 0;
        bool closed = false;
        bool failed = false;
        drained = false;
        while (filled < chunk) {
            ssize_t r = ::recv(sock->fd(), recv_buf_ + filled, chunk - filled, MSG_DONTWAIT);
            if (r > 0) {
                filled += static_cast<size_t>(r);
                continue;
            }
            if (r == 0) {
                closed = true;
            } else if (errno == EINTR) {
                continue;
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                drained = true;
            } else {
                failed = true;
            }
            break;
        }
        if (filled > 0) {
            size_t put = PwriteAll(file.fd(), recv_buf_, filled, offset + got);
            if (put > 0 && controller_ != nullptr) {
                controller_->handleAfterRead(put);
            }
            got += put;
            if (put < filled) {
                setFileWriteError();
                return -1;
            }
            last = Now();
            // Start write-back of every whole sync unit now, so that the final
            // sync has little left to wait for.
            if (got - flushed >= MmapHandler::kSyncUnit) {
                uint64_t units = (got - flushed) / MmapHandler::kSyncUnit * MmapHandler::kSyncUnit;
                sync_file_range(file.fd(), static_cast<off64_t>(offset + flushed), static_cast<off64_t>(units),
                                SYNC_FILE_RANGE_WRITE);
                flushed += units;
            }
        }
        if (closed) {
            setNoRead();
            break;
        }
        if (failed) {
            error_ = kIOErrIO;
            break;
        }
    }
    if (got < length) {
        return static_cast<int64_t>(got);
    }
    if (file.sync() != 0) {
        setFileWriteError();
        return -1;
    }
    return static_cast<int64_t>(length);
}

int64_t BufferedIO::mmap_recvfile(File& file, uint64_t offset, uint64_t length) {
    Socket* sock = dynamic_cast<Socket*>(io_);
    if (sock == nullptr) {
        error_ = kIOErrNotSupported;
        return -1;
    }
    struct stat before;
    if (fstat(file.fd(), &before) != 0) {
        setFileWriteError();
        return -1;
    }
    MmapHandler mapping(mmap_window_);
    if (mapping.init(file.fd(), offset + length, offset, MmapHandler::MODE_WRITE) != 0) {
        setFileWriteError();
        RestoreSize(file.fd(), static_cast<uint64_t>(before.st_size), 0);
        return -1;
    }
    uint64_t got = 0;
    time_t last = Now();
    while (got < length) {
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(length - got, kKernelChunk));
        if (!waitReady(IOBase::MODE_READ, last)) {
            break;
        }
        if (controller_ != nullptr) {
            chunk = std::max<size_t>(1, controller_->controlReadSize(chunk));
        }
        ssize_t r = mapping.mmap_recv(sock->fd(), chunk);
        if (r < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
                continue;
            }
            setFileWriteError();
            break;
        }
        if (r == 0) {
            setNoRead();
            break;
        }
        if (controller_ != nullptr) {
            controller_->handleAfterRead(static_cast<size_t>(r));
        }
        last = Now();
        got += static_cast<uint64_t>(r);
    }
    mapping.uninit();
    if (got < length) {
        // The mapping grew the file to the region's end before any byte came:
        // take back the zeros beyond what arrived.
        RestoreSize(file.fd(), static_cast<uint64_t>(before.st_size), got > 0 ? offset + got : 0);
    }
    return static_cast<int64_t>(got);
}

// ---- MmapHandler ----

MmapHandler::MmapHandler(uint64_t window) : page_size_(sysconf(_SC_PAGESIZE)), window_(window) {}

MmapHandler::~MmapHandler() { uninit(); }

int MmapHandler::get_perm() const {
    switch (mode_) {
        case MODE_WRITE:
            return PROT_WRITE;
        case MODE_READ:
            return PROT_READ;
        default:
            return PROT_READ | PROT_WRITE;
    }
}

int MmapHandler::init(int fd, uint64_t end, uint64_t start, Mode mode) {
    unload();
    fd_ = fd;
    end_ = end;
    start_ = start;
    mode_ = mode;
    if (end < start) {
        errno = EINVAL;
        return -1;
    }
    if (mode & MODE_WRITE) {
        // Grow the file to the end of the region, never cut it: bytes beyond
        // the region belong to the file. Reserving the blocks up front turns a
        // full disk into an error here instead of SIGBUS while the mapping is
        // written.
        struct stat st;
        if (fstat(fd, &st) != 0) {
            return -1;
        }
        if (end > start) {
            if (fallocate(fd, 0, static_cast<off_t>(start), static_cast<off_t>(end - start)) != 0) {
                if (errno != EOPNOTSUPP && errno != EINVAL && errno != ENOSYS) {
                    return -1;
                }
                if (static_cast<uint64_t>(st.st_size) < end && ftruncate(fd, static_cast<off_t>(end)) != 0) {
                    return -1;
                }
            }
        }
    }
    return load();
}

int MmapHandler::load() {
    unload();
    uint64_t rem = start_ % static_cast<uint64_t>(page_size_);
    uint64_t window = std::min(end_ - start_, window_);
    if (window == 0) {
        return 0;
    }
    size_t len = static_cast<size_t>(rem + window);
    void* p = mmap(nullptr, len, get_perm(), MAP_SHARED, fd_, static_cast<off_t>(start_ - rem));
    if (p == MAP_FAILED) {
        return -1;
    }
    base_ = static_cast<char*>(p);
    length_ = len;
    filled_ = static_cast<size_t>(rem);
    synced_ = static_cast<size_t>(rem);
    return 0;
}

void MmapHandler::unload() {
    if (base_ != nullptr) {
        munmap(base_, length_);
        base_ = nullptr;
    }
    length_ = 0;
    filled_ = 0;
    synced_ = 0;
}

void MmapHandler::uninit() {
    unload();
    fd_ = -1;
}

ssize_t MmapHandler::mmap_recv(int socket, size_t max) {
    if (!(mode_ & MODE_WRITE)) {
        errno = EINVAL;
        return -1;
    }
    if (base_ == nullptr || filled_ == length_) {
        uint64_t rem = start_ % static_cast<uint64_t>(page_size_);
        if (base_ != nullptr) {
            // The full window covered [start - rem, start - rem + length).
            start_ = start_ - rem + length_;
        }
        if (start_ >= end_ || load() != 0 || base_ == nullptr) {
            if (start_ >= end_) {
                errno = EINVAL;
            }
            return -1;
        }
    }
    size_t n = std::min(length_ - filled_, max);
    ssize_t r = ::recv(socket, base_ + filled_, n, 0);
    if (r <= 0) {
        return r;
    }
    filled_ += static_cast<size_t>(r);
    size_t pending = filled_ - synced_;
    if (pending >= sync_unit_) {
        size_t units = static_cast<size_t>(pending / sync_unit_ * sync_unit_);
        size_t from = synced_ - synced_ % static_cast<size_t>(page_size_);
        if (msync(base_ + from, synced_ + units - from, MS_ASYNC) == 0) {
            synced_ += units;
        }
    }
    return r;
}

ssize_t MmapHandler::mmap_send(int, size_t) {
    errno = ENOTSUP;
    return -1;
}

// ---- sys_sendfile ----

int64_t sys_sendfile(int socket, int fd, uint64_t offset, size_t count) {
    if (count == 0) {
        return 0;
    }
    off_t off = static_cast<off_t>(offset);
    ssize_t r;
    {
        SigpipeGuard guard;
        r = ::sendfile(socket, fd, &off, count);
    }
    if (r < 0) {
        if (errno != EAGAIN) {
            return -1;
        }
        r = 0;
    }
    if (r > 0) {
        return r;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return -1;
    }
    if (offset >= static_cast<uint64_t>(st.st_size)) {
        return 0;
    }
    errno = EAGAIN;
    return -1;
}

}  // namespace qor
