// The signal bus as its feeders and listeners use it: one object; its
// signals in their fixed order and signatures, which the windows' wiring
// names; a feeder's signal raises the one bus signal of its role exactly
// once, with its arguments; a listener on another thread gets equal copies
// queued, once the value types are registered.
#include <QMetaMethod>
#include <QMetaType>
#include <QMutex>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>
#include <tuple>

#include "global-connecter.h"

namespace {

// Derives the numeric fields from `id`, so nodes with different ids differ in several fields at
// once and a mixed-up copy shows. Id 7 named "Photos" gives sync_id 70, file_size 7000, mtime
// 1700000007 and file_hash "hash-Photos".
Loftra::Node MakeNode(uint64_t id, const char* name, int32_t type, bool removed)
{
    Loftra::Node n;
    n.node_id = id;
    n.sync_id = id * 10;
    n.file_size = id * 1000;
    n.mtime = 1700000000u + static_cast<uint32_t>(id);
    n.name = name;
    n.file_hash = std::string("hash-") + name;
    n.is_removed = removed;
    // Type 1 is the directory case here, so is_dir and file_type cannot disagree in a node made by
    // this helper.
    n.is_dir = type == 1;
    n.file_type = type;
    return n;
}

std::vector<Loftra::Node> SomeNodes()
{
    // A live directory and a removed file, so both flags occur with both values. The escapes are
    // the UTF-8 bytes of an accented e, which puts a non-ASCII name through the copies. A hex
    // escape swallows any hex digits that follow it, so a letter from a to f straight after one
    // would change the byte.
    return {MakeNode(7, "Photos", 1, false), MakeNode(9, "r\xc3\xa9sum\xc3\xa9.txt", 0, true)};
}

// Between two sessions just id, node_id and sync_folder differ: id 3 gives node_id 43. Fields not
// set here, such as perm_mode and conflict_policy, stay as SessionInfo's construction leaves them,
// and Same still compares them.
SessionInfo MakeSession(uint64_t id, const char* folder)
{
    SessionInfo s;
    s.id = id;
    s.share_name = "home";
    s.remote_path = "/backup";
    s.view_id = 3;
    s.node_id = 40 + id;
    s.sync_folder = folder;
    s.conn_id = 2;
    s.is_read_only = true;
    s.sync_direction = SYNC_DIRECTION_ONE_WAY_UPLOAD;
    return s;
}

// Fills the members that Same(ServerResponse) compares. They need not agree with one another:
// total_count is 123 although node_list holds two nodes, since the tests ask whether the values
// arrive, not whether they make sense together.
ServerResponse SomeResponse()
{
    ServerResponse r;
    r.node_list = SomeNodes();
    NodeList level;
    level.nodes = {MakeNode(7, "Photos", 1, false)};
    level.name = QStringLiteral("Photos");
    level.path = QStringLiteral("Photos");
    level.node_id = 7;
    // The first level is left empty, so the nested copy is checked for a level without nodes as
    // well as for one that has a child.
    r.tree = {NodeList{}, level};
    Loftra::NodeActivity bucket;
    bucket.timestamp = 1700000000;
    bucket.activity_count = 4;
    r.activity_list = {bucket};
    r.path = QStringLiteral("Photos/2023");
    r.node_id = 12;
    r.datetime = QDateTime::fromSecsSinceEpoch(1700003600);
    r.total_count = 123;
    r.rebuild_timeline = true;
    return r;
}

// Returns a tuple of references into `n`, so the result must not outlive the node; Same uses both
// tuples within one expression. A field added to Node goes unchecked by these tests until it is
// listed here.
auto NodeFields(const Loftra::Node& n)
{
    return std::tie(n.node_id, n.sync_id, n.file_size, n.mtime, n.name, n.file_hash, n.is_removed, n.is_dir,
                    n.file_type);
}

bool Same(const Loftra::Node& a, const Loftra::Node& b) { return NodeFields(a) == NodeFields(b); }

bool Same(const SessionInfo& a, const SessionInfo& b)
{
    // One lambda lists the fields for both operands, so the two sides cannot drift apart. As with
    // NodeFields, a new SessionInfo field has to be added by hand to be compared.
    auto fields = [](const SessionInfo& s) {
        return std::tie(s.id, s.share_name, s.remote_path, s.view_id, s.node_id, s.aux, s.share_version,
                        s.sync_folder, s.conn_id, s.perm_mode, s.is_read_only, s.is_daemon_enable,
                        s.sync_direction, s.ignore_local_remove, s.conflict_policy, s.rename_conflict,
                        s.is_mounted, s.is_encryption, s.attribute_check_strength);
    };
    return fields(a) == fields(b);
}

bool Same(const Loftra::NodeActivity& a, const Loftra::NodeActivity& b)
{
    return a.timestamp == b.timestamp && a.activity_count == b.activity_count;
}

bool Same(const FileEventItem& a, const FileEventItem& b) { return a.path == b.path && a.type == b.type; }

// Declared ahead of SameAll because the two call each other. Inside the template, ordinary lookup
// of Same sees just the overloads declared before it, and argument-dependent lookup does not reach
// into an unnamed namespace. Without this line, comparing ServerResponse::tree would find no
// overload for NodeList.
bool Same(const NodeList& a, const NodeList& b);

template <typename Seq>
bool SameAll(const Seq& a, const Seq& b)
{
    // The size test must come first: std::equal is given no end for `b` and would read past it if
    // `b` were shorter. Elements are compared position by position, so the same items in another
    // order count as different, and two empty sequences count as equal.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) { return Same(x, y); });
}

bool Same(const NodeList& a, const NodeList& b)
{
    return SameAll(a.nodes, b.nodes) && a.name == b.name && a.path == b.path && a.node_id == b.node_id;
}

// Goes down through SameAll into the node, tree and activity lists, then compares the scalars.
// QDateTime's == compares moments in time, so a copy that differed just in its time zone
// representation would still pass.
bool Same(const ServerResponse& a, const ServerResponse& b)
{
    return SameAll(a.node_list, b.node_list) && SameAll(a.tree, b.tree) && SameAll(a.activity_list, b.activity_list) &&
           a.path == b.path && a.node_id == b.node_id && a.datetime == b.datetime && a.total_count == b.total_count &&
           a.rebuild_timeline == b.rebuild_timeline;
}

// The bus's own signals, in declaration order.
QList<QMetaMethod> BusSignals()
{
    // methodOffset() skips what the bus inherits from QObject, such as destroyed() and
    // deleteLater(). The loop does not filter by kind: a slot or invokable method added to the bus
    // would appear in this list too, and signalsInOrder would then fail on the count.
    const QMetaObject* mo = &GlobalConnecter::staticMetaObject;
    QList<QMetaMethod> out;
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
        out << mo->method(i);
    }
    return out;
}

}  // namespace

