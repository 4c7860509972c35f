// The server folder tree in a real folder-tree dialog against the test
// storage server over TLS: the shares by server build, greying from the
// session registry, lazy listing behind the busy sheet, failed listings,
// the folder check against stored sessions (sqlite3 fixtures), new folders
// (trim, NFC, the global filter, the server's refusals) and the choice the
// helper hands on.
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QThreadPool>
#include <QTimer>
#include <QTest>

#include <memory>
#include <string>

#include "ErrorCodes.h"
#include "SystemDB.h"
#include "desk_test.h"
#include "hb-manager.h"
#include "io_peers.h"
#include "protocol-ui.h"
#include "str-table.h"
#include "support/StorageServer.h"
#include "server_peers.h"
#include "treedialog/remote-tree-helper.h"
#include "vant-folder-chooser.h"
#include "vant-message-sheet.h"
#include "vant-tree-widget.h"
#include "wizard-manager.h"

using prototest::StorageServer;

namespace {

// Used both in the server's scenario and in the client's connection entry, so that the two agree
// on the session.
const char kSession[] = "tree-session";
// Ties together the connection entry, the server info and the registered sessions. The INSERT
// statements below spell it out as 4, so a change here has to be made there too.
constexpr uint64_t kConn = 4;

// Watches for message sheets while a test runs: notes each busy sheet (no
// buttons) it sees and answers each warning with OK, keeping its text.
class SheetWatcher : public QObject {
public:
    SheetWatcher() {
        // Polling lets the watcher act from inside a call that processes events: the tests read
        // busySeen and warnings straight after an expansion, without waiting.
        connect(&timer, &QTimer::timeout, this, &SheetWatcher::look);
        timer.start(5);
    }
    int busySeen = 0;
    // One entry for each warning answered, in the order they came up.
    QStringList warnings;

private:
    // Searches the descendants of the top-level widgets, so a sheet is found through its parent
    // window. A sheet without a parent would be missed.
    void look() {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            for (VantMessageSheet* sheet : top->findChildren<VantMessageSheet*>()) {
                // A closed sheet may live on for a while. Skipping hidden ones keeps an answered
                // warning from being noted twice.
                if (!sheet->isVisible()) continue;
                QPushButton* ok = sheet->button(QMessageBox::Ok);
                // The missing OK button is what tells a busy sheet from a warning. It has to close
                // by itself, so it is counted and left alone.
                if (ok == nullptr) {
                    // A sheet made after another was deleted may take its
                    // address: only live sheets count as seen.
                    bool known = false;
                    for (const QPointer<VantMessageSheet>& s : seen) known = known || s == sheet;
                    if (!known) {
                        ++busySeen;
                        seen << sheet;
                    }
                    continue;
                }
                QStringList texts;
                for (QLabel* label : sheet->findChildren<QLabel*>()) {
                    // Labels may hold markup. Going through a document leaves the plain text,
                    // which the tests compare with the string table.
                    QTextDocument doc;
                    doc.setHtml(label->text());
                    if (!doc.toPlainText().isEmpty()) texts << doc.toPlainText();
                }
                // The text is taken before the click, because the click may close the sheet and
                // take its labels along.
                warnings << texts.join(QLatin1Char('\n'));
                ok->click();
            }
        }
    }
    QTimer timer;
    // A QPointer turns null when its sheet is deleted, so an old entry cannot match a new sheet at
    // the same address, as a raw pointer would.
    QList<QPointer<VantMessageSheet>> seen;
};

// Quotes text for the shell. A single quote inside closes the quoting, adds an escaped quote and
// opens it again: it's becomes 'it'\''s'.
QString Sh(const QString& text) { return QStringLiteral("'") + QString(text).replace("'", "'\\''") + "'"; }

QString Run(const QString& command) { return QString::fromStdString(prototest::RunCommand(command.toStdString())); }

// The node id is derived as a hundred times the view id, so home (1) has node 100. Tests below
// rely on that number.
View MakeView(uint64_t id, const char* name, bool readOnly = false) {
    View v;
    v.view_id = id;
    v.node_id = id * 100;
    v.is_read_only = readOnly;
    v.name = name;
    return v;
}

// A running task as the session registry knows it, which is what greys a folder. The tasks in
// session_table are separate and feed checkDir() instead.
SessionInfo Registered(uint64_t id, uint64_t view, const char* path) {
    SessionInfo s;
    s.id = id;
    s.conn_id = kConn;
    s.view_id = view;
    s.remote_path = path;
    return s;
}

