// Restore and download jobs as the probe runs them ("transfer restore|download
// --db FILE ..."): the runner on a transfer task, over TLS to the test
// storage server (its certificate pinned), with a private data root. Each
// job logs at debug level, and the login session must never show in its
// log; each leaves the data folder's temporary folder empty. The checks use
// real peers: getfattr, stat, a tmpfs filled up in a mount namespace of its
// own, tinyproxy.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "MacAttribute.h"
#include "desk_probe.h"
#include "desk_test.h"
#include "io_peers.h"
#include "support/StorageServer.h"
#include "model_server_client.h"
#include "test_paths.h"

using prototest::StorageServer;

namespace {

const char kSession[] = "transfer-5ession-t0ken";
const int kView = 7;
const qint64 kMtime = 1500000000;
const qint64 kMiB = 1024 * 1024;

// The model's items, in path order: the i-th gets node 5001 + i and, as
// the i-th change, sync id 101 + i.
const char kTree[] = R"("tree": {"7": {
    "/dir": {"file_type": "dir", "mtime": 1500000000, "exec_bit": 0},
    "/exec": {"content": "#!/bin/sh\necho hi\n", "exec_bit": 1, "mtime": 1500000000},
    "/plain": {"content": "p", "mtime": 1500000000},
    "/tagged": {"content": "tagged bytes", "mtime": 1500000000}}})";

struct Node {
    int node;
    int sync;
};

Node NodeOf(const QString& path) {
    const QStringList order{"/dir", "/exec", "/plain", "/tagged"};
    const int i = static_cast<int>(order.indexOf(path));
    return {5001 + i, 101 + i};
}

QString Sh(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("FAILED: ") + program + " " + args.join(' ') + ": " +
               QString::fromUtf8(p.readAllStandardError());
    return QString();
}

QString Out(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The user attribute names getfattr shows on `path`, sorted.
QStringList UserAttributes(const QString& path) {
    QStringList names;
    for (const QString& line : Out("getfattr", {"-d", "--absolute-names", path}).split('\n')) {
        if (line.startsWith('#') || !line.contains('=')) continue;
        names << line.section('=', 0, 0);
    }
    names.sort();
    return names;
}

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

int Mode(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

qint64 Mtime(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<qint64>(st.st_mtime) : -1;
}

// A job as the probe ran it: its lines, when "abort" and "done" came (ms
// after the start), and the job's result.
struct Job {
    int status = -1;
    QStringList lines;
    QString err;
    qint64 abort_ms = -1;
    qint64 done_ms = -1;
    int rc = 1;
    QString log;
};

}  // namespace

class TransferProbeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { desktest::FailOnAnyWarning(); }
    void cleanup() { server_.reset(); }
    void restorePlaces_data();
    void restorePlaces();
    void abortEndsAPacedRestore();
    void acrossFileSystems_data();
    void acrossFileSystems();
    void downloadOfAnOlderVersion();
    void throughAProxy();
    void restoreQueueThroughTheBus();
    void restoreKeepsWhatTheServerDoesNotHold_data();
    void restoreKeepsWhatTheServerDoesNotHold();
    void nameWithANulFailsItsTask();
    void folderSwappedForALinkDuringTheTransfer();
    void noRestoreRequestBeforeTheUnwatchIsConfirmed();
    void onlyOnTheVolumeTheSessionWasOn_data();
    void onlyOnTheVolumeTheSessionWasOn();

private:
    bool startServer(const QString& extra);
    // A settings database with the one linked server; through the proxy
    // at `proxyPort` when it is not 0.
    QString database(int proxyPort = 0);
    // `on_line` (may be empty) sees each line of the probe as it comes.
    Job run(const QStringList& job, const QStringList& wrapper = {}, const QString& command = "transfer",
            const std::function<void(const QString&)>& on_line = {});
    // The queue's folder $local with session 4 on it, in the settings
    // database `db`.
    QString queueFolder(const QString& db);
    QString file(const QString& name) const { return QString::fromStdString(dir_->file(name.toStdString())); }
    QString receiveFolder() const { return bundle_->root() + "/data/tmp"; }
    // Nothing received is left behind, and the session is not in the log.
    void checkClean(const Job& job);
    // How many `action` requests the server has seen.
    int requests(const std::string& action) const;

    std::unique_ptr<iotest::TempDir> dir_;
    const iotest::Certs* certs_ = nullptr;
    std::unique_ptr<StorageServer> server_;
    std::unique_ptr<desktest::Bundle> bundle_;
    QString store_;  // the running server's store folder
    QString adouble_;
    int runs_ = 0;
};

