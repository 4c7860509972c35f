// Byte devices and the buffered layer under every Channel: an abstract device,
// the file device, pacing/abort controllers, buffered devices with idle
// time-out and abort polling, and the fast file-body paths (kernel sendfile
// out, chunked pwrite or memory-mapped receive in).
//
// Thread safety: none. One thread uses a device at a time; the only thing
// another thread may touch is the abort decision behind a controller, which
// every wait slice (3 s) polls.
#ifndef DAVURUROZI_IO_BUFFERED_H
#define DAVURUROZI_IO_BUFFERED_H

#include <cstddef>
#include <cstdint>
#include <ctime>

#include <sys/types.h>

#include "qor_elapsed_timer.h"

namespace qor {

// Errors a buffered device keeps in error():
//    0  no error
//   -1  I/O error of the device or the file
//   -2  aborted through the controller
//   -3  idle time-out
//   -4  operation not supported by the loaded device type
//   -5  disk full (ENOSPC or EDQUOT while writing the file)
//   -6  file too big (EFBIG while writing the file)
//   -100 .. -102  TLS socket errors (io_ssl.h)
enum BufferedIOError {
    kIOErrNone = 0,
    kIOErrIO = -1,
    kIOErrAborted = -2,
    kIOErrTimeout = -3,
    kIOErrNotSupported = -4,
    kIOErrDiskFull = -5,
    kIOErrFileTooBig = -6,
};

// An abstract byte device.
class IOBase {
public:
    // Bit set of what select() waits for.
    enum Mode { MODE_WRITE = 1, MODE_READ = 2, MODE_READ_WRITE = 3 };

    virtual ~IOBase();
    virtual int read(void* buf, size_t n) = 0;
    virtual int write(const void* buf, size_t n) = 0;
    virtual int sync() = 0;
    virtual int close() = 0;
    // 1 ready, 0 timed out, -1 error (errno tells; EINTR is worth a retry).
    virtual int select(Mode mode, int seconds) = 0;
    // A new device on the same descriptor; the caller owns it.
    virtual IOBase* clone() const = 0;
};

// A file descriptor device. Never owns the descriptor: the destructor does not
// close it and clone() shares it.
class File : public IOBase {
public:
    File() = default;
    explicit File(int fd) : fd_(fd) {}
    ~File() override;

    int read(void* buf, size_t n) override;
    int write(const void* buf, size_t n) override;
    int sync() override;
    int close() override;
    int select(Mode mode, int seconds) override;  // a regular file is always ready
    IOBase* clone() const override;

    int seek(uint64_t offset);  // absolute; 0 or -1
    void assign(int fd) { fd_ = fd; }
    int fd() const { return fd_; }
    bool isValid() const { return fd_ != -1; }
    int error() const;  // the current errno

private:
    int fd_ = -1;
};

// Pacing and abort policy consulted by a buffered device around every transfer.
class BufferedIOController {
public:
    virtual ~BufferedIOController();
    virtual bool abort() const = 0;
    virtual size_t controlWriteSize(size_t n) = 0;  // largest chunk to write now
    virtual size_t controlReadSize(size_t n) = 0;
    virtual void handleAfterWrite(size_t n) = 0;
    virtual void handleAfterRead(size_t n) = 0;
    // How long a wait for the device may last before abort() is asked
    // again, in seconds; negative when the owner ends a waiting transfer
    // itself whenever abort() becomes true (shutting the socket down), so a
    // wait needs no slices. The base: a few seconds.
    virtual int abortCheckSeconds() const;
};

// Rate source for a BandwidthController. Rates are bytes per second, 0 means
// unlimited. The controller never owns it.
class BandwidthConfig {
public:
    virtual ~BandwidthConfig();
    virtual uint64_t getReadRate() = 0;
    virtual uint64_t getWriteRate() = 0;
    virtual void notifyRead() = 0;   // after each paced read
    virtual void notifyWrite() = 0;  // after each paced write
};

// Pacing delay in microseconds for `bytes` at `rate` bytes/s when `elapsed`
// microseconds passed since the previous transfer; never more than 1 s.
uint64_t sleepTimeEstimate(size_t bytes, uint64_t rate, uint64_t elapsed);

// Paces transfers to the rates of an attached config; never aborts.
class BandwidthController : public BufferedIOController {
public:
    BandwidthController();
    ~BandwidthController() override;
    BandwidthController(const BandwidthController&) = delete;
    BandwidthController& operator=(const BandwidthController&) = delete;

