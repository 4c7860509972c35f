// The preferences window as its holders use it: each page operation adds
// exactly its own tab, once, titled from the string table, in call order;
// the buttons follow the shown page; the tab list can be hidden; the unlink
// confirmation and its waiting sheet, which stays until the bus reports the
// unlink done; the backup rules window; and the pages' signals, each raising
// its bus signal once.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include "DPIinfo.h"
#include "SystemDB.h"
#include "desk_test.h"
#include "generalsetting.h"
#include "global-connecter.h"
#include "pref-connection.h"
#include "pref-filter.h"
#include "pref-folder.h"
#include "pref-option.h"
#include "pref-proxy.h"
#include "str-table.h"
#include "system-info-manager.h"
#include "system-settings.h"
#include "tab-widget.h"
#include "vant-button.h"
#include "vant-message-sheet.h"

// A page operation and the field it fills.
struct PageCase {
    // Called on a window that already exists. eachPageAddsItsTab() calls it twice on the same
    // window, so it has to stand repetition.
    std::function<void(GeneralSetting&)> show;
    // Reads the page back from the same window. The result is null for as long as that page has
    // not been opened, which the count of empty pages in eachPageAddsItsTab() relies on.
    std::function<QWidget*(const GeneralSetting&)> page;
};
// QTest carries table cells as QVariant, so the type has to be declared as a metatype. The macro
// must stand at global scope, which is why the struct lies outside the unnamed namespace below.
Q_DECLARE_METATYPE(PageCase)
using Emit = std::function<void(GeneralSetting&)>;
Q_DECLARE_METATYPE(Emit)

namespace {

// Truncates, it does not round: at a factor of 1.25 a design size of 336 gives 420, at 1.1 it
// gives 369 from 369.6. The size checks compare exactly, so a page that rounded up instead would
// miss by one pixel.
int Scaled(double design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

// Reads the accessible text of each item, because what the user sees in a row is a widget laid
// over the item. The titles come in row order, so comparing the list checks the number, the
// wording and the order at once.
QStringList TabTitles(const GeneralSetting& w) {
    QStringList titles;
    for (int row = 0; row < w.tabList()->count(); ++row) {
        titles << w.tabList()->item(row)->data(Qt::AccessibleTextRole).toString();
    }
    return titles;
}

// The visible message sheet inside `window`, if one runs.
VantMessageSheet* RunningSheet(QWidget* window) {
    // The search goes through all levels of children. Visibility decides, since a sheet that has
    // finished can still exist as a hidden child.
    const auto sheets = window->findChildren<VantMessageSheet*>();
    for (VantMessageSheet* sheet : sheets) {
        if (sheet->isVisible()) return sheet;
    }
    return nullptr;
}

// Fills in what the relay checks read back, the id and the folder; the connection id is the same
// for each session made here.
SessionInfo Session(uint64_t id, const char* folder) {
    SessionInfo s;
    s.id = id;
    s.sync_folder = folder;
    s.conn_id = 1;
    return s;
}

}  // namespace

// Each test builds its own window on the stack, but the bus, the settings database and the system
// status belong to the whole process. A test that depends on stored proxy settings or on the
// status word must therefore set them itself, and put back what would disturb a later test.
class PreferencesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs after the last test and before the member `data` is destructed, so the database is let
    // go while its directory still exists.
    void cleanupTestCase() { SystemDB::destroy(); }
    // QTest calls this before every data row, so the warning rule is set anew for each of them.
    void init() { desktest::FailOnAnyWarning(); }

    void eachPageAddsItsTab_data();
    void eachPageAddsItsTab();
    void tabsInCallOrder();
    void buttonsFollowThePage_data();
    void buttonsFollowThePage();
    void tabListHidden_data();
    void tabListHidden();
    void closedByEscapeAndCancel_data();
    void closedByEscapeAndCancel();
    void tabListFocusKeepsThePage();
    void unlinkSheetWaitsForTheBus();
    void unlinkCancelledDoesNothing();
    void backupRulesWindowOnce();
    void savedRulesCloseRulesWindowsOnly();
    void pageSignalsReachTheBusOnce_data();
    void pageSignalsReachTheBusOnce();
    void proxyControlsByMode_data();
    void proxyControlsByMode();
    void proxyAnnouncedUnlessAllPaused_data();
    void proxyAnnouncedUnlessAllPaused();

private:
    // A member, not a local of initTestCase(), because the directory is deleted with the object
    // and the database file in it must last through all tests.
    QTemporaryDir data;
};

