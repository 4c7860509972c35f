// Loftra: the blocking server client of the desktop programs and of the
// engine's route tests. A caller fills in the settings (server, account or
// session, TLS checks, proxy, relay tunnel, time-out, abort flag) and calls
// one operation; each operation opens a new channel, switches it to TLS when
// asked, runs one exchange and closes the channel again. On -1,
// GetLastError() and GetLastErrorMessage() tell why.
//
// Credentials (password, one-time password, session) travel only over a TLS
// channel whose certificate either verified or matched a pinned signature:
// over an unpinned, unverified channel the request is withheld with -202 and
// AuthSession still hands out the presented signature, so the user can
// confirm and pin it (first contact).
//
// Thread safety: none. One client per call, used by the thread that makes
// the call; only the caller's abort flag may be set from another thread.
#ifndef LOFTRA_PROTO_UI_H
#define LOFTRA_PROTO_UI_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ConnectionInfo.h"
#include "PObject.h"

class Channel;

class Loftra {
public:
    // The client's own failure codes, apart from the system error codes.
    // Server-reported failures (a reply's "error" member) map by the table
    // in SetProtocolError; the comments name the system condition.
    enum Error : int {
        ERROR_NONE = 0,
        ERROR_INVALID = -100,          // missing setting or argument; stream auth failure
        ERROR_CHANNEL = -200,          // connect, read, write, time-out or abort
        ERROR_SSL_VERIFY = -201,       // certificate failed verification
        ERROR_SSL_SIGNATURE = -202,    // certificate differs from the pin, or nothing pinned for credentials
        ERROR_IP_NOT_ALLOWED = -203,   // server refuses this address
        ERROR_VERSION = -300,          // incompatible version (group default)
        ERROR_PROTOCOL = -301,         // malformed header, section or value; wrong test reply
        ERROR_VERSION_1 = -302,        // incompatible version
        ERROR_VERSION_2 = -303,        // incompatible version
        ERROR_SERVER = -400,           // system error on the server (default)
        ERROR_SERVER_SYSTEM = -401,    // server system error; failed connection test
        ERROR_VIEW = -500,             // view missing or invalid (group default)
        ERROR_VIEW_INVALID = -501,     // view missing or invalid
        ERROR_NO_PERMISSION = -502,    // no permission
        ERROR_READ_ONLY = -503,        // permission is read-only
        ERROR_VIEW_PATH = -504,        // view missing or invalid
        ERROR_NO_ACCESS = -505,        // no permission to access
        ERROR_NO_ACCESS_PERM = -506,   // no access permission
        ERROR_AUTH = -600,             // authentication failure (group default)
        ERROR_AUTH_1 = -601,           // authentication failure
        ERROR_USER = -700,             // invalid user name (group default)
        ERROR_INVALID_USER = -701,     // invalid user name
        ERROR_USER_DISABLED = -702,    // server system disabled for the user
        ERROR_HOME_DISABLED = -703,    // home service disabled
        ERROR_PASSWORD = -704,         // password and user name do not match
        ERROR_AUTH_FAILED = -705,      // authentication failure
        ERROR_MAX_TRIES = -706,        // too many tries
        ERROR_USER_DISABLED_2 = -707,  // server system disabled for the user
        ERROR_OTP_REQUIRED = -708,     // one-time password required
        ERROR_OTP_INVALID = -709,      // invalid one-time password
        ERROR_OTP_ENFORCED = -710,     // one-time password enforced
        ERROR_PASSWORD_EXPIRED = -711,  // password expired
        ERROR_NO_PRIVILEGE = -712,     // user has no privilege
        ERROR_USER_INFO = -713,        // user information unavailable
        ERROR_QUOTA = -800,            // user quota not enough
        ERROR_DISK_FULL = -801,        // disk is full
        ERROR_CONFLICT = -802,         // event conflict
        ERROR_SHARE_QUOTA = -803,      // share quota full
    };

    // Sign-in input.
    struct AuthInfo {
        std::string client;         // this computer as the server lists it; required
        std::string renew_session;  // session to renew; empty for a new one
        bool dry_run = false;       // check the credentials without making a session
    };

    struct ServerInfo {
        uint32_t package_major = 0;
        uint32_t package_minor = 0;
        uint32_t package_build = 0;
        uint32_t hbm_major = 0;  // the server's operating system version
        uint32_t hbm_minor = 0;
        uint32_t hbm_build = 0;
        uint32_t hbm_fix = 0;
        std::string hbm_unique;
        std::string server_id;
        std::string server_alias;
        std::string database_serial;
    };

    // One shared folder the account can reach.
    struct View {
        uint64_t view_id = 0;
        uint64_t node_id = 0;
        std::string name;
        int32_t privilege = 0;  // 2 read-write, 1 read-only, 0 other
        int32_t version = -1;
        bool share_priv_disabled = false;
        bool is_encryption = false;
        bool is_mounted = false;
    };

