// The wizard's server operations and the texts of the server's error codes.
//
// Each operation runs one request of the desktop's server calls on Qt's
// global thread pool while a modal sheet (a busy notice under a mask) runs
// its local event loop over the window: the window keeps painting, the
// sheet keeps the user from starting a second request, and the operation
// returns only once the request has ended, so the worker never outlives the
// objects it writes.
#include <QColor>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QtConcurrentRun>

#include <utility>

#include <openssl/crypto.h>

#include "ErrorCodes.h"
#include "Logger.h"
#include "ProtoCommon.h"
#include "conn-finder.h"
#include "proto-ui.h"
#include "str-table.h"
#include "system-settings.h"
#include "vant-input-sheet.h"
#include "vant-mask.h"
#include "vant-message-sheet.h"
#include "wizard.h"

// Marks a Wizard window as busy with an operation for the scope's life, so
// that a close arriving meanwhile waits for the operation's end.
class WizardOperationScope {
public:
    explicit WizardOperationScope(QWidget* parent)
        : m_wizard(parent != nullptr ? qobject_cast<Wizard*>(parent->window()) : nullptr)
    {
        if (m_wizard != nullptr) m_wizard->beginOperation();
    }
    ~WizardOperationScope()
    {
        if (m_wizard != nullptr) m_wizard->endOperation();
    }
    WizardOperationScope(const WizardOperationScope&) = delete;
    WizardOperationScope& operator=(const WizardOperationScope&) = delete;

private:
    QPointer<Wizard> m_wizard;
};

namespace {

const char kComponent[] = "wizard_debug";

constexpr int kTextAppName = 182;
constexpr int kTextTesting = 252;
constexpr int kTextChecking = 176;
constexpr int kTextUnlinking = 107;
constexpr int kTextBadConnection = 20;
constexpr int kTextComputerName = 69;
constexpr int kTextUserField = 101;
constexpr int kTextServerField = 259;
constexpr int kTextFieldMissing = 274;
constexpr int kTextUpgradeServer = 250;
constexpr int kTextRelayOffer = 195;
constexpr int kTextOk = 146;
constexpr int kTextNotNow = 240;

const QColor kMaskColour(0, 0, 0, 20);

QString Text(int id) { return StrTable::LoadStr(id); }

void Warn(const QString& text, QWidget* parent) { showWarningMsg(Text(kTextAppName), text, parent); }

// How the request's end ends the sheet; both leave its event loop.
enum class SheetEnd { Hide, Quit };

// Runs `request` (returning int) behind a busy notice with `text` over
// `parent`, masked over `maskOver`; returns the request's result.
template <typename Request>
int RunBehindSheet(QWidget* parent, const QString& text, QWidget* maskOver, SheetEnd end, Request request)
{
    WizardOperationScope scope(parent);
    QFutureWatcher<int> watcher;
    VantMessageSheet sheet(VantMessageSheet::Notice, text, parent);
    VantMask::createMask(&sheet, maskOver, kMaskColour);
    const QMetaObject::Connection ended =
        end == SheetEnd::Quit
            ? QObject::connect(&watcher, &QFutureWatcherBase::finished, &sheet, &VantMessageSheet::quit)
            : QObject::connect(&watcher, &QFutureWatcherBase::finished, &sheet, &QWidget::hide);
    // A request that ends before the sheet's loop starts is still seen: the
    // watcher's notice is queued to that loop.
    watcher.setFuture(QtConcurrent::run([request = std::move(request)]() mutable {
        const int result = request();
        // The request may have spoken TLS: OpenSSL's per-thread state of this
        // pool thread goes now, while the process is surely up, not when the
        // thread ends, which at exit may come after OpenSSL's own clean-up.
        OPENSSL_thread_stop();
        return result;
    }));
    sheet.exec();
    QObject::disconnect(ended);
    // Whatever ended the sheet (its window hidden, say), the worker ends
    // before the objects it writes may go.
    return watcher.future().result();
}

// Either path, compared without letter case, starts with the other; both
// end in "/", so "/Backup" does not hold "/Backup2".
bool NestedPaths(const QString& a, const QString& b)
{
    return a.startsWith(b, Qt::CaseInsensitive) || b.startsWith(a, Qt::CaseInsensitive);
}

}  // namespace

