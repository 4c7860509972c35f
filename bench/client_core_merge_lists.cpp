// One folder level of 10^5 files listed for a merge pass, each side against
// the same listing by `find DIR -maxdepth 1 -printf '%f %s %T@\n' | LC_ALL=C
// sort` in the same run: the local disk (walk, filters, NFC, sort), the
// session's event database (through the path index) and the model storage
// server over TLS on loopback (the Python peer's own time included); the
// database side also for a root holding the files beside a deep folder
// (listed through the index walk over the root's children). Memory
// per entry is what a held listing takes from the heap (mallinfo2), per
// entry.
//
// Size: LOFTRA_BENCH_ENTRIES (default 100000). Everything lives in one folder
// under TMPDIR (or /tmp), removed at the end.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

std::string SourceDir()
{
    const std::string file = __FILE__;
    return file.substr(0, file.rfind("/bench/"));
}

}  // namespace

#define LOFTRA_SOURCE_DIR SourceDir()
#include "../tests/support/shell_output.h"
#include "FileEventDB.h"
#include "ProtocolClient.h"
#include "ProtocolFactory.h"
#include "bench_util.h"
#include "support/core_test_support.cpp"
#include "support/server_link_support.cpp"
#include "three-way-merge-helper.h"

namespace {

using FileInfo = ThreeWayMergeHelper::FileInfo;

const unsigned long long kConnId = 77;

size_t Entries()
{
    const char* n = std::getenv("LOFTRA_BENCH_ENTRIES");
    return n != nullptr && std::atol(n) > 0 ? static_cast<size_t>(std::atol(n)) : 100000;
}

// Names of mixed length and case, so the sort has work to do.
std::string NameOf(size_t i)
{
    static const char* const kStems[] = {"Report", "photo", "IMG_", "notes-", "a", "Zeta"};
    return std::string(kStems[i % 6]) + std::to_string((i * 7919) % 1000003) + (i % 3 ? ".txt" : ".jpg");
}

struct Fixture {
    Fixture()
    {
        Registry::SetEventDBDeleter([](FileEventDB* db) { delete db; });
        const size_t n = Entries();
        local = dir.file("local");
        folder = local + "/big";
        mkdir(local.c_str(), 0700);
        mkdir(folder.c_str(), 0700);
        for (size_t i = 0; i < n; ++i)
            std::ofstream(folder + "/" + NameOf(i)) << i;

        db = new FileEventDB();
        db->initialize(ustring(dir.file("event.db")));
        for (size_t i = 0; i < n; ++i) {
            DBFileInfo r;
            r.path = "/big/" + NameOf(i);
            r.isExist = 1;
            r.fileType = DBFileInfo::TYPE_FILE;
            r.syncID = r.maxSyncID = 100 + i;
            r.fileSize = i;
            r.fileCheckSum = "0123456789abcdef0123456789abcdef";
            db->setEventInfo(r);
        }
        // Other folders of the session, which the listing must not read.
        for (size_t i = 0; i < n; ++i) {
            DBFileInfo r;
            r.path = "/other/" + NameOf(i);
            r.isExist = 1;
            r.fileType = DBFileInfo::TYPE_FILE;
            db->setEventInfo(r);
        }

        // A session whose files all lie in its root, beside one deep folder.
        root_db = new FileEventDB();
        root_db->initialize(ustring(dir.file("root.db")));
        for (size_t i = 0; i < n; ++i) {
            DBFileInfo r;
            r.path = "/" + NameOf(i);
            r.isExist = 1;
            r.fileType = DBFileInfo::TYPE_FILE;
            root_db->setEventInfo(r);
            r.path = "/deep/" + NameOf(i);
            root_db->setEventInfo(r);
        }

        std::string tree = "\"tree\": {\"1\": {\"/big\": {\"file_type\": \"dir\"}";
        for (size_t i = 0; i < n; ++i)
            tree += ", \"/big/" + NameOf(i) + "\": {\"mtime\": 1700000000}";
        tree += "}}";
        server.reset(linktest::StartTlsServer(linktest::Scenario(tree)));
        ConnectionInfo info = linktest::LinkedInfo(kConnId, server ? server->port() : 0);
        info.session = linktest::kSession;
        ConnectionManager::getInstance()->add(info, ProxyInfo(), TunnelInfo());
        // The first request finds the route.
        ConnectionManager::getInstance()->get(kConnId, connection);
        PStream stream;
        ProtocolClient client(&stream, connection);
        PObject request, reply;
        ProtocolFactory factory;
        factory.SetSession(ustring(linktest::kSession));
        factory.BuildProtocol("query_server_info", request);
        client.Request(request, reply, 30);
        ConnectionManager::getInstance()->get(kConnId, connection);
    }
    ~Fixture()
    {
        ConnectionManager::getInstance()->remove(kConnId);
        server.reset();
        db->destroy();
        root_db->destroy();
    }

