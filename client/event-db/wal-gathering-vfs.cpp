// The log-gathering VFS: see wal-gathering-vfs.h.
#include "wal-gathering-vfs.h"

#include <sqlite3.h>

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace eventdb {

namespace {

const char kName[] = "loftra-wal-gathering";
// The log header; frames follow it.
const sqlite3_int64 kLogHeaderSize = 32;
const int kFrameHeaderSize = 24;
// A transaction bigger than this (a bulk import) is written in pieces of
// at most this size: still far fewer calls, and bounded memory. SQLite's
// unix VFS writes at most 128 KiB - 1 bytes in one call.
const size_t kMaxGathered = 64 * 1024;

sqlite3_vfs g_vfs;
sqlite3_vfs* g_base = nullptr;

struct GatheringFile {
    sqlite3_file base;
    sqlite3_file* real;
    bool log;
    // Bytes gathered for offsets [start, start + bytes.size()).
    std::vector<char>* bytes;
    sqlite3_int64 start;
    // The last gathered write was a frame header: its page may follow.
    bool pageDue;
    bool commitDue;
};

GatheringFile* Of(sqlite3_file* f) { return reinterpret_cast<GatheringFile*>(f); }

int Flush(GatheringFile* g)
{
    if (g->bytes == nullptr || g->bytes->empty())
        return SQLITE_OK;
    const int rc = g->real->pMethods->xWrite(g->real, g->bytes->data(), static_cast<int>(g->bytes->size()), g->start);
    g->bytes->clear();
    g->pageDue = false;
    g->commitDue = false;
    return rc;
}

// A frame header, or the page that follows the one just gathered, is kept;
// anything else first writes what is kept, in the order SQLite wrote it.
int Write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset)
{
    GatheringFile* g = Of(f);
    if (!g->log)
        return g->real->pMethods->xWrite(g->real, data, amount, offset);
    std::vector<char>& bytes = *g->bytes;
    const sqlite3_int64 end = g->start + static_cast<sqlite3_int64>(bytes.size());
    const bool header = amount == kFrameHeaderSize && offset >= kLogHeaderSize;
    const bool page = g->pageDue && !bytes.empty() && offset == end && static_cast<size_t>(amount) <= kMaxGathered;
    if (!header && !page) {
        const int rc = Flush(g);
        return rc != SQLITE_OK ? rc : g->real->pMethods->xWrite(g->real, data, amount, offset);
    }
    // Known before a flush for room forgets it.
    const bool commitPage = page && g->commitDue;
    if (!bytes.empty() && (offset != end || bytes.size() + static_cast<size_t>(amount) > kMaxGathered)) {
        const int rc = Flush(g);
        if (rc != SQLITE_OK)
            return rc;
    }
    if (bytes.empty())
        g->start = offset;
    // Within the room reserved at the open: never allocates.
    const char* from = static_cast<const char*>(data);
    bytes.insert(bytes.end(), from, from + amount);
    if (header) {
        // Bytes 4..7 of a frame header: the database size after a commit,
        // zero in every other frame.
        const unsigned char* h = static_cast<const unsigned char*>(data);
        g->commitDue = (h[4] | h[5] | h[6] | h[7]) != 0;
        g->pageDue = true;
        return SQLITE_OK;
    }
    g->pageDue = false;
    return commitPage ? Flush(g) : SQLITE_OK;
}

int Close(sqlite3_file* f)
{
    GatheringFile* g = Of(f);
    const int flushed = Flush(g);
    const int rc = g->real->pMethods->xClose(g->real);
    delete g->bytes;
    g->bytes = nullptr;
    return flushed != SQLITE_OK ? flushed : rc;
}

// Every other method sees the file as written so far.
#define LOFTRA_FLUSHED(call)                \
    GatheringFile* g = Of(f);               \
    const int flushed = Flush(g);           \
    if (flushed != SQLITE_OK)               \
        return flushed;                     \
    return g->real->pMethods->call

int Read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset)
{
    LOFTRA_FLUSHED(xRead)(g->real, data, amount, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) { LOFTRA_FLUSHED(xTruncate)(g->real, size); }
int Sync(sqlite3_file* f, int flags) { LOFTRA_FLUSHED(xSync)(g->real, flags); }
int FileSize(sqlite3_file* f, sqlite3_int64* size) { LOFTRA_FLUSHED(xFileSize)(g->real, size); }
int FileControl(sqlite3_file* f, int op, void* arg) { LOFTRA_FLUSHED(xFileControl)(g->real, op, arg); }
int Fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** p)
{
    LOFTRA_FLUSHED(xFetch)(g->real, offset, amount, p);
}
#undef LOFTRA_FLUSHED

