// The restore and download queue as the bus drives it, with transfer
// runners of the test's own that place files in a temporary folder: task
// ids and signals of plain, skipped, folder and staged restores, server
// names that would leave the backup folder, cancels of waiting and running
// restores, five downloads at once, and the engine unwatched once and
// watched again once per batch whatever the road out.
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <memory>

#include "desk_test.h"
#include "global-connecter.h"
#include "operation-manager.h"
#include "protocol-runner.h"

namespace {

// One log of everything, in the order it happened on any thread.
struct Log {
    // Runners, the manager's signal handlers and the test's own thread share this list, so each
    // access to it takes the lock.
    QMutex lock;
    QStringList lines;
    void add(const QString& line) {
        QMutexLocker l(&lock);
        lines.append(line);
    }
    // Returns a copy taken under the lock, so a caller can loop over it while other threads go on
    // adding lines. Two calls in a row may see different logs.
    QStringList all() {
        QMutexLocker l(&lock);
        return lines;
    }
    // Matches whole lines, not parts of them: "done 1 0" does not count "done 11 0".
    int count(const QString& line) { return all().count(line); }
    // Gives -1 for an absent line, so an order check such as a > b also passes when b is missing.
    // The tests therefore first make sure that the earlier line is there.
    int indexOf(const QString& line) { return all().indexOf(line); }
};

// What the fake server does per node id.
struct Server {
    // These containers have no lock. Tests fill them before start(), or change them while no
    // restore is under way, because the manager's side reads them during its work.
    QSet<uint64_t> dirs, failing;
    std::map<uint64_t, std::vector<Loftra::Node>> children;
    QSet<uint64_t> unlistable;
    // The flags below are atomic because the test flips them while other threads poll them.
    std::atomic<bool> hold{false};  // runners wait until released
    std::atomic<bool> confirm_unwatch{true};  // the supervisor answers an unwatch at once
    // Counts the runners inside the hold loop. It drops before the file is placed, so a count of 0
    // does not mean that the files exist.
    std::atomic<int> running{0};
};

// Places a file holding "restored" or makes a folder, or fails.
class FakeRunner : public ProtocolRunner {
public:
    FakeRunner(Server* server, Log* log, QString kind, uint64_t node, QString location)
        : ProtocolRunner(ConnectionEntry()), server(server), log(log), kind(kind), node(node),
          location(std::move(location)) {}
    // Nothing to connect to: reporting success here leaves the whole outcome to runProtocol.
    int buildConnection() override { return 0; }
    void makeRequest() override {}
    // Returns 0 once the file or folder is in place and -1 on an abort, on a node marked as
    // failing or on a disk error. The abort is checked after the hold loop too, so a cancelled
    // runner leaves nothing on disk.
    int runProtocol(PObject&) override {
        ++server->running;
        // Logged before the wait, so a test that holds the runners can wait for this line and know
        // that the runner has begun but placed nothing yet.
        log->add(kind + " " + location);
        while (server->hold && !abortRequested()) QThread::msleep(2);
        --server->running;
        if (abortRequested() || server->failing.contains(node)) return -1;
        // mkdir fails on a folder that already exists, which is accepted here. It also makes one
        // level only, so a missing parent gives -1; that is what makes the order of parents before
        // children matter.
        if (server->dirs.contains(node)) return QDir().mkdir(location) || QFileInfo(location).isDir() ? 0 : -1;
        QFile f(location);
        if (!f.open(QIODevice::WriteOnly)) return -1;
        f.write("restored");
        return 0;
    }

private:
    Server* server;
    Log* log;
    QString kind;
    uint64_t node;
    QString location;
};

// Stands in for the server and the connection store. It borrows the Server and the Log, which must
// outlive the manager that owns this backend, and keeps no pointer to the runners it creates.
class FakeBackend : public OperationBackend {
public:
    FakeBackend(Server* server, Log* log, QStringList folders, QString force_list)
        : server(server), log(log), folders(std::move(folders)), force_list(std::move(force_list)) {}
    // The id 3 must agree with sessions(), which gives an empty list for any other connection.
    bool firstConnection(ConnectionEntry* entry) override {
        entry->conn_info.conn_id = 3;
        return true;
    }
    // Session ids count up from 7 in the order of the folders. The two default folders of start()
    // become 7 and 8, hence the "unwatch 7,8" and "watch 7,8" lines in the tests.
    QVector<SessionInfo> sessions(uint64_t conn_id) override {
        QVector<SessionInfo> list;
        if (conn_id != 3) return list;
        for (int i = 0; i < folders.size(); ++i) {
            SessionInfo s;
            s.id = 7 + static_cast<uint64_t>(i);
            s.sync_folder = ustring(folders.at(i).toStdString());
            s.conn_id = 3;
            list.append(s);
        }
        return list;
    }
    // Logs the request before deciding its result, so a refused listing leaves a line too. On -5
    // the output list is not touched; a node without an entry in the map yields an empty list and
    // success.
    int listChildren(const ConnectionEntry&, uint64_t, uint64_t node_id, const Loftra::SearchNodeFilter& filter,
                     std::vector<Loftra::Node>* children) override {
        log->add(QString("list %1 limit %2").arg(node_id).arg(filter.limit));
        if (server->unlistable.contains(node_id)) return -5;
        *children = server->children[node_id];
        return 0;
    }
    ProtocolRunner* makeRestoreRunner(uint64_t, uint64_t, uint64_t node_id, const QString& location,
                                      const QString&, uint64_t, const ConnectionEntry&) override {
        return new FakeRunner(server, log, "restore", node_id, location);
    }
    ProtocolRunner* makeDownloadRunner(uint64_t, uint64_t, uint64_t node_id, const QString& location,
                                       const ConnectionEntry&) override {
        return new FakeRunner(server, log, "download", node_id, location);
    }
    ustring forceHashList() override { return ustring(force_list.toStdString()); }

private:
    Server* server;
    Log* log;
    QStringList folders;
    QString force_list;
};

// The default size of 8 equals the length of "12345678", the local content in the skip test, so
// there the size matches and the time or checksum has to decide.
Loftra::Node FileNode(uint64_t id, const std::string& name, uint64_t size = 8, uint32_t mtime = 1000000) {
    Loftra::Node n;
    n.node_id = id;
    n.sync_id = id + 100;
    n.name = name;
    n.file_size = size;
    n.mtime = mtime;
    n.file_type = 0;
    return n;
}

Loftra::Node DirNode(uint64_t id, const std::string& name) {
    Loftra::Node n = FileNode(id, name, 0);
    n.is_dir = true;
    n.file_type = 1;
    return n;
}

// Joins ids as they appear in the log: {7, 8} becomes "7,8".
QString Ids(const std::list<uint64_t>& ids) {
    QStringList parts;
    for (uint64_t id : ids) parts << QString::number(id);
    return parts.join(',');
}

// The file is closed before its time is set, since a buffered write flushed later would move the
// time to now. A failed check leaves only this helper; the calling test runs on, already marked as
// failed.
void WriteFile(const QString& path, const QByteArray& bytes, time_t mtime) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    struct utimbuf times {mtime, mtime};
    QCOMPARE(utime(QFile::encodeName(path).constData(), &times), 0);
}

}  // namespace