void PreferencesTest::initTestCase() {
    StrTable::InitStrTable();
    // Must come before the first QSignalSpy on a bus signal with a type of our own: a spy can
    // record an argument only if its metatype is known.
    RegisterBusMetaTypes();
    QVERIFY(data.isValid());
    // An empty settings database: the unlink finds no connection to ask the
    // server about and goes on locally.
    QCOMPARE(SystemDB::initialize(ustring(data.filePath("sys.sqlite").toUtf8().constData())), 0);
}

void PreferencesTest::eachPageAddsItsTab_data() {
    QTest::addColumn<PageCase>("op");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSize>("fixed");  // the page's fixed size, -1 where not fixed

    // The page fixes its height and leaves its width free, so the test skips the width checks for
    // this row.
    QTest::newRow("folder") << PageCase{[](GeneralSetting& w) { w.showFolderPage(); },
                                        [](const GeneralSetting& w) -> QWidget* { return w.folderPage(); }}
                            << "Backup source" << QSize(-1, Scaled(336));
    QTest::newRow("connection") << PageCase{[](GeneralSetting& w) { w.showEditConnectionPage(); },
                                            [](const GeneralSetting& w) -> QWidget* { return w.editConnectionPage(); }}
                                << "Connection" << QSize(-1, -1);
    QTest::newRow("options") << PageCase{[](GeneralSetting& w) { w.showOptionPage(); },
                                         [](const GeneralSetting& w) -> QWidget* { return w.optionPage(); }}
                             << "Options" << QSize(-1, -1);
    QTest::newRow("proxy") << PageCase{[](GeneralSetting& w) { w.showProxyPage(); },
                                       [](const GeneralSetting& w) -> QWidget* { return w.proxyPage(); }}
                           << "Proxy" << QSize(Scaled(620), Scaled(320));
    QTest::newRow("rules") << PageCase{[](GeneralSetting& w) { w.showFileFilterPage(); },
                                       [](const GeneralSetting& w) -> QWidget* { return w.fileFilterPage(); }}
                           << "Backup rules" << QSize(-1, -1);
}

// Opens one page twice on a fresh window, then checks the tab, the stack and the page getters
// against each other.
void PreferencesTest::eachPageAddsItsTab() {
    QFETCH(PageCase, op);
    QFETCH(QString, title);
    QFETCH(QSize, fixed);

    GeneralSetting w(false);
    // Starting from nothing, whatever is counted below was added by the operation under test.
    QCOMPARE(w.tabList()->count(), 0);
    QCOMPARE(w.pageStack()->count(), 0);
    op.show(w);
    op.show(w);  // a page is held once

    // A one-element list also proves that the second call added no tab.
    QCOMPARE(TabTitles(w), QStringList{title});
    auto* face = qobject_cast<TabWidget*>(w.tabList()->itemWidget(w.tabList()->item(0)));
    QVERIFY(face != nullptr);
    QCOMPARE(w.pageStack()->count(), 1);
    QWidget* page = op.page(w);
    QVERIFY(page != nullptr);
    // The getter and the stack must name the same widget. The stack is also its parent and so owns
    // it, which means the page goes with the window.
    QCOMPARE(w.pageStack()->widget(0), page);
    QCOMPARE(page->parentWidget(), w.pageStack());
    if (fixed.height() >= 0) {
        // Equal minimum and maximum are what make a size fixed. They can be compared without
        // showing the window, while the actual size would depend on the layout having run.
        QCOMPARE(page->minimumHeight(), fixed.height());
        QCOMPARE(page->maximumHeight(), fixed.height());
    }
    if (fixed.width() >= 0) {
        QCOMPARE(page->minimumWidth(), fixed.width());
        QCOMPARE(page->maximumWidth(), fixed.width());
    }
    // No other page appeared.
    const QList<QWidget*> others{w.folderPage(), w.editConnectionPage(), w.optionPage(), w.proxyPage(),
                                 w.fileFilterPage()};
    // Five getters with four nulls leave one page, and the check above has shown that the page of
    // this operation is not null, so it is that one.
    QCOMPARE(others.count(nullptr), 4);
}

