// An in-memory stand-in for the session event database as the event queues
// use it: scan_path_table rows {id, path, ref_cnt}, server records by path,
// server-filtered items, and a switch that makes every call fail.
#ifndef LOFTRA_CORE_FAKE_EVENT_STORE_H
#define LOFTRA_CORE_FAKE_EVENT_STORE_H

#include <map>
#include <string>
#include <vector>

#include "SessionEventStore.h"

// Keeps the merge queue, the server records and the filtered items in plain containers that a test
// can fill and inspect directly. Queued paths stay in the order of their first arrival, and a path
// queued again gains a reference instead of a second row. Reading the queue leaves it unchanged; a
// row goes when its last reference is removed or the queue is cleared. The registry entry is
// ignored, so all sessions share one set of data.
class FakeEventStore : public SessionEventStore {
public:
    // A row made by the calls below starts with one reference and is erased when the count reaches
    // 0.
    struct Row {
        int id;
        std::string path;
        int ref_cnt;
    };

    int countThreeWayMergeEvent(const Registry::Entry&, int& count) override
    {
        if (fail)
            return -1;
        count = 0;
        // Adds up references, not rows: "/a" queued twice and "/b" once give 3.
        for (const Row& row : rows)
            count += row.ref_cnt;
        return 0;
    }
    int clearThreeWayMergeEvent(const Registry::Entry&) override
    {
        ++clears;
        rows.clear();
        return 0;
    }
    int getThreeWayMergeEvent(const Registry::Entry&, ustring& path) override
    {
        if (fail)
            return -1;
        // An empty queue gives an empty path and still returns 0.
        path = rows.empty() ? ustring() : ustring(rows.front().path.c_str());
        return 0;
    }
    int setThreeWayMergeEvent(const Registry::Entry&, const ustring& path) override
    {
        if (fail)
            return -1;
        for (Row& row : rows) {
            if (row.path == path.c_str()) {
                ++row.ref_cnt;
                return 0;
            }
        }
        rows.push_back(Row{next_id++, path.c_str(), 1});
        return 0;
    }
    int rmThreeWayMergeEvent(const Registry::Entry&, const ustring& path) override
    {
        if (fail)
            return -1;
        for (size_t i = 0; i < rows.size(); ++i) {
            // The count drops only where the path matches. From 2 it falls to 1 and the row stays
            // in place; from 1 it falls to 0 and the row goes. An unknown path changes nothing and
            // still returns 0.
            if (rows[i].path == path.c_str() && --rows[i].ref_cnt == 0) {
                rows.erase(rows.begin() + static_cast<long>(i));
                break;
            }
        }
        return 0;
    }
    int getServerEventByPath(const Registry::Entry&, const ustring& path, FileEvent& event) override
    {
        if (fail)
            return -1;
        auto it = records.find(path.c_str());
        // Without a record, event is left untouched.
        if (it == records.end())
            return 0;
        const FileEvent& r = it->second;
        event.SetSyncId(r.GetSyncId());
        event.SetMaxSyncId(r.GetMaxSyncId());
        event.SetFileMTime(r.GetFileMTime());
        event.SetFileSize(r.GetFileSize());
        event.SetFileHash(r.GetFileHash());
        event.SetEaHash(r.GetEaHash());
        event.SetExecutionBit(r.GetExecutionBit());
        event.SetUnixMode(r.GetUnixMode());
        event.SetVantAcl(r.GetVantAcl());
        event.SetSharePrivilege(r.GetSharePrivilege());
        return 1;
    }
    int getServerFilteredEvent(const Registry::Entry&, int filter_type, const ustring& path,
                               std::vector<FilteredItem>& out) override
    {
        if (fail)
            return -1;
        const std::string prefix = path.c_str();
        for (const auto& item : filtered) {
            if (item.first != filter_type)
                continue;
            const std::string p = item.second.path.c_str();
            // The added slash keeps siblings out: "/docs" takes "/docs" and "/docs/a" but not
            // "/docs2".
            if (p == prefix || p.compare(0, prefix.size() + 1, prefix + "/") == 0)
                out.push_back(item.second);
        }
        return 0;
    }

    bool fail = false;
    int clears = 0;
    // Goes on counting after rows are removed or cleared, so an id is not given out twice.
    int next_id = 1;
    std::vector<Row> rows;
    std::map<std::string, FileAddEvent> records;
    // The number is the filter type that a query must match exactly.
    std::vector<std::pair<int, FilteredItem>> filtered;
};

#endif  // LOFTRA_CORE_FAKE_EVENT_STORE_H