// Runs the real OperationManager against the fake backend and compares the log it leaves. init()
// makes a new folder, server and log for each test; the test sets up the server and then calls
// start(), which builds the manager, hooks its signals to the log and starts its thread. Requests
// go out through the bus, and waitFor() blocks until the expected line turns up. cleanup() stops
// and deletes the manager before the next init() replaces the server and log it points to.
class OperationQueueTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void threeFilesInOrderWithOneUnwatchAndOneRewatch();
    void skipOrRestoreByTimeAndChecksum_data();
    void skipOrRestoreByTimeAndChecksum();
    void folderProgressAndAFailingChild_data();
    void folderProgressAndAFailingChild();
    void missingParentsFirstThenFolderThenChildren();
    void missingParentBeyondThePathChainFails();
    void namesThatLeaveTheFolderFail_data();
    void namesThatLeaveTheFolderFail();
    void cancelOfAWaitingRestore();
    void cancelOfTheRunningFolderDropsItsChildren();
    void atMostFiveDownloadsAtOnce();
    void abortAllFromTheGuiThread();
    void firstRestoreWaitsForTheUnwatch_data();
    void firstRestoreWaitsForTheUnwatch();

private:
    void start(QStringList folders = QStringList());
    void restore(const QString& location, std::vector<Loftra::Node> nodes);
    void waitFor(const QString& line);
    QStringList signalLines();
    QString md4(const QString& path);

    std::unique_ptr<QTemporaryDir> tmp;
    QString src;  // the session's local folder
    QString force_list;
    std::unique_ptr<Server> server;
    std::unique_ptr<Log> log;
    std::unique_ptr<OperationManager> mgr;
    QList<QMetaObject::Connection> links;
};