void PreferencesTest::tabsInCallOrder() {
    GeneralSetting w(false);
    w.showFolderPage();
    w.showEditConnectionPage();
    w.showOptionPage();
    // The inner parentheses keep the commas between the titles from being taken as separators of
    // the macro's arguments.
    QCOMPARE(TabTitles(w), (QStringList{"Backup source", "Connection", "Options"}));
    // The position in the stack must equal the tab's row, because the row selected in the list is
    // used as the index of the page to show.
    QCOMPARE(w.pageStack()->indexOf(w.folderPage()), 0);
    QCOMPARE(w.pageStack()->indexOf(w.editConnectionPage()), 1);
    QCOMPARE(w.pageStack()->indexOf(w.optionPage()), 2);
}

void PreferencesTest::buttonsFollowThePage_data() {
    QTest::addColumn<int>("row");
    // Used for three checks: Apply is enabled when the page is first shown, pressing it raises a
    // warning, and it is still enabled afterwards.
    QTest::addColumn<bool>("apply");
    QTest::addColumn<bool>("unlink");
    QTest::addColumn<bool>("rules");
    // The status window's set: backup source, connection, options.
    QTest::newRow("backup source") << 0 << true << false << true;
    QTest::newRow("connection") << 1 << true << true << false;
    // Apply starts disabled here. The change signal enables it, and the press raises no warning
    // and disables it again.
    QTest::newRow("options") << 2 << false << false << false;
}

void PreferencesTest::buttonsFollowThePage() {
    QFETCH(int, row);
    QFETCH(bool, apply);
    QFETCH(bool, unlink);
    QFETCH(bool, rules);

    GeneralSetting w(false);
    // The order of these three calls gives the rows 0, 1 and 2 that the data table refers to.
    w.showFolderPage();
    w.showEditConnectionPage();
    w.showOptionPage();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.tabList()->currentRow(), 0);  // showing selects the first tab

    w.tabList()->setCurrentRow(row);
    QCOMPARE(w.pageStack()->currentIndex(), row);
    QCOMPARE(w.applyButton()->isEnabled(), apply);
    QCOMPARE(w.unlinkButton()->isVisible(), unlink);
    QCOMPARE(w.syncRuleButton()->isVisible(), rules);
    QVERIFY(w.cancelButton()->isVisible());

    // A page's change switches Apply on; Apply on a page other than the
    // connection and backup source pages switches it off again. With no
    // linked server those two refuse their Apply with a warning.
    auto* page = qobject_cast<PreferencePage*>(w.pageStack()->currentWidget());
    QVERIFY(page != nullptr);
    emit page->sigContentChanged();
    QVERIFY(w.applyButton()->isEnabled());
    bool warned = false;
    // Armed before the click because the warning sheet runs its own event loop: the click does not
    // return until the sheet ends, and the timer fires inside that loop. With `w` as context, a
    // timer still pending when the window goes is dropped, so the reference to `warned` is not
    // used too late.
    QTimer::singleShot(0, &w, [&] {
        if (VantMessageSheet* sheet = RunningSheet(&w)) {
            warned = true;
            sheet->done(QMessageBox::Ok);
        }
    });
    QTest::mouseClick(w.applyButton(), Qt::LeftButton);
    // Holds in both directions: a missing warning on the first two pages fails, and so does a
    // warning on the options page.
    QCOMPARE(warned, apply);
    QCOMPARE(w.applyButton()->isEnabled(), apply);
}

