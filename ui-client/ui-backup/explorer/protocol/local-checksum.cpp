// The local file's MD4 as the server stores it, for the skip of a restore.
#include "local-checksum.h"

#include <sys/stat.h>

#include "Logger.h"
#include "RsFileReader.h"
#include "SymlinkUtil.h"
#include "TempFile.h"

namespace {
const char* const kLog = "default_component";
}  // namespace

namespace placing {

// lstat looks at the link itself, where stat would follow it. If lstat fails, the path goes to the
// reader unchanged and a failed read gives the -1. The temporary file is declared outside the
// branch so that it still exists while the reader works.
int LocalChecksum(const ustring& path, ustring* hash) {
    ustring source = path;
    TempFile link_file;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (link_file.create() != 0) {
            LF_ERROR(kLog, "Failed to create temp file.\n");
            return -1;
        }
        if (getFileFromSymlink(path, link_file.getPath()) != 0) {
            LF_ERROR(kLog, "Failed to get symfile from '%s'.\n", path.c_str());
            return -1;
        }
        source = link_file.getPath();
    }
    // Collected in a local string, so the caller's hash is left untouched on every failure.
    ustring result;
    SimpleFileReader reader;
    reader.setFile(source);
    reader.setHashString(result);
    if (reader.readFile() != 0) {
        LF_ERROR(kLog, "Failed to calculate checksum for '%s'\n", path.c_str());
        return -1;
    }
    *hash = result;
    return 0;
}

}  // namespace placing