void OperationQueueTest::initTestCase() {
    // Queued signals carry copies of their arguments between threads, and Qt can make those only
    // for types it knows, so this comes before any manager exists.
    RegisterBusMetaTypes();
    RegisterExplorerMetaTypes();
}

void OperationQueueTest::init() {
    desktest::FailOnAnyWarning();
    tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp->isValid());
    // The canonical path has no links in it, so the expected lines stay valid where the system's
    // temporary folder is itself reached through a link.
    src = QDir(tmp->path()).canonicalPath() + "/src";
    QVERIFY(QDir().mkpath(src));
    force_list = tmp->path() + "/force-hash-check-list.filter";
    QFile f(force_list);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Of the names used by the checksum test, a.sqlite falls under this list and a.txt does not.
    f.write("[Version]\nmajor = 1\nminor = 0\n\n[File]\nforce_hash_ext = \"sqlite\", \"vmdk\"\n");
    f.close();
    server = std::make_unique<Server>();
    log = std::make_unique<Log>();
}

// Also runs after a failed test, perhaps with runners still held. They are released first, then
// the bus abort ends the manager's thread, the join waits for it, and only then is the manager
// deleted. A test that failed before start() has no manager.
void OperationQueueTest::cleanup() {
    server->hold = false;
    if (mgr) {
        emit GlobalConnecter::getInstance()->sigAbortAllOperationTask();
        mgr->joinThread();
        mgr.reset();
    }
    for (const auto& c : links) disconnect(c);
    links.clear();
}

void OperationQueueTest::start(QStringList folders) {
    // The second folder is never created by these tests; it is there so that the watch lines carry
    // two sessions.
    if (folders.isEmpty()) folders << src << tmp->path() + "/other";
    mgr = std::make_unique<OperationManager>(
        nullptr, std::make_unique<FakeBackend>(server.get(), log.get(), folders, force_list));
    // Direct, on the manager's own signals: each line is logged on the
    // manager's thread as it emits, in order with the runners' lines (the
    // bus relays them to the GUI thread later).
    OperationManager* bus = mgr.get();
    // The handlers run on the manager's thread and capture plain pointers. These stay valid
    // because cleanup() joins that thread and deletes the manager while the log and server still
    // exist.
    Log* l = log.get();
    Server* server_state = server.get();
    // Writes id, type, waiting flag and path: "add 0 1 1 <src>/a" is a waiting restore with id 0,
    // while a download has type 0. The path is filled in last, so a percent sign in it cannot be
    // taken for a placeholder.
    links << connect(bus, &OperationManager::sigAddNewTask, bus,
                     [l](int id, VersionData v, bool waiting, int type) {
                         l->add(QString("add %1 %2 %3 %4").arg(id).arg(type).arg(int(waiting)).arg(v.path));
                     }, Qt::DirectConnection);
    // The second number is 1 for a restore that was skipped because the local file already
    // matches; no "done" line follows such a start.
    links << connect(bus, &OperationManager::sigStartWaitingTask, bus,
                     [l](int id, bool fake) { l->add(QString("start %1 %2").arg(id).arg(int(fake))); },
                     Qt::DirectConnection);
    links << connect(bus, &OperationManager::sigUpdateProgress, bus,
                     [l](int id, uint64_t p, uint64_t t) { l->add(QString("progress %1 %2 %3").arg(id).arg(p).arg(t)); },
                     Qt::DirectConnection);
    links << connect(bus, &OperationManager::sigTaskDone, bus,
                     [l](int id, int rc) { l->add(QString("done %1 %2").arg(id).arg(rc)); }, Qt::DirectConnection);
    links << connect(bus, &OperationManager::sigAddWatch, bus,
                     [l](std::list<uint64_t> ids) { l->add("watch " + Ids(ids)); }, Qt::DirectConnection);
    // The supervisor's part: the engine has stopped watching.
    links << connect(bus, &OperationManager::sigRemoveWatch, bus,
                     [l, server_state](std::list<uint64_t> ids) {
                         l->add("unwatch " + Ids(ids));
                         if (server_state->confirm_unwatch) emit GlobalConnecter::getInstance()->sigWatchRemoved(ids);
                     }, Qt::DirectConnection);
    // Started after the connections are made, so that no early signal is missing from the log.
    mgr->startThread();
}

