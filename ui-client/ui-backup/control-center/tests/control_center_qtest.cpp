// The status window: hidden and collapsed when built, its activity table
// hidden; the header (click or Space) expands and collapses it; the bus's
// status and activity signals redraw headline and table; its own preferences
// window opened from the bus with the three pages in order, kept while
// visible and rebuilt once closed, closed by the bus and with the window;
// Escape closes, F7 and F8 (also through a focused header) raise their bus
// signals once, other keys nothing.
#include <QListWidget>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include "DPIinfo.h"
#include "control-center-dialog.h"
#include "desk_test.h"
#include "expanded-header.h"
#include "generalsetting.h"
#include "global-connecter.h"
#include "main-status-widget.h"
#include "queue-table.h"
#include "system-info-manager.h"
#include <QTableWidget>
#include <mutex>
#include "str-table.h"
#include "vant-icon-button.h"

namespace {

int Scaled(double design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

QStringList TabTitles(const GeneralSetting& w) {
    QStringList titles;
    for (int row = 0; row < w.tabList()->count(); ++row) {
        titles << w.tabList()->item(row)->data(Qt::AccessibleTextRole).toString();
    }
    return titles;
}

// Whether the arrow shows catalogue image `id`.
bool ShowsImage(VantIconButton* button, int id) {
    const QPixmap want = DPIinfo::getInstance()->getScaledPixmap(id);
    const QImage got = button->icon().pixmap(want.deviceIndependentSize().toSize()).toImage();
    return !want.isNull() && desktest::SamePicture(got, want.toImage());
}

}  // namespace

class ControlCenterTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        StrTable::InitStrTable();
        RegisterBusMetaTypes();
    }
    void init() { desktest::FailOnAnyWarning(); }

    void builtHiddenAndCollapsed();
    void headerTogglesTheSize();
    void preferencesFromTheBus();
    void preferencesClosedByBusAndWindow();
    void busRefreshes();
    void keys_data();
    void keys();
};

void ControlCenterTest::builtHiddenAndCollapsed() {
    ControlCenterDialog w;
    QVERIFY(!w.isVisible());
    QVERIFY(w.isWindow());
    QCOMPARE(w.size(), QSize(Scaled(620), Scaled(195)));
    QVERIFY(!w.isExpanded());
    QVERIFY(!w.header()->isExpanded());
    QCOMPARE(w.header()->button()->text(), QStringLiteral("Recent activities"));
    QCOMPARE(w.header()->height(), Scaled(28));
    QCOMPARE(w.windowTitle(), QStringLiteral("Loftra Backup"));
    // Title bar and close button; no minimise or maximise button.
    QCOMPARE(int(w.windowFlags()), 0x0A003003);
    QCOMPARE(w.settingDialog(), nullptr);
    QCOMPARE(w.headline()->height(), Scaled(140));
    QCOMPARE(w.activityTable()->height(), Scaled(224));
    QCOMPARE(w.activityTable()->accessibleName(), QStringLiteral("Backup status"));
    QVERIFY(w.activityTable()->isHidden());
}

void ControlCenterTest::headerTogglesTheSize() {
    ControlCenterDialog w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(ShowsImage(w.header()->button(), 25));
    QVERIFY(!ShowsImage(w.header()->button(), 24));
    QTest::mouseClick(w.header()->button(), Qt::LeftButton);
    QVERIFY(w.isExpanded());
    QVERIFY(w.header()->isExpanded());
    QVERIFY(ShowsImage(w.header()->button(), 24));
    QCOMPARE(w.size(), QSize(Scaled(620), Scaled(420)));
    QVERIFY(w.activityTable()->isVisible());

    // Space on the focused header does the same; the state survives a close.
    w.header()->setFocus();
    QTest::keyClick(w.header(), Qt::Key_Space);
    QVERIFY(!w.isExpanded());
    QCOMPARE(w.size(), QSize(Scaled(620), Scaled(195)));
    QVERIFY(!w.activityTable()->isVisible());
    QTest::keyClick(w.header(), Qt::Key_Space);
    w.close();
    w.show();
    QVERIFY(w.isExpanded());
    QCOMPARE(w.size(), QSize(Scaled(620), Scaled(420)));
}

