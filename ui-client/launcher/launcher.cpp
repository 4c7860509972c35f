// The launcher's pass: the worker thread runs the install service, the main
// thread shows its progress and ends the program when it is done.
#include "launcher.h"

#include <QCoreApplication>
#include <QFont>
#include <QIcon>

#include "Logger.h"
#include "linux/linux-service.h"
#include "notify-adapter.h"
#include "service.h"
#include "str-table.h"

namespace {

// Runs one install pass without blocking the dialog. The Launcher constructor connects the
// signals; Run starts the thread, and Start queues the pass, which HandleServicce carries out on
// the worker's thread. Progress and text come back as signals, from the worker or from
// Notify_Adapter, into slots that touch the dialog on the main thread. The pass ends with
// sigServiceDone, and LaunchDone then joins the thread and ends the application's event loop.
const char kComponent[] = "launcher_debug";
constexpr int kAppNameText = 182;         // "Loftra Backup"
constexpr int kPreparingText = 197;       // "Loftra Backup is initializing..."
constexpr int kPreparationDoneText = 238; // "Loftra Backup is ready."
constexpr int kDialogWidth = 400;

}  // namespace

void HandlerThread::run() { exec(); }

ProcessingProgressDialog::ProcessingProgressDialog() : QProgressDialog(nullptr, Qt::WindowFlags())
{
    setWindowTitle(StrTable::LoadStr(kAppNameText));
    setWindowIcon(QIcon(QString::fromUtf8(Service::GetRootLoftraResourceInstallPath().c_str_utf8()) +
                        "/images/ico_72_loftra.png"));
    setWindowFlags(Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    setValue(0);
    setRange(0, 100);
    setLabelText(StrTable::LoadStr(kPreparingText));
    setFont(QFont(QStringLiteral("Arial")));
    setFixedWidth(kDialogWidth);
    setModal(true);
    setWindowModality(Qt::WindowModal);
    setStyleSheet(QStringLiteral("QProgressDialog { background-color: WhiteSmoke; vertical-align: middle; }"));
}

// The move makes a queued sigStart run HandleServicce on the new thread, which is not started yet
// at this point.
Worker::Worker(Service* service) : thread_(new HandlerThread), service_(service) { moveToThread(thread_); }

Worker::~Worker()
{
    // The launcher joined the thread already; this covers an early end.
    thread_->quit();
    // Destroying a QThread that still runs aborts the program, so the join comes before the
    // delete.
    thread_->wait();
    delete thread_;
    delete service_;
}

void Worker::HandleServicce()
{
    LF_DEBUG(kComponent, "running");
    // IsNeedUpgrade compares the versions loaded here, so this call has to come first.
    service_->PreUpgrade();
    if (service_->IsNeedUpgrade()) {
        emit sigShowMsg();
        if (service_->HandlePackageUpgrade() == 0) {
            emit sigUpdateProgress(100, 100);
            emit sigSetLabelText(StrTable::LoadStr(kPreparationDoneText));
        } else {
            LF_ERROR(kComponent, "Failed to upgrade package");
        }
    } else {
        LF_DEBUG(kComponent, "no need to upgrade");
    }
    // Reached after a failed upgrade too, so whatever copy is in place is still opened and the
    // launcher still ends.
    service_->RemoveAgedFolders();
    service_->PostUpgrade();
    LF_DEBUG(kComponent, "done");
    emit sigServiceDone();
}

Launcher::Launcher() : Launcher(new LinuxService) {}

Launcher::Launcher(Service* service) : worker_(new Worker(service)), dialog_(new ProcessingProgressDialog)
{
    dialog_->setCancelButton(nullptr);
    // With auto reset on, the dialog would reset itself when the last entry brings it to 100,
    // before the pass is done.
    dialog_->setAutoReset(false);
    Notify_Adapter* notify = Notify_Adapter::GetInstance();
    connect(this, &Launcher::sigStart, worker_, &Worker::HandleServicce);
    connect(worker_, &Worker::sigShowMsg, this, &Launcher::ShowMsgBox);
    connect(worker_, &Worker::sigServiceDone, this, &Launcher::LaunchDone);
    connect(worker_, &Worker::sigUpdateProgress, this, &Launcher::UpdateProgress);
    connect(worker_, &Worker::sigSetLabelText, this, &Launcher::SetLabelText);
    connect(notify, &Notify_Adapter::sigUpdateProgress, this, &Launcher::UpdateProgress);
    connect(notify, &Notify_Adapter::sigUpdateDialogText, this, &Launcher::SetLabelText);
}

Launcher::~Launcher()
{
    // The worker's destructor joins its thread, so nothing there is still emitting when the dialog
    // goes.
    delete worker_;
    delete dialog_;
}

void Launcher::Run() { worker_->thread_handle()->start(QThread::InheritPriority); }

void Launcher::Start() { emit sigStart(); }

void Launcher::UpdateProgress(int total, int steps)
{
    if (total < 1)
        return;
    // Three of 8 entries give 300 / 8 = 37. The product is 64 bits wide because steps * 100 would
    // overflow an int above 21474836 steps.
    dialog_->setValue(static_cast<int>(static_cast<long long>(steps) * 100 / total));
}

void Launcher::SetLabelText(QString text) { dialog_->setLabelText(text); }

void Launcher::ShowMsgBox() { dialog_->show(); }

void Launcher::LaunchDone()
{
    dialog_->setValue(100);
    dialog_->hide();
    worker_->thread_handle()->quit();
    worker_->thread_handle()->wait();
    QCoreApplication::exit(0);
}
