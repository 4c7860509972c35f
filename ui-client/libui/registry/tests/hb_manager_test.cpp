// The session registry as the server folder tree reads it: only registered
// connections answer, their sessions come in id order, and the caller's list
// is added to, never cleared.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "hb-manager.h"

namespace {

SessionInfo Session(uint64_t id, uint64_t conn, const char* path)
{
    SessionInfo s;
    s.id = id;
    s.conn_id = conn;
    s.view_id = 3;
    s.share_name = "photo";
    s.remote_path = path;
    return s;
}

ConnectionEntry Connection(uint64_t id)
{
    ConnectionEntry e;
    e.conn_info.conn_id = id;
    return e;
}

}  // namespace

TEST(HBManager, SessionListByConnectionAppendsRegisteredSessionsInIdOrder)
{
    HBManager* hb = HBManager::getInstance();
    hb->clearHBPools();
    hb->addConnectionMember(Connection(1));
    hb->addConnectionMember(Connection(2));
    hb->addSessionMember(Session(30, 1, "/b"));
    hb->addSessionMember(Session(10, 1, "/a"));
    hb->addSessionMember(Session(20, 2, "/c"));
    // Sessions may be registered before their connection: they count once it is.
    hb->addSessionMember(Session(40, 9, "/d"));

    QVector<SessionInfo> list = {Session(99, 7, "/kept")};
    EXPECT_EQ(0, hb->getSessionListByConnId(1, list));
    ASSERT_EQ(3, list.size());
    EXPECT_EQ(99u, list[0].id);
    EXPECT_EQ(10u, list[1].id);
    EXPECT_EQ(30u, list[2].id);

    QVector<SessionInfo> none = {Session(99, 7, "/kept")};
    EXPECT_EQ(-1, hb->getSessionListByConnId(9, none));
    EXPECT_EQ(1, none.size());

    QVector<unsigned long long> removed;
    hb->deleteConnectionMember(1, removed);
    EXPECT_EQ((QVector<unsigned long long>{10, 30}), removed);
    EXPECT_EQ(-1, hb->getSessionListByConnId(1, list));
    EXPECT_EQ(2, hb->getSessionNumber());
    // A connection never registered still takes its sessions with it.
    QVector<unsigned long long> orphans;
    hb->deleteConnectionMember(9, orphans);
    EXPECT_EQ((QVector<unsigned long long>{40}), orphans);
    EXPECT_EQ(1, hb->getSessionNumber());
    hb->clearHBPools();
    EXPECT_TRUE(hb->isConnectionPoolEmpty());
    EXPECT_EQ(0, hb->getSessionNumber());
}

// The engine supervision writes while windows read, from their own threads:
// a reader never sees a half-registered connection or session.
TEST(HBManager, ReadersAndWritersOnSeveralThreads)
{
    HBManager* hb = HBManager::getInstance();
    hb->clearHBPools();
    hb->addConnectionMember(Connection(1));
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            QVector<SessionInfo> list;
            if (hb->getSessionListByConnId(1, list) == 0)
                for (const SessionInfo& s : list)
                    if (s.conn_id != 1 || s.remote_path != ustring("/a")) ++torn;
        }
    });
    for (uint64_t id = 1; id <= 2000; ++id) {
        hb->addSessionMember(Session(id, 1, "/a"));
        if (id % 3 == 0) hb->deleteSessionMember(id - 1);
        if (id % 500 == 0) {
            QVector<unsigned long long> removed;
            hb->deleteConnectionMember(1, removed);
            hb->addConnectionMember(Connection(1));
        }
    }
    stop = true;
    reader.join();
    EXPECT_EQ(0, torn.load());
    hb->clearHBPools();
}
