// The blocking server calls of the desktop application.
#include "protocol-ui.h"

#include <QFile>

#include <cerrno>
#include <fstream>
#include <unistd.h>

#include "Channel.h"
#include "ErrorCodes.h"
#include "Logger.h"
#include "Places.h"
#include "ProtoCommon.h"
#include "conn-finder.h"

namespace {

constexpr const char* kLog = "proto_ui_debug";
constexpr unsigned kTimeoutSeconds = 60;
// Registration and unlink set this shorter limit on their frames; the other calls keep the 60
// seconds that a Frame starts with.
constexpr unsigned kShortTimeoutSeconds = 15;

// What a call gives the client to prove who it is.
enum class Credentials {
    // Sends neither account nor session. SetUpClient tests the modes one by one, so this one
    // simply matches no branch and the client is left without credentials.
    None,              // the package query
    Account,           // user name, password and one-time password
    // SetUpClient hands over both the account and the session here, without looking at which of
    // them is filled. The choice between them is made inside the client.
    SessionOrAccount,  // the session when there is one, the account otherwise
    Session,           // the session alone
};

// The settings of one call on the common frame.
struct Frame {
    // The three records are held by reference, so they must outlive the frame; here each frame is
    // built and used up within one call. EntryFrame and the callers fill the struct by position,
    // so a field inserted or moved among the first six changes what those initialisers mean.
    const ConnectionInfo& info;
    const ProxyInfo& proxy;
    const TunnelInfo& tunnel;
    // This value decides whether the call uses TLS, not info.use_ssl. A caller can therefore try a
    // record with the other setting without changing the record.
    bool use_ssl;
    Credentials credentials;
    std::string otp;
    unsigned timeout = kTimeoutSeconds;
    // Registration and unlink need a session and refuse before any contact.
    bool needs_session = false;
    // Cleared by the package query alone, since that is the call which obtains the build number;
    // the others tell the client the build already on record.
    bool sends_build = true;
    // Null means the call cannot be ended early. The client gets the pointer itself, so the flag
    // has to stay alive until the request returns.
    int* abort_flag = nullptr;
};

Frame EntryFrame(const ConnectionEntry& entry, bool use_ssl, Credentials credentials)
{
    // The one-time password is left empty, and the remaining fields keep their defaults: 60
    // seconds, no session required, build sent, no abort flag. Callers adjust those afterwards.
    // The result refers into the entry, so the entry must not be a temporary that ends before the
    // frame does.
    return Frame{entry.conn_info, entry.proxy_info, entry.tunnel_info, use_ssl, credentials, std::string()};
}

// Route, TLS checks, address, credentials, server build and time-out of one
// call. ERR_AUTH when the call needs a session and there is none.
int SetUpClient(Loftra& client, const Frame& f)
{
    // The mode is the route the connection test stored in the record. It alone decides whether the
    // proxy and tunnel settings are applied: proxy_info.use_proxy is not consulted here, so a
    // filled-in proxy has no effect on a route whose mode does not call for it.
    const uint32_t mode = static_cast<uint32_t>(f.info.mode);
    if (AutoConnectResult::IsProxyConnect(mode))
        client.SetProxy(f.proxy);
    if (AutoConnectResult::IsTunnelConnect(mode))
        client.SetTunnel(f.tunnel);
    // The one way this function fails. Callers that leave needs_session false may ignore the
    // result; those that set it must test it, because on this return the server address, TLS
    // settings and credentials have not been given to the client.
    if (f.needs_session && f.info.session.empty())
        return ERR_AUTH;
    // Whether to verify, and against which host name, comes from the record. The pinned signature
    // is passed along in either case, so a certificate accepted by the user is still compared when
    // verification is off.
    bool verify = false;
    ustring host;
    f.info.GetSSLVerifyInfo(verify, host);
    client.SetSSL(f.use_ssl, verify, host.c_str(), f.info.ssl_signature.c_str());
    client.SetServer(f.info.server_ip.c_str(), static_cast<unsigned>(f.info.server_port));
    if (f.credentials == Credentials::Account || f.credentials == Credentials::SessionOrAccount)
        client.SetUser(f.info.username.c_str(), f.info.password.c_str(), f.otp);
    if (f.credentials == Credentials::Session || f.credentials == Credentials::SessionOrAccount)
        client.SetSession(f.info.session.c_str());
    if (f.sends_build)
        client.SetServerVersion(f.info.version_info.build_number);
    client.SetTimeout(f.timeout);
    if (f.abort_flag != nullptr)
        client.SetAbortFlag(f.abort_flag);
    return 0;
}

// The code a failed request returns. A client that failed without keeping
// an error value (a server error carrying code 0) still failed: a bare
// system error, never 0.
int FailureCode(const Loftra& client)
{
    // Translation comes first and the zero check second, so a failed request whose client reports
    // ERROR_NONE ends as ERR_SYSTEM. Callers test for a negative result or for non-zero, and a 0
    // here would read as success.
    const int code = ProtoErrorToSystemCode(client.GetLastError());
    return code != 0 ? code : ERR_SYSTEM;
}

// The failure of a "ProHB" call: its line, then its code.
int Failed(const Loftra& client, const char* call)
{
    LF_ERROR(kLog, "%s: %s.", call, client.GetLastErrorMessage().c_str());
    return FailureCode(client);
}

// Like Failed, with an id in the log line to tell apart calls that differ only in their target.
// The listings pass the view id; the version listing passes the node id.
int FailedAt(const Loftra& client, const char* call, uint64_t id)
{
    // The cast matches %llu, since uint64_t is not unsigned long long on every platform.
    LF_ERROR(kLog, "%s: (%llu) %s.", call, static_cast<unsigned long long>(id), client.GetLastErrorMessage().c_str());
    return FailureCode(client);
}

// The failure of a "Proto" call, with the client's own value.
int FailedProto(const Loftra& client, const char* request)
{
    LF_ERROR(kLog, "Loftra::%s Failed: %s (%d)", request, client.GetLastErrorMessage().c_str(),
             static_cast<int>(client.GetLastError()));
    return FailureCode(client);
}

// The common body of log-in and renewal. An empty `renew` asks for a fresh session, otherwise it
// names the session to renew; the account is given to the client in both cases. The record is
// written only after the server has accepted, so a failed attempt leaves the old session and pin
// as they were.
int Login(const char* call, ConnectionInfo* info, const ProxyInfo& proxy, const TunnelInfo& tunnel,
          const std::string& otp, const std::string& renew)
{
    Loftra client;
    // The frame refers to *info itself. SetUpClient therefore has to read the record before the
    // new session and signature are stored into it below.
    Frame f{*info, proxy, tunnel, info->use_ssl, Credentials::Account, otp};
    SetUpClient(client, f);
    Loftra::AuthInfo auth;
    auth.client = info->computer_name.c_str();
    auth.renew_session = renew;
    std::string session;
    std::string signature;
    if (client.AuthSession(auth, session, signature) < 0)
        return Failed(client, call);
    // Session and signature are replaced together, so the pin in the record belongs to the
    // certificate seen when this session was issued.
    info->session = ustring(session);
    // With TLS off there is no certificate: no pin may stay behind.
    info->ssl_signature = ustring(info->use_ssl ? signature : std::string());
    return 0;
}

// The share listing behind both the account and the session variant; the frame carries all that
// differs between them. The list is emptied before the request and filled only after it succeeded,
// so on failure the caller holds an empty list together with a negative code.
int ListView(const char* call, std::list<View>* views, const Frame& f)
{
    views->clear();
    Loftra client;
    SetUpClient(client, f);
    Loftra::UserInfo user;
    if (client.QueryUser(user) < 0)
        return Failed(client, call);
    for (const Loftra::View& view : user.views)
        views->push_back(ViewFromServer(view));
    return 0;
}

// Takes the length from the string instead of stopping at a NUL. Bytes that are not valid UTF-8
// become replacement characters, so such text does not convert back to the same bytes.
QString Text(const std::string& utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The bridge's control port, or -1 (logged) when its file is missing or unusable.
int ReadBridgePort()
{
    const std::string path = BridgePortFilePath();
    // Tested separately from the open below so that the log tells a missing file from one that
    // exists but cannot be read.
    if (access(path.c_str(), F_OK) != 0) {
        LF_ERROR(kLog, "Pontd port file not found");
        return -1;
    }
    std::ifstream file(path);
    if (!file.is_open()) {
        LF_ERROR(kLog, "Open port file failed");
        return -1;
    }
    // A port is a few digits: a longer first line is invalid whatever follows.
    std::string line(64, '\0');
    // Reads at most 63 characters and a terminating NUL into the 64-byte buffer. A longer line
    // sets the stream's fail bit, which is not checked, and its first 63 characters go on to the
    // parser.
    file.getline(&line[0], static_cast<std::streamsize>(line.size()));
    // Cuts the buffer at the first NUL. Without this the string would keep its full 64 bytes, and
    // the padding after a port such as 8080 would reach the parser as part of the text.
    line.resize(static_cast<size_t>(std::char_traits<char>::length(line.c_str())));
    const int port = ParseBridgePort(line);
    if (port < 0)
        LF_ERROR(kLog, "Invalid port file content: '%s'", line.c_str());
    return port;
}

// Lets the route finder poll a caller's integer. The pointer is read anew at each question, so a
// value set while the search runs is noticed at the finder's next poll; a null pointer means the
// search is never aborted from here.
class FlagAborter : public Aborter {
public:
    explicit FlagAborter(int* flag) : flag_(flag) {}
    bool ShouldAbort() override { return flag_ != nullptr && *flag_ != 0; }

private:
    int* flag_;
};

// The proxy password as a log line shows it.
const char* Masked(const std::string& password)
{
    return password.empty() ? "" : "***";
}

}  // namespace

LibUIConnecter* LibUIConnecter::getInstance()
{
    // Created on the first call, with initialisation that C++ guarantees to happen once even when
    // threads race for it. The object is never deleted, so the pointer stays valid through program
    // exit. As a QObject it belongs to the thread that made the first call, which matters for
    // queued connections to it.
    static LibUIConnecter* const instance = new LibUIConnecter();
    return instance;
}

// Turns the server's numeric privilege into two flags: 2 sets neither, 1 sets is_read_only, and
// any other value, such as 0 or 3, sets is_no_privilege. An unknown value thus grants nothing.
View ViewFromServer(const Loftra::View& view)
{
    View out;
    out.view_id = view.view_id;
    // A share with view id 7 and node id 0 gets node id 7, so later calls by node id have a usable
    // root.
    out.node_id = view.node_id != 0 ? view.node_id : view.view_id;
    out.is_no_privilege = view.privilege != 2 && view.privilege != 1;
    out.is_read_only = view.privilege == 1;
    out.is_encryption = view.is_encryption;
    out.is_mounted = view.is_mounted;
    out.name = ustring(view.name);
    return out;
}

// The inverse of reverseConvertView for the fields both types share.
ServerView convertView(View view)
{
    ServerView out;
    out.view_id = view.view_id;
    out.node_id = view.node_id;
    out.name = view.name.c_str();
    out.is_encryption = view.is_encryption;
    out.is_mount = view.is_mounted;
    // The no-privilege flag is tested first and wins if both flags are set. The row receives 0, 1
    // or 2 and nothing else, so an unknown server privilege that ViewFromServer turned into "none"
    // is stored as 0.
    out.privilege = view.is_no_privilege ? 0 : (view.is_read_only ? 1 : 2);
    return out;
}

// Rebuilds the flags from the stored number: 0 gives no privilege, 1 read-only, 2 neither flag.
// With the values convertView writes, a share passes through the database and back without losing
// its access flags.
View reverseConvertView(ServerView view)
{
    View out;
    out.view_id = view.view_id;
    out.node_id = view.node_id;
    out.name = ustring(view.name);
    out.is_encryption = view.is_encryption;
    out.is_mounted = view.is_mount;
    out.is_no_privilege = view.privilege == 0;
    out.is_read_only = view.privilege == 1;
    return out;
}

int ProtoErrorToSystemCode(int client_error)
{
    // Exact values are matched before the class bits further down, so a value with its own case
    // keeps its specific code even when its class would give a more general one. Several client
    // values share a system code, so the mapping cannot be reversed.
    switch (client_error) {
    case Loftra::ERROR_NONE: return 0;
    case Loftra::ERROR_INVALID: return ERR_INVALID_ARG;
    case Loftra::ERROR_CHANNEL: return ERR_IO;
    case Loftra::ERROR_SSL_VERIFY: return ERR_SSL_VERIFY;
    case Loftra::ERROR_SSL_SIGNATURE: return ERR_SSL_CERT_CHANGED;
    case Loftra::ERROR_IP_NOT_ALLOWED: return ERR_IP_NOT_ALLOWED;
    case Loftra::ERROR_VERSION:
    case Loftra::ERROR_PROTOCOL:
    case Loftra::ERROR_VERSION_1:
    case Loftra::ERROR_VERSION_2: return ERR_INCOMPATIBLE;
    case Loftra::ERROR_SERVER:
    case Loftra::ERROR_SERVER_SYSTEM: return ERR_SYSTEM;
    case Loftra::ERROR_VIEW:
    case Loftra::ERROR_VIEW_INVALID:
    case Loftra::ERROR_VIEW_PATH: return ERR_VIEW_INVALID;
    case Loftra::ERROR_NO_PERMISSION: return ERR_NO_PERMISSION;
    case Loftra::ERROR_READ_ONLY: return ERR_READ_ONLY;
    case Loftra::ERROR_NO_ACCESS: return ERR_NO_ACCESS;
    case Loftra::ERROR_NO_ACCESS_PERM: return ERR_NO_ACCESS_PERMISSION;
    case Loftra::ERROR_AUTH:
    case Loftra::ERROR_AUTH_1:
    case Loftra::ERROR_AUTH_FAILED: return ERR_AUTH;
    case Loftra::ERROR_USER:
    case Loftra::ERROR_INVALID_USER: return ERR_INVALID_USER;
    case Loftra::ERROR_USER_DISABLED:
    case Loftra::ERROR_USER_DISABLED_2: return ERR_HBM_DISABLED;
    case Loftra::ERROR_HOME_DISABLED: return ERR_HOME_DISABLED;
    case Loftra::ERROR_PASSWORD: return ERR_PASSWORD_MISMATCH;
    case Loftra::ERROR_MAX_TRIES: return ERR_MAX_TRIES;
    case Loftra::ERROR_OTP_REQUIRED: return ERR_OTP_REQUIRED;
    case Loftra::ERROR_OTP_INVALID: return ERR_INVALID_OTP;
    case Loftra::ERROR_OTP_ENFORCED: return ERR_OTP_ENFORCED;
    case Loftra::ERROR_PASSWORD_EXPIRED: return ERR_PASSWORD_EXPIRED;
    case Loftra::ERROR_NO_PRIVILEGE: return ERR_NO_PRIVILEGE;
    case Loftra::ERROR_USER_INFO: return ERR_USER_INFO_UNAVAILABLE;
    case Loftra::ERROR_QUOTA: return ERR_QUOTA;
    case Loftra::ERROR_DISK_FULL: return ERR_DISK_FULL;
    case Loftra::ERROR_CONFLICT: return ERR_EVENT_CONFLICT;
    case Loftra::ERROR_SHARE_QUOTA: return ERR_SHARE_QUOTA;
    default: break;
    }
    // Any other value by its class bits.
    switch (static_cast<unsigned>(client_error) & 0xF000u) {
    case 0x1000u: return ERR_INVALID_USER;
    case 0x2000u: return ERR_AUTH;
    case 0x3000u: return ERR_VIEW_INVALID;
    case 0x5000u: return ERR_INCOMPATIBLE;
    default: return ERR_SYSTEM;
    }
}

void ProtoInitUI(int version)
{
    // Integer division drops the last digit, so 62 becomes 60. The value 3 is singled out because
    // the same rounding would turn it into 0.
    ProtoInit(static_cast<uint8_t>(version == 3 ? 3 : version / 10 * 10));
}

int ProHBGetSvrAuth(ConnectionInfo* info, const ProxyInfo& proxy, const TunnelInfo& tunnel, const std::string& otp)
{
    return Login("ProHBGetSvrAuth", info, proxy, tunnel, otp, std::string());
}

int ProHBUpdateClientBySession(ConnectionInfo* info, const ProxyInfo& proxy, const TunnelInfo& tunnel,
                               const std::string& otp)
{
    // The old session is copied into a string of its own before Login runs, so it survives Login
    // overwriting info->session with the new one.
    return Login("ProHBUpdateClientBySession", info, proxy, tunnel, otp, info->session.c_str());
}

int ProHBPeekServerSignature(const ConnectionInfo& info, const ProxyInfo& proxy, const TunnelInfo& tunnel,
                             std::string* signature)
{
    signature->clear();
    // A log-in over TLS that neither verifies nor pins: the client reads the
    // certificate and refuses to send the account, which is all we want.
    ConnectionInfo peek = info;
    // All changes are made to the copy; the caller's record keeps its own TLS setting, pin and
    // account.
    peek.use_ssl = true;
    peek.ssl_allow_untrust = true;
    // A pin left in place would make the client refuse a changed certificate, and a changed
    // certificate is the very case in which the user has to be shown the new one.
    peek.ssl_signature.clear();
    // Nothing secret to leak even so.
    peek.username = "-";
    // The password and session are emptied in addition to the replaced user name. The Account mode
    // used below would not pass the session on anyway.
    peek.password.clear();
    peek.session.clear();
    Loftra client;
    SetUpClient(client, Frame{peek, proxy, tunnel, true, Credentials::Account, std::string()});
    Loftra::AuthInfo auth;
    auth.client = peek.computer_name.empty() ? std::string("-") : peek.computer_name.c_str();
    std::string session;
    std::string seen;
    // The return value is ignored on purpose, because the log-in is expected to be refused even
    // when the certificate was read. Whether `seen` was filled is the only measure of success.
    client.AuthSession(auth, session, seen);
    if (seen.empty())
        return Failed(client, "ProHBPeekServerSignature");
    *signature = seen;
    return 0;
}

int ProHBGetListView(std::list<View>* views, const ConnectionInfo& info, const ProxyInfo& proxy,
                     const TunnelInfo& tunnel, bool use_ssl)
{
    // Signs in with the account and leaves the record's session out, so it works before a session
    // exists. TLS follows the argument, not the record.
    return ListView("ProHBGetListView", views, Frame{info, proxy, tunnel, use_ssl, Credentials::Account, ""});
}

int ProHBGetListViewBySession(std::list<View>* views, const ConnectionInfo& info, const ProxyInfo& proxy,
                              const TunnelInfo& tunnel, int* abort_flag)
{
    Frame f{info, proxy, tunnel, info.use_ssl, Credentials::SessionOrAccount, ""};
    // The only call here that passes an abort flag on to the server client.
    f.abort_flag = abort_flag;
    return ListView("ProHBGetListViewBySession", views, f);
}

int ProHBGetSubFolderListBySession(std::list<ustring>* names, const ConnectionEntry& entry, uint64_t view_id,
                                   const ustring& path)
{
    names->clear();
    Loftra client;
    SetUpClient(client, EntryFrame(entry, entry.conn_info.use_ssl, Credentials::SessionOrAccount));
    std::vector<Loftra::Node> nodes;
    // The client fills a local vector, and names are copied only after success, so a failed
    // request needs no second clearing of the output.
    if (client.ListNode(view_id, path.c_str(), true, nodes) < 0)
        return Failed(client, "ProHBGetSubFolderListBySession");
    for (const Loftra::Node& node : nodes)
        names->push_back(ustring(node.name));
    return 0;
}

int ProHBGetNodeListBySession(std::vector<Loftra::Node>* nodes, const ConnectionEntry& entry, uint64_t view_id,
                              const ustring& path, bool dirs_only)
{
    nodes->clear();
    Loftra client;
    SetUpClient(client, EntryFrame(entry, entry.conn_info.use_ssl, Credentials::SessionOrAccount));
    // The client writes straight into the caller's vector. It is emptied again on failure so that
    // entries received before the error are not taken for a complete listing.
    if (client.ListNode(view_id, path.c_str(), dirs_only, *nodes) < 0) {
        nodes->clear();
        return FailedAt(client, "ProHBGetNodeListBySession", view_id);
    }
    return 0;
}

int ProHBGetNodeListBySessionWithFilter(std::vector<Loftra::Node>* nodes, int* total, const ConnectionEntry& entry,
                                        uint64_t view_id, const ustring& path,
                                        const Loftra::SearchNodeFilter& filter)
{
    nodes->clear();
    Loftra client;
    SetUpClient(client, EntryFrame(entry, entry.conn_info.use_ssl, Credentials::SessionOrAccount));
    // The count goes directly into the caller's variable and is neither preset nor reset here, so
    // `total` is meaningful only when 0 is returned.
    if (client.ListNode(view_id, path.c_str(), filter, *nodes, *total) < 0) {
        nodes->clear();
        return FailedAt(client, "ProHBGetNodeListBySessionWithFilter", view_id);
    }
    return 0;
}

int ProHBGetNodeListBySessionWithNodeIdAndFilter(std::vector<Loftra::Node>* nodes, int* total,
                                                 const ConnectionEntry& entry, uint64_t view_id, uint64_t node_id,
                                                 const Loftra::SearchNodeFilter& filter)
{
    nodes->clear();
    Loftra client;
    SetUpClient(client, EntryFrame(entry, entry.conn_info.use_ssl, Credentials::SessionOrAccount));
    // The same search as the path variant, with the folder named by node id instead of path.
    if (client.ListNode(view_id, node_id, filter, *nodes, *total) < 0) {
        nodes->clear();
        return FailedAt(client, "ProHBGetNodeListBySessionWithNodeIdAndFilter", view_id);
    }
    return 0;
}

int ProHBGetActivityListBySession(std::vector<Loftra::NodeActivity>* activities, const ConnectionEntry& entry,
                                  uint64_t view_id, uint64_t node_id, uint64_t start, uint64_t end,
                                  unsigned interval, int tz_offset)
{
    activities->clear();
    Loftra client;
    SetUpClient(client, EntryFrame(entry, entry.conn_info.use_ssl, Credentials::SessionOrAccount));
    // The node id selects the time line here; the overload below does the same by path. Partial
    // results are dropped on failure in both.
    if (client.ListActivity(view_id, node_id, start, end, interval, tz_offset, *activities) < 0) {
        activities->clear();
        return FailedAt(client, "ProHBGetActivityListBySession", view_id);
    }
    return 0;
}

int ProHBGetActivityListBySession(std::vector<Loftra::NodeActivity>* activities, const ConnectionEntry& entry,
                                  uint64_t view_id, const ustring& path, uint64_t start, uint64_t end,
                                  unsigned interval, int tz_offset)
{
    activities->clear();
    Loftra client;
    SetUpClient(client, EntryFrame(entry, entry.conn_info.use_ssl, Credentials::SessionOrAccount));
    if (client.ListActivity(view_id, path.c_str(), start, end, interval, tz_offset, *activities) < 0) {
        activities->clear();
        return FailedAt(client, "ProHBGetActivityListBySession", view_id);
    }
    return 0;
}

int ProHBGetListVersionBySessionAndNodeId(QList<VersionData>* versions, const ConnectionEntry& entry,
                                          uint64_t node_id, uint64_t view_id)
{
    // The output is not emptied first, unlike in the other listings: calling twice with the same
    // list adds the versions again. Since nothing is appended before the request has succeeded, a
    // failure leaves the list as it was.
    Loftra client;
    SetUpClient(client, EntryFrame(entry, entry.conn_info.use_ssl, Credentials::SessionOrAccount));
    std::vector<Loftra::VersionData> listed;
    // The client takes the view first and the node second, the reverse of this function's own
    // parameters. Both are 64-bit integers, so the compiler would not notice a swap.
    if (client.ListVersion(view_id, node_id, listed) < 0)
        return FailedAt(client, "ProHBGetListVersionBySessionAndNodeId", node_id);
    for (const Loftra::VersionData& v : listed) {
        VersionData out;
        out.index = static_cast<uint32_t>(v.index);
        out.hash = Text(v.file_hash);
        out.size = v.file_size;
        out.mac_attribute_hash = Text(v.mac_attribute_hash);
        out.mac_attribute_size = v.mac_attribute_size;
        out.mtime = v.mtime;
        out.ctime = v.ctime;
        out.sync_id = v.sync_id;
        out.view_id = v.view_id;
        out.uid = v.uid;
        out.gid = v.gid;
        out.exec_bit = v.exec_bit;
        out.is_dir = v.is_dir;
        out.is_removed = v.is_removed;
        out.path = Text(v.path);
        out.client_id = Text(v.client_id);
        versions->append(out);
    }
    return 0;
}

int ProHBUploadEmptyFolder(uint64_t* node_id, const ConnectionEntry& entry, uint64_t view_id, const ustring& path)
{
    *node_id = 0;
    Loftra client;
    SetUpClient(client, EntryFrame(entry, entry.conn_info.use_ssl, Credentials::SessionOrAccount));
    // The client writes to a local, so the caller's id stays 0 on failure whatever the client put
    // there.
    unsigned long long created = 0;
    if (client.UploadEmptyFolder(view_id, path.c_str(), created) < 0)
        return Failed(client, "ProHBUploadEmptyFolder");
    *node_id = created;
    return 0;
}

int ProtoQueryPkgInfo(const ConnectionEntry& entry, bool use_ssl, ConnectionInfo::VersionInfo* version,
                      ustring* server_name)
{
    Loftra client;
    Frame f = EntryFrame(entry, use_ssl, Credentials::None);
    // This call is how the record learns the server's build, so no earlier number is sent with the
    // question.
    f.sends_build = false;
    SetUpClient(client, f);
    Loftra::ServerInfo info;
    if (client.QueryServer(info) < 0)
        return FailedProto(client, "QueryServer");
    // Both outputs are written only after the query succeeded; a failed query leaves the caller's
    // version and server name as they were.
    version->major = static_cast<int32_t>(info.package_major);
    version->minor = static_cast<int32_t>(info.package_minor);
    version->build_number = static_cast<int32_t>(info.package_build);
    *server_name = ustring(info.server_alias);
    LF_DEBUG(kLog, "ProCommonTestConnect: Get majrVersion:[%d] minorVersion:[%d] buildNumber:[%ld]", version->major,
             version->minor, static_cast<long>(version->build_number));
    return 0;
}

int ProtoRegisterSession(const ConnectionEntry& entry, uint64_t view_id, bool mark_read_only, const QStringList& paths)
{
    Loftra client;
    Frame f = EntryFrame(entry, entry.conn_info.use_ssl, Credentials::Session);
    f.needs_session = true;
    f.timeout = kShortTimeoutSeconds;
    if (SetUpClient(client, f) != 0)
        return ERR_AUTH;
    // All paths travel in one request, so there is a single outcome for the whole list and no
    // report of which path failed. The read-only mark likewise applies to the request as a whole.
    std::vector<Loftra::RegisterSessionInfo> sessions;
    for (const QString& path : paths) {
        Loftra::RegisterSessionInfo one;
        one.view_id = view_id;
        one.relative_path = path.toStdString();
        sessions.push_back(one);
    }
    if (client.RegisterSession(sessions, mark_read_only) < 0)
        return FailedProto(client, "RegisterSession");
    return 0;
}

int ProtoUnlinkConnection(const ConnectionEntry& entry, bool use_ssl)
{
    // Uses the session alone, so the account is not available as a fallback. Only the server is
    // told here; the local records of the connection are left for the caller to remove.
    Loftra client;
    Frame f = EntryFrame(entry, use_ssl, Credentials::Session);
    f.needs_session = true;
    f.timeout = kShortTimeoutSeconds;
    if (SetUpClient(client, f) != 0)
        return ERR_AUTH;
    if (client.UnlinkConnection() < 0)
        return FailedProto(client, "UnlinkConnection");
    return 0;
}

int ProtoQueryBackup(QStringList* paths, const ConnectionEntry& entry, bool use_ssl, uint64_t view_id)
{
    Loftra client;
    // Session only, but without needs_session: an empty session does not stop this call before it
    // contacts the server, as it does for registration and unlink.
    SetUpClient(client, EntryFrame(entry, use_ssl, Credentials::Session));
    std::vector<std::string> listed;
    if (client.QueryBackup(view_id, listed) < 0)
        return FailedProto(client, "QueryBackup");
    // Reached only on success, and it appends: paths already in the caller's list stay in front of
    // the new ones.
    for (const std::string& path : listed)
        paths->append(Text(path));
    return 0;
}

int ConvertChannelToSSL(Channel& channel, const ConnectionInfo& info)
{
    int rc = 0;
    // Protocol 60 and later use the second form of the request, which carries a version and the
    // connection record; 59 and earlier use the plain one. The request has to go out before the
    // conversion, while the channel is still unencrypted.
    if (info.protocol_ver > 59) {
        SSLServiceReq request;
        request.major = 7;
        rc = ProtoWriteSSLServiceRequest2(channel, request, info);
    } else {
        rc = ProtoWriteSSLServiceRequest(channel);
    }
    if (rc != 0) {
        LF_ERROR(kLog, "Request SSL channel failed");
        return rc;
    }
    // The checks must be set before ConvertToSSLChannel, since they govern the handshake it
    // performs. Without verification an untrusted certificate is allowed and no host name is set.
    bool verify = false;
    ustring host;
    info.GetSSLVerifyInfo(verify, host);
    channel.SetAllowUntrust(!verify);
    if (verify)
        channel.SetSSLHostname(host);
    // A pinned certificate is the check of an unverified channel: the server
    // client refuses a changed one, and so must these channels.
    if (!info.ssl_signature.empty())
        channel.SetSSLSignature(info.ssl_signature);
    // If this fails, the switch request has already been written, so the channel is not back in
    // the state in which the caller passed it in.
    rc = channel.ConvertToSSLChannel(false);
    if (rc != 0) {
        LF_ERROR(kLog, "Convert to SSL channel failed");
        return rc;
    }
    return 0;
}

std::string BridgePortFilePath()
{
    // Beside the data of the bundle this program runs from.
    const std::string data = DataFolderPath();
    return data.empty() ? "" : data + "/config/rovoru-rorediz.port";
}

int ParseBridgePort(const std::string& first_line)
{
    // Blanks are trimmed before the number is read. A result of 0 or less becomes -1, so callers
    // have one value to test for an unusable port.
    const int port = PortNumber(TrimmedText(first_line));
    return port > 0 ? port : -1;
}

int ProCommonTestConnect(ConnectionInfo* info, const ProxyInfo& proxy, TunnelInfo* tunnel,
                         ConnectionInfo::VersionInfo* /*version*/, int* abort_flag)
{
    // The finder searches by server_name and yields the address, port and mode that SetUpClient
    // later reads from the same record. Record and tunnel are written only after success, so a
    // failed or aborted test leaves the previous route in place.
    ConnectionFinder finder;
    AutoConnectResult result;
    FlagAborter aborter(abort_flag);
    if (proxy.use_proxy)
        finder.SetProxy(proxy);
    // A missing or unusable port file does not end the test: ReadBridgePort then gives -1 and the
    // search goes on with that.
    finder.SetPontdPort(ReadBridgePort());
    finder.SetAborter(&aborter);
    if (finder.FindConnection(info->server_name.c_str(), result) != 0) {
        LF_ERROR(kLog, "ProCommonTestConnect: Fail to FindConnection '%s'", finder.GetLastErrorMessage().c_str());
        const int code = finder.GetLastError();
        // A search that failed is never a route found.
        return code < 0 ? code : static_cast<int>(ConnectionFinder::ERROR_CONNECT);
    }
    *tunnel = finder.GetTunnel();
    info->server_ip = ustring(result.ip);
    info->server_port = static_cast<int32_t>(result.port);
    // The method is stored as the mode that later decides between proxy, tunnel and neither. The
    // protocol version stored next to it selects the TLS request form in ConvertChannelToSSL.
    info->mode = static_cast<int32_t>(result.method);
    info->protocol_ver = static_cast<int32_t>(result.proto_version);
    info->hb_id = ustring(result.database_id);
    LF_DEBUG(kLog, "ProCommonTestConnect: get HBID %s", info->hb_id.c_str());
    return 0;
}

int ProtoProxyConnectTest(ConnectionInfo* info, ProxyInfo* proxy, TunnelInfo* tunnel,
                          ConnectionInfo::VersionInfo* version, int* abort_flag)
{
    // Adds only logging: the result and everything written to `info` and `tunnel` come unchanged
    // from ProCommonTestConnect.
    const int result = ProCommonTestConnect(info, *proxy, tunnel, version, abort_flag);
    if (result >= 0) {
        // Masked prints asterisks for a password that is set and nothing for an empty one, so the
        // log shows whether one was configured without revealing it or its length.
        LF_DEBUG(kLog, "Test connect result: %d, proxy_ip = '%s:%d', user='%s:%s', use_proxy/use_sys_proxy = '%d,%d'",
                 result, proxy->proxy_ip.c_str(), proxy->proxy_port, proxy->user_name.c_str(),
                 Masked(proxy->password), proxy->use_proxy ? 1 : 0, proxy->use_sys_proxy ? 1 : 0);
    } else {
        LF_DEBUG(kLog, "Test connect failed: proxy_ip = '%s:%d', user='%s:%s', use_proxy/use_sys_proxy = '%d,%d'",
                 proxy->proxy_ip.c_str(), proxy->proxy_port, proxy->user_name.c_str(), Masked(proxy->password),
                 proxy->use_proxy ? 1 : 0, proxy->use_sys_proxy ? 1 : 0);
    }
    return result;
}
