// Fuzz target: a server's "list" or "query_node" reply, decoded from
// arbitrary bytes, turned into listing entries. No entry may carry a name
// that is not one plain component of the listed folder.
#include <cstddef>
#include <cstdint>
#include <list>

#include "Logger.h"
#include "PObject.h"
#include "PStream.h"
#include "pobject-helper.h"
#include "three-way-merge-helper.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Logger::Destroy();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PStream stream;
    PObject reply;
    if (stream.Decode(reinterpret_cast<const char*>(data), size, reply) != 0)
        return 0;
    for (bool root_only : {false, true}) {
        std::list<ThreeWayMergeHelper::FileInfo> out;
        ThreeWayMergeHelper::AppendServerNodes(reply, "/f", root_only, 0, out);
        for (const ThreeWayMergeHelper::FileInfo& entry : out) {
            if (!entry.name.empty() && !PObjectHelper::IsSafeServerName(entry.name))
                __builtin_trap();
            (void)entry.ToString();
        }
    }
    return 0;
}