// Only raises the request and does not wait for the work; tests follow its course with waitFor().
void OperationQueueTest::restore(const QString& location, std::vector<Loftra::Node> nodes) {
    emit GlobalConnecter::getInstance()->sigRequestRestore(uint64_t(5), location, nodes, uint64_t(1700000000));
}

void OperationQueueTest::waitFor(const QString& line) {
    // Polls for up to 10 seconds while the event loop runs. On a timeout the macro returns from
    // this helper only, so the statements after a failed wait in the test are still executed.
    QTRY_VERIFY2_WITH_TIMEOUT(log->count(line) > 0, qPrintable(line + " not in\n" + log->all().join('\n')), 10000);
}

// OpenSSL 3 keeps MD4 in its legacy provider, and naming a provider stops the automatic loading of
// the default one, so both are named. With -r the digest comes first on the line, and the part
// before the first space is returned. Any failure gives an empty string.
QString OperationQueueTest::md4(const QString& path) {
    QProcess p;
    p.start("openssl", {"dgst", "-md4", "-provider", "legacy", "-provider", "default", "-r", path});
    if (!p.waitForFinished(10000) || p.exitCode() != 0) return QString();
    return QString::fromLatin1(p.readAllStandardOutput()).section(' ', 0, 0);
}

void OperationQueueTest::threeFilesInOrderWithOneUnwatchAndOneRewatch() {
    start();
    restore(src, {FileNode(11, "a"), FileNode(12, "b"), FileNode(13, "c")});
    // The expected last line: once it is there the batch is over and the whole log can be
    // compared.
    waitFor("watch 7,8");
    const QStringList expect{"add 0 1 1 " + src + "/a",
                             "add 1 1 1 " + src + "/b",
                             "add 2 1 1 " + src + "/c",
                             "start 0 0",
                             "unwatch 7,8",
                             "restore " + src + "/a",
                             "done 0 0",
                             "start 1 0",
                             "restore " + src + "/b",
                             "done 1 0",
                             "start 2 0",
                             "restore " + src + "/c",
                             "done 2 0",
                             "watch 7,8"};
    QCOMPARE(log->all().join("\n"), expect.join("\n"));
    QCOMPARE(mgr->queuedTaskCount(), 0);
    // A download in between takes the next id.
    emit GlobalConnecter::getInstance()->sigRequestDownloadVersion(tmp->path() + "/d", VersionData(), uint64_t(40));
    waitFor("done 3 0");
    // The line ends in a space because the default VersionData has an empty path.
    QCOMPARE(log->count("add 3 0 1 "), 1);
}

void OperationQueueTest::skipOrRestoreByTimeAndChecksum_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("same_mtime");
    QTest::addColumn<bool>("same_hash");
    QTest::addColumn<bool>("restored");
    // In the first row the hash differs and yet the file is skipped: equal size and time are
    // enough. In the second the hash matches and yet the file is restored, because its extension
    // is not in the force list. Only the last two rows are decided by the checksum.
    QTest::newRow("same size and mtime") << "a.txt" << true << false << false;
    QTest::newRow("other mtime, not in the force list") << "a.txt" << false << true << true;
    QTest::newRow("other mtime, listed, same MD4") << "a.sqlite" << false << true << false;
    QTest::newRow("other mtime, listed, other MD4") << "a.sqlite" << false << false << true;
}

