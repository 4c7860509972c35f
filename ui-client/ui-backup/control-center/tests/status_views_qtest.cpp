// The status window's headline and activity table against the process-wide
// models they read: the overall code, the transfer set, the registry's
// errors and the history database (a real SQLite file, its time checked
// against date(1)). Headline: the view of each code, the rate, the last
// upload, the error texts, the eliding of long names and the escaping of
// names that look like markup. Table: the transfer rows while backing up,
// the 50-row stop, locked rows on top, paths shown once, the progress cell,
// and Tab leaving the table.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QProcess>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <algorithm>
#include <mutex>
#include <set>

#include "DPIinfo.h"
#include "HistoryDB.h"
#include "SystemDB.h"
#include "desk_test.h"
#include "global-connecter.h"
#include "hb-manager.h"
#include "main-status-widget.h"
#include "queue-table.h"
#include "str-table.h"
#include "system-info-manager.h"
#include "vant-button.h"

namespace {

using HeadlineView = MainStatusWidget::View;

// The code is written under the lock that guards it. Setting it redraws nothing: a headline shows
// the new code after its next updateStatus(), a table after its next updateRecentActivities().
void SetStatus(int code) {
    SystemInfoManager* info = SystemInfoManager::getInstance();
    std::lock_guard<std::mutex> lock(info->m_status_lock);
    info->m_system_status = code;
}

// Shares m_status_lock with the overall code. init() does not reset this flag, so a test that sets
// it relies on cleanup() to clear it again.
void SetProxyFailed(bool failed) {
    SystemInfoManager* info = SystemInfoManager::getInstance();
    std::lock_guard<std::mutex> lock(info->m_status_lock);
    info->m_proxy_failed = failed;
}

// The count has a lock of its own, m_count_lock, apart from the one that guards the status code
// and the proxy flag.
void SetProcessingCount(int count) {
    SystemInfoManager* info = SystemInfoManager::getInstance();
    std::lock_guard<std::mutex> lock(info->m_count_lock);
    info->m_processing_count = count;
}

// Rows are written as brace lists in the order of these fields, so {11, "/a.txt", 0, 100, 0} is
// session 11, no rate, 100 bytes in total, 0 per cent. Inserting or reordering a field changes the
// meaning of those rows, while trailing fields left out keep the defaults given here.
struct Transfer {
    uint64_t session = 1;
    QString path;
    // In bytes per second; the headline adds up the rates of the running transfers.
    double rate = 0;
    uint64_t total = 0;
    // On a scale of 0 to 100. Zero is a case of its own: the table then says "Preparing" and
    // leaves the progress cell empty.
    double percent = 0;
};

// Replaces the whole transfer list, so an empty vector clears it. The entries pass through a
// std::set, which means the order of the vector is lost: readers see the order of process_file_t's
// own comparison, and entries that compare equal become one.
void SetTransfers(const QVector<Transfer>& transfers) {
    std::set<WorkerInfoManager::process_file_t> set;
    for (const Transfer& t : transfers) {
        WorkerInfoManager::process_file_t f;
        f.session_id = t.session;
        f.path = ustring(t.path.toUtf8().constData());
        f.bit_rate = t.rate;
        f.total_bytes = t.total;
        f.progress = t.percent;
        set.insert(f);
    }
    SystemInfoManager::getWorkerInfoList()->replace(set);
}

// Renders the rich text as a reader would see it: tags vanish, entities are decoded and line
// breaks become "\n". Since a stray tag would vanish too, tests about markup also look at the raw
// HTML.
QString Plain(const QString& html) {
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText();
}

// The null check makes an id without a picture fail, instead of leaving the result to a comparison
// of two empty images.
bool ShowsImage(QLabel* label, int id) {
    const QPixmap want = DPIinfo::getInstance()->getScaledPixmap(id);
    return !want.isNull() && desktest::SamePicture(label->pixmap().toImage(), want.toImage());
}

// Takes the font by value, so the label's own font stays as it was. Names are drawn bold and have
// to be measured that way.
QFont Bold(QFont f) {
    f.setWeight(QFont::Bold);
    return f;
}

// Rows as "path|state|progress".
QStringList Rows(QTableWidget* t) {
    // QTableWidget::item() returns null for a cell that was never given an item, so this needs an
    // item in each of the three columns, even where the text is empty.
    QStringList rows;
    for (int r = 0; r < t->rowCount(); ++r) {
        rows << t->item(r, 0)->text() + "|" + t->item(r, 1)->text() + "|" + t->item(r, 2)->text();
    }
    return rows;
}

// Only path and type are set; the other fields of the item keep their defaults.
FileEventItem Item(const QString& path, int type) {
    FileEventItem item;
    item.path = path;
    item.type = type;
    return item;
}

}  // namespace

