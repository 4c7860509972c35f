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

int CustomEventChannel::ProduceReadable() { return pipe_.Write("1", 1); }

void CustomEventChannel::ConsumeReadable(bool drain) {
    char scratch[256];
    pipe_.Read(scratch, drain ? static_cast<int>(sizeof(scratch)) : 1);
}
