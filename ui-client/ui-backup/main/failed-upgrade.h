// What the start does when the upgrade of the local data failed: it asks the
// user whether to go on without the old data or to stop. Going on moves the
// settings database (with its side files) and the session folder aside as
// "<name>.broken", so that the start makes fresh ones; a move that cannot be
// completed is undone and nothing is deleted, so the user's data stays
// where it was for another try or for support.
//
// Main thread only (modal boxes). Logs under "ui_mgr_debug".
#ifndef LOFTRA_DESK_FAILED_UPGRADE_H
#define LOFTRA_DESK_FAILED_UPGRADE_H

#include <QString>

#include <functional>

// The user's answer to the update-failure box.
enum class UpgradeFailureAnswer {
    kContinue,  // go on with fresh data, the old moved aside
    kExit,      // stop the application
    kNoButton,  // the box's loop was ended from outside, without a click
};

// Shows the update-failure box modally (no parent) and returns the button
// that was clicked. The string table and the style catalogue must be ready.
UpgradeFailureAnswer AskAfterFailedUpgrade();

// Shows a warning to the user: a title and a text.
using WarningPresenter = std::function<void(const QString& title, const QString& text)>;

// The kit's warning box without a parent (showWarningMsg).
void ShowWarningBox(const QString& title, const QString& text);

// Moves the broken data of the data folder `data_folder` aside: first the
// settings database "db/sys.sqlite" with its side files ("-journal",
// "-wal", "-shm") to "db/sys.sqlite.broken" (and the same side files),
// then the folder "session" to "session.broken"; an older broken copy is
// removed before each move. A database or folder that is not there counts
// as moved: there is nothing to keep.
// 0 when both are aside. -1 when a step failed: what had been moved is moved
// back, nothing else is deleted, and `warn` shows the general error with
// the code -3.
int MoveBrokenDataAside(const QString& data_folder, const WarningPresenter& warn = ShowWarningBox);

// What the start does after the upgrade of the local data failed.
enum class FailedUpgradeOutcome {
    kGoOn,       // go on with the start: with fresh data when the old was moved aside
    kTerminate,  // stop the controller and end the start with -1
};

// The start's decision after a failed upgrade: logs the failure, asks the
// user (AskAfterFailedUpgrade) and, for Continue, moves the broken data of
// `data_folder` aside (MoveBrokenDataAside, warning through `warn`) unless
// the settings database is still locked by another program after a bounded
// wait or cannot be read: then nothing moves and the start goes on. Exit,
// or Continue with data that could not be moved, gives kTerminate;
// Continue with the data moved, or a box ended without an answer (nothing
// moved), gives kGoOn. The caller ends the process; this never does.
FailedUpgradeOutcome DecideAfterFailedUpgrade(const QString& data_folder,
                                              const WarningPresenter& warn = ShowWarningBox);

#endif  // LOFTRA_DESK_FAILED_UPGRADE_H
