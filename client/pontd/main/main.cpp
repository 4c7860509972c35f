// loftra-bridge: reaches storage servers behind NAT through the relay
// service and offers each relayed link to the engine as a loopback TCP port.
// The desktop application starts it with three folders/files; the engine's
// hole-punching worker sends it one control message per connection on the
// port the port file names.
//
// Control connections are taken only from processes of this user
// (IPCListener checks every peer): the messages start and stop relay
// sessions and stop the bridge.
#include <curl/curl.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "Channel.h"
#include "FileOp.h"
#include "IPCListener.h"
#include "Logger.h"
#include "PObject.h"
#include "PStream.h"
#include "StopSignals.h"
#include "PidFile.h"
#include "pontd.h"
#include "qor_argument_parser.h"

namespace {

const char* const kComponent = "pontd";
const int kLogRotateCount = 50;
const int kFirstPort = 1025;
// A client that connects and says nothing must not hold the control loop:
// a request is a few hundred bytes, sent at once.
const unsigned kReceiveSeconds = 3;

void InitArgParser(qor::ArgumentParser& parser)
{
    struct Option {
        const char* name;
        const char* help;
    };
    for (const Option& o : {Option{"log_folder", "The path of the log folder"},
                            Option{"info_folder", "The folder to write the pid file and the port file"},
                            Option{"log_level", "The log level file"}}) {
        qor::ArgumentDef def;
        def.setName(o.name);
        def.setLongName(o.name);
        def.setDescription(o.help);
        def.setRequired(true);
        parser.addArgumentDef(def);
    }
}

int ArgumentError(const qor::ArgumentParser& parser, const std::string& reason)
{
    std::cerr << "Argument error. (reason: " << reason << ")" << std::endl;
    parser.printHelp("", std::cout);
    std::cout.flush();
    return -1;
}

int Fail(const std::string& why)
{
    std::cerr << "loftra-bridge: " << why << std::endl;
    return 1;
}

// "" when the log folder can take the log; else why not.
std::string LogFolderProblem(const std::string& folder)
{
    struct stat st;
    if (stat(folder.c_str(), &st) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return std::strerror(ENOTDIR);
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return std::strerror(errno);
    return std::string();
}

// Writes "%d\n" to `path`, mode 0644. 0 or -1.
int WriteNumberFile(const std::string& path, int number)
{
    FILE* fp = std::fopen(path.c_str(), "w");
    if (fp == nullptr) {
        return -1;
    }
    const bool written = std::fprintf(fp, "%d\n", number) > 0;
    if (std::fclose(fp) != 0 || !written) {
        return -1;
    }
    return chmod(path.c_str(), 0644);
}

// One connection: one request, one reply (none for "stop"). True when the
// request was "stop".
bool ServeOne(IPCListener& listener, PontDaemon& daemon)
{
    if (!StopSignals::WaitReadable(listener.fd(), 3)) {
        return false;
    }
    const int fd = listener.accept();
    if (fd < 0) {
        LF_ERROR(kComponent, "accept fail.");
        return false;
    }
    Channel channel(81920);
    PStream stream;
    PObject request;
    PObject reply;
    if (channel.Open(fd, true) != 0) {
        LF_ERROR(kComponent, "open channel fail.");
        close(fd);
        return false;
    }
    channel.SetTimeout(kReceiveSeconds);
    if (stream.Recv(channel, request) != 0) {
        LF_ERROR(kComponent, "Failed to recieve message from channel.");
        return false;
    }
    LF_DEBUG(kComponent, "recieve msg >>> %s", request.toString().c_str());
    if (daemon.send_message(request, reply) != 0) {
        LF_ERROR(kComponent, "the control worker did not answer");
        return false;
    }
    const PObject& sent = request;
    if (sent["action"].isString() && sent["action"].asString() == ustring("stop")) {
        return true;
    }
    LF_DEBUG(kComponent, "send rsp <<< %s", reply.toString().c_str());
    if (stream.Send(channel, reply) != 0) {
        LF_ERROR(kComponent, "Failed to send message from channel.");
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    qor::ArgumentParser parser;
    parser.setProgramName("loftra-bridge");
    InitArgParser(parser);
    // Asking for help is no argument error, even without the options.
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "-h" || word == "--help") {
            parser.printHelp("", std::cout);
            return 0;
        }
    }
    qor::Argument args;
    if (parser.parse(argc, argv, args) != 0) {
        return ArgumentError(parser, parser.getLastErrorMessage());
    }
    // An option given with no value passes the parser but names nothing.
    for (const char* name : {"log_folder", "info_folder", "log_level"}) {
        if (args.getOptional(name).empty() || args.getOptional(name)[0].empty()) {
            return ArgumentError(parser, std::string("Argument '") + name + "': Expect a value");
        }
    }
    const std::string log_folder = args.getOptional("log_folder")[0];
    const std::string info_folder = args.getOptional("info_folder")[0];
    const std::string log_level = args.getOptional("log_level")[0];
    const std::string log_file = log_folder + "/rovoru-rorediz.log";
    const std::string pid_file = info_folder + "/rovoru-rorediz.pid";
    const std::string port_folder = info_folder + "/data/config";
    const std::string port_file = port_folder + "/rovoru-rorediz.port";

    const std::string unusable = LogFolderProblem(log_folder);
    if (!unusable.empty()) {
        return Fail("cannot log in the folder " + log_folder + ": " + unusable);
    }
    if (Logger::Initialize(Logger::TYPE_FILE, ustring(log_file.c_str()), ustring(log_level.c_str()),
                           kLogRotateCount) != 0) {
        return Fail("cannot open the log file " + log_file + ": " + std::strerror(errno));
    }
    // The pid and port files steer the desktop application (which process
    // to stop, where to send control messages): their folders are this
    // user's own, never a link planted by someone else.
    std::string why;
    if (FSMakePrivateFolder(ustring(info_folder.c_str()), &why) != 0 ||
        FSMakePrivateFolder(ustring(port_folder.c_str()), &why) != 0) {
        LF_ERROR(kComponent, "%s", why.c_str());
        std::cerr << "loftra-bridge: " << why << std::endl;
        return 1;
    }

    // Where the relay service is: optional settings beside the port file.
    PunchSettings punch;
    std::vector<std::string> warnings;
    if (LoadPunchSettings(port_folder + "/rovoru-rorediz.conf", punch, why, warnings) != 0) {
        LF_ERROR(kComponent, "%s", why.c_str());
        std::cerr << "loftra-bridge: " << why << std::endl;
        return 1;
    }
    for (const std::string& warning : warnings) {
        LF_WARNING(kComponent, "%s", warning.c_str());
        std::cerr << "loftra-bridge: " << warning << std::endl;
    }

    std::string pid_error;
    const int pid_fd = LockPidFile(pid_file, "bridge", pid_error);
    if (pid_fd < 0) {
        Fail(pid_error);
        return 1;
    }
    StopSignals::Install();
    curl_global_init(CURL_GLOBAL_ALL);

    int status = 0;
    PontDaemon daemon(punch);
    LF_DEBUG(kComponent, "starting the control daemon");
    IPCListener listener;
    bool port_written = false;
    if (daemon.run() != 0) {
        // Nothing would answer a control message.
        std::cerr << "loftra-bridge: the control worker could not start" << std::endl;
        status = 1;
    } else {
        const int port = listener.prepare(kFirstPort);
        if (port < 0) {
            LF_ERROR(kComponent, "Failed to listen on local port");
            std::cerr << "loftra-bridge: no free local port from " << kFirstPort << " upward" << std::endl;
            status = 1;
        } else {
            if (WriteNumberFile(port_file, port) != 0) {
                LF_ERROR(kComponent, "failed to create port file at '%s'", port_file.c_str());
            }
            port_written = true;
            LF_NOTE(kComponent, "daemon is listening on local port %d", port);
            while (!StopSignals::Requested()) {
                if (ServeOne(listener, daemon)) {
                    break;
                }
            }
        }
    }

    if (port_written) {
        unlink(port_file.c_str());
    }
    listener.close();
    daemon.kill();
    // Removed while still locked: a bridge starting now finds no file of ours.
    unlink(pid_file.c_str());
    close(pid_fd);
    curl_global_cleanup();
    return status;
}
