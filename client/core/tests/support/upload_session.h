// An upload session for the upload handler: its local, working,
// configuration and signature folders in a fresh temporary folder, the test
// storage server over TLS linked as its connection, and one run of the
// handler per local add event. Shared by the upload tests and benchmarks;
// free of the test framework.
#ifndef LOFTRA_CORE_UPLOAD_SESSION_H
#define LOFTRA_CORE_UPLOAD_SESSION_H

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "Connection.h"
#include "EventContext.h"
#include "FileEvent.h"
#include "FileEventDB.h"
#include "ProtocolClient.h"
#include "ProtocolFactory.h"
#include "ResumeTransMgr.h"
#include "handlers/UploadLocalHandler.h"
#include "core_test_support.h"
#include "server_link_support.h"

namespace uploadtest {

using linktest::StorageServer;

// `size` bytes of reproducible noise from `seed`.
inline std::string Random(size_t size, uint32_t seed)
{
    std::string data(size, '\0');
    uint32_t x = seed;
    for (char& c : data) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return data;
}

// The names in `folder`.
inline std::vector<std::string> Files(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        }
        closedir(dir);
    }
    return names;
}

constexpr unsigned long long kConnId = 4242;

class UploadSession {
public:
    // Makes the folders and empties the resume cache: false on failure.
    bool Prepare()
    {
        local_ = dir_.file("local");
        store_ = dir_.file("store");
        recv_ = dir_.file("recv");
        config_ = dir_.file("config");
        work_ = dir_.file("work");
        for (const std::string& d : {local_, store_, recv_, config_, config_ + "/db", config_ + "/db/sign", work_})
            if (mkdir(d.c_str(), 0700) != 0)
                return false;
        ResumeTransMgr::GetInstance().Clear();
        Registry::SetEventDBDeleter([](FileEventDB* db) { delete db; });
        return true;
    }

    // Forgets the cache, the connection and the event database.
    void Finish()
    {
        ResumeTransMgr::GetInstance().Clear();
        ConnectionManager::getInstance()->remove(kConnId);
        if (db_)
            db_->destroy();
    }

    bool Start(const std::string& actions = "{}")
    {
        server_.reset(linktest::StartTlsServer(linktest::Scenario(
            "\"store_dir\": \"" + store_ + "\", \"recv_dir\": \"" + recv_ + "\", \"actions\": " + actions)));
        if (!server_ || server_->port() == 0)
            return false;
        info_ = linktest::LinkedInfo(kConnId, server_->port());
        info_.computer_name = "desk";
        ConnectionManager::getInstance()->remove(kConnId);
        if (ConnectionManager::getInstance()->add(info_, ProxyInfo(), TunnelInfo()) != 0)
            return false;
        // The first request on a new connection searches its route and
        // fails; the engine's error step retries such a job.
        Connection connection;
        ConnectionManager::getInstance()->get(kConnId, connection);
        PStream stream;
        ProtocolClient client(&stream, connection);
        PObject request, reply;
        ProtocolFactory factory;
        factory.SetSession(ustring(linktest::kSession));
        factory.BuildProtocol("query_server_info", request);
        client.Request(request, reply, 30);
        db_ = new FileEventDB();
        return db_->initialize(ustring(config_ + "/db/event.db")) == 0;
    }

    Registry::Entry Entry() const
    {
        Registry::Entry entry;
        entry.sess_id = 7;
        entry.conn_id = kConnId;
        entry.view_id = 1;
        entry.node_id = 11;
        entry.local_path = local_;
        entry.remote_path = "/";
        entry.config_path = config_;
        entry.working_dir = work_;
        entry.conflict_policy = "compare_mtime";
        entry.recursive = true;
        entry.rename_conflict = false;
        entry.event_db = db_;
        return entry;
    }

    // Runs the handler on a local add event of `path`; the context stays
    // for inspection until the next run.
    int Upload(const std::string& path, const Registry::Entry* entry = nullptr)
    {
        context_.reset(new EventContext());
        context_->SetAbortFlag(&abort_);
        FileAddEvent* event = new FileAddEvent();
        event->SetPath(path);
        event->SetSession(7);
        event->SetSource(EventBase::SOURCE_LOCAL);
        event->SetFileType(0);
        context_->SetEvent(EventHandle(event));
        context_->SetEntry(entry ? *entry : Entry());
        context_->SetConnectionInfo(info_);
        context_->Update();
        UploadLocalHandler handler;
        handler.SetContext(*context_);
        return handler.Handle();
    }

    // The server's copy of `path`.
    std::string Stored(const std::string& path) { return ReadFile(store_ + path); }

    // The request records of an action, in order.
    std::vector<Json::Value> Requests(const std::string& action)
    {
        std::vector<Json::Value> out;
        for (const Json::Value& r : server_->Requests())
            if (r["action"].asString() == action)
                out.push_back(r["request"]);
        return out;
    }

    TempFolder dir_;
    std::string local_, store_, recv_, config_, work_;
    std::unique_ptr<StorageServer> server_;
    ConnectionInfo info_;
    shared_pointer<FileEventDB> db_;
    std::unique_ptr<EventContext> context_;
    int abort_ = 0;
};

}  // namespace uploadtest

#endif  // LOFTRA_CORE_UPLOAD_TEST_SUPPORT_H
