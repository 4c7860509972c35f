// Fuzz target: any sequence of the engine's file notices (any queue, any
// bytes as paths, any action, known and unknown sessions) and of the main
// thread's clears and folder removals, drained. Every drain returns at most
// 50 rows of each kind, the locked list never holds a path twice, every
// queue is empty after a drain, and the lists agree with the rows.
#include <QSet>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "HistoryDB.h"
#include "fuzz_scratch.h"
#include "recent-lists.h"
#include "system-info-manager.h"

namespace {

FileEventQ2* Queue(uint8_t kind) {
    switch (kind % 6) {
        case 0: return SystemInfoManager::getSyncingFileList();
        case 1: return SystemInfoManager::getErrorFileList();
        case 2: return SystemInfoManager::getReadOnlyFileList();
        case 3: return SystemInfoManager::getNoPermFileList();
        case 4: return SystemInfoManager::getNoopFileList();
        default: return SystemInfoManager::getRecentFileList();
    }
}

// Bytes from the input, a length byte first; empty at the end.
std::string Take(const uint8_t*& data, size_t& size) {
    if (size == 0) return {};
    const size_t n = std::min<size_t>(data[0] % 24, size - 1);
    std::string out(reinterpret_cast<const char*>(data + 1), n);
    data += n + 1;
    size -= n + 1;
    return out;
}

void Check(bool ok) {
    if (!ok) abort();
}

void CheckRows(const RecentLists& lists, const ActivityRows& rows) {
    Check(rows.recent.size() <= RecentLists::kMaxRows && rows.waiting.size() <= RecentLists::kMaxRows &&
          rows.locked.size() <= RecentLists::kMaxRows);
    const QList<QString> locked = lists.locked();
    Check(QSet<QString>(locked.begin(), locked.end()).size() == locked.size());
    Check(rows.locked == locked.mid(0, RecentLists::kMaxRows));
    Check(rows.waiting == lists.waiting().mid(0, RecentLists::kMaxRows));
    Check(rows.recent == lists.recent());
    for (uint8_t kind = 0; kind < 6; ++kind) Check(Queue(kind)->isEmpty());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzscratch::PrependFlag(argc, argv, "-close_fd_mask=2");
    const std::string folder = fuzzscratch::MakeFolder("drain-fuzz");
    if (HistoryDB::getInstance()->initialize(ustring((folder + "/history.sqlite").c_str())) != 0 ||
        HistoryDB::getInstance()->setRotateCount(50) != 0) {
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Session 1 is "/x/Docs", 2 is "/x/Docs2"; any other id is unknown.
    RecentLists lists([](uint64_t id, SessionInfo& out) {
        if (id != 1 && id != 2) return -1;
        out.id = id;
        out.sync_folder = id == 1 ? "/x/Docs" : "/x/Docs2";
        return 0;
    });
    while (size >= 3) {
        const uint8_t op = data[0];
        const uint8_t arg = data[1];
        data += 2;
        size -= 2;
        if (op < 200) {
            FileEvent event;
            event.session_id = arg % 4;
            event.action = int32_t(op % 64);
            event.path = Take(data, size).c_str();
            event.opt = Take(data, size).c_str();
            event.report_time = arg;
            Queue(op)->push(event);
        } else if (op < 220) {
            SystemInfoManager* info = SystemInfoManager::getInstance();
            std::lock_guard<std::mutex> lock(info->m_status_lock);
            info->m_system_status = arg % 8;
        } else if (op < 240) {
            CheckRows(lists, lists.drain());
        } else if (op < 245) {
            lists.clearWaiting();
        } else if (op < 250) {
            SessionInfo session;
            session.id = 1 + arg % 2;
            session.sync_folder = session.id == 1 ? "/x/Docs" : "/x/Docs2";
            lists.removeSessions({session});
        } else {
            lists.clearAll();
        }
    }
    CheckRows(lists, lists.drain());
    return 0;
}