// Lets the type be a column of a data table and be read back with QFETCH. The macro has to stand
// at global scope and before the first use of the type, hence its place between the helpers and
// the test class.
Q_DECLARE_METATYPE(HeadlineView)
Q_DECLARE_METATYPE(QVector<Transfer>)

class StatusViewsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: this one and cleanupTestCase() run once around the whole
    // run, init() and cleanup() around each row of data, and a slot ending in _data fills the
    // table for the test of the same name.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void viewOfEachCode_data();
    void viewOfEachCode();
    void progressLines_data();
    void progressLines();
    void lastUploadTime();
    void errorDescription_data();
    void errorDescription();
    void proxyNotice_data();
    void proxyNotice();
    void failedFile_data();
    void failedFile();
    void buttonsReachTheBus();

    void activityRows_data();
    void activityRows();
    void fiftyRowStop_data();
    void fiftyRowStop();
    void tabLeavesTheTable();

private:
    // Connection 1 with error `conn_error`, its sessions 11, 12, ... with
    // `session_errors`, each in folder /home/u/S<id>.
    void registerServer(int conn_error, const QVector<int>& session_errors);

    // Holds both database files. It goes with the test object, thus after cleanupTestCase() has
    // called destroy() on the two databases.
    QTemporaryDir dir_;
};

// A failed check here makes Qt Test skip the tests. The string table is filled before the first
// widget is built, because the tests compare the widgets' texts literally.
void StatusViewsTest::initTestCase() {
    QVERIFY(dir_.isValid());
    StrTable::InitStrTable();
    RegisterBusMetaTypes();
    QCOMPARE(SystemDB::initialize(ustring((dir_.path() + "/sys.sqlite").toStdString())), 0);
    QCOMPARE(HistoryDB::getInstance()->initialize(ustring((dir_.path() + "/history.sqlite").toStdString())), 0);
}

void StatusViewsTest::cleanupTestCase() {
    HistoryDB::getInstance()->destroy();
    SystemDB::destroy();
}

// The models are process-wide, so what one row leaves in them would show up in the next. The
// history is emptied as well: lastUploadTime() adds entries, while viewOfEachCode() expects "--"
// for a history without any.
void StatusViewsTest::init() {
    desktest::FailOnAnyWarning();
    HBManager::getInstance()->clearHBPools();
    QCOMPARE(HistoryDB::getInstance()->clearEntries(), 0);
    SetStatus(0);
    SetProcessingCount(0);
    SetTransfers({});
}

// Runs after a failed row too. That matters for the proxy flag: a proxyNotice() row that stops at
// an early check never reaches its own reset, and init() does not do it either.
void StatusViewsTest::cleanup() {
    SetProxyFailed(false);
    HBManager::getInstance()->clearHBPools();
    SetTransfers({});
    SetStatus(0);
}

// An error of 0 means none. The connection is added before its error is set, and each session
// before its own. With {-5, -3}, session 11 gets -5 and session 12 gets -3.
void StatusViewsTest::registerServer(int conn_error, const QVector<int>& session_errors) {
    HBManager* hb = HBManager::getInstance();
    ConnectionEntry entry;
    entry.conn_info.conn_id = 1;
    hb->addConnectionMember(entry);
    hb->setConnectionError(1, static_cast<ConnectionError>(conn_error));
    for (int i = 0; i < session_errors.size(); ++i) {
        SessionInfo info;
        info.id = 11 + i;
        info.conn_id = 1;
        // The table puts this folder before a transfer's path: "/a.txt" in session 11 is shown as
        // "/home/u/S11/a.txt".
        info.sync_folder = ustring(QStringLiteral("/home/u/S%1").arg(info.id).toUtf8().constData());
        hb->addSessionMember(info);
        hb->setSessionError(info.id, static_cast<SessionError>(session_errors[i]));
    }
}

