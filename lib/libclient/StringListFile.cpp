// String-list files under a lock file.
#include "StringListFile.h"

#include <fcntl.h>
#include <json/json.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "FileOp.h"
#include "LockFile.h"
#include "Logger.h"
#include "TmpNameGen.h"

#define UTILITY "utility_debug"

namespace {

// Like ReadStringListFromFileNoLock; *missing tells a file that is not there
// from one that could not be read.
int ReadList(const ustring& path, std::list<ustring>& list, bool removeAfter, bool* missing) {
    std::ifstream in(path.c_str(), std::ios::binary);
    if (!in) {
        int err = errno;
        if (missing) *missing = err == ENOENT;
        LF_ERROR(UTILITY, "Can't open read file. Path = '%s' Err = %s", path.c_str(), strerror(err));
        return -1;
    }
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    std::string doc = text.str();
    Json::Value root;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    std::list<ustring> got;
    bool parsed = false;
    try {
        parsed = reader->parse(doc.data(), doc.data() + doc.size(), &root, nullptr);
    } catch (const Json::Exception&) {
        // Nesting deeper than the reader's stack limit: no list.
    }
    if (parsed && root.isArray()) {
        for (const Json::Value& v : root)
            if (v.isString()) {
                std::string s = v.asString();
                got.push_back(ustring(s));
            }
    }
    list.splice(list.begin(), got);
    if (removeAfter) FSRemove(path);
    return 0;
}

// The folder holding path; a bare name lies in the working folder.
ustring FolderOf(const ustring& path) {
    return path.find('/') == ustring::npos ? ustring(".") : FSParentPath(path);
}

// Writes text to a new file beside path, flushes it and renames it over path.
int ReplaceFile(const ustring& path, const std::string& text) {
    ustring tmp = TmpNameGen::getInstance()->getTmpPath(FolderOf(path)) + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        LF_ERROR(UTILITY, "Can't open write file. Path = '%s' Err = %s", path.c_str(), strerror(errno));
        return -1;
    }
    bool ok = FSWriteAll(fd, text.data(), text.size()) == 0 && fsync(fd) == 0;
    int err = errno;
    ok = close(fd) == 0 && ok;
    if (ok && rename(tmp.c_str(), path.c_str()) == 0) {
        int dir = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            fsync(dir);  // best effort: the rename itself has happened
            close(dir);
        }
        return 0;
    }
    if (ok) err = errno;
    LF_ERROR(UTILITY, "Can't write file. Path = '%s' Err = %s", path.c_str(), strerror(err));
    unlink(tmp.c_str());
    return -1;
}

}  // namespace

int ReadStringListFromFileNoLock(const ustring& path, std::list<ustring>& list, bool removeAfter) {
    return ReadList(path, list, removeAfter, nullptr);
}

int ReadStringListFromFile(const ustring& lockPath, const ustring& path, std::list<ustring>& list,
                           bool removeAfter) {
    CreateLockFilePlatform lock(lockPath);
    lock.LockFile();
    int rc = ReadStringListFromFileNoLock(path, list, removeAfter);
    lock.UnlockAndRemove();
    return rc;
}

int WriteStringListToFile(const ustring& lockPath, const ustring& path, std::list<ustring>& list) {
    CreateLockFilePlatform lock(lockPath);
    lock.LockFile();
    // The stored list stays in place until its replacement is complete.
    std::list<ustring> merged;
    bool missing = false;
    if (ReadList(path, merged, false, &missing) != 0 && !missing) {
        // A list that exists but cannot be read must not be overwritten.
        lock.UnlockAndRemove();
        return -1;
    }
    merged.insert(merged.end(), list.begin(), list.end());
    list.swap(merged);

    Json::Value root(Json::arrayValue);
    for (const ustring& s : list) root.append(std::string(s.c_str(), s.length()));
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    std::string text = Json::writeString(b, root) + "\n";
    int rc = ReplaceFile(path, text);
    if (rc == 0) LF_DEBUG(UTILITY, "write %s to %s", text.c_str(), path.c_str());
    lock.UnlockAndRemove();
    return rc;
}
