// Request builder: stamps the members every storage-server request carries
// (view, folder node, session token, client description, action name) into a
// request value the caller has filled with the action's own members.
//
// ProtocolFactory keeps the common values of one context (a connection or a
// session); ProtocolBuilder is the one-shot object that does the stamping in
// three overridable steps. Neither is thread-safe; use one per thread.
#ifndef LOFTRA_PROTOCOLFACTORY_H
#define LOFTRA_PROTOCOLFACTORY_H

#include <string>

#include "PObject.h"
#include "ustring.h"

class ProtocolBuilder {
public:
    // The request starts as a copy of `base`.
    ProtocolBuilder(const PObject& base, unsigned long long viewId, unsigned long long nodeId,
                    const ustring& session, const ustring& deviceUuid);
    virtual ~ProtocolBuilder();

    // "view_id", "session", "node_id" and "_agent"/"device_uuid", each only
    // when its value is set (non-zero, non-empty).
    virtual void BuildProtocolHeader();
    // "_agent": platform, type and version of this client.
    virtual void BuildProtocolAgent();
    // "_action".
    virtual void BuildProtocolAction(const std::string& action);

    PObject GetProtocol() const { return m_request; }

protected:
    PObject m_request;
    unsigned long long m_view_id;
    ustring m_session;
    unsigned long long m_node_id;
    ustring m_device_uuid;
};

class ProtocolFactory {
public:
    ProtocolFactory();

    // The server's build number; no request member carries it.
    void SetVersionBuilderNumber(int number) { m_version_builder_number = number; }
    void SetViewId(unsigned long long viewId) { m_view_id = viewId; }
    // Written as "node_id".
    void SetRootId(unsigned long long rootId) { m_root_id = rootId; }
    void SetSession(const ustring& session) { m_session = session; }
    void SetDeviceUUID(const ustring& uuid) { m_device_uuid = uuid; }

    int GetVersionBuilderNumber() const { return m_version_builder_number; }

    // Stamps the common members and the action into `request`. Members under
    // other keys stay; a request that is not a map becomes one.
    void BuildProtocol(const std::string& action, PObject& request);

private:
    int m_version_builder_number;
    unsigned long long m_view_id;
    unsigned long long m_root_id;
    ustring m_session;
    ustring m_device_uuid;
};

#endif  // LOFTRA_PROTOCOLFACTORY_H
