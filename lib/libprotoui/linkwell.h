// Linkwell: client of the relay service, which knows where a storage server
// registered under a relay ID can be reached and sets up relays for it. One
// request is one HTTP POST of a small JSON object to "/Serv.php" of a service
// host; the answer is handed back whole, uninterpreted (the connection
// finder's stages read it).
//
// Aborter: the abort test polled by this client, the connection test workers
// and the connection finder.
//
// Thread safety: an instance is used by one thread at a time; instances on
// different threads are independent (each owns its HTTP handle, and no
// signals are used). The aborter is called on the transferring thread.
#ifndef LOFTRA_LINKWELL_H
#define LOFTRA_LINKWELL_H

#include <json/json.h>

#include <string>

class Aborter {
public:
    virtual ~Aborter() = default;
    // True when the caller's work is to be given up.
    virtual bool ShouldAbort() = 0;
};

class Linkwell {
public:
    // Where relay-service requests go and how they are secured; process-wide
    // configuration, set once at start-up (e.g. from the program's settings)
    // and read by every client made afterwards.
    struct ServiceConfig {
        std::string default_host = "relay.loftra.net";
        std::string global_host = "global.relay.loftra.net";
        // The answers decide where we connect, so by default they come over
        // https with the certificate verified; plain http only on request.
        bool plain_http = false;
        // Trusted roots for the service's certificate; empty means the
        // system's store.
        std::string ca_file;
    };
    static void SetServiceConfig(const ServiceConfig& config);
    static ServiceConfig GetServiceConfig();

    static constexpr unsigned kDefaultTimeout = 15;

    // Server: the configured default host; https with verification (from
    // the service configuration), timeout 15 s, no proxy, no aborter.
    Linkwell();
    ~Linkwell();
    // Owns a libcurl handle.
    Linkwell(const Linkwell&) = delete;
    Linkwell& operator=(const Linkwell&) = delete;

    // Server back to the default host, timeout 15, server id and proxy
    // emptied; the https and verify flags, CA file and aborter stay.
    void Clear();
    // Not owned; asked on every progress tick of a transfer.
    void SetAborter(Aborter* aborter) { m_aborter = aborter; }
    void SetProxy(const std::string& host, long port, const std::string& user, const std::string& password);
    void ClearProxy();
    // `verify` is kept only together with https.
    void SetHTTPS(bool https, bool verify);
    // Trusted roots for verification; empty: the system's store.
    void SetCAFile(const std::string& path) { m_caFile = path; }
    void SetServer(const std::string& host) { m_server = host; }
    void SetServerToGlobal();
    // Whole-request limit in seconds; 0: none.
    void SetTimeout(unsigned seconds) { m_timeout = seconds; }
    void SetServerId(const std::string& id) { m_serverId = id; }

    std::string MakeURL(const std::string& host) const;

    // 0 when an answer arrived and parsed as JSON (whatever it says), -1
    // otherwise; the service's own result is the answer's "errno". A relay
    // ID that is not UTF-8 text is never sent (-1): JSON would carry
    // another one.
    int GetServerInfo(Json::Value& reply);
    int RequestTunnel(Json::Value& reply);
    // Always asks the global host.
    int GetSiteList(Json::Value& reply);
    int PostHttpRequest(const std::string& url, const Json::Value& request, Json::Value& reply);

    // The request body: compact JSON, keys in byte order, one newline.
    static std::string WriteCompact(const Json::Value& value);
    // libcurl callbacks.
    static size_t WriteToStream(void* data, size_t size, size_t count, void* stream);
    static int CurlHandleAbortCallBack(void* aborter, long long, long long, long long, long long);

    const std::string& server() const { return m_server; }
    bool https() const { return m_https; }
    bool verify() const { return m_verify; }
    unsigned timeout() const { return m_timeout; }

private:
    Json::Value ServerRequest(const char* command) const;
    // -1 without a request when the relay ID is not UTF-8 text.
    int PostServerRequest(const char* command, Json::Value& reply);

    std::string m_server;
    std::string m_proxyHost;
    long m_proxyPort;
    std::string m_proxyUser;
    std::string m_proxyPassword;
    unsigned m_timeout;
    std::string m_serverId;
    bool m_https;
    bool m_verify;
    std::string m_caFile;
    void* m_curl;
    Aborter* m_aborter;
};

#endif  // LOFTRA_LINKWELL_H
