// The update driver of loftra-refresh.
#include "auto-updater.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QProgressDialog>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Logger.h"
#include "str-table.h"
#include "update-network.h"

namespace {

// Carries one update run from the server query to the detached start of the downloaded updater, as
// a chain of Qt signals and slots. update() queries the server, the answer is kept in response_,
// and download() then runs for the updater and, if the answer names one, for the update pack. The
// file state belonging to each matched digest sits in verified_, and the names on disk are
// compared with it after the download and again just before the start. Network and proxy failures
// are retried first; other ends go through finished or error, whose slots leave the event loop
// with a status code.
const char* const kLog = "auto_updater";

// String-table rows.
constexpr int kStrDownloading = 211;
constexpr int kStrClickToUpdate = 77;
constexpr int kStrUpdating = 228;
constexpr int kStrAppName = 182;
constexpr int kStrCompleted = 30;
constexpr int kStrCancel = 150;

const char kNormalIcon[] = ":/images/normal/icon_upgrade.png";

// The strings that differ between the two steps, so that download() can serve both with the same
// code.
struct StepTexts {
    const char* key;   // the answer's member
    const char* what;  // for the log
    // logged when a file already on disk is taken instead of a download
    const char* reuse;
};

const StepTexts kUpdaterTexts{"updater", "updater", "Updater file exists, use local file."};
const StepTexts kPackTexts{"update_pack", "update pack", "Update pack file exists, use local file."};

// The same file in the same state: any write or replacement between the two
// shows in the inode, size, mode, owner, or the times to the nanosecond.
bool IsSameState(const struct stat& now, const struct stat& was) {
    // The change time is compared too because a program can set the modification time back after a
    // write, but not the change time. A chmod also moves it, so a state taken before a chmod no
    // longer matches after it.
    return now.st_dev == was.st_dev && now.st_ino == was.st_ino && now.st_mode == was.st_mode &&
           now.st_uid == was.st_uid && now.st_size == was.st_size && now.st_mtim.tv_sec == was.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == was.st_mtim.tv_nsec && now.st_ctim.tv_sec == was.st_ctim.tv_sec &&
           now.st_ctim.tv_nsec == was.st_ctim.tv_nsec;
}

// Failures that may pass: the network's and the proxy's.
bool IsRetried(UpdateQuerier::UpdateQuerierError code) {
    // Other errors would come back the same on a second try, so they go straight to the error
    // signal.
    return code == UpdateQuerier::QueryNetworkError || code == UpdateQuerier::QueryProxyError;
}
bool IsRetried(UpdateDownloader::UpdateDownloaderError code) {
    return code == UpdateDownloader::DownloadNetworkError || code == UpdateDownloader::DownloadProxyError;
}

// The status of a URL that is not https: the class the querier and the
// downloader already end a redirect off https and a URL of an unknown scheme
// with, so that a URL refused is one status wherever it came from (the
// settings, the answer, a redirect). 1 to 3 would tell of a network or a
// server failure that never happened, 4 of an answer of the wrong shape.
constexpr int kStatusRefusedUrl = AutoUpdater::StatusNotUpdated;

// Logs the refusal when `url` (the `what` of the run) is not one to fetch
// updates from.
bool IsRefusedUrl(const QString& url, const char* what) {
    // Tolerant parsing repairs small slips such as a stray space, so the scheme is judged on the
    // repaired URL.
    const QUrl parsed(url, QUrl::TolerantMode);
    if (updatenet::IsUpdateUrl(parsed)) return false;
    // The user info is dropped so that a name or password inside the URL does not reach the log.
    LF_ERROR(kLog, "Refuse %s URL '%s': only https is used for updates.", what,
             qUtf8Printable(parsed.toString(QUrl::RemoveUserInfo)));
    return true;
}

}  // namespace

