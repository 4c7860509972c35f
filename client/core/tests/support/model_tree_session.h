// A session whose server is the model storage server holding a tree made
// at start, registered with the engine's registry, with empty event pools
// before and after each test; records are written to its event database
// and read back by path. For the tests of the handlers that change the
// server's tree.
#ifndef LOFTRA_CORE_MODEL_TREE_SESSION_H
#define LOFTRA_CORE_MODEL_TREE_SESSION_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "EventManager.h"
#include "FileEventDB.h"
#include "SyncerEventManager.h"
#include "UserEvent.h"
#include "support/linked_session.h"
#include "support/session_fixture.h"

class ModelTreeSession : public SessionFixture<LinkedSession> {
protected:
    // `members`: the server scenario's members (see LinkedSession).
    ModelTreeSession(unsigned long long connId, unsigned long long sessionId, const char* members)
        : SessionFixture(connId, sessionId), members_(members)
    {
    }

    void SetUp() override
    {
        SessionFixture::SetUp();
        ASSERT_TRUE(StartServer(members_));
        Registry::getInstance()->Set(SessionEntry());
        Clear();
    }
    void TearDown() override
    {
        Clear();
        Registry::getInstance()->Clear(session_id_);
        SessionFixture::TearDown();
    }
    void Clear() const
    {
        SyncerEventManager::GetInstance()->ClearSessionEventPool(session_id_);
        EventManager::getInstance()->ClearSessionEventPool(session_id_);
    }

    // A record of the server's version `sync_id` (`max_id` for what lies
    // below, the same by default).
    void Record(const std::string& path, DBFileInfo::FileType type, uint64_t sync_id, uint64_t max_id = 0)
    {
        DBFileInfo info;
        info.path = ustring(path);
        info.isExist = 1;
        info.fileType = type;
        info.syncID = sync_id;
        info.maxSyncID = max_id != 0 ? max_id : sync_id;
        ASSERT_EQ(db_->setEventInfo(info), 0) << path;
    }
    // The record of `path`, false when there is none.
    bool Recorded(const std::string& path, DBFileInfo* out = nullptr)
    {
        DBFileInfo info;
        const bool found = db_->getEventInfo(ustring(path), info) == 1;
        if (found && out != nullptr)
            *out = info;
        return found;
    }
    // Whether the server's store holds `path`.
    bool Stored(const std::string& path) const { return access((store_ + path).c_str(), F_OK) == 0; }

    // The session's queued syncer events, each as "<priority> <path>",
    // followed by " merge" for a pass in merge mode.
    std::vector<std::string> SyncerEvents() const
    {
        std::vector<std::string> out;
        SyncerEventManager::EventPool* pool = SyncerEventManager::GetInstance()->GetEventPool(session_id_);
        EventHandle event;
        while (pool != nullptr && pool->PullEvent(event)) {
            const PObject& content = static_cast<const UserEvent*>(event.GetEvent())->GetContent();
            out.push_back(std::to_string(event.GetEvent()->GetPriority()) + " " + content["path"].asString().c_str() +
                          (content["merge_mode"].asBool() ? " merge" : ""));
        }
        return out;
    }

private:
    std::string members_;
};

#endif  // LOFTRA_CORE_MODEL_TREE_SESSION_H
