// GlobalConnecter: the desktop application's signal bus. Windows and workers
// that do not know each other meet on it: a sender connects one of its own
// signals to the bus signal of the same role, a receiver connects the bus
// signal to its slot. Nothing emits a bus signal directly and the bus adds
// no logic of its own.
//
// Threads: the bus lives on the thread of the first getInstance() call, the
// GUI thread in practice. Feeders and listeners on other threads are reached
// by queued connections, which copy every argument: the argument types must
// be registered (RegisterBusMetaTypes, RegisterExplorerMetaTypes) before
// the first such connection is used.
#ifndef LOFTRA_BUS_GLOBAL_CONNECTER_H
#define LOFTRA_BUS_GLOBAL_CONNECTER_H

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVector>

#include <cstdint>
#include <list>
#include <vector>

#include "SystemDB.h"
#include "desk-meta-types.h"
#include "explorer-records.h"
#include "file-event-item.h"
#include "proto-ui.h"
#include "protocol-ui.h"

class GlobalConnecter : public QObject {
    Q_OBJECT

public:
    // The one instance, made on the first call and destroyed at exit.
    static GlobalConnecter* getInstance();

signals:
    // Application shell, preferences and engine supervision.
    void sigBlockUI();
    void sigUnBlockUI();
    void sigSetSessions(QVector<SessionInfo>, QVector<SessionInfo>);
    void sigRemoveSessionEnvs(qulonglong);
    void sigReloadSession(qulonglong);
    void sigProxySettingChange();
    void sigSyncRuleChanged();
    void sigUnlinkClient();
    void sigRelinkHB(ConnectionEntry);
    void sigCloseSettingDialog();
    void sigUpdateTray();
    void sigProxyButtonClicked();
    void sigPauseClicked();
    void sigResumeClicked();
    void sigSettingClicked();
    void sigOpenExplorerClicked();
    void sigUpdateSystemStatus();
    void sigUpdateRecentActivities(QVector<FileEventItem> events);
    void sigRemoveFromQueue(QVector<SessionInfo> sess_infos);
    void sigUnlinkSuccess();
    void sigUpdateErrorPath(QString);
    void sigRestartApp();
    void sigQuit();
    void sigShowExplorerBtn(bool show);
    void sigAbortAllOperationTask();

    // Restore explorer: its windows, controller and task manager.
    void sigRaiseError(int error_code, QString error_msg);
    void sigLaunchControlCenterDialog();
    void sigAddWatch(std::list<uint64_t> sess_id_list);
    void sigRemoveWatch(std::list<uint64_t> sess_id_list);
    // The engine has been told to stop watching these sessions (whatever it
    // answered): restores into them may begin.
    void sigWatchRemoved(std::list<uint64_t> sess_id_list);
    void sigDownloadAbort(int task_id);
    void sigUpdateProgress(int task_id, uint64_t progress, uint64_t total);
    // `return_code`: 0, or the system error code (ErrorCodes.h) the task
    // failed with.
    void sigTaskDone(int task_id, int return_code);
    // A restore moved a local item whose content the server does not hold
    // aside to `copy` before replacing it.
    void sigLocalCopyKept(int task_id, QString copy);
    void sigRequestNoSuchDirectoryMask(QString text);
    void sigRequestUnmaskNoSuchDirectory();
    void sigRequestShowRemovedNode(bool show);
    void sigRequestDownload(QString location, std::vector<Loftra::Node> node_list);
    // From the window to the controller, then with the view and the time
    // from the controller to the task manager.
    void sigRequestRestore(std::vector<Loftra::Node> node_list);
    void sigRequestRestore(uint64_t view_id, QString location, std::vector<Loftra::Node> node_list, uint64_t time);
    void sigRequestDownloadVersion(QString location, VersionData version_data, uint64_t node_ids);
    void sigRequestSubfolderList(QString path, uint64_t node_id);
    void sigRequestPathChange(QString path, uint64_t node_id);
    void sigRequestDateTimeChange(QDateTime datetime);
    void sigRequestDateTimeChange(QDateTime datetime, uint64_t from, uint64_t to, uint32_t interval);
    void sigRequestTimeScaleChange(QDateTime datetime, uint64_t from, uint64_t to, uint32_t interval);
    void sigRequestPathChangeFromTable(QString folder, uint64_t node_id);
    // The filter menu keeps the record; listeners only read it.
    void sigRequestFilterChange(FilterStatus* filter);
    void sigRequestPagingChange(int from, int range);
    void sigRequestSortTable(QString sort_by, QString sort_direction);
    void sigRequestBrowseVersion(std::vector<Loftra::Node> node_list);
    void sigInit(uint64_t, uint64_t, uint32_t, bool);
    void sigDateSelect(QDateTime datetime);
    void sigShowTaskQueue();
    void sigUpdateNodeList(std::vector<Loftra::Node> node_id_list, bool from_table);
    void sigAddNewTask(int task_id, VersionData version_data, bool waiting, int task_type);
    void sigStartWaitingTask(int task_id, bool is_fake_task);
    void sigResponseBrowseVersionRequest(VersionDataList version_data);
    void sigResponseDateTimeChangeForExplorer(ServerResponse resp);
    void sigResponseDateTimeChangeForTimeLine(ServerResponse resp);
    void sigResponsePathChange(ServerResponse resp);
    void sigResponseSubfolderRequest(ServerResponse resp);
    void sigResponseFilterChange(ServerResponse resp);
    void sigResponseResetTableSortIndicator();

    // Preferences.
    void sigCheckUpdate();
    void sigDumpEvent();
    // The local unlink could not be carried out; the preferences window's
    // waiting sheet ends on it.
    void sigUnlinkFailed();

private:
    GlobalConnecter() = default;
};

// Registers, by the names the application's signatures use, the types the
// application controller's connections carry: "ConnectionInfo",
// "ConnectionEntry", "ProxyInfo", "TunnelInfo", "PObject", "SessionInfo",
// "VersionInfo", "QVector<SessionInfo>", "std::list<ustring>", "ustring",
// "std::list<uint64_t>", "uint64_t", "QVector<FileEventItem>".
void RegisterBusMetaTypes();

// Registers the types the explorer's controller sends and receives across
// its thread: "ServerResponse", "VersionDataList", "VersionData",
// "std::vector<Loftra::Node>", "uint32_t".
void RegisterExplorerMetaTypes();

#endif
