// Fuzz target: what the engine link makes of arbitrary bytes from a peer:
// a message decoded and dispatched as the notification listener does, and
// as a command's reply judged; and the bytes as a sender's stream, read in
// pieces as the listener reads them. A port handed on is always one in
// 1-65535; every other value is dropped, ignored or passed on whole.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "IPCInbox.h"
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

// Writes `data` into a connected socket pair in two writes (the first of
// `cut` bytes), reading with an IPCInbox after each and after the writer's
// close; the values it handed out are appended to `out`.
void ReadAsInbox(const uint8_t* data, size_t size, size_t cut, std::vector<PObject>& out)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        __builtin_trap();
    }
    IPCInbox inbox(fds[0]);
    bool open = true;
    const size_t parts[2][2] = {{0, cut}, {cut, size - cut}};
    for (const auto& part : parts) {
        if (part[1] > 0 && write(fds[1], data + part[0], part[1]) != static_cast<ssize_t>(part[1])) {
            __builtin_trap();
        }
        open = open && inbox.read(out) == IPCInbox::kOpen;
    }
    ::close(fds[1]);
    if (open) {
        inbox.read(out);
    }
}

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
    if (stream.Decode(reinterpret_cast<const char*>(data), size, value) == 0) {
        CheckingSink sink;
        MessageListener::Dispatch(value, sink);
        const int verdict = IPC::checkReply(value);
        if (verdict != 0 && verdict != -1) {
            __builtin_trap();
        }
    }
    // The same bytes as a sender's stream, read as they arrive in two
    // pieces: wherever the cut falls, the values handed out are those of a
    // whole read, in order. (Small inputs: both writes fit the socket.)
    if (size > 65536) {
        return 0;
    }
    std::vector<PObject> whole;
    std::vector<PObject> pieces;
    ReadAsInbox(data, size, size, whole);
    ReadAsInbox(data, size, size > 0 ? data[0] % (size + 1) : 0, pieces);
    if (pieces.size() != whole.size()) {
        __builtin_trap();
    }
    for (size_t i = 0; i < whole.size(); ++i) {
        if (pieces[i].toString() != whole[i].toString()) {
            __builtin_trap();
        }
    }
    return 0;
}
