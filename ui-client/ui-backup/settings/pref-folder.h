// FolderSettingPage: the "Backup source" tab of an existing link. Each
// showing restores the stored sessions into a backup chooser (the folders
// checked, their excluded sub-folders unchecked, the stored destination
// shown without its Select button). Apply turns the difference into work:
// a new session per newly checked folder (made at once), a rewritten filter
// file per session whose exclusions changed, and the removal of every
// session whose folder the user unchecked; the outcome leaves through the
// bus, where the supervision tells the engine, and the dialog closes.
//
// A session the page could not show as stored (its filter file unreadable,
// its folder gone from disk) is never removed nor rewritten by Apply, and
// exclusions that could not be shown (a sub-folder gone) are kept.
//
// GUI thread only.
#ifndef LOFTRA_SETTINGS_PREF_FOLDER_H
#define LOFTRA_SETTINGS_PREF_FOLDER_H

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QVector>

#include <vector>

#include "SystemDB.h"
#include "desk-meta-types.h"
#include "preference-page.h"
#include "wizard-pages.h"

class BackupChooser;
class QVBoxLayout;

class FolderSettingPage : public PreferencePage {
    Q_OBJECT

public:
    explicit FolderSettingPage(QWidget* parent);
    ~FolderSettingPage() override;

    FolderSettingPage(const FolderSettingPage&) = delete;
    FolderSettingPage& operator=(const FolderSettingPage&) = delete;

    void save() override;
    void adjustTabOrder(QWidget* first, QWidget*& last) override;

    // Restores the loaded sessions into the chooser.
    void updateTree();
    // The share templates from the stored shares, and the destination shown.
    void updateServerPath();
    // The chosen sources turned into session changes, then announced.
    void updateSessions();

    // The id of the first loaded session of `path` (trailing separators
    // aside), 0 when none.
    quint64 getSessionIdFromPath(const QString& path) const;
    bool isSessionUsed(const SessionInfo& session) const;
    // The template of the share `path` begins with into `out`; 0, or -1.
    int findShareBySyncPath(const QString& path, SessionInfo& out) const;

    BackupChooser* chooser() const { return m_chooser; }
    // For each restored session: its folder and its sorted exclusions.
    const QVector<BackupSessionInfo>& loadedSources() const { return m_loadedSources; }
    const std::vector<SessionInfo>& shareTemplates() const { return m_shareTemplates; }

signals:
    void sigSetSessions(QVector<SessionInfo> add, QVector<SessionInfo> remove);
    void sigRemoveSessionEnvs(quint64 session_id);
    void sigRemoveFromQueue(QVector<SessionInfo> sess_infos);
    void sigCloseSettingDialog();
    // The session's filter file was rewritten.
    void sigReloadSession(quint64 session_id);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The warning about sessions shown without their exclusions, once per
    // restore that met one.
    void warnUnrestored();

    QVBoxLayout* m_layout = nullptr;
    BackupChooser* m_chooser = nullptr;
    ConnectionEntry m_entry;
    std::vector<SessionInfo> m_shareTemplates;
    QVector<SessionInfo> m_sessions;
    QVector<BackupSessionInfo> m_loadedSources;
    QStringList m_chosen;
    QString m_storedDestination;
    SessionInfo m_destination;
    // Sessions Apply leaves alone: their filter file could not be read, or
    // their folder could not be shown.
    QSet<quint64> m_untouchable;
    // Folders shown without their exclusions, for the warning.
    QVector<QString> m_unrestored;
    // Per session id, the stored exclusions the tree could not show (their
    // folders gone); kept in the filter while the session stays.
    QHash<quint64, QVector<QString>> m_hiddenExclusions;
};

#endif
