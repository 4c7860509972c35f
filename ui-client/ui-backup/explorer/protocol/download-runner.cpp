// The download job: one stored version of a file saved where the user chose.
#include <sys/stat.h>

#include <string>

#include "ErrorCodes.h"
#include "Logger.h"
#include "PStream.h"
#include "ServerRequest.h"
#include "local-placing.h"
#include "protocol-runner.h"
#include "qt-text.h"

namespace {
const char* const kLog = "default_component";
}  // namespace

DownloadRunner::DownloadRunner(uint64_t view_id, uint64_t sync_id, uint64_t node_id, QString location,
                               ConnectionEntry entry)
    : ProtocolRunner(entry), view_id(view_id), sync_id(sync_id), node_id(node_id), location(std::move(location)) {}

void DownloadRunner::makeRequest() {
    buildRequest("download", view_id);
    PObject& r = *request;
    r["target_node_id"] = static_cast<unsigned long long>(node_id);
    r["sync_id"] = 0;
    r["target_sync_id"] = static_cast<unsigned long long>(sync_id);
    r["file"]["offset"] = 0;
    r["mtime"]["offset"] = 0;
    r["download_removed"] = true;
    r["allow_patch"] = true;
    LF_DEBUG(kLog, "makeRequest done\n");
}

int DownloadRunner::runProtocol(PObject& reply) {
    if (!makeStream()) return ERR_SYSTEM;
    const int rc = ProtoDownload(*channel, *stream(), *request, reply);
    if (rc < 0) {
        LF_ERROR(kLog, "ProtoDownload: Error code %d\n", rc);
        return rc;
    }
    // toString masks the login session and every other secret member.
    LF_DEBUG(kLog, ">>> %s\n", reply.toString().c_str());
    return ReplyError(reply);
}

void DownloadRunner::handleJobDone(int code, const PObject& reply) {
    int result = code;
    // An abort that came after the last byte still means "do not place".
    if (result == 0 && abortRequested()) result = ERR_INTERRUPTED;
    if (result == 0) {
        const ustring temp = reply["file"]["data"].asBinary().path;
        const ustring target = Utf8(location);
        // A saved file gets the mode of any new file the user makes.
        const mode_t mode = 0666 & ~placing::ProcessUmask();
        placing::Folder folder;
        std::string name;
        bool copied = false;
        if (temp.empty()) {
            LF_ERROR(kLog, "the reply for %s carries no file data\n", target.c_str());
            result = ERR_PROTOCOL;
        } else if ((result = placing::OpenParent(std::string(), target.c_str(), &folder, &name)) == 0) {
            result = placing::PlaceFile(folder, name, temp, mode, &copied);
            if (copied) LF_INFO(kLog, "FSRename from %s to %s fail.\n", temp.c_str(), target.c_str());
            if (result != 0) LF_ERROR(kLog, "FSCopy from %s to %s fail.\n", temp.c_str(), target.c_str());
        }
    }
    removeReceived();
    emit sigJobDone(result);
}