// Wires the whole chain once. The downloader's finished signal is left out here: download()
// connects it per step, because what follows depends on which file was fetched.
AutoUpdater::AutoUpdater(QObject* parent) : QObject(parent), tray_icon_(this), theme_detector_(this), querier_(this),
                                            downloader_(this) {
    setTrayIcon();
    connect(&theme_detector_, &MacThemeDetector::themeChanged, this, &AutoUpdater::setTrayIcon);
    connect(&querier_, &UpdateQuerier::finished, this, &AutoUpdater::queryServerDone);
    connect(&querier_, &UpdateQuerier::error, this, &AutoUpdater::handleQuerierError);
    connect(&downloader_, &UpdateDownloader::error, this, &AutoUpdater::handleDownloaderError);
    connect(this, &AutoUpdater::error, this, &AutoUpdater::handleError);
    // Both a completed run and an empty answer emit finished, so both exit with StatusDone.
    connect(this, &AutoUpdater::finished, this, &AutoUpdater::terminate);
}

// The dialog is made without a parent, so no Qt object tree frees it; when none was shown the
// pointer is null and the delete does nothing.
AutoUpdater::~AutoUpdater() { delete progress_dialog_; }

void AutoUpdater::setBlackAndWhiteTrayIcon(bool on) {
    black_and_white_ = on;
    setTrayIcon();
}

// Both get the proxy here, but each falls back to no proxy on its own: a querier that gave up on
// it leaves the downloader's setting alone.
void AutoUpdater::setProxy(const QNetworkProxy& proxy) {
    querier_.setProxy(proxy);
    downloader_.setProxy(proxy);
}

// The user id keeps users who share one temp folder apart: with /tmp and uid 1000 the result is
// /tmp/lftr-1000. Once preparePrivateFolder() had to pick another folder, private_folder_ wins, so
// later paths all follow it.
QString AutoUpdater::getPrivateFolder() const {
    if (!private_folder_.isEmpty()) return private_folder_;
    return temp_path_ + QStringLiteral("/lftr-") + QString::number(getuid());
}

QString AutoUpdater::getTempFilePath(const QString& name) const { return getPrivateFolder() + "/" + name; }

// The name comes from the server's answer and is appended to the private folder, so it must not
// lead out of it: "a..b" passes, "../a" fails on the slash. A NUL is refused because system calls
// would stop reading the path there and open another name than the one checked.
bool AutoUpdater::isPlainFileName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// The folder names give the icon's own colour, so a dark theme takes the white one. Without
// black_and_white the theme plays no part.
QString AutoUpdater::trayIconPath(bool black_and_white, bool dark) {
    if (!black_and_white) return QString::fromLatin1(kNormalIcon);
    return dark ? QStringLiteral(":/images/mac-white/icon_upgrade.png")
                : QStringLiteral(":/images/mac-black/icon_upgrade.png");
}

// Also the slot for theme changes, so it reads the theme afresh on each call, and only when the
// icon depends on it.
void AutoUpdater::setTrayIcon() {
    const bool dark = black_and_white_ && MacThemeDetector::isDarkMode();
    tray_icon_.setIcon(QIcon(trayIconPath(black_and_white_, dark)));
}

void AutoUpdater::update() {
    LF_INFO(kLog, "Start auto updater.");
    queryServer();
}

// Returns as soon as the query is started; the outcome arrives in queryServerDone() or
// handleQuerierError(). The URL is checked before any request goes out.
void AutoUpdater::queryServer() {
    LF_INFO(kLog, "Start query update server.");
    if (IsRefusedUrl(server_url_, "update server")) {
        emit error(kStatusRefusedUrl, QStringLiteral("Update server URL is not https."));
        return;
    }
    query_retry_count_ = 0;
    querier_.setServerHost(server_url_);
    querier_.setClientVersion(client_version_);
    querier_.setServerVersions(server_versions_);
    querier_.setIdentify(identify_);
    querier_.setOsType(os_type_);
    querier_.setArch(arch_);
    querier_.setOSVersion(os_version_);
    querier_.setInstallerType(installer_type_);
    querier_.query();
}