void PreferencesTest::tabListHidden_data() {
    QTest::addColumn<bool>("hidden");
    QTest::newRow("hidden") << true;
    QTest::newRow("shown") << false;
}

void PreferencesTest::tabListHidden() {
    QFETCH(bool, hidden);
    GeneralSetting w(true);
    w.showFileFilterPage();
    // Hidden first in both rows, so that the "shown" row proves the list can be brought back and
    // does not merely pass on the initial state.
    w.setTabHidden(true);
    w.setTabHidden(hidden);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.tabList()->isVisible(), !hidden);
    // Hiding the list must leave the page itself on view.
    QVERIFY(w.fileFilterPage()->isVisible());
}

void PreferencesTest::closedByEscapeAndCancel_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Escape") << true;
    QTest::newRow("Cancel") << false;
}

void PreferencesTest::closedByEscapeAndCancel() {
    QFETCH(bool, escape);
    GeneralSetting w(false);
    w.showOptionPage();
    QCOMPARE(w.windowModality(), Qt::ApplicationModal);
    QCOMPARE(w.windowTitle(), QStringLiteral("Loftra Backup"));
    QCOMPARE(w.accessibleName(), QStringLiteral("Settings"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    if (escape) {
        // The key goes to the window itself, so the result does not depend on which child has the
        // focus.
        QTest::keyClick(&w, Qt::Key_Escape);
    } else {
        QTest::mouseClick(w.cancelButton(), Qt::LeftButton);
    }
    // Closing may only hide the window. It is a stack object here, and deletion on close would
    // free memory that did not come from the heap.
    QVERIFY(!w.isVisible());
}

void PreferencesTest::tabListFocusKeepsThePage() {
    GeneralSetting w(false);
    w.showFolderPage();
    w.showEditConnectionPage();
    w.showOptionPage();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // A row other than the first, so that a list which jumps to its first row on gaining focus is
    // noticed.
    w.tabList()->setCurrentRow(1);
    w.unlinkButton()->setFocus();
    // Sent directly, and handled before sendEvent() returns, so the test does not depend on the
    // platform really activating the window or moving the focus.
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(w.tabList(), &in);
    QCOMPARE(w.tabList()->currentRow(), 1);
    QCOMPARE(w.pageStack()->currentWidget(), w.editConnectionPage());
    // Of the three pages only the connection page shows this button, so it would have vanished had
    // the selection moved.
    QVERIFY(w.unlinkButton()->isVisible());
    QVERIFY(w.applyButton()->isEnabled());
}

void PreferencesTest::unlinkSheetWaitsForTheBus() {
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    QSignalSpy unlinkOnBus(bus, &GlobalConnecter::sigUnlinkClient);
    GeneralSetting w(false);
    // The window raises the signal itself and the bus passes it on. Spying on both shows that one
    // confirmation makes one request at each end.
    QSignalSpy unlinkOwn(&w, &GeneralSetting::sigUnlinkClient);
    w.showEditConnectionPage();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // The flags start false and are set inside the timers, so a sheet that did not appear makes
    // the test fail instead of passing unnoticed.
    bool confirmed = false;
    bool waitedThroughOtherSignals = false;
    bool endedBySuccess = false;
    // Confirm, then check the waiting sheet outlives other bus traffic and
    // ends on sigUnlinkSuccess only.
    QTimer::singleShot(0, &w, [&] {
        VantMessageSheet* question = RunningSheet(&w);
        if (question == nullptr) return;
        if (question->button(QMessageBox::Ok) == nullptr) {
            // Without an Ok button this is not the question. Ending the sheet lets the slot
            // return, so the test fails on `confirmed` and does not hang.
            question->done(0);
            return;
        }
        confirmed = true;
        // Armed before Ok is clicked, so that it is due once the waiting sheet's loop runs. By
        // then the outer function has returned, so the body must not touch its local `question`;
        // the other captured names belong to the test function and are still alive.
        QTimer::singleShot(0, &w, [&] {
            // A guarded pointer, because the sheet may be destroyed by the signals raised below. A
            // null pointer then counts as ended.
            QPointer<VantMessageSheet> waiting = RunningSheet(&w);
            // A wrong sheet, or no request sent: end the run, the checks
            // below then fail.
            if (waiting.isNull() || waiting->button(QMessageBox::Ok) != nullptr || unlinkOnBus.count() != 1) {
                emit bus->sigUnlinkSuccess();
                return;
            }
            emit bus->sigUpdateSystemStatus();
            emit bus->sigUnBlockUI();
            // Gives queued reactions to the two signals their turn. Without it a sheet that closes
            // a little later would still look as if it had waited.
            QCoreApplication::processEvents();
            waitedThroughOtherSignals = !waiting.isNull() && waiting->isVisible();
            emit bus->sigUnlinkSuccess();
            // Looked at straight after the signal, with no events processed between, so the sheet
            // has to end in direct response to it.
            endedBySuccess = waiting.isNull() || !waiting->isVisible();
            if (!endedBySuccess) waiting->quit();  // ends the run; the check below fails
        });
        question->button(QMessageBox::Ok)->click();
    });
    // Blocks until both sheets are gone; the checks below run after that.
    w.slotUnlinkButtonClicked();

    QVERIFY(confirmed);
    QVERIFY(waitedThroughOtherSignals);
    QVERIFY(endedBySuccess);
    QCOMPARE(unlinkOwn.count(), 1);
    QCOMPARE(unlinkOnBus.count(), 1);
    QCOMPARE(RunningSheet(&w), nullptr);
    // The sheet listened for the life of its run only.
    emit bus->sigUnlinkSuccess();
    // Still one: a late success report must not set off another request.
    QCOMPARE(unlinkOnBus.count(), 1);
}

void PreferencesTest::unlinkCancelledDoesNothing() {
    // Set up before the window is built, so it covers everything the window does in this test.
    QSignalSpy unlinkOnBus(GlobalConnecter::getInstance(), &GlobalConnecter::sigUnlinkClient);
    GeneralSetting w(false);
    w.showEditConnectionPage();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    bool asked = false;
    QTimer::singleShot(0, &w, [&] {
        VantMessageSheet* question = RunningSheet(&w);
        if (question == nullptr) return;
        // The kit's Cancel is the box's Discard button.
        QPushButton* cancel = question->button(QMessageBox::Discard);
        if (cancel == nullptr) {
            // Ends a sheet that has no such button, so that the slot returns and `asked` reports
            // the failure.
            question->done(0);
            return;
        }
        asked = true;
        cancel->click();
    });
    w.slotUnlinkButtonClicked();
    QVERIFY(asked);
    QCOMPARE(unlinkOnBus.count(), 0);
    QVERIFY(w.isVisible());
}

void PreferencesTest::backupRulesWindowOnce() {
    GeneralSetting w(true);
    w.showFolderPage();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.syncRuleButton()->isVisible());

    QTest::mouseClick(w.syncRuleButton(), Qt::LeftButton);
    // A guarded pointer, since this test needs to see the window's destruction as well as its
    // identity.
    QPointer<GeneralSetting> first = w.syncRuleWindow();
    QVERIFY(!first.isNull());
    QVERIFY(first->isVisible());
    QVERIFY(first->fromWizard());
    QCOMPARE(TabTitles(*first), QStringList{"Backup rules"});
    // isHidden() asks whether the list itself was hidden, whereas !isVisible() would also hold if
    // merely a parent were not shown.
    QVERIFY(first->tabList()->isHidden());
    QCOMPARE(first->size(), QSize(Scaled(420), Scaled(480)));
    QCOMPARE(first->accessibleName(), QStringLiteral("Backup rules"));

    // Open: a second press keeps it. Closed: the next press builds a new one.
    QTest::mouseClick(w.syncRuleButton(), Qt::LeftButton);
    QCOMPARE(w.syncRuleWindow(), first.data());
    first->close();
    QTest::mouseClick(w.syncRuleButton(), Qt::LeftButton);
    // The closed window is destroyed by the time the press has built its successor. A null guard
    // proves that; comparing addresses would not, as the new window could be given the old one's
    // address.
    QVERIFY(first.isNull());
    QVERIFY(w.syncRuleWindow() != nullptr);
    QVERIFY(w.syncRuleWindow()->isVisible());
}

void PreferencesTest::savedRulesCloseRulesWindowsOnly() {
    GeneralSetting main(false);
    main.showFolderPage();
    // Two windows at once, differing in the page they hold. Both were built with the same
    // argument, so the page is what decides which of them closes.
    GeneralSetting rules(false);
    rules.showFileFilterPage();
    main.show();
    rules.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rules));
    emit rules.fileFilterPage()->sigSyncRuleChanged();
    QVERIFY(!rules.isVisible());
    QVERIFY(main.isVisible());
}

