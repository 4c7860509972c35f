// The LAN server field: the list's order and de-duplication, the arrow-only
// tooltip, and whole searches by Space against a responder in a network
// namespace of the test's own (root only; skipped otherwise, since a search
// broadcasts on every interface it finds).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLineEdit>
#include <QScopeGuard>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QTest>

#include <vector>

#include "Logger.h"
#include "desk_test.h"
#include "lan_responder.h"
#include "netns_pair.h"
#include "str-table.h"
#include "vant-combo-box.h"
#include "vant-message-sheet.h"

namespace {

// The record is zeroed first and the copy stops one byte short of the name field, so a longer name
// is cut but still ends in a null. The address is stored in network byte order, as inet_pton
// writes it.
NASINFO Record(const char* address, const char* name) {
    NASINFO r;
    memset(&r, 0, sizeof r);
    inet_pton(AF_INET, address, &r.ulIP);
    strncpy(r.szServerName, name, sizeof r.szServerName - 1);
    return r;
}

// A form holding the field the way the connection forms build it.
struct Form {
    QWidget window;
    // Created without a parent, but adding it to the window's layout makes the window its parent,
    // so the window deletes it and the struct needs no destructor.
    HBListComboBox* combo = new HBListComboBox(nullptr);
    Form() {
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setLineEdit(new QLineEdit);
        // Has to follow setLineEdit: the completer belongs to the line edit, and an editable combo
        // box gives a new one a completer of its own.
        combo->setCompleter(nullptr);
        combo->setFixedSize(240, 28);
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(combo);
        window.resize(400, 200);
    }
    QStringList texts() const {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
        return out;
    }
    QStringList data() const {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i) out << combo->itemData(i).toString();
        return out;
    }
};

}  // namespace

class HBListTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        StrTable::InitStrTable();
        // Every later thread, Qt's pool included, starts in the client side.
        const std::string why = pair_.Make("q");
        // Make hands back an empty string on success and otherwise the reason, which the LAN tests
        // show when they skip. Enter is reached only if the pair was made.
        lan_ = why.empty() && nstest::Enter(pair_.client);
        if (!lan_) skipWhy_ = QString::fromStdString(why);
    }
    void cleanupTestCase() { pair_.Remove(); }
    // Qt Test runs this before every test function and again before each data row.
    void init() { desktest::FailOnAnyWarning(); }

    void listOrderAndDuplicates_data();
    void listOrderAndDuplicates();
    void tooltipOnlyOverTheArrow();
    void spaceSearchesAndListsServersInTextOrder();
    void searchWithoutActiveWindowFillsButDoesNotOpen();
    void searchFailureIsLogged_data();
    void searchFailureIsLogged();

private:
    nstest::NetnsPair pair_;
    // Stays false unless the namespace was both made and entered; the tests that send queries
    // check it first.
    bool lan_ = false;
    QString skipWhy_;
};

void HBListTest::listOrderAndDuplicates_data() {
    QTest::addColumn<QStringList>("answers");  // address=name, in arrival order
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("text order, not numeric") << QStringList{"192.168.1.9=a", "192.168.1.10=b", "10.0.0.2=c", "10.0.0.12=d"}
                                             << QStringList{"10.0.0.12=d", "10.0.0.2=c", "192.168.1.10=b", "192.168.1.9=a"};
    // The second answer has a new name but a known address and is still dropped, so a match must
    // depend on the address and not on the name.
    QTest::newRow("first name of an address wins") << QStringList{"10.0.0.5=first", "10.0.0.5=second", "10.0.0.5=first"}
                                                   << QStringList{"10.0.0.5=first"};
    QTest::newRow("empty") << QStringList{} << QStringList{};
}

// Drives the list directly, with no network. It is one shared instance, so it is cleared before
// the row, to start from nothing, and again after the comparison.
void HBListTest::listOrderAndDuplicates() {
    QFETCH(QStringList, answers);
    QFETCH(QStringList, listed);
    HBList& list = HBList::getInstance();
    list.clear();
    for (const QString& a : answers) {
        const QStringList parts = a.split('=');
        const NASINFO r = Record(parts[0].toLatin1().constData(), parts[1].toUtf8().constData());
        // The caller removes duplicates: a record is appended only if find does not meet an equal
        // one, which is why the earliest answer keeps its place.
        if (list.find(r) == list.constEnd()) list.append(r);
    }
    list.sort();
    QStringList got;
    for (const NASINFO& r : list) {
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &r.ulIP, text, sizeof text);
        got << QString("%1=%2").arg(text, r.szServerName);
    }
    QCOMPARE(got, listed);
    list.clear();
}

void HBListTest::tooltipOnlyOverTheArrow() {
    Form form;
    form.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form.window));
    // The option is filled by hand because QComboBox keeps its own initStyleOption protected. It
    // has to be marked editable like the real field for the style to lay out the same arrow.
    QStyleOptionComboBox option;
    option.initFrom(form.combo);
    option.editable = true;
    option.subControls = QStyle::SC_All;
    const QRect arrow =
        form.combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, form.combo);
    QVERIFY(!arrow.isEmpty());
    struct Spot {
        QPoint at;
        bool shown;
    };
    // The first spot, 10 pixels from the left edge at half height, lies over the text; the second
    // is the middle of the arrow.
    for (const Spot& s : {Spot{QPoint(10, form.combo->height() / 2), false}, Spot{arrow.center(), true}}) {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, s.at, form.combo->mapToGlobal(s.at));
        // sendEvent delivers before it returns, so the tooltip's state can be checked on the next
        // line.
        QApplication::sendEvent(form.combo, &help);
        QCOMPARE(QToolTip::isVisible(), s.shown);
        if (s.shown) QCOMPARE(QToolTip::text(), QString("Search for Vantrel NAS in LAN."));
    }
    QToolTip::hideText();
}

