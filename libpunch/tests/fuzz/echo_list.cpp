// Fuzz target: the relay service's echo-server list. The first byte picks
// the form of the rest:
//  - even: the rest is the reply as received; whatever is taken must be a
//    dotted IPv4 address with the list's one port;
//  - odd: the rest describes a list (errno, port and its JSON type, sites
//    made of address-like characters), written as JSON here; the parse must
//    take exactly what an independent reading of dotted quads takes.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "relay-daemon.h"

namespace {

void Check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

// Four decimal parts of at most three digits, each at most 255, none with a
// leading zero: the form the service writes.
bool DottedQuad(const std::string& text)
{
    int parts = 0;
    size_t at = 0;
    while (true) {
        size_t end = text.find('.', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(at, end - at);
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0'))
            return false;
        for (char c : part) {
            if (c < '0' || c > '9')
                return false;
        }
        if (std::stoi(part) > 255)
            return false;
        ++parts;
        if (end == text.size())
            break;
        at = end + 1;
    }
    return parts == 4;
}

void Raw(const std::string& reply)
{
    std::vector<LibPunch::IpPortPair> servers;
    if (!LibPunch::UdtRelayDaemon::ParseEchoList(reply, servers)) {
        Check(servers.empty());
        return;
    }
    for (const LibPunch::IpPortPair& s : servers) {
        Check(DottedQuad(s.ip) && s.port != 0 && s.port == servers[0].port);
    }
}

void Described(const uint8_t* data, size_t size)
{
    if (size < 4)
        return;
    const int errno_value = data[0] % 3 == 0 ? 0 : data[0];
    const int port = (data[1] << 8 | data[2]) - (data[3] & 0x80 ? 70000 : 0);
    Json::Value root(Json::objectValue);
    root["errno"] = errno_value;
    switch (data[3] % 4) {
    case 0:
    case 1:
        root["port"] = port;
        break;
    case 2:
        root["port"] = std::to_string(port);
        break;
    default:
        root["port"] = static_cast<double>(port) + 0.5;
        break;
    }
    // Sites: runs of address-like characters, split at every '|'.
    static const char kAlphabet[] = "0123456789..0|x 1-";
    std::vector<std::string> sites(1);
    for (size_t i = 4; i < size; ++i) {
        const char c = kAlphabet[data[i] % (sizeof(kAlphabet) - 1)];
        if (c == '|')
            sites.emplace_back();
        else
            sites.back() += c;
    }
    root["sites"] = Json::Value(Json::arrayValue);
    for (const std::string& s : sites)
        root["sites"].append(s);
    Json::StreamWriterBuilder writer;
    writer["indentation"] = data[3] & 0x40 ? "  " : "";
    const std::string text = Json::writeString(writer, root);

    std::vector<LibPunch::IpPortPair> servers;
    const bool taken = LibPunch::UdtRelayDaemon::ParseEchoList(text, servers);
    const bool valid = errno_value == 0 && data[3] % 4 < 2 && port >= 1 && port <= 65535;
    Check(taken == valid);
    if (!valid)
        return;
    std::vector<std::string> expected;
    for (const std::string& s : sites) {
        if (DottedQuad(s))
            expected.push_back(s);
    }
    Check(servers.size() == expected.size());
    for (size_t i = 0; i < servers.size(); ++i)
        Check(servers[i].ip == expected[i] && servers[i].port == port);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0)
        Raw(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    else
        Described(data + 1, size - 1);
    return 0;
}