    ThreeWayMergeHelper::Context Context() const
    {
        ThreeWayMergeHelper::Context context;
        context.entry.local_path = local;
        context.entry.remote_path = "/";
        context.entry.view_id = 1;
        context.entry.event_db = db;
        context.connection = connection;
        context.path = "/big";
        return context;
    }

    TempFolder dir;
    std::string local, folder;
    shared_pointer<FileEventDB> db;
    shared_pointer<FileEventDB> root_db;
    std::unique_ptr<linktest::StorageServer> server;
    Connection connection;
};

Fixture* g_fixture = nullptr;

enum Side { kLocal, kDatabase, kDatabaseRoot, kServer };

void ListSide(benchmark::State& state, Side side)
{
    size_t listed = 0;
    double bytes_per_entry = 0;
    for (auto _ : state) {
        ThreeWayMergeHelper::Context context = g_fixture->Context();
        if (side == kDatabaseRoot) {
            context.entry.event_db = g_fixture->root_db;
            context.path = "/";
        }
        ThreeWayMergeHelper helper(context);
        const size_t before = mallinfo2().uordblks;
        std::list<FileInfo> out;
        const int rc = side == kLocal      ? helper.GetLocalFileList(out)
                       : side != kServer   ? helper.GetDBFileList(out)
                                           : helper.GetServerFileList(out);
        ThreeWayMergeHelper::SortByName(out);
        if (rc != 0 || out.size() != Entries() + (side == kDatabaseRoot ? 1 : 0))
            state.SkipWithError("listing failed or incomplete");
        listed = out.size();
        bytes_per_entry = static_cast<double>(mallinfo2().uordblks - before) / static_cast<double>(listed);
        benchmark::DoNotOptimize(out);
    }
    state.counters["entries"] = static_cast<double>(listed);
    state.counters["heap_bytes_per_entry"] = bytes_per_entry;
}

void BM_Find(benchmark::State& state)
{
    const std::string command =
        "find " + g_fixture->folder + " -maxdepth 1 -printf '%f %s %T@\\n' | LC_ALL=C sort > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("find failed");
}
void BM_Local(benchmark::State& state) { ListSide(state, kLocal); }
void BM_Database(benchmark::State& state) { ListSide(state, kDatabase); }
void BM_DatabaseRoot(benchmark::State& state) { ListSide(state, kDatabaseRoot); }
void BM_Server(benchmark::State& state) { ListSide(state, kServer); }

BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Local)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Database)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DatabaseRoot)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Server)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    g_fixture = new Fixture();
    bench_util::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double find = reporter.Time("BM_Find");
    for (const char* side : {"BM_Local", "BM_Database", "BM_DatabaseRoot", "BM_Server"})
        if (find > 0 && reporter.Time(side) > 0)
            std::printf("%s / find|sort = %.2f (goal <= 2)\n", side, reporter.Time(side) / find);
    delete g_fixture;
    benchmark::Shutdown();
    return 0;
}
