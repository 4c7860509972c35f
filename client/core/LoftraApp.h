// LoftraApp: the engine's application object. It owns the control queue and
// the one application thread that takes control requests off the queue and
// carries them out, one at a time, through the action table.
//
// A control request is a map with an "action" and the keys that action
// needs; the operation writes its results into the reply, and "error" when
// it fails. Every request that has a waiter gets "ack" = "ok" afterwards,
// whether the operation succeeded or not.
//
// One object per process, owned by main and destroyed after kill() has
// joined the thread. Copying is deleted: the object owns a thread.
//
// Thread safety: send_message and kill may be called from any thread (main
// uses them); handle_control and the operations run only on the application
// thread.
#ifndef LOFTRA_CORE_LOFTRAAPP_H
#define LOFTRA_CORE_LOFTRAAPP_H


#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "ControlWorker.h"
#include "FileStatusTracker.h"
#include "PObject.h"
#include "Registry.h"

class Task;
class Detector;
class DetectorVol;
class EventScheduler;
class RecycleCleaner;
class DetectorSink;

// GetPermissionMode: 2 for "sync-all", 1 for "domain-only", 0 for any other
// text (exact, case-sensitive).
Registry::PermissionMode GetPermissionMode(const ustring& mode);

class LoftraApp {
public:
    LoftraApp();
    ~LoftraApp();
    LoftraApp(const LoftraApp&) = delete;
    LoftraApp& operator=(const LoftraApp&) = delete;

    // Starts the application thread: 0, or -1 when already started or the
    // thread cannot be made (logged).
    int run();
    // Queues the request and blocks until the application thread answered
    // it into `reply`: 0; -1 at once when the thread does not run.
    int send_message(PObject& request, PObject& reply);
    // Has {"action": "stop"} carried out and joins the thread. Returns at
    // once when a "stop" already ended the thread.
    void kill();

    // The dispatcher; application thread only.
    void handle_control(PObject& request, PObject& reply);

    // Debug lines of the settings, written at every link.
    static void print_settings();

    // True while the application thread runs requests.
    bool is_started();

    // A folder exists at the path (FSStat); false for a missing path.
    static bool is_dir(const ustring& path);
    // Removes every sub-folder directly under the path, with its contents,
    // except the working folder; files directly under it stay.
    static void remove_all_dir(const ustring& path);

private:
    typedef int (LoftraApp::*Operation)(PObject& request, PObject& reply);
    struct Action {
        const char* name;
        Operation operation;
    };
    // The actions in the order they are tested.
    static const Action kActions[];

    // Operations of the action table.
    int do_stop(PObject& request, PObject& reply);
    int do_link(PObject& request, PObject& reply);
    int do_unlink_action(PObject& request, PObject& reply);
    int pause_session(PObject& request, PObject& reply);
    int resume_session(PObject& request, PObject& reply);
    int add_connection(PObject& request, PObject& reply);
    int reload_connection(PObject& request, PObject& reply);
    int remove_connection(PObject& request, PObject& reply);
    int reload_session(PObject& request, PObject& reply);
    int add_session(PObject& request, PObject& reply);
    int remove_session(PObject& request, PObject& reply);
    int get_status(PObject& request, PObject& reply);
    int add_event(PObject& request, PObject& reply);
    int remove_watch_session(PObject& request, PObject& reply);
    int add_watch_session(PObject& request, PObject& reply);
    int dump_event(PObject& request, PObject& reply);

    // Unlink: tears down what the engine opened for the link.
    int do_unlink();
    // Link-time environment and the four tasks (detector, volume watcher,
    // event scheduler, recycle cleaner, in this order).
    int init_env();
    int destroy_env();
    void init_tasks();
    Detector* detector();
    DetectorVol* detector_vol();
    EventScheduler* scheduler();
    RecycleCleaner* cleaner();

    // Connections: settings read from a request; sessions detached from and
    // attached to the scheduler around a change of their connection.
    void remove_all_session_process(uint64_t connection_id);
    void add_all_session_process(uint64_t connection_id);
    void remove_session_sync_process(uint64_t session_id);
    void remove_session_background_process(uint64_t session_id);
    void add_session_sync_process(uint64_t session_id);
    void add_session_background_process(uint64_t session_id);
    // Pauses the recycle cleaner and waits until it has let go of its
    // current session; resume_cleand lets it go on.
    void pause_cleand();
    void resume_cleand();

    // Sessions.
    // 0; -2 when the folder is on another volume than when the session last
    // started (check_session_volume); -1 on any other failure.
    int create_registry_entry(const PObject& setting);
    // 0 when `local_path` is on the volume the session's database recorded
    // (recording it at the first start); -2 when it is on another (logged);
    // -1 when either cannot be read.
    int check_session_volume(const ustring& local_path, FileEventDB& db, uint64_t session_id);
    // The session's database folders; the working folder is made once the
    // folder's volume is checked.
    int create_session_environment(const ustring& local_path, const ustring& config_path);
    void remove_one_session(uint64_t session_id, PObject& reply);

    // Session options, filters and conflict policy, on a copy of the entry.
    void force_update_conflict_policy(Registry::Entry& entry);
    void reload_filter(Registry::Entry& entry, PObject& reply);
    void change_recursive(Registry::Entry& entry, bool recursive);
    void change_sync_mode(Registry::Entry& entry, bool sync_mode);
    void change_sync_direction(Registry::Entry& entry, int direction);
    void change_conflict_policy(Registry::Entry& entry, const ustring& policy);
    void change_rename_conflict(Registry::Entry& entry, bool rename);
    void change_ignore_server_remove(Registry::Entry& entry, bool ignore);
    void change_ignore_local_remove(Registry::Entry& entry, bool ignore);
    void change_attribute_check_strength(Registry::Entry& entry, int strength);
    // The parts of the status reply, each under its list key.
    void get_session_status(PObject& list);
    void get_current_connection_status(PObject& list);
    void get_worker_status(PObject& list);
    // The link-time tasks, empty while unlinked; application thread only.
    std::vector<std::unique_ptr<Task> > m_tasks;
    // What the detectors ask of the engine; made at the first link.
    std::unique_ptr<DetectorSink> m_sink;

    // Set by run, cleared by the "stop" action; the thread runs while set.
    std::atomic<int> m_started;
    // The file notices an add_event queued ("syncing_file"), held from the
    // start of the request until its sender has the reply; the application
    // thread only.
    std::optional<PendingNotices::Hold> m_notices;
    // The application thread: control requests one at a time, in order.
    ControlWorker m_worker;
};

#endif  // LOFTRA_CORE_LOFTRAAPP_H
