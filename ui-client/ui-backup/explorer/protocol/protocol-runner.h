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

#include "ConnectionInfo.h"
#include "PObject.h"
#include "SystemDB.h"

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
    void sigJobDone(int code);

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
// and Mac metadata, or a folder.
class RestoreRunner : public ProtocolRunner {
    Q_OBJECT

public:
    RestoreRunner(uint64_t view_id, uint64_t sync_id, uint64_t node_id, QString location, ConnectionEntry entry);

    void makeRequest() override;
    int runProtocol(PObject& reply) override;
    void handleJobDone(int code, const PObject& reply) override;

private:
    int placeFile(const PObject& reply);
    int placeFolder(const PObject& reply);

    uint64_t view_id;
    uint64_t sync_id;
    uint64_t node_id;
    QString location;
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
