// The event queues' view of a session's event database: the stored first
// passes of three-way merges, the server's record of a path for a forced
// download, and the held-back server items. Installed at link.
#include "EngineSessionEventStore.h"

#include "FileEventDB.h"
#include "FilteredEvent.h"
#include "SessionEventStore.h"
#include "event-helper.h"

namespace {

// Answers the event queues' storage requests from the FileEventDB that belongs to the registry
// entry passed in. Each method borrows that database through DatabaseOf, returns -1 when the entry
// has none, and otherwise forwards the call and converts the result to the caller's types. The
// adapter has no fields of its own, so one static object serves every session. Callers find it
// through GetSessionEventStore only between the attach and detach calls at the end.
FileEventDB* DatabaseOf(const Registry::Entry& entry) { return entry.event_db.get(); }

class DatabaseEventStore : public SessionEventStore {
public:
    int countThreeWayMergeEvent(const Registry::Entry& entry, int& count) override
    {
        FileEventDB* db = DatabaseOf(entry);
        return db == nullptr ? -1 : db->countThreeWayMergeEvent(count);
    }
    int clearThreeWayMergeEvent(const Registry::Entry& entry) override
    {
        FileEventDB* db = DatabaseOf(entry);
        return db == nullptr ? -1 : db->clearThreeWayMergeEvent();
    }
    int getThreeWayMergeEvent(const Registry::Entry& entry, ustring& path) override
    {
        FileEventDB* db = DatabaseOf(entry);
        if (db == nullptr)
            return -1;
        FileEventDB::ScanEvent scan;
        const int found = db->getThreeWayMergeEvent(scan);
        if (found < 0)
            return -1;
        // Success with nothing stored also returns 0, so the caller must test the path and not the
        // result. A found value of 0 overwrites whatever path held with an empty string.
        path = found == 1 ? scan.path : ustring();
        return 0;
    }
    int setThreeWayMergeEvent(const Registry::Entry& entry, const ustring& path) override
    {
        FileEventDB* db = DatabaseOf(entry);
        return db == nullptr || db->setThreeWayMergeEvent(path) != 0 ? -1 : 0;
    }
    int rmThreeWayMergeEvent(const Registry::Entry& entry, const ustring& path) override
    {
        FileEventDB* db = DatabaseOf(entry);
        return db == nullptr || db->rmThreeWayMergeEvent(path) != 0 ? -1 : 0;
    }
    int getServerEventByPath(const Registry::Entry& entry, const ustring& path, FileEvent& event) override
    {
        FileEventDB* db = DatabaseOf(entry);
        if (db == nullptr)
            return -1;
        DBFileInfo row;
        const int found = db->getServerEventByPath(path, row);
        // Only 1 means the row was filled. Other results go back unchanged with event untouched,
        // and CreateForceDownloadEvent treats 0 and negatives alike as missing information.
        if (found != 1)
            return found;
        // The server's view comes back in the record's plain columns.
        EventHelper::FillFromServerView(row, event);
        return 1;
    }
    int getServerFilteredEvent(const Registry::Entry& entry, int filter_type, const ustring& path,
                               std::vector<FilteredItem>& out) override
    {
        FileEventDB* db = DatabaseOf(entry);
        if (db == nullptr)
            return -1;
        std::vector<FilteredEvent> rows;
        if (db->getServerFilteredEvent(static_cast<FilteredEvent::FilterType>(filter_type), path,
                                       FileEventDB::COND_SUBTREE, rows) < 0)
            return -1;
        // Rows are appended: out is not cleared first, and a failed query leaves it as it was.
        for (const FilteredEvent& row : rows) {
            FilteredItem item;
            item.path = row.path;
            item.file_type = row.fileType;
            out.push_back(item);
        }
        return 0;
    }
};

DatabaseEventStore g_database_store;

}  // namespace

void EngineSessionEventStoreAttach() { SetSessionEventStore(&g_database_store); }

void EngineSessionEventStoreDetach() { SetSessionEventStore(nullptr); }
