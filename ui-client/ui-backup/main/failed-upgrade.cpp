// The update-failure box and moving the broken local data aside.
#include "failed-upgrade.h"

#include <QMessageBox>
#include <QPushButton>

#include <vector>

#include "ClientUpdaterCore.h"
#include "DBIntegrityCheck.h"
#include "DPIinfo.h"
#include "FileOp.h"
#include "Logger.h"
#include "qt-text.h"
#include "str-table.h"
#include "vant-message-sheet.h"

namespace {

const char kComponent[] = "ui_mgr_debug";

// Texts of the string table.
constexpr int kTextUpgradeFailed = 185;
constexpr int kTextAppName = 182;
constexpr int kTextContinue = 143;
constexpr int kTextExit = 234;
constexpr int kTextGeneralError = 145;

// The code the general error shows when the broken data could not be moved.
constexpr int kMoveAsideErrorCode = -3;

// A database and SQLite's files beside it: the rollback journal, the
// write-ahead log and its index. They belong to that database alone; one
// left behind would be taken into the fresh database made under the name.
const char* const kDatabaseFiles[] = {"", "-journal", "-wal", "-shm"};

// Style sheets of the catalogue for the two buttons, and their right margin.
constexpr int kSheetContinue = 7;
constexpr int kSheetExit = 8;
constexpr double kButtonMargin = 4.0;

void StyleButton(QPushButton* button, int sheet)
{
    const DPIinfo* info = DPIinfo::getInstance();
    button->setStyleSheet(info->getScaledStyleSheet(info->getOrigStyleSheet(sheet, kButtonMargin)));
    button->setFocusPolicy(Qt::StrongFocus);
    button->setFlat(true);
}

// A move made, undone when a later step fails.
struct Move {
    QString from;
    QString to;
};

enum class MoveResult { kMoved, kAbsent, kFailed };

MoveResult MoveIfPresent(const QString& from, const QString& to)
{
    _FILE_INFO_tag info;
    // Only a path known to be missing counts as absent: one that cannot be
    // looked at may well hold the data.
    if (GetFileInfo(Utf8(from), info) != 0) return MoveResult::kFailed;
    if (!info.isExist) return MoveResult::kAbsent;
    return FSRename(Utf8(from), Utf8(to), true) == 0 ? MoveResult::kMoved : MoveResult::kFailed;
}

// The steps of the move; false at the first that fails, with `done` holding
// what was moved until then.
bool MoveAside(const QString& sys_db, const QString& sessions, std::vector<Move>* done)
{
    const QString sys_db_aside = sys_db + ".broken";
    const QString sessions_aside = sessions + ".broken";
    for (const char* suffix : kDatabaseFiles) {
        const QString old_copy = sys_db_aside + suffix;
        if (FSRemove(Utf8(old_copy)) != 0) {
            LF_ERROR(kComponent, "Failed to remove system DB at [%s].", qPrintable(old_copy));
            return false;
        }
    }
    for (const char* suffix : kDatabaseFiles) {
        const Move move{sys_db + suffix, sys_db_aside + suffix};
        const MoveResult moved = MoveIfPresent(move.from, move.to);
        if (moved == MoveResult::kFailed) {
            LF_ERROR(kComponent, "Failed to rename sys.sqlite to sys.sqlite.broken");
            return false;
        }
        if (moved == MoveResult::kMoved) done->push_back(move);
    }
    if (FSRemove(Utf8(sessions_aside)) != 0) {
        LF_ERROR(kComponent, "Failed to remove session folder at [%s]", qPrintable(sessions_aside));
        return false;
    }
    if (MoveIfPresent(sessions, sessions_aside) == MoveResult::kFailed) {
        LF_ERROR(kComponent, "Failed to rename session folder to session.broken");
        return false;
    }
    return true;
}

// Puts back what was moved, the last move first.
void UndoMoves(const std::vector<Move>& done)
{
    for (auto move = done.rbegin(); move != done.rend(); ++move) {
        if (FSRename(Utf8(move->to), Utf8(move->from), true) != 0) {
            LF_ERROR(kComponent, "Failed to move [%s] back to [%s]", qPrintable(move->to), qPrintable(move->from));
        }
    }
}

}  // namespace

UpgradeFailureAnswer AskAfterFailedUpgrade()
{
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

void ShowWarningBox(const QString& title, const QString& text) { showWarningMsg(title, text, nullptr); }

int MoveBrokenDataAside(const QString& data_folder, const WarningPresenter& warn)
{
    const QString sys_db = data_folder + "/db/sys.sqlite";
    const QString sessions = data_folder + "/session";
    LF_INFO(kComponent, "#### bkpSysDBPath = [%s], bkpSessionPath = [%s]", qPrintable(sys_db + ".broken"),
            qPrintable(sessions + ".broken"));
    std::vector<Move> done;
    if (MoveAside(sys_db, sessions, &done)) return 0;
    LF_ERROR(kComponent, "###### Backup system DB and session folder failed. ######");
    // Nothing is deleted: the data stays where the user had it.
    UndoMoves(done);
    warn(StrTable::LoadStr(kTextAppName), StrTable::LoadStr(kTextGeneralError).arg(kMoveAsideErrorCode));
    return -1;
}

FailedUpgradeOutcome DecideAfterFailedUpgrade(const QString& data_folder, const WarningPresenter& warn)
{
    LF_ERROR(kComponent, "###### Update Failed. ######");
    switch (AskAfterFailedUpgrade()) {
        case UpgradeFailureAnswer::kContinue: {
            LF_INFO(kComponent, "###### User click continue btn bkp system DB and session folder. ######");
            // A database another program holds past the wait, or one that
            // cannot be read, may be perfectly sound: it holds the user's
            // link and sessions, so it stays where it is for the next start.
            const QString sys_db = data_folder + "/db/sys.sqlite";
            const DBIntegrity state = DBIntegrityCheck(Utf8(sys_db).c_str(), kUpgradeBusyMs);
            if (state == DBIntegrity::kNotChecked) {
                LF_ERROR(kComponent, "The settings database [%s] is in use or cannot be read: kept as it is",
                         qPrintable(sys_db));
                return FailedUpgradeOutcome::kGoOn;
            }
            if (MoveBrokenDataAside(data_folder, warn) != 0) {
                LF_ERROR(kComponent, "Failed to backup broken data.");
                return FailedUpgradeOutcome::kTerminate;
            }
            return FailedUpgradeOutcome::kGoOn;
        }
        case UpgradeFailureAnswer::kExit:
            LF_INFO(kComponent, "###### User click exit btn, terminate loftra process. ######");
            return FailedUpgradeOutcome::kTerminate;
        case UpgradeFailureAnswer::kNoButton:
            break;
    }
    LF_INFO(kComponent, "The update-failure box ended without an answer; the start goes on with the data as it is");
    return FailedUpgradeOutcome::kGoOn;
}
