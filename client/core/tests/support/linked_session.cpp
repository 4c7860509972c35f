/*
 * Gives handler tests a working session and takes it down again. Prepare has to come first,
 * because StartServer builds the scenario and the database path from the folder names it fills in.
 * StartServer may run several times: each run replaces server_, info_ and the managed connection,
 * while db_ is carried over. SessionEntry and NewContext turn that state into a job context, and
 * Requests and Records query the current server, so they need a StartServer that succeeded.
 */
#include "linked_session.h"

#include <dirent.h>
#include <sys/stat.h>

#include "ProtocolClient.h"
#include "ProtocolFactory.h"
#include "ResumeTransMgr.h"

bool LinkedSession::Prepare()
{
    local_ = dir_.file("local");
    store_ = dir_.file("store");
    recv_ = dir_.file("recv");
    config_ = dir_.file("config");
    work_ = dir_.file("work");
    // Parents stand before their children because mkdir makes one level at a time. A folder that
    // exists already counts as a failure too, so Prepare succeeds once per dir_.
    for (const std::string& d : {local_, store_, recv_, config_, config_ + "/db", config_ + "/db/sign", work_})
        if (mkdir(d.c_str(), 0700) != 0)
            return false;
    ResumeTransMgr::GetInstance().Clear();
    Registry::SetEventDBDeleter([](FileEventDB* db) { delete db; });
    return true;
}

void LinkedSession::Finish()
{
    ResumeTransMgr::GetInstance().Clear();
    ConnectionManager::getInstance()->remove(conn_id_);
    server_.reset();
    // db_ is still null when no StartServer got as far as opening it; gtest runs TearDown even
    // after a failed SetUp.
    if (db_)
        db_->destroy();
}

bool LinkedSession::StartServer(const std::string& members)
{
    // With members "\"actions\": {}" the scenario lists the session, store_dir, recv_dir and then
    // actions; empty members add no comma. The new server is constructed before reset destroys the
    // old one.
    server_.reset(linktest::StartTlsServer(linktest::Scenario("\"store_dir\": \"" + store_ + "\", \"recv_dir\": \"" +
                                                              recv_ + "\"" + (members.empty() ? "" : ", " + members))));
    if (!server_ || server_->port() == 0)
        return false;
    info_ = linktest::LinkedInfo(conn_id_, server_->port());
    info_.computer_name = "desk";
    // A restart keeps conn_id_ but may change the port, so the old link has to go before the new
    // one is added.
    ConnectionManager::getInstance()->remove(conn_id_);
    if (ConnectionManager::getInstance()->add(info_, ProxyInfo(), TunnelInfo()) != 0)
        return false;
    // The first request on a new connection searches its route.
    Connection connection;
    ConnectionManager::getInstance()->get(conn_id_, connection);
    PStream stream;
    ProtocolClient client(&stream, connection);
    PObject request, reply;
    ProtocolFactory factory;
    factory.SetSession(ustring(linktest::kSession));
    factory.BuildProtocol("query_server_info", request);
    // Neither the result nor the reply is checked: the request is sent for its effect on the
    // connection's route.
    client.Request(request, reply, 30);
    if (db_)
        return true;
    db_ = new FileEventDB();
    return db_->initialize(ustring(config_ + "/db/event.db")) == 0;
}

Registry::Entry LinkedSession::SessionEntry() const
{
    Registry::Entry entry;
    entry.sess_id = session_id_;
    entry.conn_id = conn_id_;
    entry.view_id = 1;
    entry.node_id = 11;
    entry.local_path = local_;
    entry.remote_path = "/";
    entry.config_path = config_;
    entry.working_dir = work_;
    entry.recursive = true;
    entry.rename_conflict = false;
    entry.event_db = db_;
    return entry;
}

// The returned reference points into context_, so it dangles after the next call.
EventContext& LinkedSession::NewContext(const EventHandle& event, const Registry::Entry& entry,
                                            const ConnectionInfo& info)
{
    context_.reset(new EventContext());
    context_->SetAbortFlag(&abort_);
    context_->SetEvent(event);
    context_->SetEntry(entry);
    context_->SetConnectionInfo(info);
    context_->Update();
    return *context_;
}

std::vector<Json::Value> LinkedSession::Requests(const std::string& action) const
{
    std::vector<Json::Value> out;
    for (const Json::Value& r : server_->Requests())
        if (r["action"].asString() == action)
            out.push_back(r["request"]);
    return out;
}

std::vector<Json::Value> LinkedSession::Records(const std::string& event) const
{
    std::vector<Json::Value> out;
    for (const Json::Value& r : server_->Records())
        if (r["event"].asString() == event)
            out.push_back(r);
    return out;
}

// A folder that can't be opened gives the same empty list as an empty one. readdir promises no
// order, so sort before comparing.
std::vector<std::string> LinkedSession::Files(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}
