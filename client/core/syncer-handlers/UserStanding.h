// UserStanding: who the user is on the server, as one session keeps it: the
// administrator flag, user id, group set and super node in the session's
// event database (config_table), and the two selective-sync profile sets
// (the "profiles" and "on-write-profile" folders beside the database, loaded
// into the session's registry entry).
//
// The pull handler meets these values in every "pull_event" reply, the
// privilege update handler in a user update event; both store them and react
// to a change through one UserStanding bound to their job. A group or
// super-node change makes the session re-evaluate access rights (every
// server-side record and every local change held back for lack of
// permission is queued again); a profile change fetches all profiles with
// "get_profile" and swaps them into the two folders.
//
// Used on the job's syncer worker only; a session's syncer jobs run one at a
// time, so two reloads of one session never overlap. Profiles of different
// sessions are loaded by private profile managers, so no other session's
// reload comes between a folder's load and the copy of its set.
#ifndef LOFTRA_SYNCER_USER_STANDING_H
#define LOFTRA_SYNCER_USER_STANDING_H

#include <string>
#include <vector>

#include "PObject.h"
#include "ustring.h"

class EventHandler;

class UserStanding {
public:
    // `handler` is bound to its job; `source` names it in log lines.
    UserStanding(EventHandler& handler, const char* source) : handler_(handler), source_(source) {}

    // The stored forms of the values (each written to config_table).
    // "<count> <g1> <g2> ... " with each element as an unsigned 32-bit
    // decimal, in the given order; "0 " for an empty or missing array.
    static std::string GroupSetText(const PObject& groups);
    // The "hash" of every record of the lists, sorted byte-wise and
    // concatenated.
    static std::string HashGroup(const std::vector<const PObject*>& lists);
    // The super node as JSON, which the download's privilege check parses
    // back: strings escaped, integers as unsigned 64-bit decimals, in the
    // layout of the value's debug text (a value without characters to
    // escape reads the same in both).
    static std::string SuperNodeText(const PObject& super_node);
    // True for an integer from 0 to 2^32 - 1: a uid, gid or mode as the
    // server sends it (64-bit, a negative one in two's complement).
    static bool IsUInt32(const PObject& value);

    // Writes "1" or "0" under "is_admin"; a failed write is logged.
    void StoreAdmin(const PObject& value);
    // Refuses (logs, keeps the stored uid) a value that is no IsUInt32.
    void StoreUid(const PObject& value);
    // Stores the group-set text of `groups`; a set with an element that is
    // no IsUInt32 is refused (logged, the stored text kept). A change over a stored,
    // non-empty text queues the ACL rescan and the reload of the local
    // records held back for lack of permission; true then.
    bool StoreGroupSet(const PObject& groups);
    // The same for the super node's JSON (only a value that holds
    // "node_list" counts); a change also queues a merge of the whole folder.
    bool StoreSuperNode(const PObject& super_node);

    // The session's loaded profile hashes: the profiles set's, then the
    // on-write set's.
    std::string LoadedHashText() const;
    // Compares a server hash text with the loaded one (debug log).
    bool ProfilesDiffer(const std::string& server_text) const;

    // Fetches every profile with "get_profile", swaps both folders, loads
    // the sets into the session's registry entry and re-applies the
    // session's filters. 0, the transport's or the server's negative code,
    // or -3 when a folder could not be swapped (the job is redone).
    int ReloadProfile();
    // Swaps the received files of the reply's list into the folder and
    // loads the set; 0 or -1. A folder that does not exist yet counts as
    // empty and is made (0700).
    int UpdateProfile(PObject& reply);
    int UpdateOnWriteProfile(PObject& reply);
    // Removes the received files that an attempt left in the working folder.
    void CleanProfile(PObject& reply);

private:
    int UpdateFolder(PObject& reply, const char* list_key, const ustring& folder, bool on_write);
    int Worker() const;

    EventHandler& handler_;
    const char* source_;
};

#endif  // LOFTRA_SYNCER_USER_STANDING_H
