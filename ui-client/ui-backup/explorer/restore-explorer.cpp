#include "restore-explorer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPalette>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "DPIinfo.h"
#include "explorer.h"
#include "global-connecter.h"
#include "Logger.h"
#include "str-table.h"
#include "task-queue-dialog.h"
#include "timeline.h"
#include "vant-mask.h"
#include "vant-message-sheet.h"
#include "version-dialog.h"

namespace {

const char kLog[] = "default_component";
const int kTextAppName = 182;
const int kTextLoading = 248;
const int kFadeMs = 500;
// The cover under the loading sheet: see-through for an ordinary request,
// opaque once a change of time has faded the view out.
const int kLightCover = 50;
const int kOpaqueCover = 255;

int Scaled(double design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

void FillWindow(QWidget* widget, const QBrush& brush) {
    QPalette pal = widget->palette();
    pal.setBrush(QPalette::All, QPalette::Window, brush);
    widget->setPalette(pal);
    widget->setAutoFillBackground(true);
}

}  // namespace

RestoreExplorer::RestoreExplorer(QWidget* parent) : QWidget(parent) {
    layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(Scaled(20), 0, Scaled(20), 0);

    loading_sheet = new VantMessageSheet(VantMessageSheet::Notice, StrTable::LoadStr(kTextLoading), this);
    loading_sheet->hide();

    opacity = new QGraphicsOpacityEffect(this);
    stacked = new QStackedWidget;
    stacked->setContentsMargins(0, 0, 0, 0);
    browse_view = new Explorer(nullptr);
    snapshot_page = new QWidget;
    stacked->addWidget(browse_view);
    stacked->addWidget(snapshot_page);

    time_line = new TimeLine(nullptr);
    task_dialog = new TaskQueueDialog(nullptr);
    task_dialog->hide();

    layout->addWidget(stacked);
    layout->addSpacing(Scaled(10));
    layout->addWidget(time_line);

    // Resizable, never larger than the screen: at 4/3 scale the design size
    // is wider than a 1280-pixel screen. The smallest size still shows the
    // time line's controls side by side and a few rows of the table.
    DPIinfo::fitToScreen(this, QSize(Scaled(1200), Scaled(700)), QSize(Scaled(800), Scaled(500)));
    FillWindow(this, Qt::white);
    setWindowTitle(StrTable::LoadStr(kTextAppName));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);

    GlobalConnecter* bus = GlobalConnecter::getInstance();
    connect(this, &RestoreExplorer::sigLaunchControlCenterDialog, bus, &GlobalConnecter::sigLaunchControlCenterDialog);
    connect(bus, &GlobalConnecter::sigResponseBrowseVersionRequest, this, &RestoreExplorer::slotShowVersionDialog);
    connect(bus, &GlobalConnecter::sigRaiseError, this, &RestoreExplorer::slotRaiseError);
    connect(bus, &GlobalConnecter::sigShowTaskQueue, this, &RestoreExplorer::slotShowTaskQueue);
    connect(bus, qOverload<QDateTime>(&GlobalConnecter::sigRequestDateTimeChange), this,
            &RestoreExplorer::slotHandleAnimation);

    // Requests the controller answers with one of the replies below.
    connect(bus, &GlobalConnecter::sigInit, this, &RestoreExplorer::slotMaskRestoreExplorer);
    connect(bus, &GlobalConnecter::sigRequestBrowseVersion, this, &RestoreExplorer::slotMaskRestoreExplorer);
    connect(bus, &GlobalConnecter::sigRequestFilterChange, this, &RestoreExplorer::slotMaskRestoreExplorer);
    connect(bus, &GlobalConnecter::sigRequestPagingChange, this, &RestoreExplorer::slotMaskRestoreExplorer);
    connect(bus, &GlobalConnecter::sigRequestPathChange, this, &RestoreExplorer::slotMaskRestoreExplorer);
    connect(bus, &GlobalConnecter::sigRequestPathChangeFromTable, this, &RestoreExplorer::slotMaskRestoreExplorer);
    connect(bus, &GlobalConnecter::sigRequestShowRemovedNode, this, &RestoreExplorer::slotMaskRestoreExplorer);
    connect(bus, &GlobalConnecter::sigRequestSubfolderList, this, &RestoreExplorer::slotMaskRestoreExplorer);
    connect(bus, &GlobalConnecter::sigRequestTimeScaleChange, this, &RestoreExplorer::slotMaskRestoreExplorer);
    connect(bus, &GlobalConnecter::sigRequestSortTable, this, &RestoreExplorer::slotMaskRestoreExplorer);
    connect(bus, &GlobalConnecter::sigDateSelect, this, &RestoreExplorer::slotMaskRestoreExplorer);

