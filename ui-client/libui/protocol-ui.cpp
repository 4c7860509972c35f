// The blocking server calls of the desktop application.
#include "protocol-ui.h"

#include "ErrorCodes.h"
#include "Logger.h"

namespace {

constexpr const char* kLog = "proto_ui_debug";
constexpr unsigned kTimeoutSeconds = 60;

// Route, TLS checks, address, credentials, server build and time-out of one
// call, from the connection record.
void SetUpClient(Loftra& client, const ConnectionEntry& entry)
{
    const ConnectionInfo& info = entry.conn_info;
    const uint32_t mode = static_cast<uint32_t>(info.mode);
    if (AutoConnectResult::IsProxyConnect(mode))
        client.SetProxy(entry.proxy_info);
    if (AutoConnectResult::IsTunnelConnect(mode))
        client.SetTunnel(entry.tunnel_info);
    bool verify = false;
    ustring host;
    info.GetSSLVerifyInfo(verify, host);
    client.SetSSL(info.use_ssl, verify, host.c_str(), info.ssl_signature.c_str());
    client.SetServer(info.server_ip.c_str(), static_cast<unsigned>(info.server_port));
    // The client sends the session when there is one, the account otherwise.
    client.SetUser(info.username.c_str(), info.password.c_str(), "");
    client.SetSession(info.session.c_str());
    client.SetServerVersion(info.version_info.build_number);
    client.SetTimeout(kTimeoutSeconds);
}

// The code a failed request returns. A client that failed without keeping
// an error value still failed: a bare system error, never 0.
int FailureCode(const Loftra& client)
{
    const int code = ProtoErrorToSystemCode(client.GetLastError());
    return code != 0 ? code : ERR_SYSTEM;
}

}  // namespace

View ViewFromServer(const Loftra::View& view)
{
    View out;
    out.view_id = view.view_id;
    out.node_id = view.node_id != 0 ? view.node_id : view.view_id;
    out.is_no_privilege = view.privilege != 2 && view.privilege != 1;
    out.is_read_only = view.privilege == 1;
    out.is_encryption = view.is_encryption;
    out.is_mounted = view.is_mounted;
    out.name = ustring(view.name);
    return out;
}

int ProtoErrorToSystemCode(int client_error)
{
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

int ProHBGetNodeListBySession(std::vector<Loftra::Node>* nodes, const ConnectionEntry& entry, uint64_t view_id,
                              const ustring& path, bool dirs_only)
{
    nodes->clear();
    Loftra client;
    SetUpClient(client, entry);
    if (client.ListNode(view_id, path.c_str(), dirs_only, *nodes) < 0) {
        LF_ERROR(kLog, "ProHBGetNodeListBySession: (%llu) %s.", static_cast<unsigned long long>(view_id),
                 client.GetLastErrorMessage().c_str());
        nodes->clear();
        return FailureCode(client);
    }
    return 0;
}

int ProHBUploadEmptyFolder(uint64_t* node_id, const ConnectionEntry& entry, uint64_t view_id, const ustring& path)
{
    *node_id = 0;
    Loftra client;
    SetUpClient(client, entry);
    unsigned long long created = 0;
    if (client.UploadEmptyFolder(view_id, path.c_str(), created) < 0) {
        LF_ERROR(kLog, "ProHBUploadEmptyFolder: %s.", client.GetLastErrorMessage().c_str());
        return FailureCode(client);
    }
    *node_id = created;
    return 0;
}
