// The installed connection lookup.
#include <atomic>

#include "Connection.h"
#include "ConnectionLookup.h"

namespace {

// Keeps one process-wide ConnectionLookup pointer, null until set and atomic so threads may swap
// and read it, and offers a lookup that answers from ConnectionManager.
std::atomic<ConnectionLookup*> g_lookup{nullptr};

class ManagerLookup : public ConnectionLookup {
public:
    int get(uint64_t conn_id, ConnectionInfo& out) override
    {
        Connection connection;
        // For an unknown ID, out stays untouched.
        if (ConnectionManager::getInstance()->get(conn_id, connection) != 0)
            return -1;
        out = connection.getConnectionInfo();
        return 0;
    }
};

}  // namespace

void SetConnectionLookup(ConnectionLookup* lookup) { g_lookup.store(lookup); }

ConnectionLookup* GetConnectionLookup() { return g_lookup.load(); }

ConnectionLookup* ConnectionManagerLookup()
{
    static ManagerLookup lookup;
    return &lookup;
}
