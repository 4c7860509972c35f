// The explorer window against a controller stand-in that answers on the bus
// after a set delay: one loading sheet however many requests wait, replies
// the count no longer holds, the cross-fade of a time change, the folder
// history, sorting, the page after a filter reply, the download dialog's
// filter and an error ending the browse.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>

#include <functional>
#include <utility>

#include "DPIinfo.h"
#include "browse_fixture.h"
#include "desk_test.h"
#include "explorer.h"
#include "global-connecter.h"
#include "hb-manager.h"
#include "paging-bar.h"
#include "path-bar.h"
#include "restore-explorer.h"
#include "save_dialog.h"
#include "str-table.h"
#include "table-widget.h"
#include "task-queue-dialog.h"
#include "timeline-controls.h"
#include "timeline.h"
#include "vant-button.h"
#include "vant-icon-button.h"
#include "vant-message-sheet.h"
#include "version-dialog.h"

using browsetest::Node;

namespace {

// The root of the fixture's tree: folders A, B, C and two files.
ServerResponse RootReply(int total_count = 5) {
    ServerResponse r;
    r.path = QString();
    r.node_list = {Node("A", 10, true), Node("B", 11, true), Node("C", 12, true), Node("photo.jpg", 13, false, 2048),
                   Node("notes", 14, false, 10)};
    r.tree = {browsetest::Level("", "", 0, r.node_list)};
    r.total_count = total_count;
    return r;
}

// Answers the explorer's requests on the bus as the controller does, one
// reply per request after `delay_ms`. `before_reply` runs just before each
// reply is sent, while the window still waits for it.
class StandIn : public QObject {
public:
    explicit StandIn(int delay) : delay_ms(delay) {
        GlobalConnecter* bus = GlobalConnecter::getInstance();
        // A change of time lists the folder shown, at the new moment.
        auto date = [this] {
            later("date", [this] {
                ServerResponse r = RootReply();
                r.path = shown;
                emit GlobalConnecter::getInstance()->sigResponseDateTimeChangeForExplorer(r);
            });
        };
        connect(bus, &GlobalConnecter::sigInit, this, date);
        connect(bus, qOverload<QDateTime>(&GlobalConnecter::sigRequestDateTimeChange), this, date);
        connect(bus, &GlobalConnecter::sigRequestTimeScaleChange, this, date);
        connect(bus, &GlobalConnecter::sigDateSelect, this, date);
        auto path = [this](QString p, uint64_t id) {
            later("path " + p, [this, p, id] {
                shown = p;
                ServerResponse r = RootReply();
                r.tree.clear();
                r.path = p;
                r.node_id = id;
                emit GlobalConnecter::getInstance()->sigResponsePathChange(r);
            });
        };
        connect(bus, &GlobalConnecter::sigRequestPathChange, this, path);
        connect(bus, &GlobalConnecter::sigRequestPathChangeFromTable, this, path);
        auto filter = [this](const QString& what) {
            later(what, [this] {
                ServerResponse r = RootReply(filter_total);
                if (!filter_nodes.empty()) r.node_list = filter_nodes;
                emit GlobalConnecter::getInstance()->sigResponseFilterChange(r);
            });
        };
        connect(bus, &GlobalConnecter::sigRequestPagingChange, this,
                [filter](int from, int range) { filter(QStringLiteral("paging %1 %2").arg(from).arg(range)); });
        connect(bus, &GlobalConnecter::sigRequestSortTable, this,
                [filter](QString by, QString direction) { filter("sort " + by + " " + direction); });
        connect(bus, &GlobalConnecter::sigRequestShowRemovedNode, this,
                [filter](bool show) { filter(show ? "removed on" : "removed off"); });
        connect(bus, &GlobalConnecter::sigRequestFilterChange, this, [filter] { filter("filter"); });
        connect(bus, &GlobalConnecter::sigRequestSubfolderList, this, [this](QString p, uint64_t) {
            later("subfolders " + p, [p] {
                ServerResponse r;
                r.path = p;
                emit GlobalConnecter::getInstance()->sigResponseSubfolderRequest(r);
            });
        });
        connect(bus, &GlobalConnecter::sigRequestBrowseVersion, this, [this] {
            later("versions", [] {
                VersionDataList list;
                list.name = "photo.jpg";
                VersionData v;
                v.index = 1;
                v.size = 2048;
                v.mtime = 1500000000;
                list.version_list << v;
                emit GlobalConnecter::getInstance()->sigResponseBrowseVersionRequest(list);
            });
        });
    }

