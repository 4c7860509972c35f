// Arbitrary paths into a file list: each input line is one add (its first
// byte picks file, link or folder). The list never holds a component longer
// than 1023 bytes or a refused long file path, and the reverse walk yields
// every entry exactly once, each before the folder holding it.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "FileList.h"
#include "Logger.h"

// Every refused record or path logs a line: silence the logger for the run.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Logger::Destroy();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StringBuffer pool;
    FileList list(pool);
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        std::string line = input.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        const char kind = line[0];
        const std::string path = line.substr(1);
        if (path.find('\0') != std::string::npos)
            continue;
        int rc;
        if (kind % 3 == 0)
            rc = list.AddFile(path.c_str(), 1, 2, "h");
        else if (kind % 3 == 1)
            rc = list.AddSymbolicLink(path.c_str(), 1, 2, "h");
        else
            rc = list.AddDirectory(path.c_str(), 1, "h");
        if (kind % 3 != 2 && path.size() >= FileList::kMaxFilePath && rc != -1)
            std::abort();
    }
    std::set<std::string> seen, folders;
    for (FileList::reverse_iterator it = list.rbegin(); it != list.rend(); ++it) {
        const std::string p = it.path().c_str();
        if (p.empty() || p[0] != '/' || !seen.insert(p).second)
            std::abort();
        // A folder comes after everything below it.
        for (size_t slash = p.find('/', 1); slash != std::string::npos; slash = p.find('/', slash + 1))
            if (folders.count(p.substr(0, slash)))
                std::abort();
        if (it.type() == 1)
            folders.insert(p);
        size_t from = 1;
        while (from <= p.size()) {
            size_t slash = p.find('/', from);
            if (slash == std::string::npos)
                slash = p.size();
            if (slash - from > FileList::kMaxComponent || slash == from)
                std::abort();
            from = slash + 1;
        }
    }
    if (seen.size() + 1 != size_t(list.GetDirectoryCount()) + [&] {
            size_t files = 0;
            for (int i = 0; i < list.GetDirectoryCount(); ++i)
                files += list.GetDirectory(i)->files.size();
            return files;
        }())
        std::abort();
    return 0;
}