void OperationQueueTest::skipOrRestoreByTimeAndChecksum() {
    QFETCH(QString, name);
    QFETCH(bool, same_mtime);
    QFETCH(bool, same_hash);
    QFETCH(bool, restored);
    const QString local = src + "/" + name;
    WriteFile(local, "12345678", 1500000000);
    Loftra::Node node = FileNode(21, name.toStdString(), 8, same_mtime ? 1500000000 : 1600000000);
    node.file_hash = same_hash ? md4(local).toStdString() : std::string(32, '0');
    // Without this check a missing openssl or MD4 would leave the "same hash" rows comparing with
    // an empty string.
    QVERIFY(!md4(local).isEmpty());
    start();
    restore(src, {node});
    if (restored) {
        waitFor("done 0 0");
        QCOMPARE(log->count("start 0 0"), 1);
        QCOMPARE(log->count("restore " + local), 1);
        waitFor("watch 7,8");
    } else {
        waitFor("start 0 1");
        // Gives a wrong late step time to show. The comparison below then covers the entire log,
        // so a skipped file causes no run, no "done" and no unwatch either.
        QTest::qWait(50);
        const QStringList lines = log->all();
        QCOMPARE(lines, QStringList({"add 0 1 1 " + local, "start 0 1"}));
    }
}

void OperationQueueTest::folderProgressAndAFailingChild_data() {
    QTest::addColumn<bool>("fail_child");
    QTest::addColumn<bool>("unlistable");
    QTest::addColumn<int>("rc");
    QTest::newRow("all children placed") << false << false << 0;
    QTest::newRow("one child fails") << true << false << -1;
    // The listing's own code (the fake's -5).
    QTest::newRow("children cannot be listed") << false << true << -5;
}

void OperationQueueTest::folderProgressAndAFailingChild() {
    QFETCH(bool, fail_child);
    QFETCH(bool, unlistable);
    QFETCH(int, rc);
    server->dirs << 30;
    server->children[30] = {FileNode(31, "x"), FileNode(32, "y"), FileNode(33, "z")};
    // The middle child fails, so the progress check also shows that the children after it are
    // still tried.
    if (fail_child) server->failing << 32;
    if (unlistable) server->unlistable << 30;
    start();
    restore(src, {DirNode(30, "f")});
    waitFor(QString("done 0 %1").arg(rc));
    QStringList progress;
    for (const QString& line : log->all())
        if (line.startsWith("progress")) progress << line;
    if (unlistable) {
        QVERIFY(progress.isEmpty());
        // The children are listed before the folder itself is made, so a refused listing leaves no
        // folder behind.
        QCOMPARE(log->count("restore " + src + "/f"), 0);
        // Nothing ran, so the engine was never unwatched.
        QCOMPARE(log->count("unwatch 7,8"), 0);
        QCOMPARE(log->count("watch 7,8"), 0);
        return;
    }
    waitFor("watch 7,8");
    // Four runs, the folder and three children, make steps of 100 / 4 = 25. A failed child counts
    // as a step too, and the last run is reported by "done" instead of by progress 100.
    QCOMPARE(progress, QStringList({"progress 0 25 100", "progress 0 50 100", "progress 0 75 100"}));
    QCOMPARE(log->count("done 0 0") + log->count("done 0 -1"), 1);
    QCOMPARE(log->count("unwatch 7,8"), 1);
    QCOMPARE(log->count("watch 7,8"), 1);
    QVERIFY(log->indexOf("watch 7,8") > log->indexOf(QString("done 0 %1").arg(rc)));
    QCOMPARE(log->count("list 30 limit 0"), 1);
    // A second folder starts its percentage from 0 again.
    server->failing.clear();
    // The same server node under a new name, which becomes task 1.
    restore(src, {DirNode(30, "g")});
    waitFor("done 1 0");
    QCOMPARE(log->count("progress 1 25 100"), 1);
}