    bool abort() const override { return false; }
    size_t controlWriteSize(size_t n) override;
    size_t controlReadSize(size_t n) override;
    void handleAfterWrite(size_t n) override;
    void handleAfterRead(size_t n) override;

    // Attaches the config (null detaches) and restarts the timer.
    void setBandwidthConfig(BandwidthConfig* config);
    BandwidthConfig* bandwidthConfig() const { return config_; }

private:
    // Both directions pace alike after a transfer: sleep to the config's
    // rate (none when it is 0), tell the config through notify, restart.
    void paceAfter(size_t n, uint64_t rate, void (BandwidthConfig::*notify)());

    BandwidthConfig* config_ = nullptr;
    ElapsedTimer timer_;
};

// Buffered device base: idle time-out, abort polling and pacing around a
// loaded device (an owned clone of the device given to load()).
class BufferedIOBase {
public:
    BufferedIOBase();
    virtual ~BufferedIOBase();
    BufferedIOBase(const BufferedIOBase&) = delete;
    BufferedIOBase& operator=(const BufferedIOBase&) = delete;

    // Moves the loaded device to `other` (copying time-out and controller);
    // this device unloads only when other.load() succeeded. 0 or -1.
    virtual int handoverTo(BufferedIOBase& other);
    virtual int load(IOBase& device) = 0;
    virtual void unload() = 0;
    // Bytes delivered; fewer than n only on error, time-out, abort or end of
    // stream (error() and isGoodToRead() tell which).
    virtual int read(void* buf, size_t n) = 0;
    virtual int write(const void* buf, size_t n) = 0;
    // Generic file-body paths in 80 KiB chunks; bytes moved or -1.
    virtual int64_t sendfile(File& file, uint64_t offset, uint64_t length);
    virtual int64_t recvfile(File& file, uint64_t offset, uint64_t length);
    virtual int flush() = 0;
    // True when `n` more bytes written now would all wait in the buffer with
    // what waits there, none reaching the device before the next flush.
    virtual bool holds(size_t n) const {
        (void)n;
        return false;
    }

    void setTimeout(uint32_t seconds) { timeout_ = seconds; }
    uint32_t timeout() const { return timeout_; }
    // Not owned: the controller outlives every use of this device.
    void setController(BufferedIOController* controller) { controller_ = controller; }
    BufferedIOController* controller() const { return controller_; }
    void setError(int error) { error_ = error; }
    int error() const { return error_; }
    void clear() { error_ = 0; flags_ = 0; }
    void setNoRead() { flags_ |= kNoRead; }
    void setNoWrite() { flags_ |= kNoWrite; }
    bool isGoodToRead() const { return io_ != nullptr && !(flags_ & kNoRead); }
    bool isGoodToWrite() const { return io_ != nullptr && !(flags_ & kNoWrite); }
    static bool isErrorDiskFull();
    static bool isErrorFileTooBig();
    // True when a time-out is set and more whole seconds than it passed since
    // `since` (a value of Now()).
    bool functionTimeout(time_t since) const;
    bool functionAbort() const;
    IOBase* device() const { return io_; }

    // Seconds of a monotonic clock, the time base of functionTimeout.
    static time_t Now();

protected:
    // Waits in slices (waitSlice) until the device is ready in `mode`; true when ready,
    // false with error -1, -2 or -3 set. `last_progress` is a Now() value.
    bool waitReady(IOBase::Mode mode, time_t last_progress);
    // Seconds of one wait: the controller's abort check, bounded by the
    // time-out still left since `last_progress`; negative: no bound.
    int waitSlice(time_t last_progress) const;
    // Sets -5, -6 or -1 from errno after a failed file write.
    void setFileWriteError();

