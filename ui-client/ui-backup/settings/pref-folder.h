// FolderSettingPage: the "Backup source" tab. Its changes reach the engine
// supervision and the recent-files updater through the bus.
#ifndef LOFTRA_SETTINGS_PREF_FOLDER_H
#define LOFTRA_SETTINGS_PREF_FOLDER_H

#include <QVector>

#include "SystemDB.h"
#include "desk-meta-types.h"
#include "preference-page.h"

class FolderSettingPage : public PreferencePage {
    Q_OBJECT

public:
    explicit FolderSettingPage(QWidget* parent);
    ~FolderSettingPage() override;

    void save() override;
    void adjustTabOrder(QWidget* first, QWidget*& last) override;

signals:
    // Sessions to add and to remove, of one connection.
    void sigSetSessions(QVector<SessionInfo> add, QVector<SessionInfo> remove);
    // A folder whose local environment must go.
    void sigRemoveSessionEnvs(quint64 session_id);
    void sigReloadSession(quint64 session_id);
    // The sessions no longer in use, when the page saves.
    void sigRemoveFromQueue(QVector<SessionInfo> sess_infos);
    void sigCloseSettingDialog();
};

#endif
