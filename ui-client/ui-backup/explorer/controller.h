// Controller: the restore explorer's link to the server. It lives on a
// thread of its own (ControllerThreadManager) and meets the explorer's
// windows only through the signal bus, so every request reaches it queued.
//
// It keeps the browsing state (the backup root, the shown folder, the point
// in time, the time-line interval and the search filter), turns each request
// into blocking server calls and answers with one reply, or with
// sigRaiseError. Its members are touched on its own thread only.
#ifndef LOFTRA_EXPLORER_CONTROLLER_H
#define LOFTRA_EXPLORER_CONTROLLER_H

#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

#include "SystemDB.h"
#include "explorer-records.h"
#include "proto-ui.h"
#include "protocol-ui.h"
#include "ustring.h"

// Drops the share name, the first component, from a server path: an empty
// path and one that is only the share become "/"; empty components are
// skipped ("share//a/" becomes "/a").
void removeSharePath(ustring& path);

// The local zone's offset from UTC, in seconds east, at the moment `at`
// (summer time included).
int ZoneOffsetAt(const QDateTime& at);

// The mtime window of a filter's dates: the start of `begin` and the last
// second of `end`, in the local zone, seconds since the epoch; 0 for a null
// or invalid date (no bound).
uint64_t DayStartSeconds(const QDate& begin);
uint64_t DayEndSeconds(const QDate& end);

class Controller : public QObject {
    Q_OBJECT

public:
    // Registers the explorer's value types for queued signals, reads the
    // backup root from the settings database and connects the bus's
    // requests and replies.
    Controller();
    ~Controller() override;

    // The search filter the next listing sends (for the tests of its state).
    const Loftra::SearchNodeFilter& searchFilter() const { return search_filter; }
    const ustring& rootPath() const { return root_path; }

public slots:
    void slotHandleInitialize(uint64_t from, uint64_t to, uint32_t interval, bool reset_path);
    void slotHandlePathChange(QString path, uint64_t node_id);
    void slotHandlePathChangeFromTable(QString folder, uint64_t node_id);
    void slotHandleSubfolderListRequest(QString path, uint64_t node_id);
    void slotHandlePagingChange(int from, int range);
    void slotHandleSortTableRequest(QString sort_by, QString sort_direction);
    void slotHandleShowRemovedRequest(bool show);
    // Takes a copy of the menu's record: the bus hands a pointer to the
    // menu's own record, which the GUI thread may change meanwhile, so the
    // copy is made on the sender's thread (see the constructor).
    void slotHandleFilterChange(FilterStatus filter);
    void slotHandleDateTimeChange(QDateTime datetime);
    void slotHandleDateTimeChange(QDateTime datetime, uint64_t from, uint64_t to, uint32_t interval);
    void slotHandleTimeScaleChange(QDateTime datetime, uint64_t from, uint64_t to, uint32_t interval);
    void slotHandleDatTimeChangeFromCalendar(QDateTime datetime);
    void slotHandleBrowseVersionRequest(std::vector<Loftra::Node> node_list);
    void slotHandlePrepareRestore(std::vector<Loftra::Node> node_list);
    void slotHandlePrepareDownload(QString location, std::vector<Loftra::Node> node_list);

signals:
    void sigResponseDateTimeChangeForExplorer(ServerResponse resp);
    void sigResponseDateTimeChangeForTimeLine(ServerResponse resp);
    void sigResponsePathChange(ServerResponse resp);
    void sigResponseSubfolderList(ServerResponse resp);
    void sigResponseFilterChange(ServerResponse resp);
    void sigResponseResetTableSortIndicator();
    void sigResponseBrowseVersionRequest(VersionDataList version_data);
    void sigRaiseError(int error_code, QString error_msg);
    void sigResponseDownload(QString location, VersionData version_data, uint64_t node_id);
    void sigResponseRestore(uint64_t view_id, QString location, std::vector<Loftra::Node> node_list, uint64_t time);

private:
    // The linked server and the session the explorer browses (the first of
    // each); -1 after logging and sigRaiseError.
    struct Session {
        ConnectionEntry entry;
        SessionInfo session;
    };
    int session(Session& out, bool for_download);

    int requestNodeList(std::vector<Loftra::Node>& out, int& total_count, uint64_t node_id, bool folders_only);
    int requestTreeStructure(std::vector<NodeList>& out);
    int requestActivityCount(std::vector<Loftra::NodeActivity>& out, uint64_t node_id, uint64_t from, uint64_t to,
                             uint32_t interval);

    // The listing into resp's node list and count, for the shown folder.
    int list(ServerResponse& resp);
    // A new point in time: the listings ask for the server as it was then.
    void setShownTime(const QDateTime& datetime);
    // The slot's own activity window: 70 buckets either side of the shown time.
    uint64_t windowFrom() const;
    uint64_t windowTo() const;
    // An empty node list in a request that needs one: logged and raised.
    bool refuseEmpty(const std::vector<Loftra::Node>& node_list, const char* request);
    void raiseLoadFailure();

    ustring root_path;
    QDateTime current_datetime;
    QString current_path;
    uint64_t current_node_id = 0;
    uint32_t interval = 0;
    Loftra::SearchNodeFilter search_filter;
};

#endif