// The column "before" is the code shown first. Except for the two -26 rows, it leads to a view
// other than the expected one, so a refresh that did nothing would fail: the row for 0 starts from
// 2, which is Paused.
void StatusViewsTest::viewOfEachCode_data() {
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("code");
    QTest::addColumn<HeadlineView>("view");
    QTest::addColumn<int>("image");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("pauseMode");
    const QString paused = "Paused", pause = "Pause", resume = "Resume";
    // Code -26 has no view of its own. Two rows with different starting codes show that the former
    // view, button and image stay, rather than one fixed view being chosen.
    QTest::newRow("-26 keeps paused") << 2 << -26 << HeadlineView::Paused << 21 << paused << "#78828C" << resume << false;
    QTest::newRow("-26 keeps backing up")
        << 4 << -26 << HeadlineView::BackingUp << 19 << "Backing up..." << "#0086E5" << pause << true;
    QTest::newRow("-1") << 0 << -1 << HeadlineView::Connecting << 23 << "Connecting" << "#0086E5" << pause << true;
    QTest::newRow("0") << 2 << 0 << HeadlineView::UpToDate << 20 << "Backup completed." << "#1CA600" << pause << true;
    QTest::newRow("3") << 2 << 3 << HeadlineView::UpToDate << 20 << "Backup completed." << "#1CA600" << pause << true;
    QTest::newRow("1") << 0 << 1 << HeadlineView::Paused << 21 << paused << "#78828C" << resume << false;
    QTest::newRow("2") << 0 << 2 << HeadlineView::Paused << 21 << paused << "#78828C" << resume << false;
    QTest::newRow("5") << 0 << 5 << HeadlineView::Paused << 21 << paused << "#78828C" << resume << false;
    QTest::newRow("4") << 0 << 4 << HeadlineView::BackingUp << 19 << "Backing up..." << "#0086E5" << pause << true;
    QTest::newRow("6") << 0 << 6 << HeadlineView::Error << 22 << "Error" << "#FA4B4B" << resume << false;
    QTest::newRow("-2") << 0 << -2 << HeadlineView::Error << 22 << "Error" << "#FA4B4B" << resume << false;
}

void StatusViewsTest::viewOfEachCode() {
    QFETCH(int, before);
    QFETCH(int, code);
    QFETCH(HeadlineView, view);
    QFETCH(int, image);
    QFETCH(QString, title);
    QFETCH(QString, colour);
    QFETCH(QString, button);
    QFETCH(bool, pauseMode);

    MainStatusWidget w(nullptr);
    QCOMPARE(w.view(), HeadlineView::UpToDate);  // a new headline
    // Both codes go through the same widget, since the view it already has decides what -26 shows.
    SetStatus(before);
    w.updateStatus();
    SetStatus(code);
    w.updateStatus();
    QCOMPARE(w.view(), view);
    QVERIFY(ShowsImage(w.iconLabel(), image));
    QCOMPARE(Plain(w.titleLabel()->text()), title);
    QVERIFY2(w.titleLabel()->styleSheet().contains("color: " + colour + ";"), qPrintable(w.titleLabel()->styleSheet()));
    QCOMPARE(w.pauseButton()->text(), button);
    // pauseMode() is true exactly where the button reads "Pause", also in the up-to-date and
    // connecting views.
    QCOMPARE(w.pauseMode(), pauseMode);
    // init() emptied the history, so these three views have no time to show.
    if (view == HeadlineView::UpToDate || view == HeadlineView::Paused || view == HeadlineView::Connecting) {
        QCOMPARE(Plain(w.detailLabel()->text()), QStringLiteral("Last uploaded:\n--"));
    }
    if (view == HeadlineView::Error) {
        // Nothing registered.
        QCOMPARE(Plain(w.detailLabel()->text()), QStringLiteral("Status abnormal"));
        // The tool tip carries the error text as well, as the label may have to cut it.
        QCOMPARE(w.detailLabel()->toolTip(), QStringLiteral("Status abnormal"));
    }
}

void StatusViewsTest::progressLines_data() {
    QTest::addColumn<QVector<Transfer>>("transfers");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");  // the name shown after "Backing up "
    const QString proc = "Processing 7 file(s)...";
    QTest::newRow("no transfer") << QVector<Transfer>{} << proc << QString();
    // The rate appears only once the sum is high enough: 10.99 bytes per second is still left out,
    // while the 11 of the next row is shown.
    QTest::newRow("10.99 B/s") << QVector<Transfer>{{1, "/d/a.txt", 10.99}} << proc << "a.txt";
    // Neither rate reaches 11 alone, but 5 + 6 does, so the sum is what counts. The name is that
    // of the first transfer in the set's order, a.txt, although b.txt is listed first here.
    QTest::newRow("11 B/s, two") << QVector<Transfer>{{1, "/d/b.txt", 5}, {1, "/d/a.txt", 6}}
                                 << proc + "(11 Bytes/s)" << "a.txt";
    // 1000 + 500 = 1500 bytes per second, and 1500 / 1024 = 1.46 KB. Session 1 comes before
    // session 2 although "/a.txt" would sort before "/z/first.bin": the session id is compared
    // before the path.
    QTest::newRow("1500 B/s") << QVector<Transfer>{{2, "/a.txt", 1000}, {1, "/z/first.bin", 500}}
                              << proc + "(1.46 KB/s)" << "first.bin";
    // Markup in a name is shown as written, and draws nothing.
    QTest::newRow("bold tag") << QVector<Transfer>{{1, "/d/<b>x&lt;.txt"}} << proc << "<b>x&lt;.txt";
    QTest::newRow("img tag") << QVector<Transfer>{{1, "/d/<img src=x.png>"}} << proc << "<img src=x.png>";
}

