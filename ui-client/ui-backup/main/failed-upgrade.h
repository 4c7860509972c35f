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

// The user's answer to the update-failure box.
enum class UpgradeFailureAnswer {
    kContinue,  // go on with fresh data, the old moved aside
    kExit,      // stop the application
    kNoButton,  // the box's loop was ended from outside, without a click
};

// Shows the update-failure box modally (no parent) and returns the button
// that was clicked. The string table and the style catalogue must be ready.
UpgradeFailureAnswer AskAfterFailedUpgrade();

#endif  // LOFTRA_DESK_FAILED_UPGRADE_H