void TransferProbeTest::initTestCase() {
    ::umask(022);
    dir_ = std::make_unique<iotest::TempDir>();
    certs_ = iotest::TestCerts();
    QVERIFY(certs_ != nullptr);
    bundle_ = std::make_unique<desktest::Bundle>();
    QVERIFY(bundle_->ok);
    QVERIFY(Write(file("levels"), "default_component=7\nproto_client_debug=7\n"));
    // The Mac metadata of one item: an AppleDouble file carrying user.tag.
    const QString tagged = file("tag-source");
    QVERIFY(Write(tagged, "x"));
    QCOMPARE(::setxattr(QFile::encodeName(tagged).constData(), "user.tag", "blue", 4, 0), 0);
    adouble_ = file("tagged.adouble");
    QCOMPARE(MacAttributePack(ustring(tagged.toStdString()), ustring(adouble_.toStdString())), 0);
}

bool TransferProbeTest::startServer(const QString& extra) {
    store_ = file(QStringLiteral("store%1").arg(++runs_));
    QDir().mkpath(store_);
    const QString scenario =
        QStringLiteral(R"({"sessions": ["%1"], "store_dir": "%2", "items": {"/tagged": {"mac_attribute": "%3"}}%4})")
            .arg(kSession, store_, adouble_, extra.isEmpty() ? QString() : ", " + extra);
    server_ = std::make_unique<StorageServer>(scenario.toStdString(), certs_->self_cert, certs_->self_key);
    return server_->port() != 0;
}

QString TransferProbeTest::database(int proxyPort) {
    const QString db = file(QStringLiteral("settings%1.sqlite").arg(++runs_));
    const QString tool = QString::fromStdString(loftra_test::InBuild(LOFTRA_SYSDB_TOOL_IN_BUILD));
    QString failed = Sh(tool, {"--db", db, "init"});
    if (!failed.isEmpty()) return failed;
    const QString signature = QString::fromStdString(iotest::OpensslSignatureText(certs_->self_cert));
    const QString sql = QStringLiteral(
                            "INSERT INTO connection_table (id, server_name, server_ip, server_port, session, "
                            "computer_name, use_ssl, ssl_allow_untrust, ssl_signature, package_version, protocol_version, "
                            "linked, use_proxy, proxy_ip, proxy_port, conn_mode) "
                            "VALUES (1, '127.0.0.1', '127.0.0.1', %1, '%2', 'pc1', 1, 1, '%3', 4350, 70, 1, %4, '%5', %6, "
                            "%7);")
                            .arg(server_->port())
                            .arg(kSession, signature)
                            .arg(proxyPort != 0 ? 1 : 0)
                            .arg(proxyPort != 0 ? QStringLiteral("127.0.0.1") : QString())
                            .arg(proxyPort)
                            // The route the engine found, its way in the mode's bits: the
                            // server's address (1), through the proxy (0x10) when one is set.
                            .arg(proxyPort != 0 ? 0x11 : 0x1);
    failed = Sh("sqlite3", {"-cmd", ".timeout 10000", db, sql});
    return failed.isEmpty() ? db : failed;
}

Job TransferProbeTest::run(const QStringList& job, const QStringList& wrapper, const QString& command,
                           const std::function<void(const QString&)>& on_line) {
    Job result;
    result.log = file(QStringLiteral("job%1.log").arg(++runs_));
    const QString probe = bundle_->root() + "/Loftra.app/Contents/MacOS/loftra-desk-probe";
    const QStringList args = QStringList{probe, command} + job +
                             QStringList{"--log", result.log, "--levels", file("levels")};
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_FONT_DPI", "72");
    env.insert("QT_SCALE_FACTOR", "1");
    env.insert("XDG_RUNTIME_DIR", bundle_->root() + "/runtime");
    p.setProcessEnvironment(env);
    const QStringList all = wrapper + args;
    QElapsedTimer clock;
    clock.start();
    p.start(all.first(), all.mid(1));
    QByteArray pending;
    while (p.state() != QProcess::NotRunning || p.bytesAvailable() > 0) {
        if (p.bytesAvailable() == 0 && !p.waitForReadyRead(100) && clock.elapsed() > 120000) {
            p.kill();
            break;
        }
        pending += p.readAllStandardOutput();
        for (qsizetype nl; (nl = pending.indexOf('\n')) >= 0; pending.remove(0, nl + 1)) {
            const QString line = QString::fromUtf8(pending.left(nl));
            result.lines << line;
            if (on_line) on_line(line);
            if (line == "abort") result.abort_ms = clock.elapsed();
            if (line.startsWith("done ")) {
                result.done_ms = clock.elapsed();
                result.rc = line.mid(5).toInt();
            }
        }
        if (p.state() == QProcess::NotRunning && p.bytesAvailable() == 0) break;
    }
    p.waitForFinished(5000);
    result.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    result.err = QString::fromUtf8(p.readAllStandardError());
    return result;
}

