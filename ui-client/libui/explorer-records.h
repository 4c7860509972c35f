// The restore explorer's records: the replies its controller sends its
// widgets (ServerResponse, NodeList, VersionDataList) and the search filter
// its filter menu fills (FilterStatus). Plain values: a queued signal
// copies them from the controller's thread to the GUI thread.
#ifndef LOFTRA_LIBUI_EXPLORER_RECORDS_H
#define LOFTRA_LIBUI_EXPLORER_RECORDS_H

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <vector>

#include "proto-ui.h"
#include "protocol-ui.h"

// One level of the folder tree, from the root down to the shown folder.
struct NodeList {
    // The level's sub-folders as the server lists them; empty when the
    // level's folder was not found.
    std::vector<Loftra::Node> nodes;
    QString name;  // the level's folder; empty for the root
    QString path;  // relative to the backup root; empty for the root
    // The child on the shown path; for the last level the shown folder
    // itself, for a missing component the last folder found.
    uint64_t node_id = 0;
};

// One reply of the explorer's controller. A reply leaves what it does not
// fill empty, 0, null or false.
struct ServerResponse {
    std::vector<Loftra::Node> node_list;  // one page, in the server's order
    std::vector<NodeList> tree;           // only replies that rebuild the tree
    std::vector<Loftra::NodeActivity> activity_list;  // only time-line replies
    QString path;
    uint64_t node_id = 0;  // only the path-change reply
    QDateTime datetime;
    int total_count = 0;  // matches over all pages
    // A calendar pick: the time line rebuilds its axis around `datetime`
    // instead of only refreshing its bars.
    bool rebuild_timeline = false;
};
Q_DECLARE_METATYPE(ServerResponse)

// The stored versions of one file.
struct VersionDataList {
    QString location;  // "/" and the shown folder
    QString name;
    QList<VersionData> version_list;  // in the server's order
    uint64_t node_id = 0;
};
Q_DECLARE_METATYPE(VersionDataList)

// The filter menu's search criteria. The menu owns its one record; its
// request signal carries a pointer that the receiver reads and neither
// keeps nor frees.
struct FilterStatus {
    enum DateRange : int { kCustomize = 0, kToday = 1, kYesterday = 2, kLastWeek = 3, kLastMonth = 4 };
    enum FileType : int { kAnyItem = 0, kFilesOnly = 1, kFoldersOnly = 2 };
    enum SizeLimit : int { kNoLimit = 0, kGreaterThan = 1, kLessThan = 2, kEqualTo = 3 };

    QDate begin_date;  // null: no lower bound
    QDate end_date;    // null: no upper bound
    // Only puts the menu back into the state it was left in.
    int date_range = kCustomize;
    int file_type = kAnyItem;
    int size_limit = kNoLimit;
    uint64_t file_size = 0;  // bytes; meaningful while size_limit is set
    QString keyword;         // empty: no keyword
};

#endif