void OperationQueueTest::missingParentsFirstThenFolderThenChildren() {
    // The explorer shows <src>/p/q, of which neither exists here; the chain
    // holds the server's folders from the backup root down.
    std::vector<Loftra::Node> chain{Loftra::Node()};
    // For a src of /tmp/x/src the chain is the root, tmp (60), x (61), src (62), p (50) and q
    // (51). The folders from 60 on exist locally and must not be restored, so they are not listed
    // in server->dirs.
    const QStringList parts = src.split('/', Qt::SkipEmptyParts);
    uint64_t id = 60;
    for (const QString& part : parts) chain.push_back(DirNode(id++, part.toStdString()));
    chain.push_back(DirNode(50, "p"));
    chain.push_back(DirNode(51, "q"));
    server->dirs << 50 << 51 << 52;
    server->children[52] = {FileNode(53, "c1"), FileNode(54, "c2")};
    start();
    // Sent ahead of the restore, since the manager finds the nodes of the missing parents in this
    // chain.
    emit GlobalConnecter::getInstance()->sigUpdateNodeList(chain, false);
    emit GlobalConnecter::getInstance()->sigUpdateNodeList({}, true);  // nothing appended
    restore(src + "/p/q", {DirNode(52, "f")});
    waitFor("done 0 0");
    QStringList runs;
    for (const QString& line : log->all())
        if (line.startsWith("restore ")) runs << line.mid(8);
    // The order is strict because each run needs the folder made by the one before: the fake
    // runner creates neither a missing parent folder nor a file inside one.
    QCOMPARE(runs, QStringList({src + "/p", src + "/p/q", src + "/p/q/f", src + "/p/q/f/c1", src + "/p/q/f/c2"}));
    QVERIFY(QFileInfo(src + "/p/q/f/c2").isFile());
    waitFor("watch 7,8");
    QCOMPARE(log->count("unwatch 7,8"), 1);
}

void OperationQueueTest::missingParentBeyondThePathChainFails() {
    start();
    // The chain is the root alone: <src>/p is missing and cannot be made.
    restore(src + "/p", {FileNode(70, "a"), FileNode(71, "b")});
    restore(src, {FileNode(72, "c")});
    // Not a folder of the backup any more: ERR_SYNC_FOLDER_MISSING.
    waitFor("done 1 -17");
    // Tasks 0 and 1 fail for their folder, and task 2 still runs: a failed restore does not stop
    // the queue.
    waitFor("done 2 0");
    QCOMPARE(log->count("done 0 -17"), 1);
    QVERIFY(!QFileInfo::exists(src + "/p"));
    QCOMPARE(log->count("restore " + src + "/c"), 1);
}

// A bad name gives -4; a good name in a place that resolves outside the session folders gives -17.
void OperationQueueTest::namesThatLeaveTheFolderFail_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("code");  // ERR_INVALID_ARG, or ERR_SYNC_FOLDER_MISSING
    QTest::newRow("..") << "src" << QByteArray("..") << -4;
    QTest::newRow(".") << "src" << QByteArray(".") << -4;
    QTest::newRow("a/b") << "src" << QByteArray("a/b") << -4;
    QTest::newRow("empty") << "src" << QByteArray() << -4;
    // The length is passed explicitly, as the literal would otherwise end at its NUL.
    QTest::newRow("NUL") << "src" << QByteArray("a\0b", 3) << -4;
    QTest::newRow("behind a link") << "src/link" << QByteArray("a") << -17;
    QTest::newRow("outside every backup folder") << "elsewhere" << QByteArray("a") << -17;
}