// The shares of the server: home (1), photo (2, read-only for the user),
// Music (3), Documents (4); photo holds 2014/trip, 2015, docs and a file.
const char kTree[] = R"("tree": {"2": {"/2014/trip": {"file_type": "dir"}, "/2015": {"file_type": "dir"},
                                      "/docs": {"file_type": "dir"}, "/a.txt": {"content": "x"}},
                                "1": {"/x": {"file_type": "dir"}}})";

// A server, a connection to it and a dialog on top. Members are destroyed in reverse order, so the
// dialog goes before the helper it uses, and the helper before the worker and the server.
struct Fixture {
    // Without certificates this returns early and leaves `server` null, so a test has to check
    // up() before anything else. `actions` is a JSON object that scripts the server's answers by
    // action name.
    explicit Fixture(int build, const std::string& actions = std::string()) : dialog(TreeDialogWithComputerName, nullptr) {
        const iotest::Certs* certs = iotest::TestCerts();
        if (certs == nullptr) return;
        // The scenario is JSON put together as text. The outer brace stays open here, so that the
        // actions can follow, and is closed where the server is made.
        std::string scenario = std::string(R"({"sessions": [")") + kSession + "\"], " + kTree;
        if (!actions.empty()) scenario += ", \"actions\": " + actions;
        server.reset(new StorageServer(scenario + "}", certs->self_cert, certs->self_key));
        // The entry needs the port, which is known only once the server has been made.
        entry = desktest::PinnedEntry(server->port(), kSession, certs->self_cert, build, kConn);
        serverInfo.conn_id = kConn;
        // Given out of display order on purpose of the check on sorting: the tree is expected to
        // show home first and the others by name.
        serverInfo.views = {MakeView(2, "photo", true), MakeView(1, "home"), MakeView(3, "Music"),
                            MakeView(4, "Documents")};
        // The manager is shared by the whole process. init() empties it again before the next test
        // or row.
        HBManager::getInstance()->addConnectionMember(entry);
        lister.startThread();
        helper.setFolderLister(&lister);
    }
    // The worker is joined here, before the members are destroyed, so it cannot run on into a
    // helper or server that is gone.
    ~Fixture() { lister.joinThread(); }
    bool up() const { return server && server->port() != 0; }
    // The helper gets its server, connection and check setting before initialize(), which builds
    // the tree from them. The check against stored sessions is off unless a test asks for it.
    void open(bool skipCheck = true) {
        helper.setServerInfo(serverInfo);
        helper.setConnectionEntry(entry);
        helper.skipConflictCheck = skipCheck;
        dialog.setHelper(&helper);
        dialog.initialize();
        // Null until this point: top() and startNewFolder() use it unchecked, so open() has to
        // come first.
        c = dialog.getContext();
        dialog.show();
    }
    // Opens the dialog and expands share `path`, as the user's first click.
    FileSystemTreeWidgetItem* openExpanded(const QString& path) {
        open();
        FileSystemTreeWidgetItem* share = top(path);
        if (share != nullptr) expand(share);
        return share;
    }
    // Looks a share up by its path, not its label, since the two differ: the path "home" is shown
    // as "Loftra (home)".
    FileSystemTreeWidgetItem* top(const QString& path) const {
        for (int i = 0; i < c->treeWidget->topLevelItemCount(); ++i) {
            auto* item = static_cast<FileSystemTreeWidgetItem*>(c->treeWidget->topLevelItem(i));
            if (item->path == path) return item;
        }
        return nullptr;
    }
    // Matches the shown name among the direct children. The checked cast passes over a row of
    // another type.
    static FileSystemTreeWidgetItem* child(QTreeWidgetItem* parent, const QString& name) {
        for (int i = 0; i < parent->childCount(); ++i) {
            auto* item = dynamic_cast<FileSystemTreeWidgetItem*>(parent->child(i));
            if (item != nullptr && item->text(0) == name) return item;
        }
        return nullptr;
    }
    // Takes in any child row, a placeholder too, so comparing with an exact list also proves that
    // the placeholder is gone.
    static QStringList names(QTreeWidgetItem* parent) {
        QStringList out;
        for (int i = 0; i < parent->childCount(); ++i) out << parent->child(i)->text(0);
        return out;
    }
    // Expanding an item that is already expanded does nothing in Qt, so a test that wants a second
    // listing has to collapse it first.
    void expand(QTreeWidgetItem* item) { item->setExpanded(true); }
    // The add-folder action on `parent`: the new row's name editor, or null.
    QLineEdit* startNewFolder(FileSystemTreeWidgetItem* parent) {
        c->treeWidget->setCurrentItem(parent);
        // Clicks the first button found in the chooser, which has to be the add-folder one.
        // Another button placed before it would break this helper.
        QTest::mouseClick(c->folderChooser->findChild<QPushButton*>(), Qt::LeftButton);
        if (c->editingItem == nullptr) return nullptr;
        return qobject_cast<QLineEdit*>(c->treeWidget->itemWidget(c->editingItem, 0));
    }
    // Types `name` into a new folder under `parent` and commits it.
    void newFolder(FileSystemTreeWidgetItem* parent, const QString& name) {
        QLineEdit* editor = startNewFolder(parent);
        // A failed check leaves just this helper. The calling test runs on, though it is already
        // marked as failed.
        QVERIFY(editor != nullptr);
        editor->setText(name);
        QTest::keyClick(editor, Qt::Key_Return);
        // The edit may end after the key press has returned, so this waits for it.
        QTRY_VERIFY(c->editingItem == nullptr);
    }
    // The recorded requests of one action. Tests use it to show what reached the server and also
    // that nothing did.
    QList<Json::Value> requests(const char* action) const {
        QList<Json::Value> out;
        for (const Json::Value& r : server->Requests())
            if (r["action"].asString() == action) out << r;
        return out;
    }

