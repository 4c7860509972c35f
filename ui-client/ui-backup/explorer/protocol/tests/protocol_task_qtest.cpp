// The transfer task's life with runners whose exchange and placing a test
// holds open: a start without a runner or while running changes nothing; a
// job runs on the task's own thread and its runner is deleted when it ends;
// an aborted task stays running, and takes no new runner, until its runner
// has reported done; a finished task takes the next job.
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

#include "ErrorCodes.h"
#include "desk_test.h"
#include "protocol-runner.h"
#include "protocol-task.h"

namespace {

// What the test sees of one runner, shared with the runner's thread.
struct Probe {
    std::atomic<int> starts{0};
    std::atomic<bool> release_exchange{false};
    std::atomic<bool> release_placing{false};
    std::atomic<bool> placing{false};
    std::atomic<bool> deleted{false};
    std::atomic<QThread*> ran_on{nullptr};
};

// Its exchange lasts until released or aborted; its placing until released.
class HeldRunner : public ProtocolRunner {
public:
    explicit HeldRunner(Probe* probe) : ProtocolRunner(ConnectionEntry()), probe(probe) {}
    ~HeldRunner() override { probe->deleted = true; }

    int buildConnection() override { return 0; }
    void makeRequest() override {}
    int runProtocol(PObject&) override {
        ++probe->starts;
        probe->ran_on = QThread::currentThread();
        while (!probe->release_exchange && !abortRequested()) QThread::msleep(2);
        return abortRequested() ? ERR_IO : 0;
    }
    void handleJobDone(int code, const PObject&) override {
        probe->placing = true;
        while (!probe->release_placing) QThread::msleep(2);
        emit sigJobDone(code);
    }

private:
    Probe* probe;
};

}  // namespace

class ProtocolTaskTest : public QObject {
    Q_OBJECT

private slots:
    void init() { desktest::FailOnAnyWarning(); }
    void startGuards();
    void jobRunsOnItsOwnThreadAndItsRunnerIsDeleted();
    void abortedTaskHoldsItsRunnerUntilDone();
};

void ProtocolTaskTest::startGuards() {
    ProtocolTask task;
    QSignalSpy started(&task, &ProtocolTask::sigStartTask);
    task.start();  // no runner: nothing
    QVERIFY(!task.isRunning());
    QCOMPARE(started.count(), 0);

    Probe probe;
    QVERIFY(task.setRunner(new HeldRunner(&probe)));
    task.start();
    task.start();  // already running: nothing
    QCOMPARE(started.count(), 1);
    QTRY_COMPARE(probe.starts.load(), 1);
    probe.release_exchange = true;
    probe.release_placing = true;
    QSignalSpy done(&task, &ProtocolTask::sigTaskDone);
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(probe.starts.load(), 1);
}

void ProtocolTaskTest::jobRunsOnItsOwnThreadAndItsRunnerIsDeleted() {
    ProtocolTask task;
    QSignalSpy done(&task, &ProtocolTask::sigTaskDone);
    for (int job = 0; job < 2; ++job) {
        Probe probe;
        probe.release_exchange = true;
        probe.release_placing = true;
        QVERIFY(task.setRunner(new HeldRunner(&probe)));
        task.setTaskId(40 + job);
        task.start();
        QVERIFY(task.isRunning());
        QTRY_COMPARE(done.count(), job + 1);
        QVERIFY(probe.ran_on.load() != nullptr);
        QVERIFY(probe.ran_on.load() != QThread::currentThread());
        QVERIFY(probe.deleted);
        QVERIFY(!task.isRunning());
        QVERIFY(!task.isFail());
        QCOMPARE(task.getTaskId(), 40 + job);
    }
}

void ProtocolTaskTest::abortedTaskHoldsItsRunnerUntilDone() {
    ProtocolTask task;
    QSignalSpy done(&task, &ProtocolTask::sigTaskDone);
    Probe first;
    QVERIFY(task.setRunner(new HeldRunner(&first)));
    task.start();
    QTRY_COMPARE(first.starts.load(), 1);

    task.abort();
    QVERIFY(task.isAborted());
    QVERIFY(task.isFail());
    // The runner leaves its exchange and is still placing: the task is not
    // free for the next job.
    QTRY_VERIFY(first.placing.load());
    QVERIFY(task.isRunning());
    Probe second;
    auto waiting = std::make_unique<HeldRunner>(&second);
    QVERIFY(!task.setRunner(waiting.get()));
    QCOMPARE(waiting->thread(), QThread::currentThread());
    QCoreApplication::processEvents();
    QVERIFY(task.isRunning());
    QCOMPARE(done.count(), 0);

    first.release_placing = true;
    QTRY_COMPARE(done.count(), 1);
    QVERIFY(first.deleted);
    QVERIFY(!task.isRunning());
    QVERIFY(task.isFail());

    second.release_exchange = true;
    second.release_placing = true;
    QVERIFY(task.setRunner(waiting.release()));
    task.start();
    QVERIFY(!task.isAborted());
    QTRY_COMPARE(done.count(), 2);
    QVERIFY(!task.isFail());
    QVERIFY(second.deleted);
}

QTEST_MAIN(ProtocolTaskTest)
#include "protocol_task_qtest.moc"