// An empty object is the server's way to say there is nothing to install, and counts as success.
// Only the presence of "updater" is tested here: if it is not an object, its name reads as empty
// and download() refuses it.
void AutoUpdater::queryServerDone(QJsonObject resp) {
    LF_INFO(kLog, "Query update server done.");
    if (resp.isEmpty()) {
        LF_INFO(kLog, "Updater return empty response. No need to update.");
        emit finished();
        return;
    }
    response_ = resp;
    if (!response_.contains(QLatin1String("updater"))) {
        LF_ERROR(kLog, "Updater server provide invalid response.");
        emit error(StatusResponse, QStringLiteral("No updater information in response."));
        return;
    }
    tray_icon_.setToolTip(StrTable::LoadStr(kStrDownloading) + "...");
    tray_icon_.show();
    download(Step::Updater);
}

// Built from response_ and the private folder at each call, so it means something only after the
// answer is stored and the folder prepared.
QString AutoUpdater::localPath(Step step) const {
    const char* key = step == Step::Updater ? kUpdaterTexts.key : kPackTexts.key;
    return getTempFilePath(response_.value(QLatin1String(key)).toObject().value(QLatin1String("name")).toString());
}

// Ties the digested file to its name once a file is downloaded or reused, and makes the updater
// executable. It must run before isStillVerified(), since it may renew the stored state.
bool AutoUpdater::rememberVerified(Step step) {
    const QByteArray path = QFile::encodeName(localPath(step));
    struct stat& st = verified_[static_cast<int>(step)];
    // The name must still hold the very file that was digested, and never a
    // link: chmod and the start would both follow it elsewhere.
    struct stat now {};
    // lstat describes a link itself rather than its target, so a link put in place of the file
    // differs in inode and mode and is refused.
    if (!S_ISREG(st.st_mode) || st.st_uid != getuid() || ::lstat(path.constData(), &now) != 0 ||
        !IsSameState(now, st)) {
        LF_ERROR(kLog, "Refuse file '%s': not the file of this user whose checksum matched.", path.constData());
        return false;
    }
    if (step == Step::Updater) {
        // Through a descriptor proven to be that file, not through the name.
        errno = 0;
        // O_NOFOLLOW makes the open fail if the name became a link after the lstat above;
        // O_CLOEXEC keeps the descriptor out of programs started later.
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        // The order matters: the open file is compared before its mode is touched. Mode 0644
        // becomes 0744, which moves the change time, so the last fstat stores the new state in
        // verified_; without it isStillVerified() would refuse the updater each time.
        const bool ok = fd >= 0 && ::fstat(fd, &now) == 0 && IsSameState(now, st) &&
                        ::fchmod(fd, (st.st_mode & 07777) | S_IXUSR) == 0 && ::fstat(fd, &st) == 0;
        // Saved before close, which may overwrite errno. It is still 0 when the calls worked but
        // the state differed, and the log then says the file was replaced.
        const int reason = errno;
        if (fd >= 0) ::close(fd);
        if (!ok) {
            LF_ERROR(kLog, "Fail to make updater '%s' executable. (reason: %s)", path.constData(),
                     reason != 0 ? std::strerror(reason) : "replaced since its checksum matched");
            return false;
        }
    }
    return true;
}

// Compares the name with the state rememberVerified() left, without digesting the file again. A
// file that is gone counts as changed.
bool AutoUpdater::isStillVerified(Step step) const {
    struct stat now {};
    return ::lstat(QFile::encodeName(localPath(step)).constData(), &now) == 0 &&
           IsSameState(now, verified_[static_cast<int>(step)]);
}

