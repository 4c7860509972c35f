// ConnectionLookup: how the pipeline copies the parameters of a session's
// server by connection id. The connection manager installs its lookup when
// the engine links; tests install their own. Without one, no connection is
// known and every event is dropped as belonging to a removed connection.
//
// Thread safety: the lookup is installed before sessions run and outlives
// every job; implementations serialise their own state.
#ifndef LOFTRA_CORE_CONNECTION_LOOKUP_H
#define LOFTRA_CORE_CONNECTION_LOOKUP_H

#include <cstdint>

#include "ConnectionInfo.h"

class ConnectionLookup {
public:
    virtual ~ConnectionLookup() {}
    // Copies the registered connection's configured parameters: 0, or
    // negative when no such connection is registered.
    virtual int get(uint64_t conn_id, ConnectionInfo& out) = 0;
};

void SetConnectionLookup(ConnectionLookup* lookup);
ConnectionLookup* GetConnectionLookup();

// The engine's lookup: the connections registered with the connection
// manager (link_connection). Lives for the whole process.
ConnectionLookup* ConnectionManagerLookup();

#endif  // LOFTRA_CORE_CONNECTION_LOOKUP_H
