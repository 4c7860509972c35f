/*
 * Builds a modal settings window whose tabs are chosen by the caller: a tab strip on top, a stack
 * of pages and a foot bar of buttons. The caller constructs it, calls the show...Page methods for
 * the tabs it wants and then shows the window, which selects a tab. Selecting a tab drives the
 * rest: slotChangePage turns the page, rebuilds the keyboard order and decides which buttons are
 * visible and enabled. Unlinking runs from here as well, first towards the server and then locally
 * through signals on the shared GlobalConnecter. The backup rules open in a second window of this
 * same class that holds just the filter page.
 */
#include "generalsetting.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QListWidgetItem>
#include <QPalette>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <list>

#include "DPIinfo.h"
#include "Logger.h"
#include "SystemDB.h"
#include "global-connecter.h"
#include "pref-connection.h"
#include "pref-filter.h"
#include "pref-folder.h"
#include "pref-option.h"
#include "pref-proxy.h"
#include "preference-page.h"
#include "protocol-ui.h"
#include "str-table.h"
#include "system-settings.h"
#include "tab-widget.h"
#include "vant-button.h"
#include "vant-footbar.h"
#include "vant-mask.h"
#include "vant-message-sheet.h"
#include "wizard.h"

namespace {

const char* const kLog = "preference_debug";

// The product is cut down to whole pixels, not rounded: with a factor of 1.3, a design height of 8
// gives 10.4 and so 10.
int Scaled(double design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

// A stored link without a route (a proxy change blanks it until the engine
// reports the one it found) cannot reach the server, which would keep a
// link the user removed: the route is looked for first, as the wizard's
// connection test does, behind the unlink's own sheet text.
void FindRouteWhenUnknown(ConnectionEntry& entry, QWidget* parent) {
    // An entry whose mode is not 0, or which already has a server_ip, is left as it is.
    if (entry.conn_info.mode != 0 || !entry.conn_info.server_ip.empty()) return;
    entry.proxy_info = SystemSettings::getProxySetting();
    ConnectionInfo::VersionInfo version;
    const int rc = Wizard::runBehindSheet(StrTable::LoadStr(107), parent, [&entry, &version] {
        return ProtoProxyConnectTest(&entry.conn_info, &entry.proxy_info, &entry.tunnel_info, &version, nullptr);
    });
    // A failed search is only logged; the caller goes on to unlink with the entry as it stands.
    if (rc < 0) LF_WARNING(kLog, "unlink: no route to '%s' found: %d", entry.conn_info.server_name.c_str(), rc);
}

}  // namespace

// Leaves the window without tabs. The tab signal is connected before any tab can be inserted, so
// the very first selection already passes through slotChangePage.
GeneralSetting::GeneralSetting(bool from_wizard) : QWidget(nullptr), from_wizard(from_wizard) {
    const DPIinfo* dpi = DPIinfo::getInstance();
    QPalette pal = palette();
    pal.setBrush(backgroundRole(), QBrush(Qt::white));
    setPalette(pal);
    setAutoFillBackground(true);

    tab_list = new QListWidget(this);
    tab_list->setViewMode(QListView::IconMode);
    tab_list->setFlow(QListView::LeftToRight);
    tab_list->setSpacing(0);
    tab_list->setAttribute(Qt::WA_MacShowFocusRect, false);
    tab_list->setStyleSheet(dpi->getScaledStyleSheet(dpi->getOrigStyleSheet(2, 0)));
    tab_list->setFixedHeight(Scaled(40));

    page_stack = new QStackedWidget(this);

    apply_button = new VantButton(StrTable::LoadStr(75), 0);
    cancel_button = new VantButton(StrTable::LoadStr(150), 1);
    unlink_button = new VantButton(StrTable::LoadStr(192), 1);
    sync_rule_button = new VantButton(StrTable::LoadStr(33), 1);
    // With TabFocus these buttons take the focus from the Tab key but not from a mouse click.
    apply_button->setFocusPolicy(Qt::TabFocus);
    cancel_button->setFocusPolicy(Qt::TabFocus);

    foot_bar = new VantFootbar(this);
    foot_bar->pushRightButton(apply_button);
    foot_bar->pushRightButton(cancel_button);
    foot_bar->pushLeftButton(unlink_button);
    foot_bar->pushLeftButton(sync_rule_button);
    foot_bar->initButtons();
    foot_bar->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Maximum);
    // Both left buttons stay hidden until slotChangePage meets the page they belong to.
    unlink_button->hide();
    sync_rule_button->hide();

    layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignTop);
    layout->setContentsMargins(0, 0, 0, Scaled(8));
    layout->setSpacing(0);
    layout->addWidget(tab_list, 0);
    // The stack has the only stretch factor, so spare height goes to the page and not to the tab
    // strip or the foot bar.
    layout->addWidget(page_stack, 1);
    layout->addWidget(foot_bar, 0);

    connect(tab_list, &QListWidget::currentItemChanged, this, &GeneralSetting::slotChangePage);
    tab_list->installEventFilter(this);

    setWindowTitle(StrTable::LoadStr(182));
    setAccessibleName(StrTable::LoadStr(76));
    setAccessibleDescription(StrTable::LoadStr(105));
    // CustomizeWindowHint switches off the default title bar set, leaving just the hints named
    // here, so there is no minimize or maximize button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint |
                   Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);

    connect(apply_button, &QPushButton::clicked, this, &GeneralSetting::slotOkButtonClicked);
    connect(cancel_button, &QPushButton::clicked, this, &GeneralSetting::slotCancelButtonClicked);
    connect(unlink_button, &QPushButton::clicked, this, &GeneralSetting::slotUnlinkButtonClicked);
    connect(sync_rule_button, &QPushButton::clicked, this, &GeneralSetting::slotSyncRuleButtonClicked);
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    // Forwards this window's own signal to the shared bus, so emitting sigUnlinkClient is enough
    // to send the request out.
    connect(this, &GeneralSetting::sigUnlinkClient, bus, &GlobalConnecter::sigUnlinkClient);
    connect(bus, &GlobalConnecter::sigSyncRuleChanged, this, &GeneralSetting::slotSyncRuleChanged);
}

// The backup rules window has no parent: it goes with the window that
// opened it.
GeneralSetting::~GeneralSetting() { delete sync_rule_window; }

// Like the other show...Page methods, this adds the tab at most once and does not select it; a
// repeated call returns at the pointer check. The order of the calls is the order of the tabs.
void GeneralSetting::showFolderPage() {
    if (folder_page != nullptr) return;
    folder_page = new FolderSettingPage(this);
    folder_page->setFixedHeight(Scaled(336));
    insertTab(StrTable::LoadStr(152), folder_page);
}

void GeneralSetting::showEditConnectionPage() {
    if (connection_page != nullptr) return;
    connection_page = new EditConnectionPage(this);
    insertTab(StrTable::LoadStr(189), connection_page);
}

void GeneralSetting::showOptionPage() {
    if (option_page != nullptr) return;
    option_page = new OptionSettingPage(this);
    insertTab(StrTable::LoadStr(103), option_page);
}

void GeneralSetting::showProxyPage() {
    if (proxy_page != nullptr) return;
    proxy_page = new ProxySettingPage(this);
    proxy_page->setFixedSize(Scaled(620), Scaled(320));
    insertTab(StrTable::LoadStr(233), proxy_page);
}

void GeneralSetting::showFileFilterPage() {
    if (filter_page != nullptr) return;
    filter_page = new FileFilterPage(this);
    insertTab(StrTable::LoadStr(33), filter_page);
}

void GeneralSetting::setTabHidden(bool hidden) { tab_list->setHidden(hidden); }

// Appends the page to the stack and an item to the tab strip in one go. slotChangePage uses the
// row of an item as the stack index, so the two must stay in step: the third page added is index 2
// in both.
void GeneralSetting::insertTab(const QString& title, QWidget* page) {
    page->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    page_stack->addWidget(page);
    auto* face = new TabWidget(title, this, false);
    auto* item = new QListWidgetItem();
    item->setTextAlignment(Qt::AlignCenter);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setSizeHint(QSize(face->width(), face->height()));
    // The item carries no text of its own because the TabWidget draws the title, so assistive
    // tools get it through this role.
    item->setData(Qt::AccessibleTextRole, title);
    tab_list->insertItem(tab_list->count(), item);
    tab_list->setItemWidget(item, face);
    if (auto* pref = qobject_cast<PreferencePage*>(page)) {
        connect(pref, &PreferencePage::sigContentChanged, this, &GeneralSetting::slotEnableOkButton);
    }
}

