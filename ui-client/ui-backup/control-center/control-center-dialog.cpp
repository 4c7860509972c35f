/*
 * Builds the status window as a column of headline, clickable header and activity table, and wires
 * it to the GlobalConnecter bus. Status and activity signals come in from the bus and are handed
 * down to the headline and the table; F7 and F8 go out to the bus as signals. Expanding switches
 * the table's visibility and the fixed window size together. The window also holds at most one
 * preferences window, which a new settings request leaves alone while it is visible and otherwise
 * replaces.
 */
#include "control-center-dialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLinearGradient>
#include <QListWidget>
#include <QPalette>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "DPIinfo.h"
#include "expanded-header.h"
#include "generalsetting.h"
#include "global-connecter.h"
#include "main-status-widget.h"
#include "pref-connection.h"
#include "queue-table.h"
#include "str-table.h"

namespace {

// The cast cuts the fraction off: at a factor of 1.25 a design value of 195 gives 243, not 244.
int Scaled(double design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

}  // namespace

ControlCenterDialog::ControlCenterDialog() : QWidget(nullptr) {
    setContentsMargins(0, 0, 0, 0);
    // The size has to be set before the gradient is built, because height() below reads it.
    setFixedSize(Scaled(620), Scaled(195));

    // The gradient is fixed at the collapsed height: below it the expanded
    // window is white.
    QLinearGradient gradient(0, 0, 0, height() - 1);
    gradient.setColorAt(0, QColor(QStringLiteral("#EFF8FF")));
    gradient.setColorAt(0.9538461538461539, Qt::white);
    QPalette pal = palette();
    pal.setBrush(QPalette::All, backgroundRole(), QBrush(gradient));
    setPalette(pal);
    setAutoFillBackground(true);

    setWindowTitle(StrTable::LoadStr(182));
    // CustomizeWindowHint drops the default window controls, so just the listed title, system menu
    // and close button remain.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint |
                   Qt::WindowCloseButtonHint);

    headline_ = new MainStatusWidget(this);
    headline_->setFixedHeight(Scaled(140));

    header_ = new ExpandedHeader(this);
    header_->setFocusPolicy(Qt::StrongFocus);
    header_->setTitle(StrTable::LoadStr(181));
    header_->setAccessibleName(StrTable::LoadStr(181));
    header_->setFixedHeight(Scaled(28));

    table_ = new QueueTable(this);
    table_->setFocusPolicy(Qt::StrongFocus);
    table_->setAccessibleName(StrTable::LoadStr(244));
    table_->setFixedHeight(Scaled(224));

    layout = new QVBoxLayout(this);
    layout->setContentsMargins(Scaled(20), Scaled(10), Scaled(20), Scaled(10));
    layout->setSpacing(Scaled(4));
    layout->setAlignment(Qt::AlignTop);
    layout->addWidget(headline_);
    layout->addWidget(header_);
    layout->addWidget(table_);

    connect(header_, &ExpandedHeader::clicked, this, &ControlCenterDialog::slotExpandBtnClicked);

    GlobalConnecter* bus = GlobalConnecter::getInstance();
    connect(bus, &GlobalConnecter::sigUpdateSystemStatus, this, &ControlCenterDialog::slotUpdateSystemStatus);
    connect(bus, &GlobalConnecter::sigUpdateRecentActivities, this, &ControlCenterDialog::slotUpdateRecentActivities);
    connect(bus, &GlobalConnecter::sigSettingClicked, this, &ControlCenterDialog::slotSettingClicked);
    connect(bus, &GlobalConnecter::sigCloseSettingDialog, this, &ControlCenterDialog::slotCloseSettingDialog);
    connect(headline_, &MainStatusWidget::sigPasswordNeeded, this, &ControlCenterDialog::slotEnterPassword);
    connect(this, &ControlCenterDialog::sigCheckUpdate, bus, &GlobalConnecter::sigCheckUpdate);
    connect(this, &ControlCenterDialog::sigDumpEvent, bus, &GlobalConnecter::sigDumpEvent);

    // `expanded` starts false; the header and the table are brought into line with it here, since
    // slotExpandBtnClicked only flips from that state.
    header_->setExpanded(false);
    table_->hide();
}

// The preferences window is a top-level window of its own.
ControlCenterDialog::~ControlCenterDialog() { delete setting_dialog; }

// Deletes a window that is no longer visible instead of showing it again, so each opening starts
// from a newly built GeneralSetting. On return setting_dialog is never null.
void ControlCenterDialog::slotSettingClicked() {
    if (setting_dialog != nullptr) {
        if (setting_dialog->isVisible()) return;
        delete setting_dialog;
        setting_dialog = nullptr;
    }
    setting_dialog = new GeneralSetting(false);
    setting_dialog->setFixedSize(Scaled(620), Scaled(420));
    setting_dialog->showFolderPage();
    setting_dialog->showEditConnectionPage();
    setting_dialog->showOptionPage();
    setting_dialog->show();
    setting_dialog->raise();
}

// The preferences on the connection tab, the password field ready to type
// in: Apply there signs in again and re-links the engine.
void ControlCenterDialog::slotEnterPassword() {
    slotSettingClicked();
    EditConnectionPage* page = setting_dialog->editConnectionPage();
    setting_dialog->setFirstPage(page);
    // The tab row is taken from the page's index in the stack, so list and stack must keep the
    // same order.
    setting_dialog->tabList()->setCurrentRow(setting_dialog->pageStack()->indexOf(page));
    setting_dialog->activateWindow();
    page->passwordField()->setFocus(Qt::OtherFocusReason);
}

void ControlCenterDialog::slotCloseSettingDialog() {
    // The pointer stays set after closing; the next slotSettingClicked finds the window hidden and
    // deletes it.
    if (setting_dialog != nullptr) setting_dialog->close();
}

void ControlCenterDialog::slotExpandBtnClicked() {
    expanded = !expanded;
    header_->setExpanded(expanded);
    table_->setVisible(expanded);
    // At a factor of 1 the open column needs 10 + 140 + 4 + 28 + 4 + 224 + 10 = 420; without the
    // table and its gap it needs 192 of the 195.
    setFixedSize(Scaled(620), Scaled(expanded ? 420 : 195));
}

void ControlCenterDialog::slotUpdateSystemStatus() { headline_->updateStatus(); }

// The headline first, so that the table's transfer rows and the headline's
// view come from the same status.
void ControlCenterDialog::slotUpdateRecentActivities(QVector<FileEventItem> events) {
    headline_->updateStatus();
    table_->updateRecentActivities(events);
}

void ControlCenterDialog::showEvent(QShowEvent* event) { QWidget::showEvent(event); }

void ControlCenterDialog::closeEvent(QCloseEvent* event) {
    if (setting_dialog != nullptr) setting_dialog->close();
    QWidget::closeEvent(event);
}

void ControlCenterDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        // Goes through closeEvent, so Escape closes the preferences window too.
        close();
        break;
    case Qt::Key_F7:
        emit sigCheckUpdate();
        break;
    case Qt::Key_F8:
        emit sigDumpEvent();
        break;
    default:
        break;
    }
}