int Wizard::authSession(AuthOption option, ConnectionInfo& info, const TunnelInfo& tunnel, const ProxyInfo& proxy,
                        const std::string& otp, QWidget* parent)
{
    ConnectionInfo* target = &info;
    const int rc = RunBehindSheet(parent, Text(kTextTesting), parent, SheetEnd::Hide,
                                  [option, target, tunnel, proxy, otp] {
                                      return option == AUTH_BY_SESSION
                                                 ? ProHBUpdateClientBySession(target, proxy, tunnel, otp)
                                                 : ProHBGetSvrAuth(target, proxy, tunnel, otp);
                                  });
    if (rc != 0) LF_ERROR(kComponent, "The log-in to '%s' failed: %d", info.server_name.c_str(), rc);
    return rc;
}

void Wizard::authSessionAndHandleError(AuthOption option, ConnectionInfo& info, const TunnelInfo& tunnel,
                                       const ProxyInfo& proxy, const std::string& otp, int& result, QWidget* parent)
{
    std::string code = otp;
    // No limit on the rounds: they end when the server accepts, answers
    // anything else (a wrong code is -39), or the user declines.
    for (;;) {
        result = authSession(option, info, tunnel, proxy, code, parent);
        if (result == ERR_OTP_REQUIRED) {
            const QString answer = showOtpInputField(parent);
            if (answer.isEmpty()) return;
            code = answer.toUtf8().toStdString();
        } else if (result == ERR_SSL_VERIFY || result == ERR_SSL_CERT_CHANGED) {
            // Going on trusts the certificate the user was asked about, and
            // no other: it is read first (without the account) and pinned,
            // so the password only ever goes to that certificate. (Going on
            // unpinned, the client would refuse to send it at all.)
            std::string seen;
            if (peekSignature(info, tunnel, proxy, &seen, parent) != 0) return;
            // The certificate the user accepted before (the caller passes the
            // stored signature) is not asked about again; another one is.
            const bool accepted_before = !info.ssl_signature.empty() && seen == info.ssl_signature.c_str();
            if (accepted_before && info.ssl_allow_untrust) return;  // pinned and still refused: no loop
            if (!accepted_before && !confirmContinueWithUser(Text(result == ERR_SSL_VERIFY ? 78 : 147), parent))
                return;
            info.ssl_allow_untrust = true;
            info.ssl_signature = ustring(seen);
        } else {
            return;
        }
    }
}

int Wizard::peekSignature(const ConnectionInfo& info, const TunnelInfo& tunnel, const ProxyInfo& proxy,
                          std::string* signature, QWidget* parent)
{
    const int rc = RunBehindSheet(parent, Text(kTextTesting), parent, SheetEnd::Hide, [info, tunnel, proxy, signature] {
        return ProHBPeekServerSignature(info, proxy, tunnel, signature);
    });
    if (rc != 0) LF_ERROR(kComponent, "The certificate of '%s' could not be read: %d", info.server_name.c_str(), rc);
    return rc;
}

bool Wizard::confirmContinueWithUser(const QString& text, QWidget* parent)
{
    VantMessageSheet sheet(VantMessageSheet::Question, text, parent);
    sheet.setWindowTitle(Text(115));
    if (QPushButton* ok = sheet.button(QMessageBox::Ok)) ok->setText(Text(128));
    VantMask::createMask(&sheet, parent->window(), kMaskColour);
    return sheet.exec() == QMessageBox::Ok;
}

QString Wizard::showOtpInputField(QWidget* parent)
{
    VantInputSheet sheet(Text(44), parent);
    VantMask::createMask(&sheet, parent->window(), kMaskColour);
    // As typed: the server judges the code.
    return sheet.exec() == QMessageBox::Ok ? sheet.getContent() : QString();
}

