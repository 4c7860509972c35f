// The recent-files lists: the path sequence against a plain list doing the
// same operations; history rows of completed files read back by the sqlite3
// shell; the rotation to 50 rows; the seeding from a history of 60 rows; and
// clearing from one thread while another drains and others push (the case
// ThreadSanitizer watches).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QList>

#include <atomic>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "HistoryDB.h"
#include "path-sequence.h"
#include "recent-lists.h"
#include "shell_output.h"
#include "system-info-manager.h"

namespace {

// The sequence must behave as the plain list the lists once were.
TEST(PathSequence, BehavesAsAPlainList) {
    std::mt19937 random(7);
    PathSequence seq;
    QList<QString> model;
    const auto path = [&random] { return QStringLiteral("/p%1").arg(random() % 40); };
    for (int i = 0; i < 40000; ++i) {
        const unsigned op = random() % 100;
        if (op < 55) {
            const QString p = path();
            seq.append(p);
            model.append(p);
        } else if (op < 97) {
            const QString p = path();
            const qsizetype at = model.indexOf(p);
            ASSERT_EQ(seq.contains(p), at >= 0);
            ASSERT_EQ(seq.removeFirst(p), at >= 0);
            if (at >= 0) model.removeAt(at);
        } else if (op < 99) {
            const QString prefix = QStringLiteral("/p%1").arg(random() % 4);
            const auto drop = [&prefix](const QString& p) { return p.startsWith(prefix); };
            ASSERT_EQ(seq.removeIf(drop), model.removeIf(drop));
        } else {
            seq.clear();
            model.clear();
        }
        ASSERT_EQ(seq.size(), model.size());
        if (i % 97 == 0) {
            ASSERT_EQ(seq.toList(), model);
            ASSERT_EQ(seq.first(5), model.mid(0, 5));
        }
    }
}

class Drain : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/recent_lists_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        history_ = dir_ + "/history.sqlite";
        ASSERT_EQ(HistoryDB::getInstance()->initialize(ustring(history_.c_str())), 0);
        ASSERT_EQ(HistoryDB::getInstance()->setRotateCount(50), 0);
        // Its path holds "F/", the mark of the folder in the rows the tests
        // expect, as a temporary folder's random name now and then does.
        folder_ = dir_ + "/F/Docs";
        for (FileEventQ2* q : Queues()) q->clear();
        SetStatus(4);
    }
    void TearDown() override {
        HistoryDB::getInstance()->destroy();
        for (FileEventQ2* q : Queues()) q->clear();
        SetStatus(0);
        testsupport::ShellOutput("rm -rf " + testsupport::ShellQuote(dir_));
    }

    static std::vector<FileEventQ2*> Queues() {
        return {SystemInfoManager::getSyncingFileList(), SystemInfoManager::getErrorFileList(),
                SystemInfoManager::getReadOnlyFileList(), SystemInfoManager::getNoPermFileList(),
                SystemInfoManager::getNoopFileList(), SystemInfoManager::getRecentFileList()};
    }
    static void SetStatus(int status) {
        SystemInfoManager* info = SystemInfoManager::getInstance();
        std::lock_guard<std::mutex> lock(info->m_status_lock);
        info->m_system_status = status;
    }
    // Session 1 is the folder; every other id is unknown.
    RecentLists::SessionLookup Lookup() const {
        return [folder = folder_](uint64_t id, SessionInfo& out) {
            if (id != 1) return -1;
            out.id = 1;
            out.sync_folder = folder.c_str();
            return 0;
        };
    }
    static FileEvent Event(const char* path, const char* opt, int action, uint32_t time) {
        FileEvent e;
        e.session_id = 1;
        e.path = path;
        e.opt = opt;
        e.action = action;
        e.report_time = time;
        return e;
    }
    std::string Sql(const std::string& sql) const {
        int status = -1;
        const std::string out = testsupport::ShellOutput(
            "sqlite3 -batch " + testsupport::ShellQuote(history_) + " " + testsupport::ShellQuote(sql) + " 2>&1",
            &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    }

    std::string dir_;
    std::string history_;
    std::string folder_;
};

struct HistoryCase {
    const char* what;
    const char* path;
    const char* opt;
    int action;
    // name|sync_folder|path|opt|session_id|update_time|action|is_dir, with
    // F for the session's folder
    const char* row;
};