    // Held by pointer because it can be made only after the certificates and the scenario text are
    // ready.
    std::unique_ptr<StorageServer> server;
    ConnectionEntry entry;
    ServerInfo serverInfo;
    // The wizard's worker, as the wizard gives it.
    WizardManager lister;
    RemoteTreeHelper helper;
    VantTreeDialog dialog;
    VantTreeDialogContext* c = nullptr;
    // Answers the warnings and counts the busy sheets of the whole run.
    SheetWatcher sheets;
};

// An item with no foreground set gives an invalid colour, which differs from this grey, so it
// counts as not greyed.
bool Greyed(QTreeWidgetItem* item) { return item->data(0, Qt::ForegroundRole).value<QColor>() == QColor(200, 200, 200); }

}  // namespace

class RemoteTreeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Needed before the data functions run, since they build their expected texts with
        // LoadStr().
        StrTable::InitStrTable();
        QVERIFY(dbDir.isValid());
        dbPath = dbDir.filePath("sys.sqlite");
        // The helper reads this database in the process while sql() changes it through the sqlite3
        // tool, so both must use the same path. session_table has to exist after this, or the
        // DELETE in init() fails.
        QCOMPARE(SystemDB::initialize(ustring(dbPath.toUtf8().constData())), 0);
    }
    void cleanupTestCase() {
        // No pool thread left running into the leak check at exit.
        QThreadPool::globalInstance()->waitForDone();
        SystemDB::destroy();
    }
    void init() {
        desktest::FailOnAnyWarning();
        // Sessions registered by an earlier row would otherwise grey folders in the next one.
        HBManager::getInstance()->clearHBPools();
        sql("DELETE FROM session_table;");
    }

    void sharesByServerBuild_data();
    void sharesByServerBuild();
    void listsGreysAndRelists();
    void failedListingIsToldAndKeepsItsIndicator_data();
    void failedListingIsToldAndKeepsItsIndicator();
    void checkAgainstStoredSessions_data();
    void checkAgainstStoredSessions();
    void newFolder_data();
    void newFolder();
    void newFolderNameReachesServerInNfc();
    void escapeWhileNaming();
    void slashNeverReachesServer();
    void choiceIsHandedOn();

private:
    void sql(const QString& statement) {
        // Run() hands back text alone, so the exit status is appended to it. Errors are folded
        // into the same text and show up in the failure message.
        const QString out = Run("sqlite3 " + Sh(dbPath) + " " + Sh(statement) + " 2>&1; echo rc=$?");
        QVERIFY2(out.endsWith("rc=0\n"), qPrintable(out));
    }
    QTemporaryDir dbDir;
    QString dbPath;
};

void RemoteTreeTest::sharesByServerBuild_data() {
    QTest::addColumn<int>("build");
    // The two builds on either side of the limit: the test expects folders to be listed when the
    // build is above 4006.
    QTest::newRow("4006 lists no folders") << 4006;
    QTest::newRow("4007 lists folders") << 4007;
}

