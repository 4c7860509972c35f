// Fuzz target: the records of a server's "pull_event" reply, decoded from
// arbitrary bytes. Every record of "event_list" (or the value itself) is
// turned into a server event: a record whose path could leave the session
// folder must never become one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FileEvent.h"
#include "PObject.h"
#include "PStream.h"
#include "PullEventHandler.h"

namespace {

void Check(const PObject& record)
{
    EventHandle handle = PullEventHandler::BuildEvent(record, 1);
    if (handle.GetEvent() == nullptr)
        return;
    const std::string path = static_cast<const FileEvent*>(handle.GetEvent())->GetPath().c_str();
    if (path.empty() || path[0] != '/' || path.find("/../") != std::string::npos ||
        path.find("//") != std::string::npos || path.find("/./") != std::string::npos ||
        (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0))
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PStream stream;
    PObject reply;
    if (stream.Decode(reinterpret_cast<const char*>(data), size, reply) != 0)
        return 0;
    const PObject& read = reply;
    if (read.hasMember("event_list") && read["event_list"].isArray()) {
        for (const PObject& record : read["event_list"].asArray())
            Check(record);
    } else {
        Check(read);
    }
    return 0;
}