void StatusViewsTest::progressLines() {
    QFETCH(QVector<Transfer>, transfers);
    QFETCH(QString, first);
    QFETCH(QString, second);

    SetTransfers(transfers);
    SetProcessingCount(7);
    SetStatus(4);
    MainStatusWidget w(nullptr);
    w.updateStatus();
    QCOMPARE(w.view(), HeadlineView::BackingUp);
    // The raw HTML is searched for tags, because Plain() would drop an unescaped one and hide the
    // difference.
    const QString html = w.detailLabel()->text();
    QVERIFY(!html.contains("<img"));
    QVERIFY(!html.contains("<b>"));
    // Without a transfer the second line is empty, but the break before it stays, so the text
    // still ends in "\n".
    const QString want = second.isEmpty() ? first + "\n" : first + "\nBacking up " + second;
    QCOMPARE(Plain(html), want);
    // The count is bold.
    QVERIFY(html.contains(formatText(12, true, "7")));
}

// The last upload's time in the three views that show it; then a name wider
// than the room left after "Backing up " is cut in the middle, to fit when
// measured in bold, while a short one is whole.
void StatusViewsTest::lastUploadTime() {
    // Empty history: "--" (the up-to-date view checks it); a row: its time
    // as date(1) writes it in the local zone.
    const uint32_t t = 1766000000;
    HistoryDB::Entry e;
    e.name = "a.txt";
    e.path = "/home/u/a.txt";
    // The first entry is 100 seconds older, 1765999900 against 1766000000. With two times in the
    // history, the headline has to pick the later one.
    e.update_time = t - 100;
    e.action = 0x10 | 1;
    QCOMPARE(HistoryDB::getInstance()->updateEntry(e), 0);
    e.update_time = t;  // the newest row
    e.path = "/home/u/b.txt";
    QCOMPARE(HistoryDB::getInstance()->updateEntry(e), 0);

    // date(1) gives an expected value that does not come from Qt's own time formatting. It must
    // accept "-d @seconds", and it uses the local zone just as the headline does.
    QProcess date;
    date.start("date", {"-d", QStringLiteral("@%1").arg(t), "+%Y-%m-%d %H:%M:%S"});
    // Also false when the program could not be started, so a system without date fails here and
    // not with an empty string further down.
    QVERIFY(date.waitForFinished());
    QCOMPARE(date.exitCode(), 0);
    const QString want = QString::fromUtf8(date.readAllStandardOutput()).trimmed();

    // These codes give the up-to-date, paused and connecting views, in that order.
    for (int code : {0, 1, -1}) {
        SetStatus(code);
        MainStatusWidget w(nullptr);
        w.updateStatus();
        QCOMPARE(Plain(w.detailLabel()->text()), "Last uploaded:\n" + want);
    }

    // The eliding of the file being backed up.
    SetStatus(4);
    // 6 + 200 + 8 = 214 characters, with a distinct beginning and end, so that a cut in the middle
    // can be told from one at either side.
    const QString longName = QString("begin-") + QString(200, 'w') + QString("-end.txt");
    for (const QString& name : {QStringLiteral("short.txt"), longName}) {
        SetTransfers({{1, "/d/" + name}});
        MainStatusWidget w(nullptr);
        w.updateStatus();
        // Takes what follows the first line break, leaving out the "Processing" line.
        const QString line = Plain(w.detailLabel()->text()).section('\n', 1);
        QVERIFY(line.startsWith("Backing up "));
        const QString shown = line.mid(QStringLiteral("Backing up ").size());
        if (name == longName) {
            QVERIFY(shown.contains(QChar(0x2026)));
            QVERIFY(shown.startsWith("begin-w"));
            QVERIFY(shown.endsWith("w-end.txt"));
            QLabel* d = w.detailLabel();
            // "Backing up " is measured in the label's regular font and the name in bold, as each
            // is drawn. Measuring the name in the regular font would let a slightly too wide text
            // pass.
            const int room = d->width() - QFontMetrics(d->font()).horizontalAdvance("Backing up ");
            QVERIFY(QFontMetrics(Bold(d->font())).horizontalAdvance(shown) <= room);
            // A lower bound as well: a name cut down to a few letters would fit, but would waste
            // the room there is.
            QVERIFY(QFontMetrics(Bold(d->font())).horizontalAdvance(shown) > room / 2);
        } else {
            QCOMPARE(shown, name);
        }
    }
}

// The notice belongs to the views whose detail text is not already an error. Code -2 gives the
// error view, which keeps its own line alone.
void StatusViewsTest::proxyNotice_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("said");
    QTest::newRow("up to date") << 0 << true;
    QTest::newRow("backing up") << 4 << true;
    QTest::newRow("connecting") << -1 << true;
    QTest::newRow("paused") << 2 << true;
    // The error's own line is what the error view says.
    QTest::newRow("error") << -2 << false;
}

