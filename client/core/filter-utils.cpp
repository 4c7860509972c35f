// Filter replacement and the conversions of filter records into
// selective-sync rules.
#include "FilterUtils.h"

#include <dirent.h>

#include <string>

#include "BlackList2.h"
#include "ExtensionListCpp.h"
#include "FileEventDB.h"
#include "Logger.h"

// Applies a session's changed filter rules to events that were held back earlier. ReplaceFilter
// merges the rules of the black list, the white list and two profile folders into one
// SelectiveSyncInfo, turns that into SQL conditions and queues the recorded events that now pass.
// It then compares the new rules with those in the filter database and asks for a rescan where a
// prefix was lifted. The new rules are stored last, because until then the stored set is the only
// record of what was in force before.
#define FILTER_UTILS "filter_utils_debug"

namespace {

// Adds to the set and never clears it, skipping null items. The prefix goes in front of each text:
// with ".", the extension "tmp" is stored as ".tmp". The rules get sync id 0, as they come from a
// file and not from a database row.
void addAll(const value_type_string_set& set, std::set<FilterInfo>& out, const char* prefix = "")
{
    for (uint32_t i = 0; i < set.count; ++i)
        if (set.items[i])
            out.insert(FilterInfo(0, ustring(prefix) + set.items[i]));
}

std::string text(const ustring& s) { return std::string(s.c_str(), s.length()); }

// A rule text as a literal inside a LIKE pattern with "\" as escape.
std::string likeLiteral(const ustring& s) { return FileEventDB::EscapeLikeString(text(s)); }

}  // namespace

// Can be called for several filters with the same info: the sets grow with each call, while the
// size limit is overwritten by the latest one.
int ConvertFilterFileToSelectiveSyncInfo(const Filter& filter, SelectiveSyncInfo& info)
{
    addAll(filter.common.black_dir_prefix, info.folderPrefixes);
    addAll(filter.common.black_prefix, info.namePrefixes);
    addAll(filter.file.black_name, info.fileNames);
    // An extension is kept as a suffix with a dot, so the rest of the code needs no separate case
    // for blocked extensions.
    addAll(filter.file.black_ext, info.fileSuffixes, ".");
    addAll(filter.file.black_prefix, info.filePrefixes);
    addAll(filter.file.black_suffix, info.fileSuffixes);
    addAll(filter.file.black_glob, info.nameGlobs);
    info.maxFileSize.set(0, filter.file.max_size);
    return 0;
}

int ConvertWhiteFilterFileToSelectiveSyncInfo(const WhiteList& list, SelectiveSyncInfo& info)
{
    addAll(list.white_ext, info.whiteExtensions);
    return 0;
}

// Adds the rules of each readable profile directly inside the folder; it does not descend into
// subfolders. A folder that cannot be opened adds nothing and is no error, and an entry that
// filter_read rejects is skipped.
void traverse_convert(const ustring& folder, SelectiveSyncInfo& info)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (struct dirent* d = readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = text(folder) + "/" + name;
        LF_DEBUG(FILTER_UTILS, "reading server profile '%s'", path.c_str());
        // A new Filter for each entry keeps the rules of one profile from carrying over into the
        // next. It is destroyed even when reading failed, and only after the conversion has used
        // its strings.
        Filter f;
        filter_init(&f);
        if (filter_read(&f, path.c_str()) == 0)
            ConvertFilterFileToSelectiveSyncInfo(f, info);
        filter_destroy(&f);
    }
    closedir(dir);
}