// Stands in for the windows and workers that feed the bus, with their own
// signals of the same signatures.
class Feeder : public QObject {
    Q_OBJECT

signals:
    void sigResumeClicked();
    void sigSetSessions(QVector<SessionInfo> added, QVector<SessionInfo> removed);
    void sigRequestBrowseVersion(std::vector<Loftra::Node> node_list);
    void sigResponsePathChange(ServerResponse resp);
    void sigRequestRestore(std::vector<Loftra::Node> node_list);
    // Deliberately not named like its bus signal, the four-argument sigRequestRestore. A
    // connection needs matching argument types, not matching names. As it is a separate name,
    // sigRequestRestore has no overloads in this class and its address can be taken without
    // qOverload.
    void sigResponseRestore(uint64_t view_id, QString location, std::vector<Loftra::Node> node_list, uint64_t time);
    void sigAddWatch(std::list<uint64_t> sess_id_list);
    void sigUpdateRecentActivities(QVector<FileEventItem> events);
};

// Stands in for a worker on its own thread (the engine supervisor, the
// explorer's controller and task manager): keeps what reached its slots and
// the thread they ran on.
class Listener : public QObject {
    Q_OBJECT

public:
    // Polled from the test's thread while the slots run on the worker, so even this single read
    // takes the lock.
    int count()
    {
        QMutexLocker lock(&mutex);
        return calls;
    }