// A proxy that does not work is said below the view's lines and in the tool
// tip, and the three lines fit the headline's height with its buttons.
void StatusViewsTest::proxyNotice() {
    QFETCH(int, code);
    QFETCH(bool, said);
    const QString notice = QStringLiteral("The proxy server does not work: connected without it.");
    MainStatusWidget w(nullptr);
    // The headline's height in the status window, as the screen scales it.
    const double scale = DPIinfo::getInstance()->getDPI();
    // The size is fixed because the layout checks below depend on it: with a free height the three
    // lines would fit trivially.
    w.setFixedSize(static_cast<int>(580 * scale), static_cast<int>(140 * scale));
    SetStatus(code);
    SetProxyFailed(true);
    w.updateStatus();
    // Shown before geometry is read, since the layout gives the label and the buttons their final
    // places only then.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QString detail = Plain(w.detailLabel()->text());
    QCOMPARE(detail.endsWith("\n" + notice), said);
    QCOMPARE(w.detailLabel()->toolTip().endsWith(notice), said);
    // The label must be at least as high as its text asks for; otherwise the last line, the
    // notice, would be clipped.
    QVERIFY2(w.detailLabel()->height() >= w.detailLabel()->sizeHint().height(), qPrintable(detail));
    QVERIFY(w.rect().contains(w.pauseButton()->geometry()));
    QVERIFY(w.detailLabel()->geometry().bottom() < w.pauseButton()->geometry().top());
    if (said) {
        // Its red reaches 4.5:1 on the window's ground, as the other texts do:
        // the reddest pixel is the middle of a stroke.
        const QImage image = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // A pixel near the corner, where no text is drawn, is taken as the window's ground.
        const QColor ground = image.pixelColor(1, 1);
        // 1 is the lowest contrast ratio there is. If no pixel counts as red, it stays 1 and the
        // check fails, so a notice in another colour does not pass.
        double contrast = 1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Red has to exceed both other channels by more than 80, which leaves out grey
                // text and the ground. Smoothed edges blend towards the ground and have less
                // contrast, hence the maximum and not an average.
                if (c.red() - std::max(c.green(), c.blue()) > 80)
                    contrast = std::max(contrast, desktest::Contrast(c, ground));
            }
        }
        QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("%1:1 on %2").arg(contrast).arg(ground.name())));
    }
    // Said no more once the engine reports the proxy working.
    SetProxyFailed(false);
    // Clearing the flag alone changes nothing on screen; the same widget has to be refreshed to
    // drop the notice.
    w.updateStatus();
    QVERIFY(!Plain(w.detailLabel()->text()).contains(notice));
    QVERIFY(!w.detailLabel()->toolTip().contains(notice));
}

// The order of precedence: an error of the connection wins over those of its sessions, as in the
// first row, where -1 is reported and -3 is not. Only then are the sessions looked at, by rising
// id.
void StatusViewsTest::errorDescription_data() {
    QTest::addColumn<int>("connError");
    QTest::addColumn<QVector<int>>("sessionErrors");
    QTest::addColumn<QString>("text");
    QTest::newRow("connection -1") << -1 << QVector<int>{-3} << "un mappped error code: -1";
    QTest::newRow("connection -6") << -6 << QVector<int>{} << "Authentication error";
    QTest::newRow("connection -12") << -12 << QVector<int>{} << "User account information is unavailable.";
    QTest::newRow("session -7") << 0 << QVector<int>{-7} << "un mappped error code: -7";
    // Session 11 has no error and is passed over, so the text comes from session 12.
    QTest::newRow("session -3") << 0 << QVector<int>{0, -3} << "Your user quota limit reached.";
    QTest::newRow("session -15") << 0 << QVector<int>{-15} << "Server user home service is disabled";
    QTest::newRow("session -11") << 0 << QVector<int>{-11} << "Initialization failed.";
    // Session 11 has -5 and session 12 has -3; the text for -5 is the one shown.
    QTest::newRow("two sessions: the smaller id") << 0 << QVector<int>{-5, -3} << "Out of space";
    // The overall code says error but nobody registered one, which leaves the general text.
    QTest::newRow("no error") << 0 << QVector<int>{0, 0} << "Status abnormal";
}

void StatusViewsTest::errorDescription() {
    QFETCH(int, connError);
    QFETCH(QVector<int>, sessionErrors);
    QFETCH(QString, text);

    registerServer(connError, sessionErrors);
    // -9 serves only to bring up the error view. The text comes from the registered errors, not
    // from this number.
    SetStatus(-9);
    MainStatusWidget w(nullptr);
    w.updateStatus();
    QCOMPARE(w.view(), HeadlineView::Error);
    QCOMPARE(Plain(w.detailLabel()->text()), text);
    QCOMPARE(w.detailLabel()->toolTip(), text);
    QCOMPARE(w.pauseButton()->text(), QStringLiteral("Resume"));
}

