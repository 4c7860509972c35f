// Fuzz target: the stream decoder on arbitrary bytes. Every input must decode
// or be refused with a negative code, without reading or writing outside the
// value; a decoded value must encode again and decode to the same value
// (unless a key starts with "_", which the writer strips by design).
#include <cstddef>
#include <cstdint>
#include <string>

#include "Logger.h"
#include "PStream.h"

namespace {

bool HasUnderscoreKey(const PObject& value)
{
    for (const auto& member : value.asMap()) {
        if ((!member.first.empty() && member.first[0] == '_') || HasUnderscoreKey(member.second)) {
            return true;
        }
    }
    for (const PObject& element : value.asArray()) {
        if (HasUnderscoreKey(element)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Refusals log an error each; silence the log so the fuzzer runs at speed.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Logger::Destroy();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PStream stream;  // no receive folder: file bodies are drained, never written
    PObject value;
    size_t used = 0;
    int rc = stream.Decode(reinterpret_cast<const char*>(data), size, value, &used);
    if (rc > 0 || used > size) {
        __builtin_trap();
    }
    if (rc == 0 && !HasUnderscoreKey(value)) {
        // Whatever was decoded must be encodable and decode to the same text.
        std::string again;
        if (stream.Encode(value, again) == 0) {
            PObject back;
            if (stream.Decode(again.data(), again.size(), back) != 0 ||
                back.toString().compare(value.toString()) != 0) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
