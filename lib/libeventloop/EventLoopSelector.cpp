// The loop's selector over poll().
#include "EventLoopSelector.h"

#include <errno.h>
#include <poll.h>
#include <string.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "EventLoopAssert.h"
#include "Logger.h"

namespace EventLoop {

// Turns the registered channels into one poll() call and its results back into a list of ready
// channels. Each wait rebuilds the descriptor array from the effective ops, so changes made
// between waits count from the next one. Registering and updating copy interest into effective
// ops; a wait clears them for a one-shot channel it reports and for a channel whose descriptor is
// not open. The list can be empty even after an unlimited wait, for example when only the wake key
// was readable.
std::vector<SelectableChannel*> SelectSelector::Select() { return DoSelect(-1); }

std::vector<SelectableChannel*> SelectSelector::Select(int timeout_msec) {
    EVENTLOOP_ASSERT(timeout_msec > 0, "Invalid timeout value '%d'.\n", timeout_msec);
    return DoSelect(timeout_msec);
}

std::vector<SelectableChannel*> SelectSelector::DoSelect(int timeout_msec) {
    std::vector<SelectableChannel*> result;
    std::vector<struct pollfd> fds;
    std::vector<SelectableChannel*> polled;
    fds.reserve(channels_.size() + 1);
    polled.reserve(channels_.size());
    for (SelectableChannel* channel : channels_) {
        int effective = channel->GetEffectiveOps();
        int key = channel->GetSelectKey().GetNativeKey();
        // The one-shot bit alone asks for nothing: effective 0x10 leaves events at 0 and the
        // channel is skipped, just like a disarmed one.
        short events = 0;
        if (effective & kOpRead) events |= POLLIN;
        if (effective & kOpWrite) events |= POLLOUT;
        // An invalid key is never ready (poll ignores negative descriptors).
        if (events == 0 || key < 0) {
            continue;
        }
        struct pollfd entry;
        entry.fd = key;
        entry.events = events;
        entry.revents = 0;
        fds.push_back(entry);
        polled.push_back(channel);
    }
    // The wake key goes last, so entry i < polled.size() is channel i.
    if (wake_key_.IsValid()) {
        struct pollfd entry;
        entry.fd = wake_key_.GetNativeKey();
        entry.events = POLLIN;
        entry.revents = 0;
        fds.push_back(entry);
    }

    int rc;
    do {
        rc = poll(fds.empty() ? nullptr : fds.data(), static_cast<nfds_t>(fds.size()), timeout_msec);
        // A signal ends an unlimited wait early; that is no failure.
    } while (rc < 0 && errno == EINTR && timeout_msec < 0);
    if (rc == 0) {
        return result;
    }
    if (rc < 0) {
        int err = errno;
        LF_ERROR("eventloop_debug", "Failed to select. (code: %d, reason: %s)", err, strerror(err));
        return result;
    }
    // The arrays differ in size only when the wake key was added, so back() is then its entry and
    // never a channel's.
    if (polled.size() < fds.size() && (fds.back().revents & POLLIN)) {
        woken_ = true;
    }
    for (size_t i = 0; i < polled.size(); ++i) {
        short revents = fds[i].revents;
        SelectableChannel* channel = polled[i];
        if (revents & POLLNVAL) {
            LF_ERROR("eventloop_debug", "Failed to select. (code: %d, reason: %s)", EBADF, strerror(EBADF));
            LF_WARNING("eventloop_debug", "Channel %p: descriptor %d is not open; left out until updated.",
                       static_cast<void*>(channel), fds[i].fd);
            // The channel stays in channels_, so an update can arm it again; without this, poll
            // would report the bad descriptor at once in every wait.
            channel->SetEffectiveOps(0);
            continue;
        }
        // Only requested directions are reported: a hang-up gives kOpRead on a channel polled for
        // reading, and both bits on one polled for both.
        int active = 0;
        // Hang-up and error count as ready, as select() reports them: the
        // owner's read or write then sees the end or the error.
        if ((fds[i].events & POLLIN) && (revents & (POLLIN | POLLHUP | POLLERR))) active |= kOpRead;
        if ((fds[i].events & POLLOUT) && (revents & (POLLOUT | POLLHUP | POLLERR))) active |= kOpWrite;
        if (active == 0) {
            continue;
        }
        if (channel->GetEffectiveOps() & kOpOneShot) {
            active |= kOpOneShot;
            // A read one-shot channel with effective 0x11 is reported with active 0x11 and left at
            // effective 0, so later waits skip it.
            channel->SetEffectiveOps(0);
        }
        // Set only on channels that are returned; the others keep the active ops of an earlier
        // wait.
        channel->SetActiveOps(active);
        result.push_back(channel);
    }
    return result;
}

bool SelectSelector::Register(SelectableChannel* channel) {
    EVENTLOOP_ASSERT(channel != NULL, "Can't register null channel");
    // Later changes to the interest ops have no effect until Update copies them again.
    channel->SetEffectiveOps(channel->GetInterestOps());
    channels_.push_back(channel);
    return true;
}

// Also re-arms a one-shot channel after it fired. An unregistered channel is left alone, and the
// result is still true.
bool SelectSelector::Update(SelectableChannel* channel) {
    EVENTLOOP_ASSERT(channel != NULL, "Can't update null channel");
    if (std::find(channels_.begin(), channels_.end(), channel) != channels_.end()) {
        channel->SetEffectiveOps(channel->GetInterestOps());
    }
    return true;
}

bool SelectSelector::Unregister(SelectableChannel* channel) {
    EVENTLOOP_ASSERT(channel != NULL, "Can't unregister null channel");
    auto it = std::find(channels_.begin(), channels_.end(), channel);
    if (it != channels_.end()) {
        channels_.erase(it);
        // Only a channel that was found is disarmed; an unknown one also gives true.
        channel->SetEffectiveOps(0);
    }
    return true;
}

}  // namespace EventLoop
