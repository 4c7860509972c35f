// The registry's session record as made, and the settings cache's values
// before anything initialised it.
#include <QObject>
#include <QTest>

#include "desk_test.h"
#include "session-obj.h"
#include "system-settings.h"

// Checks plain values: the settings cache as static initialisation leaves it, then the fields a
// SessionObj copies from the SessionInfo it is built from. Qt Test runs the private slots in the
// order they are declared and calls init before each one. The settings test must therefore stay
// first, since a test ahead of it that filled the cache would hide the defaults.
class SessionObjTest : public QObject {
    Q_OBJECT

private slots:
    void init() { desktest::FailOnAnyWarning(); }

    void settingsDefaultsBeforeInitialize();
    void newSessionObj();
};

// Runs before anything else in this process touches the cache.
void SessionObjTest::settingsDefaultsBeforeInitialize() {
    const GeneralOptions o = SystemSettings::getGeneralOption();
    QVERIFY(o.enable_desktop_notification);
    QVERIFY(o.enable_iconoverlay);
    QVERIFY(o.enable_filtered_iconoverlay);
    QVERIFY(o.enable_context_menu);
    QVERIFY(o.enable_startup);
    QVERIFY(!o.use_black_white_icon);
    QVERIFY(o.show_tutorial);
    QCOMPARE(o.sync_mode, 0);
    QVERIFY(o.open_folder.empty());

    const ProxyInfo p = SystemSettings::getProxySetting();
    QVERIFY(!p.use_proxy);
    QVERIFY(!p.use_sys_proxy);
    QVERIFY(p.proxy_ip.empty());
    QVERIFY(p.user_name.empty() && p.password.empty());
    QCOMPARE(SystemSettings::getSystemDefMaxSyncFolder(), -1);
}

void SessionObjTest::newSessionObj() {
    // The three ids differ (42, 7 and 3), so a constructor that mixed up id, conn_id and view_id
    // would fail a comparison below.
    SessionInfo info;
    info.id = 42;
    info.conn_id = 7;
    info.share_name = "photos";
    info.view_id = 3;
    info.sync_folder = "/home/a/Photos";
    info.is_read_only = true;
    info.is_daemon_enable = false;
    info.sync_direction = SYNC_DIRECTION_ONE_WAY_DOWNLOAD;
    info.conflict_policy = "compare_size";
    info.rename_conflict = false;

    const SessionObj s(info);
    QCOMPARE(s.m_status, SessionObj::kNotReported);
    // The cast gives both sides of QCOMPARE the type int.
    QCOMPARE(static_cast<int>(s.m_error), 0);
    QCOMPARE(s.m_file_cnt, 0);
    QCOMPARE(s.m_info.id, 42u);
    QCOMPARE(s.m_info.conn_id, 7u);
    QCOMPARE(s.m_info.share_name, ustring("photos"));
    QCOMPARE(s.m_info.view_id, 3u);
    QCOMPARE(s.m_info.sync_folder, ustring("/home/a/Photos"));
    QVERIFY(s.m_info.is_read_only);
    QVERIFY(!s.m_info.is_daemon_enable);
    QCOMPARE(s.m_info.sync_direction, SYNC_DIRECTION_ONE_WAY_DOWNLOAD);
    QCOMPARE(s.m_info.conflict_policy, ustring("compare_size"));
    QVERIFY(!s.m_info.rename_conflict);
}

// Supplies main with an application object. The moc output is included below it because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(SessionObjTest)
#include "session_obj_qtest.moc"