void TransferProbeTest::checkClean(const Job& job) {
    QVERIFY2(QFileInfo(receiveFolder()).isDir(), qPrintable(receiveFolder()));
    QCOMPARE(Mode(receiveFolder()), 0700);
    QCOMPARE(QDir(receiveFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    const QByteArray log = Read(job.log);
    QVERIFY2(log.contains("[DEBUG]"), log.constData());
    QVERIFY2(!log.contains(kSession), log.constData());
}

int TransferProbeTest::requests(const std::string& action) const {
    int n = 0;
    for (const std::string& a : server_->Actions()) n += a == action;
    return n;
}

void TransferProbeTest::restorePlaces_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("before");  // none, file (with user.x), folder0700, link
    QTest::addColumn<QString>("actions");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("attributes");
    QTest::addColumn<QString>("logged");

    const QString refuse = R"("actions": {"restore": {"error": {"code": 1, "reason": "nope"}}})";
    QTest::newRow("file over an old one") << "/plain" << "file" << "" << true << 0644 << QStringList() << "";
    QTest::newRow("file with Mac metadata") << "/tagged" << "none" << "" << true << 0644 << QStringList{"user.tag"}
                                            << "";
    QTest::newRow("link replaced, not written through")
        << "/plain" << "link" << "" << true << 0644 << QStringList() << "";
    // Over an existing file its mode stays: the server's exec bit only
    // makes a new file executable.
    QTest::newRow("executable file over a file") << "/exec" << "file" << "" << true << 0644 << QStringList() << "";
    QTest::newRow("executable file") << "/exec" << "none" << "" << true << 0755 << QStringList() << "";
    QTest::newRow("new folder, no exec bit") << "/dir" << "none" << "" << true << 0755 << QStringList() << "";
    QTest::newRow("private folder kept") << "/dir" << "folder0700" << "" << true << 0700 << QStringList() << "";
    QTest::newRow("folder onto a file") << "/dir" << "file" << "" << false << 0644 << QStringList{"user.x"} << "";
    QTest::newRow("server refuses") << "/plain" << "file" << refuse << false << 0644 << QStringList{"user.x"}
                                    << "reason [nope]";
}

void TransferProbeTest::restorePlaces() {
    QFETCH(QString, item);
    QFETCH(QString, before);
    QFETCH(QString, actions);
    QFETCH(bool, ok);
    QFETCH(int, mode);
    QFETCH(QStringList, attributes);
    QFETCH(QString, logged);

    QVERIFY(startServer(QLatin1String(kTree) + (actions.isEmpty() ? QString() : ", " + actions)));
    const QString db = database();
    QVERIFY2(QFileInfo::exists(db), qPrintable(db));
    // What the store serves for each file: a 1 MiB pseudo-random one for
    // the plain item.
    const QString store = store_;
    QVERIFY(iotest::WritePatternFile((store + "/plain").toStdString(), kMiB, 7));
    const QByteArray served = item == "/dir" ? QByteArray() : Read(store + item);

    const QString target = file(QStringLiteral("target%1").arg(runs_));
    if (before == "file") {
        QVERIFY(Write(target, "old\n"));
        QCOMPARE(::setxattr(QFile::encodeName(target).constData(), "user.x", "1", 1, 0), 0);
    } else if (before == "link") {
        QVERIFY(Write(file("elsewhere"), "elsewhere\n"));
        QVERIFY(QFile::link(file("elsewhere"), target));
    } else if (before == "folder0700") {
        QVERIFY(QDir().mkdir(target));
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0700), 0);
    }

    const Node n = NodeOf(item);
    const Job job = run({"restore", "--db", db, "--node", QString::number(n.node), "--sync", QString::number(n.sync),
                         "--view", QString::number(kView), "--to", target});
    QVERIFY2(job.status == 0 && job.done_ms >= 0, qPrintable(job.lines.join('\n') + job.err));
    checkClean(job);
    QCOMPARE(Mode(target), mode);
    QCOMPARE(UserAttributes(target), attributes);
    if (!ok) {
        QVERIFY2(job.rc < 0, qPrintable(job.lines.join('\n')));
        QCOMPARE(Read(target), QByteArray("old\n"));
        if (!logged.isEmpty()) QVERIFY2(Read(job.log).contains(logged.toUtf8()), Read(job.log).constData());
        return;
    }
    QCOMPARE(job.rc, 0);
    QCOMPARE(Mtime(target), kMtime);
    QCOMPARE(Out("stat", {"-c", "%Y", target}).trimmed(), QString::number(kMtime));
    if (item == "/dir") {
        QVERIFY(QFileInfo(target).isDir());
    } else {
        QVERIFY(QFileInfo(target).isFile() && !QFileInfo(target).isSymLink());
        QCOMPARE(Sh("cmp", {store + item, target}), QString());
        if (before == "link") QCOMPARE(Read(file("elsewhere")), QByteArray("elsewhere\n"));
        QCOMPARE(Read(target).size(), served.size());
    }
}

