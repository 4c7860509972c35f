// The restore and download queue from the command line:
//   restore-queue --db FILE --view V --location FOLDER [--time T]
//                 [--item NODE:SYNC:SIZE:MTIME:f|d:NAME]... [--log FILE] [--levels FILE]
//                 [--unwatch-gate FILE]
// registers the first linked server of the settings database FILE with its
// sessions, sends one restore request of the items (from FOLDER, as the
// controller sends it) through the bus to the queue on its own thread, and
// prints each of the queue's signals as one line as the bus relays it:
//   add ID KIND PATH | start ID FAKE | progress ID DONE TOTAL | done ID RC
//   kept ID PATH | unwatch ID,... | watch ID,...
// Standing in for the engine's supervisor, it confirms each unwatch
// ("unwatched ID,...") at once, or, with --unwatch-gate, once FILE exists.
// It ends when every task has ended (done, or started as needing no
// transfer) and the sessions unwatched are watched again.
#include "restore_queue.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

#include <cstdio>
#include <list>

#include "Logger.h"
#include "SystemDB.h"
#include "global-connecter.h"
#include "hb-manager.h"
#include "operation-manager.h"

namespace {

void Line(const QString& text) {
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

QString Ids(const std::list<uint64_t>& ids) {
    QStringList parts;
    for (uint64_t id : ids) parts << QString::number(id);
    return parts.join(',');
}

struct Options {
    QString db, location, log, levels, unwatch_gate;
    uint64_t view = 0, time = 0;
    std::vector<Loftra::Node> items;
};

bool ParseItem(const QString& text, Loftra::Node* node) {
    const QStringList parts = text.split(':');
    if (parts.size() < 6) return false;
    bool ok[4] = {false, false, false, false};
    node->node_id = parts.at(0).toULongLong(&ok[0]);
    node->sync_id = parts.at(1).toULongLong(&ok[1]);
    node->file_size = parts.at(2).toULongLong(&ok[2]);
    node->mtime = parts.at(3).toUInt(&ok[3]);
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3]) return false;
    if (parts.at(4) != "f" && parts.at(4) != "d") return false;
    node->is_dir = parts.at(4) == "d";
    node->file_type = node->is_dir ? 1 : 0;
    node->name = parts.mid(5).join(':').toStdString();
    return true;
}

bool Parse(const QStringList& args, Options* o) {
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& key = args.at(i);
        const QString& value = args.at(i + 1);
        bool ok = true;
        if (key == "--db") o->db = value;
        else if (key == "--location") o->location = value;
        else if (key == "--log") o->log = value;
        else if (key == "--levels") o->levels = value;
        else if (key == "--unwatch-gate") o->unwatch_gate = value;
        else if (key == "--view") o->view = value.toULongLong(&ok);
        else if (key == "--time") o->time = value.toULongLong(&ok);
        else if (key == "--item") {
            Loftra::Node node;
            ok = ParseItem(value, &node);
            o->items.push_back(node);
        } else return false;
        if (!ok) return false;
    }
    return args.size() % 2 == 1 && !o->db.isEmpty() && !o->location.isEmpty() && !o->items.empty();
}

}  // namespace

bool IsRestoreQueueCommand(const QString& command) { return command == "restore-queue"; }

int RunRestoreQueueCommand(const QStringList& args) {
    Options o;
    if (!Parse(args, &o)) return 2;
    if (!o.log.isEmpty() && Logger::Initialize(Logger::TYPE_FILE, ustring(o.log.toStdString()),
                                               ustring(o.levels.toStdString()), 0) != 0) {
        std::fprintf(stderr, "cannot write the log \"%s\"\n", qPrintable(o.log));
        return 1;
    }
    std::list<ConnectionEntry> entries;
    std::list<SessionInfo> sessions;
    if (SystemDB::initialize(ustring(o.db.toStdString())) != 0 ||
        SystemDB::getLinkedConnectionEntryList(entries) != 0 || entries.empty() ||
        SystemDB::getSessionListByConnectionID(sessions, entries.front().conn_info.conn_id) != 0) {
        std::fprintf(stderr, "no linked server with its sessions in the settings database \"%s\"\n",
                     qPrintable(o.db));
        if (!o.log.isEmpty()) Logger::Destroy();
        return 1;
    }
    RegisterBusMetaTypes();
    RegisterExplorerMetaTypes();
    HBManager* registry = HBManager::getInstance();
    registry->addConnectionMember(entries.front());
    for (const SessionInfo& s : sessions) registry->addSessionMember(s);

    {
        GlobalConnecter* bus = GlobalConnecter::getInstance();
        QObject context;
        QSet<int> pending;
        bool unwatched = false;
        auto check_end = [&] {
            if (!pending.isEmpty() || unwatched) return;
            // A moment for any line still on its way.
            QTimer::singleShot(200, &context, [&] {
                if (pending.isEmpty() && !unwatched) QCoreApplication::quit();
            });
        };
        QObject::connect(bus, &GlobalConnecter::sigAddNewTask, &context,
                         [&](int id, VersionData v, bool, int kind) {
                             pending.insert(id);
                             Line(QStringLiteral("add %1 %2 %3").arg(id).arg(kind).arg(v.path));
                         });
        QObject::connect(bus, &GlobalConnecter::sigStartWaitingTask, &context, [&](int id, bool fake) {
            Line(QStringLiteral("start %1 %2").arg(id).arg(fake ? 1 : 0));
            if (fake) {
                pending.remove(id);
                check_end();
            }
        });
        QObject::connect(bus, &GlobalConnecter::sigUpdateProgress, &context, [](int id, uint64_t p, uint64_t t) {
            Line(QStringLiteral("progress %1 %2 %3").arg(id).arg(p).arg(t));
        });
        QObject::connect(bus, &GlobalConnecter::sigTaskDone, &context, [&](int id, int rc) {
            Line(QStringLiteral("done %1 %2").arg(id).arg(rc));
            pending.remove(id);
            check_end();
        });
        QObject::connect(bus, &GlobalConnecter::sigLocalCopyKept, &context, [](int id, QString copy) {
            Line(QStringLiteral("kept %1 %2").arg(id).arg(copy));
        });
        QTimer gate;
        gate.setInterval(20);
        std::list<uint64_t> to_confirm;
        auto confirm = [&] {
            if (!o.unwatch_gate.isEmpty() && !QFileInfo::exists(o.unwatch_gate)) return;
            gate.stop();
            Line("unwatched " + Ids(to_confirm));
            emit bus->sigWatchRemoved(to_confirm);
        };
        QObject::connect(&gate, &QTimer::timeout, &context, confirm);
        QObject::connect(bus, &GlobalConnecter::sigRemoveWatch, &context, [&](std::list<uint64_t> ids) {
            Line("unwatch " + Ids(ids));
            unwatched = true;
            to_confirm = ids;
            confirm();
            if (!o.unwatch_gate.isEmpty() && !QFileInfo::exists(o.unwatch_gate)) gate.start();
        });
        QObject::connect(bus, &GlobalConnecter::sigAddWatch, &context, [&](std::list<uint64_t> ids) {
            Line("watch " + Ids(ids));
            unwatched = false;
            check_end();
        });
        OperationManager manager(nullptr);
        manager.startThread();
        emit bus->sigRequestRestore(o.view, o.location, o.items, o.time);
        QCoreApplication::exec();
        emit bus->sigAbortAllOperationTask();
        manager.joinThread();
    }
    if (!o.log.isEmpty()) Logger::Destroy();
    return 0;
}