int Wizard::getListView(const ConnectionInfo& info, const TunnelInfo& tunnel, const ProxyInfo& proxy,
                        std::list<View>& views, QWidget* parent)
{
    std::list<View>* out = &views;
    const int rc = RunBehindSheet(parent, Text(kTextChecking) + ".....", parent, SheetEnd::Quit,
                                  [out, info, tunnel, proxy] {
                                      if (info.session.empty())
                                          return ProHBGetListView(out, info, proxy, tunnel, info.use_ssl);
                                      int abort_flag = 0;
                                      return ProHBGetListViewBySession(out, info, proxy, tunnel, &abort_flag);
                                  });
    // A share the user may not touch is never offered.
    views.remove_if([](const View& view) { return view.is_no_privilege; });
    if (rc != 0) LF_ERROR(kComponent, "The share list of '%s' failed: %d", info.server_name.c_str(), rc);
    return rc;
}

int Wizard::testConnection(ConnectionInfo& info, ProxyInfo& proxy, TunnelInfo& tunnel,
                           ConnectionInfo::VersionInfo& version, QWidget* parent)
{
    ConnectionInfo* i = &info;
    ProxyInfo* p = &proxy;
    TunnelInfo* t = &tunnel;
    ConnectionInfo::VersionInfo* v = &version;
    const int rc = RunBehindSheet(parent, Text(kTextTesting), parent->window(), SheetEnd::Quit,
                                  [i, p, t, v] { return ProtoProxyConnectTest(i, p, t, v, nullptr); });
    LF_INFO(kComponent, "ver: %d", info.protocol_ver);
    if (rc < 0) {
        LF_ERROR(kComponent, "The connection test of '%s' failed: %d", info.server_name.c_str(), rc);
        struct Failure {
            int code;
            int text;
            int result;
        };
        // An unknown relay ID is a typing matter: 0, not a failed network.
        static const Failure kFailures[] = {
            {ConnectionFinder::ERROR_LINKWELL_TUNNEL_DISABLED, 205, -1},
            {ConnectionFinder::ERROR_LINKWELL_SERVER_ID, 113, 0},
            {ConnectionFinder::ERROR_LINKWELL_NO_ANSWER, 131, -1},
            {ConnectionFinder::ERROR_CONNECT, 43, -1},
        };
        for (const Failure& f : kFailures) {
            if (f.code == rc) {
                Warn(Text(f.text), parent);
                return f.result;
            }
        }
        Warn(Text(20), parent);
        return -1;
    }
    const int check = ProtoCheck(info.protocol_ver);
    if (check == 2) {
        Warn(Text(250), parent);
        return 0;
    }
    if (check == 3) {
        Warn(Text(216), parent);
        return 0;
    }
    // The version this client speaks.
    info.protocol_ver = 70;
    return 1;
}