void PreferencesTest::pageSignalsReachTheBusOnce_data() {
    QTest::addColumn<Emit>("emitter");
    // The normalized signature exactly as the meta-object spells it, without spaces or argument
    // names. A misspelt one is caught by the check on `target`.
    QTest::addColumn<QByteArray>("busSignal");
    // Empty also for signals that do carry a session list or a connection. Those are compared
    // field by field at the end of the test.
    QTest::addColumn<QVariantList>("args");

    // Different ids and folders, so that an added and a removed session that changed places would
    // be noticed.
    const SessionInfo a = Session(5, "/home/u/Docs");
    const SessionInfo b = Session(6, "/home/u/Pics");
    ConnectionEntry entry;
    entry.conn_info.conn_id = 3;
    entry.conn_info.server_name = "nas.example";

    QTest::newRow("proxy")
        << Emit([](GeneralSetting& w) { w.showProxyPage(); emit w.proxyPage()->sigProxySettingChange(); })
        << QByteArray("sigProxySettingChange()") << QVariantList{};
    QTest::newRow("rules")
        << Emit([](GeneralSetting& w) { w.showFileFilterPage(); emit w.fileFilterPage()->sigSyncRuleChanged(); })
        << QByteArray("sigSyncRuleChanged()") << QVariantList{};
    QTest::newRow("options")
        << Emit([](GeneralSetting& w) { w.showOptionPage(); emit w.optionPage()->sigUpdateTray(); })
        << QByteArray("sigUpdateTray()") << QVariantList{};
    QTest::newRow("set sessions")
        << Emit([a, b](GeneralSetting& w) { w.showFolderPage(); emit w.folderPage()->sigSetSessions({a}, {b}); })
        << QByteArray("sigSetSessions(QList<SessionInfo>,QList<SessionInfo>)") << QVariantList{};
    QTest::newRow("remove envs")
        << Emit([](GeneralSetting& w) { w.showFolderPage(); emit w.folderPage()->sigRemoveSessionEnvs(77); })
        << QByteArray("sigRemoveSessionEnvs(qulonglong)") << QVariantList{QVariant::fromValue<qulonglong>(77)};
    QTest::newRow("reload")
        << Emit([](GeneralSetting& w) { w.showFolderPage(); emit w.folderPage()->sigReloadSession(78); })
        << QByteArray("sigReloadSession(qulonglong)") << QVariantList{QVariant::fromValue<qulonglong>(78)};
    QTest::newRow("remove from queue")
        << Emit([a](GeneralSetting& w) { w.showFolderPage(); emit w.folderPage()->sigRemoveFromQueue({a}); })
        << QByteArray("sigRemoveFromQueue(QList<SessionInfo>)") << QVariantList{};
    QTest::newRow("folder closes")
        << Emit([](GeneralSetting& w) { w.showFolderPage(); emit w.folderPage()->sigCloseSettingDialog(); })
        << QByteArray("sigCloseSettingDialog()") << QVariantList{};
    // The same bus signal as in the row above, but each page has to be relayed separately.
    QTest::newRow("connection closes")
        << Emit([](GeneralSetting& w) {
               w.showEditConnectionPage();
               emit w.editConnectionPage()->sigCloseSettingDialog();
           })
        << QByteArray("sigCloseSettingDialog()") << QVariantList{};
    QTest::newRow("relink")
        << Emit([entry](GeneralSetting& w) {
               w.showEditConnectionPage();
               emit w.editConnectionPage()->sigRelinkHB(entry);
           })
        << QByteArray("sigRelinkHB(ConnectionEntry)") << QVariantList{};
    // Clicks the real button where most rows emit the signal, so the page's own wiring is covered
    // too.
    QTest::newRow("proxy button")
        << Emit([](GeneralSetting& w) { w.showEditConnectionPage(); w.editConnectionPage()->proxyButton()->click(); })
        << QByteArray("sigProxyButtonClicked()") << QVariantList{};
    // No page is opened: this signal belongs to the window itself.
    QTest::newRow("unlink")
        << Emit([](GeneralSetting& w) { emit w.sigUnlinkClient(); })
        << QByteArray("sigUnlinkClient()") << QVariantList{};
}

