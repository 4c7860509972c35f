// The install service's platform-free steps: versions, backup, unpacking,
// commit and roll-back.
#include "service.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

#include <cctype>
#include <climits>
#include <cstdio>

#include "FileOp.h"
#include "Logger.h"
#include "extractor.h"

namespace {

// Replaces the user's copy of the application so that a failed unpacking can be undone.
// PrepareUserEnv renames the current copy to a backup name, and ExtractPackage fills a fresh
// folder at app_path_. Success removes the backups; failure puts back the newest one that has its
// INFO file. The version loaders fill target_ and source_ from such INFO files, and BuildNumber
// turns their build text into comparable numbers. A subclass must set app_path_ before these steps
// run.
const char kComponent[] = "service_debug";
constexpr int kMaxBackups = 10;

ustring Utf8(const QString& s) { return ustring(s.toUtf8().constData()); }

// The backup name of index n: app + "_tmp", then app + "_tmp1" ... "_tmp9".
ustring GetAppBackupDir(const ustring& app, int n)
{
    if (n == 0)
        return app + "_tmp";
    char postfix[8];
    const int written = std::snprintf(postfix, sizeof postfix, "%d", n);
    if (written < 0 || static_cast<size_t>(written) >= sizeof postfix) {
        LF_ERROR(kComponent, "snprintf failed (continuing without postfix)");
        return app + "_tmp";
    }
    return app + "_tmp" + postfix;
}

}  // namespace

void ReadVersionFile(const ustring& path, VersionInfo& version)
{
    QSettings info(QString::fromUtf8(path.c_str_utf8()), QSettings::IniFormat);
    info.beginGroup(QStringLiteral("Version"));
    const std::pair<const char*, ustring*> keys[] = {{"major_version", &version.major_version},
                                                     {"minor_version", &version.minor_version},
                                                     {"build_version", &version.build_version},
                                                     {"icon_overlay_version", &version.icon_overlay_version}};
    for (const auto& [key, value] : keys) {
        // A key that is absent, or a file that does not exist, leaves the caller's value as it
        // was.
        if (info.contains(QLatin1String(key)))
            *value = Utf8(info.value(QLatin1String(key)).toString());
    }
    info.endGroup();
}

// Reads leading space, one sign and digits, and ignores whatever follows: " 1042b" gives 1042, and
// text without digits gives 0. Values beyond the int range are clamped to its ends.
int BuildNumber(const ustring& text)
{
    const char* p = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        value = value * 10 + (*p - '0');
        // Checked after each digit, so value stays far below the long long limit however long the
        // text is. For 99999999999 the loop stops at the tenth digit and returns INT_MAX.
        if (value > INT_MAX)
            return negative ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(negative ? -value : value);
}

Service::~Service() = default;

ustring Service::GetUserInstallPath() { return Utf8(QDir::homePath()); }

ustring Service::GetRootLoftraInstallPath()
{
    // Climbs two folders from the program: /opt/Loftra.app/Contents/MacOS becomes /opt/Loftra.app.
    // Qt knows the program's folder only once the application object exists, so call this after
    // that.
    return Utf8(QDir::cleanPath(QCoreApplication::applicationDirPath() + "/" + "../.."));
}

ustring Service::GetRootLoftraResourceInstallPath() { return GetRootLoftraInstallPath() + "/Contents/Resources"; }

ustring Service::GetUserLoftraInstallPath() { return GetUserInstallPath() + "/" + ".LoftraBackup"; }

ustring Service::GetUserLoftraAppInstallPath() { return GetUserLoftraInstallPath() + "/" + "Loftra.app"; }

void Service::LoadTargetVersion()
{
    ReadVersionFile(GetRootLoftraResourceInstallPath() + "/" + "INFO", target_);
    LF_INFO(kComponent, "target_version = (%s, %s, %s, %s)", target_.major_version.c_str(),
            target_.minor_version.c_str(), target_.build_version.c_str(), target_.icon_overlay_version.c_str());
}

void Service::LoadSourceVersion()
{
    const ustring path = app_path_ + "/Contents/Resources" + "/" + "INFO";
    // On a first install there is no INFO file, and source_ keeps the values it had.
    if (!IsFileExist(path, true)) {
        LF_INFO(kComponent, "source does not exist");
        return;
    }
    ReadVersionFile(path, source_);
    LF_INFO(kComponent, "source_version = (%s, %s, %s, %s)", source_.major_version.c_str(),
            source_.minor_version.c_str(), source_.build_version.c_str(), source_.icon_overlay_version.c_str());
}

