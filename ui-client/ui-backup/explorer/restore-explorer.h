// RestoreExplorer: the restore explorer's top-level window, hidden when
// built: the browse view above the time line, a "Loading..." sheet over the
// view while requests to the controller are outstanding, a cross-fade when
// the time line moves to another moment, the version list, the task list
// and the error display. The application shell shows it and calls
// initialize() for each new browse; closing it, or an error, asks the shell
// through the bus to bring back the status window. GUI thread only.
#ifndef LOFTRA_EXPLORER_RESTORE_EXPLORER_H
#define LOFTRA_EXPLORER_RESTORE_EXPLORER_H

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "explorer-records.h"

class Explorer;
class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QStackedWidget;
class QVBoxLayout;
class TaskQueueDialog;
class TimeLine;
class VantMessageSheet;
class VersionDialog;

class RestoreExplorer : public QWidget {
    Q_OBJECT

public:
    explicit RestoreExplorer(QWidget* parent);
    ~RestoreExplorer() override;
    RestoreExplorer(const RestoreExplorer&) = delete;
    RestoreExplorer& operator=(const RestoreExplorer&) = delete;

    // Resets the request count for a new browse and starts its first listing.
    void initialize();

    // For the shell's tests, the tests and the probe.
    int pendingRequests() const { return pending_requests; }
    Explorer* explorer() const { return browse_view; }
    TimeLine* timeLine() const { return time_line; }
    QStackedWidget* stack() const { return stacked; }
    VantMessageSheet* loadingSheet() const { return loading_sheet; }
    // Null until the first version list.
    VersionDialog* versionDialog() const { return version_dialog; }
    TaskQueueDialog* taskQueueDialog() const { return task_dialog; }
    // The sheet of the error on screen, null when there is none.
    VantMessageSheet* errorSheet() const { return error_sheet; }

signals:
    void sigLaunchControlCenterDialog();

public slots:
    void slotRefreshTableHeader();
    void slotHandleAnimation();
    void slotMaskRestoreExplorer();
    void slotUnMaskRestoreExplorer();
    void slotShowTaskQueue();
    void slotShowVersionDialog(VersionDataList version_data);
    void slotRaiseError(int error_code, QString error_msg);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape closes the window; every key also goes on to the base class.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Shows the browse view and fades it in; when the fade ends the view
    // paints without the effect, its column header is repainted and the
    // focus goes back where the change of time found it.
    void fadeInBrowseView();
    void slotFadeInEnded();
    // Lays a white cover of `alpha` over the view and runs the loading
    // sheet until it is ended.
    void runLoadingSheet(int alpha);
    // Stops a fade that is running and shows the browse view as it is.
    void dropDateChange();

    // The mask state.
    bool waiting_after_fade = false;
    bool date_change_active = false;
    bool reply_ready = false;
    bool error_open = false;
    bool fade_out_running = false;
    // Requests sent to the controller and not yet answered.
    int pending_requests = 0;

    QVBoxLayout* layout = nullptr;
    VantMessageSheet* loading_sheet = nullptr;
    // Moved between the browse view and the snapshot page, which own it in
    // turn.
    QPointer<QGraphicsOpacityEffect> opacity;
    QPointer<QPropertyAnimation> fade;
    // The widget that had the focus when a change of time began.
    QPointer<QWidget> focus_before_change;
    QStackedWidget* stacked = nullptr;
    Explorer* browse_view = nullptr;
    QWidget* snapshot_page = nullptr;
    TimeLine* time_line = nullptr;
    VersionDialog* version_dialog = nullptr;
    TaskQueueDialog* task_dialog = nullptr;
    VantMessageSheet* error_sheet = nullptr;
};

#endif
