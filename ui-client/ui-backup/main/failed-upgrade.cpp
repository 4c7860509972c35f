// The update-failure box and moving the broken local data aside.
#include "failed-upgrade.h"

#include <QMessageBox>
#include <QPushButton>

#include "DPIinfo.h"
#include "str-table.h"

namespace {

// Texts of the string table.
constexpr int kTextUpgradeFailed = 185;
constexpr int kTextAppName = 182;
constexpr int kTextContinue = 143;
constexpr int kTextExit = 234;

// Style sheets of the catalogue for the two buttons, and their right margin.
constexpr int kSheetContinue = 7;
constexpr int kSheetExit = 8;
constexpr double kButtonMargin = 4.0;

void StyleButton(QPushButton* button, int sheet) {
    const DPIinfo* info = DPIinfo::getInstance();
    button->setStyleSheet(info->getScaledStyleSheet(info->getOrigStyleSheet(sheet, kButtonMargin)));
    button->setFocusPolicy(Qt::StrongFocus);
    button->setFlat(true);
}

}  // namespace

UpgradeFailureAnswer AskAfterFailedUpgrade() {
    QMessageBox box;
    box.setText(StrTable::LoadStr(kTextUpgradeFailed));
    box.setWindowTitle(StrTable::LoadStr(kTextAppName));
    box.setIcon(QMessageBox::Warning);
    // Both are actions, not accept or reject: neither Escape nor closing the
    // window may pick one for the user.
    QPushButton* goOn = box.addButton(StrTable::LoadStr(kTextContinue), QMessageBox::ActionRole);
    QPushButton* stop = box.addButton(StrTable::LoadStr(kTextExit), QMessageBox::ActionRole);
    box.setStyleSheet(QStringLiteral("QMessageBox { background-color: white; }"));
    StyleButton(goOn, kSheetContinue);
    StyleButton(stop, kSheetExit);
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    if (clicked == goOn) return UpgradeFailureAnswer::kContinue;
    if (clicked == stop) return UpgradeFailureAnswer::kExit;
    return UpgradeFailureAnswer::kNoButton;
}
