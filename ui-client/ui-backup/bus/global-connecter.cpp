// The desktop application's signal bus and the registration of what its
// queued signals carry.
#include "global-connecter.h"

#include <QMetaType>

GlobalConnecter* GlobalConnecter::getInstance()
{
    // The language runs this initialisation exactly once, even when several threads make the first
    // call together, so no lock is needed. Callers borrow the pointer and must not delete it.
    static GlobalConnecter instance;
    return &instance;
}

void RegisterBusMetaTypes()
{
    // Each string has to match the spelling in the signal signatures, because Qt looks a type up
    // by that name. For a typedef such as uint64_t the call adds the name as an alias of the
    // underlying type.
    qRegisterMetaType<ConnectionInfo>("ConnectionInfo");
    qRegisterMetaType<ConnectionEntry>("ConnectionEntry");
    qRegisterMetaType<ProxyInfo>("ProxyInfo");
    qRegisterMetaType<TunnelInfo>("TunnelInfo");
    qRegisterMetaType<PObject>("PObject");
    qRegisterMetaType<SessionInfo>("SessionInfo");
    qRegisterMetaType<VersionInfo>("VersionInfo");
    qRegisterMetaType<QVector<SessionInfo>>("QVector<SessionInfo>");
    qRegisterMetaType<std::list<ustring>>("std::list<ustring>");
    qRegisterMetaType<ustring>("ustring");
    qRegisterMetaType<std::list<uint64_t>>("std::list<uint64_t>");
    qRegisterMetaType<uint64_t>("uint64_t");
    qRegisterMetaType<QVector<FileEventItem>>("QVector<FileEventItem>");
}

void RegisterExplorerMetaTypes()
{
    qRegisterMetaType<ServerResponse>("ServerResponse");
    qRegisterMetaType<VersionDataList>("VersionDataList");
    qRegisterMetaType<VersionData>("VersionData");
    qRegisterMetaType<std::vector<Loftra::Node>>("std::vector<Loftra::Node>");
    qRegisterMetaType<uint32_t>("uint32_t");
}
