// PathSequence: an ordered list of paths in which a path may repeat, with
// the two operations the recent-files updater runs per notice made fast on
// long lists: whether a path is in it, and removing its first occurrence.
// Each path's occurrences are linked in order from a hash, so both are
// constant time on average where a plain list scans; removed entries leave
// holes that are closed up once they outnumber the live ones.
//
// REQUIRES: external synchronisation.
#ifndef LOFTRA_RECENT_LISTS_PATH_SEQUENCE_H
#define LOFTRA_RECENT_LISTS_PATH_SEQUENCE_H

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

class PathSequence {
public:
    void append(const QString& path);
    bool contains(const QString& path) const { return m_index.contains(path); }
    // Removes the oldest occurrence; false when the path is not in it.
    bool removeFirst(const QString& path);
    // Removes every entry `drop` is true for; the number removed.
    qsizetype removeIf(const std::function<bool(const QString&)>& drop);
    void clear();
    qsizetype size() const { return m_live; }
    bool isEmpty() const { return m_live == 0; }
    // The first `n` entries (all with n < 0), in order.
    QList<QString> first(qsizetype n) const;
    QList<QString> toList() const { return first(-1); }

private:
    struct Slot {
        QString path;
        qsizetype next = -1;  // the path's next occurrence
        bool live = true;
    };
    struct Chain {
        qsizetype first = -1;
        qsizetype last = -1;
    };

    void compactIfSparse();
    // Keeps the live slots in order and links them again.
    void rebuild();

    std::vector<Slot> m_slots;
    QHash<QString, Chain> m_index;
    qsizetype m_live = 0;
    qsizetype m_head = 0;  // no live slot before it
};

#endif
