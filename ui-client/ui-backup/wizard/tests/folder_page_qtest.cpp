// The backup folder page in process: share templates by view id, the
// default destination and the template that follows the chooser, Next's
// refusals that need no server (a destination whose share has no template
// among them), the rules button and Return; and the server path of a source.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include "backup-chooser.h"
#include "desk_test.h"
#include "str-table.h"
#include "vant-button.h"
#include "vant-message-sheet.h"
#include "wizard.h"

namespace {

class NoHost : public WizardHost {
public:
    void setWizardDone(bool) override {}
    bool wizardDone() const override { return false; }
    void startService(bool) override {}
    void showGeneralPreference(int) override {}
};

View MakeView(uint64_t id, const char* name)
{
    View v;
    v.view_id = id;
    v.node_id = id + 10;
    v.name = name;
    return v;
}

QList<uint64_t> Ids(const std::list<View>& views)
{
    QList<uint64_t> ids;
    for (const View& v : views) ids << v.view_id;
    return ids;
}

// Answers every warning sheet over `window` as it shows, keeping its text.
class SheetCloser : public QObject {
public:
    explicit SheetCloser(QWidget* window) : m_window(window)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (VantMessageSheet* sheet : m_window->findChildren<VantMessageSheet*>()) {
                if (!sheet->isVisible()) continue;
                QStringList texts;
                for (QLabel* label : sheet->findChildren<QLabel*>()) {
                    QTextDocument doc;
                    doc.setHtml(label->text());
                    const QString plain = doc.toPlainText().simplified();
                    if (!plain.isEmpty()) texts << plain;
                }
                shown << texts.join(' ');
                sheet->done(QMessageBox::Ok);
            }
        });
        m_timer.start(5);
    }
    QStringList shown;

private:
    QWidget* m_window;
    QTimer m_timer;
};

}  // namespace

class FolderPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { StrTable::InitStrTable(); }
    void init() { desktest::FailOnAnyWarning(); }
    void templates_data();
    void templates();
    void unknownShareIsRefused();
    void rulesAndReturn();
    void serverPath_data();
    void serverPath();
};

// The server's views in its order, the default destination, and the
// template a destination text selects.
void FolderPageTest::templates_data()
{
    QTest::addColumn<QList<uint64_t>>("ids");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("chosen");  // the destination the chooser shows
    QTest::addColumn<QString>("text");    // getRemoteSyncPath then
    QTest::addColumn<bool>("known");
    QTest::addColumn<qulonglong>("view");
    QTest::addColumn<QString>("remote");
    QTest::newRow("home is the default") << QList<uint64_t>{7, 3, 5} << QStringList{"home", "photo", "music"}
                                         << "" << "home/Backup/MyMac" << true << 7ull << "/Backup/MyMac";
    QTest::newRow("Home is not home") << QList<uint64_t>{4} << QStringList{"Home"} << "" << "" << false << 0ull << "";
    QTest::newRow("a share without a folder") << QList<uint64_t>{7, 3} << QStringList{"home", "photo"} << "photo"
                                              << "photo/MyMac" << true << 3ull << "/MyMac";
    // The lower view id wins between equal names.
    QTest::newRow("equal names") << QList<uint64_t>{9, 3} << QStringList{"photo", "photo"} << "photo/2020"
                                 << "photo/2020/MyMac" << true << 3ull << "/2020/MyMac";
}