    int delay_ms;
    int filter_total = 5;
    decltype(ServerResponse::node_list) filter_nodes;  // the root's, when empty
    QStringList asked;
    std::function<void()> before_reply;
    QString shown;

private:
    void later(const QString& what, std::function<void()> reply) {
        asked << what;
        QTimer::singleShot(delay_ms, this, [this, reply] {
            if (before_reply) before_reply();
            reply();
        });
    }
};

// Counts the times a widget is shown.
class ShowCounter : public QObject {
public:
    explicit ShowCounter(QWidget* w) { w->installEventFilter(this); }
    int shows = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Show) ++shows;
        return false;
    }
};

QString SheetText(QWidget* sheet) {
    QStringList texts;
    for (QLabel* label : sheet->findChildren<QLabel*>()) {
        const QString text = QTextDocumentFragment::fromHtml(label->text()).toPlainText();
        if (label->isVisible() && !text.isEmpty()) texts << text;
    }
    return texts.join('|');
}

// Pixels of the window's stacked area that are not white, outside `hole`
// (the sheet's rectangle in window coordinates).
int NonWhiteAround(RestoreExplorer& w, const QRect& hole) {
    const QImage image = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal dpr = image.devicePixelRatio();
    const QRect area(w.stack()->mapTo(&w, QPoint(0, 0)), w.stack()->size());
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        for (int x = area.left(); x <= area.right(); x += 2) {
            if (hole.contains(x, y)) continue;
            if (image.pixel(qFloor(x * dpr), qFloor(y * dpr)) != qRgb(255, 255, 255)) ++count;
        }
    }
    return count;
}

// Pixels darker than the header's blue text in `area` of `widget` as the
// screen shows it (its window's backing store, not a fresh rendering).
int InkIn(QWidget* widget, const QRect& area) {
    const QRect on(widget->mapTo(widget->window(), area.topLeft()), area.size());
    const QImage image = widget->screen()
                             ->grabWindow(widget->window()->winId(), on.x(), on.y(), on.width(), on.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 140) ++count;
        }
    }
    return count;
}

// Shows the window and lets its first listing be answered.
void Open(RestoreExplorer& w) {
    w.showNormal();
    w.initialize();
    QTRY_COMPARE(w.pendingRequests(), 0);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
}

}  // namespace

class RestoreExplorerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        StrTable::InitStrTable();
        RegisterBusMetaTypes();
        RegisterExplorerMetaTypes();
        browsetest::Link(browsetest::kComputer);
    }
    void init() { desktest::FailOnAnyWarning(); }

    void windowHiddenAndRelaysItsClose();
    void windowFitsTheScreen();
    void quickRequestsShareOneSheet_data();
    void quickRequestsShareOneSheet();
    void staleRepliesLeaveTheCount_data();
    void staleRepliesLeaveTheCount();
    void timeChangeFades_data();
    void timeChangeFades();
    void timeChangesInARow_data();
    void timeChangesInARow();
    void historyBackAndForward();
    void historyAcrossTime_data();
    void historyAcrossTime();
    void headerSortsByKey_data();
    void headerSortsByKey();
    void pageAfterFilterReplies_data();
    void pageAfterFilterReplies();
    void downloadDialogOffersTheExtension_data();
    void downloadDialogOffersTheExtension();
    void downloadProposesANameNotAPath();
    void showDeletedAndMissingFolder();
    void errorEndsTheBrowse();
    void errorDuringTimeChangeDropsTheFade();
};

// The headless screen (800x600) is smaller than the window's design size
// (1200x700 at scale 1): the window and its smallest size fit the free
// area, and the time line's controls stay inside the window.
void RestoreExplorerTest::windowFitsTheScreen() {
    StandIn controller(0);
    RestoreExplorer w(nullptr);
    Open(w);
    const QRect free = w.screen()->availableGeometry();
    QVERIFY2(free.width() < static_cast<int>(1200 * DPIinfo::getInstance()->getDPI()), "the screen is not small");
    QVERIFY(w.width() <= free.width() && w.height() <= free.height());
    QVERIFY(w.minimumWidth() <= free.width() && w.minimumHeight() <= free.height());
    QVERIFY(w.minimumSize() != w.maximumSize());
    for (const QWidget* control : {static_cast<QWidget*>(w.timeLine()->scaleBar()), static_cast<QWidget*>(w.timeLine()->view())}) {
        const QRect place(control->mapTo(&w, QPoint(0, 0)), control->size());
        QVERIFY2(w.rect().contains(place), control->metaObject()->className());
    }
    w.close();
}

