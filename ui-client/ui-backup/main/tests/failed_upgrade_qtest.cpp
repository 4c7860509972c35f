// The start's answer to a failed upgrade of the local data: the box and its
// answers, driven by clicks once its loop runs.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include "DPIinfo.h"
#include "desk_test.h"
#include "failed-upgrade.h"
#include "str-table.h"

Q_DECLARE_METATYPE(UpgradeFailureAnswer)

namespace {

// Runs `act` on the update-failure box once it is up and waiting.
void WhenBoxShown(const std::function<void(QMessageBox*)>& act) {
    QTimer::singleShot(0, [act] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            QTest::qFail("no modal box", __FILE__, __LINE__);
            return;
        }
        act(box);
    });
}

// The box's two buttons, Continue then Exit, as its layout shows them.
QList<QPushButton*> ButtonsLeftToRight(QMessageBox* box) {
    QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
    std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    return buttons;
}

}  // namespace

class FailedUpgradeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { StrTable::InitStrTable(); }
    void init() { desktest::FailOnAnyWarning(); }

    void boxShowsTheFailure();
    void answers_data();
    void answers();
};

void FailedUpgradeTest::boxShowsTheFailure() {
    struct Shown {
        QWidget* parent = nullptr;
        QString title, text, sheet;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons, buttonSheets;
        QList<QMessageBox::ButtonRole> roles;
        QList<Qt::FocusPolicy> focus;
        QList<bool> flat;
    } shown;
    bool looked = false;
    // Looks, then ends the box, so that a wrong value fails the test instead
    // of leaving the box waiting.
    WhenBoxShown([&](QMessageBox* box) {
        looked = true;
        shown.parent = box->parentWidget();
        shown.title = box->windowTitle();
        shown.text = box->text();
        shown.icon = box->icon();
        shown.sheet = box->styleSheet();
        for (QPushButton* button : ButtonsLeftToRight(box)) {
            shown.buttons << button->text();
            shown.buttonSheets << button->styleSheet();
            shown.roles << box->buttonRole(button);
            shown.focus << button->focusPolicy();
            shown.flat << button->isFlat();
        }
        box->hide();
    });
    AskAfterFailedUpgrade();
    QVERIFY(looked);
    QCOMPARE(shown.parent, nullptr);
    QCOMPARE(shown.title, QStringLiteral("Loftra Backup"));
    QCOMPARE(shown.text, QStringLiteral("Failed to update Loftra database. Please restart or reinstall Loftra "
                                        "Backup to resume syncing."));
    QCOMPARE(shown.icon, QMessageBox::Warning);
    QCOMPARE(shown.sheet, QStringLiteral("QMessageBox { background-color: white; }"));
    QCOMPARE(shown.buttons, QStringList({"Continue", "Exit"}));
    const DPIinfo* info = DPIinfo::getInstance();
    QCOMPARE(shown.buttonSheets, QStringList({info->getScaledStyleSheet(info->getOrigStyleSheet(7, 4.0)),
                                              info->getScaledStyleSheet(info->getOrigStyleSheet(8, 4.0))}));
    QCOMPARE(shown.roles, QList<QMessageBox::ButtonRole>({QMessageBox::ActionRole, QMessageBox::ActionRole}));
    QCOMPARE(shown.focus, QList<Qt::FocusPolicy>({Qt::StrongFocus, Qt::StrongFocus}));
    QCOMPARE(shown.flat, QList<bool>({true, true}));
}

void FailedUpgradeTest::answers_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<UpgradeFailureAnswer>("answer");
    QTest::newRow("Continue clicked") << "Continue" << UpgradeFailureAnswer::kContinue;
    QTest::newRow("Exit clicked") << "Exit" << UpgradeFailureAnswer::kExit;
    // The loop ended from outside, no button clicked.
    QTest::newRow("ended unanswered") << "" << UpgradeFailureAnswer::kNoButton;
}

void FailedUpgradeTest::answers() {
    QFETCH(QString, action);
    QFETCH(UpgradeFailureAnswer, answer);
    WhenBoxShown([action](QMessageBox* box) {
        if (action.isEmpty()) {
            box->hide();
            return;
        }
        for (QPushButton* button : box->findChildren<QPushButton*>()) {
            if (button->text() == action) QTest::mouseClick(button, Qt::LeftButton);
        }
    });
    QCOMPARE(AskAfterFailedUpgrade(), answer);
}

QTEST_MAIN(FailedUpgradeTest)
#include "failed_upgrade_qtest.moc"