    struct UserInfo {
        uint32_t uid = 0;
        uint32_t gid = 0;
        bool is_admin_group = false;
        std::vector<View> views;
    };

    // One entry of a folder listing.
    struct Node {
        uint64_t node_id = 0;
        uint64_t sync_id = 0;
        uint64_t file_size = 0;
        uint32_t mtime = 0;
        std::string name;
        std::string file_hash;
        bool is_removed = false;  // filtered listings only
        bool is_dir = false;
        int32_t file_type = -1;  // 0 file, 1 folder, 2 symbolic link, -1 not recognised
    };

    // One bucket of an activity time line.
    struct NodeActivity {
        int32_t timestamp = 0;
        int32_t activity_count = 0;
    };

    // One stored version of a file.
    struct VersionData {
        int32_t index = 0;  // position in the server's list, from 1
        std::string file_hash;
        uint64_t file_size = 0;
        std::string mac_attribute_hash;
        uint64_t mac_attribute_size = 0;
        uint32_t mtime = 0;
        uint32_t ctime = 0;
        uint64_t sync_id = 0;
        uint64_t view_id = 0;  // the request's
        uint64_t uid = 0;
        uint64_t gid = 0;
        bool exec_bit = false;
        bool is_dir = false;
        int32_t file_type = 0;
        bool is_removed = false;
        std::string path;
        std::string client_id;
    };

    struct DownloadLinkInfo {
        std::string redirect_server;
        std::string host_id;
        std::string external_ip;
        int32_t external_port = 0;
        bool use_https = false;
        std::string link_id;
        std::string sharing_url;
    };

    // Criteria of a filtered listing.
    struct SearchNodeFilter {
        std::string sort_direction;  // "asc" or "desc"
        std::string file_type;       // "folder" lists folders only
        std::string keyword;
        std::string sort_by;         // "name", "mtime", "file_type", "v_file_size"
        bool list_removed = false;
        uint64_t limit = 50;
        uint64_t offset = 0;
        uint64_t version_ctime_upper_bound = 0;
        uint64_t version_ctime_lower_bound = 0;
        uint64_t version_mtime_upper_bound = 0;
        uint64_t version_mtime_lower_bound = 0;
        uint64_t version_file_size_upper_bound = 0;
        uint64_t version_file_size_lower_bound = 0;
    };

    // One backup folder to register.
    struct RegisterSessionInfo {
        uint64_t view_id = 0;
        std::string relative_path;  // inside the view
    };

    Loftra();
    ~Loftra();
    // Owns its channel for the call under way; never shared or copied.
    Loftra(const Loftra&) = delete;
    Loftra& operator=(const Loftra&) = delete;

    // ---- settings (no server contact)

    // Every field back to its default: channel, proxy and tunnel copies
    // destroyed, abort flag forgotten, error cleared.
    void Clear();
    // When set, the session is sent instead of user name and password.
    void SetSession(const std::string& session);
    // The one-time password is sent only with user name and password.
    void SetUser(const std::string& user, const std::string& password, const std::string& otp);
    void SetProxy(const ProxyInfo& proxy);
    void SetTunnel(const TunnelInfo& tunnel);
    // TLS on every channel of a request; with verifyCert the certificate must
    // verify and name `hostname`, otherwise only a non-empty `signature` is
    // compared. Desktop callers take verifyCert and hostname from
    // ConnectionInfo::GetSSLVerifyInfo.
    void SetSSL(bool useSSL, bool verifyCert, const std::string& hostname, const std::string& signature);
    // Seconds for every channel read, write and connect; 0 keeps the channel's own.
    void SetTimeout(unsigned int seconds);
    void SetServer(const std::string& address, unsigned int port);
    void SetServerVersion(int build);
    // Caller-owned; a blocked call gives up with -200 once it is not 0.
    void SetAbortFlag(int* flag);

    // ---- operations: 0, or -1 with the error set

    // Connection test (never TLS). Outputs are set only on success.
    int TestConnection(unsigned int& protocolVersion, std::string& databaseId, std::string& serverId);
    // Signs in; `session` receives the new session. With TLS on and the
    // checks before the exchange passed, `peerSignature` receives the
    // signature of the last accepted certificate, also on failure.
    int AuthSession(const AuthInfo& info, std::string& session, std::string& peerSignature);