void PreferencesTest::pageSignalsReachTheBusOnce() {
    QFETCH(Emit, emitter);
    QFETCH(QByteArray, busSignal);
    QFETCH(QVariantList, args);

    GlobalConnecter* bus = GlobalConnecter::getInstance();
    const QMetaObject* meta = bus->metaObject();
    // Every bus signal, so that a relay to the wrong one shows.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    int target = -1;
    // Starts at methodOffset() to leave out what the bus inherits from QObject, such as
    // destroyed().
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        if (m.methodType() != QMetaMethod::Signal) continue;
        // The size before the push is the index the new spy will get: with four spies already
        // held, the wanted signal is put at index 4.
        if (m.methodSignature() == busSignal) target = static_cast<int>(spies.size());
        // Held by pointer because a QSignalSpy, being a QObject, can be neither copied nor moved
        // when the vector grows.
        spies.push_back(std::make_unique<QSignalSpy>(bus, m));
    }
    // Must stop the test here, since `target` is used as an index below.
    QVERIFY2(target >= 0, busSignal.constData());

    // Built after the spies, so a signal raised while the window or a page is being set up would
    // be counted as well.
    GeneralSetting w(false);
    emitter(w);

    for (size_t i = 0; i < spies.size(); ++i) {
        // Two relays for one signal give a count of 2 and fail, just as a relay to a neighbouring
        // signal does.
        QCOMPARE(spies[i]->count(), static_cast<int>(i) == target ? 1 : 0);
    }
    if (!args.isEmpty()) QCOMPARE(spies[target]->at(0), args);
    if (busSignal.startsWith("sigSetSessions")) {
        const auto add = spies[target]->at(0).at(0).value<QVector<SessionInfo>>();
        const auto remove = spies[target]->at(0).at(1).value<QVector<SessionInfo>>();
        QCOMPARE(add.size(), 1);
        QCOMPARE(add[0].id, uint64_t{5});
        QCOMPARE(remove.size(), 1);
        QCOMPARE(remove[0].sync_folder, ustring("/home/u/Pics"));
    }
    if (busSignal.startsWith("sigRelinkHB")) {
        const auto entry = spies[target]->at(0).at(0).value<ConnectionEntry>();
        QCOMPARE(entry.conn_info.conn_id, uint64_t{3});
        QCOMPARE(entry.conn_info.server_name, ustring("nas.example"));
    }
}