void RestoreExplorerTest::windowHiddenAndRelaysItsClose() {
    StandIn controller(0);
    QSignalSpy launch(GlobalConnecter::getInstance(), &GlobalConnecter::sigLaunchControlCenterDialog);
    RestoreExplorer w(nullptr);
    QVERIFY(!w.isVisible());
    QVERIFY(w.isWindow());
    QCOMPARE(w.windowTitle(), QStringLiteral("Loftra Backup"));
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(launch.count(), 0);

    Open(w);
    QCOMPARE(controller.asked, QStringList{"date"});
    QVERIFY(!w.loadingSheet()->isVisible());
    w.close();
    QVERIFY(!w.isVisible());
    QCOMPARE(launch.count(), 1);

    // Escape closes it the same way.
    w.showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::keyClick(&w, Qt::Key_Escape);
    QVERIFY(!w.isVisible());
    QCOMPARE(launch.count(), 2);
}

using Request = std::function<void()>;
Q_DECLARE_METATYPE(Request)

void RestoreExplorerTest::quickRequestsShareOneSheet_data() {
    QTest::addColumn<Request>("first");
    QTest::addColumn<Request>("second");
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    const Request page = [bus] { emit bus->sigRequestPagingChange(1000, 1000); };
    const Request sort = [bus] { emit bus->sigRequestSortTable("name", "asc"); };
    const Request folder = [bus] { emit bus->sigRequestPathChange("A", 10); };
    const Request subfolders = [bus] { emit bus->sigRequestSubfolderList("B", 11); };
    QTest::newRow("sort after a page change") << page << sort;
    QTest::newRow("sub-folders while a folder opens") << folder << subfolders;
}

// The second request comes while the first one's sheet runs; the sheet
// stays through the first answer and goes with the second.
void RestoreExplorerTest::quickRequestsShareOneSheet() {
    QFETCH(Request, first);
    QFETCH(Request, second);
    StandIn controller(0);
    RestoreExplorer w(nullptr);
    Open(w);
    ShowCounter shows(w.loadingSheet());
    controller.delay_ms = 150;
    QList<bool> shownAtReply;
    QList<int> pendingAtReply;
    controller.before_reply = [&] {
        shownAtReply << w.loadingSheet()->isVisible();
        pendingAtReply << w.pendingRequests();
    };
    QTimer::singleShot(20, second);
    first();  // returns when the sheet ends
    QCOMPARE(shownAtReply, (QList<bool>{true, true}));
    QCOMPARE(pendingAtReply, (QList<int>{2, 1}));
    QVERIFY(!w.loadingSheet()->isVisible());
    QCOMPARE(w.pendingRequests(), 0);
    QCOMPARE(shows.shows, 1);
}

void RestoreExplorerTest::staleRepliesLeaveTheCount_data() {
    QTest::addColumn<bool>("byError");
    QTest::newRow("answers to requests sent before an error") << true;
    QTest::newRow("answers to requests sent before the window opened again") << false;
}

// Two requests wait when the count is reset; their answers come later and
// must not take the count below zero, or the next request's sheet would
// stay up after its own answer.
void RestoreExplorerTest::staleRepliesLeaveTheCount() {
    QFETCH(bool, byError);
    StandIn controller(0);
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    RestoreExplorer w(nullptr);
    Open(w);
    controller.delay_ms = 400;
    QTimer::singleShot(20, [bus] { emit bus->sigRequestSortTable("name", "asc"); });
    QTimer::singleShot(40, [&] {
        if (byError) {
            QTimer::singleShot(50, [&] { w.errorSheet()->button(QMessageBox::Ok)->click(); });
            emit bus->sigRaiseError(-1, "Connection failed.");
        } else {
            w.close();
            w.showNormal();
            w.initialize();  // a listing of its own, answered after the stale ones
        }
    });
    emit bus->sigRequestPagingChange(0, 1000);
    // Every answer is in.
    QTRY_COMPARE_WITH_TIMEOUT(controller.asked.size(), 3 + (byError ? 0 : 1), 3000);
    QTest::qWait(600);
    QCOMPARE(w.pendingRequests(), 0);
    QVERIFY(!w.loadingSheet()->isVisible());

    // The next request shows the sheet and its one answer ends it.
    if (!w.isVisible()) w.showNormal();
    controller.delay_ms = 100;
    bool shownAtReply = false;
    controller.before_reply = [&] { shownAtReply = w.loadingSheet()->isVisible(); };
    emit bus->sigRequestShowRemovedNode(true);
    QVERIFY(shownAtReply);
    QVERIFY(!w.loadingSheet()->isVisible());
    QCOMPARE(w.pendingRequests(), 0);
}

