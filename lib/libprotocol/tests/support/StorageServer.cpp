// The test storage server process.
#include "StorageServer.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include "../../../../tests/support/test_paths.h"

namespace prototest {

// Runs Python servers as child processes and reads back what they logged. The child reports its
// port through a pipe on its standard output, and the parent waits for that line before returning,
// so a nonzero port means the server is listening. The storage server gets its scenario as a file
// and appends to a log in the same temporary folder; the readers parse that log afresh on each
// call, so later calls can see more records.
int StartPythonPeer(std::vector<std::string> args, pid_t& pid)
{
    pid = -1;
    int out[2];
    if (pipe(out) != 0) {
        return 0;
    }
    pid = fork();
    if (pid == 0) {
        // Dies with the test process, even when that is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        // The interpreter's own path as argv[0]: from a bare name it would
        // look for its library on PATH, where another installation may be.
        args.insert(args.begin(), ::loftra_test::Python());
        // These pointers refer into the strings of args, so args must not change between here and
        // execv.
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(&a[0]);
        }
        argv.push_back(nullptr);
        execv(::loftra_test::Python(), argv.data());
        _exit(127);
    }
    // The parent must give up its write end, or a child that dies early would never show as end of
    // file on the pipe.
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return 0;
    }
    // Generous: a loaded machine may take a while to start Python.
    std::string line;
    pollfd p = {out[0], POLLIN, 0};
    // The 60 seconds apply to each wait, not to the whole start. A read may return part of a line,
    // so pieces are collected until the newline.
    while (line.find('\n') == std::string::npos && poll(&p, 1, 60000) > 0) {
        char buf[128];
        const ssize_t n = read(out[0], buf, sizeof(buf));
        if (n <= 0) {
            break;
        }
        line.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    // "READY 8080" gives 8080; other text, a timeout or an early exit gives 0, and pid still names
    // the child so that the caller can reap it.
    return line.rfind("READY ", 0) == 0 ? std::atoi(line.c_str() + 6) : 0;
}


StorageServer::StorageServer(const std::string& scenarioJson, const std::string& cert, const std::string& key)
    : log_(dir_.file("requests.jsonl"))
{
    // The scenario must be on disk before the child starts, since only its path is passed.
    const std::string scenario = dir_.file("scenario.json");
    WriteFile(scenario, scenarioJson);
    const std::string script = std::string(LOFTRA_SOURCE_DIR) + "/tests/peers/storage_server.py";
    std::vector<std::string> args = {script, "--scenario", scenario, "--log", log_};
    if (!cert.empty()) {
        args.insert(args.end(), {"--cert", cert, "--key", key});
    }
    port_ = StartPythonPeer(args, pid_);
}

StorageServer::~StorageServer()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::vector<Json::Value> StorageServer::Records() const
{
    std::vector<Json::Value> records;
    std::istringstream in(ReadFile(log_));
    std::string line;
    Json::CharReaderBuilder builder;
    while (std::getline(in, line)) {
        Json::Value value;
        std::string errors;
        std::istringstream one(line);
        // A line that does not parse, such as one the server is still writing, is left out.
        if (Json::parseFromStream(builder, one, &value, &errors)) {
            records.push_back(value);
        }
    }
    return records;
}

std::vector<Json::Value> StorageServer::Requests() const
{
    std::vector<Json::Value> requests;
    for (const Json::Value& r : Records()) {
        if (r["event"].asString() == "request") {
            requests.push_back(r);
        }
    }
    return requests;
}

std::vector<std::string> StorageServer::Actions() const
{
    std::vector<std::string> actions;
    for (const Json::Value& r : Requests()) {
        // The empty text keeps this list index for index in step with Requests().
        actions.push_back(r["action"].isString() ? r["action"].asString() : std::string());
    }
    return actions;
}

}  // namespace prototest
