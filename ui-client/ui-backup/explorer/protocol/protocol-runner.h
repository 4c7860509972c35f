// Transfer runners of the restore explorer: one runner fetches one thing
// from the storage server over a channel of its own and puts it in place.
// A runner lives for one job: the queue makes it, a ProtocolTask moves it to
// the task's thread, starts it and deletes it when sigJobDone arrives.
//
// Threads: slotStartTask and everything it calls run on the task's thread;
// slotUpdateProgress runs on the thread of the task's timer (the owner's)
// and reads the stream's status under the stream's own lock; slotAbortTask
// runs on the caller's thread and only raises the abort flag the channel
// polls.
#ifndef LOFTRA_EXPLORER_PROTOCOL_PROTOCOL_RUNNER_H
#define LOFTRA_EXPLORER_PROTOCOL_PROTOCOL_RUNNER_H

#include <QMutex>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

struct stat;

#include "ConnectionInfo.h"
#include "PObject.h"
#include "SystemDB.h"
#include "local-placing.h"

class Channel;
class PStream;

class ProtocolRunner : public QObject {
    Q_OBJECT

public:
    explicit ProtocolRunner(const ConnectionEntry& entry);
    ~ProtocolRunner() override;
    ProtocolRunner(const ProtocolRunner&) = delete;
    ProtocolRunner& operator=(const ProtocolRunner&) = delete;

    // Opens the channel to the connection's server (through its proxy or
    // relay when set), switches it to TLS when the connection asks for it
    // and hands it the abort flag: 0, or the failing step's negative code.
    virtual int buildConnection();
    // Fills the request value of the job.
    virtual void makeRequest() = 0;
    // The exchange: 0, or a negative code (also for a reply with "error").
    virtual int runProtocol(PObject& reply) = 0;
    // Places the result when `code` is 0, removes what was received, then
    // emits sigJobDone with the job's result.
    virtual void handleJobDone(int code, const PObject& reply);

    bool abortRequested() const;

public slots:
    void slotStartTask();
    void slotAbortTask();
    void slotUpdateProgress();

signals:
    void sigUpdateProgress(uint64_t progress, uint64_t total);
    // `code`: 0, or the system error code (ErrorCodes.h) the job failed with.
    void sigJobDone(int code);
    // A local item was moved aside to `copy` before the job replaced it.
    void sigLocalCopyKept(QString copy);

protected:
    // The request as the factory stamps it for `action` (view, session,
    // agent block), to which the runner adds its own members.
    void buildRequest(const char* action, uint64_t view_id);
    // Makes the stream whose received binaries land in a folder of this job
    // inside the data folder's private temporary folder; false (logged) when
    // that folder cannot be made.
    bool makeStream();
    // Removes the job's folder with whatever was received and not placed,
    // a body cut short included.
    void removeReceived();
    // 0 for a reply without "error"; else (logged) ERR_NO_ENTRY when the
    // server has no such node or no content of the version, ERR_SERVER for
    // any other refusal.
    static int ReplyError(const PObject& reply);

    ConnectionInfo connection;
    ProxyInfo proxy;
    TunnelInfo tunnel;
    std::unique_ptr<Channel> channel;
    std::unique_ptr<PObject> request;
    // Written by other threads, read by the channel: atomic accesses only.
    int abort_flag = 0;

    PStream* stream() const;

private:
    mutable QMutex stream_lock;  // guards the pointer, not the stream
    std::unique_ptr<PStream> stream_;
    std::string job_folder;
};

// Brings one server node back to its local path: a file with its time, mode
// and Mac metadata, a symbolic link, or a folder.
//
// A local file or link at the target whose content is neither the latest
// version the server holds for the node nor the version restored is moved
// aside first, to the conflict-copy name the engine uses (sigLocalCopyKept).
// A file restored over an existing one keeps that file's permission bits; a
// new one gets the server's (0755 or 0644 by its exec bit) under the umask.
class RestoreRunner : public ProtocolRunner {
    Q_OBJECT

public:
    RestoreRunner(uint64_t view_id, uint64_t sync_id, uint64_t node_id, QString location, ConnectionEntry entry);

    // The backup folder of session `session_id` the queue found `location`
    // in: the target is placed by walking down from it without following a
    // link, and only while the folder is on the volume the engine recorded
    // for the session when it first ran it. Unset, the target's folder is
    // taken as its path says.
    void setBackupFolder(const QString& folder, uint64_t session_id) {
        backup_folder = folder;
        session = session_id;
    }

    void makeRequest() override;
    int runProtocol(PObject& reply) override;
    void handleJobDone(int code, const PObject& reply) override;

private:
    enum class Kind { kFile, kLink, kFolder, kUnknown };
    static Kind KindOf(const PObject& reply);

    // The received item in place with its time and Mac metadata: 0 or the
    // job's code.
    int place(const PObject& reply);
    // 0 when the backup folder is on its session's recorded volume (or none
    // is recorded yet); ERR_SYNC_FOLDER_UNMOUNTED when it is not.
    int checkVolume() const;
    int placeLink(const placing::Folder& folder, const std::string& name, const ustring& link_file);
    // `old`: the file at the target, or null when there is none.
    int placeFile(const placing::Folder& folder, const std::string& name, const ustring& received,
                  const struct stat* old, const PObject& reply);
    // Moves a local file or link at the target aside when its content is
    // not on the server, `kept` getting the copy's path; 0, or the code the
    // job fails with (nothing was replaced then).
    int keepLocalChange(const placing::Folder& folder, const std::string& name, const PObject& reply,
                        QString* kept);

    uint64_t view_id;
    uint64_t sync_id;
    uint64_t node_id;
    QString location;
    QString backup_folder;
    uint64_t session = 0;
    ConnectionEntry entry;
};

// Saves one stored version of a file under the path the user chose.
class DownloadRunner : public ProtocolRunner {
    Q_OBJECT

public:
    DownloadRunner(uint64_t view_id, uint64_t sync_id, uint64_t node_id, QString location, ConnectionEntry entry);

    void makeRequest() override;
    int runProtocol(PObject& reply) override;
    void handleJobDone(int code, const PObject& reply) override;

private:
    uint64_t view_id;
    uint64_t sync_id;
    uint64_t node_id;
    QString location;
};

#endif
