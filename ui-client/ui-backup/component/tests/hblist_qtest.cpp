// The LAN server field: the list's order and de-duplication, the arrow-only
// tooltip, and whole searches by Space against a responder in a network
// namespace of the test's own (root only; skipped otherwise, since a search
// broadcasts on every interface it finds).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLineEdit>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QToolTip>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

#include "Logger.h"
#include "desk_test.h"
#include "netns_pair.h"
#include "str-table.h"
#include "vant-combo-box.h"

namespace {

NASINFO Record(const char* address, const char* name) {
    NASINFO r;
    memset(&r, 0, sizeof r);
    inet_pton(AF_INET, address, &r.ulIP);
    strncpy(r.szServerName, name, sizeof r.szServerName - 1);
    return r;
}

QByteArray Answer(int type, const char* address, const QByteArray& name) {
    auto field = [](QByteArray& p, int id, const QByteArray& v) {
        p.append(char(id));
        p.append(char(v.size()));
        p.append(v);
    };
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    QByteArray p("\x12\x34\x56\x78VANT", 8);
    field(p, 0x01, le32(quint32(type)));
    field(p, 0xa4, le32(0x01020000));
    in_addr in{};
    inet_pton(AF_INET, address, &in);
    field(p, 0x12, QByteArray(reinterpret_cast<const char*>(&in), 4));
    field(p, 0x11, name);
    return p;
}

// Answers each query on the server side as the LAN does: two servers,
// one of them again under another name, another client's query and garbage.
class Responder {
public:
    explicit Responder(const std::string& ns) : thread_([this, ns] { Serve(ns); }) {}
    ~Responder() {
        stop_ = true;
        thread_.join();
    }
    int queries() const { return queries_; }

private:
    void Serve(const std::string& ns) {
        if (!nstest::Enter(ns)) return;
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(9999);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        const QByteArray replies[] = {
            Answer(2, "10.231.0.9", "nine"),       Answer(6, "10.231.0.10", "ten"),
            Answer(2, "10.231.0.9", "nine again"), Answer(1, "10.231.0.3", "another client"),
            QByteArray("\x12\x34\x56\x78VANT\x11\xc8", 10),
        };
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) != 1) continue;
            char buf[8192];
            sockaddr_in src{};
            socklen_t len = sizeof src;
            if (recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&src), &len) <= 0) continue;
            ++queries_;
            src.sin_port = htons(9999);  // servers answer to the discovery port
            for (const QByteArray& r : replies)
                sendto(fd, r.constData(), size_t(r.size()), 0, reinterpret_cast<sockaddr*>(&src), len);
        }
        close(fd);
    }

    std::atomic<bool> stop_{false};
    std::atomic<int> queries_{0};
    std::thread thread_;
};

// A form holding the field the way the connection forms build it.
struct Form {
    QWidget window;
    HBListComboBox* combo = new HBListComboBox(nullptr);
    Form() {
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setLineEdit(new QLineEdit);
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
        lan_ = why.empty() && nstest::Enter(pair_.client);
        if (!lan_) skipWhy_ = QString::fromStdString(why);
    }
    void cleanupTestCase() { pair_.Remove(); }
    void init() { desktest::FailOnAnyWarning(); }

    void listOrderAndDuplicates_data();
    void listOrderAndDuplicates();
    void tooltipOnlyOverTheArrow();
    void spaceSearchesAndListsServersInTextOrder();
    void searchWithoutActiveWindowFillsButDoesNotOpen();
    void portHeldWithoutReuseFailsAtOnce();

private:
    nstest::NetnsPair pair_;
    bool lan_ = false;
    QString skipWhy_;
};