void RestoreExplorerTest::timeChangeFades_data() {
    QTest::addColumn<int>("answerMs");
    QTest::addColumn<bool>("sheet");
    QTest::newRow("answered within the fade-out") << 100 << false;
    QTest::newRow("answered after the fade-out") << 900 << true;
}

void RestoreExplorerTest::timeChangeFades() {
    QFETCH(int, answerMs);
    QFETCH(bool, sheet);
    StandIn controller(0);
    RestoreExplorer w(nullptr);
    Open(w);
    ShowCounter sheetShows(w.loadingSheet());
    ShowCounter headerShows(w.explorer()->columnHeader());
    controller.delay_ms = answerMs;
    bool shownAtReply = false;
    QString textAtReply;
    int nonWhiteAtReply = -1;
    int pageAtReply = -1;
    controller.before_reply = [&] {
        shownAtReply = w.loadingSheet()->isVisible();
        pageAtReply = w.stack()->currentIndex();
        if (!shownAtReply) return;
        textAtReply = SheetText(w.loadingSheet());
        const QRect hole(w.loadingSheet()->mapTo(&w, QPoint(0, 0)), w.loadingSheet()->size());
        nonWhiteAtReply = NonWhiteAround(w, hole);
    };
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.timeLine()->view()->setFocus();
    QElapsedTimer clock;
    clock.start();
    emit GlobalConnecter::getInstance()->sigRequestDateTimeChange(QDateTime::currentDateTime());
    // The old view is a picture fading out.
    QCOMPARE(w.stack()->currentIndex(), 1);

    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w.explorer()->graphicsEffect());
    QTRY_VERIFY_WITH_TIMEOUT(w.stack()->currentIndex() == 0 && (effect = qobject_cast<QGraphicsOpacityEffect*>(
                                                                    w.explorer()->graphicsEffect())) != nullptr &&
                                 qFuzzyCompare(effect->opacity(), 1.0),
                             5000);
    // The view's page shows the header again once, and the end of the
    // fade-in repaints it once more, however soon the answer came.
    QTRY_COMPARE_WITH_TIMEOUT(headerShows.shows, 2, 2000);
    // The focus is back on the time line, and the header's names are on
    // the screen.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.timeLine()->view()));
    QHeaderView* header = w.explorer()->columnHeader();
    QTRY_VERIFY(InkIn(header, header->rect()) > 100);
    // A fade-in of 500 ms follows the later of the fade-out and the answer.
    QVERIFY(clock.elapsed() >= qMax(500, answerMs) + 400);
    QCOMPARE(w.pendingRequests(), 0);
    QCOMPARE(pageAtReply, 1);
    QCOMPARE(shownAtReply, sheet);
    QCOMPARE(sheetShows.shows, sheet ? 1 : 0);
    if (sheet) {
        QCOMPARE(textAtReply, QStringLiteral("Loading..."));
        // Opaque: nothing of the old view shows around the sheet.
        QCOMPARE(nonWhiteAtReply, 0);
    }
    QVERIFY(!w.loadingSheet()->isVisible());
    QTest::qWait(100);
    QCOMPARE(headerShows.shows, 2);
}

void RestoreExplorerTest::timeChangesInARow_data() {
    QTest::addColumn<int>("answerMs");
    QTest::newRow("each answered within its fade-out") << 50;
    QTest::newRow("each answered after the fades") << 700;
}

// Three steps on the time line 100 ms apart, each a change of its own: the
// view ends faded in, with no sheet and no request left counted.
void RestoreExplorerTest::timeChangesInARow() {
    QFETCH(int, answerMs);
    StandIn controller(0);
    RestoreExplorer w(nullptr);
    Open(w);
    controller.delay_ms = answerMs;
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    const QDateTime now = QDateTime::currentDateTime();
    for (int step = 1; step <= 3; ++step) {
        QTimer::singleShot(100 * step, [bus, now, step] { emit bus->sigRequestDateTimeChange(now.addDays(-step)); });
    }
    QTRY_COMPARE_WITH_TIMEOUT(controller.asked.size(), 4, 3000);
    QTRY_VERIFY_WITH_TIMEOUT(w.stack()->currentIndex() == 0 && !w.loadingSheet()->isVisible(), 5000);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w.explorer()->graphicsEffect());
    QVERIFY(effect != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(qFuzzyCompare(effect->opacity(), 1.0), 3000);
    // No fade left to end into a sheet.
    QTest::qWait(600);
    QCOMPARE(w.pendingRequests(), 0);
    QVERIFY(!w.loadingSheet()->isVisible());
    QCOMPARE(w.stack()->currentIndex(), 0);
    QVERIFY(qFuzzyCompare(effect->opacity(), 1.0));
}