// Makes or accepts the folder that downloads are kept in. It runs once per step; on the second run
// the folder normally exists and passes the checks below.
bool AutoUpdater::preparePrivateFolder() {
    const QByteArray folder = QFile::encodeName(getPrivateFolder());
    // An existing name is not yet an error: whether it can be used is decided from its lstat
    // result.
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        LF_ERROR(kLog, "Fail to make folder '%s'. (reason: %s)", folder.constData(), std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (::lstat(folder.constData(), &st) != 0) {
        LF_ERROR(kLog, "Fail to read folder '%s'. (reason: %s)", folder.constData(), std::strerror(errno));
        return false;
    }
    // Any permission bit for group or others rules the folder out: 0700 & 077 is 0 and passes,
    // 0750 & 077 is 050 and does not. A link is refused too, since lstat does not report it as a
    // folder.
    if (S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0) return true;
    // A name another user made first is never used, and never allowed to
    // stop this user's updates: mkdtemp makes a name nobody else holds.
    LF_WARNING(kLog, "Refuse folder '%s': not a folder of this user closed to others. (mode: %o, uid: %u)",
               folder.constData(), static_cast<unsigned>(st.st_mode), static_cast<unsigned>(st.st_uid));
    // An earlier run's fresh folder, still this user's and closed to others,
    // is taken again: while the name stays taken, runs would otherwise leave
    // a new folder behind each time.
    const QFileInfo base(QFile::decodeName(folder));
    // Six question marks match the six characters mkdtemp fills in, so for lftr-1000 a folder such
    // as lftr-1000-a1B2c3 is found.
    const QStringList earlier = QDir(base.path()).entryList({base.fileName() + "-??????"},
                                                            QDir::Dirs | QDir::Hidden | QDir::System, QDir::Name);
    // The listing matches by name only and may hold links or other users' folders, so each one
    // passes the same test as the first choice.
    for (const QString& name : earlier) {
        const QByteArray path = QFile::encodeName(base.path() + "/" + name);
        if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
            (st.st_mode & 077) == 0) {
            private_folder_ = QFile::decodeName(path);
            LF_WARNING(kLog, "Downloads go to '%s' instead.", path.constData());
            return true;
        }
    }
    // mkdtemp writes the chosen name over the X's in this buffer and creates the folder with mode
    // 0700, so the buffer holds the real path afterwards.
    QByteArray fresh = folder + "-XXXXXX";
    if (::mkdtemp(fresh.data()) == nullptr) {
        LF_ERROR(kLog, "Fail to make a private folder '%s'. (reason: %s)", fresh.constData(), std::strerror(errno));
        return false;
    }
    private_folder_ = QFile::decodeName(fresh);
    LF_WARNING(kLog, "Downloads go to '%s' instead.", fresh.constData());
    return true;
}