void HBListTest::listOrderAndDuplicates_data() {
    QTest::addColumn<QStringList>("answers");  // address=name, in arrival order
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("text order, not numeric") << QStringList{"192.168.1.9=a", "192.168.1.10=b", "10.0.0.2=c", "10.0.0.12=d"}
                                             << QStringList{"10.0.0.12=d", "10.0.0.2=c", "192.168.1.10=b", "192.168.1.9=a"};
    QTest::newRow("first name of an address wins") << QStringList{"10.0.0.5=first", "10.0.0.5=second", "10.0.0.5=first"}
                                                   << QStringList{"10.0.0.5=first"};
    QTest::newRow("empty") << QStringList{} << QStringList{};
}

void HBListTest::listOrderAndDuplicates() {
    QFETCH(QStringList, answers);
    QFETCH(QStringList, listed);
    HBList& list = HBList::getInstance();
    list.clear();
    for (const QString& a : answers) {
        const QStringList parts = a.split('=');
        const NASINFO r = Record(parts[0].toLatin1().constData(), parts[1].toUtf8().constData());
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
    for (const Spot& s : {Spot{QPoint(10, form.combo->height() / 2), false}, Spot{arrow.center(), true}}) {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, s.at, form.combo->mapToGlobal(s.at));
        QApplication::sendEvent(form.combo, &help);
        QCOMPARE(QToolTip::isVisible(), s.shown);
        if (s.shown) QCOMPARE(QToolTip::text(), QString("Search for Vantrel NAS in LAN."));
    }
    QToolTip::hideText();
}

void HBListTest::spaceSearchesAndListsServersInTextOrder() {
    if (!lan_) QSKIP(qPrintable(skipWhy_));
    Responder responder(pair_.server);
    Form form;
    form.window.show();
    form.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form.window));
    form.combo->setFocus();
    form.combo->lineEdit()->setText("typed");
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(form.combo, Qt::Key_Space);
    // About 6 seconds: the query after the first whole second, the search
    // over once more than 4 have passed.
    QVERIFY2(timer.elapsed() > 4000 && timer.elapsed() < 9000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(responder.queries(), 1);
    QCOMPARE(form.texts(), (QStringList{"10.231.0.10(ten)", "10.231.0.9(nine)"}));
    QCOMPARE(form.data(), (QStringList{"10.231.0.10", "10.231.0.9"}));
    QCOMPARE(form.combo->lineEdit()->text(), QString());
    QVERIFY(form.combo->view()->isVisible());
    form.combo->hidePopup();
}

void HBListTest::searchWithoutActiveWindowFillsButDoesNotOpen() {
    if (!lan_) QSKIP(qPrintable(skipWhy_));
    Responder responder(pair_.server);
    Form form;  // never shown: no active window
    form.combo->addItem("stale", "stale");
    form.combo->showPopup();
    QCOMPARE(form.texts(), (QStringList{"10.231.0.10(ten)", "10.231.0.9(nine)"}));
    QVERIFY(!form.combo->view()->isVisible());
}

void HBListTest::portHeldWithoutReuseFailsAtOnce() {
    if (!lan_) QSKIP(qPrintable(skipWhy_));
    // Another program on the discovery port, without address reuse.
    int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(9999);
    QCOMPARE(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile levels(dir.filePath("levels"));
    QVERIFY(levels.open(QIODevice::WriteOnly));
    levels.write("default_component=7\n");
    levels.close();
    const QString log = dir.filePath("desk.log");
    QCOMPARE(Logger::Initialize(Logger::TYPE_FILE, ustring(log.toUtf8().constData()),
                                ustring(levels.fileName().toUtf8().constData()), 0),
             0);
    Form form;
    form.combo->addItem("stale", "stale");
    QElapsedTimer timer;
    timer.start();
    form.combo->showPopup();
    QVERIFY(timer.elapsed() < 2000);
    Logger::Destroy();
    close(holder);
    QCOMPARE(form.combo->count(), 0);
    QFile written(log);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(written.readAll());
    QCOMPARE(text.count("Fail to search!"), 1);
    QVERIFY(text.contains("[ERROR] vant-combo-box.cpp("));
}

QTEST_MAIN(HBListTest)
#include "hblist_qtest.moc"
