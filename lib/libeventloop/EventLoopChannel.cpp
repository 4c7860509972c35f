// Event channels, pipe channels and the loop's posted-work channel.
#include "EventLoopChannel.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

#include "EventLoopAssert.h"
#include "Logger.h"

namespace EventLoop {

// Passes a channel's readiness and ticks on to the handlers it owns, and implements the pipe and
// the eventfd behind two kinds of channel. Posted work collects in a mutex-guarded list: a post
// appends to it and signals the eventfd, and the loop thread takes a batch out and runs it.
// Handlers and eventfd calls run outside the mutex. Descriptors are held as select keys, where -1
// stands for none.
static const char* const kComponent = "eventloop_debug";

// The two slots must hold different objects, since each is deleted on its own.
EventChannel::~EventChannel() {
    delete handler_;
    delete tick_handler_;
}

void EventChannel::Handle(EventLoop& loop, const Timestamp& now) {
    if (handler_ != nullptr) {
        handler_->Handle(loop, *this, now);
    }
}

void EventChannel::Tick(EventLoop& loop, const Timestamp& now) {
    if (tick_handler_ != nullptr) {
        tick_handler_->Handle(loop, *this, now);
    }
}

// Null clears the slot. The old handler is deleted at once, so a handler that replaces itself from
// its own Handle must not touch its members afterwards.
void EventChannel::SetHandler(EventHandler* handler) {
    if (handler_ != handler) {
        delete handler_;
    }
    handler_ = handler;
}

void EventChannel::SetTickHandler(EventHandler* handler) {
    if (tick_handler_ != handler) {
        delete tick_handler_;
    }
    tick_handler_ = handler;
}

bool PipeChannel::Open() {
    if (read_end_.IsValid()) {
        LF_WARNING(kComponent, "Pipe is already opened.");
        return false;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        // Saved first, because the logging calls may change errno.
        int err = errno;
        LF_ERROR(kComponent, "Failed to create pipe. (code: %d, reason: %s)", err, strerror(err));
        return false;
    }
    read_end_.SetNativeKey(fds[0]);
    write_end_.SetNativeKey(fds[1]);
    SetNonBlocking(true);
    LF_DEBUG(kComponent, "Open pipe success. read end: %d, write end: %d", fds[0], fds[1]);
    return true;
}

bool PipeChannel::Close() {
    if (!read_end_.IsValid()) {
        return false;
    }
    close(read_end_.GetNativeKey());
    if (write_end_.IsValid()) {
        close(write_end_.GetNativeKey());
    }
    // Resetting the keys makes a second Close return false instead of closing a number the system
    // may have given to another file.
    read_end_.SetNativeKey(-1);
    write_end_.SetNativeKey(-1);
    return true;
}

bool PipeChannel::SetNonBlocking(bool on) {
    const int ends[2] = {read_end_.GetNativeKey(), write_end_.GetNativeKey()};
    for (int fd : ends) {
        int flags = fcntl(fd, F_GETFL);
        if (flags < 0) {
            int err = errno;
            LF_ERROR(kComponent, "Failed to get fd %d flags. (code: %d, reason: %s)", fd, err, strerror(err));
            return false;
        }
        // Changes only O_NONBLOCK and keeps the other status flags. If the write end fails after
        // the read end succeeded, the read end stays changed.
        flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
        if (fcntl(fd, F_SETFL, flags) != 0) {
            int err = errno;
            LF_ERROR(kComponent, "Failed to set fd %d with flags %d. (code: %d, reason: %s)", fd, flags, err,
                     strerror(err));
            return false;
        }
    }
    LF_DEBUG(kComponent, "Set pipe %s success. fd[0]: %d, fd[1]: %d", on ? "nonblocking" : "blocking", ends[0],
             ends[1]);
    return true;
}

int PipeChannel::Read(char* buffer, int size) {
    EVENTLOOP_ASSERT(buffer != NULL, "Can't read to null buffer");
    // A negative size would turn into a huge size_t in the cast below.
    EVENTLOOP_ASSERT(size > 0, "No nagtive size %d", size);
    if (!read_end_.IsValid()) {
        return -1;
    }
    // 0 means end of file, once every write end is closed. An empty non-blocking pipe gives -1
    // with errno EAGAIN.
    return static_cast<int>(read(read_end_.GetNativeKey(), buffer, static_cast<size_t>(size)));
}

int PipeChannel::Write(const char* buffer, int size) {
    EVENTLOOP_ASSERT(buffer != NULL, "Can't write from null buffer");
    EVENTLOOP_ASSERT(size > 0, "No nagtive size %d", size);
    if (!write_end_.IsValid()) {
        return -1;
    }
    return static_cast<int>(write(write_end_.GetNativeKey(), buffer, static_cast<size_t>(size)));
}

TaskChannel::TaskChannel() {
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        LF_ERROR(kComponent, "Failed to create eventfd. (code: %d, reason: %s)", err, strerror(err));
        LF_CRIT(kComponent, "Failed to open pipe.");
    }
    // After a failed eventfd the key is -1: Wake and ClearWake then do nothing, while posts are
    // still queued.
    wake_.SetNativeKey(fd);
    SetInterestOps(kOpRead);
}

