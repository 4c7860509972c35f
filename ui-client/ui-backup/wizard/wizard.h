// Wizard: the set-up wizard's window, the desk's first window when no
// server is linked yet. Four pages follow one another in a stack (welcome,
// connection, backup folders, finish); the last one finishes the wizard,
// which hands over to the controller: set-up done, the service started, the
// status window opened, the wizard closed. Closing it earlier tells the
// server to forget a half-made link.
//
// The same class carries the server operations of the wizard and of the
// preferences (wizard-operations.cpp): each runs one blocking request on
// Qt's global thread pool while a modal sheet covers the window, and the
// texts of the server's error codes (ErrCode2ErrMsg).
//
// Main thread only. The controller owns the window and replaces it at each
// showWizard.
#ifndef LOFTRA_WIZARD_WIZARD_H
#define LOFTRA_WIZARD_WIZARD_H

#include <QList>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "SystemDB.h"
#include "protocol-ui.h"
#include "wizard-host.h"
#include "wizard-pages.h"

class QStackedWidget;
class WizardManager;

class Wizard : public QWidget {
    Q_OBJECT

public:
    enum wizard_mode {
        MODE_FIRST_RUN = 0,  // no server linked yet, or after an unlink
    };

    // The log-in of authSession: a new one, or one for an existing link
    // that keeps the server's client entry (the session goes along).
    enum AuthOption {
        AUTH_NEW = 0,
        AUTH_BY_SESSION = 1,
    };

    Wizard(wizard_mode mode, WizardHost* controller);
    ~Wizard() override;

    Wizard(const Wizard&) = delete;
    Wizard& operator=(const Wizard&) = delete;

    wizard_mode mode() const { return m_mode; }
    // The worker that lists server folders for the wizard's pages, its
    // thread running from the pages' making until the wizard goes.
    WizardManager* wizardManager() const { return m_wizardManager; }
    WelcomePage* welcomePage() const { return m_welcomePage; }
    // The stack's current index: 0 welcome .. 3 finish.
    int currentPage() const;
    // Shows page `index` (0..3) as if the user had walked there.
    void setCurrentPage(int index);

    // The connection being set up; the connection page fills it once the
    // log-in succeeded.
    const ConnectionEntry& connectionEntry() const { return m_entry; }
    ConnectionEntry& connectionEntry() { return m_entry; }
    void setConnectionEntry(const ConnectionInfo& info, const ProxyInfo& proxy, const TunnelInfo& tunnel);
    // The user's usable shares, as the connection page kept them.
    std::list<View>& views() { return m_views; }

    // The destination and the sources the backup folder page chose.
    SessionInfo getServerBackupInfo() const;
    QVector<BackupSessionInfo> getLoaclBackupInfos() const;

    // The server needs a newer client: asks the update checker for it.
    void upgradeClient(long build);

    // ---- server operations (wizard-operations.cpp). Each runs behind a
    // sheet over `parent`'s window; the caller waits until the request has
    // ended. Results: 0 (true) on success, as each says otherwise.

    // One log-in; on success info.session holds the new session.
    static int authSession(AuthOption option, ConnectionInfo& info, const TunnelInfo& tunnel, const ProxyInfo& proxy,
                           const std::string& otp, QWidget* parent);
    // The log-in with its questions: a one-time code when the server asks
    // for one, and whether to go on with an untrusted or changed
    // certificate (going on pins the certificate asked about); `result` is
    // the last log-in's code. Shows no error.
    static void authSessionAndHandleError(AuthOption option, ConnectionInfo& info, const TunnelInfo& tunnel,
                                          const ProxyInfo& proxy, const std::string& otp, int& result,
                                          QWidget* parent);
    // The signature of the certificate the server presents, read without
    // sending the account; 0 or the failure's code.
    static int peekSignature(const ConnectionInfo& info, const TunnelInfo& tunnel, const ProxyInfo& proxy,
                             std::string* signature, QWidget* parent);
    // A certificate question; true when the user chose to go on.
    static bool confirmContinueWithUser(const QString& text, QWidget* parent);
    // Asks for the one-time code; empty when cancelled.
    static QString showOtpInputField(QWidget* parent);
    // The account's shares, without those the user has no privilege on.
    static int getListView(const ConnectionInfo& info, const TunnelInfo& tunnel, const ProxyInfo& proxy,
                           std::list<View>& views, QWidget* parent);
    // The route to info.server_name and the server's protocol: 1 usable
    // (protocol_ver then 70); 0 or -1 not, after a warning.
    static int testConnection(ConnectionInfo& info, ProxyInfo& proxy, TunnelInfo& tunnel,
                              ConnectionInfo::VersionInfo& version, QWidget* parent);
    // The server package's version and alias; false after a warning.
    static bool queryPkgInfo(const ConnectionEntry& entry, ustring& alias, ConnectionInfo::VersionInfo& version,
                             QWidget* parent);
    // The server a form's computer name, address, account and SSL choice
    // reach, before any log-in: the three given, the connection test, the
    // package query (a build at or below `lastRefusedBuild`, when not -1,
    // refused), then the relay offer when the route is not a direct one and
    // the server names an alias, whose test must reach the same server.
    // Reads the proxy setting. True with info (hb_id, mode, version_info),
    // proxy and tunnel filled; false after a warning. Sheets go on
    // `sheetParent`, warnings and the offer on `messageParent`.
    static bool reachServer(ConnectionInfo& info, ProxyInfo& proxy, TunnelInfo& tunnel, QWidget* sheetParent,
                            QWidget* messageParent, int lastRefusedBuild = -1);
    // The shares a backup may go to, one session template per view of
    // connection `connId`, in the views' order.
    static std::vector<SessionInfo> shareTemplates(const std::list<View>& views, uint64_t connId);
    // The template of the share a destination "share[/folder]" names: 0, or
    // -1 when none does.
    static int findShareTemplate(const std::vector<SessionInfo>& templates, const QString& destination,
                                 SessionInfo& out);
    // Tells the server to forget this computer's link; shows nothing.
    static bool unlinkConnection(const ConnectionEntry& entry, QWidget* parent);
    // Whether `path` of view `view_id` is, holds or lies in another
    // computer's backup target: 1 yes, 0 no, -1 the query failed.
    static int checkConflictWithOtherBackup(const ConnectionEntry& entry, unsigned long long view_id, QString path,
                                            QWidget* parent);
    // Asks whether the target is read-only for other computers, then
    // registers it; true when registered. `code`, when given, gets the
    // request's result (0, or the failure's code).
    static bool registerSession(const ConnectionEntry& entry, unsigned long long view_id, QString path,
                                QWidget* parent, int* code = nullptr);
    // Runs `work` (returning int) on Qt's pool behind a sheet saying
    // `text` over `parent`'s window; returns its result once it has ended.
    static int runBehindSheet(const QString& text, QWidget* parent, std::function<int()> work);
    // The sentence the user sees for a failed request's code.
    static QString ErrCode2ErrMsg(int code);