// The sentence has three parts, before the name, the name and after it, and the rows move the cut
// from the last part to the first as the room shrinks.
void StatusViewsTest::failedFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("labelWidth");  // design pixels; 0: the design's
    QTest::addColumn<QString>("shown");   // "*" ends a cut text
    const QString sentence = "Failed to back up %1 due to insufficient privileges or disk space.";
    QTest::newRow("fits") << "a.txt" << 0 << sentence.arg("a.txt");
    // The label is widened to 600 so that this longer name fits whole, and the row tests the
    // escaping without a cut.
    QTest::newRow("markup") << "<b>x&lt;.txt" << 600 << sentence.arg("<b>x&lt;.txt");
    // 30 letters still fit after the prefix, so the name stays whole and the ellipsis falls in the
    // text after it.
    QTest::newRow("rest cut") << QString(30, 'n') << 0 << "Failed to back up " + QString(30, 'n') + "*";
    QTest::newRow("name cut") << QString(300, 'n') << 0 << "Failed to back up nnn*";
    // At 40 design pixels not even the words before the name fit, so the cut comes before the name
    // is reached.
    QTest::newRow("prefix cut") << "a.txt" << 40 << "F*";
}

void StatusViewsTest::failedFile() {
    QFETCH(QString, name);
    QFETCH(int, labelWidth);
    QFETCH(QString, shown);

    // Code 0 alone would give the up-to-date view, so the error view below can only come from the
    // failed path.
    SetStatus(0);
    MainStatusWidget w(nullptr);
    if (labelWidth > 0) w.detailLabel()->setFixedWidth(static_cast<int>(labelWidth * DPIinfo::getInstance()->getDPI()));
    // No updateStatus() is called: the headline listens to this signal and has redrawn itself by
    // the time emit returns. The folder is part of the path sent, but only the file name is
    // expected in the text.
    emit GlobalConnecter::getInstance()->sigUpdateErrorPath("/home/u/docs/" + name);
    QCOMPARE(w.view(), HeadlineView::Error);
    QCOMPARE(w.pauseButton()->text(), QStringLiteral("Resume"));
    const QString html = w.detailLabel()->text();
    QVERIFY(!html.contains("<b>"));
    const QString plain = Plain(html);
    if (shown.endsWith('*')) {
        const QString head = shown.chopped(1);
        QVERIFY2(plain.startsWith(head) && plain.endsWith(QChar(0x2026)), qPrintable(plain));
        // The sentence ends in "disk space.", so finding those words would mean that nothing was
        // cut.
        QVERIFY(!plain.contains("disk space"));
    } else {
        QCOMPARE(plain, shown);
        QVERIFY(html.contains(formatText(12, true, name.toHtmlEscaped())));  // the name in bold
    }
    // The tool tip: the whole sentence, the name escaped and not cut.
    QVERIFY(!w.detailLabel()->toolTip().contains("<b>"));
    // The tool tip has no width to keep to, so the name is there in full even in the row with 300
    // letters.
    QCOMPARE(Plain(w.detailLabel()->toolTip()),
             QStringLiteral("Failed to back up %1 due to insufficient privileges or disk space.").arg(name));

    // An empty path gives the code back its say.
    emit GlobalConnecter::getInstance()->sigUpdateErrorPath(QString());
    // Code 0 was in force all along; the failed path only covered it.
    QCOMPARE(w.view(), HeadlineView::UpToDate);
}

// Pause and resume share one button, and the view decides which signal a click raises. A new
// headline is up to date, so the first click pauses; after code 2 the same button resumes. One
// count each shows that neither click raised both.
void StatusViewsTest::buttonsReachTheBus() {
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    QSignalSpy pause(bus, &GlobalConnecter::sigPauseClicked);
    QSignalSpy resume(bus, &GlobalConnecter::sigResumeClicked);
    QSignalSpy settings(bus, &GlobalConnecter::sigSettingClicked);
    QSignalSpy explorer(bus, &GlobalConnecter::sigOpenExplorerClicked);
    MainStatusWidget w(nullptr);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.pauseButton(), Qt::LeftButton);
    SetStatus(2);
    w.updateStatus();
    QTest::mouseClick(w.pauseButton(), Qt::LeftButton);
    QTest::mouseClick(w.settingsButton(), Qt::LeftButton);
    QTest::mouseClick(w.explorerButton(), Qt::LeftButton);
    QCOMPARE(pause.count(), 1);
    QCOMPARE(resume.count(), 1);
    QCOMPARE(settings.count(), 1);
    QCOMPARE(explorer.count(), 1);
    emit bus->sigShowExplorerBtn(false);
    // isVisible() is also false for a child of a hidden window, so these two checks mean something
    // only because the headline was shown above.
    QVERIFY(!w.explorerButton()->isVisible());
    emit bus->sigShowExplorerBtn(true);
    QVERIFY(w.explorerButton()->isVisible());
}

