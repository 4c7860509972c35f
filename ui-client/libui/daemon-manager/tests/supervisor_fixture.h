// The engine supervisor's test bench: a data root staged per test with its
// bundle's resources, the fake engine of tests/peers (or any program)
// installed as the bundle's loftra-engine, and the controller's part (the
// notification listener wired to the supervisor, with a count of what the
// supervisor reports).
#ifndef LOFTRA_SUPERVISOR_FIXTURE_H
#define LOFTRA_SUPERVISOR_FIXTURE_H

#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

#include "Logger.h"
#include "SystemDB.h"
#include "daemon-manager.h"
#include "engine_peer.h"
#include "message-handler.h"
#include "test_paths.h"

namespace supervisortest {

constexpr int kWaitMs = 60000;  // generous: the tests share a loaded machine
inline const char kSystemCertificates[] = "/etc/ssl/certs/ca-certificates.crt";

inline QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool WriteAll(const QString& path, const QByteArray& data, QFile::Permissions permissions = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) return false;
    file.close();
    return permissions == QFile::Permissions() || file.setPermissions(permissions);
}

// The process's log in a folder of its own, the supervisor's key at level
// 7, read piece by piece: take() answers what was written since the last.
class SupervisorLog {
public:
    // Sends the process's log here; false when it cannot.
    bool open()
    {
        return dir_.isValid() && WriteAll(dir_.filePath("levels"), "daemon_mgr_debug=7\n") &&
               Logger::Initialize(Logger::TYPE_FILE, ustring(dir_.filePath("desk.log").toUtf8().constData()),
                                  ustring(dir_.filePath("levels").toUtf8().constData()), 0) == 0;
    }
    QString path() const { return dir_.filePath("desk.log"); }
    QString take()
    {
        const QByteArray all = ReadAll(dir_.filePath("desk.log"));
        const QString text = QString::fromUtf8(all.mid(read_));
        read_ = all.size();
        return text;
    }

private:
    QTemporaryDir dir_;
    qint64 read_ = 0;
};

inline bool Alive(qint64 pid) { return pid > 0 && kill(static_cast<pid_t>(pid), 0) == 0; }

// A data root R with its bundle's resources; the engine program is the
// test's to install.
class StagedRoot {
public:
    StagedRoot()
    {
        const QString resources = root() + "/Loftra.app/Contents/Resources";
        QDir().mkpath(root() + "/Loftra.app/Contents/MacOS");
        QDir().mkpath(resources + "/log_template");
        QDir().mkpath(resources + "/conf");
        QDir().mkpath(root() + "/data/db");
        QDir().mkpath(root() + "/log");
        WriteAll(resources + "/log_template/syncfolder_c.debug", "client_debug=6\n");
        const QByteArray filter = "[Version]\nmajor = 1\nminor = 0\n";
        WriteAll(resources + "/conf/filter", filter);
        WriteAll(resources + "/conf/filter-v4150", filter);
        // The trusted certificates the desk exports before the start; the
        // engine will not start without the file.
        QFile::copy(kSystemCertificates, file("data/certs.pem"));
        if (!QFile::exists(file("data/certs.pem"))) WriteAll(file("data/certs.pem"), QByteArray());
    }

    QString root() const { return QDir(m_dir.path()).canonicalPath(); }
    QString file(const QString& name) const { return root() + "/" + name; }
    QString engine() const { return file("Loftra.app/Contents/MacOS/loftra-engine"); }

    // The fake engine playing `script` (its logs in R), as the program.
    bool installFakeEngine(QJsonObject script = {})
    {
        script["request_log"] = file("requests.jsonl");
        script["argv_log"] = file("argv.json");
        if (!WriteAll(file("script.json"), QJsonDocument(script).toJson())) return false;
        const QByteArray wrapper = "#!/bin/sh\nLOFTRA_FAKE_ENGINE_SCRIPT='" + file("script.json").toUtf8() +
                                   "' exec '" + QByteArray(loftra_test::Python()) + "' '" +
                                   QByteArray(enginepeer::Peer("fake_engine.py").c_str()) + "' \"$@\"\n";
        return installProgram(wrapper);
    }

