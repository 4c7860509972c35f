// The restore explorer's controller from the command line:
//   explorer --db FILE [--log FILE] STEP...
// opens the settings database FILE, registers its linked servers and their
// sessions as the desktop does at start, starts the controller's thread and
// emits one bus request per STEP, in order. Each step waits until the
// controller has handled it; every reply that reaches the bus is printed as
// one line. With --log the log lines go to that file.
//
// STEP is NAME or NAME=ARG,ARG...; times are seconds since the epoch; a
// node id written @NAME is the id of the last node of that name a reply
// listed.
//   init=FROM,TO,INTERVAL,RESET         sigInit (RESET 0 or 1)
//   path=PATH,NODE                      sigRequestPathChange
//   table=FOLDER,NODE                   sigRequestPathChangeFromTable
//   sub=PATH,NODE                       sigRequestSubfolderList
//   page=FROM,RANGE                     sigRequestPagingChange
//   sort=BY,DIRECTION                   sigRequestSortTable
//   removed=0|1                         sigRequestShowRemovedNode
//   filter=KEYWORD,TYPE,BEGIN,END,SIZE_LIMIT,SIZE
//                                       sigRequestFilterChange (dates
//                                       yyyy-MM-dd or empty)
//   date=TIME                           sigRequestDateTimeChange
//   dateline=TIME,FROM,TO,INTERVAL      the four-argument one
//   scale=TIME,FROM,TO,INTERVAL         sigRequestTimeScaleChange
//   calendar=TIME                       sigDateSelect
//   versions[=NODE,NAME]                sigRequestBrowseVersion
//   restore[=NODE,NAME...]              sigRequestRestore
//   download=LOCATION[,NODE,SYNC,NAME]  sigRequestDownload
// Reply lines:
//   KIND path=P node=N datetime=T|- total=N rebuild=0|1 nodes=[..] tree=[..]
//        activity=[TIME:COUNT,..]   KIND: explorer, timeline, pathchange,
//        subfolders, filter; a node NAME:ID:SIZE:MTIME:FLAGS (d folder,
//        r removed), a tree level NAME@PATH#ID(NODES)
//   resetsort
//   versions location=L name=N node=N list=[INDEX:SIZE:MTIME:CTIME:REMOVED:CLIENT,..]
//   restore view=V location=L time=T nodes=[ID,..]
//   download location=L node=N sync=S view=V path=P
//   error CODE TEXT
#include "explorer_steps.h"

#include <QCoreApplication>
#include <QDate>
#include <QHash>
#include <QMetaObject>
#include <QThread>

#include <cstdio>
#include <list>

#include "Logger.h"
#include "SystemDB.h"
#include "controller-thread-manager.h"
#include "controller.h"
#include "global-connecter.h"
#include "hb-manager.h"
#include "str-table.h"

