// Link and unlink: the engine's environment (certificate authorities, the
// global filter database, the file-status database, the system filters, the
// profile manager), the four link-time tasks and the folder helpers the
// session actions use. Everything here runs on the application thread.
#include <sys/stat.h>

#include "Barrier.h"
#include "BlackList2.h"
#include "Channel.h"
#include "ConfinedPath.h"
#include "ConnectionLookup.h"
#include "DeviceUUID.h"
#include "EventGenerator.h"
#include "EngineSessionEventStore.h"
#include "EventManager.h"
#include "EventScheduler.h"
#include "FileEventDB.h"
#include "FileOp.h"
#include "FilterDB.h"
#include "LoftraApp.h"
#include "LoftraBuild.h"
#include "Logger.h"
#include "LongPollManager.h"
#include "LongPoller.h"
#include "ProfileManager.h"
#include "RecycleCleaner.h"
#include "Registry.h"
#include "Settings.h"
#include "SyncerEventManager.h"
#include "SessionFolderGuard.h"
#include "UI_IPC.h"
#include "Connection.h"
#include "detector-mac-vol.h"
#include "detector-mac.h"
#include "engine-fstat.h"
#include "mac-umount-notifyer.h"

namespace {

const char* const kComponent = "client_debug";

// What the detectors ask of the engine: the event manager, the event
// generators, the registry, the sessions' event databases and the
// notification sender.
class EngineDetectorSink : public DetectorSink {
public:
    void PushLocalEvent(const EventHandle& handle) override { EventManager::getInstance()->PushLocalEvent(handle); }
    void IssueRescanEvent(uint64_t sessionId, const ustring& path, bool mergeMode) override
    {
        ::IssueRescanEvent(sessionId, path, mergeMode);
    }
    void IssueExpandEvent(uint64_t sessionId, const ustring& path) override { ::IssueExpandEvent(sessionId, path); }
    bool FindSession(uint64_t sessionId, DetectorSession& session) override
    {
        // The copy keeps the session's lists alive while the detector reads them.
        auto entry = std::make_shared<Registry::Entry>();
        if (Registry::getInstance()->Find(sessionId, *entry) != 1) {
            return false;
        }
        session.localRoot = entry->local_path;
        session.remotePath = entry->remote_path;
        session.whiteList = entry->white_list.get();
        session.blackList = entry->black_list.get();
        session.profileSet = entry->server_black_lists.get();
        session.keepAlive = entry;
        return true;
    }
    int GetPathByInode(uint64_t sessionId, uint64_t inode, ustring& path) override
    {
        Registry::Entry entry;
        if (Registry::getInstance()->Find(sessionId, entry) != 1 || entry.event_db.get() == nullptr) {
            return -1;
        }
        path.clear();
        if (entry.event_db->getPathByInode(inode, path) != 0) {
            return -1;
        }
        return path.empty() ? 0 : 1;
    }
    void ReportSessionError(uint64_t connectionId, uint64_t sessionId, int code) override
    {
        UI_IPC::ReportSessionErrorToUI(connectionId, sessionId, code);
    }
    void MountTableChanged() override
    {
        // Stopped at once, before a download writes into the folder left
        // behind or a walk reads its emptiness as removals.
        std::vector<Registry::Entry> entries;
        Registry::getInstance()->GetAll(entries);
        for (const Registry::Entry& entry : entries) {
            if (!entry.paused)
                SessionFolderGuard::Check(entry);
        }
    }
};

// Where the long pollers' results go: the sessions' syncer pools and the
// desktop application.
class EngineLongPollEvents : public LongPollEvents {
public:
    void IssueSyncerPullEvent(uint64_t session, unsigned long long nextSyncId, bool rescanLater,
                              bool mergeMode) override
    {
        ::IssueSyncerPullEvent(session, nextSyncId, rescanLater, mergeMode);
    }
    void IssueSyncerUserUpdateEvent(uint64_t session, const PObject& content) override
    {
        ::IssueSyncerUserUpdateEvent(session, content);
    }
    int ReportConnectionErrorToUI(uint64_t connection, uint64_t session, int code, const int* abortFlag) override
    {
        // The sender only reads the flag.
        return UI_IPC::ReportConnectionErrorToUI(connection, session, code, const_cast<int*>(abortFlag));
    }
};

EngineLongPollEvents g_long_poll_events;

void DeleteEventDB(FileEventDB* db) { delete db; }

}  // namespace

bool LoftraApp::is_dir(const ustring& path)
{
    _FILE_INFO_tag info;
    return FSStat(path, info, false) == 0 && info.isExist && info.type == FS_TYPE_DIR;
}

void LoftraApp::remove_all_dir(const ustring& path)
{
    LF_DEBUG(kComponent, "removing all folders under %s", path.c_str());
    DIR_HANDLE handle;
    if (FSOpenDir(path, 0, handle) != 0) {
        LF_WARNING(kComponent, "folders under %s is not removed", path.c_str());
        return;
    }
    DIR_ENTRY entry;
    while (FSReadDir(handle, entry) == 1) {
        if (entry.type != FS_TYPE_DIR || entry.name == ustring(".") || entry.name == ustring("..") ||
            entry.name == ustring(ConfinedPath::kWorkingFolderName)) {
            continue;
        }
        LF_DEBUG(kComponent, "removing %s/%s", path.c_str(), entry.name.c_str());
        FSRemove(path + "/" + entry.name);
    }
    FSCloseDir(handle);
}

