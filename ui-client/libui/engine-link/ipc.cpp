// One command per loopback connection to the engine's control port.
#include "ipc.h"

#include "IPCSender.h"
#include "Logger.h"

namespace {

const char* const kComponent = "proto_ui_debug";

}  // namespace

std::atomic<int> IPC::m_port{0};

int IPC::initialize(int port)
{
    m_port.store(port);
    return 0;
}

int IPC::checkReply(const PObject& reply)
{
    // Tested before "ack", so a reply carrying both "ack" "ok" and "error" "boom" still gives -1.
    if (reply.hasMember("error")) {
        LF_ERROR(kComponent, "ipc response error: %s", reply["error"].toString().c_str());
        return -1;
    }
    // A missing, non-string or different "ack", such as "no", falls through to -1 without a log
    // line.
    if (reply.hasMember("ack") && reply["ack"].isString() && reply["ack"].asString() == "ok") {
        return 0;
    }
    return -1;
}

int IPC::handleCommand(const PObject& command, PObject& reply)
{
    // Read once, so the connect and its failure message use the same port even if initialize()
    // stores another meanwhile.
    const int port = m_port.load();
    IPCSender sender;
    if (sender.connect(port) != 0) {
        LF_ERROR(kComponent, "Open ui ipc channel failed %d", port);
        return -1;
    }
    if (sender.send(command) != 0) {
        LF_ERROR(kComponent, "send ui ipc cmd failed");
        return -1;
    }
    // Tested before recv(), which would get no reply and turn a stop already sent into -1.
    if (command["action"].isString() && command["action"].asString() == "stop") {
        // The engine answers nothing and goes away.
        return 0;
    }
    if (sender.recv(reply) != 0) {
        LF_ERROR(kComponent, "recv ipc rsp failed");
        return -1;
    }
    return checkReply(reply);
}
