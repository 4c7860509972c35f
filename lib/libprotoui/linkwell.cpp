// Relay-service client over one libcurl easy handle.
#include "linkwell.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <sstream>

#include "LoftraBuild.h"
#include "Logger.h"

namespace {

const char* const kLog = "linkwell_debug";

// The service tells the releases apart by the build number in the agent.
const std::string& UserAgent()
{
    // Built on the first call and kept for the life of the process, so the c_str() handed to
    // libcurl stays valid during a transfer.
    static const std::string agent = "Vantrel/Loftra-4.2-" + std::to_string(kLoftraBuildNumber);
    return agent;
}

// Well-formed UTF-8: no overlong form, no surrogate, nothing above U+10FFFF.
// The JSON writer turns any other byte into a different character, so the
// service would be asked about another relay ID.
bool IsUtf8(const std::string& text)
{
    size_t i = 0;
    // Each turn of the loop consumes one whole character, so i stands on a lead byte whenever the
    // test is made. Empty text passes.
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t n;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            // C0 and C1 could begin nothing but overlong two-byte forms. The range starts at C2
            // for that reason, and the range test below needs no minimum for n == 1.
            n = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // i + n is the index of the last continuation byte. Text that ends after E2 82 has size 2
        // with i = 0 and n = 2, so it is refused here before the loop could read past the end.
        if (i + n >= text.size())
            return false;
        for (size_t k = 1; k <= n; ++k) {
            const unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (d & 0x3F);
        }
        // The lead byte alone can't rule these out: E0 80 80 decodes to 0 (overlong), ED A0 80 to
        // 0xD800 (surrogate) and F4 90 80 80 to 0x110000 (too large).
        if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// Guards the object behind Config(), which takes no lock itself; hold this mutex for as long as
// the reference is used.
std::mutex g_configMutex;
Linkwell::ServiceConfig& Config()
{
    static Linkwell::ServiceConfig config;
    return config;
}

// curl_global_init is not thread-safe on every build; run it once before the
// first handle.
void GlobalInit()
{
    static std::once_flag once;
    // A second thread arriving during the first call waits until the initialisation has finished.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

// Deleter for strings made by curl_easy_escape, which have to go back through curl_free rather
// than delete. It lets the early returns in PostHttpRequest release them.
struct CurlFree {
    void operator()(char* p) const { curl_free(p); }
};

}  // namespace

// Clients that already exist keep the host, CA file and https flags they copied when constructed.
// Clear, SetServerToGlobal and GetSiteList read the configuration again, so they do see the new
// hosts.
void Linkwell::SetServiceConfig(const ServiceConfig& config)
{
    std::lock_guard<std::mutex> lock(g_configMutex);
    Config() = config;
}

// Hands out a copy, so the caller can go on reading it after the lock is released.
Linkwell::ServiceConfig Linkwell::GetServiceConfig()
{
    std::lock_guard<std::mutex> lock(g_configMutex);
    return Config();
}

Linkwell::Linkwell()
    : m_proxyPort(-1), m_timeout(kDefaultTimeout), m_https(true), m_verify(true), m_curl(nullptr), m_aborter(nullptr)
{
    // Has to come before curl_easy_init, which would otherwise do the global initialisation
    // itself, without the once-guard.
    GlobalInit();
    // A null handle is not reported here; PostHttpRequest tests for it and returns -1.
    m_curl = curl_easy_init();
    const ServiceConfig config = GetServiceConfig();
    m_server = config.default_host;
    m_caFile = config.ca_file;
    SetHTTPS(!config.plain_http, !config.plain_http);
}

Linkwell::~Linkwell()
{
    if (m_curl != nullptr) {
        curl_easy_cleanup(static_cast<CURL*>(m_curl));
    }
}

void Linkwell::Clear()
{
    // Takes the default host configured now, which may differ from the one this client was
    // constructed with.
    m_server = GetServiceConfig().default_host;
    m_timeout = kDefaultTimeout;
    m_serverId.clear();
    ClearProxy();
}

// An empty host means no proxy, whatever the other values are; an empty user means no credentials
// are sent, even if a password is given.
void Linkwell::SetProxy(const std::string& host, long port, const std::string& user, const std::string& password)
{
    m_proxyHost = host;
    m_proxyPort = port;
    m_proxyUser = user;
    m_proxyPassword = password;
}

void Linkwell::ClearProxy()
{
    SetProxy(std::string(), -1, std::string(), std::string());
}

void Linkwell::SetHTTPS(bool https, bool verify)
{
    m_https = https;
    m_verify = https && verify;
}

void Linkwell::SetServerToGlobal()
{
    m_server = GetServiceConfig().global_host;
}

std::string Linkwell::MakeURL(const std::string& host) const
{
    return std::string(m_https ? "https" : "http") + "://" + host + "/Serv.php";
}

// Puts m_serverId into the JSON unchecked; PostServerRequest has tested it for UTF-8 before
// calling this.
Json::Value Linkwell::ServerRequest(const char* command) const
{
    Json::Value request(Json::objectValue);
    request["command"] = command;
    request["id"] = "loftra";
    request["serverID"] = m_serverId;
    request["version"] = 1;
    return request;
}

int Linkwell::GetServerInfo(Json::Value& reply)
{
    return PostServerRequest("get_server_info", reply);
}

int Linkwell::RequestTunnel(Json::Value& reply)
{
    return PostServerRequest("request_tunnel", reply);
}

int Linkwell::PostServerRequest(const char* command, Json::Value& reply)
{
    if (!IsUtf8(m_serverId)) {
        LF_ERROR(kLog, "The relay ID is not UTF-8 text; '%s' is not sent", command);
        return -1;
    }
    return PostHttpRequest(MakeURL(m_server), ServerRequest(command), reply);
}

int Linkwell::GetSiteList(Json::Value& reply)
{
    Json::Value request(Json::objectValue);
    request["command"] = "get_site_list";
    request["version"] = 1;
    // Goes past m_server and past the relay ID check, since this request carries no ID.
    return PostHttpRequest(MakeURL(GetServiceConfig().global_host), request, reply);
}

std::string Linkwell::WriteCompact(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    // An empty indentation makes the writer put the whole value on one line.
    builder["indentation"] = "";
    builder["commentStyle"] = "None";
    // Members of a Json::Value object are kept in byte order of their keys.
    return Json::writeString(builder, value) + "\n";
}

size_t Linkwell::WriteToStream(void* data, size_t size, size_t count, void* stream)
{
    // libcurl may deliver one answer in several pieces, none of them null-terminated, so each is
    // appended by length. Returning anything but the full byte count would make libcurl fail the
    // transfer.
    static_cast<std::string*>(stream)->append(static_cast<const char*>(data), size * count);
    return size * count;
}

// A result other than 0 makes libcurl give up the transfer, which PostHttpRequest then reports as
// -1. Without an aborter the transfer goes on.
int Linkwell::CurlHandleAbortCallBack(void* aborter, long long, long long, long long, long long)
{
    if (aborter == nullptr || !static_cast<Aborter*>(aborter)->ShouldAbort()) {
        return 0;
    }
    LF_INFO(kLog, "CURL is aborting");
    return 1;
}

namespace {

// Has the exact signature libcurl expects, with curl_off_t; the public member uses long long so
// that the header needs no curl include.
int XferInfo(void* aborter, curl_off_t a, curl_off_t b, curl_off_t c, curl_off_t d)
{
    return Linkwell::CurlHandleAbortCallBack(aborter, a, b, c, d);
}

}  // namespace

// `reply` is assigned after a successful parse and keeps its old value on each -1 path. The HTTP
// status is not examined: an error page counts as an answer if its body is JSON.
int Linkwell::PostHttpRequest(const std::string& url, const Json::Value& request, Json::Value& reply)
{
    CURL* curl = static_cast<CURL*>(m_curl);
    if (curl == nullptr) {
        LF_ERROR(kLog, "curl_easy_init failed");
        return -1;
    }
    // Has to live until the transfer is over, because CURLOPT_POSTFIELDS keeps the pointer and
    // makes no copy.
    const std::string body = WriteCompact(request);

    // Nothing of an earlier request may survive.
    curl_easy_reset(curl);
    // Stops libcurl from using signals for timeouts, which would disturb other threads of the
    // process.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);

    std::string credentials;
    if (!m_proxyHost.empty()) {
        curl_easy_setopt(curl, CURLOPT_PROXY, m_proxyHost.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYPORT, m_proxyPort);
        if (!m_proxyUser.empty()) {
            std::unique_ptr<char, CurlFree> user(
                curl_easy_escape(curl, m_proxyUser.data(), static_cast<int>(m_proxyUser.size())));
            if (!user) {
                LF_ERROR(kLog, "Failed in 'curl_easy_escape' when url-encoding proxy user '%s'", m_proxyUser.c_str());
                return -1;
            }
            // For an empty password the length is 0, which tells libcurl to use strlen; data() is
            // null-terminated, so the result is an empty string and not a failure.
            std::unique_ptr<char, CurlFree> password(
                curl_easy_escape(curl, m_proxyPassword.data(), static_cast<int>(m_proxyPassword.size())));
            if (!password) {
                // The password itself never goes to the log.
                LF_ERROR(kLog, "Failed in 'curl_easy_escape' when url-encoding the password of proxy user '%s'",
                         m_proxyUser.c_str());
                return -1;
            }
            // libcurl decodes both halves again, so ':' and '@' survive.
            credentials = std::string(user.get()) + ":" + password.get();
            // User "a:b" with password "p@1" gives "a%3Ab:p%401", where the one bare colon is the
            // separator.
            curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, credentials.c_str());
        }
        // Lets libcurl choose among the methods the proxy offers, which can cost an extra round
        // trip.
        curl_easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
        LF_DEBUG(kLog, "Use proxy '%s' '%ld' '%s'", m_proxyHost.c_str(), m_proxyPort, m_proxyUser.c_str());
    }

    std::string received;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, UserAgent().c_str());
    // Progress reporting is off by default; without this line XferInfo would not be called and the
    // aborter would not be asked.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, XferInfo);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, static_cast<void*>(m_aborter));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToStream);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void*>(&received));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    // With an explicit size libcurl doesn't have to measure the body with strlen.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));

