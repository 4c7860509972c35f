// Fuzz target: the engine's request client reading a server's reply, the
// framing every handler's exchange goes through. The connection's pooled
// channel is one end of a socket pair that already holds the input as the
// server's bytes; one Request runs on it for real (the header and body
// written, keep-alives and continued bodies read, the preset reply header
// merged, a preset file body written at its offset). Then:
//  - the request the other end recorded is the one asked for: packet
//    header, the action, the frame of the header and of each body part;
//  - a model reads the same bytes value by value (each header into its own
//    copy of the preset; parts while "body-continue" holds; keep-alives
//    skipped with their parts) and the client must agree: it fails exactly
//    when the model runs out or meets a value that does not decode, and on
//    success its header and body are the model's, the body belonging to
//    the reply and never to a keep-alive before it, and the preset file
//    holds the same bytes.
//
// Input: one byte of choices (bit 0: the request has a body of two parts;
// bit 1: the reply header is preset with a file body at an offset; bits
// 2-3: the action), then the server's bytes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Connection.h"
#include "Logger.h"
#include "PObject.h"
#include "PStream.h"
#include "ProtocolClient.h"
#include "ProtocolFactory.h"
#include "fuzz_scratch.h"

namespace {

const unsigned long long kConnection = 6;
const char kPresetBytes[] = "ABCDEFGH";
std::string g_folder;

void Check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

void EmptyFolder()
{
    DIR* dir = opendir(g_folder.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : names)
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

std::string MakeFile(const char* name)
{
    const std::string path = g_folder + "/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Check(fd >= 0);
    Check(write(fd, kPresetBytes, sizeof(kPresetBytes) - 1) == static_cast<ssize_t>(sizeof(kPresetBytes) - 1));
    close(fd);
    return path;
}

PObject Preset(bool withFile, const std::string& file)
{
    PObject header;
    if (withFile) {
        PObject::binary_type body;
        body.path = file;
        body.offset = 2;
        header["file"] = body;
    }
    return header;
}

// Equal values, file names aside. Not toString(): it masks secrets.
bool Same(const PObject& a, const PObject& b)
{
    if (a.type() != b.type())
        return false;
    if (a.isInteger())
        return a.asUInt64() == b.asUInt64();
    if (a.isString())
        return a.asString() == b.asString();
    if (a.isBuffer())
        return std::string(a.asBuffer().data, a.asBuffer().size) == std::string(b.asBuffer().data, b.asBuffer().size);
    if (a.isBinary())
        return a.asBinary().offset == b.asBinary().offset && a.asBinary().length == b.asBinary().length;
    if (a.isBinaryEx())
        return a.asBinaryEx().length == b.asBinaryEx().length && a.asBinaryEx().send_hash == b.asBinaryEx().send_hash;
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

bool Continues(const PObject& value) { return std::as_const(value)["@proto"]["body-continue"].asBool(); }

// The model's reading of the server's bytes: 0 with the reply's header and
// body, or -1 where the client must fail.
int Model(const char* data, size_t size, const PObject& preset, PObject& header, PObject& body)
{
    PStream stream;
    stream.SetDefaultRecvLocation(ustring(g_folder));
    size_t at = 0;
    auto next = [&](PObject& value) {
        size_t used = 0;
        const int rc = stream.Decode(data + at, size - at, value, &used);
        at += used;
        return rc;
    };
    for (;;) {
        PObject value = preset;
        if (next(value) != 0)
            return -1;
        std::vector<PObject> parts;
        if (Continues(value)) {
            bool more = true;
            while (more) {
                PObject part;
                if (next(part) != 0)
                    return -1;
                more = Continues(part);
                parts.push_back(std::move(part));
            }
        }
        if (std::as_const(value)["type"].asString() == ustring("keep_alive"))
            continue;
        header.swap(value);
        header["@proto"]["body-continue"];
        header["type"];
        header["alive"];
        body = PObject();
        if (parts.size() == 1)
            body = parts.front();
        else if (!parts.empty())
            body = parts;
        return 0;
    }
}

// The request as the server end received it.
void CheckRequest(int fd, const std::string& action, bool withBody)
{
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT)) > 0)
        bytes.append(buffer, static_cast<size_t>(n));
    Check(bytes.size() > 8);
    PStream stream;
    size_t at = 8;
    PObject header;
    size_t used = 0;
    Check(stream.Decode(bytes.data() + at, bytes.size() - at, header, &used) == 0);
    at += used;
    Check(header["action"].asString() == ustring(action));
    Check(header["@proto"]["type"].asString() == ustring("header"));
    Check(Continues(header) == withBody);
    for (int part = 0; withBody && part < 2; ++part) {
        PObject value;
        Check(stream.Decode(bytes.data() + at, bytes.size() - at, value, &used) == 0);
        at += used;
        Check(value["part"].asUInt64() == static_cast<unsigned long long>(part));
        Check(value["@proto"]["type"].asString() == ustring("body"));
        Check(Continues(value) == (part == 0));
    }
    Check(at == bytes.size());
}