void TransferProbeTest::abortEndsAPacedRestore() {
    QVERIFY(startServer(QLatin1String(kTree) + R"(, "actions": {"restore": {"pace": 102400}})"));
    const QString db = database();
    const QString store = store_;
    QVERIFY(iotest::WritePatternFile((store + "/plain").toStdString(), 10 * kMiB, 3));
    const QString target = file("aborted");
    const Node n = NodeOf("/plain");
    const Job job = run({"restore", "--db", db, "--node", QString::number(n.node), "--sync", QString::number(n.sync),
                         "--view", QString::number(kView), "--to", target, "--abort-after", "4.5"});
    QVERIFY2(job.status == 0 && job.abort_ms >= 0 && job.done_ms >= 0, qPrintable(job.lines.join('\n') + job.err));
    QVERIFY2(job.rc < 0, qPrintable(job.lines.join('\n')));
    // Unaborted, the paced rest would take over 90 s: a bound well below
    // that shows the abort ended it, whatever the machine's load (the
    // abort's own speed is not measured here).
    QVERIFY2(job.done_ms - job.abort_ms <= 30000, qPrintable(QString::number(job.done_ms - job.abort_ms)));
    // A poll a second until the abort at 4.5 s. Those before the exchange
    // has told the size (later on a loaded machine) say 0 of 0; the others
    // the bytes so far of the whole size, never fewer than before. A poll
    // after the abort may find the ended exchange's status cleared (0 of 0
    // again, seen on a loaded machine): the task's end is what counts then.
    int polls = 0;
    QList<qint64> done;
    for (const QString& line : job.lines) {
        if (line == "abort") break;
        if (!line.startsWith("progress ")) continue;
        ++polls;
        const QStringList f = line.split(' ');
        if (f.value(2) == "0" && done.isEmpty()) {
            QCOMPARE(f.value(1), QString("0"));
            continue;
        }
        QCOMPARE(f.value(2).toLongLong(), 10 * kMiB);
        done << f.value(1).toLongLong();
    }
    QVERIFY2(polls >= 1 && polls <= 6, qPrintable(job.lines.join('\n')));
    QVERIFY2(!done.isEmpty() && done.last() > 0 && done.last() < 10 * kMiB, qPrintable(job.lines.join('\n')));
    for (qsizetype i = 1; i < done.size(); ++i) QVERIFY(done[i] >= done[i - 1]);
    QVERIFY(!QFileInfo::exists(target));
    checkClean(job);
}

void TransferProbeTest::acrossFileSystems_data() {
    QTest::addColumn<QString>("size");   // of the tmpfs the target is on
    QTest::addColumn<QString>("setup");  // shell lines in the tmpfs D
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("expected");  // lines the job's shell prints after it
    // The old bytes, not on the server, are moved aside and back when the
    // copy fails.
    QTest::newRow("full disk, old bytes kept")
        << "64k" << "printf 'old bytes' > \"$D/f\"; head -c 1048576 /dev/zero > \"$D/fill\" 2>/dev/null" << false
        << QStringList{"f=old bytes", "entries=f fill ", "copies=0"};
    // A link the server does not hold is kept aside as a conflict copy.
    QTest::newRow("link at the target replaced")
        << "4m" << "printf 'elsewhere' > \"$D/elsewhere\"; ln -s \"$D/elsewhere\" \"$D/f\"" << true
        << QStringList{"elsewhere=elsewhere", "kind=regular file", "copies=1", "copy=symbolic link"};
    QTest::newRow("private file over a private file")
        << "4m" << "printf 'p' > \"$D/f\"; chmod 600 \"$D/f\"" << true
        << QStringList{"mode=600", "copies=0", "entries=f "};
}

