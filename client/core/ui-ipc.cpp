// Notifications to the desktop application, one connection per message.
#include "UI_IPC.h"

#include <ctime>

#include "IPCSender.h"
#include "Logger.h"
#include "Settings.h"

namespace {

const char* const kComponent = "channel_ui_debug";

int SendFile(const char* notify, const Event& event, int* abort)
{
    return UI_IPC::SendMessage(UI_IPC::BuildFileMessage(notify, event), abort);
}

PObject ErrorMessage(const char* id_key, uint64_t id, uint64_t conn_id, uint64_t sess_id, int code)
{
    PObject message;
    message["notify"] = "error";
    message[id_key] = static_cast<unsigned long long>(id);
    message["error_type"] = code;
    message["sess_id"] = static_cast<unsigned long long>(sess_id);
    message["conn_id"] = static_cast<unsigned long long>(conn_id);
    return message;
}

}  // namespace

void UI_IPC::appendNotifyEventInfo(PObject& message, const Event& event)
{
    message["session_id"] = static_cast<unsigned long long>(event.session_id);
    message["path"] = event.path;
    message["opt"] = event.opt;
    message["is_dir"] = event.file_type == 1;
    message["event_type"] = event.kind;
    message["is_server"] = event.IsServer();
    message["report_time"] = static_cast<uint32_t>(std::time(nullptr));
}

PObject UI_IPC::BuildFileMessage(const char* notify, const Event& event)
{
    PObject message;
    message["notify"] = notify;
    appendNotifyEventInfo(message, event);
    return message;
}

int UI_IPC::ReportFileSyncingEventToUI(const Event& event, int* abort) { return SendFile("syncing_file", event, abort); }
int UI_IPC::ReportFileEventToUI(const Event& event, int* abort) { return SendFile("recent_file", event, abort); }
int UI_IPC::ReportNoopFileEventToUI(const Event& event, int* abort) { return SendFile("noop_file", event, abort); }
int UI_IPC::ReportFileROToUI(const Event& event, int* abort) { return SendFile("readonly_file", event, abort); }
int UI_IPC::ReportFileNoPermToUI(const Event& event, int* abort) { return SendFile("no_perm_file", event, abort); }

int UI_IPC::ReportFileLockedEventToUI(const Event& event, int code, int* abort)
{
    PObject message = BuildFileMessage("locked_file", event);
    PObject& error = message["error"];
    error["reason"] = "file locked";
    error["code"] = code;
    return SendMessage(message, abort);
}

int UI_IPC::ReportSessionErrorToUI(uint64_t conn_id, uint64_t sess_id, int code, int* abort)
{
    return SendMessage(ErrorMessage("session_id", sess_id, conn_id, sess_id, code), abort);
}

int UI_IPC::ReportConnectionErrorToUI(uint64_t conn_id, uint64_t sess_id, int code, int* abort)
{
    return SendMessage(ErrorMessage("connection_id", conn_id, conn_id, sess_id, code), abort);
}

int UI_IPC::SendMessage(const PObject& message, int* abort)
{
    Settings* settings = Settings::getInstance();
    const ustring socket_path = settings->getUISocketPath();
    IPCSender sender;
    if (abort != nullptr)
        sender.setAbortFlag(abort);
    sender.setTimeout(kSendTimeoutSeconds);
    if (socket_path.empty()) {
        const int port = settings->getUIPort();
        if (sender.connect(port) != 0) {
            LF_ERROR(kComponent, "failed to connect to local port %d", port);
            LF_ERROR(kComponent, "message (%s) is not sent", message.toString().c_str());
            return -1;
        }
    } else if (sender.connect(std::string(socket_path.c_str())) != 0) {
        LF_ERROR(kComponent, "failed to connect to domain socket %s", socket_path.c_str());
        LF_ERROR(kComponent, "message (%s) is not sent", message.toString().c_str());
        return -1;
    }
    if (sender.send(message) != 0) {
        LF_ERROR(kComponent, "failed to send message to IPC");
        LF_ERROR(kComponent, "message (%s) is not sent", message.toString().c_str());
        return -1;
    }
    sender.close();
    return 0;
}
