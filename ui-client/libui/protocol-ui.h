// The desktop application's blocking server calls: each builds its own
// server client (Loftra) from a connection record, makes one request, waits
// for the answer or the client's time-out, and returns 0 or a negative code
// of the system's error table (ErrorCodes.h). The client's own error values
// never leave this module. Every failed request logs one error line under
// "proto_ui_debug".
//
// Callers run these away from the GUI thread (behind a busy sheet, on a
// worker): they block for up to the time-out. No state is shared between
// calls, so any number may run at once on different threads.
//
// The connection test of a typed address (ProCommonTestConnect,
// ProtoProxyConnectTest) and the system's HTTP proxy (GetSysProxyInfo) live
// here too; they answer the route finder's own codes, not the system's.
#ifndef LOFTRA_LIBUI_PROTOCOL_UI_H
#define LOFTRA_LIBUI_PROTOCOL_UI_H

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "SystemDB.h"
#include "proto-ui.h"
#include "system-proxy.h"
#include "ustring.h"

class Channel;

// One share (view) of the storage server as the desktop application keeps it.
struct View {
    uint64_t view_id = 0;
    // The node of the share's root; the view id when the server gives none.
    uint64_t node_id = 0;
    // The server grants neither read-write nor read-only on the share.
    bool is_no_privilege = false;
    bool is_read_only = false;
    bool is_encryption = false;
    // Meaningful for encrypted shares: whether the share is mounted.
    bool is_mounted = false;
    ustring name;
};

// One stored version of a server file, as the restore explorer lists it.
struct VersionData {
    uint32_t index = 0;  // position in the server's list, from 1
    QString hash;
    uint64_t size = 0;
    QString mac_attribute_hash;
    uint64_t mac_attribute_size = 0;
    uint32_t mtime = 0;
    uint32_t ctime = 0;
    uint64_t sync_id = 0;
    uint64_t view_id = 0;
    uint64_t uid = 0;
    uint64_t gid = 0;
    bool exec_bit = false;
    bool is_dir = false;
    bool is_removed = false;
    QString path;
    QString link_path;  // not filled by the version listing
    QString client_id;
};
Q_DECLARE_METATYPE(VersionData)

// The UI library's signal bus: each share monitor forwards its own
// "list view done" to it.
class LibUIConnecter : public QObject {
    Q_OBJECT
public:
    static LibUIConnecter* getInstance();

signals:
    void sigListViewDone();

private:
    LibUIConnecter() = default;
};

// A share of the server's view list as a View.
View ViewFromServer(const Loftra::View& view);
// Between the server call's View and the settings database's row; the row's
// conn_id, share_version and share_priv_disabled are the caller's.
ServerView convertView(View view);
View reverseConvertView(ServerView view);

// The system error code of a client error value (Loftra::Error); 0 for 0.
int ProtoErrorToSystemCode(int client_error);

// The protocol version byte every packet header carries: 3 as it is, any
// other value rounded down to its tens.
void ProtoInitUI(int version);

// ---- login and renewal: on success `info` holds the new session and the
// signature of the certificate the client saw (empty with TLS off). 60 s.
// An empty `otp` sends none.
int ProHBGetSvrAuth(ConnectionInfo* info, const ProxyInfo& proxy, const TunnelInfo& tunnel, const std::string& otp);
// Renews `info`'s session.
int ProHBUpdateClientBySession(ConnectionInfo* info, const ProxyInfo& proxy, const TunnelInfo& tunnel,
                               const std::string& otp);

// The signature of the certificate the server at `info`'s route presents,
// read over TLS without sending anything of the account: the certificate a
// user is asked to trust, to be pinned when they do. 0, or the code of the
// failed connection (the signature then empty).
int ProHBPeekServerSignature(const ConnectionInfo& info, const ProxyInfo& proxy, const TunnelInfo& tunnel,
                             std::string* signature);

// ---- listings. Each output is emptied first, so a failure leaves nothing
// (except the version list, which is only appended to). A failure is always
// negative, also when the client kept no error value of its own (a reply
// whose error carries code 0): a failed listing is never an empty one.

// The user's shares, signing in with the account (no session).
int ProHBGetListView(std::list<View>* views, const ConnectionInfo& info, const ProxyInfo& proxy,
                     const TunnelInfo& tunnel, bool use_ssl);
// The same with the session; another thread ends it by setting *abort_flag.
int ProHBGetListViewBySession(std::list<View>* views, const ConnectionInfo& info, const ProxyInfo& proxy,
                              const TunnelInfo& tunnel, int* abort_flag);