void TransferProbeTest::acrossFileSystems() {
    QFETCH(QString, size);
    QFETCH(QString, setup);
    QFETCH(bool, ok);
    QFETCH(QStringList, expected);
    QVERIFY(startServer(kTree));
    const QString db = database();
    const QString store = store_;
    QVERIFY(iotest::WritePatternFile((store + "/plain").toStdString(), kMiB, 5));
    // The target on a tmpfs of a mount namespace of the job's own: the
    // received file cannot be renamed there and is copied beside it.
    const QString mount = file(QStringLiteral("mount%1").arg(runs_));
    QVERIFY(QDir().mkdir(mount));
    const QString script =
        QStringLiteral("D=$1; shift; mount -t tmpfs -o size=%1 tmpfs \"$D\" || exit 9; %2; \"$@\"; "
                       "printf 'f=%s\\n' \"$(head -c 32 \"$D/f\")\"; printf 'elsewhere=%s\\n' \"$(cat \"$D/elsewhere\")\"; "
                       "printf 'kind=%s\\n' \"$(stat -c %F \"$D/f\")\"; printf 'cmp=%s\\n' \"$(cmp \"$D/f\" %3 && echo same)\"; "
                       "printf 'entries=%s\\n' \"$(ls -A \"$D\" | tr '\\n' ' ')\"; "
                       "printf 'copies=%s\\n' \"$(ls -A \"$D\" | grep -c _Conflict)\"; "
                       "printf 'copy=%s\\n' \"$(stat -c %F \"$D\"/*_Conflict 2>/dev/null)\"; "
                       "printf 'mode=%s\\n' \"$(stat -c %a \"$D/f\")\"")
            .arg(size, setup, store + "/plain");
    const Node n = NodeOf("/plain");
    const Job job = run({"restore", "--db", db, "--node", QString::number(n.node), "--sync", QString::number(n.sync),
                         "--view", QString::number(kView), "--to", mount + "/f"},
                        {"unshare", "-m", "sh", "-c", script, "sh", mount});
    QVERIFY2(job.status == 0 && job.done_ms >= 0, qPrintable(job.lines.join('\n') + job.err));
    for (const QString& line : expected) QVERIFY2(job.lines.contains(line), qPrintable(job.lines.join('\n')));
    const QByteArray log = Read(job.log);
    QVERIFY2(log.contains("FSRename from"), log.constData());
    if (ok) {
        QCOMPARE(job.rc, 0);
        QVERIFY2(job.lines.contains("cmp=same"), qPrintable(job.lines.join('\n')));
    } else {
        QVERIFY2(job.rc < 0, qPrintable(job.lines.join('\n')));
        QVERIFY2(log.contains("FSCopy from"), log.constData());
    }
    checkClean(job);
}

void TransferProbeTest::downloadOfAnOlderVersion() {
    QVERIFY(startServer(R"("tree": {"7": {"/v": {"content": "version one", "mtime": 1500000000}}})"));
    // Two more versions as another client: sync ids 102 and 103.
    for (const char* content : {"version two", "version three"}) {
        const QJsonObject put{{"action", "model_put"}, {"session", kSession}, {"view_id", kView},
                              {"path", "/v"},          {"content", content},  {"mtime", kMtime}};
        QCOMPARE(loftra_test::ModelServerRequest(server_->port(), put), QString());
    }
    const QString db = database();
    const QString target = file("chosen name");
    QVERIFY(Write(target, "something the user had"));
    const Job job = run({"download", "--db", db, "--node", "5001", "--sync", "102", "--view", QString::number(kView),
                         "--to", target});
    QVERIFY2(job.status == 0 && job.rc == 0, qPrintable(job.lines.join('\n') + job.err));
    QCOMPARE(Read(target), QByteArray("version two"));
    // A download keeps its own time: only a restore sets the server's.
    QVERIFY(Mtime(target) != kMtime);
    QCOMPARE(Mode(target), 0644);
    checkClean(job);
}

