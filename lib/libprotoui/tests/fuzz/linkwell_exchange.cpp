// Fuzz target: one exchange of the relay-service client with a service
// whose HTTP answer the input makes: the status, the framing (a length,
// chunks of the input's sizes, or the end of the connection) and the body.
// The relay ID of the request comes from the input as well. Properties:
//  - the request the service receives is JSON whose "serverID" is the ID
//    given (its writer escapes what needs escaping); an ID that is not UTF-8
//    text (as glibc's converter judges it) is never sent;
//  - the client succeeds exactly when the body is one JSON value, and hands
//    back that value whatever the framing and status.
#include <arpa/inet.h>
#include <iconv.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Logger.h"
#include "linkwell.h"

namespace {

void Check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

// The service: answers each connection with `answer` and keeps the
// request's body in `request`.
struct Service {
    int listener = -1;
    int port = 0;
    std::mutex mutex;
    std::string answer;
    std::string request;
};
Service g_service;

bool SendAll(int fd, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// The request's body: after the headers, as many bytes as Content-Length.
std::string ReadRequest(int fd)
{
    std::string data;
    char buf[4096];
    size_t body_at = std::string::npos;
    size_t length = 0;
    while (true) {
        if (body_at == std::string::npos) {
            const size_t end = data.find("\r\n\r\n");
            if (end != std::string::npos) {
                body_at = end + 4;
                const size_t at = data.find("Content-Length: ");
                if (at != std::string::npos && at < end)
                    length = strtoul(data.c_str() + at + 16, nullptr, 10);
            }
        }
        if (body_at != std::string::npos && data.size() >= body_at + length)
            return data.substr(body_at, length);
        const ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0)
            return std::string();
        data.append(buf, static_cast<size_t>(n));
    }
}

void Serve()
{
    while (true) {
        const int fd = accept(g_service.listener, nullptr, nullptr);
        if (fd < 0)
            continue;
        const std::string request = ReadRequest(fd);
        std::string answer;
        {
            std::lock_guard<std::mutex> lock(g_service.mutex);
            g_service.request = request;
            answer = g_service.answer;
        }
        SendAll(fd, answer);
        shutdown(fd, SHUT_WR);
        // Until the client has read everything and closed.
        char buf[256];
        while (recv(fd, buf, sizeof(buf), 0) > 0) {
        }
        close(fd);
    }
}

std::string Hex(size_t n)
{
    char text[32];
    snprintf(text, sizeof(text), "%zx", n);
    return text;
}

// The HTTP answer: [mode][status][chunk sizes...] then the body.
std::string Answer(uint8_t mode, uint8_t status_pick, const std::string& chunks, const std::string& body)
{
    static const int kStatuses[] = {200, 404, 500, 301, 204};
    std::string out = "HTTP/1.1 " + std::to_string(kStatuses[status_pick % 5]) + " X\r\n";
    switch (mode % 3) {
    case 0:
        out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        break;
    case 1: {
        out += "Transfer-Encoding: chunked\r\n\r\n";
        size_t at = 0;
        for (size_t i = 0; at < body.size(); ++i) {
            const size_t wanted = i < chunks.size() ? static_cast<unsigned char>(chunks[i]) % 64 + 1 : 4096;
            const size_t size = std::min(body.size() - at, wanted);
            out += Hex(size) + "\r\n" + body.substr(at, size) + "\r\n";
            at += size;
        }
        out += "0\r\n\r\n";
        break;
    }
    default:
        out += "Connection: close\r\n\r\n" + body;
        break;
    }
    return out;
}

// An independent judge of UTF-8: glibc's converter to UTF-32.
bool IsUtf8(const std::string& text)
{
    static iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string in = text;
    char* from = &in[0];
    size_t left = in.size();
    std::string out(4 * in.size() + 4, '\0');
    char* to = &out[0];
    size_t room = out.size();
    return iconv(cd, &from, &left, &to, &room) != static_cast<size_t>(-1) && left == 0;
}

bool ParseJson(const std::string& text, Json::Value& value)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try {
        return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
    } catch (const Json::Exception&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Logger::Destroy();
    g_service.listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(g_service.listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(g_service.listener, 8) != 0 ||
        getsockname(g_service.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        __builtin_trap();
    g_service.port = ntohs(address.sin_port);
    std::thread(Serve).detach();
    Linkwell::ServiceConfig config;
    config.plain_http = true;
    Linkwell::SetServiceConfig(config);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const uint8_t mode = data[0];
    const uint8_t status = data[1];
    const size_t id_size = std::min<size_t>(data[2], size - 3);
    const std::string id(reinterpret_cast<const char*>(data) + 3, id_size);
    const std::string rest(reinterpret_cast<const char*>(data) + 3 + id_size, size - 3 - id_size);
    // The chunk sizes are the body's own first bytes: the fuzzer moves
    // both together.
    const std::string body = rest;
    {
        std::lock_guard<std::mutex> lock(g_service.mutex);
        g_service.answer = Answer(mode, status, rest, body);
        g_service.request.clear();
    }
    Linkwell client;
    client.SetServer("127.0.0.1:" + std::to_string(g_service.port));
    client.SetServerId(id);
    client.SetTimeout(10);
    Json::Value reply;
    const int rc = client.GetServerInfo(reply);

    std::string request;
    {
        std::lock_guard<std::mutex> lock(g_service.mutex);
        request = g_service.request;
    }
    if (!IsUtf8(id)) {
        Check(rc == -1 && request.empty());
        return 0;
    }
    Json::Value sent;
    Check(ParseJson(request, sent) && sent.isObject() && sent["serverID"].isString());
    Check(sent["serverID"].asString() == id);
    Check(sent["command"].asString() == "get_server_info");

    // A 204 answer has no body by definition, whatever follows it.
    Json::Value expected;
    const bool valid = status % 5 != 4 && ParseJson(body, expected);
    Check((rc == 0) == valid);
    if (rc == 0)
        Check(reply == expected);
    return 0;
}
