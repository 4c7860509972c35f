// Filter replacement: brings a session up to date after its selective-sync
// rules changed. Entries held back by filter rules that the new rules let
// through are queued again, folders whose rules were lifted are rescanned,
// and the new rules become the session's stored rules in the global filter
// database. The conversions turn filter records into SelectiveSyncInfo.
//
// Thread safety: runs on the application thread or a syncer worker; it
// holds the session black list's lock while it builds the new rules and
// takes no lock of its own.
#ifndef LOFTRA_CORE_FILTER_UTILS_H
#define LOFTRA_CORE_FILTER_UTILS_H

#include <cstdint>
#include <functional>

#include "FileEvent.h"
#include "FilterDB.h"
#include "Registry.h"
#include "lf_filter.h"
#include "ustring.h"

class EventHandle;

// Adds a black-list record's rules (folder and name prefixes, file names,
// extensions as "." + extension, file prefixes and suffixes, globs) and
// replaces maxFileSize with its maximum size; 0.
int ConvertFilterFileToSelectiveSyncInfo(const Filter& filter, SelectiveSyncInfo& info);
// Adds each extension of a white list; 0.
int ConvertWhiteFilterFileToSelectiveSyncInfo(const WhiteList& list, SelectiveSyncInfo& info);
// Adds the rules of every filter file in `folder` that parses, in the order
// the folder lists them; a folder that cannot be opened adds nothing.
void traverse_convert(const ustring& folder, SelectiveSyncInfo& info);

// The SQL conditions on a filter table's columns that select the rows no
// rule of `info` rejects; rule texts are bound ("?" in order into `binds`)
// and compared literally, as the filter tests compare them.
void BuildResumeConditions(const SelectiveSyncInfo& info, std::list<std::string>& conditions,
                           std::vector<std::string>& binds);

// What filter replacement asks of the engine's event generators: queue a
// local change, a forced download or a local removal of one path with its
// file type, queue a server event, and queue a rescan of a folder.
struct FilterResumeActions {
    std::function<bool(const Registry::Entry&, const ustring&, SupportedFileType)> pushUpload;
    std::function<bool(const Registry::Entry&, const ustring&, SupportedFileType)> pushDownload;
    std::function<bool(const Registry::Entry&, const ustring&, SupportedFileType)> pushLocalRemove;
    std::function<void(const Registry::Entry&, const EventHandle&)> pushServerEvent;
    std::function<void(uint64_t session, const ustring& path, bool mergeMode)> issueRescan;
};

// The replacement for one session, 0 or -1. mergeMode goes with every
// rescan and turns a held-back local removal into a download of the
// server's copy (true) or a removal on the server (false). On failure the
// stored rules stay as they were; the new rules are stored in one
// transaction, after the rescans of lifted rules are queued.
int ReplaceFilter(Registry::Entry& entry, bool mergeMode, const FilterResumeActions& actions,
                  FilterDB& filterDB = *FilterDB::getInstance());

#endif  // LOFTRA_CORE_FILTER_UTILS_H