// Fetches the file of one step, or takes the one on disk when its checksum matches. The answer's
// fields are checked before the folder or the downloader is touched, and each refusal ends the run
// through error.
void AutoUpdater::download(Step step) {
    const StepTexts& texts = step == Step::Updater ? kUpdaterTexts : kPackTexts;
    const QJsonObject item = response_.value(QLatin1String(texts.key)).toObject();
    const QString name = item.value(QLatin1String("name")).toString();
    const QString checksum = item.value(QLatin1String("checksum")).toString();
    LF_INFO(kLog, "Start download %s.", texts.what);
    // A missing name or one that is not a string reads as empty and is refused here as well.
    if (!isPlainFileName(name)) {
        LF_ERROR(kLog, "Refuse file name '%s' of '%s': not one plain name.", qUtf8Printable(name), texts.key);
        emit error(StatusResponse, QStringLiteral("Invalid file name in response."));
        return;
    }
    // Before anything is kept or reused: an answer naming such a URL is not
    // followed at all.
    const QString url = item.value(QLatin1String("url")).toString();
    if (IsRefusedUrl(url, texts.what)) {
        emit error(kStatusRefusedUrl, QStringLiteral("Download URL is not https."));
        return;
    }
    if (!preparePrivateFolder()) {
        emit error(StatusFile, QStringLiteral("Fail to prepare download folder."));
        return;
    }
    const QString path = getTempFilePath(name);
    // An empty checksum never matches, so only a file proven ours is reused.
    if (QFileInfo::exists(path) &&
        UpdateDownloader::isChecksumMatched(path, checksum, &verified_[static_cast<int>(step)])) {
        // Goes on to the same slot a download would reach, so a reused file passes the same check
        // of its name and state.
        LF_INFO(kLog, "%s", texts.reuse);
        if (step == Step::Updater) {
            downloadUpdaterDone();
        } else {
            downloadUpdatePackDone();
        }
        return;
    }
    LF_DEBUG(kLog, "Start download %s. (url: %s, checksum: %s, save_path: %s)", texts.what, qUtf8Printable(url),
             qUtf8Printable(checksum), qUtf8Printable(path));
    // What the downloader digested is what the done slots check the name against.
    download_done_ = connect(&downloader_, &UpdateDownloader::finished, this, [this, step] {
        // Stored before the slot runs, because rememberVerified() reads this entry first.
        verified_[static_cast<int>(step)] = downloader_.savedFile();
        if (step == Step::Updater) {
            downloadUpdaterDone();
        } else {
            downloadUpdatePackDone();
        }
    });
    // Only the pack reports progress, so the progress dialog does not appear while the updater
    // itself is fetched.
    if (step == Step::UpdatePack) {
        download_progress_ =
            connect(&downloader_, &UpdateDownloader::downloadProgress, this, &AutoUpdater::downloadProgress);
    }
    // The pack starts with a full allowance, whatever the updater's download used up.
    download_retry_count_ = 0;
    downloader_.setDownloadUrl(url);
    downloader_.setExpectChecksum(checksum);
    downloader_.setSavePath(path);
    downloader_.download();
}

void AutoUpdater::downloadUpdaterDone() {
    // Otherwise this step's handler would still be connected when the pack finishes on the same
    // downloader, and would run the updater step again. After a reuse there is no live connection,
    // and disconnect just returns false.
    disconnect(download_done_);
    LF_INFO(kLog, "Download updater done.");
    if (!rememberVerified(Step::Updater)) {
        emit error(StatusFile, QStringLiteral("Fail to use updater file."));
        return;
    }
    // The pack is optional; with it, startUpdate() is reached from downloadUpdatePackDone()
    // instead.
    if (response_.contains(QLatin1String("update_pack"))) {
        LF_INFO(kLog, "Updater requires update pack, download it.");
        download(Step::UpdatePack);
        return;
    }
    startUpdate();
}

void AutoUpdater::downloadUpdatePackDone() {
    disconnect(download_done_);
    disconnect(download_progress_);
    LF_INFO(kLog, "Download update pack done.");
    if (!rememberVerified(Step::UpdatePack)) {
        emit error(StatusFile, QStringLiteral("Fail to use update pack file."));
        return;
    }
    startUpdate();
}

// Either waits for a click or starts the updater at once. A missing or non-boolean
// need_user_permit counts as no permission needed.
void AutoUpdater::startUpdate() {
    const QJsonObject updater = response_.value(QLatin1String("updater")).toObject();
    if (updater.value(QLatin1String("need_user_permit")).toBool(false)) {
        const QString text = StrTable::LoadStr(kStrClickToUpdate);
        tray_icon_.setToolTip(text);
        showNotification(text);
        // Clicking the message and clicking the icon both lead to runUpdater(), which drops both
        // connections on the first.
        connect(&tray_icon_, &QSystemTrayIcon::messageClicked, this, &AutoUpdater::runUpdater);
        connect(&tray_icon_, &QSystemTrayIcon::activated, this, &AutoUpdater::clickTray);
        return;
    }
    const QString text = StrTable::LoadStr(kStrUpdating);
    tray_icon_.setToolTip(text);
    showNotification(text);
    runUpdater();
}

// Other reasons, such as a context-menu click, are not taken as consent.
void AutoUpdater::clickTray(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) runUpdater();
}

