// AutoUpdater runs one update attempt of loftra-refresh from start to end:
// it asks the update server for an offer, downloads the updater the server
// names (and the update pack it asks for) into this user's private folder
// under the temp path, tells the user through the tray icon and a desktop
// notification, waits for a click when the server asks for permission,
// starts the updater as a detached process and ends the event loop with a
// status that names the outcome (Status).
//
// Nothing runs unchecked: every URL (the server's, each file's, each
// redirect's) is https, verified against the trusted authorities; a file is
// used only when its MD5 digest equals the server's non-empty checksum, and
// just before the start each file must still be the very file that was
// checked (same inode, size, modification and change times to the
// nanosecond: any write or replacement since shows); a name from the server
// must be one plain path component.
//
// Thread safety: lives on the main thread; everything runs from its event
// loop.
#ifndef LOFTRA_AUTOUPDATER_AUTO_UPDATER_H
#define LOFTRA_AUTOUPDATER_AUTO_UPDATER_H

#include <QJsonObject>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <sys/stat.h>

#include "mac-theme-detector.h"
#include "update-downloader.h"
#include "update-querier.h"

class QProgressDialog;

class AutoUpdater : public QObject {
    Q_OBJECT

public:
    // The exit statuses of a run: the classes of the querier and the
    // downloader (1 to 6) reach the status unchanged.
    enum Status {
        StatusDone = 0,           // nothing offered, the updater started, or the user cancelled
        StatusNetwork = 1,        // the network failed after every try
        StatusHttp = 3,           // the server refused a request
        StatusResponse = 4,       // an answer without "updater", too many redirects, a name that is not a plain name
        StatusNotUpdated = 5,     // the updater could not start or a newer run stopped this one first;
                                  // a URL that is not https (of the server, of a file, after a redirect),
                                  // a server no trusted authority vouches for;
                                  // also the querier's and downloader's unknown failures
        StatusFile = 6,           // no checksum, a wrong digest, a file or folder that cannot be used
    };
    Q_ENUM(Status)

    // Requests made with one proxy before the fallback, and without one after it.
    static constexpr int kMaxRetries = 10;

    explicit AutoUpdater(QObject* parent = nullptr);
    ~AutoUpdater() override;
    AutoUpdater(const AutoUpdater&) = delete;
    AutoUpdater& operator=(const AutoUpdater&) = delete;

    void setUpdateServerHost(const QString& url) { server_url_ = url; }
    QString getUpdateServerHost() const { return server_url_; }
    void setCurrentClientVersion(unsigned int version) { client_version_ = version; }
    unsigned int getCurrentClientVersion() const { return client_version_; }
    void setConnectedServerVersions(const QList<unsigned int>& versions) { server_versions_ = versions; }
    QList<unsigned int> getConnectedServerVersions() const { return server_versions_; }
    void setIdentify(const QString& identify) { identify_ = identify; }
    QString getIdentify() const { return identify_; }
    void setOSType(const QString& os) { os_type_ = os; }
    QString getOSType() const { return os_type_; }
    void setArch(const QString& arch) { arch_ = arch; }
    QString getArch() const { return arch_; }
    void setOSVersion(const QString& version) { os_version_ = version; }
    QString getOSVersion() const { return os_version_; }
    void setInstallerType(const QString& type) { installer_type_ = type; }
    QString getInstallerType() const { return installer_type_; }
    void setRootPath(const QString& path) { root_path_ = path; }
    QString getRootPath() const { return root_path_; }
    void setPortablePath(const QString& path) { portable_path_ = path; }
    QString getPortablePath() const { return portable_path_; }
    void setTempPath(const QString& path) { temp_path_ = path; }
    QString getTempPath() const { return temp_path_; }
    void setShowDialogOption(bool show) { show_dialog_ = show; }
    bool getShowDialogOption() const { return show_dialog_; }
    // The desktop notification's program, run with the text as its only
    // argument and never waited for.
    void setNotifyProgram(const QString& program) { notify_program_ = program; }
    QString getNotifyProgram() const { return notify_program_; }
    void setBlackAndWhiteTrayIcon(bool on);
    bool IsBlackAndWhiteIcon() const { return black_and_white_; }
    // Handed to the querier and the downloader; no copy is kept.
    void setProxy(const QNetworkProxy& proxy);

