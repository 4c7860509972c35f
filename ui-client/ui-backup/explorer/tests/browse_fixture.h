// Replies and nodes for the explorer's browse widget suites, and this
// computer linked under a name, as the bus and the registry give them.
#ifndef LOFTRA_EXPLORER_TESTS_BROWSE_FIXTURE_H
#define LOFTRA_EXPLORER_TESTS_BROWSE_FIXTURE_H

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

#include "explorer-records.h"
#include "hb-manager.h"

namespace browsetest {

inline const char kComputer[] = "studio";

inline Loftra::Node Node(const char* name, uint64_t id, bool dir, uint64_t size = 0, bool removed = false) {
    Loftra::Node n;
    n.name = name;
    n.node_id = id;
    n.sync_id = id + 1000;
    n.is_dir = dir;
    n.file_type = dir ? 1 : 0;
    n.file_size = size;
    n.is_removed = removed;
    n.mtime = 1500000000;
    return n;
}

inline NodeList Level(const char* name, const char* path, uint64_t id, std::vector<Loftra::Node> nodes) {
    NodeList l;
    l.name = QString::fromUtf8(name);
    l.path = QString::fromUtf8(path);
    l.node_id = id;
    l.nodes = std::move(nodes);
    return l;
}

inline ServerResponse Page(std::vector<Loftra::Node> nodes, const QString& path = QString()) {
    ServerResponse r;
    r.node_list = std::move(nodes);
    r.path = path;
    r.total_count = static_cast<int>(r.node_list.size());
    return r;
}

// The date-change reply at A/B/C when only A existed then: the root lists
// A and X (and a file); A lists Y; B and C are missing (their ids: A's).
inline ServerResponse RebuildOnlyA() {
    ServerResponse r;
    r.path = "A/B/C";
    r.tree = {Level("", "", 10, {Node("A", 10, true), Node("X", 11, true), Node("file", 12, false)}),
              Level("A", "A", 10, {Node("Y", 13, true)}), Level("B", "A/B", 10, {}), Level("C", "A/B/C", 10, {})};
    return r;
}

// A linked server whose computer name is `computer`.
inline void Link(const char* computer) {
    ConnectionEntry e;
    e.conn_info.conn_id = 1;
    e.conn_info.computer_name = ustring(computer);
    HBManager::getInstance()->addConnectionMember(e);
}

}  // namespace browsetest

#endif
