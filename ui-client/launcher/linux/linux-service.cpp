// The install service's Linux steps: the upgrade decision, stopping this
// user's desk by its pid file, and starting the user's copy.
#include "linux-service.h"

#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <string>

#include "Config.h"
#include "FileOp.h"
#include "Logger.h"
#include "PidFile.h"

namespace {

// Decides whether the user's copy must be replaced, and stops and starts its program around the
// replacement. PreUpgrade loads the two versions that IsNeedUpgrade compares: target_ is the
// installed package, source_ the user's copy. HandlePackageUpgrade follows only when that answer
// is true, while PostUpgrade opens the copy either way. All steps find the copy through app_path_,
// set in the constructor.
const char kComponent[] = "service_debug";

}  // namespace

LinuxService::LinuxService() { app_path_ = GetUserLoftraAppInstallPath(); }

LinuxService::~LinuxService() = default;

ustring LinuxService::PerUserBinPath() const { return app_path_ + "/" + "Contents/MacOS" + "/" + "loftra-desk"; }

void LinuxService::PreUpgrade()
{
    LoadTargetVersion();
    LoadSourceVersion();
    LF_DEBUG(kComponent, "Source version: ('%s', '%s')", source_.build_version.c_str(),
             source_.icon_overlay_version.c_str());
    LF_DEBUG(kComponent, "Target version: ('%s', '%s')", target_.build_version.c_str(),
             target_.icon_overlay_version.c_str());
}

bool LinuxService::PerUserBinPathExist() { return access(PerUserBinPath().c_str(), F_OK) == 0; }

bool LinuxService::IsNeedUpgrade()
{
    const int source = BuildNumber(source_.build_version);
    const int target = BuildNumber(target_.build_version);
    LF_DEBUG(kComponent, "source version = %d, target version = %d", source, target);
    // An equal or newer copy stays, unless its program is missing. Source 1041 and target 1050
    // upgrade; 1050 and 1050 do so only without the program.
    return target > source || !PerUserBinPathExist();
}

int LinuxService::HandlePackageUpgrade()
{
    // The desk is stopped before PrepareUserEnv moves its folder away. StopService returns
    // nothing, so the upgrade goes on even when the process could not be stopped.
    if (PerUserBinPathExist()) {
        LF_DEBUG(kComponent, "local appdata exist");
        StopService();
    }
    return PrepareUserEnv();
}

void LinuxService::StopService()
{
    const ustring pid_file = GetUserLoftraInstallPath() + "/ui.pid";
    if (!IsFileExist(pid_file, true)) {
        LF_DEBUG(kComponent, "pid file '%s' does not exist, no need to terminate", pid_file.c_str());
        return;
    }
    Config config;
    if (config.read(pid_file) != 0) {
        LF_NOTE(kComponent, "Failed to read pid file '%s', not exist ?", pid_file.c_str());
        return;
    }
    const auto found = config.find(ustring("pid"));
    // A missing key and a text that yields 0 end the same way below. Zero must not go further as a
    // process id: to kill it means the caller's whole process group.
    const pid_t pid = found == config.end() ? 0 : ParsePidDigits(found->second.c_str());
    if (pid == 0) {
        LF_NOTE(kComponent, "pid file '%s' names no process id, nothing to terminate", pid_file.c_str());
        return;
    }

    char program[PATH_MAX];
    // Resolves symbolic links, so the path handed on is the program's real location. If the
    // program cannot be resolved there is nothing to compare the process with, and no signal is
    // sent.
    if (realpath(PerUserBinPath().c_str(), program) == nullptr) {
        LF_NOTE(kComponent, "pid file '%s' is stale: process %d is not this user's '%s', nothing terminated",
                pid_file.c_str(), pid, PerUserBinPath().c_str());
        return;
    }
    int error = 0;
    switch (StopOwnProcess(pid, program, kStopWaitSeconds * 1000, true, &error)) {
    case OwnProcessStop::kNotOurs:
        LF_NOTE(kComponent, "pid file '%s' is stale: process %d is not this user's '%s', nothing terminated",
                pid_file.c_str(), pid, PerUserBinPath().c_str());
        break;
    case OwnProcessStop::kKilled:
        LF_NOTE(kComponent, "process %d still ran %d s after SIGTERM, killed it", pid, kStopWaitSeconds);
        break;
    case OwnProcessStop::kStillRunning:
    case OwnProcessStop::kFailed:
        LF_ERROR(kComponent, "kill: %s (%d)", strerror(error), error);
        break;
    case OwnProcessStop::kGone:
    case OwnProcessStop::kEnded:
        break;
    }
}

int LinuxService::LaunchPerUserBin()
{
    LF_DEBUG(kComponent, "no application registry to update for '%s', skipped", app_path_.c_str());
    const QString program = QString::fromUtf8(PerUserBinPath().c_str_utf8());
    // A detached process outlives the launcher, which ends soon after this call. The result tells
    // only that the program started, not how it fares later.
    return QProcess::startDetached(program, QStringList()) ? 0 : -1;
}

void LinuxService::PostUpgrade()
{
    if (LaunchPerUserBin() < 0)
        LF_ERROR(kComponent, "Failed to launch Loftra UI");
}