int Service::ExtractPackage()
{
    // The extractor changes into this folder and does not create it. After a backup the old folder
    // has been renamed away, so it has to be made anew.
    if (FSMKDir(app_path_, true) != 0) {
        LF_ERROR(kComponent, "failed to create folder: '%s'", app_path_.c_str());
        return -1;
    }
    Extractor extractor;
    extractor.dest_folder = app_path_;
    extractor.archive_file = GetRootLoftraResourceInstallPath() + "/package/loftra.lpk";
    LF_INFO(kComponent, "extract package: '%s' -> '%s'", extractor.archive_file.c_str(), app_path_.c_str());
    return extractor.Extract();
}

// Returns 0 only when the new copy was unpacked. A successful roll-back still returns -1, so the
// worker does not announce the application as ready.
int Service::PrepareUserEnv()
{
    bool backed_up = false;
    int used = 0;
    if (IsFileExist(app_path_, true)) {
        ustring backup;
        for (int n = 0; n < kMaxBackups; ++n) {
            backup = GetAppBackupDir(app_path_, n);
            // A failed rename moves on to the next name. If "_tmp" and "_tmp1" cannot be taken,
            // the copy goes to "_tmp2" and used becomes 2. After ten failures the copy is left
            // where it is and nothing is unpacked.
            if (FSRename(app_path_, backup, true) == 0) {
                backed_up = true;
                used = n;
                break;
            }
            LF_ERROR(kComponent, "failed to backup app from '%s' -> '%s'", app_path_.c_str(), backup.c_str());
        }
        if (!backed_up) {
            LF_ERROR(kComponent, "failed to backup app from '%s' -> '%s' at max retries, exiting", app_path_.c_str(),
                     backup.c_str());
            return -1;
        }
    }

    if (ExtractPackage() == 0) {
        LF_INFO(kComponent, "user installation is ready, removing backup app");
        // Lower indices are backups an interrupted run left behind.
        for (int n = 0; n <= used; ++n) {
            const ustring backup = GetAppBackupDir(app_path_, n);
            // A backup that cannot be removed is only logged, since the new copy is already in
            // place.
            if (FSRemove(backup, true) != 0)
                LF_ERROR(kComponent, "failed to remove backup app '%s'", backup.c_str());
        }
        return 0;
    }

    if (!backed_up) {
        LF_ERROR(kComponent, "Failed to extract package, and no old installation to rollback");
        return -1;
    }
    LF_ERROR(kComponent, "Failed to extract package, rollback to old installation");
    // An earlier run stopped half-way leaves a copy without its INFO among
    // the backups: only the newest complete copy is put back.
    int complete = -1;
    for (int n = used; n >= 0 && complete < 0; --n) {
        // With used at 2 and no INFO in "_tmp2", the search falls to "_tmp1", then "_tmp". Backups
        // passed over stay on disk.
        if (IsFileExist(GetAppBackupDir(app_path_, n) + "/Contents/Resources/INFO", true))
            complete = n;
        else
            LF_ERROR(kComponent, "backup app '%s' is incomplete (no INFO), not put back",
                     GetAppBackupDir(app_path_, n).c_str());
    }
    if (complete < 0) {
        LF_ERROR(kComponent, "no complete old installation to roll back to");
        return -1;
    }
    const ustring backup = GetAppBackupDir(app_path_, complete);
    // The half-unpacked folder holds the name the backup has to return to, so it is cleared first.
    // The rename is tried even if that fails.
    if (FSRemove(app_path_, true) != 0)
        LF_ERROR(kComponent, "failed to remove the unpacked app '%s'", app_path_.c_str());
    const int moved = FSRename(backup, app_path_, true);
    if (moved != 0)
        LF_ERROR(kComponent, "failed to move the backup app back from '%s' -> '%s' (%d)", backup.c_str(),
                 app_path_.c_str(), moved);
    return -1;
}

void Service::RemoveAgedFolders()
{
    // This is the "app" folder beside Loftra.app, not the current copy. The worker clears it on
    // each pass, upgraded or not, and a failure does not stop the pass.
    const ustring aged = GetUserLoftraInstallPath() + "/app";
    LF_INFO(kComponent, "removing aged app folder %s", aged.c_str());
    if (FSRemove(aged, true) != 0)
        LF_ERROR(kComponent, "failed to remove the aged app folder %s", aged.c_str());
}
