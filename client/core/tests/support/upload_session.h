// An upload session for the upload handler: a linked session
// (linked_session.h) and one run of the handler per local add event. Shared
// by the upload tests and benchmarks; free of the test framework.
#ifndef LOFTRA_CORE_UPLOAD_SESSION_H
#define LOFTRA_CORE_UPLOAD_SESSION_H

#include <cstdint>
#include <string>

#include "FileEvent.h"
#include "handlers/UploadLocalHandler.h"
#include "support/linked_session.h"

namespace uploadtest {

// `size` bytes of reproducible noise from `seed`.
inline std::string Random(size_t size, uint32_t seed)
{
    std::string data(size, '\0');
    uint32_t x = seed;
    for (char& c : data) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return data;
}

constexpr unsigned long long kConnId = 4242;
constexpr unsigned long long kSessionId = 7;

class UploadSession : public LinkedSession {
public:
    UploadSession() : LinkedSession(kConnId, kSessionId) {}

    // (Re)starts the server with these action steps and links to it.
    bool Start(const std::string& actions = "{}") { return StartServer("\"actions\": " + actions); }

    Registry::Entry Entry() const
    {
        Registry::Entry entry = SessionEntry();
        entry.conflict_policy = "compare_mtime";
        return entry;
    }

    // Runs the handler on a local add event of `path`; the context stays
    // for inspection until the next run.
    int Upload(const std::string& path, const Registry::Entry* entry = nullptr)
    {
        FileAddEvent* event = new FileAddEvent();
        event->SetPath(path);
        event->SetSession(kSessionId);
        event->SetSource(EventBase::SOURCE_LOCAL);
        event->SetFileType(0);
        NewContext(EventHandle(event), entry ? *entry : Entry(), info_);
        UploadLocalHandler handler;
        handler.SetContext(*context_);
        return Settled(handler.Handle());
    }

    // The server's copy of `path`.
    std::string Stored(const std::string& path) { return ReadFile(store_ + path); }
};

}  // namespace uploadtest

#endif  // LOFTRA_CORE_UPLOAD_SESSION_H
