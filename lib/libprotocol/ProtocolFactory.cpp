// Request builder: the common members of every storage-server request.
#include "ProtocolFactory.h"

#include "LoftraBuild.h"

namespace {

// This client's description as the server sees it.
const char* const kPlatform = "Mac";
const char* const kClientType = "backup";
const unsigned long long kVersionMajor = 4;
const unsigned long long kVersionMinor = 2;
const unsigned long long kVersionMini = 1;
const unsigned long long kVersionBuild = kLoftraBuildNumber;

}  // namespace

ProtocolBuilder::ProtocolBuilder(const PObject& base, unsigned long long viewId, unsigned long long nodeId,
                                 const ustring& session, const ustring& deviceUuid)
    : m_request(base), m_view_id(viewId), m_session(session), m_node_id(nodeId), m_device_uuid(deviceUuid)
{
}

ProtocolBuilder::~ProtocolBuilder() = default;

// An unset value is skipped rather than written as zero or empty, so a member already in the base
// request survives: with m_view_id 0, a "view_id" of 7 stays 7.
void ProtocolBuilder::BuildProtocolHeader()
{
    if (m_view_id != 0) {
        m_request["view_id"] = m_view_id;
    }
    if (!m_session.empty()) {
        m_request["session"] = m_session;
    }
    if (m_node_id != 0) {
        m_request["node_id"] = m_node_id;
    }
    if (!m_device_uuid.empty()) {
        m_request["_agent"]["device_uuid"] = m_device_uuid;
    }
}

// Sets members one by one through references into m_request instead of assigning a new "_agent",
// which would drop the "device_uuid" that BuildProtocolHeader may have put there.
void ProtocolBuilder::BuildProtocolAgent()
{
    PObject& agent = m_request["_agent"];
    agent["platform"] = kPlatform;
    agent["type"] = kClientType;
    PObject& version = agent["version"];
    version["major"] = kVersionMajor;
    version["minor"] = kVersionMinor;
    version["mini"] = kVersionMini;
    version["build"] = kVersionBuild;
}

void ProtocolBuilder::BuildProtocolAction(const std::string& action)
{
    m_request["_action"] = ustring(action);
}

// Zero ids and empty strings count as unset, so until the setters are called the header step adds
// nothing.
ProtocolFactory::ProtocolFactory() : m_version_builder_number(0), m_view_id(0), m_root_id(0) {}

// Stamping happens on the builder's own copy, and `request` is replaced only after the last step.
// The stored root id goes in as the builder's node id.
void ProtocolFactory::BuildProtocol(const std::string& action, PObject& request)
{
    ProtocolBuilder builder(request, m_view_id, m_root_id, m_session, m_device_uuid);
    builder.BuildProtocolHeader();
    builder.BuildProtocolAgent();
    builder.BuildProtocolAction(action);
    request = builder.GetProtocol();
}