void ControlCenterTest::preferencesFromTheBus() {
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    ControlCenterDialog w;
    emit bus->sigSettingClicked();
    QPointer<GeneralSetting> first = w.settingDialog();
    QVERIFY(!first.isNull());
    QVERIFY(first->isVisible());
    QVERIFY(!first->fromWizard());
    QCOMPARE(TabTitles(*first), (QStringList{"Backup source", "Connection", "Options"}));
    QCOMPARE(first->size(), QSize(Scaled(620), Scaled(420)));

    // Visible: kept as it is. Closed: a fresh one.
    emit bus->sigSettingClicked();
    QCOMPARE(w.settingDialog(), first.data());
    first->close();
    emit bus->sigSettingClicked();
    QVERIFY(first.isNull());
    QVERIFY(w.settingDialog() != nullptr);
    QVERIFY(w.settingDialog()->isVisible());
}

void ControlCenterTest::preferencesClosedByBusAndWindow() {
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    ControlCenterDialog w;
    emit bus->sigCloseSettingDialog();  // none yet: nothing
    w.show();
    emit bus->sigSettingClicked();
    QVERIFY(w.settingDialog()->isVisible());
    emit bus->sigCloseSettingDialog();
    QVERIFY(!w.settingDialog()->isVisible());

    emit bus->sigSettingClicked();
    QVERIFY(w.settingDialog()->isVisible());
    w.close();
    QVERIFY(!w.isVisible());
    QVERIFY(!w.settingDialog()->isVisible());
}

// The status signal redraws the headline; the activity signal redraws the
// headline and then the table, whose transfer rows follow the same code.
void ControlCenterTest::busRefreshes() {
    auto setStatus = [](int code) {
        SystemInfoManager* info = SystemInfoManager::getInstance();
        std::lock_guard<std::mutex> lock(info->m_status_lock);
        info->m_system_status = code;
    };
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    ControlCenterDialog w;
    setStatus(2);
    emit bus->sigUpdateSystemStatus();
    QCOMPARE(w.headline()->view(), MainStatusWidget::View::Paused);
    QCOMPARE(w.activityTable()->bodyTable()->rowCount(), 0);

    setStatus(-1);
    FileEventItem item;
    item.path = QStringLiteral("/home/u/a.txt");
    item.type = FileEventItem::kWaiting;
    emit bus->sigUpdateRecentActivities({item});
    QCOMPARE(w.headline()->view(), MainStatusWidget::View::Connecting);
    QCOMPARE(w.activityTable()->bodyTable()->rowCount(), 1);
    QCOMPARE(w.activityTable()->bodyTable()->item(0, 0)->text(), item.path);
    setStatus(0);
}

void ControlCenterTest::keys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("onHeader");
    QTest::addColumn<int>("checks");
    QTest::addColumn<int>("dumps");
    QTest::addColumn<bool>("closes");
    QTest::newRow("F7") << int(Qt::Key_F7) << false << 1 << 0 << false;
    QTest::newRow("F8") << int(Qt::Key_F8) << false << 0 << 1 << false;
    QTest::newRow("F7 on header") << int(Qt::Key_F7) << true << 1 << 0 << false;
    QTest::newRow("F8 on header") << int(Qt::Key_F8) << true << 0 << 1 << false;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << false << 0 << 0 << true;
    QTest::newRow("Enter") << int(Qt::Key_Return) << false << 0 << 0 << false;
}

void ControlCenterTest::keys() {
    QFETCH(int, key);
    QFETCH(bool, onHeader);
    QFETCH(int, checks);
    QFETCH(int, dumps);
    QFETCH(bool, closes);

    GlobalConnecter* bus = GlobalConnecter::getInstance();
    QSignalSpy check(bus, &GlobalConnecter::sigCheckUpdate);
    QSignalSpy dump(bus, &GlobalConnecter::sigDumpEvent);
    ControlCenterDialog w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QWidget* target = onHeader ? static_cast<QWidget*>(w.header()) : &w;
    QTest::keyClick(target, static_cast<Qt::Key>(key));
    QCOMPARE(check.count(), checks);
    QCOMPARE(dump.count(), dumps);
    QCOMPARE(w.isVisible(), !closes);
    QVERIFY(!w.isExpanded());
}

QTEST_MAIN(ControlCenterTest)
#include "control_center_qtest.moc"