void AutoUpdater::runUpdater() {
    // One hand-over, however many clicks arrive.
    disconnect(&tray_icon_, nullptr, this, nullptr);
    const QString program = localPath(Step::Updater);
    // Without a pack in the answer this is just the folder with a slash; it is used only when
    // with_pack is set.
    const QString pack_path = localPath(Step::UpdatePack);
    LF_INFO(kLog, "Start running updater.");

    // Checked again: a file may have changed since its digest matched (while
    // the user was asked, for one).
    const bool with_pack = response_.contains(QLatin1String("update_pack"));
    // Both files are checked before either is used, so a changed pack also stops an unchanged
    // updater.
    for (Step step : {Step::Updater, Step::UpdatePack}) {
        if (step == Step::UpdatePack && !with_pack) continue;
        if (!isStillVerified(step)) {
            LF_ERROR(kLog, "Refuse to start updater: '%s' changed since its checksum matched.",
                     qUtf8Printable(localPath(step)));
            emit error(StatusFile, QStringLiteral("File changed since checked"));
            return;
        }
    }

    // Passed as a list without a shell, so a path with blanks stays one argument. The joined line
    // in the log below does not show those borders.
    QStringList args{QStringLiteral("--root-path"), root_path_, QStringLiteral("--portable-path"), portable_path_};
    if (with_pack) args << QStringLiteral("--update-pack-path") << pack_path;
    // The server's own arguments come last, in the answer's order; an entry that is not a string
    // becomes an empty argument.
    for (const QJsonValue& arg : response_.value(QLatin1String("updater_args")).toArray()) args << arg.toString();
    LF_DEBUG(kLog, "Start running updater with commmand: %s %s", qUtf8Printable(program),
             qUtf8Printable(args.join(QLatin1Char(' '))));
    // Detached, so the updater lives on after this process exits, and started in "/" so that it
    // does not depend on this process's working folder.
    if (!QProcess::startDetached(program, args, QStringLiteral("/"))) {
        LF_ERROR(kLog, "Fail to start updater.");
        emit error(StatusNotUpdated, QStringLiteral("Fail to start updater."));
        return;
    }
    // Set before finished is emitted, so that a later stopForNewerRun() knows the updater is
    // already running.
    handed_over_ = true;
    emit finished();
}

void AutoUpdater::showNotification(const QString& message) const {
    // Not waited for: the notification must never hold up the update.
    if (!QProcess::startDetached(notify_program_, {message})) {
        LF_WARNING(kLog, "Fail to run notification program '%s'.", qUtf8Printable(notify_program_));
    }
}

// Creates the dialog at the first progress signal and then only updates it.
void AutoUpdater::downloadProgress(qlonglong bytes_received, qlonglong bytes_total) {
    if (!show_dialog_) return;
    if (progress_dialog_ == nullptr) {
        progress_dialog_ = new QProgressDialog();
        progress_dialog_->setWindowTitle(StrTable::LoadStr(kStrAppName));
        progress_dialog_->setWindowIcon(QIcon(QString::fromLatin1(kNormalIcon)));
        progress_dialog_->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                         Qt::WindowSystemMenuHint);
        progress_dialog_->setValue(0);
        progress_dialog_->setRange(0, 100);
        // With auto reset on, reaching 100 would reset and close the dialog before the completed
        // text could be read.
        progress_dialog_->setAutoReset(false);
        progress_dialog_->setLabelText(StrTable::LoadStr(kStrDownloading));
        progress_dialog_->setFont(QFont(QStringLiteral("verdana")));
        progress_dialog_->setFixedWidth(400);
        progress_dialog_->setWindowModality(Qt::WindowModal);
        progress_dialog_->setStyleSheet(QStringLiteral(
            "QProgressDialog { background-color: whitesmoke; } QLabel { color: #505A64; font-size: 12px; }"));
        progress_dialog_->setCancelButtonText(StrTable::LoadStr(kStrCancel));
        connect(progress_dialog_, &QProgressDialog::canceled, this, &AutoUpdater::terminate);
        progress_dialog_->show();
    }
    if (bytes_total <= 0) {
        // An unknown or empty total has no percentage: a busy bar instead.
        progress_dialog_->setRange(0, 0);
        return;
    }
    // Puts the percentage scale back in case an earlier call without a total switched to the busy
    // bar.
    progress_dialog_->setRange(0, 100);
    if (bytes_received == bytes_total) progress_dialog_->setLabelText(StrTable::LoadStr(kStrCompleted));
    // Multiplied before dividing, or the result would stay 0 until the end; 50 of 200 bytes gives
    // 5000 / 200 = 25. The product is computed in 64 bits, since 100 times a large pack's size
    // does not fit an int.
    progress_dialog_->setValue(static_cast<int>(bytes_received * 100 / bytes_total));
}

