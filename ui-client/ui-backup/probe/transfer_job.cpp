// One transfer job from the command line:
//   transfer restore|download --db FILE --node N --sync S --view V --to PATH
//            [--abort-after SECONDS] [--log FILE] [--levels FILE]
// takes the first linked server of the settings database FILE, makes the
// job's runner as the queue does, runs it on a transfer task and prints
// "progress DONE TOTAL" for each progress report, "abort" when it asks the
// task to abort, "kept PATH" for a local item a restore moved aside, and
// "done RC" with the job's result at its end. --levels
// names the log's level file (one "component=level" line each).
#include "transfer_job.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <list>

#include "Logger.h"
#include "SystemDB.h"
#include "protocol-runner.h"
#include "protocol-task.h"

namespace {

void Line(const QString& text) {
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

struct Options {
    QString kind, db, to, log, levels;
    uint64_t node = 0, sync = 0, view = 0;
    double abort_after = -1;
};

bool Parse(const QStringList& args, Options* o) {
    if (args.size() < 2) return false;
    o->kind = args.at(1);
    if (o->kind != "restore" && o->kind != "download") return false;
    for (int i = 2; i + 1 < args.size(); i += 2) {
        const QString& key = args.at(i);
        const QString& value = args.at(i + 1);
        bool ok = true;
        if (key == "--db") o->db = value;
        else if (key == "--to") o->to = value;
        else if (key == "--log") o->log = value;
        else if (key == "--levels") o->levels = value;
        else if (key == "--node") o->node = value.toULongLong(&ok);
        else if (key == "--sync") o->sync = value.toULongLong(&ok);
        else if (key == "--view") o->view = value.toULongLong(&ok);
        else if (key == "--abort-after") o->abort_after = value.toDouble(&ok);
        else return false;
        if (!ok) return false;
    }
    return args.size() % 2 == 0 && !o->db.isEmpty() && !o->to.isEmpty();
}

}  // namespace

bool IsTransferCommand(const QString& command) { return command == "transfer"; }

int RunTransferCommand(const QStringList& args) {
    Options o;
    if (!Parse(args, &o)) return 2;
    if (!o.log.isEmpty() && Logger::Initialize(Logger::TYPE_FILE, ustring(o.log.toStdString()),
                                               ustring(o.levels.toStdString()), 0) != 0) {
        std::fprintf(stderr, "cannot write the log \"%s\"\n", qPrintable(o.log));
        return 1;
    }
    std::list<ConnectionEntry> entries;
    if (SystemDB::initialize(ustring(o.db.toStdString())) != 0 ||
        SystemDB::getLinkedConnectionEntryList(entries) != 0 || entries.empty()) {
        std::fprintf(stderr, "no linked server in the settings database \"%s\"\n", qPrintable(o.db));
        if (!o.log.isEmpty()) Logger::Destroy();
        return 1;
    }
    const ConnectionEntry& entry = entries.front();
    ProtocolRunner* runner = nullptr;
    if (o.kind == "restore")
        runner = new RestoreRunner(o.view, o.sync, o.node, o.to, entry);
    else
        runner = new DownloadRunner(o.view, o.sync, o.node, o.to, entry);
    {
        QObject context;
        ProtocolTask task;
        int result = 0;
        // Connected before the task's own connection: it arrives first, while
        // the runner still exists.
        QObject::connect(runner, &ProtocolRunner::sigJobDone, &context, [&result](int rc) { result = rc; });
        QObject::connect(&task, &ProtocolTask::sigLocalCopyKept, &context,
                         [](int, const QString& copy) { Line("kept " + copy); });
        QObject::connect(&task, &ProtocolTask::sigUpdateProgress, &context,
                         [](int, uint64_t done, uint64_t total) { Line(QStringLiteral("progress %1 %2").arg(done).arg(total)); });
        QObject::connect(&task, &ProtocolTask::sigTaskDone, &context, [&result] {
            Line(QStringLiteral("done %1").arg(result));
            QCoreApplication::quit();
        });
        task.setRunner(runner);
        task.setTaskId(0);
        task.start();
        if (o.abort_after >= 0)
            QTimer::singleShot(static_cast<int>(o.abort_after * 1000), &context, [&task] {
                Line(QStringLiteral("abort"));
                task.abort();
            });
        QCoreApplication::exec();
    }
    if (!o.log.isEmpty()) Logger::Destroy();
    return 0;
}
