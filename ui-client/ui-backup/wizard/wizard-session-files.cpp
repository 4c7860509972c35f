// The files the wizard and the preferences leave beside a backup session
// (its filter file under the data root), and the two checks that name
// folders to the user: the folders that cannot be read, and the sources
// that got no session.

#include <unistd.h>

#include "BlackList2.h"
#include "FileOp.h"
#include "Logger.h"
#include "Places.h"
#include "str-table.h"
#include "vant-message-sheet.h"
#include "wizard.h"

namespace {

const char kComponent[] = "wizard_debug";

constexpr int kTextLoftraBackup = 182;
constexpr int kTextFailedPaths = 99;
constexpr int kTextLockedFolders = 227;
// At most this many paths are named; "..." stands for the rest.
constexpr int kListedPaths = 10;

const char kFilterName[] = "/blacklist.filter";

struct SessionFilterPaths {
    std::string sessions;
    std::string session;
    std::string conf;
    std::string filter;
    std::string user;
    std::string fallback;
};

SessionFilterPaths PathsOf(unsigned long long sessionId) {
    SessionFilterPaths p;
    const std::string data = DataFolderPath();
    const std::string resources = BundleResourcesPath();
    p.sessions = data + "/session";
    p.session = p.sessions + "/" + std::to_string(sessionId);
    p.conf = p.session + "/conf";
    p.filter = p.conf + kFilterName;
    p.user = data + kFilterName;
    p.fallback = resources + "/conf" + kFilterName;
    return p;
}

// Up to ten paths, each on a line of its own after the heading, names
// escaped so that a folder called "<!--" or "<b>" is shown as it is
// written instead of hiding or restyling the lines after it.
QString PathList(const QString& heading, const QVector<QString>& paths) {
    QString text = heading;
    for (int i = 0; i < paths.size() && i < kListedPaths; ++i) text += "<br>" + paths.at(i).toHtmlEscaped();
    if (paths.size() > kListedPaths) text += "<br>...";
    return text;
}

}  // namespace

int Wizard::updateSessionFilter(unsigned long long sessionId, const BackupSessionInfo& source) {
    if (resetSessionFilter(sessionId) < 0) {
        Logger::LogMsg(Logger::LV_ERROR, kComponent, "failed to resetSessionFilter for session %llu", sessionId);
        return -1;
    }
    if (writeBlackPrefix(sessionId, source) < 0) {
        Logger::LogMsg(Logger::LV_ERROR, kComponent, "failed to writeBlackPrefix for session %llu", sessionId);
        return -1;
    }
    return 0;
}

int Wizard::resetSessionFilter(unsigned long long sessionId) {
    // Without a data root the folders would be made below "/".
    if (DataFolderPath().empty()) {
        Logger::LogMsg(Logger::LV_ERROR, kComponent, "no data folder for the filter of session %llu", sessionId);
        return -1;
    }
    const SessionFilterPaths p = PathsOf(sessionId);
    // Each level on its own; one that is there already, or cannot be made,
    // shows up as a failed copy below.
    FSMKDir(ustring(p.sessions.c_str()), false);
    FSMKDir(ustring(p.session.c_str()), false);
    FSMKDir(ustring(p.conf.c_str()), false);
    if (IsFileExist(ustring(p.user.c_str()), true)) {
        if (FSCopy(ustring(p.user.c_str()), ustring(p.filter.c_str()), false) < 0) {
            Logger::LogMsg(Logger::LV_ERROR, kComponent, "failed to copy user filter to %s", p.filter.c_str());
            return -1;
        }
        return 0;
    }
    if (FSCopy(ustring(p.fallback.c_str()), ustring(p.filter.c_str()), false) < 0) {
        Logger::LogMsg(Logger::LV_ERROR, kComponent, "failed to copy default filter to %s", p.filter.c_str());
        return -1;
    }
    return 0;
}

int Wizard::writeBlackPrefix(unsigned long long sessionId, const BackupSessionInfo& source) {
    if (source.unchecked.isEmpty()) return 0;
    if (DataFolderPath().empty()) {
        Logger::LogMsg(Logger::LV_ERROR, kComponent, "no data folder for the filter of session %llu", sessionId);
        return -1;
    }
    const std::string path = PathsOf(sessionId).filter;
    const ustring file(path.c_str());
    BlackList2 filter;
    if (filter.Load(file) < 0) {
        Logger::LogMsg(Logger::LV_ERROR, kComponent, "failed to read filter file %s", path.c_str());
        return -1;
    }
    Filter* rules = filter.GetFilter();
    filter.ReturnFilter();
    for (const QString& folder : source.unchecked) {
        const ustring value = ustring(folder.toUtf8().constData()).normalize(ustring::NFC);
        // A value the set cannot take would leave the folder backed up
        // while the caller believes it excluded.
        if (filter.InsertFilter(&rules->common, BlackList2::BLACK_DIR_PREFIX, value) < 0) {
            Logger::LogMsg(Logger::LV_ERROR, kComponent, "failed to add %s to filter file %s", value.c_str(),
                           path.c_str());
            return -1;
        }
    }
    if (filter.Write(file) < 0) {
        Logger::LogMsg(Logger::LV_ERROR, kComponent, "failed to write filter file %s", path.c_str());
        return -1;
    }
    return 0;
}

void Wizard::getLockedPaths(const QList<QString>& paths, QVector<QString>& locked) {
    locked.clear();
    for (const QString& path : paths) {
        const QByteArray utf8 = path.toUtf8();
        if (!isFileLocked(ustring(utf8.constData()), R_OK)) continue;
        Logger::LogMsg(Logger::LV_DEBUG, kComponent, "%s is blocked by isFileLocked", utf8.constData());
        locked.append(path);
    }
}

QString Wizard::getLockedPathsErrorMessage(const QList<QString>& paths) {
    QVector<QString> locked;
    getLockedPaths(paths, locked);
    if (locked.isEmpty()) return QString();
    return PathList(StrTable::LoadStr(kTextLockedFolders), locked) + "<br>";
}

QString Wizard::errorSessionMessage(const QVector<QString>& paths) {
    return PathList(StrTable::LoadStr(kTextFailedPaths), paths);
}

void Wizard::showErrorSessionMsg(const QVector<QString>& paths, QWidget* parent) {
    showWarningMsg(StrTable::LoadStr(kTextLoftraBackup), errorSessionMessage(paths), parent);
}
