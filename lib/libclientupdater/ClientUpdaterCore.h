// The upgrade of the local data at start. Before the settings database is
// opened for use and before the engine starts, the desktop application runs
// ClientUpdaterCore::Update once and waits for it: it brings what an older
// release left under the data root R (R/data: the settings database, the
// sessions' folders and event databases, the filter and history databases)
// to this release's level, 21, one level per step.
//
// The level is the integer of the settings database's system_table row
// "release_version". Each step runs only when the stored level is exactly
// its own, works on a private copy of the settings database and renames the
// copy back only when all its changes succeeded, so a failed step leaves the
// stored level as it was and the next start runs it again.
//
// Results: Update gives 0 or -1; -1 means the old data could not be
// upgraded, and the caller asks whether to go on without it. Messages go to
// "client_updater_core"; GetSystemDBVersion, RemoveTrashedSessionEnv and a
// session folder that cannot be listed log under "client_updater_util".
//
// Thread safety: Update runs on one thread while no other code of the
// process uses the settings database and the engine is not running.
#ifndef LOFTRA_CLIENT_UPDATER_CORE_H
#define LOFTRA_CLIENT_UPDATER_CORE_H

#include <functional>
#include <list>
#include <set>

#include "ustring.h"

// How long the upgrade waits for another program's lock on a database it
// reads or writes: a settings database briefly held by another writer is
// waited for, not taken for one the upgrade cannot handle.
constexpr int kUpgradeBusyMs = 10000;

// What ClientSingleUpdater::getClientStatus answers.
enum ClientStatus {
    CLIENT_STATUS_RUN = 0,         // the stored level is the step's: it runs
    CLIENT_STATUS_SKIP = 1,        // the stored level is above: skipped
    CLIENT_STATUS_UNEXPECTED = 2,  // below, or unreadable: the upgrade stops
};

// One upgrade step.
class ClientSingleUpdater {
public:
    virtual ~ClientSingleUpdater() = default;
    // Performs the step; true on success.
    virtual bool update() = 0;
    // One of ClientStatus.
    virtual int getClientStatus() const = 0;
};

// Steps run in the order they were appended. Owns its steps.
class ClientUpdaterSequence {
public:
    ClientUpdaterSequence() = default;
    ~ClientUpdaterSequence();
    ClientUpdaterSequence(const ClientUpdaterSequence&) = delete;
    ClientUpdaterSequence& operator=(const ClientUpdaterSequence&) = delete;

    void appendUpdater(ClientSingleUpdater* updater);
    // Runs every step whose status is CLIENT_STATUS_RUN and skips the others;
    // false at the first step that fails or answers CLIENT_STATUS_UNEXPECTED,
    // the steps after it not run.
    bool update();

private:
    std::list<ClientSingleUpdater*> m_updaters;
};

class ClientUpdaterCore {
public:
    // The ladder for data trees of releases older than level 14, which keep
    // no settings database under R: 0 when there was nothing to upgrade or
    // it was upgraded, negative on failure.
    using LegacyLadder = std::function<int()>;

    // R from DataRootPath().
    ClientUpdaterCore();
    // R given (a test's staged root); `legacy` replaces the legacy ladder.
    explicit ClientUpdaterCore(const ustring& root, LegacyLadder legacy = LegacyLadder());

    // The whole upgrade; 0 or -1.
    int Update();
    // Removes what older releases kept directly under R (config, db,
    // session, certs.pem, tmp, tmp_images); a failure is logged and the
    // others are still removed. Always 0.
    int RemoveMacOldFiles();
    // Removes every entry of R/data/session that is not the folder of a
    // session of the settings database; 0 or -1.
    int RemoveTrashedSessionFiles();
    // Per-platform hooks: RemoveOldFiles runs RemoveMacOldFiles; the others
    // have nothing to do here. All give 0.
    int RemoveOldFiles();
    int RemoveWinOldFiles() { return 0; }
    int RemoveLinuxOldFiles() { return 0; }

private:
    ustring m_root;      // R
    ustring m_dataPath;  // R/data
    LegacyLadder m_legacy;
};

// The level stored in the settings database at `path`, or -1 when the file
// is missing, no database, or has no level row. Opens read-only: a missing
// file is never created and a readable file is never written. Only a file
// left inside a transaction (a hot journal beside it), which SQLite reads
// only after undoing that transaction, is read again through a connection
// that may write.
int GetSystemDBVersion(const ustring& path);

// Removes every entry of `folder` but "." and ".." whose name is not in
// `keep` (byte-wise). True also when the folder does not exist; false when
// it cannot be listed or an entry cannot be removed.
bool RemoveTrashedSessionEnv(const ustring& folder, const std::set<ustring>& keep);

#endif  // LOFTRA_CLIENT_UPDATER_CORE_H
