// Relay-service answers are outside input: every candidate builder that
// reads one must take any JSON (or none) without throwing or crashing. Names
// never reach a resolver here.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Logger.h"
#include "conn-finder-stages.h"

namespace {

int NoResolver(const char*, const struct addrinfo*, struct addrinfo**)
{
    return EAI_NONAME;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = [] {
        ConnectionFinder::SetResolverForTesting(NoResolver);
        Logger::Destroy();  // silence: the builders log every candidate
        return true;
    }();
    (void)once;
    const char* begin = reinterpret_cast<const char*>(data);
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value answer;
    std::string errors;
    if (!reader->parse(begin, begin + size, &answer, &errors)) {
        return 0;
    }
    ConnectionFinder::ConnectionList list;
    ConnectionFinder::StageTestIpAndDomainNameFromLinkwell::GetConnectionListFromServerInfo(answer, list);
    ConnectionFinder::StageTestRelay::GetRelayConnectionList(answer, list);
    TunnelInfo tunnel;
    ConnectionFinder::StageTestRelayTunnel::GetTunnelInfo(answer, tunnel);
    // Typed text goes through the same parsers.
    const std::string text(begin, size);
    ConnectionFinder::StageTryAsIpOrDomainName::GetConnectionList(text, list);
    std::string name;
    unsigned port = 0;
    ConnectionFinder::GetNameAndPort(text, name, port);
    return 0;
}
