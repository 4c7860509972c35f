// Fuzz target of the package extractor: an archive of any content is
// unpacked into a fresh folder. Whatever it holds, nothing may appear
// outside that folder (a sibling folder stays empty, the scratch folder
// holds nothing new) and the working folder is the same afterwards.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "extractor.h"
#include "fuzz_input_file.h"
#include "fuzz_scratch.h"
#include "str-table.h"

namespace {

std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzscratch::PrependFlag(argc, argv, "-close_fd_mask=2");
    // A few kilobytes of compressed input can stand for gigabytes: a file
    // past 4 MiB fails its write instead of filling the scratch memory.
    // libFuzzer would take the signal of that failed write for the target's
    // own end (a "file size exceeded" crash) unless told to leave it alone.
    fuzzscratch::PrependFlag(argc, argv, "-handle_xfsz=0");
    const rlimit limit = {4 << 20, 4 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);
    StrTable::InitStrTable();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string package = fuzzinput::FuzzPath("package");
    static const std::string root = std::filesystem::path(package).parent_path().string();
    static const std::string dest = root + "/dest";
    static const std::string out = root + "/out";
    static char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr)
        abort();
    fuzzinput::WriteInput(package, data, size);
    std::filesystem::remove_all(dest);
    std::filesystem::create_directories(dest);
    std::filesystem::create_directories(out);

    Extractor e;
    e.archive_file = ustring(package.c_str());
    e.dest_folder = ustring(dest.c_str());
    const int result = e.Extract();
    if (result != 0 && result != -1)
        abort();

    char after[4096];
    if (getcwd(after, sizeof after) == nullptr || std::string(after) != cwd)
        abort();
    if (!Names(out).empty() || Names(root) != std::set<std::string>{"dest", "out", "package"})
        abort();
    return 0;
}
