// The readiness pipe of the event pools.
#include "CustomEventChannel.h"

#include "Logger.h"

namespace {
const char kComponent[] = "event_debug";
}

CustomEventChannel::CustomEventChannel() {
    if (!pipe_.Open()) {
        LF_CRIT(kComponent, "Failed to open pipe.");
    }
    SetInterestOps(EventLoop::kOpRead);
}

CustomEventChannel::~CustomEventChannel() { pipe_.Close(); }

int CustomEventChannel::ProduceReadable() {
    std::lock_guard<std::mutex> hold(lock_);
    // The byte is there while any signal is: only the first one writes it.
    if (signals_ > 0) {
        ++signals_;
        return 1;
    }
    const int written = pipe_.Write("1", 1);
    if (written == 1) signals_ = 1;
    return written;
}

void CustomEventChannel::ConsumeReadable(bool drain) {
    std::lock_guard<std::mutex> hold(lock_);
    if (signals_ == 0) return;
    if (!drain && --signals_ > 0) return;
    signals_ = 0;
    char byte;
    pipe_.Read(&byte, 1);
}

uint64_t CustomEventChannel::PendingSignals() {
    std::lock_guard<std::mutex> hold(lock_);
    return signals_;
}