void RestoreExplorerTest::historyBackAndForward() {
    StandIn controller(0);
    RestoreExplorer w(nullptr);
    Open(w);
    Explorer* view = w.explorer();
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    for (const char* folder : {"", "A", "B", "C"}) emit bus->sigRequestPathChange(folder, 1);
    QTRY_COMPARE(w.pendingRequests(), 0);
    QCOMPARE(view->historyPaths(), (QStringList{"", "A", "B", "C"}));
    QVERIFY(view->backButton()->isEnabled());
    QVERIFY(!view->forwardButton()->isEnabled());

    QTest::mouseClick(view->backButton(), Qt::LeftButton);
    QTest::mouseClick(view->backButton(), Qt::LeftButton);
    QTRY_COMPARE(w.pendingRequests(), 0);
    QCOMPARE(view->historyIndex(), 1);
    QVERIFY(view->forwardButton()->isEnabled());
    QCOMPARE(controller.asked.mid(controller.asked.size() - 2), (QStringList{"path B", "path A"}));

    // Back to the first entry: back off, forward still on.
    QTest::mouseClick(view->backButton(), Qt::LeftButton);
    QCOMPARE(view->historyIndex(), 0);
    QVERIFY(!view->backButton()->isEnabled());
    QVERIFY(view->forwardButton()->isEnabled());
    QTest::mouseClick(view->forwardButton(), Qt::LeftButton);
    QTRY_COMPARE(w.pendingRequests(), 0);
    QCOMPARE(view->historyPaths(), (QStringList{"", "A", "B", "C"}));

    // Another folder drops the two entries ahead.
    emit bus->sigRequestPathChange("B", 11);
    QTRY_COMPARE(w.pendingRequests(), 0);
    QCOMPARE(view->historyPaths(), (QStringList{"", "A", "B"}));
    QCOMPARE(view->historyIndex(), 2);
    QVERIFY(!view->forwardButton()->isEnabled());
    QVERIFY(view->backButton()->isEnabled());
}

void RestoreExplorerTest::historyAcrossTime_data() {
    QTest::addColumn<Request>("change");
    QTest::addColumn<bool>("kept");
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    const QDateTime then = QDateTime::currentDateTime().addDays(-1);
    QTest::newRow("time line moved") << Request([bus, then] { emit bus->sigRequestDateTimeChange(then); }) << true;
    QTest::newRow("scale changed") << Request([bus, then] { emit bus->sigRequestTimeScaleChange(then, 0, 1, 3600); })
                                   << true;
    QTest::newRow("calendar date") << Request([bus, then] { emit bus->sigDateSelect(then); }) << true;
    QTest::newRow("window closed") << Request([] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* w = qobject_cast<RestoreExplorer*>(top)) w->close();
        }
    }) << false;
}

// A change of time keeps the folder history (Back and Forward go on as
// before it); closing the window ends it.
void RestoreExplorerTest::historyAcrossTime() {
    QFETCH(Request, change);
    QFETCH(bool, kept);
    StandIn controller(0);
    RestoreExplorer w(nullptr);
    Open(w);
    Explorer* view = w.explorer();
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    for (const char* folder : {"", "A", "B"}) emit bus->sigRequestPathChange(folder, 1);
    QTest::mouseClick(view->backButton(), Qt::LeftButton);
    QTRY_COMPARE(w.pendingRequests(), 0);
    QVERIFY(view->backButton()->isEnabled() && view->forwardButton()->isEnabled());

    change();
    QTRY_COMPARE_WITH_TIMEOUT(w.pendingRequests(), 0, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(w.stack()->currentIndex(), 0, 3000);
    QCOMPARE(view->historyPaths(), kept ? (QStringList{"", "A", "B"}) : QStringList());
    QCOMPARE(view->historyIndex(), kept ? 1 : -1);
    QCOMPARE(view->backButton()->isEnabled(), kept);
    QCOMPARE(view->forwardButton()->isEnabled(), kept);
    if (!kept) return;
    QTest::mouseClick(view->backButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.pendingRequests(), 0, 3000);
    QCOMPARE(controller.asked.last(), QStringLiteral("path "));
    QCOMPARE(view->historyIndex(), 0);
}

void RestoreExplorerTest::headerSortsByKey_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("key");
    QTest::newRow("Name") << 0 << "name";
    QTest::newRow("Size") << 1 << "v_file_size";
    QTest::newRow("Type") << 2 << "file_type";
    QTest::newRow("Modified Date") << 3 << "mtime";
}

