// A backup folder's default exclusions from the command line:
//   blacklist ROOT   a fresh filter given the "." prefix, "/Backup" and the
//                    walk of ROOT; prints "prefix P" for each name prefix and
//                    "dir D" for each folder prefix, in the filter's order
// Log lines go to standard error.
#include "black_list_steps.h"

#include <cstdio>

#include "BlackList2.h"
#include "Logger.h"
#include "default-black-list.h"

namespace {

void PrintSet(const char* kind, const value_type_string_set& set) {
    for (uint32_t i = 0; i < set.count; ++i) std::printf("%s %s\n", kind, set.items[i]);
}

}  // namespace

bool IsBlackListCommand(const QString& command) { return command == QLatin1String("blacklist"); }

int RunBlackListCommand(const QStringList& args) {
    if (args.size() != 2) return 2;
    Logger::Initialize(Logger::TYPE_STDERR, ustring(), ustring(), 0);
    BlackList2 filter;
    int status = 0;
    {
        DefaultBlackList rules(args.at(1), &filter);
        if (rules.initializeCommonBlackPrefix() != 0 || rules.addBackupFolderIntoFilter() != 0 ||
            rules.filterOutSubTree(args.at(1)) != 0) {
            status = 1;
        }
    }
    Filter* record = filter.GetFilter();
    PrintSet("prefix", record->common.black_prefix);
    PrintSet("dir", record->common.black_dir_prefix);
    filter.ReturnFilter();
    Logger::Destroy();
    return status;
}