namespace {

void Line(const QString& text) {
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Node ids by the names the replies listed.
QHash<QString, uint64_t> g_ids;

QString NodeText(const Loftra::Node& n) {
    g_ids.insert(Utf8(n.name), n.node_id);
    QString flags;
    if (n.is_dir) flags += 'd';
    if (n.is_removed) flags += 'r';
    return QStringLiteral("%1:%2:%3:%4:%5").arg(Utf8(n.name)).arg(n.node_id).arg(n.file_size).arg(n.mtime).arg(flags);
}

QString NodesText(const std::vector<Loftra::Node>& nodes) {
    QStringList parts;
    for (const Loftra::Node& n : nodes) parts << NodeText(n);
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

void PrintResponse(const char* kind, const ServerResponse& r) {
    QStringList tree;
    for (const NodeList& level : r.tree)
        tree << QStringLiteral("%1@%2#%3%4").arg(level.name, level.path).arg(level.node_id).arg(NodesText(level.nodes));
    QStringList activity;
    for (const Loftra::NodeActivity& a : r.activity_list)
        activity << QStringLiteral("%1:%2").arg(a.timestamp).arg(a.activity_count);
    Line(QStringLiteral("%1 path=%2 node=%3 datetime=%4 total=%5 rebuild=%6 nodes=%7 tree=[%8] activity=[%9]")
             .arg(QLatin1String(kind), r.path)
             .arg(r.node_id)
             .arg(r.datetime.isNull() ? QStringLiteral("-") : QString::number(r.datetime.toSecsSinceEpoch()))
             .arg(r.total_count)
             .arg(r.rebuild_timeline ? 1 : 0)
             .arg(NodesText(r.node_list), tree.join(QLatin1Char(';')), activity.join(QLatin1Char(','))));
}

void ListenToReplies(QObject* context) {
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    QObject::connect(bus, &GlobalConnecter::sigResponseDateTimeChangeForExplorer, context,
                     [](ServerResponse r) { PrintResponse("explorer", r); });
    QObject::connect(bus, &GlobalConnecter::sigResponseDateTimeChangeForTimeLine, context,
                     [](ServerResponse r) { PrintResponse("timeline", r); });
    QObject::connect(bus, &GlobalConnecter::sigResponsePathChange, context,
                     [](ServerResponse r) { PrintResponse("pathchange", r); });
    QObject::connect(bus, &GlobalConnecter::sigResponseSubfolderRequest, context,
                     [](ServerResponse r) { PrintResponse("subfolders", r); });
    QObject::connect(bus, &GlobalConnecter::sigResponseFilterChange, context,
                     [](ServerResponse r) { PrintResponse("filter", r); });
    QObject::connect(bus, &GlobalConnecter::sigResponseResetTableSortIndicator, context,
                     [] { Line(QStringLiteral("resetsort")); });
    QObject::connect(bus, &GlobalConnecter::sigResponseBrowseVersionRequest, context, [](VersionDataList v) {
        QStringList list;
        for (const VersionData& d : v.version_list)
            list << QStringLiteral("%1:%2:%3:%4:%5:%6")
                        .arg(d.index)
                        .arg(d.size)
                        .arg(d.mtime)
                        .arg(d.ctime)
                        .arg(d.is_removed ? 1 : 0)
                        .arg(d.client_id);
        Line(QStringLiteral("versions location=%1 name=%2 node=%3 list=[%4]")
                 .arg(v.location, v.name)
                 .arg(v.node_id)
                 .arg(list.join(QLatin1Char(','))));
    });
    QObject::connect(bus, qOverload<uint64_t, QString, std::vector<Loftra::Node>, uint64_t>(
                              &GlobalConnecter::sigRequestRestore),
                     context, [](uint64_t view, QString location, std::vector<Loftra::Node> nodes, uint64_t time) {
                         QStringList ids;
                         for (const Loftra::Node& n : nodes) ids << QString::number(n.node_id);
                         Line(QStringLiteral("restore view=%1 location=%2 time=%3 nodes=[%4]")
                                  .arg(view)
                                  .arg(location)
                                  .arg(time)
                                  .arg(ids.join(QLatin1Char(','))));
                     });
    QObject::connect(bus, &GlobalConnecter::sigRequestDownloadVersion, context,
                     [](QString location, VersionData d, uint64_t node) {
                         Line(QStringLiteral("download location=%1 node=%2 sync=%3 view=%4 path=%5")
                                  .arg(location)
                                  .arg(node)
                                  .arg(d.sync_id)
                                  .arg(d.view_id)
                                  .arg(d.path));
                     });
    QObject::connect(bus, &GlobalConnecter::sigRaiseError, context,
                     [](int code, QString text) { Line(QStringLiteral("error %1 %2").arg(code).arg(text)); });
}

bool Number(const QString& text, uint64_t* out) {
    if (text.startsWith(QLatin1Char('@'))) {
        const auto it = g_ids.constFind(text.mid(1));
        if (it == g_ids.constEnd()) return false;
        *out = it.value();
        return true;
    }
    bool ok = false;
    *out = text.toULongLong(&ok);
    return ok;
}

bool Int(const QString& text, int* out) {
    bool ok = false;
    *out = text.toInt(&ok);
    return ok;
}

QDateTime Time(uint64_t secs) { return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(secs)); }

// Nodes of NODE,NAME pairs (NODE,SYNC,NAME triples with `with_sync`).
bool Nodes(const QStringList& args, int from, bool with_sync, std::vector<Loftra::Node>* out) {
    const int width = with_sync ? 3 : 2;
    if ((args.size() - from) % width != 0) return false;
    for (int i = from; i < args.size(); i += width) {
        Loftra::Node n;
        if (!Number(args.at(i), &n.node_id)) return false;
        if (with_sync && !Number(args.at(i + 1), &n.sync_id)) return false;
        n.name = args.at(i + width - 1).toStdString();
        n.file_type = 0;
        out->push_back(n);
    }
    return true;
}

// Emits the request of one step; false for a step it cannot read.
bool Emit(const QString& step) {
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    const qsizetype eq = step.indexOf(QLatin1Char('='));
    const QString name = eq < 0 ? step : step.left(eq);
    const QStringList a = eq < 0 ? QStringList() : step.mid(eq + 1).split(QLatin1Char(','));
    uint64_t n1 = 0, n2 = 0, n3 = 0, n4 = 0;
    int i1 = 0, i2 = 0;
    if (name == "init" && a.size() == 4 && Number(a[0], &n1) && Number(a[1], &n2) && Number(a[2], &n3) &&
        (a[3] == "0" || a[3] == "1")) {
        emit bus->sigInit(n1, n2, static_cast<uint32_t>(n3), a[3] == "1");
    } else if ((name == "path" || name == "table" || name == "sub") && a.size() == 2 && Number(a[1], &n1)) {
        if (name == "path") emit bus->sigRequestPathChange(a[0], n1);
        if (name == "table") emit bus->sigRequestPathChangeFromTable(a[0], n1);
        if (name == "sub") emit bus->sigRequestSubfolderList(a[0], n1);
    } else if (name == "page" && a.size() == 2 && Int(a[0], &i1) && Int(a[1], &i2)) {
        emit bus->sigRequestPagingChange(i1, i2);
    } else if (name == "sort" && a.size() == 2) {
        emit bus->sigRequestSortTable(a[0], a[1]);
    } else if (name == "removed" && a.size() == 1 && (a[0] == "0" || a[0] == "1")) {
        emit bus->sigRequestShowRemovedNode(a[0] == "1");
    } else if (name == "filter" && a.size() == 6 && Int(a[1], &i1) && Int(a[4], &i2) && Number(a[5], &n1)) {
        // The menu's record lives only for the emit: the controller must
        // take its copy before it is gone.
        FilterStatus filter;
        filter.keyword = a[0];
        filter.file_type = i1;
        filter.begin_date = QDate::fromString(a[2], Qt::ISODate);
        filter.end_date = QDate::fromString(a[3], Qt::ISODate);
        filter.size_limit = i2;
        filter.file_size = n1;
        emit bus->sigRequestFilterChange(&filter);
        filter = FilterStatus();
        filter.keyword = QStringLiteral("changed after the request");
    } else if (name == "date" && a.size() == 1 && Number(a[0], &n1)) {
        emit bus->sigRequestDateTimeChange(Time(n1));
    } else if ((name == "dateline" || name == "scale") && a.size() == 4 && Number(a[0], &n1) && Number(a[1], &n2) &&
               Number(a[2], &n3) && Number(a[3], &n4)) {
        if (name == "dateline") emit bus->sigRequestDateTimeChange(Time(n1), n2, n3, static_cast<uint32_t>(n4));
        if (name == "scale") emit bus->sigRequestTimeScaleChange(Time(n1), n2, n3, static_cast<uint32_t>(n4));
    } else if (name == "calendar" && a.size() == 1 && Number(a[0], &n1)) {
        emit bus->sigDateSelect(Time(n1));
    } else if (name == "versions" || name == "restore") {
        std::vector<Loftra::Node> nodes;
        if (!Nodes(a, 0, false, &nodes)) return false;
        if (name == "versions") emit bus->sigRequestBrowseVersion(nodes);
        if (name == "restore") emit bus->sigRequestRestore(nodes);
    } else if (name == "download" && !a.isEmpty()) {
        std::vector<Loftra::Node> nodes;
        if (!Nodes(a, 1, true, &nodes)) return false;
        emit bus->sigRequestDownload(a[0], nodes);
    } else {
        return false;
    }
    return true;
}

// The linked servers of the database and their sessions, into the registry.
void Register() {
    std::list<ConnectionEntry> entries;
    if (SystemDB::getLinkedConnectionEntryList(entries) != 0) Line(QStringLiteral("no connection list"));
    HBManager* registry = HBManager::getInstance();
    for (const ConnectionEntry& entry : entries) {
        registry->addConnectionMember(entry);
        std::list<SessionInfo> sessions;
        SystemDB::getSessionListByConnectionID(sessions, entry.conn_info.conn_id);
        for (const SessionInfo& s : sessions) registry->addSessionMember(s);
    }
}

}  // namespace

bool IsExplorerCommand(const QString& command) { return command == "explorer"; }

int RunExplorerCommand(const QStringList& args) {
    QStringList rest = args.mid(1);
    QString db, log;
    while (rest.size() >= 2 && (rest.at(0) == "--db" || rest.at(0) == "--log")) {
        (rest.at(0) == "--db" ? db : log) = rest.at(1);
        rest.remove(0, 2);
    }
    if (db.isEmpty()) return 2;
    if (!log.isEmpty() && Logger::Initialize(Logger::TYPE_FILE, ustring(log.toStdString()), ustring(), 0) != 0) {
        std::fprintf(stderr, "cannot write the log \"%s\"\n", qPrintable(log));
        return 1;
    }
    if (SystemDB::initialize(ustring(db.toStdString())) != 0) {
        std::fprintf(stderr, "cannot open the settings database \"%s\"\n", qPrintable(db));
        return 1;
    }
    StrTable::InitStrTable();
    RegisterBusMetaTypes();
    Register();
    int status = 0;
    {
        QObject context;
        ListenToReplies(&context);
        ControllerThreadManager manager(nullptr);
        manager.startThread();
        for (const QString& step : rest) {
            if (!Emit(step)) {
                std::fprintf(stderr, "cannot read the step \"%s\"\n", qPrintable(step));
                status = 2;
                break;
            }
            // The controller handles one request at a time: once a call
            // queued behind this one has run, its replies are queued here.
            QMetaObject::invokeMethod(manager.controller(), [] {}, Qt::BlockingQueuedConnection);
            QCoreApplication::processEvents();
        }
        manager.slotQuit();
    }
    HBManager::getInstance()->clearHBPools();
    if (!log.isEmpty()) Logger::Destroy();
    return status;
}
