// Fuzz target: the outside texts of the connection test, the bridge's port
// file line and the system proxy variable. A port is always 1-65535 (or
// none), a proxy host never carries the URL's credentials or a path.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Logger.h"
#include "protocol-ui.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Logger::Destroy();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int port = ParseBridgePort(text);
    if (port != -1 && (port < 1 || port > 65535))
        __builtin_trap();

    std::string host;
    int proxy_port = -1;
    const bool found = ParseProxyVariable(text, &host, &proxy_port);
    if (proxy_port < 0 || proxy_port > 65535)
        __builtin_trap();
    if (found && (host.empty() || host.find('@') != std::string::npos || host.find('/') != std::string::npos))
        __builtin_trap();
    return 0;
}
