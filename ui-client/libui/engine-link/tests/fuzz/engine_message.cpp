// Fuzz target: what the engine link makes of arbitrary bytes from a peer:
// a message decoded as the notification listener decodes it and dispatched,
// and as a command's reply judged. A port handed on is always one in
// 1-65535; every other value is dropped, ignored or passed on whole.
#include <cstddef>
#include <cstdint>

#include "Logger.h"
#include "PStream.h"
#include "ipc.h"
#include "message-listener.h"

namespace {

class CheckingSink : public MessageListener::Sink {
public:
    void daemonPort(int port) override
    {
        if (port < 1 || port > 65535) {
            __builtin_trap();
        }
    }
    void daemonNotify(const PObject& m) override
    {
        if (m.hasMember("daemon_port") || m.hasMember("action")) {
            __builtin_trap();
        }
    }
    void reloadSession(uint64_t) override {}
    void downloadCommand(const PObject& m) override
    {
        if (!m.hasMember("action")) {
            __builtin_trap();
        }
    }
};

}  // namespace

// Dropped messages log a line each; silence the log so the fuzzer runs at speed.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Logger::Destroy();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PStream stream;
    PObject value;
    if (stream.Decode(reinterpret_cast<const char*>(data), size, value) != 0) {
        return 0;
    }
    CheckingSink sink;
    MessageListener::Dispatch(value, sink);
    const int verdict = IPC::checkReply(value);
    if (verdict != 0 && verdict != -1) {
        __builtin_trap();
    }
    return 0;
}