// Each condition is true for a row that its rule lets through. The values go into binds in the
// order in which their question marks appear across conds, so a condition and its values must be
// added together.
void BuildResumeConditions(const SelectiveSyncInfo& info, std::list<std::string>& conds,
                           std::vector<std::string>& binds)
{
    LF_DEBUG(FILTER_UTILS, "converting selective sync info to resume condition");
    for (const FilterInfo& n : info.fileNames) {
        LF_DEBUG(FILTER_UTILS, "add name: '%s'", n.filterDesc.c_str());
        conds.push_back("name != ? COLLATE NOCASE");
        binds.push_back(text(n.filterDesc));
    }
    for (const FilterInfo& p : info.folderPrefixes) {
        LF_DEBUG(FILTER_UTILS, "add path: '%s'", p.filterDesc.c_str());
        // Two tests, because the folder itself is blocked along with what lies below it. "/tmp"
        // gives the pattern "/tmp/%" and the plain text "/tmp": "/tmp/x" and "/tmp" are held back,
        // while "/tmpfile" passes.
        conds.push_back("path NOT LIKE ? ESCAPE '\\' AND path != ?");
        binds.push_back(likeLiteral(p.filterDesc) + "/%");
        binds.push_back(text(p.filterDesc));
    }
    for (const FilterInfo& s : info.fileSuffixes) {
        LF_DEBUG(FILTER_UTILS, "add suffix: '%s'", s.filterDesc.c_str());
        conds.push_back("name NOT LIKE ? ESCAPE '\\'");
        binds.push_back("%" + likeLiteral(s.filterDesc));
    }
    for (const FilterInfo& f : info.filePrefixes) {
        LF_DEBUG(FILTER_UTILS, "add prefix: '%s'", f.filterDesc.c_str());
        conds.push_back("name NOT LIKE ? ESCAPE '\\'");
        binds.push_back(likeLiteral(f.filterDesc) + "%");
    }
    for (const FilterInfo& g : info.nameGlobs) {
        // Every "*" matches any run of characters; the rest literally.
        std::string pattern;
        // Goes character by character so that "*" is replaced while the others are escaped:
        // "~*.tmp" becomes "~%.tmp". A "?" has no special meaning here.
        for (char c : text(g.filterDesc)) {
            if (c == '*')
                pattern += '%';
            else
                pattern += FileEventDB::EscapeLikeString(std::string(1, c));
        }
        LF_DEBUG(FILTER_UTILS, "add glob: '%s'", pattern.c_str());
        conds.push_back("name NOT LIKE ? ESCAPE '\\'");
        binds.push_back(pattern);
    }
    for (const FilterInfo& c : info.namePrefixes) {
        LF_DEBUG(FILTER_UTILS, "add common prefix: '%s'", c.filterDesc.c_str());
        // Tested against the path and not the name, so it holds for a folder or file at any depth:
        // ".git" gives "%/.git%", which matches both "/.git/x" and "/a/.github".
        conds.push_back("path NOT LIKE ? ESCAPE '\\'");
        binds.push_back("%/" + likeLiteral(c.filterDesc) + "%");
    }
    const std::string size = text(info.maxFileSize.filterDesc);
    // An empty text or "0" means no limit. The cast makes the bound text a number, since compared
    // as text "900" would count as larger than "1000".
    if (!size.empty() && size != "0") {
        LF_DEBUG(FILTER_UTILS, "add file size: '%s'", size.c_str());
        conds.push_back("fileSize <= CAST(? AS INTEGER)");
        binds.push_back(size);
    }
    // An empty white list or one containing "*" allows every extension and adds no condition.
    // Otherwise one match is enough, so the tests are joined with OR into a single condition:
    // "jpg" and "png" give two question marks, bound to "%.jpg" and "%.png".
    if (!info.whiteExtensions.empty() && info.whiteExtensions.count(FilterInfo(0, "*")) == 0) {
        std::string any;
        for (const FilterInfo& e : info.whiteExtensions) {
            LF_DEBUG(FILTER_UTILS, "add white extension: '%s'", e.filterDesc.c_str());
            any += any.empty() ? "name LIKE ? ESCAPE '\\'" : " OR name LIKE ? ESCAPE '\\'";
            binds.push_back("%." + likeLiteral(e.filterDesc));
        }
        conds.push_back(any);
    }
}

namespace {

// Rescans what was lifted between the stored rules and the new ones.
void rescanLifted(const SelectiveSyncInfo& old, const SelectiveSyncInfo& now, uint64_t session, bool mergeMode,
                  const FilterResumeActions& actions)
{
    // A lifted name prefix may let anything anywhere through: rescan the
    // whole session and stop there.
    auto n = now.namePrefixes.begin();
    // Walks two sorted sets side by side; n never moves back, so each rule is passed once. An old
    // rule with no equal in the new set was lifted.
    for (const FilterInfo& o : old.namePrefixes) {
        while (n != now.namePrefixes.end() && *n < o) {
            LF_INFO(FILTER_UTILS, "path filter '%s' (new)", n->filterDesc.c_str());
            ++n;
        }
        // The loop above stopped at a rule not less than o; if o is not less than it either, the
        // two are equal.
        if (n != now.namePrefixes.end() && !(o < *n)) {
            LF_INFO(FILTER_UTILS, "path filter '%s' (not changed)", n->filterDesc.c_str());
            ++n;
            continue;
        }
        LF_INFO(FILTER_UTILS, "path filter: '%s' (rescan watch root)", o.filterDesc.c_str());
        actions.issueRescan(session, "/", mergeMode);
        return;
    }
    auto f = now.folderPrefixes.begin();
    auto o = old.folderPrefixes.begin();
    // The same walk for folders, where only the lifted folder is rescanned. With old rules "/a"
    // and "/b" and new rules "/b" and "/c", "/a" is rescanned, "/b" is unchanged, and "/c" needs
    // nothing because a new rule lets nothing more through.
    while (o != old.folderPrefixes.end()) {
        if (f != now.folderPrefixes.end() && *f < *o) {
            LF_INFO(FILTER_UTILS, "path filter '%s' (new)", f->filterDesc.c_str());
            ++f;
        } else if (f != now.folderPrefixes.end() && !(*o < *f)) {
            LF_INFO(FILTER_UTILS, "path filter '%s' (not changed)", f->filterDesc.c_str());
            ++f;
            ++o;
        } else {
            LF_INFO(FILTER_UTILS, "path filter: '%s' (rescan old)", o->filterDesc.c_str());
            actions.issueRescan(session, o->filterDesc, mergeMode);
            ++o;
        }
    }
}

SupportedFileType fileTypeOf(int t) { return (t == 0 || t == 1 || t == 2) ? t : -1; }

}  // namespace