TEST_F(Drain, CompletedFilesReachTheHistory) {
    const HistoryCase cases[] = {
        {"local change", "/a/b.txt", "", FileEvent::kLocal | FileEvent::kModified,
         "b.txt|Docs|F/a/b.txt||1|1700000001|17|0"},
        {"rename", "/a/b.txt", "/a/c.txt", FileEvent::kLocal | FileEvent::kRenamed,
         "c.txt|Docs|F/a/b.txt|F/a/c.txt|1|1700000002|20|0"},
        {"server removal", "/x y/\xc3\xa9t\xc3\xa9.txt", "", FileEvent::kServer | FileEvent::kRemoved,
         "\xc3\xa9t\xc3\xa9.txt|Docs|F/x y/\xc3\xa9t\xc3\xa9.txt||1|1700000003|34|0"},
    };
    RecentLists lists(Lookup());
    uint32_t time = 1700000000;
    for (const HistoryCase& c : cases) {
        SystemInfoManager::getRecentFileList()->push(Event(c.path, c.opt, c.action, ++time));
        lists.drain();
        std::string want = c.row;
        // Past each folder put in: its own path holds "F/".
        for (size_t at = 0; (at = want.find("F/", at)) != std::string::npos; at += folder_.size())
            want.replace(at, 1, folder_);
        EXPECT_EQ(Sql("SELECT name, sync_folder, path, opt, session_id, update_time, action, is_dir "
                      "FROM history_table ORDER BY id DESC LIMIT 1;"),
                  want)
            << c.what;
    }
    // Newest first, a rename under its new path.
    EXPECT_EQ(lists.recent(), QList<QString>({QString::fromStdString(folder_ + "/x y/\xc3\xa9t\xc3\xa9.txt"),
                                              QString::fromStdString(folder_ + "/a/c.txt"),
                                              QString::fromStdString(folder_ + "/a/b.txt")}));
    // A notice of an unknown session writes nothing.
    FileEvent stray = Event("/z", "", 17, 1);
    stray.session_id = 2;
    SystemInfoManager::getRecentFileList()->push(stray);
    lists.drain();
    EXPECT_EQ(Sql("SELECT count(*) FROM history_table;"), "3");
}

// A folder stored with a trailing separator, or the root, joins the
// engine's paths with one separator, in the lists and in the history.
TEST_F(Drain, FolderFormsJoinWithOneSeparator) {
    const struct {
        const char* folder;
        const char* path;     // listed and stored
        const char* label;    // sync_folder of the row
        const char* removed;  // the folder a removal names
    } cases[] = {
        {"/x/Docs", "/x/Docs/a/b.txt", "Docs", "/x/Docs"},
        {"/x/Docs/", "/x/Docs/a/b.txt", "Docs", "/x/Docs/"},
        {"/x/Docs//", "/x/Docs/a/b.txt", "Docs", "/x/Docs"},
        {"/", "/a/b.txt", "/", "/"},
    };
    for (const auto& c : cases) {
        RecentLists lists([&c](uint64_t, SessionInfo& out) {
            out.id = 1;
            out.sync_folder = c.folder;
            return 0;
        });
        SystemInfoManager::getSyncingFileList()->push(Event("/a/b.txt", "", 17, 1));
        SystemInfoManager::getRecentFileList()->push(Event("/a/b.txt", "", 17, 2));
        SystemInfoManager::getSyncingFileList()->push(Event("/a/b.txt", "", 17, 3));
        const ActivityRows rows = lists.drain();
        EXPECT_EQ(rows.recent, QList<QString>{c.path}) << c.folder;
        EXPECT_EQ(rows.waiting, QList<QString>{c.path}) << c.folder;
        EXPECT_EQ(Sql("SELECT sync_folder, path FROM history_table ORDER BY id DESC LIMIT 1;"),
                  std::string(c.label) + "|" + c.path)
            << c.folder;
        SessionInfo gone;
        gone.sync_folder = c.removed;
        lists.removeSessions({gone});
        EXPECT_TRUE(lists.waiting().isEmpty()) << c.folder;
    }
}

