// LongPoller: follows one connection's server change feed. One thread per
// linked connection sends "long_poll" with the connection's subscribed
// sessions and their sync ids; the views the server names in "changes" get
// a syncer pull event per session (and, on servers above build 4099, a
// user-update event with the user's privileges and profiles). Servers too
// old for long polling get pull events at a fixed pace instead.
//
// Threads: the control thread (through LongPollManager) calls Register,
// Remove, Pause, Resume, Stop and SetAbort; syncer workers call Subscribe;
// the poller's own thread runs DoTask. `mutex` guards the sessions, the
// abort flag, the pending barrier and `running`; the request in progress
// reads the abort flag through its address without the lock.
#ifndef LOFTRA_CORE_LONGPOLLER_H
#define LOFTRA_CORE_LONGPOLLER_H

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>

#include "Barrier.h"
#include "Connection.h"
#include "DaemonErrorHandler.h"
#include "PObject.h"
#include "ProtocolClient.h"
#include "Registry.h"
#include "RepeatedFailure.h"
#include "Task.h"

// Where the pollers' results go: the sessions' syncer pools and the desktop
// application. The engine installs the event generators and the notifier
// (LongPollManager::SetEvents) before it registers the first session.
class LongPollEvents {
public:
    virtual ~LongPollEvents() = default;
    virtual void IssueSyncerPullEvent(uint64_t session, unsigned long long nextSyncId, bool rescanLater,
                                      bool mergeMode) = 0;
    virtual void IssueSyncerUserUpdateEvent(uint64_t session, const PObject& content) = 0;
    virtual int ReportConnectionErrorToUI(uint64_t connection, uint64_t session, int code, const int* abortFlag) = 0;
};

class LongPoller : public Task {
public:
    struct Session {
        uint64_t session_id = 0;
        uint64_t sync_id = 0;
        int unsubscribed = 1;
        Registry::Entry entry;
    };
    struct Context {
        Connection connection;
        std::list<Session> sessions;
        void Clear()
        {
            connection.clear();
            sessions.clear();
        }
    };

    // Server builds up to this one have no long poll.
    static constexpr int kLastBuildWithoutLongPoll = 3399;
    // Server builds above this one report user-information changes.
    static constexpr int kLastBuildWithoutUserUpdate = 4099;
    // Seconds the server may hold a long poll; this side waits 600.
    static constexpr int kServerTimeout = 400;
    static constexpr int kReplyTimeout = 600;

    explicit LongPoller(uint64_t connectionId);
    ~LongPoller() override = default;

    int Register(uint64_t session);
    int Subscribe(uint64_t session);
    int Unsubscribe(uint64_t session);
    int Remove(uint64_t session);
    int Pause() override;
    int Resume() override;
    int Stop() override;
    int SetAbort(bool abort) override;
    // Aborts the running cycle; with a barrier the next cycle's start
    // signals it.
    void SetAbort(Barrier* barrier);
    void NotifyAbortDone();
    void DoTask() override;

    // Used by the manager and the tests.
    static void SetEvents(LongPollEvents* events);
    uint64_t GetConnectionId() const { return connection_id_; }
    const std::string& GetProfileDigest() const { return profile_digest_; }
    bool IsSubscribed(uint64_t session);

    // The user-update content for a session's view from a query_user_info
    // reply; empty when the reply has none of the keys.
    static PObject BuildUserUpdate(uint64_t view, const PObject& reply);
    // A copy of the first element whose "view_id" is `view`; null when none.
    static PObject MatchOne(uint64_t view, const PObject& elements);

protected:
    // The steps of one cycle, for the task's loop and for the fuzz target of
    // the server's replies: read the connection and the subscribed sessions
    // (-1 when there is nothing to poll), then one long poll and the
    // handling of its reply (and of the user information it makes us ask).
    int UpdateContext();
    int LongPollEvent();
    // One request on a new client over the context's connection, wakeable
    // by the abort. Virtual so that the fuzz target answers in place of a
    // server.
    virtual int Exchange(const PObject& request, PObject& response, int timeout);

private:
    // Waits between cycles; ends early when the task leaves RUNNING or an
    // interrupt waits for the next cycle.
    void WaitUnlessAborted(std::chrono::milliseconds pause);
    bool InterruptPending();
    int BuildNumber() const;
    bool IsSupportLongPoll() const;
    bool IsSupportUpdateConnectionInfo() const;
    int LongPoll(PObject& response);
    int ProcessResponse(PObject& response);
    int QueryUserInfo(PObject& info);
    void UpdateUser(uint64_t session, uint64_t view, const PObject& info);
    void FallBackPullEvent();
    void IssuePull(uint64_t session);
    int HandleError(int code);
    void SetAbortLocked(int value);

    Context context_;
    DaemonErrorHandler error_handler_;
    std::mutex mutex_;
    std::map<uint64_t, Session> sessions_;
    std::string profile_digest_;
    uint64_t connection_id_;
    int abort_flag_;
    Barrier* pending_barrier_;
    int running_;
    // A server that keeps failing the poll is logged once, then once a
    // minute with a count.
    RepeatedFailure poll_failure_;
    // The request client in use, so an abort wakes its wait at once.
    std::mutex client_mutex_;
    ProtocolClient* client_ = nullptr;
};

#endif  // LOFTRA_CORE_LONGPOLLER_H
