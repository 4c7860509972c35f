// The ordered runner of the upgrade steps.
#include "ClientUpdaterCore.h"
#include "Logger.h"

#define CLIENT_UPDATER_CORE "client_updater_core"

ClientUpdaterSequence::~ClientUpdaterSequence()
{
    for (ClientSingleUpdater* updater : m_updaters)
        delete updater;
}

void ClientUpdaterSequence::appendUpdater(ClientSingleUpdater* updater) { m_updaters.push_back(updater); }

bool ClientUpdaterSequence::update()
{
    // Each step reads the stored level afresh, so one run carries the data
    // from any level up, step by step.
    for (ClientSingleUpdater* updater : m_updaters) {
        const int status = updater->getClientStatus();
        if (status == CLIENT_STATUS_RUN) {
            if (!updater->update()) {
                LF_ERROR(CLIENT_UPDATER_CORE, "Client updater failed");
                return false;
            }
        } else if (status == CLIENT_STATUS_UNEXPECTED) {
            LF_ERROR(CLIENT_UPDATER_CORE, "Update failed: unexpect status of database.");
            return false;
        }
    }
    return true;
}
