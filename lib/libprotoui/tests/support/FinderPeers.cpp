// Python peers of the route-search tests as child processes.
#include "FinderPeers.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "Logger.h"
#include "StorageServer.h"
#include "../../../../tests/support/test_paths.h"

namespace findertest {

namespace {

// The logger is set up before any thread logs, as a program does at start:
// its lazy set-up on first use is not meant for racing worker threads.
class LoggerEnvironment : public ::testing::Environment {
public:
    void SetUp() override { Logger::Initialize(Logger::TYPE_STDERR, ustring(), ustring(), 0); }
};

// Runs during static initialisation, before the tests start, and googletest takes ownership of the
// object, so nothing here deletes it.
const ::testing::Environment* const g_loggerEnvironment =
    ::testing::AddGlobalTestEnvironment(new LoggerEnvironment);

}  // namespace

Json::Value ParseJson(const std::string& text)
{
    Json::CharReaderBuilder builder;
    Json::Value value;
    std::string errors;
    std::istringstream in(text);
    Json::parseFromStream(builder, in, &value, &errors);
    return value;
}

// log_ can be built from dir_ because dir_ is declared first in the class. After construction,
// check port(): 0 means the peer did not start.
PythonPeer::PythonPeer(const std::string& script, const std::string& scenarioJson,
                       const std::vector<std::string>& extraArgs)
    : log_(dir_.file("requests.jsonl"))
{
    const std::string scenario = dir_.file("scenario.json");
    prototest::WriteFile(scenario, scenarioJson);
    // Created empty so that Records() has a file to read before the first request.
    prototest::WriteFile(log_, "");
    std::vector<std::string> args = {std::string(LOFTRA_SOURCE_DIR) + "/tests/peers/" + script,
                                     "--scenario", scenario, "--log", log_};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    port_ = prototest::StartPythonPeer(args, pid_);
}

PythonPeer::~PythonPeer()
{
    // pid_ stays -1 if no child was started, and kill(-1, ...) would signal every process this
    // user may signal.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        // Collects the killed child, which would otherwise remain as a zombie.
        waitpid(pid_, nullptr, 0);
    }
}

// Reads the whole log again on each call, one JSON object per line, so the result is a snapshot
// and later requests need a new call.
std::vector<Json::Value> PythonPeer::Records() const
{
    std::vector<Json::Value> records;
    std::istringstream in(prototest::ReadFile(log_));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            records.push_back(ParseJson(line));
        }
    }
    return records;
}

namespace {

std::vector<std::string> CertArgs(const Certificate* certificate)
{
    if (certificate == nullptr) {
        return {};
    }
    return {"--cert", certificate->cert, "--key", certificate->key};
}

}  // namespace

Certificate MakeLoopbackCertificate(const std::string& dir)
{
    Certificate c;
    c.cert = dir + "/relay.crt";
    c.key = dir + "/relay.key";
    // -nodes leaves the key without a passphrase, so nothing prompts for one. The IP entry is
    // needed because host() names the peer by address. All openssl output is discarded, so "ok" is
    // printed only when the command succeeds.
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout '" + c.key + "' -out '" +
                                c.cert +
                                "' -subj '/CN=localhost' -addext 'subjectAltName=DNS:localhost,IP:127.0.0.1'"
                                " >/dev/null 2>&1 && echo ok";
    c.ok = prototest::RunCommand(command) == "ok\n";
    return c;
}

RelayService::RelayService(const std::string& scenarioJson, const Certificate* certificate)
    : PythonPeer("relay_service.py", scenarioJson, CertArgs(certificate))
{
}

std::vector<std::string> RelayService::Commands() const
{
    std::vector<std::string> commands;
    for (const Json::Value& r : Records()) {
        // A request without a text command still adds an empty entry, which keeps positions in
        // line with Records().
        commands.push_back(r["command"].isString() ? r["command"].asString() : std::string());
    }
    return commands;
}

BridgePeer::BridgePeer(const std::string& scenarioJson) : PythonPeer("bridge_peer.py", scenarioJson) {}

std::vector<std::string> BridgePeer::Actions() const
{
    std::vector<std::string> actions;
    for (const Json::Value& r : Records()) {
        // An absent action reads as an empty string, so the list keeps one entry per request.
        actions.push_back(r["request"]["action"].asString());
    }
    return actions;
}

}  // namespace findertest