void RemoteTreeTest::sharesByServerBuild() {
    QFETCH(int, build);
    Fixture f(build);
    QVERIFY(f.up());
    // A registered task backs up all of Music: that share is greyed.
    HBManager::getInstance()->addSessionMember(Registered(1, 3, "/"));
    // A task below a share does not grey the share itself: photo is checked as not greyed in the
    // loop below.
    HBManager::getInstance()->addSessionMember(Registered(2, 2, "/2014"));
    f.open();

    QTreeWidget* tree = f.c->treeWidget;
    QStringList shown;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) shown << tree->topLevelItem(i)->text(0);
    QCOMPARE(shown, (QStringList{"Loftra (home)", "Documents", "Music", "photo (Read only)"}));
    QCOMPARE(f.top("home")->nodeId, 100u);
    QCOMPARE(f.top("photo")->viewId, 2u);

    const bool lists = build > 4006;
    for (const char* share : {"home", "photo", "Documents"}) {
        // The fake child is a placeholder that gives the share its expand indicator before
        // anything is listed. On 4006 there is none, so the share cannot be opened.
        QCOMPARE(f.top(share)->hasFakeChild, lists);
        QCOMPARE(f.top(share)->childCount(), lists ? 1 : 0);
        QCOMPARE(f.helper.canAddNewFolder(f.top(share)), lists);
        QVERIFY(!Greyed(f.top(share)));
    }
    FileSystemTreeWidgetItem* music = f.top("Music");
    QVERIFY(Greyed(music));
    QCOMPARE(music->toolTip(0), StrTable::LoadStr(163));
    // A greyed share has no placeholder even where the build can list, so nobody can browse into
    // it.
    QCOMPARE(music->childCount(), 0);
    QVERIFY(!f.helper.canAddNewFolder(music));
    QVERIFY(!f.helper.canAddNewFolder(nullptr));

    // The read-only text, broken into lines after the first blank 50
    // characters on.
    const QString tip = f.top("photo")->toolTip(0);
    QVERIFY(tip.contains('\n'));
    // With the breaks taken out the text must equal the table's, which proves that breaks are
    // added and no character is lost.
    QCOMPARE(QString(tip).remove('\n'), StrTable::LoadStr(92));
    // The last piece is left out, as it may be short. The others hold at least 50 characters and
    // end in the blank at which they were broken.
    for (const QString& line : tip.split('\n').mid(0, tip.count('\n'))) {
        QVERIFY2(line.size() >= 51 && line.back().isSpace(), qPrintable(line));
    }
    // The shares come from the server info alone; showing them costs no request.
    QVERIFY(f.server->Requests().empty());
}

void RemoteTreeTest::listsGreysAndRelists() {
    // Each listing answers after a while: the busy sheet stays up meanwhile.
    Fixture f(4350, R"({"list": {"delay": 0.4}})");
    QVERIFY(f.up());
    HBManager::getInstance()->addSessionMember(Registered(1, 2, "/2014"));
    FileSystemTreeWidgetItem* photo = f.openExpanded("photo");
    SheetWatcher& sheets = f.sheets;
    QCOMPARE(sheets.busySeen, 1);
    QVERIFY(sheets.warnings.isEmpty());
    // Folders only, sorted; the registered folder greyed and without indicator.
    QCOMPARE(Fixture::names(photo), (QStringList{"2014", "2015", "docs"}));
    QVERIFY(photo->isExpanded());
    FileSystemTreeWidgetItem* y2014 = Fixture::child(photo, "2014");
    QVERIFY(Greyed(y2014));
    // The server does have 2014/trip, but a folder that belongs to a task gets no placeholder and
    // so cannot be opened.
    QCOMPARE(y2014->childCount(), 0);
    // An item's path starts with the share's name, while the server is asked for the path inside
    // the share, here "/".
    QCOMPARE(y2014->path, QStringLiteral("photo/2014"));
    QCOMPARE(y2014->viewId, 2u);
    QVERIFY(y2014->readOnly);
    FileSystemTreeWidgetItem* y2015 = Fixture::child(photo, "2015");
    QVERIFY(!Greyed(y2015));
    // Listing photo does not look into its folders: 2015 keeps a placeholder, though it is empty,
    // until it is expanded itself.
    QVERIFY(y2015->hasFakeChild);
    QVERIFY(!Greyed(photo));
    const QList<Json::Value> lists = f.requests("list");
    QCOMPARE(lists.size(), 1);
    QCOMPARE(lists[0]["request"]["path"].asString(), std::string("/"));
    QVERIFY(lists[0]["request"]["list_dir_only"].asBool());
    QVERIFY(lists[0]["tls"].asBool());

    // An empty folder: collapsed, no indicator, no message.
    f.expand(y2015);
    QCOMPARE(sheets.busySeen, 2);
    QCOMPARE(y2015->childCount(), 0);
    QVERIFY(!y2015->isExpanded());
    QVERIFY(sheets.warnings.isEmpty());

    // Another client adds a folder: the next expansion adds it once.
    uint64_t made = 0;
    // Sent past the dialog, so the tree can learn of the folder only by listing again.
    QCOMPARE(ProHBUploadEmptyFolder(&made, f.entry, 2, "/2016"), 0);
    photo->setExpanded(false);
    f.expand(photo);
    QVERIFY(made != 0);
    // The new listing is merged into the rows already there: none is doubled and 2016 lands in its
    // sorted place.
    QCOMPARE(Fixture::names(photo), (QStringList{"2014", "2015", "2016", "docs"}));
    QVERIFY(sheets.warnings.isEmpty());
}