// Locks and the shared index belong to the main database file, which
// gathers nothing: straight through.
int Lock(sqlite3_file* f, int level) { return Of(f)->real->pMethods->xLock(Of(f)->real, level); }
int Unlock(sqlite3_file* f, int level) { return Of(f)->real->pMethods->xUnlock(Of(f)->real, level); }
int CheckReservedLock(sqlite3_file* f, int* out)
{
    return Of(f)->real->pMethods->xCheckReservedLock(Of(f)->real, out);
}
int SectorSize(sqlite3_file* f) { return Of(f)->real->pMethods->xSectorSize(Of(f)->real); }
int DeviceCharacteristics(sqlite3_file* f)
{
    return Of(f)->real->pMethods->xDeviceCharacteristics(Of(f)->real);
}
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** p)
{
    return Of(f)->real->pMethods->xShmMap(Of(f)->real, region, size, extend, p);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return Of(f)->real->pMethods->xShmLock(Of(f)->real, offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { Of(f)->real->pMethods->xShmBarrier(Of(f)->real); }
int ShmUnmap(sqlite3_file* f, int deleteFlag) { return Of(f)->real->pMethods->xShmUnmap(Of(f)->real, deleteFlag); }
int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* p)
{
    return Of(f)->real->pMethods->xUnfetch(Of(f)->real, offset, p);
}

// One method table per version of the real file's, so that SQLite asks
// only for what the real file has.
sqlite3_io_methods MethodsOfVersion(int version)
{
    sqlite3_io_methods m = {};
    m.iVersion = version;
    m.xClose = Close;
    m.xRead = Read;
    m.xWrite = Write;
    m.xTruncate = Truncate;
    m.xSync = Sync;
    m.xFileSize = FileSize;
    m.xLock = Lock;
    m.xUnlock = Unlock;
    m.xCheckReservedLock = CheckReservedLock;
    m.xFileControl = FileControl;
    m.xSectorSize = SectorSize;
    m.xDeviceCharacteristics = DeviceCharacteristics;
    if (version >= 2) {
        m.xShmMap = ShmMap;
        m.xShmLock = ShmLock;
        m.xShmBarrier = ShmBarrier;
        m.xShmUnmap = ShmUnmap;
    }
    if (version >= 3) {
        m.xFetch = Fetch;
        m.xUnfetch = Unfetch;
    }
    return m;
}

const sqlite3_io_methods kMethods[] = {MethodsOfVersion(1), MethodsOfVersion(2), MethodsOfVersion(3)};

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
{
    GatheringFile* g = Of(f);
    std::memset(g, 0, sizeof(*g));
    g->real = reinterpret_cast<sqlite3_file*>(g + 1);
    g->log = (flags & SQLITE_OPEN_WAL) != 0;
    if (g->log) {
        // The room is taken now, so that no write allocates (an exception
        // must not cross SQLite's frames).
        g->bytes = new (std::nothrow) std::vector<char>();
        try {
            if (g->bytes != nullptr)
                g->bytes->reserve(kMaxGathered);
        } catch (const std::bad_alloc&) {
            delete g->bytes;
            g->bytes = nullptr;
        }
        if (g->bytes == nullptr)
            return SQLITE_NOMEM;
    }
    const int rc = g_base->xOpen(g_base, name, g->real, flags, outFlags);
    const sqlite3_io_methods* real = g->real->pMethods;
    if (real == nullptr) {
        delete g->bytes;
        g->bytes = nullptr;
        return rc;
    }
    const int version = real->iVersion < 1 ? 1 : (real->iVersion > 3 ? 3 : real->iVersion);
    g->base.pMethods = &kMethods[version - 1];
    return rc;
}

int Delete(sqlite3_vfs*, const char* name, int syncDir) { return g_base->xDelete(g_base, name, syncDir); }
int Access(sqlite3_vfs*, const char* name, int flags, int* out) { return g_base->xAccess(g_base, name, flags, out); }
int FullPathname(sqlite3_vfs*, const char* name, int n, char* out)
{
    return g_base->xFullPathname(g_base, name, n, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) { return g_base->xDlOpen(g_base, name); }
void DlError(sqlite3_vfs*, int n, char* out) { g_base->xDlError(g_base, n, out); }
void (*DlSym(sqlite3_vfs*, void* h, const char* sym))(void) { return g_base->xDlSym(g_base, h, sym); }
void DlClose(sqlite3_vfs*, void* h) { g_base->xDlClose(g_base, h); }
int Randomness(sqlite3_vfs*, int n, char* out) { return g_base->xRandomness(g_base, n, out); }
int Sleep(sqlite3_vfs*, int micros) { return g_base->xSleep(g_base, micros); }
int CurrentTime(sqlite3_vfs*, double* out) { return g_base->xCurrentTime(g_base, out); }
int GetLastError(sqlite3_vfs*, int n, char* out)
{
    return g_base->xGetLastError ? g_base->xGetLastError(g_base, n, out) : 0;
}
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return g_base->xCurrentTimeInt64(g_base, out); }

}  // namespace

const char* GatheringVfsName()
{
    static std::once_flag once;
    static bool registered = false;
    std::call_once(once, [] {
        g_base = sqlite3_vfs_find(nullptr);
        if (g_base == nullptr)
            return;
        std::memset(&g_vfs, 0, sizeof(g_vfs));
        // Version 2: the system-call overrides of version 3 are the base
        // VFS's business and are not passed on.
        g_vfs.iVersion = g_base->iVersion >= 2 && g_base->xCurrentTimeInt64 != nullptr ? 2 : 1;
        g_vfs.szOsFile = static_cast<int>(sizeof(GatheringFile)) + g_base->szOsFile;
        g_vfs.mxPathname = g_base->mxPathname;
        g_vfs.zName = kName;
        g_vfs.xOpen = Open;
        g_vfs.xDelete = Delete;
        g_vfs.xAccess = Access;
        g_vfs.xFullPathname = FullPathname;
        g_vfs.xDlOpen = DlOpen;
        g_vfs.xDlError = DlError;
        g_vfs.xDlSym = DlSym;
        g_vfs.xDlClose = DlClose;
        g_vfs.xRandomness = Randomness;
        g_vfs.xSleep = Sleep;
        g_vfs.xCurrentTime = CurrentTime;
        g_vfs.xGetLastError = GetLastError;
        if (g_vfs.iVersion >= 2)
            g_vfs.xCurrentTimeInt64 = CurrentTimeInt64;
        registered = sqlite3_vfs_register(&g_vfs, 0) == SQLITE_OK;
    });
    return registered ? kName : nullptr;
}

}  // namespace eventdb
