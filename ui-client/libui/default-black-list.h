// DefaultBlackList: the exclusions a backup folder gets by default, added to
// a filter as rules relative to the folder: names beginning with ".", the
// folder's own "/Backup" tree, and every sub-folder the user cannot both read
// and write, that the system holds locked, or that lies directly in the home
// folder without being its Documents, Music, Videos (Movies) or Pictures
// folder. A rule for a folder leaves its whole tree out, so the walk does not
// enter it.
//
// The filter is not owned and must outlive this object. Each rule is added
// under the filter's own lock; the walk itself runs without it. One thread
// at a time per object.
#ifndef LOFTRA_LIBUI_DEFAULT_BLACK_LIST_H
#define LOFTRA_LIBUI_DEFAULT_BLACK_LIST_H

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include "BlackList2.h"

class DefaultBlackList {
public:
    // `root`: the local folder the rules are relative to.
    DefaultBlackList(const QString& root, BlackList2* filter);

    DefaultBlackList(const DefaultBlackList&) = delete;
    DefaultBlackList& operator=(const DefaultBlackList&) = delete;

    // Each returns 0, or -1 when the filter refused a rule (logged).
    // Every name beginning with ".".
    int initializeCommonBlackPrefix();
    // The "/Backup" tree under the root.
    int addBackupFolderIntoFilter();
    // Walks the folders under `path` (the root for the whole tree; links are
    // neither listed nor followed) and adds one folder-prefix rule, in NFC,
    // for each folder matchSelectiveSyncBlackList excludes; its tree is not
    // entered. A failed rule is logged and the walk goes on; the result is
    // then -1.
    int filterOutSubTree(const QString& path);
    // Whether the folder must be left out (links never are).
    bool matchSelectiveSyncBlackList(const QFileInfo& info) const;

    // The standard home sub-folders that are never left out for lying in the
    // home folder.
    const QStringList& allowedFolders() const { return m_allowed; }

private:
    int addRule(BlackList2::FilterKey key, const ustring& value);

    QString m_root;
    BlackList2* m_filter;      // not owned
    CommonSection* m_section;  // inside *m_filter
    QStringList m_allowed;
};

#endif  // LOFTRA_LIBUI_DEFAULT_BLACK_LIST_H
