// The wizard's first and last pages in process: the summary's sections
// folding, Tab leaving its tables, the finish page's buttons and keys, the
// welcome page's overlay (focus, default button, its reused focus list),
// and the overlay card's shadow after a resize.
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

#include "desk_test.h"
#include "expanded-header.h"
#include "page-mask.h"
#include "str-table.h"
#include "summarize-table.h"
#include "vant-button.h"
#include "vant-icon-button.h"
#include "wizard.h"

namespace {

class NullHost : public WizardHost {
public:
    void setWizardDone(bool d) override { done = d; }
    bool wizardDone() const override { return done; }
    void startService(bool) override {}
    void showGeneralPreference(int) override {}
    bool done = false;
};

QVector<BackupSessionInfo> Sources(const QStringList& paths)
{
    QVector<BackupSessionInfo> sources;
    for (const QString& path : paths) sources.append(BackupSessionInfo{path, {}});
    return sources;
}

// Runs `during` once the overlay has shown (inside its loop), then clicks
// the info button; returns once the overlay is hidden again.
void WithOverlay(WelcomePage* page, const std::function<void()>& during)
{
    QTimer::singleShot(0, page, [page, during] {
        during();
        if (page->overlayShown()) page->mask()->panel()->okButton()->click();
    });
    page->infoButton()->click();
}

}  // namespace

class WizardEndsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { StrTable::InitStrTable(); }
    void init() { desktest::FailOnAnyWarning(); }
    void sectionsFold_data();
    void sectionsFold();
    void tabLeavesTheTables();
    void finishButtonsAndKeys_data();
    void finishButtonsAndKeys();
    void overlayFocus();
    void closeWithTheOverlayShown();
    void currentLanguageChosen();
    void shadowFollowsTheSize();
};

// A header click hides its table and turns the arrow; the section below
// moves up by the table's height; a second click brings both back.
void WizardEndsTest::sectionsFold_data()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("destination") << true;
    QTest::newRow("sources") << false;
}

void WizardEndsTest::sectionsFold()
{
    QFETCH(bool, server);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* summary = new SummarizeTable(&window);
    layout->addWidget(summary);
    window.resize(560, 400);
    summary->updateClientData(Sources({"/a", "/b", "/c"}));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ExpandedHeader* header = server ? summary->serverHeader() : summary->clientHeader();
    QTableWidget* table = server ? summary->serverTable() : summary->clientTable();
    // Three rows either way: 3 x 28 + 2.
    QCOMPARE(table->height(), 86);
    const int below = summary->clientTable()->y();
    const int clientHeaderY = summary->clientHeader()->y();
    header->button()->click();
    QTRY_VERIFY(!table->isVisible());
    QVERIFY(!header->isExpanded());
    if (server) QTRY_COMPARE(summary->clientHeader()->y(), clientHeaderY - 86);
    header->button()->click();
    QTRY_VERIFY(table->isVisible());
    QVERIFY(header->isExpanded());
    QTRY_COMPARE(summary->clientTable()->y(), below);
}

// Tab walks header, table, header, table, never the cells; a table it
// arrives in shows its current row selected (row 0 when it had none).
void WizardEndsTest::tabLeavesTheTables()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* summary = new SummarizeTable(&window);
    layout->addWidget(summary);
    summary->updateServerData("nas", "ann", "/home/Loftra/B");
    summary->updateClientData(Sources({"/a", "/b", "/c"}));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTableWidget* client = summary->clientTable();
    client->setCurrentCell(2, 1);
    client->clearSelection();
    summary->serverHeader()->setFocus();
    QTRY_VERIFY(summary->serverHeader()->hasFocus());
    const auto tab = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };

    tab(Qt::Key_Tab);
    QVERIFY(summary->serverTable()->hasFocus());
    QCOMPARE(summary->serverTable()->currentRow(), 0);
    QVERIFY(summary->serverTable()->selectionModel()->isRowSelected(0, {}));
    tab(Qt::Key_Tab);
    QVERIFY2(summary->clientHeader()->hasFocus(), qPrintable(QApplication::focusWidget()->metaObject()->className()));
    tab(Qt::Key_Tab);
    QVERIFY(client->hasFocus());
    QCOMPARE(client->currentRow(), 2);
    QVERIFY(client->selectionModel()->isRowSelected(2, {}));
    tab(Qt::Key_Backtab);
    QVERIFY(summary->clientHeader()->hasFocus());
    tab(Qt::Key_Backtab);
    QVERIFY(summary->serverTable()->hasFocus());
    QCOMPARE(summary->serverTable()->currentRow(), 0);
}

// Done, Return and Enter ask the wizard for the next step; Back for the
// previous one.
void WizardEndsTest::finishButtonsAndKeys_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("next");
    QTest::addColumn<int>("back");
    QTest::newRow("Done") << "done" << 1 << 0;
    QTest::newRow("Back") << "back" << 0 << 1;
    QTest::newRow("Return") << "Return" << 1 << 0;
    QTest::newRow("Enter") << "Enter" << 1 << 0;
    QTest::newRow("Space") << "Space" << 0 << 0;
}

