// The start of loftra-refresh: its command line, the places it derives from
// its own executable, the update server's URL from the user's settings over
// the bundle's update configuration, the proxy, and the trusted authorities
// (those the desk trusts: the system's and the extra CA folders); then one
// AutoUpdater run in the event loop. The program's main() is RunRefresh.
//
// Exit statuses: 32 when this user's copy already runs (it is told to
// stop), 1 for no display, no data root, a command line that cannot be
// parsed or no system tray, 0 for --help, otherwise the update driver's status
// (AutoUpdater::Status).
//
// Thread safety: main thread only.
#ifndef LOFTRA_AUTOUPDATER_REFRESH_START_H
#define LOFTRA_AUTOUPDATER_REFRESH_START_H

#include <QList>
#include <QNetworkProxy>
#include <QString>
#include <QStringList>

class QSettings;

namespace refresh {

constexpr int kStartFailureStatus = 1;

// Every location, from the data root R (the executable's folder + "/../../..").
struct Places {
    QString root;         // R
    QString bundle;       // R/Loftra.app
    QString log_file;     // R/log/auto_updater.log
    QString level_file;   // the bundle's log_template/syncfolder_c.debug
    QString update_conf;  // the bundle's conf/update.conf
    QString settings_db;  // R/data/db/sys.sqlite

    static Places FromRoot(const QString& root);
};

// host + path: each half from the user settings (autoupdate/server_host,
// autoupdate/server_path) when set there, else from the update
// configuration (server/host, server/path), else empty.
QString UpdateServerUrl(const QSettings& user, const QSettings& conf);

// A decimal build number or port; 0 for an empty text or one that is not a
// number.
unsigned int ReadNumber(const QString& text);

// The warning for a number option's value that is not taken as given (not a
// decimal number, or past `max`): the option, the value, the allowed range
// and `used`, the number read in its place; empty for a value in range or an
// empty one.
QString NumberOptionWarning(const char* option, const QString& text, unsigned int max, unsigned int used);

// No proxy without a server; else an HTTP proxy, the port reduced to its low
// 16 bits.
QNetworkProxy ProxyFromOptions(bool has_server, const QString& server, const QString& port, const QString& user,
                               const QString& password);

// The proxy password: LOFTRA_PROXY_PASSWORD when set, else the option's value.
QString ProxyPassword(const QString& option_value);

// The help text's options, in their order: name, value name, description.
struct OptionSpec {
    const char* name;
    const char* value_name;  // empty for a switch
    const char* description;
};
QList<OptionSpec> Options();

int RunRefresh(int argc, char** argv);

}  // namespace refresh

#endif
