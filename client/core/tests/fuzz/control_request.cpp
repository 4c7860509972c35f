// Fuzz target: a control request as it arrives from a local client, decoded
// from arbitrary bytes and run through the action table on this thread.
#include <cstddef>
#include <cstdint>

#include "LoftraApp.h"
#include "Logger.h"
#include "PObject.h"
#include "PStream.h"
#include "Registry.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Logger::Destroy();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PStream stream;
    PObject request;
    if (stream.Decode(reinterpret_cast<const char*>(data), size, request) != 0) {
        return 0;
    }
    // The thread is never started: the dispatcher runs here.
    static LoftraApp app;
    PObject reply;
    app.handle_control(request, reply);
    // Text of both, as the debug log writes them.
    (void)request.toString();
    (void)reply.toString();
    Registry::getInstance()->Clear();
    return 0;
}
