// The engine's session event store: the event queues reach each session's
// event database through it once the engine is linked.
#ifndef LOFTRA_CORE_ENGINE_SESSION_EVENT_STORE_H
#define LOFTRA_CORE_ENGINE_SESSION_EVENT_STORE_H

void EngineSessionEventStoreAttach();
void EngineSessionEventStoreDetach();

#endif  // LOFTRA_CORE_ENGINE_SESSION_EVENT_STORE_H
