// The operating system's HTTP proxy and the readers it shares.
#include "system-proxy.h"

#include <cstdlib>

#include "Logger.h"

namespace {

const char* const kLog = "proto_ui_debug";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

std::string TrimmedText(const std::string& text)
{
    // The range is half-open; text made of blanks only ends with from equal to to and gives "".
    size_t from = 0;
    size_t to = text.size();
    while (from < to && IsBlank(text[from])) ++from;
    while (to > from && IsBlank(text[to - 1])) --to;
    return text.substr(from, to - from);
}

// 1..65535 written in decimal digits only, else 0.
int PortNumber(const std::string& digits)
{
    // At most five digits keep the value within 99999, far from overflowing an int; "00080" gives
    // 80, while "000080" and "70000" give 0.
    if (digits.empty() || digits.size() > 5)
        return 0;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    return value <= 65535 ? value : 0;
}

// Peels the value from the outside in: "me:pw@box:3128/x" loses "/x", then "me:pw@", and leaves
// host "box" and port 3128.
bool ParseProxyVariable(const std::string& value, std::string* host, int* port)
{
    host->clear();
    *port = 0;
    std::string rest = TrimmedText(value);
    const size_t scheme = rest.find("://");
    if (scheme != std::string::npos)
        rest = rest.substr(scheme + 3);
    // Cut before the "@" is looked for, so that one in the path is not taken for the end of
    // credentials.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    // Credentials in the URL are the proxy's, not its address.
    const size_t at = rest.rfind('@');
    // The last "@" counts, since a password may hold one itself.
    if (at != std::string::npos)
        rest = rest.substr(at + 1);
    std::string port_text;
    // Brackets protect the colons of an IPv6 host: "[a:b]:81" gives "a:b" and 81.
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos)
            return false;
        *host = rest.substr(1, close - 1);
        if (close + 1 < rest.size() && rest[close + 1] == ':')
            port_text = rest.substr(close + 2);
    } else {
        // Without a colon this is npos, and the substr below then takes the whole text as host.
        const size_t colon = rest.rfind(':');
        *host = rest.substr(0, colon);
        if (colon != std::string::npos)
            port_text = rest.substr(colon + 1);
    }
    *port = PortNumber(port_text);
    return !host->empty();
}

int GetSysProxyInfo(ProxyInfo& proxy)
{
    proxy.proxy_ip.clear();
    // Set ahead of the checks, so the failure returns leave an empty host and port 80.
    proxy.proxy_port = 80;
    const char* value = getenv("http_proxy");
    // A variable set to nothing counts as unset, so an empty http_proxy still falls back to
    // HTTP_PROXY.
    if (value == nullptr || *value == '\0')
        value = getenv("HTTP_PROXY");
    const bool enabled = value != nullptr && *value != '\0';
    LF_INFO(kLog, "enabled proxy %d", enabled ? 1 : 0);
    if (!enabled) {
        LF_ERROR(kLog, "Sys http proxy not enabled");
        return -1;
    }
    std::string host;
    int port = 0;
    if (!ParseProxyVariable(value, &host, &port)) {
        LF_ERROR(kLog, "no http proxy ip found");
        return -1;
    }
    if (host.size() >= 8192) {
        LF_ERROR(kLog, "can't get proxy ip");
        return -1;
    }
    proxy.proxy_ip = host;
    // The cast loses nothing, as PortNumber gives at most 65535.
    if (port > 0)
        proxy.proxy_port = static_cast<uint16_t>(port);
    else
        LF_INFO(kLog, "proxy port not specified, use default port 80");
    return 0;
}
