// Fuzz target: a query_user_info reply from the server, decoded from
// arbitrary bytes and turned into the user-update content of a few views.
#include <cstddef>
#include <cstdint>

#include "Logger.h"
#include "LongPoller.h"
#include "PObject.h"
#include "PStream.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Logger::Destroy();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PStream stream;
    PObject reply;
    if (stream.Decode(reinterpret_cast<const char*>(data), size, reply) != 0) {
        return 0;
    }
    for (uint64_t view : {0ULL, 1ULL, 33ULL, ~0ULL}) {
        const PObject content = LongPoller::BuildUserUpdate(view, reply);
        (void)content.toString();
    }
    if (reply.isMap() && reply.hasMember("view_profiles")) {
        (void)LongPoller::MatchOne(33, reply["view_profiles"]);
    }
    return 0;
}
