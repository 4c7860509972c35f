/*
 * Answers the explorer's requests: a bus signal reaches a slot, which edits the browsing state,
 * calls the server and emits responses that the constructor has wired back to the bus. The slots
 * share the folder (root_path, current_path, current_node_id), the shown time, the bucket interval
 * and search_filter; what a request leaves alone carries over into the next listing. No lock
 * guards this state, so the slots must run one at a time on the object's thread. The request
 * helpers raise errors themselves, and the slots then log and return. Where a slot fetches both,
 * table data goes out before activity is requested, so a failed count still leaves a table.
 */
#include "controller.h"

#include <QStringList>
#include <QTimeZone>

#include "Logger.h"
#include "global-connecter.h"
#include "hb-manager.h"
#include "str-table.h"

namespace {

const char* const kLog = "default_component";
// A page of the file table, and the page every new first listing asks for.
const uint64_t kPageSize = 1000;
// Text 155: "Failed to load information. Please try again."
const int kTextLoadFailed = 155;
// Text 43: "Connection failed. Please check your network settings and try again."
const int kTextNetwork = 43;
// Buckets either side of the shown time in a slot's own activity window.
const int64_t kWindowBuckets = 70;

// For log lines. The array is a temporary, so its constData() is valid only within the statement
// that calls this.
QByteArray Local(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toUtf8(); }

QByteArray LocalSeconds(uint64_t secs) {
    return Local(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(secs)));
}

// Moments before 1970 become 0, as a negative count cast to uint64_t would turn into a huge bound.
uint64_t Seconds(const QDateTime& t) {
    const qint64 s = t.toSecsSinceEpoch();
    return s > 0 ? static_cast<uint64_t>(s) : 0;
}

}  // namespace