bool Wizard::reachServer(ConnectionInfo& info, ProxyInfo& proxy, TunnelInfo& tunnel, QWidget* sheetParent,
                         QWidget* messageParent, int lastRefusedBuild)
{
    proxy = SystemSettings::getProxySetting();
    // The proxy password as the log may show it: that one is set, never what.
    LF_INFO(kComponent,
            "Connection test result: proxy_ip = '%s:%d', user='%s:%s', use_proxy/sys = '%d:%d', domain/host = "
            "'%s:%s'",
            proxy.proxy_ip.c_str(), proxy.proxy_port, proxy.user_name.c_str(), proxy.password.empty() ? "" : "***",
            proxy.use_proxy ? 1 : 0, proxy.use_sys_proxy ? 1 : 0, proxy.domain.c_str(), proxy.host.c_str());
    // An empty field is named by its own label: "the connection
    // information is incorrect" sent the user looking at the wrong thing.
    const std::pair<const ustring*, int> fields[] = {{&info.computer_name, kTextComputerName},
                                                     {&info.server_name, kTextServerField},
                                                     {&info.username, kTextUserField}};
    for (const auto& [value, label] : fields) {
        if (value->empty()) {
            Warn(Text(kTextFieldMissing).arg(Text(label)), messageParent);
            return false;
        }
    }
    ConnectionInfo::VersionInfo version;
    if (testConnection(info, proxy, tunnel, version, sheetParent) <= 0) return false;
    // The identity of the server the typed address reached.
    const ustring typedServerId = info.hb_id;

    ConnectionEntry scratch;
    scratch.conn_info = info;
    scratch.proxy_info = proxy;
    scratch.tunnel_info = tunnel;
    ustring alias;
    if (!queryPkgInfo(scratch, alias, version, sheetParent)) return false;
    info.version_info = version;
    if (lastRefusedBuild >= 0 && version.build_number <= lastRefusedBuild) {
        LF_ERROR(kComponent, "The server's package build %d is too old.", static_cast<int>(version.build_number));
        Warn(Text(kTextUpgradeServer), messageParent);
        return false;
    }

    if (AutoConnectResult::IsLinkwell(static_cast<AutoConnectResult::ConnectMethod>(info.mode)) || alias.empty())
        return true;
    VantMessageSheet offer(VantMessageSheet::Question, Text(kTextRelayOffer), messageParent);
    VantMask::createMask(&offer, messageParent->window(), QColor(0, 0, 0, 20));
    if (QPushButton* ok = offer.button(QMessageBox::Ok)) ok->setText(Text(kTextOk));
    if (QPushButton* later = offer.button(QMessageBox::Discard)) later->setText(Text(kTextNotNow));
    if (offer.exec() != QMessageBox::Ok) return true;
    info.server_name = alias;
    if (testConnection(info, proxy, tunnel, version, sheetParent) <= 0) return false;
    // The alias came from an unauthenticated answer (or is stale): the
    // account goes to it only if it is the same server.
    if (typedServerId.empty() || info.hb_id != typedServerId) {
        LF_ERROR(kComponent, "The relay alias '%s' reaches another server ('%s', not '%s').", alias.c_str(),
                 info.hb_id.c_str(), typedServerId.c_str());
        Warn(Text(kTextBadConnection), messageParent);
        return false;
    }
    return true;
}

std::vector<SessionInfo> Wizard::shareTemplates(const std::list<View>& views, uint64_t connId)
{
    std::vector<SessionInfo> templates;
    for (const View& view : views) {
        SessionInfo t;
        t.share_name = view.name;
        t.remote_path = "/";
        t.view_id = view.view_id;
        t.node_id = view.node_id;
        t.conn_id = connId;
        t.is_read_only = false;
        t.is_daemon_enable = true;
        templates.push_back(t);
    }
    return templates;
}

int Wizard::findShareTemplate(const std::vector<SessionInfo>& templates, const QString& destination,
                              SessionInfo& out)
{
    if (destination.isEmpty()) return -1;
    const QByteArray name = destination.section('/', 0, 0).toUtf8();
    for (const SessionInfo& t : templates) {
        if (t.share_name == ustring(name.constData())) {
            out = t;
            return 0;
        }
    }
    return -1;
}

bool Wizard::queryPkgInfo(const ConnectionEntry& entry, ustring& alias, ConnectionInfo::VersionInfo& version,
                          QWidget* parent)
{
    ustring* a = &alias;
    ConnectionInfo::VersionInfo* v = &version;
    // Always plain: the package query comes before the log-in, which is
    // where a self-signed certificate is asked about.
    const int rc = RunBehindSheet(parent, Text(kTextTesting), parent->window(), SheetEnd::Hide,
                                  [entry, a, v] { return ProtoQueryPkgInfo(entry, false, v, a); });
    if (rc == ERR_INCOMPATIBLE) {
        LF_ERROR(kComponent, "The server's package needs a newer client.");
        Warn(Text(216), parent);
        return false;
    }
    if (rc < 0) {
        LF_ERROR(kComponent, "The package query of '%s' failed: %d", entry.conn_info.server_name.c_str(), rc);
        Warn(ErrCode2ErrMsg(rc), parent);
        return false;
    }
    if (Loftra::IsServerVersionTooOld(version.build_number)) {
        LF_ERROR(kComponent, "The server's package build %d is too old.", static_cast<int>(version.build_number));
        Warn(Text(250), parent);
        return false;
    }
    return true;
}

