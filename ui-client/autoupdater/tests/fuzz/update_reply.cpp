// Fuzz target: what the update server sends back that the code reads, the
// query's JSON answer and a resumed download's Content-Range, on arbitrary
// bytes. A Content-Range start, when one is read, must be one the header
// really names.
#include <QByteArray>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Logger.h"
#include "update-network.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Logger::Destroy();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QJsonObject reply;
    updatenet::ParseQueryReply(bytes, &reply);

    const QByteArray header = "bytes " + bytes;
    const qint64 start = updatenet::ContentRangeStart(header);
    if (start >= 0) {
        const QByteArray rest = header.trimmed().mid(6);
        int digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
        bool ok = false;
        if (rest.left(digits).toLongLong(&ok) != start || !ok) abort();
    }
    return 0;
}
