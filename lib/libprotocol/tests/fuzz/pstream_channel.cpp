// Fuzz target: the stream decoder reading one value off a channel, merged
// into a preset target, as every caller of Recv does (a reply read into a
// value whose binary member already names the file and offset the body goes
// to). The same bytes are read three ways, each into its own copy of the
// preset:
//  - Recv over a socket (file bodies through Channel::Recvfile),
//  - Decode from memory (file bodies through the plain copy),
//  - Discard over a socket (every body read and thrown away);
// and once more by Decode into an empty value, the model of the merge.
// Recv and Decode must agree on the result, the value and the preset file's
// bytes; the merge keeps every preset member the input does not name and
// takes every number and text it does; a body sent for the preset file
// lands at its offset over the old bytes; Discard touches no file.
//
// Input: one byte of choices (bits 0-2: the preset file's offset), then the
// value's bytes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Channel.h"
#include "Logger.h"
#include "PStream.h"
#include "fuzz_scratch.h"

namespace {

std::string g_folder;  // scratch folder of this process
const char kPresetBytes[] = "ABCDEFGHIJKL";  // what the preset files hold before each read
const size_t kPresetSize = sizeof(kPresetBytes) - 1;

void Check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

std::vector<std::string> Names()
{
    std::vector<std::string> names;
    DIR* dir = opendir(g_folder.c_str());
    if (dir == nullptr)
        return names;
    while (struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

void EmptyFolder()
{
    for (const std::string& name : Names())
        unlink((g_folder + "/" + name).c_str());
}

std::string ReadFile(const std::string& path)
{
    std::string bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<missing>";
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0)
        bytes.append(buffer, static_cast<size_t>(n));
    close(fd);
    return bytes;
}

std::string MakePreset(const char* name)
{
    const std::string path = g_folder + "/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Check(fd >= 0);
    Check(write(fd, kPresetBytes, kPresetSize) == static_cast<ssize_t>(kPresetSize));
    close(fd);
    return path;
}

// The target a caller sets up before reading a reply.
PObject Preset(const std::string& file, unsigned offset)
{
    PObject value;
    value["keep"] = ustring("preset");
    value["n"] = 7ULL;
    value["sub"]["a"] = 1ULL;
    PObject::binary_type body;
    body.path = file;
    body.offset = offset;
    value["file"] = body;
    return value;
}

// Equal values, file names aside (each read has files of its own). Not
// toString(): it masks secrets and does not escape text.
bool Same(const PObject& a, const PObject& b)
{
    if (a.type() != b.type())
        return false;
    if (a.isInteger())
        return a.asUInt64() == b.asUInt64();
    if (a.isString())
        return a.asString() == b.asString();
    if (a.isBuffer()) {
        const PObject::buffer_type& x = a.asBuffer();
        const PObject::buffer_type& y = b.asBuffer();
        return x.size == y.size && std::string(x.data, x.size) == std::string(y.data, y.size);
    }
    if (a.isBinary())
        return a.asBinary().offset == b.asBinary().offset && a.asBinary().length == b.asBinary().length;
    if (a.isBinaryEx()) {
        const PObject::binary_ex_type& x = a.asBinaryEx();
        const PObject::binary_ex_type& y = b.asBinaryEx();
        return x.offset == y.offset && x.length == y.length && x.send_hash == y.send_hash &&
               x.recv_hash == y.recv_hash && x.hash_algo == y.hash_algo;
    }
    if (a.isArray()) {
        if (a.asArray().size() != b.asArray().size())
            return false;
        for (size_t i = 0; i < a.asArray().size(); ++i)
            if (!Same(a.asArray()[i], b.asArray()[i]))
                return false;
        return true;
    }
    if (a.isMap()) {
        if (a.asMap().size() != b.asMap().size())
            return false;
        auto x = a.asMap().begin();
        auto y = b.asMap().begin();
        for (; x != a.asMap().end(); ++x, ++y)
            if (x->first != y->first || !Same(x->second, y->second))
                return false;
        return true;
    }
    return true;
}

// As Same, but binary regions are not compared: a discarded body has none.
bool SameShape(const PObject& a, const PObject& b)
{
    if (a.type() != b.type())
        return false;
    if (a.isBinary() || a.isBinaryEx())
        return true;
    if (a.isArray()) {
        if (a.asArray().size() != b.asArray().size())
            return false;
        for (size_t i = 0; i < a.asArray().size(); ++i)
            if (!SameShape(a.asArray()[i], b.asArray()[i]))
                return false;
        return true;
    }
    if (a.isMap()) {
        if (a.asMap().size() != b.asMap().size())
            return false;
        auto x = a.asMap().begin();
        auto y = b.asMap().begin();
        for (; x != a.asMap().end(); ++x, ++y)
            if (x->first != y->first || !SameShape(x->second, y->second))
                return false;
        return true;
    }
    return Same(a, b);
}

// Reads the bytes off a socket whose peer wrote them all and closed.
int OverChannel(const uint8_t* data, size_t size, bool discard, PObject& target)
{
    int fds[2];
    Check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
    Check(size == 0 || write(fds[0], data, size) == static_cast<ssize_t>(size));
    close(fds[0]);
    Channel channel(81920);
    Check(channel.Open(fds[1], true) == 0);
    channel.SetTimeout(1);
    PStream stream;
    stream.SetDefaultRecvLocation(ustring(g_folder));
    const int rc = discard ? stream.Discard(channel, target) : stream.Recv(channel, target);
    channel.Close();
    return rc;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Logger::Destroy();
    g_folder = fuzzscratch::MakeFolder("loftra-fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The socket must hold the whole input: nobody reads while it is written.
    if (size < 1 || size > 32768)
        return 0;
    const unsigned offset = data[0] & 7;
    const uint8_t* wire = data + 1;
    const size_t n = size - 1;

    const std::string overChannel = MakePreset("channel");
    const std::string inMemory = MakePreset("memory");
    const std::string discarded = MakePreset("discarded");

    PObject received = Preset(overChannel, offset);
    const int rc = OverChannel(wire, n, false, received);

    PObject decoded = Preset(inMemory, offset);
    PStream memory;
    memory.SetDefaultRecvLocation(ustring(g_folder));
    Check(memory.Decode(reinterpret_cast<const char*>(wire), n, decoded) == rc);
    if (rc == 0) {
        Check(Same(received, decoded));
        Check(ReadFile(overChannel) == ReadFile(inMemory));
    }

    // The model: the input decoded on its own, merged member by member.
    PObject alone;
    if (rc == 0 && memory.Decode(reinterpret_cast<const char*>(wire), n, alone) == 0 && alone.isMap()) {
        const PObject preset = Preset(overChannel, offset);
        Check(received.isMap());
        for (const auto& member : preset.asMap()) {
            if (!alone.hasMember(member.first))
                Check(Same(std::as_const(received)[member.first], member.second));
        }
        for (const auto& member : alone.asMap()) {
            Check(received.hasMember(member.first));
            if (member.second.isInteger() || member.second.isString() || member.second.isBuffer())
                Check(Same(std::as_const(received)[member.first], member.second));
        }
        size_t members = preset.asMap().size();
        for (const auto& member : alone.asMap())
            members += preset.hasMember(member.first) ? 0 : 1;
        Check(received.asMap().size() == members);
        // A body for the preset file lands at the preset offset, over the
        // old bytes and no further.
        const PObject& body = alone["file"];
        const PObject& region = std::as_const(received)["file"];
        if (body.isBinary() && region.isBinary() && region.asBinary().path == ustring(overChannel)) {
            const std::string sent = ReadFile(body.asBinary().path.c_str());
            std::string expected = kPresetBytes;
            expected.replace(offset, sent.size(), sent);
            Check(ReadFile(overChannel) == expected);
            Check(region.asBinary().length == offset + sent.size());
        }
    }

    // Discarding writes no file, changes no preset file, and leaves the same
    // value as a read whenever the read succeeds.
    const std::vector<std::string> before = Names();
    PObject thrown = Preset(discarded, offset);
    const int discardRc = OverChannel(wire, n, true, thrown);
    Check(Names().size() == before.size());
    Check(ReadFile(discarded) == kPresetBytes);
    if (rc == 0) {
        Check(discardRc == 0);
        Check(SameShape(received, thrown));
    }
    EmptyFolder();
    return 0;
}