    // Requests. Lists are appended to; on failure outputs stay untouched.
    int QueryServer(ServerInfo& info);
    int QueryUser(UserInfo& info);
    int ListNode(unsigned long long viewId, const std::string& path, bool dirsOnly, std::vector<Node>& nodes);
    int ListNode(unsigned long long viewId, const std::string& path, SearchNodeFilter filter, std::vector<Node>& nodes,
                 int& totalCount);
    int ListNode(unsigned long long viewId, unsigned long long nodeId, SearchNodeFilter filter,
                 std::vector<Node>& nodes, int& totalCount);
    int ListActivity(unsigned long long viewId, unsigned long long nodeId, unsigned long long startDate,
                     unsigned long long endDate, unsigned int interval, int tzOffset,
                     std::vector<NodeActivity>& activities);
    int ListActivity(unsigned long long viewId, const std::string& path, unsigned long long startDate,
                     unsigned long long endDate, unsigned int interval, int tzOffset,
                     std::vector<NodeActivity>& activities);
    // On success these two leave the error state as it was before the call.
    int ListVersion(unsigned long long viewId, const std::string& path, std::vector<VersionData>& versions);
    int ListVersion(unsigned long long viewId, unsigned long long nodeId, std::vector<VersionData>& versions);
    int GetDownloadLink(unsigned long long viewId, const std::string& path, DownloadLinkInfo& info);
    // `nodeId` receives the new folder's node id when the reply carries one.
    int UploadEmptyFolder(unsigned long long viewId, const std::string& path, unsigned long long& nodeId);
    int RegisterSession(const std::vector<RegisterSessionInfo>& sessions, bool markReadonly);
    int UnlinkConnection();
    int QueryBackup(unsigned long long viewId, std::vector<std::string>& relativePaths);

    // ---- queries

    Error GetLastError() const { return m_lastError; }
    std::string GetLastErrorMessage() const { return m_lastErrorMessage; }
    // Server builds 4000..4149 are too old to talk to.
    static bool IsServerVersionTooOld(int build);

    // ---- the frame, shared with the requests

    // A new, unopened channel for the configured route; the caller owns it.
    Channel* CreateChannel() const;
    // Packet header: magic, version, command, length 0 on send; the length
    // read is dropped. Channel results; -5 for a foreign magic.
    static int SendHeader(Channel& channel, unsigned char version, unsigned char command);
    static int RecvHeader(Channel& channel, unsigned char& version, unsigned char& command);
    // One section of a sectioned reply: id byte, then the value (a string
    // is a 16-bit length of at most 1023 and its bytes, cut at a zero
    // byte). -5 for another id or a longer string.
    static int RecvSection(Channel& channel, unsigned char id, unsigned char& value);
    static int RecvSection(Channel& channel, unsigned char id, unsigned int& value);
    static int RecvSection(Channel& channel, unsigned char id, std::string& value);
    // One exchange on a new channel: header and request out, reply values
    // in until one is not a keep-alive. Each value is decoded on its own.
    int RunProtocol(unsigned int command, const PObject& request, PObject& reply);
    // Switches the open plain channel to TLS with this client's checks.
    int RunEncryptProtocol(Channel& channel);
    // Session, or user name and password (and one-time password).
    void AppendAuthInfo(PObject& request) const;

    void SetError(Error code, const std::string& message);
    // Channel results: -25 → -202, -24 → -201, -5 → -301, other → -200.
    void SetChannelError(int result, const std::string& message);
    // Stream results: -6 → -100, -5 → -301, other → -200.
    void SetStreamError(int result, const std::string& message);
    // A server result code of a reply's "error" member.
    void SetProtocolError(int code, const std::string& reason);
    // The failure a reply's "error" member reports: its server code, or
    // ERROR_SERVER when it holds none (the request failed all the same).
    void SetReplyError(const PObject& error);
    void ClearError();

private:
    // Common steps of every request after the checks: builds it (with the
    // view id when `withView`), adds credentials when `account`, lets `fill`
    // add the members, runs the exchange and fails on an "error" member.
    template <typename Fill>
    int Request(const char* action, unsigned int command, bool account, bool withView, unsigned long long viewId,
                Fill fill, PObject& reply);
    // Address, credentials (when `account`) and argument checks, in order.
    int CheckRequest(bool account, bool argumentsValid);
    bool HasAuthInfo() const;
    int ListNodeFiltered(unsigned long long viewId, const PObject& where, const SearchNodeFilter& filter,
                         std::vector<Node>& nodes, int& totalCount);
    int ListActivityAt(unsigned long long viewId, const PObject& where, unsigned long long startDate,
                       unsigned long long endDate, unsigned int interval, int tzOffset,
                       std::vector<NodeActivity>& activities);
    int ListVersionAt(unsigned long long viewId, const PObject& where, std::vector<VersionData>& versions);

    std::string m_session;
    std::string m_user;
    std::string m_password;
    std::string m_otp;
    std::unique_ptr<Channel> m_channel;
    bool m_useSSL;
    bool m_verifyCert;
    std::string m_sslHostname;
    std::string m_sslSignature;
    std::string m_peerSignature;
    unsigned int m_timeout;
    std::string m_serverAddress;
    unsigned int m_serverPort;
    int m_serverVersion;
    std::unique_ptr<ProxyInfo> m_proxy;
    std::unique_ptr<TunnelInfo> m_tunnel;
    int* m_abortFlag;
    Error m_lastError;
    std::string m_lastErrorMessage;
};

#endif  // LOFTRA_PROTO_UI_H