    bool installProgram(const QByteArray& text)
    {
        return WriteAll(engine(), text, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The requests the fake engine took, in order.
    QList<QJsonObject> requests() const
    {
        QList<QJsonObject> out;
        for (const QByteArray& line : ReadAll(file("requests.jsonl")).split('\n')) {
            if (!line.isEmpty()) out << QJsonDocument::fromJson(line).object();
        }
        return out;
    }

    int count(const QString& action) const
    {
        int n = 0;
        for (const QJsonObject& request : requests()) n += request["action"].toString() == action ? 1 : 0;
        return n;
    }

private:
    QTemporaryDir m_dir;
};

// The controller's part: the listener, the supervisor, the wiring between
// them and a count of what the supervisor reports.
class Desk {
public:
    explicit Desk(const QString& root)
    {
        supervisor.setDataRoot(root);
        QObject::connect(&handler, SIGNAL(sigSetDaemonPort_StartToDaemonManager(int)), &supervisor,
                         SLOT(slotInitialize_StartFromMessageHandler(int)));
        QObject::connect(&handler, SIGNAL(sigReloadSession_StartToDaemonManager(quint64)), &supervisor,
                         SLOT(slotReloadSession_StartFromMessageHandler(quint64)));
        // Counted on the test's thread: the reports come from the worker.
        QObject::connect(&supervisor, &DaemonManager::sigDaemonCrash_StartToClientManager, &context,
                         [this] { ++crashes; });
        QObject::connect(&supervisor, &DaemonManager::sigUnblockUI_StartToControlCenterAndTray, &context,
                         [this] { ++unblocks; });
        handler.start();
    }
    ~Desk()
    {
        handler.stop();
        if (supervisor.workerThread()->isRunning()) quit();
    }

    void start(bool by_wizard = false)
    {
        supervisor.startThread();
        QMetaObject::invokeMethod(&supervisor, "slotStartService_StartFromClientManager", Qt::QueuedConnection,
                                  Q_ARG(bool, by_wizard), Q_ARG(int, handler.port()));
    }
    void quit()
    {
        QMetaObject::invokeMethod(&supervisor, "quitDaemon", Qt::QueuedConnection);
        supervisor.joinThread();
        QCoreApplication::sendPostedEvents();
    }
    qint64 enginePid()
    {
        qint64 pid = 0;
        QMetaObject::invokeMethod(
            &supervisor, [&] { pid = supervisor.engineProcessId(); }, Qt::BlockingQueuedConnection);
        return pid;
    }
    int monitorState() { return supervisor.statusMonitor()->getState(); }

    QObject context;
    MessageHandler handler{1024};
    DaemonManager supervisor{nullptr};
    int crashes = 0;
    int unblocks = 0;
};

// The sqlite3 shell's answer (rows by "\n", columns by "|"), errors included;
// it waits out the supervisor's writes as the desk's own readers do.
inline QString Sql(const QString& db, const QString& sql)
{
    QProcess shell;
    shell.setProcessChannelMode(QProcess::MergedChannels);
    shell.start("sqlite3", {"-batch", "-cmd", ".timeout 10000", db, sql});
    if (!shell.waitForFinished(kWaitMs)) return "sqlite3 did not end";
    return QString::fromUtf8(shell.readAll()).trimmed();
}

// Connection 1 (and 2 when asked) with sessions 7 (and 8), the engine
// playing its replies from status.json, the desk linked to it.
class Bench {
public:
    // `replies`: the fake engine's scripted replies by action.
    explicit Bench(bool eight = true, bool second_connection = false, const QJsonObject& replies = {})
    {
        QDir().mkpath(root.file("folders/seven"));
        QDir().mkpath(root.file("folders/eight"));
        sys = root.file("data/db/sys.sqlite");
        opened = SystemDB::initialize(ustring(sys.toUtf8().constData())) == 0;
        QString sql;
        for (int id = 1; id <= (second_connection ? 2 : 1); ++id) {
            sql += QStringLiteral(
                       "INSERT INTO connection_table (id, conn_mode, server_name, server_ip, server_port, username, "
                       "hb_id, session, protocol_version, computer_name, use_ssl, linked, status, error, "
                       "package_version, major, minor, ssl_allow_untrust, ssl_signature, tunnel_ip, tunnel_port) "
                       "VALUES (%1, 1, 'nas%1.example', '127.0.0.%1', 5566, 'alice', 'hb-%1', 'sid', 70, 'pc-1', 1, "
                       "1, 0, 0, 4200, 7, 1, 0, '', 'relay.example', 443);")
                       .arg(id);
        }
        sql += QStringLiteral(
                   "INSERT INTO session_table (id, conn_id, share_name, remote_path, view_id, node_id, status, error, "
                   "sync_folder, is_daemon_enable) VALUES (7, 1, 'home', '/docs/', 11, 12, 1, 0, '%1/', 0);")
                   .arg(root.file("folders/seven"));
        if (eight) {
            sql += QStringLiteral(
                       "INSERT INTO session_table (id, conn_id, share_name, remote_path, view_id, node_id, status, "
                       "error, sync_folder, is_daemon_enable) VALUES (8, 1, 'home', '/pics/', 11, 13, 1, 0, '%1/', "
                       "0);")
                       .arg(root.file("folders/eight"));
        }
        if (second_connection) {
            sql += QStringLiteral(
                       "INSERT INTO session_table (id, conn_id, share_name, remote_path, view_id, node_id, status, "
                       "error, sync_folder, is_daemon_enable) VALUES (9, 2, 'home', '/nine/', 11, 14, 1, 0, '%1/', "
                       "0);")
                       .arg(root.file("folders/eight"));
        }
        seeded = Sql(sys, sql);
        setStatus(QJsonObject());
        root.installFakeEngine(QJsonObject{{"status_file", root.file("status.json")}, {"replies", replies}});
        QObject::connect(&desk.handler, &MessageHandler::sigHandleDaemonNotify_StartToDaemonManager, &desk.supervisor,
                         [this](PObject notice) {
                             QMetaObject::invokeMethod(&desk.supervisor,
                                                       "slotHandleDaemonNotify_StartFromMessageHandler",
                                                       Qt::DirectConnection, Q_ARG(PObject, notice));
                             ++notices;
                         });
    }
    ~Bench()
    {
        desk.quit();
        SystemDB::destroy();
    }

    bool ready() const { return opened && seeded.isEmpty(); }

    // Links, and optionally stops the status polls so that replies handed
    // to the slot are the only ones.
    bool link(bool keep_polling = false)
    {
        desk.start();
        if (!QTest::qWaitFor([&] { return desk.unblocks == 1; }, kWaitMs) || desk.crashes != 0) return false;
        if (!keep_polling) {
            desk.supervisor.statusMonitor()->pause();
            // A poll under way when it was paused ends, and what it reports
            // reaches the supervisor and the test, before the test looks: no
            // status request for longer than a poll's period, then the
            // supervisor's queue and the test's own drained.
            int polls = root.count("get_status");
            QElapsedTimer quiet, all;
            quiet.start();
            all.start();
            while (quiet.elapsed() < 1500 && all.elapsed() < kWaitMs) {
                QTest::qWait(100);
                const int now = root.count("get_status");
                if (now != polls) {
                    polls = now;
                    quiet.restart();
                }
            }
            QMetaObject::invokeMethod(&desk.supervisor, [] {}, Qt::BlockingQueuedConnection);
            QCoreApplication::processEvents();
        }
        mark = root.requests().size();
        return true;
    }

    bool setStatus(const QJsonObject& reply)
    {
        const QString tmp = root.file("status.json.tmp");
        return WriteAll(tmp, QJsonDocument(reply).toJson()) &&
               ::rename(tmp.toUtf8().constData(), root.file("status.json").toUtf8().constData()) == 0;
    }

    // A reply or notice handed to the supervisor as the monitor or the
    // listener would, and waited for.
    void apply(const QJsonObject& reply)
    {
        const PObject value = ToPObject(reply);
        QMetaObject::invokeMethod(&desk.supervisor, "slotProcessDaemonStatusChange_StartFromStatusMonitor",
                                  Qt::BlockingQueuedConnection, Q_ARG(PObject, value));
    }
    void notify(const QJsonObject& notice)
    {
        const PObject value = ToPObject(notice);
        QMetaObject::invokeMethod(&desk.supervisor, "slotHandleDaemonNotify_StartFromMessageHandler",
                                  Qt::BlockingQueuedConnection, Q_ARG(PObject, value));
    }
    // Through the desk's port, as the engine sends it.
    // Empty, or what went wrong.
    QString send(const QJsonObject& notice)
    {
        QProcess client;
        client.start(loftra_test::Python(),
                     {QString::fromStdString(enginepeer::Peer("control_client.py")), "send", "--port",
                      QString::number(desk.handler.port()), "--no-reply",
                      QString::fromUtf8(QJsonDocument(notice).toJson(QJsonDocument::Compact))});
        client.setProcessChannelMode(QProcess::MergedChannels);
        if (!client.waitForFinished(kWaitMs)) return "control_client.py did not end";
        return client.exitCode() == 0 ? QString() : QString::fromUtf8(client.readAll());
    }

    // The actions sent since link(), get_status left out, as "pause 7" or
    // "pause c1".
    QStringList sent() const
    {
        QStringList out;
        const QList<QJsonObject> all = root.requests();
        for (qsizetype i = mark; i < all.size(); ++i) {
            const QJsonObject& r = all[i];
            if (r["action"].toString() == "get_status") continue;
            const QString id = r.contains("session_id")      ? " " + QString::number(r["session_id"].toInteger())
                               : r.contains("connection_id") ? " c" + QString::number(r["connection_id"].toInteger())
                                                             : QString();
            out << r["action"].toString() + id;
        }
        return out;
    }
    QList<QJsonObject> sentRequests(const QString& action) const
    {
        QList<QJsonObject> out;
        const QList<QJsonObject> all = root.requests();
        for (qsizetype i = mark; i < all.size(); ++i) {
            if (all[i]["action"].toString() == action) out << all[i];
        }
        return out;
    }

    QString stored(const QString& sql) const { return Sql(sys, sql); }

    static PObject ToPObject(const QJsonValue& v)
    {
        PObject out;
        if (v.isObject()) {
            const QJsonObject o = v.toObject();
            out = PObject::map_type();
            for (auto it = o.begin(); it != o.end(); ++it) out[ustring(it.key().toStdString())] = ToPObject(it.value());
        } else if (v.isArray()) {
            out = PObject::array_type();
            for (const QJsonValue& e : v.toArray()) out.asArray().push_back(ToPObject(e));
        } else if (v.isBool()) {
            out = v.toBool();
        } else if (v.isDouble()) {
            out = static_cast<long long>(v.toInteger());
        } else if (v.isString()) {
            out = ustring(v.toString().toStdString());
        }
        return out;
    }

    StagedRoot root;
    Desk desk{root.root()};
    QString sys;
    bool opened = false;
    QString seeded;
    qsizetype mark = 0;
    std::atomic<int> notices{0};
};

}  // namespace supervisortest

#endif  // LOFTRA_SUPERVISOR_FIXTURE_H