    if (m_https) {
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, m_verify ? 1L : 0L);
        // 2 requires the certificate to name the host in the URL; 0 turns that test off.
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, m_verify ? 2L : 0L);
        if (m_verify && !m_caFile.empty()) {
            curl_easy_setopt(curl, CURLOPT_CAINFO, m_caFile.c_str());
        }
    }
    // When skipped, the reset handle keeps libcurl's default of no overall limit.
    if (m_timeout != 0) {
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(m_timeout));
    }

    const CURLcode rc = curl_easy_perform(curl);
    // The handle keeps pointers to our buffers; drop them before they go.
    curl_easy_reset(curl);
    if (rc != CURLE_OK) {
        LF_ERROR(kLog, "curl_easy_perform: %s (%d)", curl_easy_strerror(rc), static_cast<int>(rc));
        return -1;
    }

    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    Json::Value parsed;
    bool ok = false;
    try {
        ok = reader->parse(received.data(), received.data() + received.size(), &parsed, &errors);
    } catch (const Json::Exception& e) {
        // The reader throws on nesting deeper than its stack limit.
        errors = e.what();
    }
    if (!ok) {
        LF_ERROR(kLog, "Json::Reader: %s", errors.c_str());
        return -1;
    }
    reply = parsed;
    return 0;
}