void AddConnection()
{
    ConnectionManager::getInstance()->remove(kConnection);
    ConnectionInfo info;
    info.conn_id = kConnection;
    info.server_ip = "127.0.0.1";
    info.server_name = "";
    info.session = "sid-fuzz";
    info.find_connection = false;
    info.version_info.major = 7;
    info.version_info.minor = 0;
    info.version_info.build_number = 4350;
    Check(ConnectionManager::getInstance()->add(info, ProxyInfo(), TunnelInfo()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Logger::Destroy();
    g_folder = fuzzscratch::MakeFolder("loftra-fuzz-reply");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The socket must hold the whole reply: nobody reads while it is written.
    if (size < 1 || size > 32768)
        return 0;
    const int choices = data[0];
    const char* reply = reinterpret_cast<const char*>(data) + 1;
    const size_t replySize = size - 1;
    const bool withBody = (choices & 1) != 0;
    const bool withFile = (choices & 2) != 0;
    static const char* const kActions[] = {"query_server_info", "download", "upload", "list"};
    const std::string action = kActions[(choices >> 2) & 3];

    // A fresh connection whose first pooled channel is open on the pair and
    // alive: the request goes straight onto it.
    AddConnection();
    Connection connection;
    Check(ConnectionManager::getInstance()->get(kConnection, connection) == 0);
    int fds[2];
    Check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
    Check(replySize == 0 || write(fds[0], reply, replySize) == static_cast<ssize_t>(replySize));
    shutdown(fds[0], SHUT_WR);
    {
        Connection::ChannelStat entry = connection.pop();
        Check(entry.rawChannel() != nullptr && entry.rawChannel()->Open(fds[1], true) == 0);
        entry.setAliveInterval(3600);
        connection.push(entry);
    }

    ProtocolFactory factory;
    factory.SetSession(ustring("sid-fuzz"));
    PObject request;
    factory.BuildProtocol(action, request);
    PObject body;
    if (withBody) {
        body.asArray().resize(2);
        body.asArray()[0]["part"] = 0ULL;
        body.asArray()[1]["part"] = 1ULL;
    }
    const std::string file = MakeFile("partial");
    PObject header = Preset(withFile, file);
    PObject responseBody;
    PStream stream;
    int rc;
    {
        ProtocolClient client(&stream, connection);
        client.SetReceiveLocation(ustring(g_folder));
        rc = client.Request(request, body, header, responseBody, 1);
    }
    CheckRequest(fds[0], action, withBody);

    const std::string modelFile = MakeFile("partial-model");
    PObject modelHeader, modelBody;
    const int expected = Model(reply, replySize, Preset(withFile, modelFile), modelHeader, modelBody);
    Check((rc == 0) == (expected == 0));
    Check(rc <= 0);
    if (rc == 0) {
        Check(Same(header, modelHeader));
        Check(Same(responseBody, modelBody));
        Check(ReadFile(file) == ReadFile(modelFile));
    }

    close(fds[0]);
    ConnectionManager::getInstance()->remove(kConnection);
    EmptyFolder();
    return 0;
}
