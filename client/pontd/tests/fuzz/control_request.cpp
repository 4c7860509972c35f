// Fuzz target: the bridge's control requests as its socket delivers them,
// one or more stream-encoded values in a row, each carried out by a live
// PontDaemon. Every reply is checked against a model of the control
// protocol kept beside it: which keys a request must have, which code and
// message each answer carries, and which servers have a punch task. The
// relay service is a closed port, so a task's set-up fails before anything
// leaves the machine; the tasks an input leaves are disconnected after it.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Logger.h"
#include "PObject.h"
#include "PStream.h"
#include "fuzz_scratch.h"
#include "pontd.h"

namespace {

std::string g_folder;  // where a request's file bodies land
PontDaemon* g_daemon = nullptr;
std::set<std::string> g_tasks;  // the model: servers with a punch task

// A few requests per input: enough for a Connect, its status and its end.
const int kMaxRequests = 6;

void Check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

void EmptyFolder()
{
    DIR* dir = opendir(g_folder.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : names)
        unlink((g_folder + "/" + name).c_str());
}

std::string Text(const PObject& value)
{
    const ustring text = value.asString();
    return std::string(text.c_str());
}

PObject Ask(PObject request)
{
    PObject reply;
    Check(g_daemon->send_message(request, reply) == 0);
    Check(reply["ack"].isString() && Text(reply["ack"]) == "ok");
    return reply;
}

void CheckRefusal(const PObject& reply, int ret, const std::string& msg)
{
    Check(reply["ret"].isInteger() && reply["ret"].asInt32() == ret);
    Check(Text(reply["msg"]) == msg);
}

// One request and the model's expectation of its reply.
void Carry(const PObject& request)
{
    if (!request.hasMember("action")) {
        CheckRefusal(Ask(request), -1, "Missing parameter: action");
        return;
    }
    const std::string action = Text(request["action"]);
    // "stop" ends the worker: the next request would find none.
    if (action == "stop")
        return;
    const PObject reply = Ask(request);
    if (action == "Connect") {
        for (const char* key : {"serverId", "hbExternalIp", "udpPunchPort"}) {
            if (!request.hasMember(key)) {
                CheckRefusal(reply, -1, std::string("Missing parameter: ") + key);
                return;
            }
        }
        const std::string id = Text(request["serverId"]);
        if (g_tasks.count(id) != 0) {
            CheckRefusal(reply, -2, "Connection exists; please disconnect first.");
            return;
        }
        Check(reply["ret"].isInteger());
        if (reply["ret"].asInt32() == 0)
            g_tasks.insert(id);
        else
            CheckRefusal(reply, -4, "punch_task.Start() failed");
    } else if (action == "GetStatus" || action == "Disconnect") {
        if (!request.hasMember("server_id")) {
            CheckRefusal(reply, -1, "Missing parameter: server_id");
            return;
        }
        const std::string id = Text(request["server_id"]);
        const bool known = g_tasks.count(id) != 0;
        if (action == "Disconnect") {
            if (!known) {
                CheckRefusal(reply, -3, "Connection not found");
                return;
            }
            Check(reply["ret"].asInt32() == 0 && !reply.hasMember("msg"));
            g_tasks.erase(id);
            return;
        }
        Check(reply["ret"].isInteger() && reply["ret"].asInt32() == 0);
        const int status = reply["status_code"].asInt32();
        Check(Text(reply["status_msg"]) == PontDaemon::GetStatusMessage(status));
        // An unknown server is disconnected; a task's status is one of its
        // own. Only a punched link has a port.
        Check(known ? (status >= PUNCH_DISCONNECTED && status <= PUNCH_FAILED) : status == PUNCH_DISCONNECTED);
        Check(reply.hasMember("port") == (status == PUNCH_PUNCHED));
    } else {
        CheckRefusal(reply, -1, "Unknown action: " + action);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Logger::Destroy();  // every request logs a line or two
    g_folder = fuzzscratch::MakeFolder("loftra-fuzz-bridge");
    PunchSettings settings;
    settings.serv_url = "http://127.0.0.1:1/Serv.php";
    settings.config.allow_plain_http = true;
    settings.config.prestart_timeout_ms = 2000;
    g_daemon = new PontDaemon(settings);
    if (g_daemon->run() != 0)
        __builtin_trap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* at = reinterpret_cast<const char*>(data);
    size_t left = size;
    for (int n = 0; n < kMaxRequests && left > 0; ++n) {
        PStream stream;
        stream.SetDefaultRecvLocation(ustring(g_folder));
        PObject request;
        size_t used = 0;
        if (stream.Decode(at, left, request, &used) != 0 || used == 0 || used > left)
            break;
        at += used;
        left -= used;
        Carry(request);
    }
    // The next input starts from a bridge without tasks.
    for (const std::string& id : std::set<std::string>(g_tasks)) {
        PObject request;
        request["action"] = "Disconnect";
        request["server_id"] = ustring(id);
        Carry(request);
    }
    Check(g_tasks.empty());
    EmptyFolder();
    return 0;
}
