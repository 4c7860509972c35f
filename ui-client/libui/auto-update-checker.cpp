// The launcher of the auto-updater.
#include "auto-update-checker.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <list>

#include "Logger.h"
#include "LoftraBuild.h"
#include "Places.h"
#include "SystemDB.h"
#include "system-settings.h"

namespace {

const char* const kLog = "auto_updater";

QString InstalledBundle()
{
    return QDir::cleanPath(QString::fromStdString(SystemBundlePath()));
}

QString ReadInstallerType(const QString& info)
{
    if (!QFileInfo::exists(info))
        return QStringLiteral("portable");
    QSettings settings(info, QSettings::IniFormat);
    // An access or format error rejects the whole file, even if the key could still be read from
    // the part that parsed.
    if (settings.status() != QSettings::NoError)
        return QStringLiteral("unknown");
    return settings.value(QStringLiteral("Package/installer"), QStringLiteral("unknown")).toString();
}

}  // namespace

AutoUpdateChecker::AutoUpdateChecker(QObject* parent)
    : QObject(parent), timer(new QTimer(this)), once(new QTimer(this)), process(new QProcess(this))
{
    // The one-shot timer fires once per start, while the day timer repeats. The repeat matters
    // when a launch starts no process: the finished signal, which restarts the day timer, then
    // does not come.
    once->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &AutoUpdateChecker::slotLaunchAutoUpdater_StartFromTimer);
    connect(once, &QTimer::timeout, this, &AutoUpdateChecker::slotLaunchAutoUpdater_StartFromTimer);
    connect(process, &QProcess::finished, this, &AutoUpdateChecker::slotAutoUpdaterFinished_StartFromQProcess);
}

AutoUpdateChecker::~AutoUpdateChecker()
{
    // Must happen while the timers and the process still exist, since the slot called during the
    // kill uses them.
    stop();
}

void AutoUpdateChecker::setTimes(const AutoUpdateTimes& value)
{
    times = value;
}

void AutoUpdateChecker::start()
{
    timer->start(times.dayMs);
    once->start(times.firstCheckMs);
}

void AutoUpdateChecker::stop()
{
    // Killed and reaped first: its end would restart the day timer.
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        // The finished signal is emitted from inside this wait, so the slot runs before the timers
        // are stopped below. A killed process reports CrashExit, which leads to no retry and no
        // signal to the wizard.
        process->waitForFinished(times.startWaitMs);
    }
    timer->stop();
    once->stop();
}

bool AutoUpdateChecker::isAutoUpdaterRunning() const
{
    // False while the process is still starting; launchAutoUpdater compares with NotRunning
    // instead, so it refuses in that phase too.
    return process->state() == QProcess::Running;
}

QList<long> AutoUpdateChecker::getServerVersions()
{
    std::list<long> stored;
    // A failed read looks like having no servers: a launch by timer is then skipped, but one from
    // the wizard with a build number still goes ahead.
    if (SystemDB::getPackageVersionList(stored) != 0) {
        LF_ERROR(kLog, "Failed to get package version list.");
        return {};
    }
    QList<long> versions(stored.begin(), stored.end());
    std::sort(versions.begin(), versions.end());
    return versions;
}

QString AutoUpdateChecker::getOsType()
{
    return QStringLiteral("linux");
}

QString AutoUpdateChecker::getArch()
{
    return QStringLiteral("x86_64");
}

QString AutoUpdateChecker::getOsVersion()
{
    return QStringLiteral("unknown");
}

QString AutoUpdateChecker::getInstallerType()
{
    // Read once per installed bundle: the answer cannot change while the
    // program runs.
    static QString file;
    static QString kind;
    const QString info = InstalledBundle() + "/Contents/Resources/INFO";
    // A changed bundle path or an empty earlier result causes a new read; otherwise the stored
    // answer is returned.
    if (kind.isEmpty() || info != file) {
        file = info;
        kind = ReadInstallerType(info);
    }
    return kind;
}

QString AutoUpdateChecker::program()
{
    const std::string bundle = BundlePath();
    return bundle.empty() ? QString() : QString::fromStdString(bundle) + "/Contents/MacOS/loftra-refresh";
}

