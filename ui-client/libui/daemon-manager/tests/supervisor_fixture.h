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
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "Logger.h"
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

}  // namespace supervisortest

#endif  // LOFTRA_SUPERVISOR_FIXTURE_H
