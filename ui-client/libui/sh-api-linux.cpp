// The Linux layer of the desktop services: the XDG autostart file, the
// folder-icon tool of the bundle, and machine identities from getrandom.
#include "sh-api-linux.h"

#include <sys/random.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Logger.h"
#include "Places.h"

// Writes and refreshes the login item, runs the folder-icon tool and makes machine identities.
// CreateAutoStart joins the folder, the program and the generated text, and saves the result in
// one step. RefreshAutoStart generates the same text again and compares it with the file byte for
// byte, so a change to the format in AutoStartText causes existing files to be rewritten at their
// next refresh. Steps that fail are logged here and reported as -1, so callers need not log them
// again.
#define UI_MGR "ui_mgr_debug"

// The extern declaration in the header gives this external linkage; a const at namespace scope
// would otherwise be private to this file.
const char* const kAutoStartFileName = "loftra-backup.desktop";

namespace {

// One argument of an Exec= line: quoted when it holds a character the
// desktop entry format reserves, with `"`, `` ` ``, `$` and `\` escaped
// inside the quotes; `%` doubled (a field code otherwise).
QString ExecArgument(const QString& arg)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument needs its pair of quotes, or it would vanish from the command line.
    bool quote = arg.isEmpty();
    for (QChar c : arg)
        if (reserved.contains(c)) quote = true;
    QString out;
    if (quote) out += QLatin1Char('"');
    for (QChar c : arg) {
        // Doubled whether quoted or not, and no reason to quote by itself: /opt/50%/x becomes
        // /opt/50%%/x without quotes.
        if (c == QLatin1Char('%')) {
            out += QStringLiteral("%%");
            continue;
        }
        // Escaped only inside quotes: /opt/a $b/run becomes "/opt/a \$b/run", with the quotes as
        // part of the result.
        if (quote && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                      c == QLatin1Char('\\')))
            out += QLatin1Char('\\');
        out += c;
    }
    if (quote) out += QLatin1Char('"');
    return out;
}

// A value of the string type: `\` and control characters escaped.
QString StringValue(const QString& value)
{
    QString out;
    // One pass over the input, so the backslashes added here are not escaped a second time.
    for (QChar c : value) {
        if (c == QLatin1Char('\\')) out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n')) out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t')) out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r')) out += QStringLiteral("\\r");
        else out += c;
    }
    return out;
}

}  // namespace

QString AutoStartFolder()
{
    // qgetenv gives an empty array for an unset variable as well as an empty one; both take the
    // home folder.
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is invalid under the XDG base-directory rules: ignored.
    if (!xdg.isEmpty() && xdg.startsWith('/')) return QDir::cleanPath(QString::fromLocal8Bit(xdg)) + "/autostart";
    return QDir::homePath() + "/.config/autostart";
}

QByteArray AutoStartText(const QString& launcher, bool enable)
{
    const char* on = enable ? "true" : "false";
    const char* hidden = enable ? "false" : "true";
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Loftra Backup\n");
    // The order matters: a reader undoes the string escapes first and the quoting second. A $ in
    // the path becomes \$ in the quoted argument and \\$ in the file.
    text += QStringLiteral("Exec=") + StringValue(ExecArgument(launcher)) + QLatin1Char('\n');
    text += QStringLiteral("Hidden=") + QLatin1String(hidden) + QLatin1Char('\n');
    text += QStringLiteral("X-GNOME-Autostart-enabled=") + QLatin1String(on) + QLatin1Char('\n');
    return text.toUtf8();
}

QString AutoStartProgram()
{
    const QString installed = QString::fromStdString(SystemBundlePath()) + "/Contents/MacOS/launcher";
    // Tested on each call, so the answer changes when the installed bundle comes or goes;
    // RefreshAutoStart relies on that.
    if (QFileInfo(installed).isExecutable()) return installed;
    const QString own = QString::fromStdString(ExecutablePath());
    return QFileInfo(own).absolutePath() + "/loftra-desk";
}