void WizardEndsTest::finishButtonsAndKeys()
{
    QFETCH(QString, action);
    QFETCH(int, next);
    QFETCH(int, back);
    NullHost host;
    Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
    auto* page = wizard.findChild<FinishPage*>();
    // The wizard's own steps (the finalisation) are not this test's.
    page->disconnect(&wizard);
    QSignalSpy nextSpy(page, &FinishPage::sigChangeToNextPage);
    QSignalSpy backSpy(page, &FinishPage::sigChangeToPrevPage);
    wizard.setCurrentPage(3);
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    if (action == "done") {
        page->doneButton()->click();
    } else if (action == "back") {
        page->backButton()->click();
    } else {
        QTest::keyClick(page, QKeySequence::fromString(action)[0].key());
    }
    QCOMPARE(nextSpy.count(), next);
    QCOMPARE(backSpy.count(), back);
}

// While the overlay shows, the page's widgets take no focus, the card's
// text has it and OK is the default button; afterwards they take it again.
// The list of the page's widgets is the one of the first opening.
void WizardEndsTest::overlayFocus()
{
    NullHost host;
    Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    WelcomePage* page = wizard.welcomePage();
    PageMaskPanel* panel = page->mask()->panel();
    const QList<QWidget*> focusable{page->startButton(), page->infoButton(), page->findChildren<QLabel*>().first()};
    for (int opening = 1; opening <= 2; ++opening) {
        QPointer<QLabel> late;
        bool checked = false;
        WithOverlay(page, [&] {
            checked = true;
            QVERIFY(page->overlayShown());
            QCOMPARE(page->mask()->geometry(), QRect(0, 0, 620, 420));
            QCOMPARE(panel->geometry(), QRect(0, 20, 620, 380));
            QTRY_VERIFY(panel->textLabel()->hasFocus());
            QVERIFY(panel->okButton()->isDefault());
            for (QWidget* w : focusable) QCOMPARE(w->focusPolicy(), Qt::NoFocus);
        });
        QVERIFY(checked);
        QVERIFY(!page->overlayShown());
        QVERIFY(!panel->okButton()->isDefault());
        for (QWidget* w : focusable) QCOMPARE(w->focusPolicy(), Qt::StrongFocus);
        if (opening == 1) {
            // Added after the first opening: the second leaves it alone.
            late = new QLabel("late", page);
            late->setFocusPolicy(Qt::ClickFocus);
            late->show();
            WithOverlay(page, [&] { QCOMPARE(late->focusPolicy(), Qt::ClickFocus); });
        }
    }
}

// A close of the window (the window manager's) while the overlay shows
// ends the overlay's loop with it: the info button's click returns.
void WizardEndsTest::closeWithTheOverlayShown()
{
    NullHost host;
    Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    WelcomePage* page = wizard.welcomePage();
    bool rescued = false;
    // Should the close leave the loop running, this ends it (and fails).
    QTimer rescue;
    rescue.setSingleShot(true);
    connect(&rescue, &QTimer::timeout, page, [&] {
        rescued = true;
        page->hideMask();
    });
    rescue.start(5000);
    WithOverlay(page, [&] { wizard.close(); });
    QVERIFY(!rescued);
    QVERIFY(!wizard.isVisible());
    QVERIFY(!page->overlayShown());
}

// "def" while the setting is "def" (nothing read yet): nothing happens.
void WizardEndsTest::currentLanguageChosen()
{
    NullHost host;
    Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
    QSignalSpy restart(wizard.welcomePage(), &WelcomePage::sigRestartApp);
    wizard.welcomePage()->slotLanguageClicked("def");
    QCOMPARE(restart.count(), 0);
}

// The card's kept shadow pieces follow a new size: a card painted at one
// size and then another is the picture of a card painted at the second
// size only.
void WizardEndsTest::shadowFollowsTheSize()
{
    PageMaskPanel used(nullptr), fresh(nullptr);
    QCOMPARE(used.size(), QSize(620, 380));
    const QImage first = used.grab().toImage();
    QVERIFY(desktest::SamePicture(first, used.grab().toImage(), 0));
    // At factor 1 the white card is (22, 22)-(598, 358); the ring around it is not white.
    QCOMPARE(first.pixelColor(22, 22), QColor(Qt::white));
    QCOMPARE(first.pixelColor(597, 357), QColor(Qt::white));
    QVERIFY(first.pixelColor(598, 200) != QColor(Qt::white));
    QVERIFY(first.pixelColor(300, 358) != QColor(Qt::white));
    used.setFixedSize(500, 300);
    fresh.setFixedSize(500, 300);
    QVERIFY(desktest::SamePicture(used.grab().toImage(), fresh.grab().toImage(), 0));
}

QTEST_MAIN(WizardEndsTest)
#include "wizard_ends_qtest.moc"