Detector* LoftraApp::detector() { return m_tasks.size() == 4 ? static_cast<Detector*>(m_tasks[0].get()) : nullptr; }
DetectorVol* LoftraApp::detector_vol()
{
    return m_tasks.size() == 4 ? static_cast<DetectorVol*>(m_tasks[1].get()) : nullptr;
}
EventScheduler* LoftraApp::scheduler()
{
    return m_tasks.size() == 4 ? static_cast<EventScheduler*>(m_tasks[2].get()) : nullptr;
}
RecycleCleaner* LoftraApp::cleaner()
{
    return m_tasks.size() == 4 ? static_cast<RecycleCleaner*>(m_tasks[3].get()) : nullptr;
}

int LoftraApp::do_link(PObject& request, PObject& reply)
{
    LF_INFO(kComponent, "Link loftra daemon, version:%d", kLoftraBuildNumber);
    const ustring uuid = request["device_uuid"].asString();
    LF_DEBUG(kComponent, "device_uuid is %s", uuid.c_str());
    DeviceUUID::GetInstance()->SetUUID(uuid);
    // A second link would start four more tasks over the running ones; the
    // desktop application links once per run, so a repeated link only
    // records the identity.
    if (!m_tasks.empty()) {
        LF_WARNING(kComponent, "already linked");
        return 0;
    }
    if (init_env() != 0) {
        LF_ERROR(kComponent, "failed to initialize environment");
        reply["error"] = "Failed to initialize environment";
        return -1;
    }
    init_tasks();
    for (auto& task : m_tasks) {
        task->Run();
    }
    return 0;
}

int LoftraApp::init_env()
{
    print_settings();
    Settings* settings = Settings::getInstance();
    // The process keeps the user's file-creation mask: the engine's
    // databases and temporary files must not become writable by others.
    // The engine's own folders are made owner-only where they are made.
    Registry::SetEventDBDeleter(&DeleteEventDB);
    Channel::SetVerifyCAPath(settings->getCertPath());
    const ustring filter_db = settings->getFilterDbPath();
    if (FilterDB::getInstance()->initialize(filter_db) != 0) {
        LF_ERROR(kComponent, "Failed to init filter DB at [%s]", filter_db.c_str());
        return -1;
    }
    EngineFStatOpen(settings->getFStatDbPath());
    EngineSessionEventStoreAttach();
    // The dispatcher finds each session's server through it; without it
    // every event would be dropped as belonging to a removed connection.
    SetConnectionLookup(ConnectionManagerLookup());
    const ustring system_filter = settings->getSystemFilterPath();
    if (BlackList2::getInstance(0, true)->Load(system_filter) != 0) {
        LF_ERROR(kComponent, "Failed to load system filter from %s.", system_filter.c_str());
        return -1;
    }
    const ustring system_filter_4150 = system_filter + Settings::kSystemFilterV4150Suffix;
    if (BlackList2::getInstance(4150, true)->Load(system_filter_4150) != 0) {
        LF_ERROR(kComponent, "Failed to load system filter from %s.", system_filter_4150.c_str());
        return -1;
    }
    if (ProfileManager::GetInstance()->Initialize(std::string(), false) < 0) {
        LF_ERROR(kComponent, "Fail to initialize Profile managers.");
        return -1;
    }
    return 0;
}

void LoftraApp::init_tasks()
{
    if (!m_sink) {
        m_sink.reset(new EngineDetectorSink());
        MacUmountNotifyer::GetInstance()->SetReporter(m_sink.get());
    }
    LongPoller::SetEvents(&g_long_poll_events);
    m_tasks.clear();
    Detector* detector = new Detector(m_sink.get());
    const ustring watcher = Settings::getInstance()->getWatcherSocketPath();
    if (!watcher.empty()) {
        detector->SetSocketPath(watcher);
    }
    m_tasks.emplace_back(detector);
    m_tasks.emplace_back(new DetectorVol());
    m_tasks.emplace_back(new EventScheduler(static_cast<unsigned long>(Settings::getInstance()->getWorkerCount())));
    m_tasks.emplace_back(new RecycleCleaner());
    LF_DEBUG(kComponent, "totally %lu tasks", static_cast<unsigned long>(m_tasks.size()));
}

int LoftraApp::do_unlink()
{
    LF_INFO(kComponent, "unlink daemon");
    for (auto& task : m_tasks) {
        task->Stop();
    }
    for (auto& task : m_tasks) {
        task->Join();
    }
    LongPollManager::GetInstance()->RemoveAll();
    m_tasks.clear();
    destroy_env();
    return 0;
}

int LoftraApp::destroy_env()
{
    FilterDB::getInstance()->destroy();
    EngineFStatClose();
    EngineSessionEventStoreDetach();
    SetConnectionLookup(nullptr);
    BlackList2::getInstance(0, false)->Destroy();
    BlackList2::getInstance(4150, false)->Destroy();
    EventManager::getInstance()->Clear();
    SyncerEventManager::GetInstance()->Clear();
    Registry::getInstance()->Clear();
    ConnectionManager::getInstance()->clear();
    return 0;
}

void LoftraApp::pause_cleand()
{
    RecycleCleaner* task = cleaner();
    if (task == nullptr) {
        return;
    }
    task->Pause();
    Barrier barrier;
    task->SetAbort(&barrier);
    barrier.Wait();
}

void LoftraApp::resume_cleand()
{
    if (RecycleCleaner* task = cleaner()) {
        task->Resume();
    }
}
