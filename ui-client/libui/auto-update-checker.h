// AutoUpdateChecker: starts the auto-updater, loftra-refresh from the bundle
// this program runs from, as a child process: a minute after the service
// starts, then a day after the previous run ended, on engine supervision's
// package check, and for the set-up wizard when a server needs a newer
// client. Everything the updater needs goes on its command line, except the
// proxy password, which goes in its environment (LOFTRA_PROXY_PASSWORD) so
// that no other user reads it in the process list; only the exit code comes
// back. At most one updater runs; a trigger while it runs is dropped.
//
// Thread safety: none; lives on the main thread, whose event loop delivers
// its timers and the process's signals.
#ifndef LOFTRA_LIBUI_AUTO_UPDATE_CHECKER_H
#define LOFTRA_LIBUI_AUTO_UPDATE_CHECKER_H

#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "ConnectionInfo.h"

class QTimer;

// What the updater and the program that starts it agree on: the exit status
// of an updater that found another one running (both stop; this one is tried
// again later), and the environment variable the proxy password goes in.
constexpr int kOtherUpdaterRunning = 32;
constexpr char kProxyPasswordVariable[] = "LOFTRA_PROXY_PASSWORD";

// The checker's delays; tests shorten them.
struct AutoUpdateTimes {
    int dayMs = 86400000;      // between the end of a run and the next check
    int firstCheckMs = 60000;  // after start()
    int retryMs = 60000;       // after an updater that found another one running
    int startWaitMs = 30000;   // for the process to start
};

class AutoUpdateChecker : public QObject {
    Q_OBJECT

public:
    explicit AutoUpdateChecker(QObject* parent = nullptr);
    // As stop().
    ~AutoUpdateChecker() override;

    AutoUpdateChecker(const AutoUpdateChecker&) = delete;
    AutoUpdateChecker& operator=(const AutoUpdateChecker&) = delete;

    void setTimes(const AutoUpdateTimes& times);

    // Starts the day timer and arranges the first check.
    void start();
    // Stops the timers (a pending first check or retry included) and kills a
    // running updater.
    void stop();

    // Starts the updater unless one runs or no server build is known;
    // `serverVersion` (0 for none) is the wizard's server build, `showDialog`
    // whether the updater shows its window and a failure goes to the wizard.
    void launchAutoUpdater(long serverVersion, bool showDialog);
    bool isAutoUpdaterRunning() const;

    // The package builds of the linked servers, ascending, one per connection.
    static QList<long> getServerVersions();
    static QString getOsType();
    static QString getArch();
    static QString getOsVersion();
    // "portable" without the installed bundle's INFO file, else its
    // Package/installer value ("unknown" when missing or unreadable).
    static QString getInstallerType();

    // The program and the arguments of a start: the proxy options from
    // `proxy`, the setting the start read once for its environment too (the
    // password not among them).
    static QString program();
    static QStringList arguments(const QList<long>& serverVersions, const ProxyInfo& proxy, bool showDialog);

signals:
    void sigUpgradeClientFailed_StartToWizard(int error_code);

public slots:
    void slotPackageUpdate_StartFromClientManager();
    void slotLaunchAutoUpdater_StartFromTimer();
    void slotAutoUpdaterFinished_StartFromQProcess(int exit_code, QProcess::ExitStatus exit_status);
    void slotUpgradeClient_StartFromWizard(long server_build_number);

private:
    QTimer* timer;
    // The first check after start() and the retry after exit code 32.
    QTimer* once;
    QProcess* process;
    bool showDialog = false;
    AutoUpdateTimes times;
};

#endif  // LOFTRA_LIBUI_AUTO_UPDATE_CHECKER_H