// What the user may edit in each mode, after clicking the choice and the
// authentication box in turn.
void PreferencesTest::proxyControlsByMode_data() {
    QTest::addColumn<int>("mode");  // 0 none, 1 auto-detect, 2 manual
    QTest::addColumn<bool>("auth");
    QTest::addColumn<bool>("address");
    // Whether the box can be used, not whether it is checked. The name and password fields need
    // both: compare the two auto-detect rows.
    QTest::addColumn<bool>("authBox");
    QTest::addColumn<bool>("user");
    QTest::newRow("none") << 0 << false << false << false << false;
    QTest::newRow("auto-detect") << 1 << false << false << true << false;
    QTest::newRow("auto-detect, authentication") << 1 << true << false << true << true;
    QTest::newRow("manual") << 2 << false << true << true << false;
    QTest::newRow("manual, authentication") << 2 << true << true << true << true;
}

void PreferencesTest::proxyControlsByMode() {
    QFETCH(int, mode);
    QFETCH(bool, auth);
    QFETCH(bool, address);
    QFETCH(bool, authBox);
    QFETCH(bool, user);
    // Stored settings outlast a test, so the page is given default ones to start from.
    SystemSettings::setProxySetting(ProxyInfo());
    GeneralSetting w(false);
    w.showProxyPage();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ProxySettingPage* page = w.proxyPage();
    QSignalSpy edits(page, &PreferencePage::sigContentChanged);
    // Through manual with the box checked first, so that each mode's rule
    // must undo what the one before it enabled.
    page->manualChoice()->click();
    page->authBox()->click();
    QRadioButton* choices[] = {page->noProxyChoice(), page->autoDetectChoice(), page->manualChoice()};
    // The modes 0, 1 and 2 index the array. For mode 2 the choice is already made and this click
    // changes nothing.
    choices[mode]->click();
    // The box is still checked from the step above, so the rows without authentication uncheck it
    // here. With no proxy it is disabled and is left as it is.
    if (page->authBox()->isEnabled() && page->authBox()->isChecked() != auth) page->authBox()->click();
    // Choosing manual and checking the box are two edits in every row, whatever the mode adds.
    QVERIFY(edits.count() >= 2);
    QCOMPARE(page->addressField()->isEnabled(), address);
    QCOMPARE(page->portField()->isEnabled(), address);
    QCOMPARE(page->authBox()->isEnabled(), authBox);
    QCOMPARE(page->userField()->isEnabled(), user);
    QCOMPARE(page->passwordField()->isEnabled(), user);
    QVERIFY(w.applyButton()->isEnabled());
}

