// The release-level steps 14 to 21 of the local data upgrade, one level each:
// ClientUpdaterV14 turns data of level 14 into level 15, ... ClientUpdaterV20
// turns 20 into 21. ClientUpdaterCore runs them in order.
//
// Every step works on the data folder D it is given: it copies the settings
// database S (D/db/sys.sqlite) to B (D/db/sys.sqlite.bak), makes its
// changes to the settings in B, writes the next level into B and renames B
// over S. S is therefore either untouched at the step's level or at the next
// level with all of the step's settings changes; a failed step leaves B
// behind and the next start runs it again. Changes outside S (session
// folders, the sessions' event databases, the filter and history databases)
// are made before the rename, each of them whole or not at all, and a rerun
// after any of them stopped half-way completes them. An event database is
// changed in place inside one transaction, SQLite's own all-or-nothing: a
// copy renamed back would cost the time and disk of a whole database per
// session and step.
//
// Thread safety: as ClientUpdaterCore: one thread, nobody else using the data.
#ifndef LOFTRA_CLIENT_UPDATER_STEPS_H
#define LOFTRA_CLIENT_UPDATER_STEPS_H

#include <functional>
#include <string>

#include "ClientUpdaterCore.h"

// The frame every step shares; a step adds only its changes.
class ClientUpdaterStep : public ClientSingleUpdater {
public:
    bool update() override;
    // CLIENT_STATUS_* from the level stored in S against the step's level.
    int getClientStatus() const override;

protected:
    // `source` names the step in its log lines.
    ClientUpdaterStep(const ustring& dataPath, int level, const char* source);

    // The step's changes, in order, between the copy of S and the level
    // written into B; false (logged) at the first that fails.
    virtual bool changes() = 0;

    // Runs a script on B through a connection of its own; a script that
    // fails part of the way leaves none of its changes.
    bool runScript(const std::string& script) const;
    // Applies `change` to the event database of every session folder that
    // has one; false at the first that fails.
    bool forEachEventDB(const std::function<bool(const std::string& path)>& change) const;

    const std::string m_dataPath;
    const std::string m_systemDB;        // S
    const std::string m_systemDBBackup;  // B
    const std::string m_sessionRoot;     // D/session
    const int m_level;
    const char* const m_source;
};

class ClientUpdaterV14 : public ClientUpdaterStep {
public:
    explicit ClientUpdaterV14(const ustring& dataPath);

private:
    bool changes() override;
    // Each session folder loses its old db and sign folders; its black list,
    // where it has one, gets the "." prefix rule.
    bool removeAllDaemonSessionEnv() const;

    const std::string m_filterDB;
};

class ClientUpdaterV15 : public ClientUpdaterStep {
public:
    explicit ClientUpdaterV15(const ustring& dataPath);

private:
    bool changes() override;
};

class ClientUpdaterV16 : public ClientUpdaterStep {
public:
    explicit ClientUpdaterV16(const ustring& dataPath);

private:
    bool changes() override;
};

class ClientUpdaterV17 : public ClientUpdaterStep {
public:
    explicit ClientUpdaterV17(const ustring& dataPath);

private:
    bool changes() override;
};

class ClientUpdaterV18 : public ClientUpdaterStep {
public:
    explicit ClientUpdaterV18(const ustring& dataPath);

private:
    bool changes() override { return true; }
};

class ClientUpdaterV19 : public ClientUpdaterStep {
public:
    explicit ClientUpdaterV19(const ustring& dataPath);

private:
    bool changes() override;
};

class ClientUpdaterV20 : public ClientUpdaterStep {
public:
    explicit ClientUpdaterV20(const ustring& dataPath);

private:
    bool changes() override;
};

#endif  // LOFTRA_CLIENT_UPDATER_STEPS_H
