// The record stream as the event daemon's socket delivers it: cut, checked
// and translated by the detector, in reads of any size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "detector-mac.h"
#include "Logger.h"

namespace {

class QuietSink : public DetectorSink {
public:
    void PushLocalEvent(const EventHandle&) override {}
    void IssueRescanEvent(uint64_t, const ustring&, bool) override {}
    void IssueExpandEvent(uint64_t, const ustring&) override {}
    bool FindSession(uint64_t sessionId, DetectorSession& session) override {
        session.localRoot = sessionId == 1 ? "/w" : "/w/x";
        session.remotePath = "/r";
        return sessionId != 3;
    }
    int GetPathByInode(uint64_t, uint64_t inode, ustring& path) override {
        path = "/f";
        return inode & 1 ? 1 : 0;
    }
    void ReportSessionError(uint64_t, uint64_t, int) override {}
};

}  // namespace

// Every refused record or path logs a line: silence the logger for the run.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Logger::Destroy();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QuietSink sink;
    static Detector* detector = [] {
        Detector* d = new Detector(&sink);
        d->AddWatch("/w", "/w/.wd", 1);
        d->AddWatch("/w/x", "/w/x/.wd", 2);
        d->AddWatch("/v", "/v/.wd", 3);
        return d;
    }();
    static std::unique_ptr<char[]> buffer(new char[Detector::kBufferSize]);
    // The first byte chooses the read size, so records split at any point.
    if (size == 0) return 0;
    size_t step = 1 + data[0];
    uint32_t held = 0;
    for (size_t off = 1; off < size; off += step) {
        size_t n = size - off < step ? size - off : step;
        if (n > Detector::kBufferSize - held) n = Detector::kBufferSize - held;
        memcpy(buffer.get() + held, data + off, n);
        held += static_cast<uint32_t>(n);
        detector->ProcessEvent(buffer.get(), held);
    }
    return 0;
}