TEST_F(Drain, SixtyCompletionsLeaveFiftyRowsAndFiftyPaths) {
    RecentLists lists(Lookup());
    for (int i = 1; i <= 60; ++i) {
        const std::string path = "/f" + std::to_string(i);
        SystemInfoManager::getRecentFileList()->push(Event(path.c_str(), "", 17, 1700000000 + i));
    }
    const ActivityRows rows = lists.drain();
    EXPECT_EQ(Sql("SELECT count(*), min(update_time), max(update_time) FROM history_table;"),
              "50|1700000011|1700000060");
    ASSERT_EQ(rows.recent.size(), 50);
    EXPECT_EQ(rows.recent.front(), QString::fromStdString(folder_ + "/f60"));
    EXPECT_EQ(rows.recent.back(), QString::fromStdString(folder_ + "/f11"));
}

TEST_F(Drain, SeedingTakesTheFiftyNewestFiles) {
    // Sixty rows written by the shell: files, a folder, a path twice, a rename.
    std::string sql = "BEGIN;";
    for (int i = 1; i <= 60; ++i) {
        sql += "INSERT INTO history_table (name, sync_folder, path, opt, session_id, update_time, action, is_dir) "
               "VALUES ('f" + std::to_string(i) + "', 'Docs', '/h/f" + std::to_string(i) + "', '', 1, " +
               std::to_string(1700000000 + i) + ", 17, 0);";
    }
    sql += "UPDATE history_table SET is_dir = 1 WHERE path = '/h/f60';"
           "UPDATE history_table SET path = '/h/f58' WHERE path = '/h/f57';"
           "UPDATE history_table SET action = 20, opt = '/h/new' WHERE path = '/h/f59';"
           "COMMIT;";
    Sql(sql);
    ASSERT_EQ(Sql("SELECT count(*) FROM history_table;"), "60");

    RecentLists lists(Lookup());
    ASSERT_EQ(lists.seed(), 0);
    QList<QString> want = {"/h/new", "/h/f58"};
    for (int i = 56; want.size() < 50; --i) want << QStringLiteral("/h/f%1").arg(i);
    EXPECT_EQ(lists.recent(), want);
    // The first emission shows them as completed, ahead of nothing else.
    const ActivityRows rows = lists.drain();
    EXPECT_EQ(rows.recent, want);
    EXPECT_TRUE(rows.waiting.isEmpty());
    EXPECT_TRUE(rows.locked.isEmpty());

    // A history that cannot be read leaves the list as it was.
    HistoryDB::getInstance()->destroy();
    EXPECT_EQ(lists.seed(), -1);
    EXPECT_EQ(lists.recent(), want);
}

// Clears and removals from other threads while one thread drains and two
// push: every operation holds the lists' lock, so ThreadSanitizer sees no
// race, and once everything stops the lists are whole.
TEST_F(Drain, ClearingWhileDrainsRun) {
    RecentLists lists(Lookup());
    std::atomic<bool> stop{false};
    std::atomic<int> drains{0};
    std::thread drainer([&] {
        while (!stop) {
            const ActivityRows rows = lists.drain();
            EXPECT_LE(rows.recent.size(), 50);
            EXPECT_LE(rows.waiting.size(), 50);
            EXPECT_LE(rows.locked.size(), 50);
            ++drains;
        }
    });
    std::vector<std::thread> pushers;
    for (int t = 0; t < 2; ++t) {
        pushers.emplace_back([&, t] {
            for (int i = 0; i < 3000; ++i) {
                const std::string path = "/f" + std::to_string((i + t) % 97);
                const FileEvent e = Event(path.c_str(), "", 17, 1700000000);
                SystemInfoManager::getSyncingFileList()->push(e);
                if (i % 3 == 0) SystemInfoManager::getErrorFileList()->push(e);
                if (i % 5 == 0) SystemInfoManager::getNoopFileList()->push(e);
                if (i % 50 == 0) SystemInfoManager::getRecentFileList()->push(e);
            }
        });
    }
    SessionInfo session;
    session.id = 1;
    session.sync_folder = folder_.c_str();
    for (int i = 0; i < 2000; ++i) {
        lists.clearWaiting();
        if (i % 7 == 0) lists.removeSessions({session});
        if (i % 11 == 0) lists.clearAll();
        (void)lists.waiting();
    }
    for (std::thread& t : pushers) t.join();
    while (drains.load() < 3) std::this_thread::yield();
    stop = true;
    drainer.join();
    lists.drain();
    lists.clearWaiting();
    EXPECT_TRUE(lists.waiting().isEmpty());
    EXPECT_TRUE(lists.locked().isEmpty());
    EXPECT_LE(lists.recent().size(), 50);
    for (FileEventQ2* q : Queues()) EXPECT_TRUE(q->isEmpty());
}

}  // namespace