void RestoreExplorerTest::headerSortsByKey() {
    QFETCH(int, column);
    QFETCH(QString, key);
    StandIn controller(0);
    RestoreExplorer w(nullptr);
    Open(w);
    QHeaderView* header = w.explorer()->columnHeader();
    QSignalSpy sorts(GlobalConnecter::getInstance(), &GlobalConnecter::sigRequestSortTable);
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(sorts.count(), 2);
    QCOMPARE(sorts.at(0), (QList<QVariant>{key, "asc"}));
    QCOMPARE(sorts.at(1), (QList<QVariant>{key, "desc"}));
    QVERIFY(header->isSortIndicatorShown());
    QCOMPARE(w.pendingRequests(), 0);

    // A change of time takes the indicator away.
    emit GlobalConnecter::getInstance()->sigResponseResetTableSortIndicator();
    QVERIFY(!header->isSortIndicatorShown());
}

void RestoreExplorerTest::pageAfterFilterReplies_data() {
    QTest::addColumn<Request>("request");
    QTest::addColumn<int>("page");
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    QTest::newRow("filter: first page") << Request([bus] {
        FilterStatus f;
        emit bus->sigRequestFilterChange(&f);
    }) << 1;
    QTest::newRow("show deleted: first page") << Request([] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* w = qobject_cast<RestoreExplorer*>(top)) w->explorer()->showRemovedButton()->click();
        }
    }) << 1;
    QTest::newRow("sorting: same page") << Request([bus] { emit bus->sigRequestSortTable("mtime", "asc"); }) << 4;
    QTest::newRow("page of the paging bar kept") << Request([bus] { emit bus->sigRequestPagingChange(3000, 1000); })
                                                 << 4;
}

// Page 4 of 5000 matches; the reply has fewer. The bar shows the page the
// controller listed, and moving to it asks for nothing more.
void RestoreExplorerTest::pageAfterFilterReplies() {
    QFETCH(Request, request);
    QFETCH(int, page);
    StandIn controller(0);
    RestoreExplorer w(nullptr);
    Open(w);
    Explorer* view = w.explorer();
    view->pagingBar()->setItemCount(5000);
    view->pagingBar()->setPage(4);
    controller.filter_total = 3500;
    QSignalSpy paging(GlobalConnecter::getInstance(), &GlobalConnecter::sigRequestPagingChange);
    const int asked = controller.asked.size();
    request();
    QTRY_COMPARE(w.pendingRequests(), 0);
    QCOMPARE(controller.asked.size(), asked + 1);
    QCOMPARE(view->pagingModel()->nowPage(), page);
    QCOMPARE(view->pagingModel()->itemCount(), 3500);
    QCOMPARE(paging.count(), controller.asked.last().startsWith("paging") ? 1 : 0);

    // The next filter reply after a paging one starts from page 1 again: the
    // replies are matched to their requests in order.
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    view->pagingBar()->setPage(3);
    controller.delay_ms = 100;
    QTimer::singleShot(10, [bus] {
        FilterStatus f;
        emit bus->sigRequestFilterChange(&f);
    });
    emit bus->sigRequestPagingChange(2000, 1000);
    QTRY_COMPARE(w.pendingRequests(), 0);
    QCOMPARE(view->pagingModel()->nowPage(), 1);
}

void RestoreExplorerTest::downloadDialogOffersTheExtension_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("accept");
    QTest::newRow("photo.jpg saved") << 3 << "*.jpg" << "jpg" << true;
    QTest::newRow("photo.jpg cancelled") << 3 << "*.jpg" << "jpg" << false;
    QTest::newRow("no dot") << 4 << "All Files (*)" << "" << true;
}