void RemoteTreeTest::failedListingIsToldAndKeepsItsIndicator_data() {
    QTest::addColumn<int>("serverCode");
    QTest::addColumn<QString>("told");
    // An error with code 0 still has to count as a failure. It is told with the general text and
    // ERR_SYSTEM in it.
    QTest::newRow("error without code") << 0 << StrTable::LoadStr(0).arg(ERR_SYSTEM);
    QTest::newRow("view missing") << 0x3001 << StrTable::LoadStr(226);
    QTest::newRow("session refused") << 0x1005 << StrTable::LoadStr(17);
    // A helper given no worker to list with: nothing asked of the server.
    QTest::newRow("no folder lister") << -1 << StrTable::LoadStr(0).arg(ERR_SYSTEM);
}

void RemoteTreeTest::failedListingIsToldAndKeepsItsIndicator() {
    QFETCH(int, serverCode);
    QFETCH(QString, told);
    const bool lister = serverCode >= 0;
    // The steps are used up in order: the first listing fails with the code, the second, an empty
    // step, is answered normally.
    Fixture f(4350, lister ? "{\"list\": [{\"error\": {\"code\": " + std::to_string(serverCode) +
                                 ", \"reason\": \"no\"}}, {}]}"
                           : std::string());
    QVERIFY(f.up());
    if (!lister) f.helper.setFolderLister(nullptr);
    FileSystemTreeWidgetItem* photo = f.openExpanded("photo");
    QCOMPARE(f.requests("list").size(), lister ? 1 : 0);
    SheetWatcher& sheets = f.sheets;
    QCOMPARE(sheets.warnings.size(), 1);
    QVERIFY2(sheets.warnings[0].contains(told), qPrintable(sheets.warnings[0]));
    // Not an empty folder: still collapsed with its indicator.
    QVERIFY(!photo->isExpanded());
    // This is where a failure differs from an empty folder, which loses its placeholder. Keeping
    // it is what allows another try.
    QVERIFY(photo->hasFakeChild);
    QCOMPARE(photo->childCount(), 1);
    // Expanding again asks again, and this time the folders come.
    f.helper.setFolderLister(&f.lister);
    f.expand(photo);
    QCOMPARE(Fixture::names(photo), (QStringList{"2014", "2015", "docs"}));
    QCOMPARE(sheets.warnings.size(), 1);
}