// Returns 0 when the new rules are stored, otherwise -1. A failure after the events were queued
// does not take them back; the old rules then stay stored, so a later call works out the same
// rescans again.
int ReplaceFilter(Registry::Entry& entry, bool mergeMode, const FilterResumeActions& actions, FilterDB& filterDB)
{
    const unsigned long long session = entry.sess_id;
    FileEventDB* db = entry.event_db.get();
    if (!db) {
        LF_ERROR(FILTER_UTILS, "Failed to resume_events for session '%llu'.", session);
        return -1;
    }

    SelectiveSyncInfo rules;
    if (entry.black_list) {
        Filter* filter = entry.black_list->GetFilter();
        ConvertFilterFileToSelectiveSyncInfo(*filter, rules);
        if (entry.white_list)
            ConvertWhiteFilterFileToSelectiveSyncInfo(*entry.white_list->GetWhiteList(), rules);
        traverse_convert(db->getProfilePath(), rules);
        traverse_convert(db->getServerOnWriteProfilePath(), rules);
        // Closes the use begun by GetFilter, so it has to come after the conversion that reads the
        // filter.
        entry.black_list->ReturnFilter();
    } else {
        if (entry.white_list)
            ConvertWhiteFilterFileToSelectiveSyncInfo(*entry.white_list->GetWhiteList(), rules);
        traverse_convert(db->getProfilePath(), rules);
        traverse_convert(db->getServerOnWriteProfilePath(), rules);
    }

    LF_INFO(FILTER_UTILS, "resuming events of session id #%llu", session);
    std::list<std::string> conds;
    std::vector<std::string> binds;
    BuildResumeConditions(rules, conds, binds);

    // Both queries run before anything is pushed, so a failure in either leaves no event queued.
    std::vector<FilteredEvent> local, server;
    if (db->getLocalFilteredEvent(FilteredEvent::FILTER_RULES, conds, local, binds) < 0) {
        LF_ERROR(FILTER_UTILS, "failed to resume local events for session #%llu", session);
        LF_ERROR(FILTER_UTILS, "Failed to resume_events for session '%llu'.", session);
        return -1;
    }
    if (db->getServerFilteredEvent(FilteredEvent::FILTER_RULES, conds, server, binds) < 0) {
        LF_ERROR(FILTER_UTILS, "failed to resume server events for session #%llu", session);
        LF_ERROR(FILTER_UTILS, "Failed to resume_events for session '%llu'.", session);
        return -1;
    }
    // The rows stay: committing the queued events deletes them, and the
    // handlers record them again when they are still held back.
    for (const FilteredEvent& r : local) {
        const SupportedFileType type = fileTypeOf(r.fileType);
        // A path that exists is uploaded. One that is gone is fetched again in merge mode, and
        // otherwise its removal is queued.
        if (r.isExist)
            actions.pushUpload(entry, r.path, type);
        else if (mergeMode)
            actions.pushDownload(entry, r.path, type);
        else
            actions.pushLocalRemove(entry, r.path, type);
    }
    for (const FilteredEvent& r : server)
        actions.pushServerEvent(entry, FileEventDB::ToEvent(r, session));

    SelectiveSyncInfo old;
    if (filterDB.getSelectiveSyncInfo(session, old) < 0) {
        LF_ERROR(FILTER_UTILS, "failed to get selective sync info from filter database");
        LF_ERROR(FILTER_UTILS, "Failed to resume_events for session '%llu'.", session);
        return -1;
    }
    // Must come before the rules are replaced: if the process stops in between, the old rules are
    // still stored and the next call finds the same lifted prefixes.
    rescanLifted(old, rules, session, mergeMode, actions);

    // Removing and rewriting in one transaction: a failure or a crash in
    // between must not leave an empty set, which the next call would take
    // for a first run and so never rescan what was lifted.
    if (filterDB.replaceSelectiveSyncInfo(session, rules) < 0) {
        LF_ERROR(FILTER_UTILS, "Failed to remove selective sync info for session '%llu'.", session);
        return -1;
    }
    return 0;
}