void TransferProbeTest::throughAProxy() {
    QVERIFY(startServer(kTree));
    // tinyproxy picks no port itself: a free one, again on a race.
    std::unique_ptr<iotest::Peer> proxy;
    int proxyPort = 0;
    for (int attempt = 0; attempt < 5 && proxyPort == 0; ++attempt) {
        int port = 0;
        ::close(iotest::ListenLoopback(&port));
        const std::string conf = dir_->file("tinyproxy.conf");
        std::ofstream(conf) << "User nobody\nGroup nogroup\nPort " << port
                            << "\nListen 127.0.0.1\nTimeout 60\nMaxClients 20\nLogLevel Connect\n";
        proxy = std::make_unique<iotest::Peer>("tinyproxy -d -c " + conf, dir_->file("tinyproxy.log"));
        for (int i = 0; i < 300 && proxyPort == 0; ++i) {
            if (proxy->Log().find("listening") != std::string::npos ||
                iotest::Run("bash -c 'exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port) + "' 2>/dev/null") == 0)
                proxyPort = port;
            else
                QTest::qWait(50);
        }
    }
    QVERIFY2(proxyPort != 0, proxy->Log().c_str());
    const QString db = database(proxyPort);
    const QString target = file("via-proxy");
    const Node n = NodeOf("/exec");
    const Job job = run({"restore", "--db", db, "--node", QString::number(n.node), "--sync", QString::number(n.sync),
                         "--view", QString::number(kView), "--to", target});
    QVERIFY2(job.status == 0 && job.rc == 0, qPrintable(job.lines.join('\n') + job.err));
    QCOMPARE(Read(target), QByteArray("#!/bin/sh\necho hi\n"));
    const std::string connect = "CONNECT 127.0.0.1:" + std::to_string(server_->port());
    QTRY_VERIFY2(proxy->Log().find(connect) != std::string::npos, proxy->Log().c_str());
    checkClean(job);
}

void TransferProbeTest::restoreQueueThroughTheBus() {
    // The queue with the real restore jobs, the first connection's session
    // on the folder restored: two files placed, one unchanged copy skipped,
    // a server name ".." failed; the session unwatched around the jobs.
    QVERIFY(startServer(QLatin1String(kTree)));
    const QString db = database();
    QVERIFY2(QFileInfo::exists(db), qPrintable(db));
    const QString local = queueFolder(db);
    QVERIFY(!local.isEmpty());
    QVERIFY(Write(local + "/plain", "q"));
    QCOMPARE(Sh("touch", {"-d", QStringLiteral("@%1").arg(kMtime), local + "/plain"}), QString());
    auto item = [](const QString& path, int size, const QString& name) {
        const Node n = NodeOf(path);
        return QStringLiteral("%1:%2:%3:%4:f:%5").arg(n.node).arg(n.sync).arg(size).arg(kMtime).arg(name);
    };
    const Job job = run({"--db", db, "--view", QString::number(kView), "--location", local, "--item",
                         item("/exec", 18, "exec"), "--item", item("/plain", 1, "plain"), "--item",
                         item("/tagged", 12, "tagged"), "--item", item("/plain", 1, "..")},
                        {}, "restore-queue");
    QVERIFY2(job.status == 0, qPrintable(job.lines.join('\n') + job.err));
    QStringList lines;
    for (const QString& line : job.lines)
        if (!line.startsWith("progress")) lines << line;
    QCOMPARE(lines.join('\n'), QStringList({"add 0 1 " + local + "/exec", "add 1 1 " + local + "/plain",
                                            "add 2 1 " + local + "/tagged", "add 3 1 " + local + "/..",
                                            "start 0 0", "unwatch 4", "unwatched 4", "done 0 0", "start 1 1",
                                            "start 2 0", "done 2 0", "start 3 0", "done 3 -4", "watch 4"})
                                   .join('\n'));
    QCOMPARE(Read(local + "/exec"), QByteArray("#!/bin/sh\necho hi\n"));
    QCOMPARE(Read(local + "/plain"), QByteArray("q"));
    QCOMPARE(Read(local + "/tagged"), QByteArray("tagged bytes"));
    QCOMPARE(Mtime(local + "/exec"), kMtime);
    QCOMPARE(QDir(local).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList({"exec", "plain", "tagged"}));
    checkClean(job);
}

QString TransferProbeTest::queueFolder(const QString& db) {
    const QString local = file(QStringLiteral("queue%1").arg(++runs_));
    if (!QDir().mkpath(local)) return QString();
    const QString failed = Sh("sqlite3", {db, QStringLiteral("INSERT INTO session_table (id, conn_id, share_name, "
                                                             "remote_path, view_id, sync_folder) VALUES (4, 1, "
                                                             "'share', '/', %1, '%2');")
                                                  .arg(kView)
                                                  .arg(local)});
    return failed.isEmpty() ? local : QString();
}

void TransferProbeTest::restoreKeepsWhatTheServerDoesNotHold_data() {
    QTest::addColumn<QString>("item");     // /v (version one of two) or /link
    QTest::addColumn<QString>("before");   // what the target holds; empty: nothing
    QTest::addColumn<int>("before_mode");
    QTest::addColumn<QString>("actions");
    QTest::addColumn<int>("rc");
    QTest::addColumn<int>("mode");         // of the target afterwards (a file)
    QTest::addColumn<QString>("kept");     // the conflict copy's content; empty: none

    const QString fifo = R"("actions": {"restore": {"merge": {"file_type": "fifo"}}})";
    const QString gone = R"("actions": {"restore": {"error": {"code": 32769, "reason": "no content"}}})";
    QTest::newRow("newer local edit kept aside") << "/v" << "my edit" << 0640 << "" << 0 << 0640 << "my edit";
    QTest::newRow("latest version replaced, private stays private")
        << "/v" << "version two" << 0600 << "" << 0 << 0600 << "";
    QTest::newRow("the version restored, other time") << "/v" << "version one" << 0600 << "" << 0 << 0600 << "";
    QTest::newRow("new file: the server's mode under the umask") << "/v" << "" << 0 << "" << 0 << 0644 << "";
    QTest::newRow("link restored as a link") << "/link" << "" << 0 << "" << 0 << -1 << "";
    QTest::newRow("link over a newer local file") << "/link" << "my edit" << 0600 << "" << 0 << -1 << "my edit";
    QTest::newRow("a kind that cannot be placed fails") << "/v" << "my edit" << 0600 << fifo << -10 << 0600 << "";
    QTest::newRow("no content on the server") << "/v" << "my edit" << 0600 << gone << -11 << 0600 << "";
}

void TransferProbeTest::restoreKeepsWhatTheServerDoesNotHold() {
    QFETCH(QString, item);
    QFETCH(QString, before);
    QFETCH(int, before_mode);
    QFETCH(QString, actions);
    QFETCH(int, rc);
    QFETCH(int, mode);
    QFETCH(QString, kept);

    // /link is node 5001 (sync 101), /v node 5002 in two versions (102, 103).
    QVERIFY(startServer(QStringLiteral(R"("tree": {"7": {
        "/link": {"file_type": "symlink", "content": "../some/where", "mtime": %1},
        "/v": {"content": "version one", "mtime": %1}}})")
                            .arg(kMtime) +
                        (actions.isEmpty() ? QString() : ", " + actions)));
    const QJsonObject put{{"action", "model_put"}, {"session", kSession}, {"view_id", kView},
                          {"path", "/v"},          {"content", "version two"}, {"mtime", kMtime + 60}};
    QCOMPARE(loftra_test::ModelServerRequest(server_->port(), put), QString());
    const QString db = database();
    QVERIFY2(QFileInfo::exists(db), qPrintable(db));
    const QString folder = file(QStringLiteral("keep%1").arg(runs_));
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + "/t";
    if (!before.isEmpty()) {
        QVERIFY(Write(target, before.toUtf8()));
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), static_cast<mode_t>(before_mode)), 0);
    }
    const bool link = item == "/link";
    const Job job = run({"restore", "--db", db, "--node", link ? "5001" : "5002", "--sync", link ? "101" : "102",
                         "--view", QString::number(kView), "--to", target});
    QVERIFY2(job.status == 0 && job.done_ms >= 0, qPrintable(job.lines.join('\n') + job.err));
    QCOMPARE(job.rc, rc);
    checkClean(job);

    QStringList others = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    others.removeAll("t");
    if (kept.isEmpty()) {
        QCOMPARE(others, QStringList());
    } else {
        // The engine's conflict-copy name, with this computer's name.
        QCOMPARE(others.size(), 1);
        QVERIFY2(QRegularExpression("^t_pc1_[A-Z][a-z]{2}-\\d{2}-\\d{6}-\\d{4}_Conflict$").match(others.first()).hasMatch(),
                 qPrintable(others.first()));
        QCOMPARE(Read(folder + "/" + others.first()), kept.toUtf8());
        QVERIFY2(job.lines.contains("kept " + folder + "/" + others.first()), qPrintable(job.lines.join('\n')));
    }
    if (rc != 0) {
        QCOMPARE(Read(target), before.toUtf8());
        QCOMPARE(Mode(target), mode);
        return;
    }
    QCOMPARE(Mtime(target), kMtime);
    if (link) {
        QVERIFY(QFileInfo(target).isSymLink());
        QCOMPARE(Out("readlink", {target}).trimmed(), QString("../some/where"));
        return;
    }
    QCOMPARE(Read(target), QByteArray("version one"));
    QCOMPARE(Mode(target), mode);
}