void RemoteTreeTest::checkAgainstStoredSessions_data() {
    QTest::addColumn<QString>("rows");
    QTest::addColumn<qulonglong>("view");
    QTest::addColumn<QString>("path");
    // In these rows 0 means no conflict, 1 an overlap with a task in the same view, and 5 a task
    // stored for the same share name under another view.
    QTest::addColumn<int>("expected");
    // The start of an INSERT for connection 4. Each row adds the share name, view id and stored
    // path, which ends in a slash.
    const QString row = "INSERT INTO session_table (conn_id, share_name, view_id, remote_path) VALUES (4, ";
    QTest::newRow("parent of a task folder") << row + "'photo', 2, '/docs/2014/');" << 2ull << "/docs" << 1;
    QTest::newRow("inside a task folder") << row + "'photo', 2, '/docs/');" << 2ull << "/docs/2014" << 1;
    QTest::newRow("share root with a task in it") << row + "'photo', 2, '/docs/');" << 2ull << "/" << 1;
    QTest::newRow("share of that name, other view") << row + "'photo', 9, '/docs/');" << 2ull << "/docs" << 5;
    // Again 5 through the other view: a task on the root "/" covers whatever folder is asked for.
    QTest::newRow("task on a share root") << row + "'photo', 9, '/');" << 2ull << "/docs/2014" << 5;
    QTest::newRow("longer share name") << row + "'photos', 7, '/docs/');" << 2ull << "/docs" << 0;
    // "/docs2/" starts with "/docs" but not with "/docs/", so the comparison has to include the
    // closing slash.
    QTest::newRow("sibling folder") << row + "'photo', 2, '/docs2/');" << 2ull << "/docs" << 0;
    QTest::newRow("other connection") << "INSERT INTO session_table (conn_id, share_name, view_id, remote_path) "
                                         "VALUES (5, 'photo', 2, '/docs/');"
                                      << 2ull << "/docs" << 0;
    // Wildcards of a LIKE pattern are plain characters of a folder name.
    QTest::newRow("underscore") << row + "'photo', 2, '/a_c/');" << 2ull << "/abc" << 0;
    QTest::newRow("percent") << row + "'photo', 2, '/a%/');" << 2ull << "/abc" << 0;
    // A percent sign still has to match itself: "/a%/x" lies inside the stored "/a%/".
    QTest::newRow("percent itself") << row + "'photo', 2, '/a%/');" << 2ull << "/a%/x" << 1;
}

void RemoteTreeTest::checkAgainstStoredSessions() {
    QFETCH(QString, rows);
    QFETCH(qulonglong, view);
    QFETCH(QString, path);
    QFETCH(int, expected);
    sql(rows);
    // No dialog or server is needed: checkDir() works from the connection id, the views and the
    // stored rows.
    RemoteTreeHelper helper;
    ConnectionEntry entry;
    entry.conn_info.conn_id = kConn;
    helper.setConnectionEntry(entry);
    ServerInfo info;
    info.conn_id = kConn;
    info.views = {MakeView(2, "photo"), MakeView(7, "photos")};
    helper.setServerInfo(info);
    QCOMPARE(helper.checkDir(view, ustring(path.toUtf8().constData())), expected);
    helper.skipConflictCheck = true;
    // With the check skipped the answer is 0 whatever is stored, also for the rows that gave 1 or
    // 5.
    QCOMPARE(helper.checkDir(view, ustring(path.toUtf8().constData())), 0);
}

void RemoteTreeTest::newFolder_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("uploadStep");
    QTest::addColumn<QString>("uploaded");  // path sent, empty for none
    QTest::addColumn<QString>("told");      // warning, empty for none
    QTest::addColumn<QString>("current");   // current item's name afterwards, empty for the share
    QTest::newRow("plain") << "New one" << "{}" << "/New one" << "" << "New one";
    // Dots and blanks are taken off the end in any mix until another character is met, so "Trip. .
    // " leaves "Trip".
    QTest::newRow("trailing dots and blanks") << "Trip. . " << "{}" << "/Trip" << "" << "Trip";
    // Nothing is left of this name after trimming. The new row goes away without a request and
    // without a warning, as in the next two rows.
    QTest::newRow("two blanks") << "  " << "{}" << "" << "" << "";
    QTest::newRow("three full stops") << "..." << "{}" << "" << "" << "";
    QTest::newRow("blank, stop, blank") << " . " << "{}" << "" << "" << "";
    QTest::newRow("refused by the global filter") << ".DS_Store" << "{}" << "" << StrTable::LoadStr(37) << "";
    // The name exists already: nothing is sent, and the existing row becomes the current one.
    QTest::newRow("same as a sibling") << "2015" << "{}" << "" << "" << "2015";
    // Names are compared with case, so DOCS is a new folder next to docs.
    QTest::newRow("sibling in another case") << "DOCS" << "{}" << "/DOCS" << "" << "DOCS";
    QTest::newRow("server refuses") << "Mine" << R"({"error": {"code": 12292, "reason": "ro"}})" << "/Mine"
                                    << StrTable::LoadStr(83) << "";
    // A reply without a node id is treated as a failure, though the server reported no error: the
    // user is warned and the row is removed.
    QTest::newRow("server gives no node id") << "Mine" << R"({"reply": {}})" << "/Mine" << StrTable::LoadStr(37)
                                             << "";
}