void RestoreExplorerTest::downloadDialogOffersTheExtension() {
    QFETCH(int, row);
    QFETCH(QString, filter);
    QFETCH(QString, suffix);
    QFETCH(bool, accept);
    StandIn controller(0);
    RestoreExplorer w(nullptr);
    Open(w);
    TableWidget* table = w.explorer()->tableWidget();
    QCOMPARE(table->rowCount(), 5);
    table->selectRow(row);
    QVERIFY(w.explorer()->downloadButton()->isEnabled());
    QSignalSpy downloads(GlobalConnecter::getInstance(), &GlobalConnecter::sigRequestDownload);
    QSignalSpy taskList(GlobalConnecter::getInstance(), &GlobalConnecter::sigShowTaskQueue);
    QTemporaryDir dir;
    const QString name = dir.filePath("saved");
    QStringList filters;
    QString defaultSuffix;
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        poll.stop();
        filters = dialog->nameFilters();
        defaultSuffix = dialog->defaultSuffix();
        if (!accept) {
            dialog->reject();
            return;
        }
        savedialog::SaveAs(dialog, name);
    });
    poll.start(20);
    w.explorer()->downloadButton()->click();
    QCOMPARE(filters, QStringList{filter});
    QCOMPARE(defaultSuffix, suffix);
    QCOMPARE(downloads.count(), accept ? 1 : 0);
    QCOMPARE(taskList.count(), accept ? 1 : 0);
    if (accept) {
        QCOMPARE(downloads.at(0).at(0).toString(), suffix.isEmpty() ? name : name + "." + suffix);
        const auto nodes = downloads.at(0).at(1).value<std::vector<Loftra::Node>>();
        QCOMPARE(nodes.size(), size_t{1});
        QCOMPARE(nodes.front().node_id, uint64_t(13 + row - 3));
        QVERIFY(w.taskQueueDialog()->isVisible());
        w.taskQueueDialog()->hide();
    }
}

// A server's name is only ever a name in the folder the dialog shows: the
// item's folder on this disk when there is one, else home.
void RestoreExplorerTest::downloadProposesANameNotAPath() {
    StandIn controller(0);
    RestoreExplorer w(nullptr);
    Open(w);
    const std::vector<Loftra::Node> climbing = {Node("../../etc/passwd", 20, false, 10)};
    controller.filter_total = 1;
    controller.filter_nodes = climbing;
    FilterStatus f;
    emit GlobalConnecter::getInstance()->sigRequestFilterChange(&f);
    TableWidget* table = w.explorer()->tableWidget();
    QTRY_COMPARE(table->rowCount(), 1);
    // The folder the dialog shows and the file it proposes, the dialog
    // cancelled.
    const auto ask = [&] {
        table->selectRow(0);
        QString shown, proposed;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            poll.stop();
            shown = dialog->directory().absolutePath();
            proposed = dialog->selectedFiles().value(0);
            dialog->reject();
        });
        poll.start(20);
        w.explorer()->downloadButton()->click();
        return std::make_pair(shown, proposed);
    };
    // At the root, and no earlier save's folder is left: the home folder,
    // not the one the name climbed to.
    QCOMPARE(ask(), std::make_pair(QDir::homePath(), QDir::homePath() + "/passwd"));

    // At a folder this disk has (the path bar names it below "/"): there.
    QTemporaryDir here;
    QVERIFY(here.isValid());
    const QString folder = QFileInfo(here.path()).canonicalFilePath();
    // A new point in time whose tree holds each level down to the folder,
    // then the folder's page.
    ServerResponse at = browsetest::Page(climbing, folder.mid(1));
    const QStringList parts = folder.mid(1).split(QLatin1Char('/'));
    for (int i = 0; i <= parts.size(); ++i) {
        const QByteArray name = i == 0 ? QByteArray() : parts[i - 1].toUtf8();
        const QByteArray path = parts.mid(0, i).join(QLatin1Char('/')).toUtf8();
        std::vector<Loftra::Node> below;
        if (i < parts.size()) below.push_back(Node(parts[i].toUtf8().constData(), 30 + i + 1, true));
        at.tree.push_back(browsetest::Level(name.constData(), path.constData(), 30 + i, below));
    }
    emit GlobalConnecter::getInstance()->sigResponseDateTimeChangeForExplorer(at);
    emit GlobalConnecter::getInstance()->sigResponsePathChange(browsetest::Page(climbing, folder.mid(1)));
    QTRY_COMPARE(w.explorer()->pathBar()->getFullPath(), folder.mid(1));
    QTRY_COMPARE(table->rowCount(), 1);
    QCOMPARE(ask(), std::make_pair(folder, folder + "/passwd"));
}