// Drops the first component, the share, and joins the rest under one leading slash: "/share/a/b"
// becomes "/a/b", while "/share" and an empty path both become "/". Empty parts are skipped, so
// doubled and trailing slashes vanish. Calling it twice on one path would strip a real folder, so
// it must follow a fresh read.
void removeSharePath(ustring& path) {
    const QStringList parts = QString::fromUtf8(path.c_str()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString rebuilt = QStringLiteral("/") + QStringList(parts.mid(1)).join(QLatin1Char('/'));
    path = ustring(rebuilt.toUtf8().constData());
}

// Seconds east of UTC, negative to the west: a zone two hours ahead gives 7200. An invalid time
// falls back to now.
int ZoneOffsetAt(const QDateTime& at) {
    // The offset in force at that moment, not the one at the epoch: a zone
    // with summer time (or one whose 1970 offset differs from today's)
    // would otherwise shift the time line by an hour.
    const QDateTime when = at.isValid() ? at : QDateTime::currentDateTime();
    // Converted first, because a QDateTime held in UTC would report an offset of 0.
    return when.toLocalTime().offsetFromUtc();
}

// An invalid date gives 0, the value the size limits also use for an open end.
uint64_t DayStartSeconds(const QDate& begin) {
    if (!begin.isValid()) return 0;
    return Seconds(QDateTime(begin, QTime(0, 0)));
}

uint64_t DayEndSeconds(const QDate& end) {
    // The whole last day counts: "Today" is its midnight to 23:59:59.
    if (!end.isValid()) return 0;
    // The next midnight less one second stays right on days of 23 or 25 hours, where start plus
    // 86399 would not. In UTC, 1970-01-01 gives 86400 - 1 = 86399.
    const uint64_t next = Seconds(QDateTime(end.addDays(1), QTime(0, 0)));
    // Without the test, 0 - 1 would wrap to the largest uint64_t.
    return next > 0 ? next - 1 : 0;
}

// Runs on the creating thread. Default connections choose direct or queued delivery when a signal
// is emitted, so they follow the object when it is moved later, and the slots run on its new
// thread.
Controller::Controller() : QObject(nullptr), current_datetime(QDateTime::currentDateTime()) {
    // Done before any signal can arrive: a queued signal can only carry argument types the
    // meta-object system knows.
    RegisterExplorerMetaTypes();
    if (SystemDB::getBackupRemotePath(root_path) != 0)
        LF_ERROR(kLog, "Failed to read the backup remote path; the share's root is browsed");
    // Runs after a failed read too: an empty root_path becomes "/".
    removeSharePath(root_path);

    GlobalConnecter* bus = GlobalConnecter::getInstance();
    connect(bus, &GlobalConnecter::sigInit, this, &Controller::slotHandleInitialize);
    connect(bus, &GlobalConnecter::sigRequestPathChange, this, &Controller::slotHandlePathChange);
    connect(bus, &GlobalConnecter::sigRequestPathChangeFromTable, this, &Controller::slotHandlePathChangeFromTable);
    connect(bus, &GlobalConnecter::sigRequestSubfolderList, this, &Controller::slotHandleSubfolderListRequest);
    connect(bus, &GlobalConnecter::sigRequestPagingChange, this, &Controller::slotHandlePagingChange);
    connect(bus, &GlobalConnecter::sigRequestSortTable, this, &Controller::slotHandleSortTableRequest);
    connect(bus, &GlobalConnecter::sigRequestShowRemovedNode, this, &Controller::slotHandleShowRemovedRequest);
    // The pointer is the menu's live record: read it on the sender's thread,
    // where the menu lives, and queue the copy.
    connect(
        bus, &GlobalConnecter::sigRequestFilterChange, this,
        [this](FilterStatus* filter) {
            if (filter == nullptr) {
                LF_ERROR(kLog, "Filter change without a filter; ignored");
                return;
            }
            const FilterStatus copy = *filter;
            // Queued when the sender is on another thread, run at once when it is on this one. The
            // lambda owns its copy, so later edits in the menu do not reach a filter already under
            // way.
            QMetaObject::invokeMethod(this, [this, copy] { slotHandleFilterChange(copy); }, Qt::AutoConnection);
        },
        Qt::DirectConnection);
    // Two overloads share this name: the one with just a time refreshes table and tree, the one
    // with a window and an interval fetches activity.
    connect(bus, qOverload<QDateTime>(&GlobalConnecter::sigRequestDateTimeChange), this,
            qOverload<QDateTime>(&Controller::slotHandleDateTimeChange));
    connect(bus, qOverload<QDateTime, uint64_t, uint64_t, uint32_t>(&GlobalConnecter::sigRequestDateTimeChange),
            this, qOverload<QDateTime, uint64_t, uint64_t, uint32_t>(&Controller::slotHandleDateTimeChange));
    connect(bus, &GlobalConnecter::sigRequestTimeScaleChange, this, &Controller::slotHandleTimeScaleChange);
    connect(bus, &GlobalConnecter::sigDateSelect, this, &Controller::slotHandleDatTimeChangeFromCalendar);
    connect(bus, &GlobalConnecter::sigRequestBrowseVersion, this, &Controller::slotHandleBrowseVersionRequest);
    connect(bus, qOverload<std::vector<Loftra::Node>>(&GlobalConnecter::sigRequestRestore), this,
            &Controller::slotHandlePrepareRestore);
    connect(bus, &GlobalConnecter::sigRequestDownload, this, &Controller::slotHandlePrepareDownload);

    // Answers leave by signal-to-signal connections, so the slots emit the controller's own
    // signals and need no bus pointer.
    connect(this, &Controller::sigResponseDateTimeChangeForExplorer, bus,
            &GlobalConnecter::sigResponseDateTimeChangeForExplorer);
    connect(this, &Controller::sigResponseDateTimeChangeForTimeLine, bus,
            &GlobalConnecter::sigResponseDateTimeChangeForTimeLine);
    connect(this, &Controller::sigResponsePathChange, bus, &GlobalConnecter::sigResponsePathChange);
    connect(this, &Controller::sigResponseSubfolderList, bus, &GlobalConnecter::sigResponseSubfolderRequest);
    connect(this, &Controller::sigResponseFilterChange, bus, &GlobalConnecter::sigResponseFilterChange);
    connect(this, &Controller::sigResponseResetTableSortIndicator, bus,
            &GlobalConnecter::sigResponseResetTableSortIndicator);
    connect(this, &Controller::sigResponseBrowseVersionRequest, bus,
            &GlobalConnecter::sigResponseBrowseVersionRequest);
    connect(this, &Controller::sigRaiseError, bus, &GlobalConnecter::sigRaiseError);
    connect(this, &Controller::sigResponseDownload, bus, &GlobalConnecter::sigRequestDownloadVersion);
    // The prepared restore leaves through the four-argument overload. slotHandlePrepareRestore
    // listens to the one-argument overload, so the forwarded signal does not come back to it.
    connect(this, &Controller::sigResponseRestore, bus,
            qOverload<uint64_t, QString, std::vector<Loftra::Node>, uint64_t>(&GlobalConnecter::sigRequestRestore));
}

Controller::~Controller() = default;

// ---- the session and the server calls

void Controller::raiseLoadFailure() { emit sigRaiseError(-1, StrTable::LoadStr(kTextLoadFailed)); }

// Fills out with the first connection and its first session. Both are looked up on every call, so
// a changed connection list is seen by the next request. Returns 0, or -1 with the load failure
// already raised, so callers must not raise it again.
int Controller::session(Session& out, bool for_download) {
    QVector<ConnectionEntry> entries;
    HBManager::getInstance()->getConnectionEntryList(entries);
    if (entries.isEmpty()) {
        LF_ERROR(kLog, "ConnectionEntry is not ready yet.");
        raiseLoadFailure();
        return -1;
    }
    // Already set when a later step fails: out is usable only after a return of 0.
    out.entry = entries.first();
    const uint64_t conn_id = out.entry.conn_info.conn_id;
    QVector<SessionInfo> sessions;
    if (HBManager::getInstance()->getSessionListByConnId(conn_id, sessions) < 0) {
        // The download's line is spelt apart from the others'.
        if (for_download)
            LF_ERROR(kLog, "Failed to get session list by conn_id %llu", static_cast<unsigned long long>(conn_id));
        else
            LF_ERROR(kLog, "Failed to ge session list by conn_id %llu", static_cast<unsigned long long>(conn_id));
        raiseLoadFailure();
        return -1;
    }
    if (sessions.isEmpty()) {
        // The explorer browses the first session's share; without one there
        // is nothing to browse.
        LF_ERROR(kLog, "No session for conn_id %llu", static_cast<unsigned long long>(conn_id));
        raiseLoadFailure();
        return -1;
    }
    out.session = sessions.first();
    return 0;
}

// Lists one folder: node_id when it is not 0, otherwise root_path. Returns 0, or a negative code
// with the error already raised.
int Controller::requestNodeList(std::vector<Loftra::Node>& out, int& total_count, uint64_t node_id,
                                bool folders_only) {
    Loftra::SearchNodeFilter filter;
    // Folder lists feed the tree, so they take just the removed flag and the time bound from the
    // table's filter. A keyword, size limit or page offset meant for the table would hide
    // branches.
    if (folders_only) {
        filter.file_type = "folder";
        filter.list_removed = search_filter.list_removed;
        filter.version_ctime_upper_bound = search_filter.version_ctime_upper_bound;
    } else {
        filter = search_filter;
    }
    Session s;
    if (session(s, false) != 0) return -1;
    const int r = node_id != 0 ? ProHBGetNodeListBySessionWithNodeIdAndFilter(&out, &total_count, s.entry,
                                                                              s.session.view_id, node_id, filter)
                               : ProHBGetNodeListBySessionWithFilter(&out, &total_count, s.entry, s.session.view_id,
                                                                     root_path, filter);
    if (r < 0) {
        LF_ERROR(kLog, "Failed to get nod list for remote path %s with error code %d and view_id %llu",
                 root_path.c_str(), r, static_cast<unsigned long long>(s.session.view_id));
        emit sigRaiseError(r, StrTable::LoadStr(kTextNetwork));
        return r;
    }
    return 0;
}

// Builds one entry for the root and one for each part of current_path. For "a/b" that is three
// entries with the paths "", "a" and "a/b" and the names "", "a" and "b". Each folder list fetched
// is searched by name for the next part, whose id the next round lists, so the levels must be
// walked in order.
int Controller::requestTreeStructure(std::vector<NodeList>& out) {
    const QStringList parts = current_path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString acc;
    uint64_t cur = 0;
    uint64_t prev = 0;
    bool missing = false;
    for (int i = 0; i <= parts.size(); ++i) {
        NodeList entry;
        if (!missing) {
            int total = 0;
            if (requestNodeList(entry.nodes, total, cur, true) != 0) {
                LF_ERROR(kLog, "Failed to request node list for %s when request tree structure",
                         acc.toUtf8().constData());
                return -1;
            }
            if (i < parts.size()) {
                const std::string want = parts[i].toStdString();
                for (const Loftra::Node& n : entry.nodes)
                    if (n.name == want) cur = n.node_id;  // the last match wins
                // An unchanged id means that no folder had the wanted name, for example because it
                // did not exist at the shown time. The levels below keep their name and path but
                // get an empty list without a server call, and the result is still 0. If "a" is
                // missing from "a/b", one call is made and three entries are pushed.
                missing = cur == prev;
                prev = cur;
            }
        }
        entry.name = i == 0 ? QString() : parts[i - 1];
        entry.path = acc;
        entry.node_id = cur;
        out.push_back(std::move(entry));
        // Leaves before parts[i] would be read past its end; an empty path stops here in the first
        // round, before parts[0].
        if (i == parts.size()) break;
        acc = i == 0 ? parts[0] : acc + QLatin1Char('/') + parts[i];
    }
    return 0;
}

// Asks for the activity between from and to, both in seconds since the epoch, in buckets of the
// given length. A node_id of 0 asks for root_path. Returns as requestNodeList does.
int Controller::requestActivityCount(std::vector<Loftra::NodeActivity>& out, uint64_t node_id, uint64_t from,
                                     uint64_t to, uint32_t bucket) {
    // One offset, taken at the shown time, shifts both ends, so the window keeps its length even
    // across a clock change.
    const int offset = ZoneOffsetAt(current_datetime);
    Session s;
    if (session(s, false) != 0) return -1;
    // Passed on in minutes: 7200 becomes 120, and a half-hour zone with 19800 becomes 330.
    const int tz = offset / 60;
    // Buckets are local days and hours: the window goes out in local
    // wall-clock seconds.
    const uint64_t start = static_cast<uint64_t>(static_cast<int64_t>(from) + offset);
    // With an offset of 7200, a window of 1000000 to 1086400 goes out as 1007200 to 1093600. The
    // signed cast lets a negative offset subtract.
    const uint64_t end = static_cast<uint64_t>(static_cast<int64_t>(to) + offset);
    const unsigned long long view = s.session.view_id;
    if (node_id != 0) {
        const int r = ProHBGetActivityListBySession(&out, s.entry, s.session.view_id, current_node_id, start, end,
                                                    bucket, tz);
        if (r < 0) {
            LF_ERROR(kLog, "Failed to get activity list for node_id %llu with error code %d and view_id %llu",
                     static_cast<unsigned long long>(current_node_id), r, view);
            emit sigRaiseError(r, StrTable::LoadStr(kTextNetwork));
            return r;
        }
        return 0;
    }
    const int r = ProHBGetActivityListBySession(&out, s.entry, s.session.view_id, root_path, start, end, bucket, tz);
    if (r < 0) {
        LF_ERROR(kLog, "Failed to get activity list for remote path %s with error code %d and view_id %llu",
                 root_path.c_str(), r, view);
        emit sigRaiseError(r, StrTable::LoadStr(kTextNetwork));
        return r;
    }
    return 0;
}

// The table's listing: the current folder under the whole of search_filter, so a slot must update
// both before it calls this.
int Controller::list(ServerResponse& resp) {
    return requestNodeList(resp.node_list, resp.total_count, current_node_id, false);
}

// Keeps the shown time and the listing's upper bound in step. Setting current_datetime alone would
// leave table and tree listed for the previous time.
void Controller::setShownTime(const QDateTime& datetime) {
    current_datetime = datetime;
    search_filter.version_ctime_upper_bound = Seconds(current_datetime);
}

// With an interval of 3600 this lies 70 * 3600 = 252000 seconds before the shown time. Near the
// epoch the difference can be negative, so it is held at 0 before the unsigned cast.
uint64_t Controller::windowFrom() const {
    const int64_t t = current_datetime.toSecsSinceEpoch() - kWindowBuckets * static_cast<int64_t>(interval);
    return t > 0 ? static_cast<uint64_t>(t) : 0;
}

// Mirrors windowFrom, which puts the shown time in the middle; for a recent time the window
// reaches into the future.
uint64_t Controller::windowTo() const {
    return static_cast<uint64_t>(current_datetime.toSecsSinceEpoch() + kWindowBuckets * static_cast<int64_t>(interval));
}

// True means the request must be dropped, with the error already raised. The version and download
// slots depend on it before they call front(), which is undefined on an empty vector.
bool Controller::refuseEmpty(const std::vector<Loftra::Node>& node_list, const char* request) {
    if (!node_list.empty()) return false;
    LF_ERROR(kLog, "No node in the %s request", request);
    raiseLoadFailure();
    return true;
}

// ---- the slots

void Controller::slotHandleInitialize(uint64_t from, uint64_t to, uint32_t new_interval, bool reset_path) {
    // Kept beyond this call: windowFrom and windowTo size later windows by it.
    interval = new_interval;
    // Comes before the requests, since table and tree are both listed up to the bound set here.
    setShownTime(QDateTime::currentDateTime());
    search_filter.offset = 0;
    search_filter.limit = kPageSize;
    // Without reset_path the browsed folder stays and is fetched again. With it, id and path are
    // cleared together: id 0 makes the listing use root_path, and an empty path gives a tree of
    // the root alone.
    if (reset_path) {
        if (SystemDB::getBackupRemotePath(root_path) != 0)
            LF_ERROR(kLog, "Failed to read the backup remote path; the share's root is browsed");
        removeSharePath(root_path);
        current_node_id = 0;
        current_path.clear();
    }
    ServerResponse resp;
    if (requestTreeStructure(resp.tree) != 0) {
        LF_ERROR(kLog, "Failed to request tree structure when initialize");
        return;
    }
    if (list(resp) != 0) {
        LF_ERROR(kLog, "Failed to request node when initialize");
        return;
    }
    resp.path = current_path;
    resp.datetime = current_datetime;
    emit sigResponseDateTimeChangeForExplorer(resp);
    // Fills the response already sent to the explorer, so the time line's copy carries tree and
    // nodes as well.
    if (requestActivityCount(resp.activity_list, current_node_id, from, to, interval) != 0) {
        LF_ERROR(kLog, "Failed to request activity when initialize from: %s, to: %s, interval: %lu",
                 LocalSeconds(from).constData(), LocalSeconds(to).constData(), static_cast<unsigned long>(interval));
        return;
    }
    emit sigResponseDateTimeChangeForTimeLine(resp);
}

// Opens a folder at its first page; keyword, type, dates, sizes, removed flag and sort carry over.
// The listing goes by node_id, while path serves the responses, later tree walks and download
// paths, so the two must name the same folder.
void Controller::slotHandlePathChange(QString path, uint64_t node_id) {
    current_path = path;
    search_filter.limit = kPageSize;
    search_filter.offset = 0;
    current_node_id = node_id;
    ServerResponse resp;
    if (list(resp) != 0) {
        LF_ERROR(kLog, "Failed to request node when path change to: %s", path.toUtf8().constData());
        return;
    }
    resp.path = current_path;
    resp.datetime = current_datetime;
    resp.node_id = current_node_id;
    emit sigResponsePathChange(resp);
    // A path change brings no window, so one is built around the shown time from the last interval
    // received.
    const uint64_t from = windowFrom();
    const uint64_t to = windowTo();
    if (requestActivityCount(resp.activity_list, current_node_id, from, to, interval) != 0) {
        LF_ERROR(kLog, "Failed to request activity when path change to: %s, from: %s, to: %s, interval: %lu",
                 path.toUtf8().constData(), LocalSeconds(from).constData(), LocalSeconds(to).constData(),
                 static_cast<unsigned long>(interval));
        return;
    }
    emit sigResponseDateTimeChangeForTimeLine(resp);
}

// Appends a folder opened in the table: "docs" and "2024" give "docs/2024", and at the root just
// "2024". No leading slash is stored; the version and restore slots add one.
void Controller::slotHandlePathChangeFromTable(QString folder, uint64_t node_id) {
    current_path = current_path.isEmpty() ? folder : current_path + QLatin1Char('/') + folder;
    current_node_id = node_id;
    slotHandlePathChange(current_path, node_id);
}

// Serves a branch of the tree, so the browsed folder and its page stay as they are. path is only
// echoed, to tell the receiver which branch the list belongs to.
void Controller::slotHandleSubfolderListRequest(QString path, uint64_t node_id) {
    ServerResponse resp;
    if (requestNodeList(resp.node_list, resp.total_count, node_id, true) != 0) {
        LF_ERROR(kLog, "Failed to request subfolder list for %s", path.toUtf8().constData());
        return;
    }
    resp.path = path;
    emit sigResponseSubfolderList(resp);
}

void Controller::slotHandlePagingChange(int from, int range) {
    // Widened with their sign, as the paging bar's ints are.
    search_filter.limit = static_cast<uint64_t>(static_cast<int64_t>(range));
    // from is the index of the first item and range the page size: 2000 and 1000 ask for items
    // 2000 to 2999. Both stay in search_filter, so a later sort request lists the same page.
    search_filter.offset = static_cast<uint64_t>(static_cast<int64_t>(from));
    ServerResponse resp;
    if (list(resp) != 0) {
        LF_ERROR(kLog, "Failed to request node list when paging change from: %d, to: %d for path: %s", from, range,
                 current_path.toUtf8().constData());
        return;
    }
    resp.path = current_path;
    // Paging, sorting, removed items and filters share this answer, as they refill the table for
    // an unchanged folder.
    emit sigResponseFilterChange(resp);
}

// The order is part of the server request, so sorting means a new listing, not a reshuffle of the
// rows at hand. The choice holds until a slot that clears it runs, such as the calendar's.
void Controller::slotHandleSortTableRequest(QString sort_by, QString sort_direction) {
    search_filter.sort_by = sort_by.toStdString();
    search_filter.sort_direction = sort_direction.toStdString();
    ServerResponse resp;
    if (list(resp) != 0) {
        LF_ERROR(kLog, "Failed to request sort table when sort_by: %s and sor_dir: %s for path: %s",
                 search_filter.sort_by.c_str(), search_filter.sort_direction.c_str(),
                 current_path.toUtf8().constData());
        return;
    }
    resp.path = current_path;
    emit sigResponseFilterChange(resp);
}

void Controller::slotHandleShowRemovedRequest(bool show) {
    // requestNodeList reads this flag for folder lists too, so trees fetched later follow it.
    search_filter.list_removed = show;
    // Another set of items: the window goes back to its first page, and so
    // must the listing, or a later page would show nothing.
    search_filter.offset = 0;
    ServerResponse resp;
    if (list(resp) != 0) {
        LF_ERROR(kLog, "Failed to request node when show removed: %d for path: %s", show ? 1 : 0,
                 current_path.toUtf8().constData());
        return;
    }
    resp.path = current_path;
    emit sigResponseFilterChange(resp);
}

// Translates the menu's record into search_filter. The removed flag, the sort and the time bound
// belong to other requests and keep their values.
void Controller::slotHandleFilterChange(FilterStatus filter) {
    search_filter.keyword = filter.keyword.toStdString();
    // Whatever is neither kAnyItem nor kFilesOnly counts as folders.
    search_filter.file_type =
        filter.file_type == FilterStatus::kAnyItem ? "any" : filter.file_type == FilterStatus::kFilesOnly ? "file"
                                                                                                        : "folder";
    // Whole local days: the same date at both ends spans its 00:00:00 to 23:59:59. An unset date
    // leaves 0 on its side.
    search_filter.version_mtime_lower_bound = DayStartSeconds(filter.begin_date);
    search_filter.version_mtime_upper_bound = DayEndSeconds(filter.end_date);
    // 0 marks an open end, and each case writes both bounds, or a limit from the previous filter
    // would survive. For 1048576, greater gives 1048576 and 0, less gives 0 and 1048576, and equal
    // gives 1048576 twice.
    switch (filter.size_limit) {
        case FilterStatus::kGreaterThan:
            search_filter.version_file_size_lower_bound = filter.file_size;
            search_filter.version_file_size_upper_bound = 0;
            break;
        case FilterStatus::kLessThan:
            search_filter.version_file_size_lower_bound = 0;
            search_filter.version_file_size_upper_bound = filter.file_size;
            break;
        case FilterStatus::kEqualTo:
            search_filter.version_file_size_lower_bound = filter.file_size;
            search_filter.version_file_size_upper_bound = filter.file_size;
            break;
        default:
            search_filter.version_file_size_lower_bound = 0;
            search_filter.version_file_size_upper_bound = 0;
            break;
    }
    // A new filter is a new set of matches: listed from its first page.
    search_filter.offset = 0;
    ServerResponse resp;
    if (list(resp) != 0) {
        LF_ERROR(kLog,
                 "Failed to request filter change for %s, keyword: %s, file_type: %s, mtime: %llu-%llu, "
                 "size: %llu-%llu, list_removed: %d, sort_by: %s, sort_direction: %s, offset: %llu, limit: %llu, "
                 "ctime_upper_bound: %llu",
                 current_path.toUtf8().constData(), search_filter.keyword.c_str(), search_filter.file_type.c_str(),
                 static_cast<unsigned long long>(search_filter.version_mtime_lower_bound),
                 static_cast<unsigned long long>(search_filter.version_mtime_upper_bound),
                 static_cast<unsigned long long>(search_filter.version_file_size_lower_bound),
                 static_cast<unsigned long long>(search_filter.version_file_size_upper_bound),
                 search_filter.list_removed ? 1 : 0, search_filter.sort_by.c_str(),
                 search_filter.sort_direction.c_str(), static_cast<unsigned long long>(search_filter.offset),
                 static_cast<unsigned long long>(search_filter.limit),
                 static_cast<unsigned long long>(search_filter.version_ctime_upper_bound));
        return;
    }
    resp.path = current_path;
    emit sigResponseFilterChange(resp);
}

// A new time without a window: table and tree are refreshed from the first page and no activity is
// requested. The sort is dropped, so the table is told to reset its sort indicator once the new
// rows have gone out.
void Controller::slotHandleDateTimeChange(QDateTime datetime) {
    current_datetime = datetime;
    search_filter.sort_by.clear();
    search_filter.sort_direction.clear();
    search_filter.offset = 0;
    search_filter.limit = kPageSize;
    setShownTime(datetime);
    ServerResponse resp;
    if (list(resp) != 0) {
        LF_ERROR(kLog, "Failed to request node when datetime change to: %s", Local(datetime).constData());
        return;
    }
    // Fetched before anything is emitted, so a failure here does not put rows of the new time
    // beside a tree of the old one.
    if (requestTreeStructure(resp.tree) != 0) {
        LF_ERROR(kLog, "Failed to request tree structure when datetime change to: %s", Local(datetime).constData());
        return;
    }
    resp.path = current_path;
    emit sigResponseDateTimeChangeForExplorer(resp);
    emit sigResponseResetTableSortIndicator();
}

// Fetches activity for the given window and leaves table and tree alone. The new time still enters
// search_filter, so the next listing follows it.
void Controller::slotHandleDateTimeChange(QDateTime datetime, uint64_t from, uint64_t to, uint32_t new_interval) {
    interval = new_interval;
    setShownTime(datetime);
    ServerResponse resp;
    resp.path = current_path;
    resp.datetime = current_datetime;
    if (requestActivityCount(resp.activity_list, current_node_id, from, to, interval) != 0) {
        LF_ERROR(kLog, "Failed to request activity when datetime change to: %s, from: %s, to: %s, interval: %lu",
                 Local(datetime).constData(), LocalSeconds(from).constData(), LocalSeconds(to).constData(),
                 static_cast<unsigned long>(interval));
        return;
    }
    emit sigResponseDateTimeChangeForTimeLine(resp);
}

// A new bucket length: table and tree are listed again from the first page with the sort kept,
// then the window is handed on. If either listing fails, no activity is requested.
void Controller::slotHandleTimeScaleChange(QDateTime datetime, uint64_t from, uint64_t to, uint32_t new_interval) {
    interval = new_interval;
    setShownTime(datetime);
    search_filter.offset = 0;
    search_filter.limit = kPageSize;
    ServerResponse resp;
    if (list(resp) != 0) {
        LF_ERROR(kLog,
                 "Failed to request node list when timescale change, datetime: %s, from: %s, to: %s, interval: %lu",
                 Local(datetime).constData(), LocalSeconds(from).constData(), LocalSeconds(to).constData(),
                 static_cast<unsigned long>(interval));
        return;
    }
    if (requestTreeStructure(resp.tree) != 0) {
        LF_ERROR(kLog,
                 "Failed to request tree structure when timescale change, datetime: %s, from: %s, to: %s, interval: "
                 "%lu",
                 Local(datetime).constData(), LocalSeconds(from).constData(), LocalSeconds(to).constData(),
                 static_cast<unsigned long>(interval));
        return;
    }
    resp.path = current_path;
    resp.datetime = current_datetime;
    emit sigResponseDateTimeChangeForExplorer(resp);
    // A direct call on the same thread. It sets the same time and interval again and answers with
    // a fresh response, so the time line gets no tree or nodes here.
    slotHandleDateTimeChange(datetime, from, to, new_interval);
}

// The calendar gives just a time, so the window is computed here from the last interval, and the
// time line is told to rebuild around it.
void Controller::slotHandleDatTimeChangeFromCalendar(QDateTime datetime) {
    current_datetime = datetime;
    search_filter.sort_by.clear();
    search_filter.sort_direction.clear();
    search_filter.offset = 0;
    search_filter.limit = kPageSize;
    setShownTime(datetime);
    ServerResponse resp;
    if (requestTreeStructure(resp.tree) != 0) {
        LF_ERROR(kLog, "Failed to request tree structure when datetime change from calendar to: %s",
                 Local(datetime).constData());
        return;
    }
    if (list(resp) != 0) {
        LF_ERROR(kLog, "Failed to request node when datetime change from calendar to: %s", Local(datetime).constData());
        return;
    }
    resp.path = current_path;
    resp.datetime = current_datetime;
    // Still set in the second response, as resp is reused for the time line.
    resp.rebuild_timeline = true;
    emit sigResponseDateTimeChangeForExplorer(resp);
    const uint64_t from = windowFrom();
    const uint64_t to = windowTo();
    if (requestActivityCount(resp.activity_list, current_node_id, from, to, interval) != 0) {
        LF_ERROR(kLog,
                 "Failed to request activity when datetime change from calendar to: %s, from: %s, to: %s, interval: "
                 "%lu",
                 Local(datetime).constData(), LocalSeconds(from).constData(), LocalSeconds(to).constData(),
                 static_cast<unsigned long>(interval));
        return;
    }
    emit sigResponseDateTimeChangeForTimeLine(resp);
}

// Uses the first node of the selection and ignores the others.
void Controller::slotHandleBrowseVersionRequest(std::vector<Loftra::Node> node_list) {
    if (refuseEmpty(node_list, "version")) return;
    Session s;
    if (session(s, false) != 0) return;
    const Loftra::Node& node = node_list.front();
    QList<VersionData> versions;
    const int r = ProHBGetListVersionBySessionAndNodeId(&versions, s.entry, node.node_id, s.session.view_id);
    if (r < 0) {
        LF_ERROR(kLog, "Failed to get version list for node_id: %llu", static_cast<unsigned long long>(node.node_id));
        emit sigRaiseError(r, StrTable::LoadStr(kTextNetwork));
        return;
    }
    VersionDataList data;
    // "docs/a" is given as "/docs/a", and the root as "/".
    data.location = QStringLiteral("/") + current_path;
    data.name = QString::fromStdString(node.name);
    data.version_list = versions;
    data.node_id = node.node_id;
    emit sigResponseBrowseVersionRequest(data);
}

// Restores nothing itself: it adds the view, the location and the shown time, and passes the whole
// selection on. The time is the one being browsed, not the present.
void Controller::slotHandlePrepareRestore(std::vector<Loftra::Node> node_list) {
    if (refuseEmpty(node_list, "restore")) return;
    Session s;
    if (session(s, false) != 0) return;
    emit sigResponseRestore(s.session.view_id, QStringLiteral("/") + current_path, node_list,
                            Seconds(current_datetime));
}

// Prepares a download of the first node alone; location is passed through unchanged.
void Controller::slotHandlePrepareDownload(QString location, std::vector<Loftra::Node> node_list) {
    if (refuseEmpty(node_list, "download")) return;
    Session s;
    if (session(s, true) != 0) return;
    const Loftra::Node& node = node_list.front();
    VersionData version;
    // Taken from the listed row, so it belongs to the version the table was showing.
    version.sync_id = node.sync_id;
    version.view_id = s.session.view_id;
    // root_path "/photos", current_path "2024" and the name "a.jpg" give "/photos/2024/a.jpg".
    version.path = QString::fromUtf8(root_path.c_str()) + QLatin1Char('/') + current_path + QLatin1Char('/') +
                   QString::fromStdString(node.name);
    emit sigResponseDownload(location, version, node.node_id);
}
