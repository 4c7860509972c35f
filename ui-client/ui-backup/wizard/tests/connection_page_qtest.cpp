// The connection page in the process: the form's controls and what it
// returns, a discovered server picked from the list (also after a whole
// search of a LAN in a network namespace of the test's own; root only,
// skipped otherwise), the Proxy button, and Return and Enter pressing Next
// (whose refusal of an empty form shows).
#include <QAbstractItemView>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include "DPIinfo.h"
#include "connection-setting-page.h"
#include "desk_test.h"
#include "lan_responder.h"
#include "netns_pair.h"
#include "str-table.h"
#include "vant-combo-box.h"
#include "vant-message-sheet.h"
#include "wizard.h"

namespace {

class NoHost : public WizardHost {
public:
    void setWizardDone(bool) override {}
    bool wizardDone() const override { return false; }
    void startService(bool) override {}
    void showGeneralPreference(int page) override { preferences << page; }
    QList<int> preferences;
};

QLineEdit* FieldNamed(QWidget* form, int text)
{
    for (QLineEdit* edit : form->findChildren<QLineEdit*>()) {
        if (edit->accessibleName() == StrTable::LoadStr(text)) return edit;
    }
    return nullptr;
}

QString Plain(const QString& html)
{
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText().simplified();
}

// Takes the texts of every message sheet shown over `window` and presses
// its OK, until stopped.
class SheetCloser : public QObject {
public:
    explicit SheetCloser(QWidget* window) : m_window(window)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (!m_window) return;
            for (VantMessageSheet* sheet : m_window->findChildren<VantMessageSheet*>()) {
                if (!sheet->isVisible() || sheet->button(QMessageBox::Ok) == nullptr) continue;
                QStringList parts;
                for (QLabel* label : sheet->findChildren<QLabel*>()) {
                    const QString text = Plain(label->text());
                    if (!text.isEmpty()) parts << text;
                }
                texts << parts.join(' ');
                sheet->done(QMessageBox::Ok);
            }
        });
        m_timer.start(20);
    }
    QStringList texts;

private:
    QPointer<QWidget> m_window;
    QTimer m_timer;
};

}  // namespace

class ConnectionPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        StrTable::InitStrTable();
        // Every later thread, the search's included, starts in the client side.
        const std::string why = pair_.Make("w");
        lan_ = why.empty() && nstest::Enter(pair_.client);
        if (!lan_) skipWhy_ = QString::fromStdString(why);
    }
    void cleanupTestCase() { pair_.Remove(); }
    void init() { desktest::FailOnAnyWarning(); }
    void formControls();
    void textsAsTyped_data();
    void textsAsTyped();
    void discoveredServerLeavesItsAddress();
    void searchedLanListsEachServerOnce();
    void searchedLanWithoutServersSaysSo();
    void proxyButtonOpensTheProxyPage();
    void returnAndEnterPressNext_data();
    void returnAndEnterPressNext();

private:
    nstest::NetnsPair pair_;
    bool lan_ = false;
    QString skipWhy_;
};

// Every control at the standard size, the computer's name hidden, the
// password hidden as typed, SSL on for a new link.
void ConnectionPageTest::formControls()
{
    NoHost host;
    Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
    wizard.setCurrentPage(1);
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    auto* page = wizard.findChild<ConnectionSettingPage*>();
    QVERIFY(page != nullptr);
    ConnectionSettingWidget* form = page->form();
    const double dpi = DPIinfo::getInstance()->getDPI();
    const QSize standard(static_cast<int>(410 * dpi), static_cast<int>(28 * dpi));
    QLineEdit* computer = FieldNamed(form, 69);
    QVERIFY(computer == nullptr);  // named only by its placeholder
    QLineEdit* hidden = nullptr;
    for (QLineEdit* edit : form->findChildren<QLineEdit*>()) {
        if (edit->placeholderText() == StrTable::LoadStr(69)) hidden = edit;
    }
    QVERIFY(hidden != nullptr);
    QVERIFY(!hidden->isVisible());
    QLineEdit* user = FieldNamed(form, 101);
    QLineEdit* password = FieldNamed(form, 246);
    QVERIFY(user != nullptr && password != nullptr);
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QCOMPARE(form->serverField()->accessibleName(), StrTable::LoadStr(259));
    QCOMPARE(form->serverField()->lineEdit()->placeholderText(), StrTable::LoadStr(259));
    for (QWidget* control : QList<QWidget*>{hidden, form->serverField(), user, password, form->m_sslCheckBox})
        QCOMPARE(control->size(), standard);
    QVERIFY(form->m_sslCheckBox->isChecked());
    QCOMPARE(form->m_sslCheckBox->text(), StrTable::LoadStr(261));
    QCOMPARE(page->size(), QSize(static_cast<int>(620 * dpi), static_cast<int>(420 * dpi)));
}

// Nothing typed is trimmed or changed on the way to the link.
void ConnectionPageTest::textsAsTyped_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("spaces") << "  10.0.0.2 " << " ann" << "pw  ";
    QTest::newRow("non-ASCII") << "nas.example" << "Jürgen" << "pässwörd";
}