void HBListTest::spaceSearchesAndListsServersInTextOrder() {
    if (!lan_) QSKIP(qPrintable(skipWhy_));
    nstest::LanResponder responder(pair_.server);
    Form form;
    form.window.show();
    form.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form.window));
    form.combo->setFocus();
    form.combo->lineEdit()->setText("typed");
    QElapsedTimer timer;
    timer.start();
    // The key press returns only when the search is over, which is why the elapsed time can be
    // measured straight after it.
    QTest::keyClick(form.combo, Qt::Key_Space);
    // About 6 seconds: the query after the first whole second, the search
    // over once more than 4 have passed.
    QVERIFY2(timer.elapsed() > 4000 && timer.elapsed() < 9000, qPrintable(QString::number(timer.elapsed())));
    // One sweep on one interface: the query, and the same again unbound.
    QCOMPARE(responder.queries(), 2);
    // An item shows the address with the name in brackets, while its data holds the bare address.
    // The typed text is gone afterwards, and the popup is open.
    QCOMPARE(form.texts(), (QStringList{"10.231.0.10(ten)", "10.231.0.9(nine)"}));
    QCOMPARE(form.data(), (QStringList{"10.231.0.10", "10.231.0.9"}));
    QCOMPARE(form.combo->lineEdit()->text(), QString());
    QVERIFY(form.combo->view()->isVisible());
    form.combo->hidePopup();
}

void HBListTest::searchWithoutActiveWindowFillsButDoesNotOpen() {
    if (!lan_) QSKIP(qPrintable(skipWhy_));
    nstest::LanResponder responder(pair_.server);
    Form form;  // never shown: no active window
    form.combo->addItem("stale", "stale");
    // Opening the popup starts the search just as Space does. The stale item must be replaced by
    // the answers even though the popup stays closed.
    form.combo->showPopup();
    QCOMPARE(form.texts(), (QStringList{"10.231.0.10(ten)", "10.231.0.9(nine)"}));
    QVERIFY(!form.combo->view()->isVisible());
}

// A search that cannot run ends early, empties the list and says so once:
// another program on the discovery port without address reuse (at once), or
// no active interface to send on (at the first sweep, before the 4 s of a
// search are over).
void HBListTest::searchFailureIsLogged_data() {
    QTest::addColumn<bool>("portHeld");
    QTest::addColumn<int>("withinMs");
    QTest::newRow("port held without reuse") << true << 2000;
    QTest::newRow("no active interface") << false << 4000;
}

void HBListTest::searchFailureIsLogged() {
    if (!lan_) QSKIP(qPrintable(skipWhy_));
    QFETCH(bool, portHeld);
    QFETCH(int, withinMs);
    int holder = -1;
    if (portHeld) {
        // Bound to the wildcard address, since the rest of the structure is zero, and without
        // SO_REUSEADDR, so a later bind to the port fails.
        holder = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(9999);
        QCOMPARE(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    } else {
        QCOMPARE(nstest::Shell("ip -n " + pair_.client + " link set " + pair_.clientIf + " down"), 0);
    }
    const std::string c = "ip -n " + pair_.client + " ";
    // Runs on every way out from here, including a failed QCOMPARE, which returns early; otherwise
    // the next row or test would inherit the held port or the dead link. The route is added again
    // because Linux drops an interface's routes when it goes down.
    const auto restore = qScopeGuard([&] {
        if (holder >= 0) close(holder);
        if (!portHeld) {
            nstest::Shell(c + "link set " + pair_.clientIf + " up");
            nstest::Shell(c + "route add default via 10.231.0.2 dev " + pair_.clientIf);
        }
    });

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile levels(dir.filePath("levels"));
    QVERIFY(levels.open(QIODevice::WriteOnly));
    levels.write("default_component=7\n");
    // Closing flushes the buffered line to disk before the logger is given the file's name.
    levels.close();
    const QString log = dir.filePath("desk.log");
    QCOMPARE(Logger::Initialize(Logger::TYPE_FILE, ustring(log.toUtf8().constData()),
                                ustring(levels.fileName().toUtf8().constData()), 0),
             0);
    Form form;
    form.combo->addItem("stale", "stale");
    // The search that found nothing says so in a sheet: answer it, once.
    int answered = 0;
    // showPopup blocks until the sheet is answered, so the answer has to come from a timer that
    // fires inside the nested event loop.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&form, &answered] {
        for (VantMessageSheet* sheet : form.window.findChildren<VantMessageSheet*>()) {
            // A sheet already dealt with may still be a child of the window at the next tick; the
            // property keeps it from being counted twice.
            if (sheet->button(QMessageBox::Ok) == nullptr || sheet->property("answered").toBool()) continue;
            sheet->setProperty("answered", true);
            ++answered;
            sheet->done(QMessageBox::Ok);
        }
    });
    answer.start(20);
    QElapsedTimer timer;
    timer.start();
    form.combo->showPopup();
    answer.stop();
    QVERIFY2(timer.elapsed() < withinMs, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(answered, 1);
    // The logger is shut down before its file is read back.
    Logger::Destroy();
    QCOMPARE(form.combo->count(), 0);
    QFile written(log);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(written.readAll());
    // Exactly one match is required, so a message repeated for each sweep would fail here.
    QCOMPARE(text.count("Fail to search!"), 1);
    QVERIFY(text.contains("[ERROR] vant-combo-box.cpp("));
}

QTEST_MAIN(HBListTest)
#include "hblist_qtest.moc"
