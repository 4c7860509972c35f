// DefaultBlackList: the default exclusions of a backup folder.
#include "default-black-list.h"

#include <unistd.h>

#include <QDir>
#include <QStandardPaths>

#include "FileOp.h"
#include "Logger.h"
#include "qt-text.h"

namespace {

// Builds default exclusion rules for a backup folder, each inserted into the filter through
// addRule. The constructor finds the filter's common section and the allowed home folders first,
// since the later steps rely on both. The walk then goes depth first: a sub-folder that matches
// becomes one prefix rule, and any other is searched in turn.
const char kComponent[] = "daemon_mgr_debug";

}  // namespace

DefaultBlackList::DefaultBlackList(const QString& root, BlackList2* filter)
    : m_root(QDir::cleanPath(root)), m_filter(filter) {
    Filter* record = m_filter->GetFilter();
    m_filter->ReturnFilter();
    // The pointer is kept after the filter is returned, but addRule uses it only between its own
    // GetFilter and ReturnFilter.
    m_section = &record->common;
    // On Linux the Movies folder is the XDG Videos folder.
    for (const QStandardPaths::StandardLocation location :
         {QStandardPaths::DocumentsLocation, QStandardPaths::MusicLocation, QStandardPaths::MoviesLocation,
          QStandardPaths::PicturesLocation}) {
        m_allowed << QStandardPaths::standardLocations(location);
    }
}

int DefaultBlackList::addRule(BlackList2::FilterKey key, const ustring& value) {
    m_filter->GetFilter();
    const int rc = m_filter->InsertFilter(m_section, key, value);
    m_filter->ReturnFilter();
    if (rc != 0) LF_ERROR(kComponent, "The default black list could not take the rule '%s' (key %d)", value.c_str(), key);
    return rc == 0 ? 0 : -1;
}

int DefaultBlackList::initializeCommonBlackPrefix() { return addRule(BlackList2::BLACK_PREFIX, ustring(".")); }

int DefaultBlackList::addBackupFolderIntoFilter() { return addRule(BlackList2::BLACK_DIR_PREFIX, ustring("/Backup")); }

int DefaultBlackList::filterOutSubTree(const QString& path) {
    int result = 0;
    const QFileInfoList entries = QDir(path).entryInfoList(
        QDir::Dirs | QDir::NoSymLinks | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& info : entries) {
        if (matchSelectiveSyncBlackList(info)) {
            // Cutting by length needs a path that starts with the cleaned root: under
            // /home/a/work, /home/a/work/x/y gives /x/y.
            QString below = info.filePath().mid(m_root.length());
            // Below the root "/" the rest has lost its leading "/".
            if (!below.startsWith('/')) below.prepend('/');
            const ustring relative = Utf8(below).normalize(ustring::NFC);
            if (addRule(BlackList2::BLACK_DIR_PREFIX, relative) != 0) result = -1;
        } else if (filterOutSubTree(info.filePath()) != 0) {
            // A failure deeper down only marks the result, so the remaining siblings still get
            // their rules.
            result = -1;
        }
    }
    return result;
}

bool DefaultBlackList::matchSelectiveSyncBlackList(const QFileInfo& info) const {
    if (info.isSymLink()) return false;
    if (!info.isReadable() || !info.isWritable()) return true;
    if (isFileLocked(Utf8(QDir::toNativeSeparators(info.filePath())), R_OK | W_OK)) return true;
    // absolutePath is the parent, so only direct children of the home folder are held against the
    // allowed list; ~/work/x passes here, ~/work does not.
    if (info.absolutePath() != QDir::homePath()) return false;
    return !m_allowed.contains(info.filePath());
}