void ConnectionPageTest::textsAsTyped()
{
    QFETCH(QString, server);
    QFETCH(QString, user);
    QFETCH(QString, password);
    ConnectionSettingWidget form(1.0, nullptr);
    form.serverField()->setEditText(server);
    FieldNamed(&form, 101)->setText(user);
    FieldNamed(&form, 246)->setText(password);
    QCOMPARE(QString::fromUtf8(form.getServerName().c_str()), server);
    QCOMPARE(QString::fromUtf8(form.getUserName().c_str()), user);
    QCOMPARE(QString::fromUtf8(form.getPassword().c_str()), password);
}

// The list shows address(name); choosing one leaves only the address; a
// negative index changes nothing.
void ConnectionPageTest::discoveredServerLeavesItsAddress()
{
    ConnectionSettingWidget form(1.0, nullptr);
    HBListComboBox* combo = form.serverField();
    combo->addItem("192.168.1.20(nas-a)", "192.168.1.20");
    combo->addItem("192.168.1.21(nas-b)", "192.168.1.21");
    combo->setEditText("typed");
    form.changeEditText(-1);
    QCOMPARE(combo->currentText(), QString("typed"));
    emit combo->activated(1);
    QCOMPARE(combo->currentText(), QString("192.168.1.21"));
    QCOMPARE(QString::fromUtf8(form.getServerName().c_str()), QString("192.168.1.21"));
}

// Two servers answer, one of them twice, beside another client's query and
// garbage: the list holds the two, and picking one from the popup leaves
// its address alone in the field.
void ConnectionPageTest::searchedLanListsEachServerOnce()
{
    if (!lan_) QSKIP(qPrintable(skipWhy_));
    nstest::LanResponder responder(pair_.server);
    QWidget window;
    auto* form = new ConnectionSettingWidget(1.0, &window);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    HBListComboBox* combo = form->serverField();
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Space);
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    QCOMPARE(texts, (QStringList{"10.231.0.10(ten)", "10.231.0.9(nine)"}));
    QVERIFY(combo->view()->isVisible());
    combo->view()->setCurrentIndex(combo->model()->index(1, 0));
    QTest::keyClick(combo->view(), Qt::Key_Return);
    QCOMPARE(combo->currentText(), QString("10.231.0.9"));
    QCOMPARE(QString::fromUtf8(form->getServerName().c_str()), QString("10.231.0.9"));
}

// No server answers: the search ends with a sheet saying so, the typed
// address stays and no empty list opens.
void ConnectionPageTest::searchedLanWithoutServersSaysSo()
{
    if (!lan_) QSKIP(qPrintable(skipWhy_));
    QWidget window;
    auto* form = new ConnectionSettingWidget(1.0, &window);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    HBListComboBox* combo = form->serverField();
    combo->setEditText("typed");
    combo->setFocus();
    SheetCloser closer(&window);
    QTest::keyClick(combo, Qt::Key_Space);
    QCOMPARE(closer.texts, QStringList{StrTable::LoadStr(275)});
    QCOMPARE(combo->count(), 0);
    QCOMPARE(combo->currentText(), QString("typed"));
    QVERIFY(!combo->view()->isVisible());
}

void ConnectionPageTest::proxyButtonOpensTheProxyPage()
{
    NoHost host;
    Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
    auto* page = wizard.findChild<ConnectionSettingPage*>();
    QSignalSpy spy(page, &ConnectionSettingPage::sigShowGeneralPreference);
    for (QPushButton* button : page->findChildren<QPushButton*>()) {
        if (button->text() == StrTable::LoadStr(112)) button->click();
    }
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 1);
    QCOMPARE(host.preferences, QList<int>{1});
}

// Return and Enter run Next's check: with a field left empty it refuses,
// naming that field by its label, and the page stays.
void ConnectionPageTest::returnAndEnterPressNext_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("missing");
    QTest::newRow("Return, nothing typed") << static_cast<int>(Qt::Key_Return) << QString() << 259;
    QTest::newRow("Enter, no user") << static_cast<int>(Qt::Key_Enter) << QString("nas.example") << 101;
}

void ConnectionPageTest::returnAndEnterPressNext()
{
    QFETCH(int, key);
    QFETCH(QString, server);
    QFETCH(int, missing);
    NoHost host;
    Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
    wizard.setCurrentPage(1);
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    auto* page = wizard.findChild<ConnectionSettingPage*>();
    for (QLineEdit* edit : page->form()->findChildren<QLineEdit*>()) {
        if (edit->placeholderText() == StrTable::LoadStr(69)) edit->setText("studio");
    }
    page->form()->serverField()->setEditText(server);
    QSignalSpy next(page, &ConnectionSettingPage::sigChangeToNextPage);
    SheetCloser closer(&wizard);
    QTest::keyClick(page, static_cast<Qt::Key>(key));
    QCOMPARE(closer.texts, QStringList{StrTable::LoadStr(274).arg(StrTable::LoadStr(missing))});
    QCOMPARE(next.count(), 0);
    QCOMPARE(wizard.currentPage(), 1);
    QVERIFY(wizard.connectionEntry().conn_info.session.empty());
}

QTEST_MAIN(ConnectionPageTest)
#include "connection_page_qtest.moc"