    // Guards the members below. The slots hold it from counting a call until its arguments are
    // stored, so whoever reads a count under the lock also finds the data of the calls counted.
    QMutex mutex;
    int calls = 0;
    // Starts true and is and-ed in note(), so one call on a wrong thread turns it false for good.
    // With no calls it stays true, which is why it means something only after count() has been
    // checked.
    bool onOtherThread = true;
    QVector<SessionInfo> added, removed;
    ServerResponse response;
    uint64_t viewId = 0, time = 0;
    QString location;
    std::vector<Loftra::Node> nodes;
    std::list<uint64_t> sessionIds;
    QVector<FileEventItem> events;

public slots:
    void slotSetSessions(QVector<SessionInfo> a, QVector<SessionInfo> r)
    {
        QMutexLocker lock(&mutex);
        // Runs with the lock already held. The count goes up before the arguments are stored, but
        // no reader can see it until the lock is released at the end of the slot.
        note();
        added = a;
        removed = r;
    }
    void slotResponse(ServerResponse r)
    {
        QMutexLocker lock(&mutex);
        note();
        response = r;
    }
    // Stores the arguments under names of its own, since `time` and `location` are members and the
    // parameters must not hide them.
    void slotRestore(uint64_t view_id, QString loc, std::vector<Loftra::Node> list, uint64_t t)
    {
        QMutexLocker lock(&mutex);
        note();
        viewId = view_id;
        location = loc;
        nodes = list;
        time = t;
    }
    void slotAddWatch(std::list<uint64_t> ids)
    {
        QMutexLocker lock(&mutex);
        note();
        sessionIds = ids;
    }
    void slotRecent(QVector<FileEventItem> e)
    {
        QMutexLocker lock(&mutex);
        note();
        events = e;
    }

private:
    // The caller must hold the mutex. Locking it again here would deadlock, because a QMutex is
    // not recursive by default.
    void note()
    {
        ++calls;
        // Two conditions per call: the slot runs on the thread this object lives on, and that
        // thread is not the bus's. If a connection were direct, the slot would run on the emitting
        // test thread, the first comparison would fail and the flag would drop.
        onOtherThread = onOtherThread && QThread::currentThread() == thread() &&
                        QThread::currentThread() != GlobalConnecter::getInstance()->thread();
    }
};