void OperationQueueTest::namesThatLeaveTheFolderFail() {
    QFETCH(QString, where);
    QFETCH(QByteArray, name);
    QFETCH(int, code);
    const QString root = QDir(tmp->path()).canonicalPath();
    QVERIFY(QDir().mkpath(root + "/elsewhere"));
    // The folder src/a exists so that the name "a/b" would have a place to land if it were let
    // through.
    QVERIFY(QDir().mkpath(root + "/src/a"));
    QVERIFY(QFile::link(root + "/elsewhere", root + "/src/link"));
    const std::string bad(name.constData(), static_cast<size_t>(name.size()));
    // A bad name also as a folder's child beside a good one.
    const bool bad_child = where == "src";
    server->dirs << 80;
    // The bad child is put in front of this good one, and the folder's task has to end with the
    // bad child's code.
    server->children[80] = {FileNode(82, "good")};
    if (bad_child) server->children[80].insert(server->children[80].begin(), FileNode(81, bad));
    start();
    restore(root + "/" + where, {FileNode(83, bad)});
    restore(src, {DirNode(80, "d")});
    waitFor(QString("done 0 %1").arg(code));
    waitFor(bad_child ? QString("done 1 %1").arg(code) : QString("done 1 0"));
    waitFor("watch 7,8");
    // Runners log their target before they touch the disk, so this also catches a run for a bad
    // name that then failed to write.
    for (const QString& line : log->all()) {
        if (!line.startsWith("restore ")) continue;
        QVERIFY2(line == "restore " + src + "/d" || line == "restore " + src + "/d/good", qPrintable(line));
    }
    QCOMPARE(QDir(root + "/src/a").entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    QCOMPARE(QDir(root + "/elsewhere").entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    // The listing is sorted by name. Anything placed one level up, as by "..", would appear here
    // as an extra entry.
    QCOMPARE(QDir(root).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList({"elsewhere", "force-hash-check-list.filter", "src"}));
}

void OperationQueueTest::cancelOfAWaitingRestore() {
    server->hold = true;
    start();
    restore(src, {FileNode(90, "a"), FileNode(91, "b"), FileNode(92, "c")});
    waitFor("restore " + src + "/a");
    emit GlobalConnecter::getInstance()->sigDownloadAbort(1);
    // With "a" held, "b" and "c" wait, and the cancel takes the count from 2 to 1; the running
    // task is not counted. This has to be seen before the hold is released, or "b" could start
    // before its cancel is handled.
    QTRY_COMPARE(mgr->queuedTaskCount(), 1);
    server->hold = false;
    waitFor("done 2 0");
    waitFor("watch 7,8");
    QCOMPARE(log->count("restore " + src + "/b"), 0);
    QVERIFY(!QFileInfo::exists(src + "/b"));
    QCOMPARE(log->count("done 0 0"), 1);
    QCOMPARE(log->count("watch 7,8"), 1);
}

void OperationQueueTest::cancelOfTheRunningFolderDropsItsChildren() {
    server->dirs << 95;
    server->children[95] = {FileNode(96, "x"), FileNode(97, "y")};
    server->hold = true;
    start();
    restore(src, {DirNode(95, "f")});
    waitFor("restore " + src + "/f");
    // The hold stays on, so the folder's runner can end only through the abort, which gives the -1
    // below.
    emit GlobalConnecter::getInstance()->sigDownloadAbort(0);
    waitFor("done 0 -1");
    waitFor("watch 7,8");
    QCOMPARE(log->count("restore " + src + "/f/x"), 0);
    QCOMPARE(mgr->queuedTaskCount(), 0);
    // The manager goes on with the next restore, byte progress shown again.
    server->hold = false;
    restore(src, {FileNode(98, "n")});
    waitFor("done 1 0");
    // The first batch was closed by its "watch" line, so the new restore opens another one with an
    // unwatch of its own.
    QCOMPARE(log->count("unwatch 7,8"), 2);
    QCOMPARE(log->count("watch 7,8"), 2);
}

void OperationQueueTest::atMostFiveDownloadsAtOnce() {
    server->hold = true;
    start();
    for (int i = 0; i < 6; ++i) {
        VersionData v;
        v.path = QString("/v%1").arg(i);
        emit GlobalConnecter::getInstance()->sigRequestDownloadVersion(tmp->path() + QString("/d%1").arg(i), v,
                                                                      uint64_t(100 + i));
    }
    // Six downloads get ids 0 to 5. Five runners are held at once, and the second look after 100
    // ms would show a sixth that started late.
    QTRY_COMPARE(server->running.load(), 5);
    QTest::qWait(100);
    QCOMPARE(server->running.load(), 5);
    QCOMPARE(log->count("start 5 0"), 0);
    // One ends (cancelled): the sixth starts without waiting for the tick.
    emit GlobalConnecter::getInstance()->sigDownloadAbort(2);
    waitFor("done 2 -1");
    waitFor("start 5 0");
    // One ended and one began, so 5 - 1 + 1 is five again.
    QTRY_COMPARE(server->running.load(), 5);
    server->hold = false;
    for (int id : {0, 1, 3, 4, 5}) waitFor(QString("done %1 0").arg(id));
    QVERIFY(QFileInfo(tmp->path() + "/d5").isFile());
    // The cancelled runner returned before it opened its file.
    QVERIFY(!QFileInfo::exists(tmp->path() + "/d2"));
    // Downloads never touch the engine's watch.
    QCOMPARE(log->count("unwatch 7,8"), 0);
}

void OperationQueueTest::abortAllFromTheGuiThread() {
    server->hold = true;
    start();
    restore(src, {FileNode(110, "a"), FileNode(111, "b")});
    waitFor("restore " + src + "/a");
    // "a" is running and "b" is the one waiting, so the abort below meets both a running and a
    // queued task.
    QTRY_COMPARE(mgr->queuedTaskCount(), 1);
    mgr->abortAllTask();  // the unlink, from this thread
    waitFor("watch 7,8");
    waitFor("done 0 -1");
    QCOMPARE(mgr->queuedTaskCount(), 0);
    QCOMPARE(log->count("restore " + src + "/b"), 0);
    QVERIFY(!QFileInfo::exists(src + "/a"));
    QCOMPARE(log->count("watch 7,8"), 1);
    // Unlike the bus's abort signal, abortAllTask drops the work but leaves the thread running.
    QVERIFY(mgr->workerThread()->isRunning());
}

void OperationQueueTest::firstRestoreWaitsForTheUnwatch_data() {
    QTest::addColumn<bool>("abort");
    QTest::newRow("confirmed, then it runs") << false;
    QTest::newRow("aborted while it waits") << true;
}

void OperationQueueTest::firstRestoreWaitsForTheUnwatch() {
    QFETCH(bool, abort);
    // Set before start(), so that the first unwatch already goes unanswered.
    server->confirm_unwatch = false;
    start();
    restore(src, {FileNode(120, "a"), FileNode(121, "b")});
    waitFor("unwatch 7,8");
    // Unconfirmed, nothing runs, however long the wait.
    QTest::qWait(300);
    QCOMPARE(log->count("restore " + src + "/a"), 0);
    if (abort) {
        mgr->abortAllTask();
        // Task 0 still ends with -1 though no runner was ever started for it, and the sessions are
        // watched again even without a confirmation.
        waitFor("done 0 -1");
        waitFor("watch 7,8");
        QCOMPARE(log->count("restore " + src + "/a"), 0);
        QVERIFY(!QFileInfo::exists(src + "/a"));
        return;
    }
    // A confirmation for other sessions is not this one.
    emit GlobalConnecter::getInstance()->sigWatchRemoved({9});
    // Session 9 is neither 7 nor 8, so the restore must still be waiting after this pause.
    QTest::qWait(100);
    QCOMPARE(log->count("restore " + src + "/a"), 0);
    emit GlobalConnecter::getInstance()->sigWatchRemoved({7, 8});
    waitFor("done 1 0");
    QVERIFY(log->indexOf("restore " + src + "/a") > log->indexOf("unwatch 7,8"));
    // One confirmation serves the whole batch: the second file ran without another unwatch.
    QCOMPARE(log->count("unwatch 7,8"), 1);
    waitFor("watch 7,8");
}

// Supplies main() with the application object that the event loop in the waits relies on.
QTEST_MAIN(OperationQueueTest)
#include "operation_queue_qtest.moc"