int RefreshAutoStart(const QString& fileName)
{
    const QString path = AutoStartFolder() + QLatin1Char('/') + fileName;
    QFile file(path);
    // No file counts as success: a refresh never creates a login item.
    if (!file.exists()) return 0;
    if (!file.open(QIODevice::ReadOnly)) {
        LF_ERROR(UI_MGR, "cannot read %s: %s", path.toUtf8().constData(), file.errorString().toUtf8().constData());
        return -1;
    }
    const QByteArray text = file.readAll();
    file.close();
    // The newlines on both sides make this match a whole line, in the form AutoStartText writes
    // it.
    const bool enabled = text.contains("\nHidden=false\n");
    // The state read from the file goes into the expected text, so being switched off does not by
    // itself count as a difference.
    if (text == AutoStartText(AutoStartProgram(), enabled)) return 0;
    LF_WARNING(UI_MGR, "login item %s names another program: written again for %s", path.toUtf8().constData(),
               AutoStartProgram().toUtf8().constData());
    return CreateAutoStart(fileName, enabled);
}

int CreateAutoStart(const QString& fileName, bool enable)
{
    const QString folder = AutoStartFolder();
    const QString path = folder + QLatin1Char('/') + fileName;
    if (!QDir().mkpath(folder)) {
        LF_ERROR(UI_MGR, "cannot create the autostart folder %s", folder.toUtf8().constData());
        return -1;
    }
    const QString launcher = AutoStartProgram();
    // Data goes to a temporary file that replaces the old one only in commit(); returning earlier
    // discards it.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        LF_ERROR(UI_MGR, "cannot write %s: %s", path.toUtf8().constData(), file.errorString().toUtf8().constData());
        return -1;
    }
    const QByteArray text = AutoStartText(launcher, enable);
    // A short or failed write skips commit(), so a partial text never replaces the old file.
    if (file.write(text) != text.size() || !file.commit()) {
        LF_ERROR(UI_MGR, "cannot write %s: %s", path.toUtf8().constData(), file.errorString().toUtf8().constData());
        return -1;
    }
    LF_DEBUG(UI_MGR, "login item %s: %s", enable ? "on" : "off", path.toUtf8().constData());
    return 0;
}

QString ResourceFolder()
{
    return QString::fromStdString(BundleResourcesPath());
}

int ChangeFolderIcon(const QString& resources, const QString& folder)
{
    const QString tool = resources + "/tools/set_file_icon";
    const QString icon = resources + "/images/loftra_folder_yosemite.icns";
    if (!QFileInfo(tool).isExecutable()) {
        LF_ERROR(UI_MGR, "no folder-icon tool at %s", tool.toUtf8().constData());
        return -1;
    }
    // Arguments go to the tool as they are: no shell sees them.
    const int rc = QProcess::execute(tool, {icon, folder});
    // QProcess::execute gives -2 when the tool cannot start and -1 when it crashes, else its exit
    // code, so one test covers all failures.
    if (rc != 0) {
        LF_WARNING(UI_MGR, "%s ended with %d for %s", tool.toUtf8().constData(), rc, folder.toUtf8().constData());
        return -1;
    }
    return 0;
}

bool IsMachineUUID(const ustring& text)
{
    if (text.length() != 36) return false;
    const char* s = text.c_str();
    for (int i = 0; i < 36; ++i) {
        // Groups of 8, 4, 4 and 4 digits put the dashes at 8, 13, 18 and 23, leaving 12 digits up
        // to index 35.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast is needed because isxdigit is undefined for negative char values other than
        // EOF.
        if (dash ? s[i] != '-' : !isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

int NewMachineUUID(ustring& uuid)
{
    unsigned char b[16];
    size_t got = 0;
    while (got < sizeof b) {
        // getrandom may return fewer bytes than asked or be interrupted by a signal, so each round
        // asks only for the rest.
        const ssize_t n = getrandom(b + got, sizeof b - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            LF_ERROR(UI_MGR, "getrandom failed: %s", strerror(errno));
            return -1;
        }
        got += static_cast<size_t>(n);
    }
    // 32 digits, 4 dashes and the closing NUL.
    char text[37];
    // The bytes are printed as drawn, in lower case; no UUID version or variant bits are set, and
    // IsMachineUUID asks for none.
    snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
             b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    uuid = text;
    return 0;
}
