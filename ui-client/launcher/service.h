// Service: keeps the user's own copy of the desktop application current.
// The launcher's worker calls, in this order: PreUpgrade, IsNeedUpgrade,
// HandlePackageUpgrade only when that said true, then RemoveAgedFolders and
// PostUpgrade. This class holds the steps that need no platform code (the
// versions, the backup, the unpacking, the commit or roll-back); a platform
// subclass stops the running copy and opens the new one.
//
// Places: the bundle is the one this program runs from (its executable lies
// in <bundle>/Contents/MacOS); the data root is ~/.LoftraBackup and the
// user's copy <data root>/Loftra.app, whose desk then finds the same data
// root from its own executable.
//
// Operations return 0 or -1; every outcome is logged under "service_debug".
// Thread safety: one thread (the launcher's worker) uses an instance; the
// static getters need the application object and may be called from any
// thread.
#ifndef LOFTRA_LAUNCHER_SERVICE_H
#define LOFTRA_LAUNCHER_SERVICE_H

#include "ustring.h"

// One INFO file's group "Version", each value as text ("" when absent).
struct VersionInfo {
    ustring major_version;
    ustring minor_version;
    ustring build_version;
    ustring icon_overlay_version;
};

// Reads what the group "Version" of the INFO file at `path` holds into
// `version`; a missing file or key leaves that value as it was.
void ReadVersionFile(const ustring& path, VersionInfo& version);

// A build_version as a number, the way atoi reads it (leading blanks, a
// sign, the leading digits; clamped to int); 0 for "".
int BuildNumber(const ustring& text);

class Service {
public:
    virtual ~Service();

    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Ends the running desktop application named by its pid file.
    virtual void StopService() = 0;
    // Stops a running copy, then PrepareUserEnv; 0 or -1.
    virtual int HandlePackageUpgrade() = 0;
    // Opens the user's copy; a failure is logged.
    virtual void PostUpgrade() = 0;
    // Reads the target version (the bundle's), then the source version (the
    // user's copy's), and logs both.
    virtual void PreUpgrade() = 0;
    // True when the copy must be (re)installed.
    virtual bool IsNeedUpgrade() = 0;

    // Makes the user's app folder and unpacks the package into it.
    virtual int ExtractPackage();
    virtual void LoadSourceVersion();
    virtual void LoadTargetVersion();
    // Moves the copy to the first free backup name ("_tmp", "_tmp1" ...
    // "_tmp9"), unpacks, then removes the backups up to the one used, or on
    // failure removes the new folder and moves the backup back.
    virtual int PrepareUserEnv();

    // Removes <data root>/app, left by older layouts.
    void RemoveAgedFolders();

    static ustring GetUserInstallPath();                // the home folder
    static ustring GetRootLoftraInstallPath();          // this program's bundle
    static ustring GetRootLoftraResourceInstallPath();  // its Contents/Resources
    static ustring GetUserLoftraInstallPath();          // the data root
    static ustring GetUserLoftraAppInstallPath();       // the user's copy

    const VersionInfo& target_version() const { return target_; }
    const VersionInfo& source_version() const { return source_; }

protected:
    Service() = default;

    ustring app_path_;
    VersionInfo target_;
    VersionInfo source_;
};

#endif  // LOFTRA_LAUNCHER_SERVICE_H
