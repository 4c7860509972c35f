// Fuzz target: the walk of the case table over three listings made of
// arbitrary bytes (names, kinds, sizes, sync ids). The walk ends within one
// step per entry, and no queued event or sub-folder names a path that could
// leave the listed folder. Nothing is hashed (the loose setting), nothing
// is removed from a database (none is attached).
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

#include "Logger.h"
#include "three-way-merge-helper.h"

namespace {

using FileInfo = ThreeWayMergeHelper::FileInfo;

bool Confined(const ustring& path)
{
    const std::string p(path.c_str(), path.length());
    if (p.compare(0, 3, "/f/") != 0 && p != "/f")
        return false;
    return p.find("/../") == std::string::npos && p.find("/./") == std::string::npos &&
           p.find("//") == std::string::npos && (p.size() < 3 || p.compare(p.size() - 3, 3, "/..") != 0) &&
           (p.size() < 2 || p.compare(p.size() - 2, 2, "/.") != 0) && p.find('\0') == std::string::npos;
}

class Checker : public SyncEventSink {
public:
    void Download(const Registry::Entry&, const SyncDownloadItem& item) override { Check(item.path); }
    void Upload(const Registry::Entry&, const ustring& path, int) override { Check(path); }
    void LocalRemove(const Registry::Entry&, const ustring& path, int) override { Check(path); }
    void ServerRemove(const Registry::Entry&, const ustring& path, int, uint64_t, uint64_t) override { Check(path); }
    static void Check(const ustring& path)
    {
        if (!Confined(path))
            __builtin_trap();
    }
};

// Entries of the input: a side (0-2), a kind, a size and sync id byte, then
// a name up to a ';'.
void Parse(const uint8_t* data, size_t size, std::list<FileInfo> lists[3])
{
    size_t i = 0;
    while (i + 4 <= size) {
        FileInfo f;
        const int side = data[i] % 3;
        f.file_type = static_cast<SupportedFileType>(static_cast<int>(data[i + 1] % 4) - 1);
        f.file_size = data[i + 2];
        f.local_attr.mtime = data[i + 2];
        f.sync_id = data[i + 3];
        i += 4;
        std::string name;
        while (i < size && data[i] != ';')
            name += static_cast<char>(data[i++]);
        ++i;
        f.name = ustring(name);
        lists[side].push_back(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Logger::Destroy();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::list<FileInfo> lists[3];
    Parse(data, size, lists);
    for (std::list<FileInfo>& list : lists)
        ThreeWayMergeHelper::SortByName(list);
    const size_t bound = lists[0].size() + lists[1].size() + lists[2].size();
    for (bool merge : {false, true}) {
        ThreeWayMergeHelper::Context context;
        context.path = "/f";
        context.entry.local_path = "/nonexistent-root";
        context.entry.attribute_check_strength = 1;
        Checker checker;
        ThreeWayMergeHelper helper(context, &checker);
        ThreeWayMergeHelper::Cursor l = lists[0].begin(), d = lists[1].begin(), s = lists[2].begin();
        size_t steps = 0;
        while (helper.FindSyncCase(l, d, s, merge, l == lists[0].end(), d == lists[1].end(), s == lists[2].end()))
            if (++steps > bound)
                __builtin_trap();
        for (const ThreeWayMergeHelper::DirInfo& dir : context.dir_queue)
            Checker::Check(dir.path);
    }
    return 0;
}
