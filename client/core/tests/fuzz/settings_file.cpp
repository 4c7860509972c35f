// Fuzz target: the meaning of the engine's options file, beyond its line
// syntax. The input is the file; a Config of its own reads the same pairs,
// and a model of the rules decides what the engine must do with them:
//  - a number key is its value's leading decimal number (0 without one, or
//    past the int range) and must lie in its range;
//  - relay_service_plain_http is "true" or "false"; relay_service_ca_file
//    a readable file;
//  - a relay service host that is taken must make, as libcurl reads it, a
//    URL of that host with the path "/Serv.php" and no user, query or
//    fragment: nothing in it may point the requests elsewhere.
// A file the rules accept except for its hosts is refused only by a host;
// a file taken gives the getters exactly the model's values.
#include <curl/curl.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Config.h"
#include "Logger.h"
#include "Settings.h"
#include "fuzz_scratch.h"

namespace {

std::string g_file;

void Check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

struct NumberKey {
    const char* key;
    int low, high, fallback;
};
const NumberKey kNumbers[] = {{"worker_count", 1, 64, 3}, {"ui_port", 1, 65535, 1024}, {"pontd_port", 0, 65535, 0}};

// The value of a whole decimal number (an optional sign, then only digits);
// false for any other text. Past a few digits it is out of every range.
bool WholeNumber(const std::string& text, long long& value)
{
    size_t i = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
    if (i >= text.size())
        return false;
    value = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        value = value < 1000000000LL ? value * 10 + (text[i] - '0') : value;
    }
    if (text[0] == '-')
        value = -value;
    return true;
}

std::string Part(CURLU* url, CURLUPart what)
{
    char* text = nullptr;
    if (curl_url_get(url, what, &text, 0) != CURLUE_OK)
        return std::string("\x01none");
    const std::string out = text;
    curl_free(text);
    return out;
}

// The URL the relay client builds from `host` names that host and nothing
// more, as libcurl reads it.
bool UrlOfHostOnly(const std::string& host)
{
    CURLU* url = curl_url();
    bool ok = curl_url_set(url, CURLUPART_URL, ("http://" + host + "/Serv.php").c_str(), 0) == CURLUE_OK &&
              Part(url, CURLUPART_PATH) == "/Serv.php" && Part(url, CURLUPART_USER) == "\x01none" &&
              Part(url, CURLUPART_PASSWORD) == "\x01none" && Part(url, CURLUPART_QUERY) == "\x01none" &&
              Part(url, CURLUPART_FRAGMENT) == "\x01none" && !Part(url, CURLUPART_HOST).empty();
    if (ok) {
        // A port written in the text is the port of the URL.
        const std::string port = Part(url, CURLUPART_PORT);
        const size_t colon = host.rfind(':');
        const bool written = colon != std::string::npos && host.find(']', colon) == std::string::npos;
        ok = written ? port == std::to_string(std::stoi(host.substr(colon + 1))) : port == "\x01none";
    }
    curl_url_cleanup(url);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Logger::Destroy();
    g_file = fuzzscratch::MakeFolder("loftra-fuzz-settings") + "/options";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = fopen(g_file.c_str(), "wb");
    if (f == nullptr || fwrite(data, 1, size, f) != size || fclose(f) != 0)
        __builtin_trap();

    Config pairs;
    const bool readable = pairs.read(ustring(g_file)) == 0;
    Settings settings;
    std::string error;
    std::vector<std::string> warnings;
    const int rc = settings.loadConfigSettings(ustring(g_file), &error, &warnings);
    if (!readable) {
        Check(rc == -1 && !error.empty());
        return 0;
    }
    auto value = [&pairs](const char* key) {
        auto it = pairs.find(ustring(key));
        return it == pairs.end() ? std::string() : std::string(it->second.c_str());
    };

    bool rules = true;
    long long numbers[3];
    for (int i = 0; i < 3; ++i) {
        const std::string text = value(kNumbers[i].key);
        numbers[i] = kNumbers[i].fallback;
        rules = rules && (text.empty() || (WholeNumber(text, numbers[i]) && numbers[i] >= kNumbers[i].low &&
                                           numbers[i] <= kNumbers[i].high));
    }
    for (const char* flag : {"is_foreground", "support_snapshot", "relay_service_plain_http"}) {
        const std::string text = value(flag);
        rules = rules && (text.empty() || text == "true" || text == "false");
    }
    const std::string plain = value("relay_service_plain_http");
    for (const char* file : {"relay_service_ca_file", "cert_path"}) {
        const std::string ca = value(file);
        rules = rules && (ca.empty() || access(ca.c_str(), R_OK) == 0);
    }
    const char* const kHosts[] = {"relay_service_host", "relay_service_global_host"};

    if (rc != 0) {
        // Refused for a rule of the model, or else for a host.
        Check(!error.empty());
        Check(!rules || error.find("is not a host name or address") != std::string::npos);
        return 0;
    }
    Check(rules);
    Check(settings.getWorkerCount() == numbers[0] && settings.getUIPort() == numbers[1] &&
          settings.getPontdPort() == numbers[2]);
    const Linkwell::ServiceConfig relay = settings.getRelayServiceConfig();
    const std::string hosts[] = {relay.default_host, relay.global_host};
    const Linkwell::ServiceConfig defaults;
    const std::string fallbacks[] = {defaults.default_host, defaults.global_host};
    for (int i = 0; i < 2; ++i) {
        const std::string text = value(kHosts[i]);
        Check(hosts[i] == (text.empty() ? fallbacks[i] : text));
        Check(UrlOfHostOnly(hosts[i]));
    }
    Check(relay.plain_http == (plain.empty() ? defaults.plain_http : plain == "true"));
    return 0;
}