    connect(bus, &GlobalConnecter::sigResponseDateTimeChangeForExplorer, this,
            &RestoreExplorer::slotUnMaskRestoreExplorer);
    connect(bus, &GlobalConnecter::sigResponseFilterChange, this, &RestoreExplorer::slotUnMaskRestoreExplorer);
    connect(bus, &GlobalConnecter::sigResponsePathChange, this, &RestoreExplorer::slotUnMaskRestoreExplorer);
    connect(bus, &GlobalConnecter::sigResponseSubfolderRequest, this, &RestoreExplorer::slotUnMaskRestoreExplorer);
    connect(bus, &GlobalConnecter::sigResponseBrowseVersionRequest, this,
            &RestoreExplorer::slotUnMaskRestoreExplorer);
}

RestoreExplorer::~RestoreExplorer() {
    delete version_dialog;
    delete task_dialog;
}

void RestoreExplorer::initialize() {
    pending_requests = 0;
    time_line->initialize();
    task_dialog->clear();
}

void RestoreExplorer::slotRefreshTableHeader() { browse_view->showHeader(); }

void RestoreExplorer::runLoadingSheet(int alpha) {
    // The sheet takes the focus while it runs; it goes back where it was
    // (the time line, a tree row), not to the first field of the window.
    const QPointer<QWidget> focused = QApplication::focusWidget();
    VantMask::createMask(loading_sheet, stacked, QColor(255, 255, 255, alpha));
    loading_sheet->exec();
    if (focused && focused->isVisible() && focused->isEnabled() && isAncestorOf(focused)) {
        focused->setFocus(Qt::OtherFocusReason);
    }
}

