// PathSequence: the hash of chains over a vector of slots.
#include "path-sequence.h"

namespace {

// Holes are closed up once there are this many and more than live entries:
// each removal pays a constant share of the copy.
constexpr qsizetype kMinHoles = 256;

}  // namespace

// Links the new slot behind the path's last one by index, which stays valid when the vector grows.
// Appending a, b, a fills slots 0, 1 and 2: a's chain becomes first 0, last 2, and slot 0's next
// is 2.
void PathSequence::append(const QString& path) {
    const qsizetype at = qsizetype(m_slots.size());
    m_slots.push_back(Slot{path, -1, true});
    auto found = m_index.find(path);
    if (found == m_index.end()) {
        m_index.insert(path, Chain{at, at});
    } else {
        m_slots[size_t(found->last)].next = at;
        found->last = at;
    }
    ++m_live;
}

bool PathSequence::removeFirst(const QString& path) {
    auto found = m_index.find(path);
    if (found == m_index.end()) return false;
    Slot& slot = m_slots[size_t(found->first)];
    // The path's only occurrence takes the index entry with it, since contains() answers from the
    // index alone.
    if (slot.next < 0) {
        m_index.erase(found);
    } else {
        found->first = slot.next;
    }
    slot.live = false;
    slot.path = QString();
    --m_live;
    while (m_head < qsizetype(m_slots.size()) && !m_slots[size_t(m_head)].live) ++m_head;
    // Comes last because a rebuild replaces the slots and the index, leaving `slot` and `found`
    // dangling.
    compactIfSparse();
    return true;
}

qsizetype PathSequence::removeIf(const std::function<bool(const QString&)>& drop) {
    qsizetype removed = 0;
    for (Slot& slot : m_slots) {
        if (slot.live && drop(slot.path)) {
            slot.live = false;
            slot.path = QString();
            ++removed;
        }
    }
    // The loop leaves m_live, m_head and the chains stale, so even one removal needs the rebuild.
    if (removed > 0) rebuild();
    return removed;
}

void PathSequence::clear() {
    m_slots.clear();
    m_index.clear();
    m_live = 0;
    m_head = 0;
}

QList<QString> PathSequence::first(qsizetype n) const {
    QList<QString> out;
    const qsizetype want = n < 0 ? m_live : std::min(n, m_live);
    out.reserve(want);
    for (size_t i = size_t(m_head); i < m_slots.size() && out.size() < want; ++i) {
        if (m_slots[i].live) out.append(m_slots[i].path);
    }
    return out;
}

void PathSequence::compactIfSparse() {
    const qsizetype holes = qsizetype(m_slots.size()) - m_live;
    // With 300 live entries, 300 holes stay and the 301st triggers the rebuild; with 10 live, it
    // takes 256.
    if (holes >= kMinHoles && holes > m_live) rebuild();
}

void PathSequence::rebuild() {
    std::vector<Slot> live;
    live.reserve(size_t(m_live));
    for (Slot& slot : m_slots) {
        if (slot.live) live.push_back(Slot{std::move(slot.path), -1, true});
    }
    // clear() zeroes the counters so that append() can count and link the kept paths afresh.
    clear();
    m_slots.reserve(live.size());
    for (Slot& slot : live) append(slot.path);
}
