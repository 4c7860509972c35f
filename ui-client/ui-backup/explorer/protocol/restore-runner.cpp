// The restore job: one server node back to its local path.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "ErrorCodes.h"
#include "FileOp.h"
#include "Logger.h"
#include "MacAttribute.h"
#include "PStream.h"
#include "ServerRequest.h"
#include "local-placing.h"
#include "protocol-runner.h"
#include "qt-text.h"

namespace {
const char* const kLog = "default_component";
}  // namespace

RestoreRunner::RestoreRunner(uint64_t view_id, uint64_t sync_id, uint64_t node_id, QString location,
                             ConnectionEntry entry)
    : ProtocolRunner(entry), view_id(view_id), sync_id(sync_id), node_id(node_id), location(std::move(location)) {}

void RestoreRunner::makeRequest() {
    buildRequest("restore", view_id);
    PObject& r = *request;
    r["node_id"] = static_cast<unsigned long long>(node_id);
    r["view_id"] = static_cast<unsigned long long>(view_id);
    r["sync_id"] = static_cast<unsigned long long>(sync_id);
    r["direct_download"] = true;
    LF_DEBUG(kLog, "makeRequest done\n");
}

int RestoreRunner::runProtocol(PObject& reply) {
    if (!makeStream()) return ERR_SYSTEM;
    const int rc = ProtoRestore(*channel, *stream(), *request, reply);
    if (rc < 0) {
        LF_ERROR(kLog, "ProtoRestore: Error code %d\n", rc);
        return rc;
    }
    // toString masks the login session and every other secret member.
    LF_DEBUG(kLog, ">>> %s\n", reply.toString().c_str());
    if (reply.hasMember("error")) {
        const PObject& error = reply["error"];
        LF_ERROR(kLog, "response with error (%d) reason [%s] \n", static_cast<int>(error["code"].asUInt32()),
                 error["reason"].asString().c_str());
        return ERR_SERVER;
    }
    return 0;
}

int RestoreRunner::placeFile(const PObject& reply) {
    const ustring temp = reply["file"]["data"].asBinary().path;
    const ustring target = Utf8(location);
    if (temp.empty()) {
        LF_ERROR(kLog, "the reply for %s carries no file data\n", target.c_str());
        return ERR_PROTOCOL;
    }
    const mode_t mode = (reply["exec_bit"]["exec_bit"].asBool() ? 0755 : 0644) & ~placing::ProcessUmask();
    if (placing::MoveInPlace(temp, target, mode) == 0) return 0;
    LF_INFO(kLog, "FSRename from %s to %s fail.\n", temp.c_str(), target.c_str());
    const int rc = placing::CopyInPlace(temp, target, mode);
    if (rc != 0) LF_ERROR(kLog, "FSCopy from %s to %s fail.\n", temp.c_str(), target.c_str());
    return rc;
}

int RestoreRunner::placeFolder(const PObject& /*reply*/) {
    // A new folder gets 0755 under the umask whatever the server's exec bit
    // says (a folder without x cannot be entered); one already there keeps
    // its mode, a private one stays private.
    const ustring target = Utf8(location);
    const int rc = placing::MakeFolder(target);
    if (rc != 0) LF_ERROR(kLog, "FSMKDir failed for %s\n", target.c_str());
    return rc;
}

void RestoreRunner::handleJobDone(int code, const PObject& reply) {
    int result = code;
    // An abort that came after the last byte still means "do not place".
    if (result == 0 && abortRequested()) result = ERR_INTERRUPTED;
    if (result == 0) {
        const bool is_file = reply["file_type"].asString() == "file";
        result = is_file ? placeFile(reply) : placeFolder(reply);
        if (result == 0) {
            const ustring target = Utf8(location);
            const time_t mtime = static_cast<time_t>(reply["mtime"]["mtime"].asUInt32());
            if (FSUTime(target, mtime, mtime) != 0)
                LF_ERROR(kLog, "failed to set mtime for %s\n", target.c_str());
            if (reply["mac_attribute"]["size"].asUInt64() != 0) {
                const ustring adouble = reply["mac_attribute"]["data"].asBinary().path;
                if (adouble.empty() || MacAttributeUnpack(adouble, target) != 0) {
                    LF_ERROR(kLog, "Failed to restore mac attribute for %s\n", target.c_str());
                    result = ERR_SYSTEM;
                }
            } else if (MacAttributeRemove(target) != 0) {
                LF_ERROR(kLog, "Failed to remove mac attribute for %s\n", target.c_str());
                result = ERR_SYSTEM;
            }
        }
    }
    removeReceived();
    emit sigJobDone(result);
}