TaskChannel::~TaskChannel() {
    for (EventHandler* handler : pending_) {
        delete handler;
    }
    pending_.clear();
    if (wake_.IsValid()) {
        close(wake_.GetNativeKey());
    }
}

void TaskChannel::Handle(EventLoop& loop, const Timestamp& now) {
    std::vector<EventHandler*> batch;
    {
        qor::LockGuard guard(mutex_);
        if (pending_.empty()) {
            return;
        }
        // With 300 handlers pending, three calls take 128, 128 and 44. What is left over causes no
        // new wake-up by itself, so the caller has to check the list before it waits.
        size_t n = std::min(pending_.size(), kBatchSize);
        batch.assign(pending_.begin(), pending_.begin() + static_cast<long>(n));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
    }
    // The lock is released by now, so a handler may post or remove work without deadlock. What it
    // posts goes to the list, not into this batch.
    for (EventHandler* handler : batch) {
        handler->Handle(loop, *this, now);
        delete handler;
    }
}

void TaskChannel::PushHandler(EventHandler* handler) {
    EVENTLOOP_ASSERT(handler != NULL, "Can't push null handler");
    bool was_empty;
    {
        qor::LockGuard guard(mutex_);
        // Read under the same lock as the append, so of several posts racing into an empty list
        // just one sees it empty. Once the lock is released the loop may run and delete the
        // handler, so the caller must not use it after posting.
        was_empty = pending_.empty();
        pending_.push_back(handler);
    }
    // Only the first post into an empty list wakes: the loop drains what
    // follows in the same pass, or sees the list non-empty before it waits.
    if (was_empty) {
        Wake();
    }
}

void TaskChannel::Wake() {
    if (!wake_.IsValid()) {
        return;
    }
    uint64_t one = 1;
    // EAGAIN means the counter is already far from zero: readable anyway.
    ssize_t rc;
    do {
        rc = write(wake_.GetNativeKey(), &one, sizeof(one));
    } while (rc < 0 && errno == EINTR);
}

void TaskChannel::ClearWake() {
    if (!wake_.IsValid()) {
        return;
    }
    uint64_t count;
    ssize_t rc;
    do {
        // One read returns the whole counter and resets it: after three wakes it yields 3 and
        // leaves 0. With nothing to read it fails with EAGAIN, which ends the loop.
        rc = read(wake_.GetNativeKey(), &count, sizeof(count));
    } while (rc < 0 && errno == EINTR);
}

bool TaskChannel::RemoveHandler(EventHandler* handler) {
    EVENTLOOP_ASSERT(handler != NULL, "Can't remove null handler");
    qor::LockGuard guard(mutex_);
    // A handler already taken into a running batch is no longer found here. On true, ownership
    // goes back to the caller.
    auto it = std::find(pending_.begin(), pending_.end(), handler);
    if (it == pending_.end()) {
        return false;
    }
    pending_.erase(it);
    return true;
}

size_t TaskChannel::GetPendingCount() {
    qor::LockGuard guard(mutex_);
    return pending_.size();
}

}  // namespace EventLoop