void RestoreExplorer::fadeInBrowseView() {
    stacked->setCurrentIndex(0);
    browse_view->setGraphicsEffect(opacity);
    opacity->setEnabled(true);
    auto* animation = new QPropertyAnimation(opacity, "opacity", this);
    animation->setDuration(kFadeMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // Both ends of a change (the reply before or after the fade-out) end
    // here: either way the header was last painted under the effect.
    connect(animation, &QPropertyAnimation::finished, this, &RestoreExplorer::slotFadeInEnded);
    fade = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void RestoreExplorer::slotFadeInEnded() {
    // Left on, the effect keeps painting the view from a cached picture in
    // which the column header's area stays blank.
    opacity->setEnabled(false);
    slotRefreshTableHeader();
    if (focus_before_change && focus_before_change->isVisible() && focus_before_change->isEnabled()) {
        focus_before_change->setFocus(Qt::OtherFocusReason);
    }
    focus_before_change = nullptr;
}

void RestoreExplorer::slotMaskRestoreExplorer() {
    if (error_open) return;
    if (date_change_active) {
        // The end of the fade-out counts nothing: its request was counted
        // when the fade began.
        if (fade_out_running) {
            fade_out_running = false;
        } else {
            ++pending_requests;
        }
        if (reply_ready) {
            fadeInBrowseView();
            reply_ready = false;
            waiting_after_fade = false;
            date_change_active = false;
            return;
        }
        waiting_after_fade = true;
        loading_sheet->done(0);
        runLoadingSheet(kOpaqueCover);
        return;
    }
    if (pending_requests++ > 0) return;
    runLoadingSheet(kLightCover);
}

void RestoreExplorer::slotUnMaskRestoreExplorer() {
    // A reply to a request the count no longer holds (sent before an error
    // or before the window was opened again) leaves the count alone, or a
    // later sheet would outlive its own answer.
    if (pending_requests <= 0) {
        LF_DEBUG(kLog, "A reply found no request outstanding");
        return;
    }
    if (--pending_requests != 0) return;
    reply_ready = true;
    loading_sheet->done(0);
    if (waiting_after_fade) {
        fadeInBrowseView();
        waiting_after_fade = false;
        date_change_active = false;
        reply_ready = false;
    }
}

void RestoreExplorer::slotHandleAnimation() {
    if (date_change_active && !fade_out_running) {
        slotMaskRestoreExplorer();
        return;
    }
    reply_ready = false;
    waiting_after_fade = false;
    date_change_active = true;
    fade_out_running = true;
    ++pending_requests;
    // The loading sheet and the hidden view take the focus on the way; it
    // comes back when the view has faded in.
    QWidget* focused = QApplication::focusWidget();
    if (focused != nullptr && isAncestorOf(focused)) focus_before_change = focused;

    snapshot_page->setGraphicsEffect(opacity);
    opacity->setEnabled(true);
    opacity->setOpacity(1.0);
    FillWindow(snapshot_page, browse_view->grab());
    stacked->setCurrentIndex(1);

    auto* animation = new QPropertyAnimation(opacity, "opacity", this);
    animation->setDuration(kFadeMs);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    connect(animation, &QPropertyAnimation::finished, this, &RestoreExplorer::slotMaskRestoreExplorer);
    fade = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void RestoreExplorer::dropDateChange() {
    if (fade) {
        fade->disconnect(this);
        fade->stop();
    }
    waiting_after_fade = false;
    date_change_active = false;
    reply_ready = false;
    fade_out_running = false;
    stacked->setCurrentIndex(0);
    browse_view->setGraphicsEffect(opacity);
    opacity->setOpacity(1.0);
    opacity->setEnabled(false);
    focus_before_change = nullptr;
}

void RestoreExplorer::slotRaiseError(int /*error_code*/, QString error_msg) {
    // The first error already ends the browse; one sheet is enough.
    if (error_open) {
        LF_WARNING(kLog, "Error while another is shown: %s", error_msg.toUtf8().constData());
        return;
    }
    LF_WARNING(kLog, "Explorer error shown: %s", error_msg.toUtf8().constData());
    loading_sheet->done(0);
    pending_requests = 0;
    // A change of time cut short would otherwise fade out into a loading
    // sheet that nothing ends.
    dropDateChange();
    if (version_dialog != nullptr) version_dialog->hide();
    task_dialog->hide();

    error_open = true;
    error_sheet = new VantMessageSheet(VantMessageSheet::Message, error_msg, this);
    VantMask::createMask(error_sheet, this, QColor(255, 255, 255, kLightCover));
    error_sheet->exec();
    delete error_sheet;
    error_sheet = nullptr;
    error_open = false;
    hide();
    emit sigLaunchControlCenterDialog();
}

void RestoreExplorer::slotShowVersionDialog(VersionDataList version_data) {
    loading_sheet->done(0);
    if (version_dialog == nullptr) version_dialog = new VersionDialog(nullptr);
    version_dialog->setModal(true);
    version_dialog->setWindowModality(Qt::WindowModal);
    version_dialog->setVerionDataList(version_data);
    version_dialog->move(x() + width() / 2 - version_dialog->width() / 2, y() + version_dialog->height() / 2);
    version_dialog->show();
}

void RestoreExplorer::slotShowTaskQueue() {
    if (task_dialog->isVisible()) return;
    task_dialog->move(x() + width() / 2 - task_dialog->width() / 2, y() + height() / 2 - task_dialog->height() / 2);
    task_dialog->show();
}

// Closing the explorer brings the status window back.
void RestoreExplorer::closeEvent(QCloseEvent* event) {
    emit sigLaunchControlCenterDialog();
    QWidget::closeEvent(event);
}

void RestoreExplorer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) close();
    QWidget::keyPressEvent(event);
}