QStringList AutoUpdateChecker::arguments(const QList<long>& serverVersions, const ProxyInfo& proxy, bool showDialog)
{
    QStringList args{"--root-path",   InstalledBundle(),   "--portable-path",    QString::fromStdString(DataRootPath()),
                     "--identify",    "LoftraBackup",      "--os",               getOsType(),
                     "--arch",        getArch(),           "--osversion",        getOsVersion(),
                     "--installer",   getInstallerType(),  "--client-version",   QString::number(kLoftraBuildNumber)};
    for (const long version : serverVersions)
        args << "--server-version" << QString::number(version);
    if (proxy.use_proxy) {
        args << "--proxy-server" << QString::fromStdString(proxy.proxy_ip) << "--proxy-port"
             << QString::number(proxy.proxy_port) << "--proxy-username" << QString::fromStdString(proxy.user_name);
    }
    if (showDialog)
        args << "--show-dialog";
    return args;
}

void AutoUpdateChecker::launchAutoUpdater(long serverVersion, bool dialog)
{
    if (process->state() != QProcess::NotRunning)
        return;
    QList<long> versions = getServerVersions();
    // Added after the sort and without a duplicate check: stored builds 100 and 200 with 150 from
    // the wizard give 100, 200, 150.
    if (serverVersion != 0)
        versions << serverVersion;
    if (versions.isEmpty()) {
        LF_DEBUG(kLog, "Empty server list, skip update check.");
        return;
    }

    // The password never goes on the command line, which every user can read
    // in the process list; nor does one from this program's own environment
    // reach an updater that has no proxy to use.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(kProxyPasswordVariable);
    const ProxyInfo proxy = SystemSettings::getProxySetting();
    if (proxy.use_proxy)
        env.insert(kProxyPasswordVariable, QString::fromStdString(proxy.password));
    // Replaces the child's whole environment at each launch, so a password set for an earlier run
    // does not linger after the proxy is switched off.
    process->setProcessEnvironment(env);

    const QStringList args = arguments(versions, proxy, dialog);
    // Kept for the finished slot, which gets no such argument. It is set only past the early
    // returns, so a dropped trigger cannot change the flag of the updater already running.
    showDialog = dialog;
    LF_DEBUG(kLog, "Start auto updater.");
    LF_DEBUG(kLog, "%s %s", qPrintable(program()), qPrintable(args.join(' ')));
    process->start(program(), args);
    // Blocks the calling thread for up to startWaitMs, 30 seconds by default. A process that
    // failed to start emits no finished signal, so the next periodic try is left to the repeating
    // day timer.
    if (!process->waitForStarted(times.startWaitMs)) {
        LF_ERROR(kLog, "Failed to start auto updater.");
        LF_ERROR(kLog, "%s: %s", qPrintable(program()), qPrintable(process->errorString()));
    }
}

void AutoUpdateChecker::slotPackageUpdate_StartFromClientManager()
{
    launchAutoUpdater(0, false);
}

void AutoUpdateChecker::slotLaunchAutoUpdater_StartFromTimer()
{
    launchAutoUpdater(0, false);
}

void AutoUpdateChecker::slotUpgradeClient_StartFromWizard(long server_build_number)
{
    launchAutoUpdater(server_build_number, true);
}

void AutoUpdateChecker::slotAutoUpdaterFinished_StartFromQProcess(int exit_code, QProcess::ExitStatus exit_status)
{
    if (exit_status == QProcess::NormalExit) {
        // With the dialog, exit code 32 goes to the wizard like any other failure and no retry is
        // set. Without it, 32 starts the one-shot timer, 60 seconds by default, and other codes
        // just wait for the day timer.
        if (showDialog && exit_code != 0)
            emit sigUpgradeClientFailed_StartToWizard(exit_code);
        else if (exit_code == kOtherUpdaterRunning)
            once->start(times.retryMs);
    }
    // The next periodic check comes a day after this run ended.
    timer->start(times.dayMs);
}
