// ControlCenterDialog: the status window of the desktop application, built
// hidden by the controller and kept for its life; closing only hides it. It
// shows the status headline and, below an expandable header, the activity
// table; it opens its own preferences window from the headline's settings
// button. Escape closes it, F7 asks for an update check, F8 asks the engine
// to dump its events. GUI thread only.
#ifndef LOFTRA_CONTROL_CENTER_CONTROL_CENTER_DIALOG_H
#define LOFTRA_CONTROL_CENTER_CONTROL_CENTER_DIALOG_H

#include <QVector>
#include <QWidget>

#include "file-event-item.h"

class ExpandedHeader;
class GeneralSetting;
class MainStatusWidget;
class QueueTable;
class QVBoxLayout;

class ControlCenterDialog : public QWidget {
    Q_OBJECT

public:
    ControlCenterDialog();
    ~ControlCenterDialog() override;

    bool isExpanded() const { return expanded; }
    MainStatusWidget* headline() const { return headline_; }
    ExpandedHeader* header() const { return header_; }
    QueueTable* activityTable() const { return table_; }
    GeneralSetting* settingDialog() const { return setting_dialog; }

signals:
    void sigCheckUpdate();
    void sigDumpEvent();

public slots:
    void slotSettingClicked();
    void slotCloseSettingDialog();
    void slotEnterPassword();
    void slotExpandBtnClicked();
    void slotUpdateSystemStatus();
    void slotUpdateRecentActivities(QVector<FileEventItem> events);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QVBoxLayout* layout = nullptr;
    MainStatusWidget* headline_ = nullptr;
    ExpandedHeader* header_ = nullptr;
    QueueTable* table_ = nullptr;
    bool expanded = false;
    GeneralSetting* setting_dialog = nullptr;
};

#endif
