// The common part of the transfer runners: the channel, the request's
// common members, the exchange's stream and its progress, the abort flag.
#include "protocol-runner.h"

#include <QMutexLocker>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Channel.h"
#include "ErrorCodes.h"
#include "FileOp.h"
#include "Logger.h"
#include "PStream.h"
#include "Places.h"
#include "ProtocolFactory.h"
#include "ServerRequest.h"
#include "protocol-ui.h"

namespace {
const char* const kLog = "default_component";
const unsigned kChannelTimeoutSeconds = 60;
}  // namespace

ProtocolRunner::ProtocolRunner(const ConnectionEntry& entry)
    : connection(entry.conn_info), proxy(entry.proxy_info), tunnel(entry.tunnel_info) {
    // The route the engine found decides the channel, as for every other
    // call on the link: the stored proxy flag is the user's setting, which a
    // route found without a failing proxy does not follow.
    const auto mode = static_cast<AutoConnectResult::ConnectMethod>(connection.mode);
    proxy.use_proxy = AutoConnectResult::IsProxyConnect(mode);
    tunnel.use_tunnel = AutoConnectResult::IsTunnelConnect(mode);
}

ProtocolRunner::~ProtocolRunner() { removeReceived(); }

bool ProtocolRunner::abortRequested() const { return __atomic_load_n(&abort_flag, __ATOMIC_ACQUIRE) != 0; }

PStream* ProtocolRunner::stream() const {
    QMutexLocker lock(&stream_lock);
    return stream_.get();
}

void ProtocolRunner::slotStartTask() {
    request = std::make_unique<PObject>();
    // The abort flag is not cleared here: an abort asked between the task's
    // start and this slot must still end the job.
    PObject reply;
    int rc = 0;
    if (abortRequested()) {
        LF_INFO(kLog, "aborted before the job began");
        rc = ERR_INTERRUPTED;
    } else {
        rc = buildConnection();
        if (rc < 0) {
            LF_ERROR(kLog, "buildConnection failed.");
        } else {
            makeRequest();
            rc = runProtocol(reply);
            if (rc < 0) LF_ERROR(kLog, "runProtocol failed.");
        }
    }
    // Nothing more travels on the channel: the server's end is freed before
    // the placing, which may take long for a big file.
    channel.reset();
    handleJobDone(rc, reply);
}

void ProtocolRunner::slotAbortTask() {
    LF_DEBUG(kLog, "Setting Abort Flag.");
    __atomic_store_n(&abort_flag, 1, __ATOMIC_RELEASE);
}

void ProtocolRunner::slotUpdateProgress() {
    PStream* s = stream();
    if (s == nullptr) return;
    ustring path;
    unsigned long long done = 0;
    unsigned long long total = 0;
    s->GetStatus(path, done, total);
    emit sigUpdateProgress(done, total);
}

int ProtocolRunner::buildConnection() {
    channel.reset(CreateChannelByConnectionType(proxy, tunnel, connection.use_ssl));
    if (!channel) {
        LF_ERROR(kLog, "Channel not determined, abort !!");
        return ERR_SYSTEM;
    }
    // Handed over before the connect, so that an abort also ends a connect
    // or a handshake that hangs.
    channel->SetFlag(&abort_flag);
    channel->SetTimeout(kChannelTimeoutSeconds);
    int rc = channel->Open(connection.server_ip.c_str(), connection.server_port);
    if (rc != 0) {
        LF_ERROR(kLog, "ProHBGetSvrAuth: Fail to open channel %s:%d %s\n", connection.server_ip.c_str(),
                 connection.server_port, GetErrorString(rc));
        return rc < 0 ? rc : ERR_IO;
    }
    if (connection.use_ssl) {
        rc = ConvertChannelToSSL(*channel, connection);
        if (rc != 0) return rc < 0 ? rc : ERR_IO;
    }
    LF_DEBUG(kLog, "buildConnection done\n");
    return 0;
}

void ProtocolRunner::handleJobDone(int code, const PObject& /*reply*/) { emit sigJobDone(code); }

void ProtocolRunner::buildRequest(const char* action, uint64_t view_id) {
    ProtocolFactory factory;
    factory.SetVersionBuilderNumber(connection.version_info.build_number);
    factory.SetSession(connection.session);
    factory.SetViewId(view_id);
    factory.BuildProtocol(action, *request);
}

bool ProtocolRunner::makeStream() {
    const std::string data = DataFolderPath();
    if (data.empty()) {
        LF_ERROR(kLog, "no data folder to receive into");
        return false;
    }
    // Received content waits here until it is placed: closed to other users.
    const ustring folder(data + "/tmp");
    std::string why;
    if (FSMakePrivateFolder(folder, &why) != 0) {
        LF_ERROR(kLog, "cannot prepare the folder '%s': %s", folder.c_str(), why.c_str());
        return false;
    }
    // One folder per job: what a cut exchange leaves there is found and
    // removed with it, while other jobs receive beside it.
    std::string name = std::string(folder.c_str()) + "/job-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) {
        LF_ERROR(kLog, "cannot make a folder in '%s': %s", folder.c_str(), std::strerror(errno));
        return false;
    }
    job_folder = name;
    auto made = std::make_unique<PStream>();
    made->SetDefaultRecvLocation(ustring(job_folder));
    QMutexLocker lock(&stream_lock);
    stream_ = std::move(made);
    return true;
}

void ProtocolRunner::removeReceived() {
    if (job_folder.empty()) return;
    if (FSRemove(ustring(job_folder)) != 0) LF_ERROR(kLog, "cannot remove '%s'", job_folder.c_str());
    job_folder.clear();
}

int ProtocolRunner::ReplyError(const PObject& reply) {
    if (!reply.hasMember("error")) return 0;
    const PObject& error = reply["error"];
    const unsigned code = error["code"].asUInt32();
    LF_ERROR(kLog, "response with error (%d) reason [%s] \n", static_cast<int>(code), error["reason"].asString().c_str());
    // The server's "no such object": the node, or this version's content,
    // is not there (any more).
    const unsigned kNoSuchObject = 0x8001;
    return code == kNoSuchObject ? ERR_NO_ENTRY : ERR_SERVER;
}