// The names of the sub-folders of `path` ("/" for the share's root).
int ProHBGetSubFolderListBySession(std::list<ustring>* names, const ConnectionEntry& entry, uint64_t view_id,
                                   const ustring& path);
// The entries of `path`, only its sub-folders when `dirs_only`.
int ProHBGetNodeListBySession(std::vector<Loftra::Node>* nodes, const ConnectionEntry& entry, uint64_t view_id,
                              const ustring& path, bool dirs_only);
// Searched, sorted and paged listings; `total` is the server's count.
int ProHBGetNodeListBySessionWithFilter(std::vector<Loftra::Node>* nodes, int* total, const ConnectionEntry& entry,
                                        uint64_t view_id, const ustring& path,
                                        const Loftra::SearchNodeFilter& filter);
int ProHBGetNodeListBySessionWithNodeIdAndFilter(std::vector<Loftra::Node>* nodes, int* total,
                                                 const ConnectionEntry& entry, uint64_t view_id, uint64_t node_id,
                                                 const Loftra::SearchNodeFilter& filter);
// Activity counts of a node's time line, by node id or by path.
int ProHBGetActivityListBySession(std::vector<Loftra::NodeActivity>* activities, const ConnectionEntry& entry,
                                  uint64_t view_id, uint64_t node_id, uint64_t start, uint64_t end,
                                  unsigned interval, int tz_offset);
int ProHBGetActivityListBySession(std::vector<Loftra::NodeActivity>* activities, const ConnectionEntry& entry,
                                  uint64_t view_id, const ustring& path, uint64_t start, uint64_t end,
                                  unsigned interval, int tz_offset);
// Appends the stored versions of node `node_id` (node first, view second).
int ProHBGetListVersionBySessionAndNodeId(QList<VersionData>* versions, const ConnectionEntry& entry,
                                          uint64_t node_id, uint64_t view_id);

// Creates the empty folder `path` (inside the share, beginning with "/") in
// view `view_id`. `*node_id` is set to 0 first and, on success, to the new
// folder's node id (0 when the server's answer carries none).
int ProHBUploadEmptyFolder(uint64_t* node_id, const ConnectionEntry& entry, uint64_t view_id, const ustring& path);

// ---- package, registration and unlink

// The server package's version and the server's alias; needs no login.
int ProtoQueryPkgInfo(const ConnectionEntry& entry, bool use_ssl, ConnectionInfo::VersionInfo* version,
                      ustring* server_name);
// Registers one backup folder per path of view `view_id`; an empty session
// gives -6 with nothing sent. 15 s.
int ProtoRegisterSession(const ConnectionEntry& entry, uint64_t view_id, bool mark_read_only, const QStringList& paths);
// Unlinks this client; an empty session gives -6 with nothing sent. 15 s.
int ProtoUnlinkConnection(const ConnectionEntry& entry, bool use_ssl);
// Appends the relative paths of view `view_id`'s backup tasks.
int ProtoQueryBackup(QStringList* paths, const ConnectionEntry& entry, bool use_ssl, uint64_t view_id);

// Switches an open channel to TLS as `info` says; 0 or the failing step's
// code (-24, -25 for certificates). A pinned signature always applies.
int ConvertChannelToSSL(Channel& channel, const ConnectionInfo& info);

// ---- the connection test of a typed address

// The route search for info->server_name with the proxy (when use_proxy)
// and the bridge's port; on success the route is written into `info` and
// `tunnel` and 0 returned, else the finder's own negative code. `version`
// is not touched. A non-zero *abort_flag ends the search.
int ProCommonTestConnect(ConnectionInfo* info, const ProxyInfo& proxy, TunnelInfo* tunnel,
                         ConnectionInfo::VersionInfo* version, int* abort_flag);
// The same, with the outcome and the proxy setting logged (password masked).
int ProtoProxyConnectTest(ConnectionInfo* info, ProxyInfo* proxy, TunnelInfo* tunnel,
                          ConnectionInfo::VersionInfo* version, int* abort_flag);
// The system's HTTP proxy: GetSysProxyInfo in system-proxy.h.

// ---- parsers of outside text, for their tests

// The bridge's port file "data/config/rovoru-rorediz.port" of the data root
// this program runs in.
std::string BridgePortFilePath();
// The port its first line names: 1 to 65535 with blanks around, else -1.
int ParseBridgePort(const std::string& first_line);

#endif