void RemoteTreeTest::newFolder() {
    QFETCH(QString, typed);
    QFETCH(QString, uploadStep);
    QFETCH(QString, uploaded);
    QFETCH(QString, told);
    QFETCH(QString, current);
    Fixture f(4350, "{\"upload\": " + uploadStep.toStdString() + "}");
    QVERIFY(f.up());
    FileSystemTreeWidgetItem* photo = f.openExpanded("photo");
    SheetWatcher& sheets = f.sheets;
    const QStringList before = Fixture::names(photo);
    f.newFolder(photo, typed);

    const QList<Json::Value> uploads = f.requests("upload");
    // A folder the server refuses was still sent once; only names stopped before that leave no
    // upload.
    QCOMPARE(uploads.size(), uploaded.isEmpty() ? 0 : 1);
    if (!uploaded.isEmpty()) {
        QCOMPARE(QString::fromStdString(uploads[0]["request"]["path"].asString()), uploaded);
        QCOMPARE(uploads[0]["request"]["view_id"].asUInt64(), 2u);
    }
    QCOMPARE(sheets.warnings.size(), told.isEmpty() ? 0 : 1);
    if (!told.isEmpty()) QVERIFY2(sheets.warnings[0].contains(told), qPrintable(sheets.warnings[0]));
    // Has to be cleared whichever way the naming ended, with a folder made or not.
    QVERIFY(!f.c->isNewItem);
    // Made means sent and not complained about. A name equal to a sibling's was not sent, so the
    // rows must be unchanged there.
    const bool made = !uploaded.isEmpty() && told.isEmpty();
    if (made) {
        FileSystemTreeWidgetItem* item = Fixture::child(photo, current);
        QVERIFY(item != nullptr);
        QCOMPARE(item->path, "photo/" + current);
        QCOMPARE(item->viewId, 2u);
        QVERIFY(item->nodeId != 0);
        // The row was editable just for naming; afterwards it must not open for editing again.
        QVERIFY(!(item->flags() & Qt::ItemIsEditable));
        QCOMPARE(Fixture::names(photo).size(), before.size() + 1);
    } else {
        QCOMPARE(Fixture::names(photo), before);
    }
    if (!current.isEmpty()) QCOMPARE(f.c->treeWidget->currentItem()->text(0), current);
}

void RemoteTreeTest::newFolderNameReachesServerInNfc() {
    Fixture f(4350);
    QVERIFY(f.up());
    FileSystemTreeWidgetItem* photo = f.openExpanded("photo");
    SheetWatcher& sheets = f.sheets;
    // An e followed by a combining acute accent, two code points that NFC joins into one.
    const QString decomposed = QStringLiteral("Cafe") + QChar(0x0301);
    f.newFolder(photo, decomposed);
    QVERIFY(sheets.warnings.isEmpty());
    const QList<Json::Value> uploads = f.requests("upload");
    QCOMPARE(uploads.size(), 1);
    // The expected form comes from the uconv tool, not from the code under test. printf adds no
    // newline, which would end up in the name.
    const QString nfc = Run("printf '%s' " + Sh(decomposed) + " | uconv -x any-nfc");
    // Empty output would mean that uconv did not run, and an unchanged name would make the
    // comparison below prove nothing.
    QVERIFY(!nfc.isEmpty() && nfc != decomposed);
    QCOMPARE(QString::fromStdString(uploads[0]["request"]["path"].asString()), "/" + nfc);
    QVERIFY(Fixture::child(photo, nfc) != nullptr);
}

void RemoteTreeTest::escapeWhileNaming() {
    Fixture f(4350);
    QVERIFY(f.up());
    FileSystemTreeWidgetItem* photo = f.openExpanded("photo");
    SheetWatcher& sheets = f.sheets;
    // 2015 is empty: the add-folder action lists it first, then names a row.
    FileSystemTreeWidgetItem* y2015 = Fixture::child(photo, "2015");
    QLineEdit* editor = f.startNewFolder(y2015);
    QVERIFY(editor != nullptr);
    QCOMPARE(f.c->editingItem->parent(), y2015);
    // The editor opens on a default name, so Escape drops a row that already has a usable one.
    QCOMPARE(f.c->editingItem->text(0), QStringLiteral("Loftra"));
    QTest::keyClick(editor, Qt::Key_Escape);
    QTRY_VERIFY(f.c->editingItem == nullptr);
    QVERIFY(!f.c->isNewItem);
    // The row leaves once the editor has ended its own edit.
    QTRY_COMPARE(y2015->childCount(), 0);
    // With its one row gone the folder is empty again and collapses, like an empty folder after a
    // listing.
    QVERIFY(!y2015->isExpanded());
    QVERIFY(f.requests("upload").isEmpty());
    QVERIFY(sheets.warnings.isEmpty());
}