void TransferProbeTest::nameWithANulFailsItsTask() {
    // The folder /dir restored: the server lists one child whose name holds
    // a NUL; the part before it ("ok") must not become a file.
    QVERIFY(startServer(QLatin1String(kTree) + QStringLiteral(R"(, "actions": {"list": {"reply": {"total_count": 1,
        "node_list": [{"node_id": 5003, "sync_id": 103, "name": "ok\u0000.txt", "file_type": "file",
                       "file_size": 1, "mtime": %1}]}}})")
                                                   .arg(kMtime)));
    const QString db = database();
    const QString local = queueFolder(db);
    QVERIFY(!local.isEmpty());
    const Job job = run({"--db", db, "--view", QString::number(kView), "--location", local, "--item",
                         QStringLiteral("5001:101:0:%1:d:dir").arg(kMtime)},
                        {}, "restore-queue");
    QVERIFY2(job.status == 0, qPrintable(job.lines.join('\n') + job.err));
    // The listing holding it is refused as malformed.
    QVERIFY2(job.lines.contains("done 0 -10"), qPrintable(job.lines.join('\n')));
    QCOMPARE(QDir(local).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    // Nothing was transferred.
    QVERIFY2(Read(job.log).contains("holds a zero byte"), Read(job.log).constData());
    QVERIFY(!Read(job.log).contains("makeRequest done"));
}