bool Wizard::unlinkConnection(const ConnectionEntry& entry, QWidget* parent)
{
    const bool ssl = entry.conn_info.use_ssl;
    const int rc = RunBehindSheet(parent, Text(kTextUnlinking), parent->window(), SheetEnd::Hide,
                                  [entry, ssl] { return ProtoUnlinkConnection(entry, ssl); });
    LF_INFO(kComponent, "Wizard cancelled. the token should be wiped on server.");
    if (rc != 0) LF_ERROR(kComponent, "The unlink on the server failed: %d", rc);
    return rc == 0;
}

int Wizard::checkConflictWithOtherBackup(const ConnectionEntry& entry, unsigned long long view_id, QString path,
                                         QWidget* parent)
{
    QStringList listed;
    QStringList* out = &listed;
    const bool ssl = entry.conn_info.use_ssl;
    const int rc = RunBehindSheet(parent, Text(kTextTesting), parent->window(), SheetEnd::Hide,
                                  [out, entry, ssl, view_id] { return ProtoQueryBackup(out, entry, ssl, view_id); });
    if (rc != 0) {
        LF_ERROR(kComponent, "The query of the server's backup tasks failed: %d", rc);
        return -1;
    }
    const QString target = path + "/";
    for (const QString& task : listed) {
        if (NestedPaths(target, task + "/")) {
            LF_INFO(kComponent, "The destination '%s' meets the backup task '%s'.", qUtf8Printable(path),
                    qUtf8Printable(task));
            return 1;
        }
    }
    return 0;
}

bool Wizard::registerSession(const ConnectionEntry& entry, unsigned long long view_id, QString path, QWidget* parent,
                             int* code)
{
    bool read_only = false;
    {
        VantMessageSheet question(VantMessageSheet::Question, Text(218), parent);
        if (QPushButton* ok = question.button(QMessageBox::Ok)) ok->setText(Text(230));
        if (QPushButton* no = question.button(QMessageBox::Discard)) no->setText(Text(235));
        VantMask::createMask(&question, parent->window(), kMaskColour);
        // Declining only leaves the target writable; it is registered all the same.
        read_only = question.exec() == QMessageBox::Ok;
    }
    const QStringList paths{path};
    const int rc = RunBehindSheet(parent, Text(kTextTesting), parent->window(), SheetEnd::Hide,
                                  [entry, view_id, read_only, paths] {
                                      return ProtoRegisterSession(entry, view_id, read_only, paths);
                                  });
    if (rc != 0) LF_ERROR(kComponent, "The registration of '%s' failed: %d", qUtf8Printable(path), rc);
    if (code != nullptr) *code = rc;
    return rc == 0;
}

int Wizard::runBehindSheet(const QString& text, QWidget* parent, std::function<int()> work)
{
    return RunBehindSheet(parent, text, parent->window(), SheetEnd::Hide, std::move(work));
}

QString Wizard::ErrCode2ErrMsg(int code)
{
    struct Row {
        int code;
        int text;
    };
    static const Row kRows[] = {
        {ERR_IO, 43},
        {ERR_AUTH, 206},
        {ERR_INCOMPATIBLE, 63},
        {ERR_INVALID_USER, 161},
        {ERR_PASSWORD_MISMATCH, 161},
        {ERR_HBM_DISABLED, 46},
        {ERR_SSL_VERIFY, 217},
        {ERR_SSL_CERT_CHANGED, 165},
        {ERR_IP_NOT_ALLOWED, 74},
        {ERR_OTP_REQUIRED, 136},
        {ERR_MAX_TRIES, 110},
        {ERR_INVALID_OTP, 138},
        {ERR_OTP_ENFORCED, 258},
        {ERR_PASSWORD_EXPIRED, 111},
        {ERR_NO_PRIVILEGE, 175},
        {ERR_USER_INFO_UNAVAILABLE, 18},
    };
    for (const Row& row : kRows) {
        if (row.code == code) return Text(row.text);
    }
    return Text(145).arg(code);
}
