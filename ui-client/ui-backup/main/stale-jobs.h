// The start-up clean-up of received content that no desk will place any
// more: a restore or download cut short (the desk ended, crashed or was
// killed) leaves its job folder "job-*" in R/data/tmp with the bytes it
// received, and nothing else ever removes it.
//
// Main thread only, and only after the one-instance guard: a desk that runs
// is the one that may still be using such a folder.
#ifndef LOFTRA_DESK_STALE_JOBS_H
#define LOFTRA_DESK_STALE_JOBS_H

#include <QString>

// Removes every folder "job-*" directly in `tmp_folder` that is a real
// folder (never a link) owned by this user, logging each one removed and
// each that could not be; anything else stays. The number removed; -1 when
// the folder exists but cannot be listed.
int RemoveStaleJobFolders(const QString& tmp_folder);

#endif  // LOFTRA_DESK_STALE_JOBS_H