void GeneralSetting::slotChangePage(QListWidgetItem* current, QListWidgetItem* previous) {
    // Clearing the selection, as eventFilter does, arrives here with no current item; the old tab
    // is then kept and its page stays on show.
    if (current == nullptr) current = previous;
    // Unselecting comes before selecting because both may be the same item, which must end up
    // looking selected.
    if (previous != nullptr) {
        if (auto* face = qobject_cast<TabWidget*>(tab_list->itemWidget(previous))) face->handleUnSelected();
    }
    if (current == nullptr) return;
    if (auto* face = qobject_cast<TabWidget*>(tab_list->itemWidget(current))) face->handleSelected();

    page_stack->setCurrentIndex(tab_list->row(current));
    QWidget* shown = page_stack->currentWidget();
    // If the page is not a PreferencePage, last stays the tab strip and the foot bar buttons
    // follow it directly in the Tab order.
    QWidget* last = tab_list;
    if (auto* pref = qobject_cast<PreferencePage*>(shown)) pref->adjustTabOrder(tab_list, last);
    QWidget::setTabOrder(last, sync_rule_button);
    QWidget::setTabOrder(sync_rule_button, unlink_button);
    QWidget::setTabOrder(unlink_button, apply_button);
    QWidget::setTabOrder(apply_button, cancel_button);

    // The null checks matter because a page that was never added is a null pointer too, and an
    // empty stack would otherwise match it.
    const bool is_connection = shown != nullptr && shown == connection_page;
    const bool is_folder = shown != nullptr && shown == folder_page;
    // The connection and folder pages can be applied at once; the others wait until
    // sigContentChanged reaches slotEnableOkButton.
    apply_button->setEnabled(is_connection || is_folder);
    unlink_button->setVisible(is_connection);
    sync_rule_button->setVisible(is_folder);
}

void GeneralSetting::slotEnableOkButton() { apply_button->setEnabled(true); }

// Saves only the page on show and leaves the window open. The button then goes grey until the next
// change, except on the two pages where it is always available.
void GeneralSetting::slotOkButtonClicked() {
    QWidget* shown = page_stack->currentWidget();
    if (auto* pref = qobject_cast<PreferencePage*>(shown)) pref->save();
    if (shown != connection_page && shown != folder_page) apply_button->setEnabled(false);
}

void GeneralSetting::slotCancelButtonClicked() { close(); }

// Returns true only for Ok, so ending the question in another way counts as a refusal. The mask
// has to be created before exec(), which blocks until the sheet is answered.
bool GeneralSetting::showUnlinkWarningBox() {
    const DPIinfo* dpi = DPIinfo::getInstance();
    VantMessageSheet sheet(VantMessageSheet::Question, StrTable::LoadStr(203), this);
    sheet.setWindowTitle(StrTable::LoadStr(182));
    if (QPushButton* ok = sheet.button(QMessageBox::Ok)) {
        ok->setStyleSheet(dpi->getScaledStyleSheet(dpi->getOrigStyleSheet(9, 0)));
    }
    VantMask::createMask(&sheet, window(), QColor(0, 0, 0, 20));
    return sheet.exec() == QMessageBox::Ok;
}