// Works through three stages: repeat the query up to kMaxRetries times, then on a proxy error drop
// the proxy, then give up. The querier keeps its settings, so query() alone repeats the request.
void AutoUpdater::handleQuerierError(UpdateQuerier::UpdateQuerierError error_code, QString error_string) {
    const int code = error_code;
    if (IsRetried(error_code) && query_retry_count_ < kMaxRetries) {
        LF_INFO(kLog, "Query failed, try again. (code: %d, reason: %s)", code, qUtf8Printable(error_string));
        ++query_retry_count_;
        querier_.query();
        return;
    }
    if (error_code == UpdateQuerier::QueryProxyError) {
        LF_ERROR(kLog, "Querier connect proxy failed, fallback to no proxy.");
        // The direct connection gets its own allowance: with a limit of 2, three queries through
        // the proxy are followed by up to three without it.
        query_retry_count_ = 0;
        querier_.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        querier_.query();
        return;
    }
    emit error(code, error_string);
}

// Same stages as for the query. The finished and progress connections stay in place through the
// retries, so a later success continues the step as usual.
void AutoUpdater::handleDownloaderError(UpdateDownloader::UpdateDownloaderError error_code, QString error_string) {
    const int code = error_code;
    if (IsRetried(error_code) && download_retry_count_ < kMaxRetries) {
        LF_INFO(kLog, "Download failed, try again. (code: %d, reason: %s)", code, qUtf8Printable(error_string));
        ++download_retry_count_;
        downloader_.download();
        return;
    }
    if (error_code == UpdateDownloader::DownloadProxyError) {
        LF_ERROR(kLog, "Downlaoder connect proxy failed, fallback to no proxy.");
        download_retry_count_ = 0;
        downloader_.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        downloader_.download();
        return;
    }
    // Cut only once the step has finally failed, before the error is passed on.
    disconnect(download_done_);
    disconnect(download_progress_);
    emit error(code, error_string);
}

// The single end of all failures: the code emitted with error becomes the argument of the event
// loop's exit, so callers must emit a status meant for that.
void AutoUpdater::handleError(int error_code, QString error_string) {
    LF_ERROR(kLog, "Fail to run auto update. (error code: %d, reason: %s)", error_code, qUtf8Printable(error_string));
    hideProgressDialog();
    QCoreApplication::exit(error_code);
}

void AutoUpdater::terminate() {
    LF_INFO(kLog, "Auto updater finished.");
    hideProgressDialog();
    QCoreApplication::exit(StatusDone);
}

// Reports what really happened to the update: after the hand-over the run counts as done, before
// it as not updated.
void AutoUpdater::stopForNewerRun() {
    if (handed_over_) {
        terminate();
        return;
    }
    LF_WARNING(kLog, "Stopped by a newer run before the updater started.");
    hideProgressDialog();
    QCoreApplication::exit(StatusNotUpdated);
}

// Hidden rather than deleted, as the call may come from the dialog's own canceled signal; the
// destructor frees it. No dialog exists if no progress was ever shown.
void AutoUpdater::hideProgressDialog() {
    if (progress_dialog_ != nullptr) progress_dialog_->hide();
}