    enum { kNoRead = 1, kNoWrite = 2 };
    IOBase* io_ = nullptr;
    BufferedIOController* controller_ = nullptr;
    uint32_t timeout_ = 0;
    unsigned flags_ = 0;
    int error_ = 0;
};

// The plain buffered device: 8 KiB read and write buffers, the kernel's
// sendfile for file bodies to a Socket and a receive path from one that
// writes each 512 KiB chunk with pwrite from a buffer kept across calls.
class BufferedIO : public BufferedIOBase {
public:
    static const size_t kBufferSize = 8192;

    BufferedIO();  // time-out 60 s
    ~BufferedIO() override;

    int load(IOBase& device) override;
    void unload() override;
    int read(void* buf, size_t n) override;
    int write(const void* buf, size_t n) override;  // n, or fewer on failure
    int64_t sendfile(File& file, uint64_t offset, uint64_t length) override;
    // From a Socket: the bytes stored, syncing the file once all arrived;
    // fewer when the peer closed, the wait timed out or was aborted (error()
    // tells); -1 when the file refused a write (-5, -6, -1) or the sync
    // failed. The file only receives bytes that arrived: after a short
    // receive it ends at its old size or at the end of what arrived.
    int64_t recvfile(File& file, uint64_t offset, uint64_t length) override;
    int flush() override;  // 0 when the write buffer is empty afterwards, else -1
    // Receives straight into a mapping of the file; socket devices only. The
    // mapping grows the file to the region's end first; a short receive cuts
    // it back to its old size or the end of what arrived.
    virtual int64_t mmap_recvfile(File& file, uint64_t offset, uint64_t length);

    size_t bufferedReadBytes() const { return r_avail_; }
    // Size of the mapped windows of the receive path (1 GiB), rounded up to
    // whole pages; 0 restores the default. Tests make it small to cross
    // windows with a few MiB.
    void setMmapWindow(uint64_t bytes);
    uint64_t mmapWindow() const { return mmap_window_; }

private:
    size_t wait_and_read(char* dst, size_t len, size_t at_least);
    size_t wait_and_write(const char* src, size_t len);

    char* r_buf_ = nullptr;
    size_t r_pos_ = 0;
    size_t r_avail_ = 0;
    char* w_buf_ = nullptr;
    size_t w_used_ = 0;
    char* recv_buf_ = nullptr;  // file-body receive chunk, made on first use
    uint64_t mmap_window_;
};

// Maps a window of a file for writing received socket data.
class MmapHandler {
public:
    enum Mode { MODE_WRITE = 1, MODE_READ = 2, MODE_READ_WRITE = 3 };
    static const uint64_t kWindowSize = 1073741824ULL;  // 1 GiB
    static const uint64_t kSyncUnit = 16777216ULL;      // 16 MiB

    // `window` is the mapped window size, a multiple of the page size.
    explicit MmapHandler(uint64_t window = kWindowSize);
    ~MmapHandler();
    MmapHandler(const MmapHandler&) = delete;
    MmapHandler& operator=(const MmapHandler&) = delete;

    // Maps the first window of [start, end). The file grows to `end` when it
    // is shorter; it is never cut. 0 or -1 (errno tells).
    int init(int fd, uint64_t end, uint64_t start, Mode mode);
    int load();
    void unload();
    void uninit();
    // Receives at most `max` bytes into the mapping; bytes, 0 at end of
    // stream, or -1 (errno tells).
    ssize_t mmap_recv(int socket, size_t max);
    ssize_t mmap_send(int socket, size_t max);  // not supported: -1
    int get_perm() const;

private:
    long page_size_;
    uint64_t window_;
    uint64_t sync_unit_ = kSyncUnit;
    int fd_ = -1;
    uint64_t start_ = 0;
    uint64_t end_ = 0;
    Mode mode_ = MODE_WRITE;
    char* base_ = nullptr;
    size_t length_ = 0;
    size_t filled_ = 0;  // bytes of the mapping filled, page slack included
    size_t synced_ = 0;  // start of the part not yet flushed
};

// Sends up to `count` bytes of the file at `offset` to the socket with the
// kernel's sendfile. Bytes sent; 0 when count is 0 or the offset lies at or
// beyond the end of the file; -1 on error. When the socket took nothing
// although data remain, -1 with errno EAGAIN: wait and retry. A closed peer
// never raises SIGPIPE.
int64_t sys_sendfile(int socket, int fd, uint64_t offset, size_t count);

}  // namespace qor

#endif