// A stored change is announced at once, unless every connection is paused
// by the user (status word 1); it is stored either way.
void PreferencesTest::proxyAnnouncedUnlessAllPaused_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("announced");
    QTest::newRow("running") << 0 << 1;
    QTest::newRow("all paused") << 1 << 0;
    QTest::newRow("error") << 3 << 1;
}

void PreferencesTest::proxyAnnouncedUnlessAllPaused() {
    QFETCH(int, status);
    QFETCH(int, announced);
    // Needed between the rows: otherwise the second would find the address of the first already
    // stored, and its save would be no change.
    SystemSettings::setProxySetting(ProxyInfo());
    SystemInfoManager* info = SystemInfoManager::getInstance();
    {
        // Held for the assignment alone. A std::mutex cannot be locked twice by one thread, so
        // keeping it would block if the code run below asks for the status.
        std::lock_guard<std::mutex> lock(info->m_status_lock);
        info->m_system_status = status;
    }
    QSignalSpy bus(GlobalConnecter::getInstance(), &GlobalConnecter::sigProxySettingChange);
    GeneralSetting w(false);
    w.showProxyPage();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ProxySettingPage* page = w.proxyPage();
    page->manualChoice()->click();
    page->addressField()->setText("10.1.1.1");
    page->portField()->setText("3128");
    page->save();
    page->save();  // no change the second time
    {
        std::lock_guard<std::mutex> lock(info->m_status_lock);
        // Put back before the comparisons, because a failing QCOMPARE returns at once and would
        // leave the paused status to the tests that follow.
        info->m_system_status = 0;
    }
    // Two saves were made, so a count of 1 also shows that the unchanged one announced nothing.
    QCOMPARE(bus.count(), announced);
    const ProxyInfo stored = SystemSettings::getProxySetting();
    QVERIFY(stored.use_proxy);
    QCOMPARE(stored.proxy_ip, std::string("10.1.1.1"));
    // The port was typed as text; this checks that it was stored as the number.
    QCOMPARE(stored.proxy_port, uint16_t{3128});
}

// Creates the QApplication the widgets need before running the slots. The generated file included
// after it is required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(PreferencesTest)
#include "preferences_qtest.moc"