void StatusViewsTest::activityRows_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QVector<Transfer>>("transfers");
    QTest::addColumn<QVector<FileEventItem>>("items");
    QTest::addColumn<QStringList>("rows");
    const int L = FileEventItem::kLocked, W = FileEventItem::kWaiting, C = FileEventItem::kCompleted;
    // Sessions 11 and 12 live in /home/u/S11 and /home/u/S12.
    const QVector<Transfer> two = {{12, "/b.bin", 0, 3145728, 12.5}, {11, "/a.txt", 0, 100, 0}};
    // Each locked row is put at the very top, so /l2 ends up above /l1. The transfers follow in
    // the set's order, session 11 before 12, although listed the other way round. 3145728 bytes
    // are 3 * 1024 * 1024, hence "3 MB".
    QTest::newRow("locked reversed on top, transfers, waiting, completed")
        << 4 << two
        << QVector<FileEventItem>{Item("/l1", L), Item("/l2", L), Item("/w1", W), Item("/c1", C), Item("/c2", C)}
        << QStringList{"/l2|Locked|--",
                       "/l1|Locked|--",
                       "/home/u/S11/a.txt|Preparing|",
                       "/home/u/S12/b.bin|Uploading...|12.50% of 3 MB",
                       "/w1|Waiting|--",
                       "/c1|Completed|--",
                       "/c2|Completed|--"};
    QTest::newRow("not backing up: no transfer rows")
        << 3 << two << QVector<FileEventItem>{Item("/w1", W)} << QStringList{"/w1|Waiting|--"};
    // The waiting item repeats the transfer's path and is skipped. A.txt differs in case and
    // counts as another path, but its second entry is skipped too. 0.004 per cent prints as 0.00
    // and still counts as uploading, since only exact zero is "Preparing"; 1000 / 1024 gives 0.977
    // KB.
    QTest::newRow("a transfer's path once, another case twice")
        << 4 << QVector<Transfer>{{11, "/a.txt", 0, 1000, 0.004}}
        << QVector<FileEventItem>{Item("/home/u/S11/a.txt", W), Item("/home/u/S11/A.txt", C),
                                  Item("/home/u/S11/A.txt", C)}
        << QStringList{"/home/u/S11/a.txt|Uploading...|0.00% of 0.977 KB", "/home/u/S11/A.txt|Completed|--"};
    QTest::newRow("markup stays text") << 0 << QVector<Transfer>{} << QVector<FileEventItem>{Item("/<b>x</b>", C)}
                                       << QStringList{"/<b>x</b>|Completed|--"};
    // Session 99 is not registered, so there is no folder to put before the path.
    QTest::newRow("unknown session: the path alone")
        << 4 << QVector<Transfer>{{99, "/orphan", 0, 10, 50}} << QVector<FileEventItem>{}
        << QStringList{"/orphan|Uploading...|50.00% of 10 Bytes"};
}

void StatusViewsTest::activityRows() {
    QFETCH(int, status);
    QFETCH(QVector<Transfer>, transfers);
    QFETCH(QVector<FileEventItem>, items);
    QFETCH(QStringList, rows);

    // Registers sessions 11 and 12 without errors, whose folders the expected transfer paths
    // contain.
    registerServer(0, {0, 0});
    SetTransfers(transfers);
    SetStatus(status);
    QueueTable t(nullptr);
    // A refresh is whole: what an earlier one drew is gone.
    t.updateRecentActivities({Item("/stale", FileEventItem::kWaiting)});
    t.updateRecentActivities(items);
    QCOMPARE(Rows(t.bodyTable()), rows);
    for (int r = 0; r < t.bodyTable()->rowCount(); ++r) {
        QTableWidgetItem* path = t.bodyTable()->item(r, 0);
        QCOMPARE(path->toolTip(), path->text());
        const QString state = t.bodyTable()->item(r, 1)->text();
        // Green, red or blue by state, each readable (4.5:1) on the table's white.
        const QColor colour = t.bodyTable()->item(r, 1)->foreground().color();
        // Hue is compared as a range in degrees, so a shade may be changed for contrast without
        // breaking the test. Red lies around 0 and therefore needs both ends of the circle.
        const int hue = colour.hsvHue();
        if (state == "Completed") QVERIFY2(hue >= 90 && hue <= 150, qPrintable(colour.name()));
        if (state == "Locked") QVERIFY2(hue <= 15 || hue >= 345, qPrintable(colour.name()));
        if (state == "Preparing" || state == "Uploading...") QVERIFY2(hue >= 190 && hue <= 230, qPrintable(colour.name()));
        // A waiting cell has no foreground of its own, so it follows the palette's text colour and
        // there is no fixed colour to measure.
        if (state == "Waiting") QCOMPARE(t.bodyTable()->item(r, 1)->data(Qt::ForegroundRole), QVariant());
        else QVERIFY2(desktest::Contrast(colour, Qt::white) >= 4.5, qPrintable(state + " " + colour.name()));
    }
    QCOMPARE(t.titleTable()->item(0, 0)->text(), QStringLiteral("File path"));
    QCOMPARE(t.titleTable()->item(0, 1)->text(), QStringLiteral("Status"));
    QCOMPARE(t.titleTable()->item(0, 2)->text(), QStringLiteral("Progress"));
}