// Runs in three stages: the user confirms, the server is told if a stored connection exists, and
// then the local unlink is requested and waited for.
void GeneralSetting::slotUnlinkButtonClicked() {
    if (!showUnlinkWarningBox()) return;

    std::list<ConnectionEntry> entries;
    // A failed read or an empty list skips only the server stage; the local unlink below still
    // runs.
    if (SystemDB::getConnectionEntryList(entries) != 0 || entries.empty()) {
        LF_WARNING(kLog, "Cannot get connection entry when unlink.");
    }
    // The server's answer does not matter: the link goes locally either way.
    if (!entries.empty()) {
        // Works on a copy, so a route found here serves the call below and is not written back to
        // the database by this method.
        ConnectionEntry entry = entries.front();
        FindRouteWhenUnknown(entry, this);
        Wizard::unlinkConnection(entry, this);
    }

    // The waiting sheet listens before the request leaves: the shell's
    // answer comes back queued, after the sheet has started waiting. It also
    // ends on the shell's failure report and after a bound, so that a local
    // unlink that never finishes does not hold the application behind it.
    VantMessageSheet sheet(VantMessageSheet::Notice, StrTable::LoadStr(107), this);
    sheet.setWindowTitle(StrTable::LoadStr(182));
    VantMask::createMask(&sheet, window(), QColor(0, 0, 0, 20));
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    bool unlinked = false;
    // The sheet is the context object, so the lambda runs in its thread and may touch these locals
    // without a lock.
    const QMetaObject::Connection done = connect(bus, &GlobalConnecter::sigUnlinkSuccess, &sheet, [&sheet, &unlinked] {
        unlinked = true;
        sheet.quit();
    });
    // This text survives only if the sheet closes by some way other than the success, failure or
    // timeout handlers.
    const char* why = "the wait ended";
    const QMetaObject::Connection failed = connect(bus, &GlobalConnecter::sigUnlinkFailed, &sheet, [&sheet, &why] {
        why = "the application reported a failure";
        sheet.quit();
    });
    QTimer bound;
    bound.setSingleShot(true);
    connect(&bound, &QTimer::timeout, &sheet, [&sheet, &why] {
        why = "no answer in time";
        sheet.quit();
    });
    bound.start(unlink_wait_ms);
    emit sigUnlinkClient();
    sheet.exec();
    // The timer and both bus connections are silenced before the outcome is read, so a late answer
    // cannot change it or reach the finished sheet while the warning is shown.
    bound.stop();
    disconnect(done);
    disconnect(failed);
    if (!unlinked) {
        LF_ERROR(kLog, "unlink: the local unlink did not finish: %s", why);
        showWarningMsg(StrTable::LoadStr(182), StrTable::LoadStr(159), this);
    }
}

// A rules window still on screen is left alone. One that was closed is deleted and built anew, so
// its page does not carry over old state.
void GeneralSetting::slotSyncRuleButtonClicked() {
    if (sync_rule_window != nullptr) {
        if (sync_rule_window->isVisible()) return;
        delete sync_rule_window;
        sync_rule_window = nullptr;
    }
    sync_rule_window = new GeneralSetting(from_wizard);
    sync_rule_window->showFileFilterPage();
    sync_rule_window->setFixedSize(Scaled(420), Scaled(480));
    sync_rule_window->setAccessibleName(StrTable::LoadStr(118));
    // The strip is hidden but still works: showEvent selects its single row, which brings up the
    // filter page.
    sync_rule_window->setTabHidden(true);
    sync_rule_window->show();
    sync_rule_window->raise();
}

// Each window of this class hears the signal, but only one holding the filter page closes; the
// window that opened it stays.
void GeneralSetting::slotSyncRuleChanged() {
    if (filter_page != nullptr) close();
}

// When the tab strip gains focus, the current row is cleared and set again, because setting the
// same row would emit nothing. That makes slotChangePage rebuild the Tab order and the tab's look.
// Returning true keeps the event from the list's own focus handling.
bool GeneralSetting::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tab_list && event->type() == QEvent::FocusIn) {
        const int row = tab_list->currentRow();
        tab_list->setCurrentRow(-1);
        tab_list->setCurrentRow(row);
        return true;
    }
    return false;
}

// A plain QWidget, unlike QDialog, does not close on Escape by itself.
void GeneralSetting::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) close();
}

void GeneralSetting::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // indexOf gives -1 when first_page is not in the stack, and the first tab is taken instead.
    // This runs on each show, so a window shown again returns to that tab.
    const int first = page_stack->indexOf(first_page);
    tab_list->setCurrentRow(first < 0 ? 0 : first);
}
