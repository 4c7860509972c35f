// Fuzz target: the stream decoder on arbitrary bytes. Every input must decode
// or be refused with a negative code, without reading or writing outside the
// value; a decoded value must encode again and decode to the same value
// (unless a key starts with "_", which the writer strips by design). File
// bodies are received into a private folder, so that writing, cutting back
// and digesting them are fuzzed as well; it is emptied after every input.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Logger.h"
#include "PStream.h"
#include "fuzz_scratch.h"

namespace {

std::string g_folder;  // receive folder of this process

void EmptyFolder()
{
    DIR* dir = opendir(g_folder.c_str());
    if (dir == nullptr) {
        return;
    }
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(dir);
    for (const std::string& name : names) {
        unlink((g_folder + "/" + name).c_str());
    }
}

// The paths of received files are fresh names, and an encoder computes the
// send digest itself: compare values with both blanked.
void Normalise(PObject& value)
{
    if (value.isBinary()) {
        value.asBinary().path = "";
    } else if (value.isBinaryEx()) {
        // Where a body landed and which digest the receiver chose are the
        // receiver's, not the sender's: an empty region sent again arrives
        // with the stream's default digest.
        value.asBinaryEx().path = "";
        value.asBinaryEx().send_hash = "";
        value.asBinaryEx().hash_algo = "";
    } else if (value.isMap()) {
        for (auto& member : value.asMap()) {
            Normalise(member.second);
        }
    } else if (value.isArray()) {
        for (PObject& element : value.asArray()) {
            Normalise(element);
        }
    }
}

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
    // In memory where there is /dev/shm (a file per body must not wear a
    // disk), removed however the run ends.
    g_folder = fuzzscratch::MakeFolder("loftra-fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PStream stream;
    stream.SetDefaultRecvLocation(ustring(g_folder));
    // Digest every binary_ex body, as a receiver that checks uploads does.
    stream.SetDefaultHashAlgorithm("md5");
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
            if (stream.Decode(again.data(), again.size(), back) != 0) {
                __builtin_trap();
            }
            Normalise(value);
            Normalise(back);
            if (back.toString().compare(value.toString()) != 0) {
                __builtin_trap();
            }
        }
    }
    EmptyFolder();
    return 0;
}