    // ---- backup sessions (wizard-sessions.cpp).

    // The server path of a source below the destination folder `remote`
    // ("/" for a whole share): the local path's pieces (split at ":", "/"
    // and "\\", empty ones dropped) joined under it with one "/" each.
    static QString composeServerPath(const QString& remote, const QString& localPath);
    // Turns one source into a backup session: the local folder made when
    // missing (one level), its real path, the server folder (made behind a
    // sheet over `parent`), the session row and its filter file. `session`
    // is a copy of the destination template; on success it holds the
    // stored row. 0, or -1 (logged) with no row left behind. `parent` is
    // not null.
    static int enableSession(ConnectionEntry connection, SessionInfo& session, const BackupSessionInfo& source,
                             QWidget* parent);

    // ---- session files and folder checks (wizard-session-files.cpp), on
    // the caller's thread. Results 0, or -1 after an error line in the log.

    // The session's filter file under the data root: a fresh copy of the
    // user's filter (or the bundle's default), plus one black_dir_prefix
    // entry (NFC) per unchecked sub-folder of the source.
    static int updateSessionFilter(unsigned long long sessionId, const BackupSessionInfo& source);
    // Makes the session's folders and copies the base rules over its filter.
    static int resetSessionFilter(unsigned long long sessionId);
    // Adds the source's unchecked sub-folders to the session's filter; with
    // none the file is left as it is, unparsed.
    static int writeBlackPrefix(unsigned long long sessionId, const BackupSessionInfo& source);
    // The paths the user may not read (access(R_OK) refused), in order.
    static void getLockedPaths(const QList<QString>& paths, QVector<QString>& locked);
    // Rich text naming the locked paths (escaped), or "" when none is.
    static QString getLockedPathsErrorMessage(const QList<QString>& paths);
    // The warning text naming sources that got no session (escaped).
    static QString errorSessionMessage(const QVector<QString>& paths);
    // Shows that warning over `parent`'s window (a message box without one)
    // and returns once the user dismissed it.
    static void showErrorSessionMsg(const QVector<QString>& paths, QWidget* parent);

signals:
    // The wizard finished: the controller opens the status window.
    void sigOpenControlCenter_StartToClientManager();
    // A server needs a newer client than this one (its build number).
    void sigWizardUpgradeClient(long server_build_number);

public slots:
    void slotChangeToNextPage();
    void slotChangeToPrevPage();
    // The update checker could not start the client's upgrade.
    void slotUpgradeClientFailed(int error_code);
    // The hand-over once the link is written: set-up done, the service
    // started, quitting on the last window's close turned off, the status
    // window asked for, and the wizard closed.
    void slotFinish();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class WizardOperationScope;

    void initializePage();
    // Next on the finish page: the link written, then the hand-over; a
    // failure keeps the finish page, to be tried again.
    void finish();
    // Writes the link chosen on the pages; 0, or -1 (logged) with the text
    // to show in m_finalizeFailure. Tried again, it goes on from where it
    // failed: the registration is not repeated for the same destination,
    // the connection row written before is updated, and a source that has
    // its session already is passed over.
    int finalized();
    int insertConnectionTable();
    int insertRemotePath();
    int insertSessionTable();
    // An operation's sheet runs over this window (nested ones counted).
    void beginOperation();
    void endOperation();

    std::list<View> m_views;
    WizardHost* m_clientManager;  // not owned
    ConnectionEntry m_entry;
    QStackedWidget* m_stack = nullptr;
    WelcomePage* m_welcomePage = nullptr;
    ConnectionSettingPage* m_connectionPage = nullptr;
    SetSyncFolderPage* m_folderPage = nullptr;
    FinishPage* m_finishPage = nullptr;
    WizardManager* m_wizardManager = nullptr;
    wizard_mode m_mode;
    // Operations running over the window, and a close that came meanwhile.
    int m_operations = 0;
    bool m_closeDeferred = false;
    // What an earlier finalisation got done: the destination it registered
    // (view, path) and whether it did. The connection row's id stays in
    // m_entry.
    bool m_registered = false;
    unsigned long long m_registeredView = 0;
    QString m_registeredPath;
    QString m_finalizeFailure;
};

#endif  // LOFTRA_WIZARD_WIZARD_H