    // The folder of the downloaded files: "lftr-<uid>" in the temp path, or,
    // once preparePrivateFolder found that name taken by someone else, the
    // fresh private folder it made instead.
    QString getPrivateFolder() const;
    // Where a downloaded file named `name` is kept.
    QString getTempFilePath(const QString& name) const;
    // Whether `name` can name a file inside the private folder: one path
    // component, not "." or "..".
    static bool isPlainFileName(const QString& name);
    // The tray picture for the style and appearance.
    static QString trayIconPath(bool black_and_white, bool dark);

    // Starts the attempt.
    void update();

    // The progress dialog while the update pack downloads; null before.
    QProgressDialog* progressDialog() const { return progress_dialog_; }
    QSystemTrayIcon* trayIcon() { return &tray_icon_; }

signals:
    void finished();
    void error(int error_code, QString error_string);

public slots:
    void setTrayIcon();
    void queryServerDone(QJsonObject resp);
    void downloadUpdaterDone();
    void downloadUpdatePackDone();
    void downloadProgress(qlonglong bytes_received, qlonglong bytes_total);
    void clickTray(QSystemTrayIcon::ActivationReason reason);
    void runUpdater();
    void handleDownloaderError(UpdateDownloader::UpdateDownloaderError error_code, QString error_string);
    void handleQuerierError(UpdateQuerier::UpdateQuerierError error_code, QString error_string);
    void handleError(int error_code, QString error_string);
    // Ends the run with 0: nothing offered, the updater handed over, or the
    // user cancelled the download.
    void terminate();
    // A newer run of the program asked this one to stop: 0 once the updater
    // is handed over, else 5, since no update happened.
    void stopForNewerRun();

private:
    enum class Step { Updater, UpdatePack };

    void queryServer();
    void download(Step step);
    void startUpdate();
    // Makes the private folder, or checks the one there: a folder (not a
    // link) of this user that no one else may enter. A name that is not
    // such a folder (the temp path is shared: another user may have made
    // it first) is left alone and a fresh folder "lftr-<uid>-XXXXXX" is
    // made instead, or an earlier run's such folder taken again. False
    // after logging.
    bool preparePrivateFolder();
    // After a file's digest matched, with verified_[step] the state of the
    // descriptor that was digested: the name must still hold that very file,
    // a regular file of this user; the updater gets its owner's execute bit
    // through a descriptor proven to be it, and what the file is then is
    // kept for isStillVerified. False (after logging) otherwise.
    bool rememberVerified(Step step);
    bool isStillVerified(Step step) const;
    QString localPath(Step step) const;
    void showNotification(const QString& message) const;
    void hideProgressDialog();

    QProgressDialog* progress_dialog_ = nullptr;
    QSystemTrayIcon tray_icon_;
    MacThemeDetector theme_detector_;
    UpdateQuerier querier_;
    UpdateDownloader downloader_;
    QJsonObject response_;
    QString server_url_;
    unsigned int client_version_ = 0;
    QList<unsigned int> server_versions_;
    QString root_path_;
    QString portable_path_;
    QString temp_path_;
    QString private_folder_;  // the fresh folder in use, when the usual name was taken
    QString identify_;
    QString os_type_;
    QString os_version_;
    QString installer_type_;
    QString arch_;
    QString notify_program_ = QStringLiteral("notify-send");
    int query_retry_count_ = 0;
    int download_retry_count_ = 0;
    bool black_and_white_ = false;
    bool show_dialog_ = false;
    bool handed_over_ = false;
    struct stat verified_[2] = {};
    QMetaObject::Connection download_done_;
    QMetaObject::Connection download_progress_;
};

#endif