void FolderPageTest::templates()
{
    QFETCH(QList<uint64_t>, ids);
    QFETCH(QStringList, names);
    QFETCH(QString, chosen);
    QFETCH(QString, text);
    QFETCH(bool, known);
    QFETCH(qulonglong, view);
    QFETCH(QString, remote);
    NoHost host;
    Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
    wizard.connectionEntry().conn_info.computer_name = "MyMac";
    std::list<View> views;
    for (int i = 0; i < ids.size(); ++i) views.push_back(MakeView(ids[i], names[i].toUtf8().constData()));
    wizard.views() = views;
    wizard.setCurrentPage(2);
    auto* page = wizard.findChild<SetSyncFolderPage*>();
    // The wizard keeps the server's order.
    QCOMPARE(Ids(wizard.views()), ids);
    if (!chosen.isEmpty()) page->chooser()->setRemotePureSyncPath(chosen);
    QCOMPARE(page->chooser()->getRemoteSyncPath(), text);
    QCOMPARE(page->destinationKnown(), known);
    const SessionInfo destination = page->getSyncSessionInfo();
    QCOMPARE(static_cast<qulonglong>(destination.view_id), view);
    QCOMPARE(QString::fromUtf8(destination.remote_path.c_str()), remote);
    if (known) {
        QCOMPARE(static_cast<qulonglong>(destination.node_id), view + 10);
        QCOMPARE(QString::fromUtf8(destination.share_name.c_str()), text.section('/', 0, 0));
    }
}

// A destination in a share that has no template (a list that changed under
// the chooser) would keep the previous share's view id and send the
// sessions there: Next refuses it as if nothing were chosen, before any
// request.
void FolderPageTest::unknownShareIsRefused()
{
    NoHost host;
    Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
    wizard.connectionEntry().conn_info.computer_name = "MyMac";
    wizard.views() = {MakeView(7, "home")};
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    wizard.setCurrentPage(2);
    auto* page = wizard.findChild<SetSyncFolderPage*>();
    QVERIFY(page->destinationKnown());
    page->chooser()->checkPath(QDir::homePath());
    page->chooser()->setRemotePureSyncPath("gone/x");
    QVERIFY(!page->destinationKnown());
    QSignalSpy next(page, &SetSyncFolderPage::sigChangeToNextPage);
    SheetCloser closer(&wizard);
    page->nextButton()->click();
    QCOMPARE(closer.shown, QStringList{StrTable::LoadStr(170)});
    QCOMPARE(next.count(), 0);
    QVERIFY(page->getBackupSessionInfos().isEmpty());
}

void FolderPageTest::rulesAndReturn()
{
    NoHost host;
    Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    wizard.setCurrentPage(2);
    auto* page = wizard.findChild<SetSyncFolderPage*>();
    QSignalSpy rules(page, &SetSyncFolderPage::sigShowGeneralPreference);
    page->rulesButton()->click();
    QCOMPARE(rules.count(), 1);
    QCOMPARE(rules.at(0).at(0).toInt(), 2);
    // Nothing chosen: Return acts as Next, which says so.
    SheetCloser closer(&wizard);
    QTest::keyClick(page, Qt::Key_Return);
    QCOMPARE(closer.shown, QStringList{StrTable::LoadStr(170)});
}

void FolderPageTest::serverPath_data()
{
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("server");
    QTest::newRow("folder") << "/mac" << "/Users/ann/Documents" << "/mac/Users/ann/Documents";
    QTest::newRow("trailing slash") << "/mac" << "/Users/ann/Photos/" << "/mac/Users/ann/Photos";
    QTest::newRow("doubled slash") << "/mac" << "//Users//ann/Photos" << "/mac/Users/ann/Photos";
    QTest::newRow("colon") << "/mac" << "/Users/ann/a:b" << "/mac/Users/ann/a/b";
    QTest::newRow("backslash") << "/mac" << "/Users/ann/a\\b" << "/mac/Users/ann/a/b";
    // A whole share: one "/", never "//".
    QTest::newRow("whole share") << "/" << "/Users/ann/Photos" << "/Users/ann/Photos";
}

void FolderPageTest::serverPath()
{
    QFETCH(QString, remote);
    QFETCH(QString, local);
    QFETCH(QString, server);
    QCOMPARE(Wizard::composeServerPath(remote, local), server);
}

QTEST_MAIN(FolderPageTest)
#include "folder_page_qtest.moc"
