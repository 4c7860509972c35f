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

std::vector<SelectableChannel*> SelectSelector::Select() { return DoSelect(-1); }

std::vector<SelectableChannel*> SelectSelector::Select(int timeout_msec) {
    EVENTLOOP_ASSERT(timeout_msec > 0, "Invalid timeout value '%d'.\n", timeout_msec);
    return DoSelect(timeout_msec);
}

std::vector<SelectableChannel*> SelectSelector::DoSelect(int timeout_msec) {
    std::vector<SelectableChannel*> result;
    std::vector<struct pollfd> fds;
    std::vector<SelectableChannel*> polled;
    fds.reserve(channels_.size());
    polled.reserve(channels_.size());
    for (SelectableChannel* channel : channels_) {
        int effective = channel->GetEffectiveOps();
        int key = channel->GetSelectKey().GetNativeKey();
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

    int rc = poll(fds.empty() ? nullptr : fds.data(), static_cast<nfds_t>(fds.size()), timeout_msec);
    if (rc == 0) {
        return result;
    }
    int err = rc < 0 ? errno : 0;
    // select() refuses a whole wait when one watched descriptor is not open
    // (EBADF); poll() only flags that entry. Fail the pass the same way, so
    // a channel whose descriptor was closed under it shows in the log.
    for (size_t i = 0; rc > 0 && i < fds.size(); ++i) {
        if (fds[i].revents & POLLNVAL) {
            rc = -1;
            err = EBADF;
        }
    }
    if (rc < 0) {
        LF_ERROR("eventloop_debug", "Failed to select. (code: %d, reason: %s)", err, strerror(err));
        return result;
    }
    for (size_t i = 0; i < fds.size(); ++i) {
        short revents = fds[i].revents;
        int active = 0;
        // Hang-up and error count as ready, as select() reports them: the
        // owner's read or write then sees the end or the error.
        if ((fds[i].events & POLLIN) && (revents & (POLLIN | POLLHUP | POLLERR))) active |= kOpRead;
        if ((fds[i].events & POLLOUT) && (revents & (POLLOUT | POLLHUP | POLLERR))) active |= kOpWrite;
        if (active == 0) {
            continue;
        }
        SelectableChannel* channel = polled[i];
        if (channel->GetEffectiveOps() & kOpOneShot) {
            active |= kOpOneShot;
            channel->SetEffectiveOps(0);
        }
        channel->SetActiveOps(active);
        result.push_back(channel);
    }
    return result;
}

bool SelectSelector::Register(SelectableChannel* channel) {
    EVENTLOOP_ASSERT(channel != NULL, "Can't register null channel");
    channel->SetEffectiveOps(channel->GetInterestOps());
    channels_.push_back(channel);
    return true;
}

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
        channel->SetEffectiveOps(0);
    }
    return true;
}

}  // namespace EventLoop
