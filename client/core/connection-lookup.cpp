// The installed connection lookup.
#include <atomic>

#include "ConnectionLookup.h"

namespace {
std::atomic<ConnectionLookup*> g_lookup{nullptr};
}

void SetConnectionLookup(ConnectionLookup* lookup) { g_lookup.store(lookup); }

ConnectionLookup* GetConnectionLookup() { return g_lookup.load(); }