void TransferProbeTest::folderSwappedForALinkDuringTheTransfer() {
    // The target's folder is checked, then swapped for a link to a folder
    // outside while the reply is held: the file must not land outside. The
    // swap waits for the restore request to reach the server: "start" comes
    // before the folder checks, and a swap racing them fails the task before
    // any transfer, which is not the case meant here.
    const QString gate = file(QStringLiteral("gate%1").arg(runs_));
    QVERIFY(startServer(QLatin1String(kTree) + QStringLiteral(R"(, "actions": {"restore": {"hold_until": "%1"}})").arg(gate)));
    const QString db = database();
    const QString local = queueFolder(db);
    QVERIFY(!local.isEmpty());
    const QString outside = file(QStringLiteral("outside%1").arg(runs_));
    QVERIFY(QDir().mkpath(outside) && QDir().mkpath(local + "/sub"));
    bool swapped = false;
    const Job job = run({"--db", db, "--view", QString::number(kView), "--location", local + "/sub", "--item",
                         QStringLiteral("5003:103:1:%1:f:plain").arg(kMtime)},
                        {}, "restore-queue", [&](const QString& line) {
                            if (line != "start 0 0") return;
                            swapped = QTest::qWaitFor([&] { return requests("restore") > 0; }, 60000) &&
                                      QDir(local).rename("sub", "sub-was") && QFile::link(outside, local + "/sub");
                            Write(gate, "open");
                        });
    QVERIFY2(swapped, qPrintable(job.lines.join('\n') + Read(job.log)));
    QVERIFY2(job.status == 0, qPrintable(job.lines.join('\n') + job.err));
    QVERIFY2(job.lines.contains("done 0 -17"), qPrintable(job.lines.join('\n')));
    // Refused where the received file is placed, not by the checks before.
    QVERIFY2(Read(job.log).contains("is gone at 'sub'"), Read(job.log).constData());
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QCOMPARE(QDir(local + "/sub-was").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    checkClean(job);
}

void TransferProbeTest::noRestoreRequestBeforeTheUnwatchIsConfirmed() {
    // The supervisor confirms the unwatch only once the gate is open; until
    // then the server sees no restore.
    QVERIFY(startServer(QLatin1String(kTree)));
    const QString db = database();
    const QString local = queueFolder(db);
    QVERIFY(!local.isEmpty());
    const QString gate = file(QStringLiteral("unwatch-gate%1").arg(runs_));
    int early = -1;
    const Job job = run({"--db", db, "--view", QString::number(kView), "--location", local, "--item",
                         QStringLiteral("5003:103:1:%1:f:plain").arg(kMtime), "--unwatch-gate", gate},
                        {}, "restore-queue", [&](const QString& line) {
                            if (line != "unwatch 4") return;
                            // A restore started without waiting reaches the
                            // server at once; a second is ample to see it.
                            (void)QTest::qWaitFor([&] { return requests("restore") > 0; }, 1000);
                            early = requests("restore");
                            Write(gate, "open");
                        });
    QVERIFY2(job.status == 0, qPrintable(job.lines.join('\n') + job.err));
    QCOMPARE(early, 0);
    QCOMPARE(requests("restore"), 1);
    QVERIFY2(job.lines.indexOf("unwatched 4") < job.lines.indexOf("done 0 0"), qPrintable(job.lines.join('\n')));
    QCOMPARE(Read(local + "/plain"), QByteArray("p"));
    checkClean(job);
}

void TransferProbeTest::onlyOnTheVolumeTheSessionWasOn_data() {
    QTest::addColumn<bool>("here");  // the volume recorded is the folder's own
    QTest::newRow("on its volume") << true;
    QTest::newRow("another volume (its disk not mounted)") << false;
}

void TransferProbeTest::onlyOnTheVolumeTheSessionWasOn() {
    QFETCH(bool, here);
    QVERIFY(startServer(QLatin1String(kTree)));
    const QString db = database();
    const QString local = queueFolder(db);
    QVERIFY(!local.isEmpty());
    // The volume the engine recorded for session 4 in its event database,
    // as "major:minor mount-point".
    const QString volume = here ? Out("stat", {"-c", "%Hd:%Ld %m", local}).trimmed() : QString("8:17 /media/usb");
    QVERIFY(!volume.isEmpty());
    const QString sessions = bundle_->root() + "/data/session";
    QVERIFY(QDir().mkpath(sessions + "/4/db"));
    QCOMPARE(Sh("sqlite3", {sessions + "/4/db/event-db.sqlite",
                            QStringLiteral("CREATE TABLE config_table (key VARCHAR PRIMARY KEY ON CONFLICT IGNORE, "
                                           "value VARCHAR NOT NULL); INSERT INTO config_table VALUES "
                                           "('sync_folder_volume', '%1');")
                                .arg(volume)}),
             QString());
    const Job job = run({"--db", db, "--view", QString::number(kView), "--location", local, "--item",
                         QStringLiteral("5003:103:1:%1:f:plain").arg(kMtime)},
                        {}, "restore-queue");
    QVERIFY(QDir(sessions).removeRecursively());
    QVERIFY2(job.status == 0, qPrintable(job.lines.join('\n') + job.err));
    QVERIFY2(job.lines.contains(here ? "done 0 0" : "done 0 -30"), qPrintable(job.lines.join('\n')));
    QCOMPARE(QDir(local).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             here ? QStringList{"plain"} : QStringList());
    checkClean(job);
}

QTEST_MAIN(TransferProbeTest)
#include "transfer_probe_qtest.moc"