// The show-deleted toggle says what its next click does and asks the
// controller each time; the missing-folder sheet follows the bus.
void RestoreExplorerTest::showDeletedAndMissingFolder() {
    StandIn controller(0);
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    RestoreExplorer w(nullptr);
    Open(w);
    Explorer* view = w.explorer();
    QCOMPARE(view->showRemovedButton()->toolTip(), QStringLiteral("Show deleted files"));
    view->showRemovedButton()->click();
    QCOMPARE(view->showRemovedButton()->toolTip(), QStringLiteral("Hide deleted files"));
    view->showRemovedButton()->click();
    QCOMPARE(view->showRemovedButton()->toolTip(), QStringLiteral("Show deleted files"));
    QCOMPARE(controller.asked.mid(1), (QStringList{"removed on", "removed off"}));

    emit bus->sigRequestNoSuchDirectoryMask("This folder does not exist.");
    QVERIFY(view->missingFolderSheet()->isVisible());
    QCOMPARE(SheetText(view->missingFolderSheet()), QStringLiteral("This folder does not exist."));
    QCOMPARE(view->missingFolderSheet()->parentWidget(), view->tableWidget());
    emit bus->sigRequestUnmaskNoSuchDirectory();
    QVERIFY(!view->missingFolderSheet()->isVisible());
}

void RestoreExplorerTest::errorEndsTheBrowse() {
    StandIn controller(0);
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    QSignalSpy launch(bus, &GlobalConnecter::sigLaunchControlCenterDialog);
    RestoreExplorer w(nullptr);
    Open(w);
    w.explorer()->tableWidget()->selectRow(3);
    w.explorer()->versionsButton()->click();
    QVERIFY(w.versionDialog() != nullptr);
    QTRY_VERIFY(w.versionDialog()->isVisible());
    QCOMPARE(w.versionDialog()->versionTable()->rowCount(), 1);
    emit bus->sigShowTaskQueue();
    QVERIFY(w.taskQueueDialog()->isVisible());
    QCOMPARE(launch.count(), 0);

    const QString message = "Connection failed. Please check your network settings and try again.";
    bool dialogsHidden = false;
    QString shown;
    QTimer::singleShot(50, [&] {
        dialogsHidden = !w.versionDialog()->isVisible() && !w.taskQueueDialog()->isVisible();
        shown = SheetText(w.errorSheet());
        // Further requests and errors wait for OK without a second sheet.
        emit bus->sigRequestPagingChange(0, 1000);
        emit bus->sigRaiseError(-1, "second");
        QVERIFY(w.isVisible());
        w.errorSheet()->button(QMessageBox::Ok)->click();
    });
    emit bus->sigRaiseError(-1, message);
    QVERIFY(dialogsHidden);
    QVERIFY2(shown.contains(message), qPrintable(shown));
    QVERIFY(!w.isVisible());
    QVERIFY(w.errorSheet() == nullptr);
    QCOMPARE(launch.count(), 1);
    QTest::qWait(50);
    QCOMPARE(w.pendingRequests(), 0);
}

// The fade-out of a time change ends after the error's OK: no loading sheet
// is left running on the hidden window, and the next opening starts from the
// browse view.
void RestoreExplorerTest::errorDuringTimeChangeDropsTheFade() {
    StandIn controller(0);
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    RestoreExplorer w(nullptr);
    Open(w);
    ShowCounter sheetShows(w.loadingSheet());
    controller.delay_ms = 1500;
    emit bus->sigRequestDateTimeChange(QDateTime::currentDateTime());
    QTimer::singleShot(50, [&] { w.errorSheet()->button(QMessageBox::Ok)->click(); });
    emit bus->sigRaiseError(-1, "Connection failed.");
    QVERIFY(!w.isVisible());
    QCOMPARE(w.stack()->currentIndex(), 0);
    QTest::qWait(700);
    QCOMPARE(sheetShows.shows, 0);
    QCOMPARE(w.pendingRequests(), 0);

    Open(w);
    QTRY_COMPARE_WITH_TIMEOUT(controller.asked.size(), 3, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(w.pendingRequests(), 0, 3000);
    QVERIFY(!w.loadingSheet()->isVisible());
    QCOMPARE(w.stack()->currentIndex(), 0);
}

QTEST_MAIN(RestoreExplorerTest)
#include "restore_explorer_qtest.moc"