void RemoteTreeTest::slashNeverReachesServer() {
    Fixture f(4350);
    QVERIFY(f.up());
    FileSystemTreeWidgetItem* photo = f.openExpanded("photo");
    SheetWatcher& sheets = f.sheets;
    // The editor refuses a slash; a name that has one by another way is
    // refused by the tree as well.
    QLineEdit* editor = f.startNewFolder(photo);
    QVERIFY(editor != nullptr);
    // Typed key by key, so the validator sees each character and drops the slash alone.
    QTest::keyClicks(editor, QStringLiteral("../x"));
    QCOMPARE(editor->text(), QStringLiteral("..x"));
    // With a validator in place QLineEdit does not report Return for text it rejects, so it is
    // removed to let the name get through to the tree.
    editor->setValidator(nullptr);
    editor->setText(QStringLiteral("../2014"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(sheets.warnings.size(), 1);
    QVERIFY(sheets.warnings[0].contains(StrTable::LoadStr(37)));
    QTRY_VERIFY(f.c->editingItem == nullptr);
    // The refused row is taken away after the editor has closed, hence the wait.
    QTRY_COMPARE(Fixture::names(photo), (QStringList{"2014", "2015", "docs"}));
    QVERIFY(f.requests("upload").isEmpty());
}

void RemoteTreeTest::choiceIsHandedOn() {
    Fixture f(4350);
    QVERIFY(f.up());
    sql("INSERT INTO session_table (conn_id, share_name, view_id, remote_path) VALUES (4, 'photo', 2, '/docs/');");
    // Opened with the check on, so the task stored above counts.
    f.open(false);
    // The fixture's watcher answers every sheet: a second one would race it.
    SheetWatcher& sheets = f.sheets;
    sheets.warnings.clear();
    // The name ends in a full stop and a blank, which must be gone when it is handed on.
    f.dialog.setPCName(QStringLiteral("Office PC. "));
    FileSystemTreeWidgetItem* photo = f.top("photo");
    f.expand(photo);
    QSignalSpy names(&f.helper, &RemoteTreeHelper::sigUpdatePCName);
    QSignalSpy chosen(&f.helper, &RemoteTreeHelper::sigUpdateServerSyncInfo);

    // The share holds a stored task: refused with its reason, nothing handed on.
    QCOMPARE(photo->checkResult, 1);
    QVERIFY(!f.helper.applyNewItem(&f.dialog, photo));
    QCOMPARE(sheets.warnings.size(), 1);
    QVERIFY(sheets.warnings[0].contains(StrTable::LoadStr(154)));
    // The task's own folder is refused just like the share above it.
    QVERIFY(!f.helper.applyNewItem(&f.dialog, Fixture::child(photo, "docs")));
    QCOMPARE(names.size(), 0);
    QCOMPARE(chosen.size(), 0);

    FileSystemTreeWidgetItem* y2014 = Fixture::child(photo, "2014");
    // A sibling of the task's folder is free, although the share that holds both is not.
    QCOMPARE(y2014->checkResult, 0);
    QVERIFY(f.helper.applyNewItem(&f.dialog, y2014));
    QCOMPARE(names.size(), 1);
    QCOMPARE(names[0][0].toString(), QStringLiteral("Office PC"));
    QCOMPARE(chosen.size(), 1);
    // The choice carries the path with the share's name, the path inside the share and the node
    // id, in this order.
    QCOMPARE(chosen[0][0].toString(), QStringLiteral("photo/2014"));
    QCOMPARE(chosen[0][1].toString(), QStringLiteral("/2014"));
    QCOMPARE(chosen[0][2].value<uint64_t>(), y2014->nodeId);

    // With the check off the share itself may be chosen.
    f.helper.skipConflictCheck = true;
    FileSystemTreeWidgetItem* home = f.top("home");
    QVERIFY(f.helper.applyNewItem(&f.dialog, home));
    QCOMPARE(chosen.size(), 2);
    QCOMPARE(chosen[1][0].toString(), QStringLiteral("home"));
    // A share chosen as a whole has "/" as its inner path, not an empty one.
    QCOMPARE(chosen[1][1].toString(), QStringLiteral("/"));
    QCOMPARE(chosen[1][2].value<uint64_t>(), 100u);
}

QTEST_MAIN(RemoteTreeTest)
#include "remote_tree_qtest.moc"