void StatusViewsTest::fiftyRowStop_data() {
    QTest::addColumn<int>("transfers");
    QTest::addColumn<int>("rows");
    // The limit of 50 holds back the updater's rows only: running transfers are drawn in full,
    // even when there are 60.
    QTest::newRow("60 transfers: no updater row") << 60 << 60;
    // The limit counts the transfers too: 49 leave room for a single updater row.
    QTest::newRow("49 transfers: one updater row") << 49 << 50;
    QTest::newRow("none: 50 updater rows of 150") << 0 << 50;
}

void StatusViewsTest::fiftyRowStop() {
    QFETCH(int, transfers);
    QFETCH(int, rows);

    registerServer(0, {0});
    QVector<Transfer> set;
    // The number is padded to three digits so that the set's text order is also the numeric order,
    // and t000 is sure to be the first row.
    for (int i = 0; i < transfers; ++i) set.append({11, QStringLiteral("/t%1").arg(i, 3, 10, QChar('0')), 0, 10, 1});
    SetTransfers(set);
    SetStatus(4);
    QVector<FileEventItem> items;
    // The 150 paths all differ, so no row is missing for being a duplicate and the limit alone
    // decides the count.
    for (int i = 0; i < 150; ++i) items.append(Item(QStringLiteral("/c%1").arg(i), FileEventItem::kCompleted));
    QueueTable t(nullptr);
    t.updateRecentActivities(items);
    QCOMPARE(t.bodyTable()->rowCount(), rows);
    if (transfers > 0) QCOMPARE(t.bodyTable()->item(0, 0)->text(), QStringLiteral("/home/u/S11/t000"));
    // The first updater row comes straight after the transfers: with 49 of them it is row 49,
    // counted from 0.
    if (rows > transfers) QCOMPARE(t.bodyTable()->item(transfers, 0)->text(), QStringLiteral("/c0"));
}

// Tab leaves the body instead of walking its cells; Tab on the framed
// widget itself enters the body.
void StatusViewsTest::tabLeavesTheTable() {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* before = new QLineEdit(&window);
    auto* t = new QueueTable(&window);
    // Makes the framed widget a Tab stop itself, beside the body table inside it.
    t->setFocusPolicy(Qt::StrongFocus);
    auto* after = new QLineEdit(&window);
    column->addWidget(before);
    column->addWidget(t);
    column->addWidget(after);
    t->updateRecentActivities({Item("/a", FileEventItem::kCompleted), Item("/b", FileEventItem::kCompleted)});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    // Activation is up to the window system and may take a moment, so it is waited for: without an
    // active window no widget has the focus and the checks below would fail.
    QTRY_VERIFY(window.isActiveWindow());

    t->bodyTable()->setFocus();
    // Row 1 and not row 0, so that a current cell reset to the first row would be noticed.
    t->bodyTable()->setCurrentCell(1, 0);
    QTest::keyClick(t->bodyTable(), Qt::Key_Tab);
    QTRY_VERIFY(after->hasFocus());
    QCOMPARE(t->bodyTable()->currentRow(), 1);

    t->bodyTable()->setFocus();
    QTest::keyClick(t->bodyTable(), Qt::Key_Backtab);
    // Where the focus lands is left open, as the framed widget is a Tab stop too. It must only
    // leave the body, and not in the forward direction.
    QTRY_VERIFY(!t->bodyTable()->hasFocus());
    QVERIFY(!after->hasFocus());

    t->setFocus();
    QTest::keyClick(t, Qt::Key_Tab);
    QTRY_VERIFY(t->bodyTable()->hasFocus());
    QCOMPARE(t->bodyTable()->currentRow(), 1);  // set again, not moved
}

// Provides main() with a QApplication, which widgets need. The include after it is there because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(StatusViewsTest)
#include "status_views_qtest.moc"