// The tests share the one bus, which outlives each of them. Whatever a test connects to it must be
// gone when the test ends, or a later emission would reach a leftover receiver.
class GlobalConnecterTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls the slot of this name once, before the first test, so the names are registered
    // by the time registeredNames looks them up and the queued connections are used.
    void initTestCase()
    {
        RegisterBusMetaTypes();
        RegisterExplorerMetaTypes();
    }

    void oneInstance()
    {
        // Called from the test's own thread before the worker below asks for the instance, which
        // fixes the thread the bus belongs to. The last check of this test depends on that order.
        GlobalConnecter* first = GlobalConnecter::getInstance();
        QVERIFY(first != nullptr);
        QCOMPARE(GlobalConnecter::getInstance(), first);
        GlobalConnecter* fromWorker = nullptr;
        std::thread worker([&] { fromWorker = GlobalConnecter::getInstance(); });
        // Joining before the comparison ensures that the worker's write to fromWorker is finished
        // and visible here.
        worker.join();
        QCOMPARE(fromWorker, first);
        // The bus has static storage, so a parent would try to delete an object that was not made
        // with new.
        QCOMPARE(first->parent(), nullptr);
        QCOMPARE(first->thread(), QThread::currentThread());
    }

    // The windows' wiring names these signatures: an inserted, dropped,
    // reordered or retyped signal breaks a connection far from here.
    void signalsInOrder()
    {
        // `names` holds one entry per parameter. Qt reports an unnamed parameter as an empty
        // string, so sigSetSessions expects two empty entries, while a signal without parameters
        // expects an empty list.
        struct Row {
            const char* signature;
            QList<QByteArray> names;
        };
        const Row rows[] = {
            {"sigBlockUI()", {}},
            {"sigUnBlockUI()", {}},
            {"sigSetSessions(QVector<SessionInfo>,QVector<SessionInfo>)", {"", ""}},
            {"sigRemoveSessionEnvs(qulonglong)", {""}},
            {"sigReloadSession(qulonglong)", {""}},
            {"sigProxySettingChange()", {}},
            {"sigSyncRuleChanged()", {}},
            {"sigUnlinkClient()", {}},
            {"sigRelinkHB(ConnectionEntry)", {""}},
            {"sigCloseSettingDialog()", {}},
            {"sigUpdateTray()", {}},
            {"sigProxyButtonClicked()", {}},
            {"sigPauseClicked()", {}},
            {"sigResumeClicked()", {}},
            {"sigSettingClicked()", {}},
            {"sigOpenExplorerClicked()", {}},
            {"sigUpdateSystemStatus()", {}},
            {"sigUpdateRecentActivities(QVector<FileEventItem>)", {"events"}},
            {"sigRemoveFromQueue(QVector<SessionInfo>)", {"sess_infos"}},
            {"sigUnlinkSuccess()", {}},
            {"sigUpdateErrorPath(QString)", {""}},
            {"sigRestartApp()", {}},
            {"sigQuit()", {}},
            {"sigShowExplorerBtn(bool)", {"show"}},
            {"sigAbortAllOperationTask()", {}},
            {"sigRaiseError(int,QString)", {"error_code", "error_msg"}},
            {"sigLaunchControlCenterDialog()", {}},
            {"sigAddWatch(std::list<uint64_t>)", {"sess_id_list"}},
            {"sigRemoveWatch(std::list<uint64_t>)", {"sess_id_list"}},
            {"sigWatchRemoved(std::list<uint64_t>)", {"sess_id_list"}},
            {"sigDownloadAbort(int)", {"task_id"}},
            {"sigUpdateProgress(int,uint64_t,uint64_t)", {"task_id", "progress", "total"}},
            {"sigTaskDone(int,int)", {"task_id", "return_code"}},
            {"sigLocalCopyKept(int,QString)", {"task_id", "copy"}},
            {"sigRequestNoSuchDirectoryMask(QString)", {"text"}},
            {"sigRequestUnmaskNoSuchDirectory()", {}},
            {"sigRequestShowRemovedNode(bool)", {"show"}},
            {"sigRequestDownload(QString,std::vector<Loftra::Node>)", {"location", "node_list"}},
            {"sigRequestRestore(std::vector<Loftra::Node>)", {"node_list"}},
            {"sigRequestRestore(uint64_t,QString,std::vector<Loftra::Node>,uint64_t)",
             {"view_id", "location", "node_list", "time"}},
            {"sigRequestDownloadVersion(QString,VersionData,uint64_t)", {"location", "version_data", "node_ids"}},
            {"sigRequestSubfolderList(QString,uint64_t)", {"path", "node_id"}},
            {"sigRequestPathChange(QString,uint64_t)", {"path", "node_id"}},
            {"sigRequestDateTimeChange(QDateTime)", {"datetime"}},
            {"sigRequestDateTimeChange(QDateTime,uint64_t,uint64_t,uint32_t)", {"datetime", "from", "to", "interval"}},
            {"sigRequestTimeScaleChange(QDateTime,uint64_t,uint64_t,uint32_t)", {"datetime", "from", "to", "interval"}},
            {"sigRequestPathChangeFromTable(QString,uint64_t)", {"folder", "node_id"}},
            {"sigRequestFilterChange(FilterStatus*)", {"filter"}},
            {"sigRequestPagingChange(int,int)", {"from", "range"}},
            {"sigRequestSortTable(QString,QString)", {"sort_by", "sort_direction"}},
            {"sigRequestBrowseVersion(std::vector<Loftra::Node>)", {"node_list"}},
            {"sigInit(uint64_t,uint64_t,uint32_t,bool)", {"", "", "", ""}},
            {"sigDateSelect(QDateTime)", {"datetime"}},
            {"sigShowTaskQueue()", {}},
            {"sigUpdateNodeList(std::vector<Loftra::Node>,bool)", {"node_id_list", "from_table"}},
            {"sigAddNewTask(int,VersionData,bool,int)", {"task_id", "version_data", "waiting", "task_type"}},
            {"sigStartWaitingTask(int,bool)", {"task_id", "is_fake_task"}},
            {"sigResponseBrowseVersionRequest(VersionDataList)", {"version_data"}},
            {"sigResponseDateTimeChangeForExplorer(ServerResponse)", {"resp"}},
            {"sigResponseDateTimeChangeForTimeLine(ServerResponse)", {"resp"}},
            {"sigResponsePathChange(ServerResponse)", {"resp"}},
            {"sigResponseSubfolderRequest(ServerResponse)", {"resp"}},
            {"sigResponseFilterChange(ServerResponse)", {"resp"}},
            {"sigResponseResetTableSortIndicator()", {}},
            {"sigCheckUpdate()", {}},
            {"sigDumpEvent()", {}},
            {"sigUnlinkFailed()", {}},
        };
        const QList<QMetaMethod> bus = BusSignals();
        // Has to precede the loop: a failed QCOMPARE returns from the test, so `rows[i]` is never
        // read beyond the table. A signal added to the bus therefore needs a row at the same
        // position.
        QCOMPARE(bus.size(), int(std::size(rows)));
        for (int i = 0; i < bus.size(); ++i) {
            // Normalising removes differences in white space between the table and moc's text.
            // Type names are still compared as spelled, so turning a uint64_t parameter into
            // quint64 fails its row even where both name the same type.
            const QByteArray want = QMetaObject::normalizedSignature(rows[i].signature);
            QVERIFY2(bus[i].methodType() == QMetaMethod::Signal, want.constData());
            QCOMPARE(bus[i].access(), QMetaMethod::Public);
            QCOMPARE(bus[i].methodSignature(), want);
            // Parameter names are part of the check, so renaming one in the header fails this test
            // although no connection depends on it.
            QCOMPARE(bus[i].parameterNames(), rows[i].names);
            // Every argument type resolves, so a queued connection can copy it.
            for (int p = 0; p < bus[i].parameterCount(); ++p) {
                QVERIFY2(bus[i].parameterMetaType(p).isValid(), want.constData());
            }
        }
    }

    // Each name the application's connections use resolves to its type.
    void registeredNames()
    {
        // Holds the thirteen names from RegisterBusMetaTypes followed by the five from
        // RegisterExplorerMetaTypes. A type added to either function needs its own row to be
        // covered.
        const std::pair<const char*, QMetaType> rows[] = {
            {"ConnectionInfo", QMetaType::fromType<ConnectionInfo>()},
            {"ConnectionEntry", QMetaType::fromType<ConnectionEntry>()},
            {"ProxyInfo", QMetaType::fromType<ProxyInfo>()},
            {"TunnelInfo", QMetaType::fromType<TunnelInfo>()},
            {"PObject", QMetaType::fromType<PObject>()},
            {"SessionInfo", QMetaType::fromType<SessionInfo>()},
            {"VersionInfo", QMetaType::fromType<VersionInfo>()},
            {"QVector<SessionInfo>", QMetaType::fromType<QVector<SessionInfo>>()},
            {"std::list<ustring>", QMetaType::fromType<std::list<ustring>>()},
            {"ustring", QMetaType::fromType<ustring>()},
            {"std::list<uint64_t>", QMetaType::fromType<std::list<uint64_t>>()},
            {"uint64_t", QMetaType::fromType<uint64_t>()},
            {"QVector<FileEventItem>", QMetaType::fromType<QVector<FileEventItem>>()},
            {"ServerResponse", QMetaType::fromType<ServerResponse>()},
            {"VersionDataList", QMetaType::fromType<VersionDataList>()},
            {"VersionData", QMetaType::fromType<VersionData>()},
            {"std::vector<Loftra::Node>", QMetaType::fromType<std::vector<Loftra::Node>>()},
            {"uint32_t", QMetaType::fromType<uint32_t>()},
        };
        for (const auto& [name, type] : rows) {
            // The right-hand type comes from the compiler and the left one from a lookup by
            // string. An unknown name yields an invalid QMetaType, which differs from a valid one,
            // and the message then shows the name that failed.
            QVERIFY2(QMetaType::fromName(name) == type, name);
        }
    }

    // A feeder's emission raises its bus signal once, and no other.
    void feederRaisesItsSignalOnce()
    {
        GlobalConnecter* bus = GlobalConnecter::getInstance();
        const std::vector<Loftra::Node> nodes = SomeNodes();
        const QVector<SessionInfo> added{MakeSession(1, "/Users/ann/Documents"), MakeSession(2, "/Users/ann/Pictures")};
        const QVector<SessionInfo> removed{MakeSession(3, "/Volumes/Disk")};
        const ServerResponse response = SomeResponse();

        // One case: `wireAndEmit` connects the feeder to the bus and emits once, `busSignal` is
        // the signature that should fire, and `sameArgs` judges what the spy recorded for it.
        struct Row {
            const char* name;
            const char* busSignal;
            std::function<void(Feeder&)> wireAndEmit;
            std::function<bool(const QList<QVariant>&)> sameArgs;
        };
        // Most of these lambdas capture the locals above by reference, which holds because the
        // table is used up before the function returns.
        const Row rows[] = {
            {"no arguments", "sigResumeClicked()",
             [bus](Feeder& f) {
                 // Feeder and bus live on the same thread, so the connection is direct: the bus
                 // signal has been raised, and the spies have recorded it, before the emit
                 // returns. No event loop is needed before the counts are checked.
                 QObject::connect(&f, &Feeder::sigResumeClicked, bus, &GlobalConnecter::sigResumeClicked);
                 emit f.sigResumeClicked();
             },
             [](const QList<QVariant>& a) { return a.isEmpty(); }},
            {"two session vectors", "sigSetSessions(QVector<SessionInfo>,QVector<SessionInfo>)",
             [&](Feeder& f) {
                 QObject::connect(&f, &Feeder::sigSetSessions, bus, &GlobalConnecter::sigSetSessions);
                 emit f.sigSetSessions(added, removed);
             },
             [&](const QList<QVariant>& a) {
                 // The spy keeps each argument as a QVariant. The size is tested first, so a[1] is
                 // not touched when an argument is missing.
                 return a.size() == 2 && SameAll(a[0].value<QVector<SessionInfo>>(), added) &&
                        SameAll(a[1].value<QVector<SessionInfo>>(), removed);
             }},
            {"node vector", "sigRequestBrowseVersion(std::vector<Loftra::Node>)",
             [&](Feeder& f) {
                 QObject::connect(&f, &Feeder::sigRequestBrowseVersion, bus, &GlobalConnecter::sigRequestBrowseVersion);
                 emit f.sigRequestBrowseVersion(nodes);
             },
             [&](const QList<QVariant>& a) {
                 return a.size() == 1 && SameAll(a[0].value<std::vector<Loftra::Node>>(), nodes);
             }},
            {"server response", "sigResponsePathChange(ServerResponse)",
             [&](Feeder& f) {
                 QObject::connect(&f, &Feeder::sigResponsePathChange, bus, &GlobalConnecter::sigResponsePathChange);
                 emit f.sigResponsePathChange(response);
             },
             [&](const QList<QVariant>& a) { return a.size() == 1 && Same(a[0].value<ServerResponse>(), response); }},
            {"restore from the window", "sigRequestRestore(std::vector<Loftra::Node>)",
             [&](Feeder& f) {
                 // The bus has two signals of this name, so the address alone would be ambiguous.
                 // qOverload picks the one-argument form by its parameter types.
                 QObject::connect(&f, &Feeder::sigRequestRestore, bus,
                                  qOverload<std::vector<Loftra::Node>>(&GlobalConnecter::sigRequestRestore));
                 emit f.sigRequestRestore(nodes);
             },
             [&](const QList<QVariant>& a) {
                 return a.size() == 1 && SameAll(a[0].value<std::vector<Loftra::Node>>(), nodes);
             }},
            {"restore order to the queue", "sigRequestRestore(uint64_t,QString,std::vector<Loftra::Node>,uint64_t)",
             [&](Feeder& f) {
                 // Selects the four-argument overload. As the two overloads have separate spies,
                 // this row and the one before also show that neither form sets off the other.
                 QObject::connect(&f, &Feeder::sigResponseRestore, bus,
                                  qOverload<uint64_t, QString, std::vector<Loftra::Node>, uint64_t>(
                                      &GlobalConnecter::sigRequestRestore));
                 emit f.sigResponseRestore(5, QStringLiteral("/Photos"), nodes, 1700000000);
             },
             [&](const QList<QVariant>& a) {
                 return a.size() == 4 && a[0].value<uint64_t>() == 5 && a[1].toString() == QStringLiteral("/Photos") &&
                        SameAll(a[2].value<std::vector<Loftra::Node>>(), nodes) &&
                        a[3].value<uint64_t>() == 1700000000;
             }},
        };

        for (const Row& row : rows) {
            // A spy on every bus signal: only the row's one may fire.
            std::vector<std::unique_ptr<QSignalSpy>> spies;
            // Stays -1 when no bus signal has the row's signature, for instance after a typing
            // error in the table. The check after the loop stops the test before -1 could be used
            // as an index.
            int target = -1;
            for (const QMetaMethod& m : BusSignals()) {
                if (m.methodSignature() == QMetaObject::normalizedSignature(row.busSignal)) {
                    // Taken before the push, so it is the index the new spy is about to get. For
                    // sigResumeClicked thirteen spies already exist, so the target is 13.
                    target = int(spies.size());
                }
                // The leading "2" is the code the SIGNAL() macro puts before a signature, and
                // QSignalSpy's string constructor expects it. Spies are held by pointer because a
                // QObject can be neither copied nor moved when the vector grows.
                spies.push_back(std::make_unique<QSignalSpy>(bus, QByteArray("2" + m.methodSignature()).constData()));
                QVERIFY2(spies.back()->isValid(), m.methodSignature().constData());
            }
            QVERIFY2(target >= 0, row.name);
            {
                // The feeder's connections end with it.
                Feeder feeder;
                row.wireAndEmit(feeder);
            }
            for (int i = 0; i < int(spies.size()); ++i) {
                // Also ensures that the target's spy has exactly one record, so at(0) below
                // exists.
                QVERIFY2(spies[i]->count() == (i == target ? 1 : 0), row.name);
            }
            QVERIFY2(row.sameArgs(spies[target]->at(0)), row.name);
        }
    }

    // A listener on another thread gets the bus signal queued, on its own
    // thread, with copies equal to what the feeder sent.
    void listenerOnAnotherThreadGetsEqualCopies()
    {
        GlobalConnecter* bus = GlobalConnecter::getInstance();
        // Declaration order matters here. Locals are destroyed in reverse, so the guard `stop`
        // ends the thread first, then the listener goes, and last the QThread, which must not be
        // destroyed while it is still running.
        QThread worker;
        Listener listener;
        // Must be called from the thread the object currently lives on, and the object must have
        // no parent. From here on its slots are due on the worker, whose event loop begins with
        // start().
        listener.moveToThread(&worker);
        worker.start();
        // A failed check returns from the middle of the test, so the thread is stopped by a guard
        // instead of by statements at the end.
        auto stop = qScopeGuard([&] {
            worker.quit();
            worker.wait();
        });

        // The default connection type is decided at each emission. The test thread emits while the
        // listener lives on the worker, so the call is queued with copied arguments. Five
        // connections are made here, one for each emission below.
        connect(bus, &GlobalConnecter::sigSetSessions, &listener, &Listener::slotSetSessions);
        connect(bus, &GlobalConnecter::sigResponseDateTimeChangeForExplorer, &listener, &Listener::slotResponse);
        connect(bus, qOverload<uint64_t, QString, std::vector<Loftra::Node>, uint64_t>(&GlobalConnecter::sigRequestRestore),
                &listener, &Listener::slotRestore);
        connect(bus, &GlobalConnecter::sigAddWatch, &listener, &Listener::slotAddWatch);
        connect(bus, &GlobalConnecter::sigUpdateRecentActivities, &listener, &Listener::slotRecent);

        const QVector<SessionInfo> added{MakeSession(1, "/Users/ann/Documents")};
        // Two sessions here against one in `added`, so swapped arguments would be noticed by their
        // size alone.
        const QVector<SessionInfo> removed{MakeSession(3, "/Volumes/Disk"), MakeSession(4, "/Users/ann/Music")};
        const ServerResponse response = SomeResponse();
        const std::vector<Loftra::Node> nodes = SomeNodes();
        // The last id is 48 bits wide, so a copy cut down to 32 bits would not compare equal.
        const std::list<uint64_t> ids{11, 12, 0xffffffffffffull};
        const QVector<FileEventItem> events{{QStringLiteral("/Users/ann/a.txt"), FileEventItem::kCompleted},
                                            {QStringLiteral("/Users/ann/b.txt"), FileEventItem::kLocked}};
        {
            Feeder feeder;
            connect(&feeder, &Feeder::sigSetSessions, bus, &GlobalConnecter::sigSetSessions);
            // Feeds a bus signal of another name that also carries a ServerResponse. The listener
            // hears that one, so the response travels from sigResponsePathChange through the bus
            // to slotResponse.
            connect(&feeder, &Feeder::sigResponsePathChange, bus,
                    &GlobalConnecter::sigResponseDateTimeChangeForExplorer);
            connect(&feeder, &Feeder::sigResponseRestore, bus,
                    qOverload<uint64_t, QString, std::vector<Loftra::Node>, uint64_t>(&GlobalConnecter::sigRequestRestore));
            connect(&feeder, &Feeder::sigAddWatch, bus, &GlobalConnecter::sigAddWatch);
            connect(&feeder, &Feeder::sigUpdateRecentActivities, bus, &GlobalConnecter::sigUpdateRecentActivities);
            emit feeder.sigSetSessions(added, removed);
            emit feeder.sigResponsePathChange(response);
            emit feeder.sigResponseRestore(8, QStringLiteral("/Music"), nodes, 1699999999);
            emit feeder.sigAddWatch(ids);
            // The feeder may be destroyed right after this although calls can still be waiting:
            // the queued events hold their own copies, and their sender is the bus.
            emit feeder.sigUpdateRecentActivities(events);
        }
        // Keeps processing events and asking again until the five calls have arrived or the
        // macro's time runs out. A single comparison would race with the worker.
        QTRY_COMPARE(listener.count(), 5);
        // The null signal and null slot act as wildcards, so this removes every connection from
        // the bus to the listener while both still exist.
        disconnect(bus, nullptr, &listener, nullptr);

        // Held for the checks below, which read the members the worker wrote. It is declared after
        // the guard and so released before the thread is waited for and before the listener, which
        // owns the mutex, is destroyed.
        QMutexLocker lock(&listener.mutex);
        QVERIFY(listener.onOtherThread);
        QVERIFY(SameAll(listener.added, added));
        QVERIFY(SameAll(listener.removed, removed));
        QVERIFY(Same(listener.response, response));
        QCOMPARE(listener.viewId, uint64_t(8));
        QCOMPARE(listener.location, QStringLiteral("/Music"));
        QVERIFY(SameAll(listener.nodes, nodes));
        QCOMPARE(listener.time, uint64_t(1699999999));
        QVERIFY(listener.sessionIds == ids);
        QVERIFY(SameAll(listener.events, events));
    }
};

// Creates the application object that event processing needs and runs the private slots as tests.
// The moc output is included after it because classes with Q_OBJECT defined in a .cpp file need
// their generated code in the same translation unit.
QTEST_MAIN(GlobalConnecterTest)
#include "global_connecter_qtest.moc"
