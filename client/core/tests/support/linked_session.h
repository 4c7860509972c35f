// The session the transfer handler tests share: a session folder, the test
// storage server over TLS keeping its files in a store folder, a connection
// linked to that server whose route is already known, and the session's
// configuration folder with its event database and signature folder. A test
// then makes one job context per event and runs a handler on it. Free of the
// test framework, so benchmarks use it too; session_fixture.h makes it a
// test fixture.
#ifndef LOFTRA_CORE_LINKED_SESSION_H
#define LOFTRA_CORE_LINKED_SESSION_H

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "Connection.h"
#include "EventContext.h"
#include "FileEventDB.h"
#include "core_test_support.h"
#include "server_link_support.h"

class LinkedSession {
public:
    LinkedSession(unsigned long long connId, unsigned long long sessionId) : conn_id_(connId), session_id_(sessionId)
    {
    }

    // Makes the folders and empties the resume cache: false on failure.
    bool Prepare();
    // Unlinks the connection, stops the server and removes the database.
    void Finish();

    // (Re)starts the server with the scenario's members (JSON members without
    // the braces, after "store_dir" and "recv_dir") and links the connection
    // to it. The event database is opened on the first start and kept.
    bool StartServer(const std::string& members);
    // The session over the fixture's folders and database.
    Registry::Entry SessionEntry() const;
    // A fresh job context on `event`, as the dispatcher makes one; it stays
    // for inspection until the next.
    EventContext& NewContext(const EventHandle& event, const Registry::Entry& entry, const ConnectionInfo& info);

    // The request records of an action, in order.
    std::vector<Json::Value> Requests(const std::string& action) const;
    // The server's log records of one kind, in order.
    std::vector<Json::Value> Records(const std::string& event) const;
    // The names in a folder.
    static std::vector<std::string> Files(const std::string& folder);

    // A handler's run ends with its records handed to the database's
    // committer thread: they are written before the test goes on, so that
    // the test sees them and nothing of the run still logs once the test's
    // log capture has ended.
    int Settled(int rc)
    {
        if (db_)
            db_->commitDeferred();
        return rc;
    }

    const unsigned long long conn_id_;
    const unsigned long long session_id_;
    TempFolder dir_;
    std::string local_, store_, recv_, config_, work_;
    std::unique_ptr<linktest::StorageServer> server_;
    ConnectionInfo info_;
    shared_pointer<FileEventDB> db_;
    std::unique_ptr<EventContext> context_;
    int abort_ = 0;
};

#endif  // LOFTRA_CORE_LINKED_SESSION_H
