// Stages of removals in progress and the put-back of staged entries.
#include "RemovalStaging.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "ConfinedPath.h"
#include "ConflictRename.h"
#include "FileEventDB.h"
#include "FileOp.h"
#include "Logger.h"

namespace RemovalStaging {

namespace {

// Keeps a stage folder for each removal in progress and puts staged entries back into the
// session's tree. Open creates the stage with a flushed path file that names the session key and
// the item's place; recycle and swap notes can be added, and Close takes the stage away once its
// item is gone. List and Find read stages back from disk and mark as own those whose path file
// carries the key. StagedTree then moves entries back with MoveNoReplace, merging folders and
// using conflict names where a place is taken.
const char kLog[] = "worker_debug";
const char kSuffix[] = ".rm";
// Conflict-copy names are numbered up to here; beyond it the put-back fails
// and the entry stays staged (a volume that answers "exists" to every name
// must not keep us looping).
const int kMaxConflictNames = 100;

std::string Text(const ustring& s) { return std::string(s.c_str(), s.length()); }

bool EndsWith(const std::string& s, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    // The name must be longer than the suffix: "a.rm" matches, ".rm" alone does not.
    return s.size() > n && s.compare(s.size() - n, n, suffix) == 0;
}

// Writes `text` to a new file at `path` and flushes it and its folder, so
// that what the file says is on disk before the move it announces.
int WriteFlushed(const ustring& path, const ustring& text)
{
    // O_NOFOLLOW makes the open fail on a symbolic link instead of writing through it, and O_TRUNC
    // drops what an earlier note held.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        LF_ERROR(kLog, "open '%s': %s", path.c_str(), strerror(errno));
        return -1;
    }
    const char* p = text.c_str();
    size_t left = text.length();
    bool ok = true;
    while (left > 0) {
        // A write may take only part of the text: if 4 of 10 bytes go out, p moves on by 4 and 6
        // are left. EINTR means nothing was written, so the same part is tried again.
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    // Saved before close and unlink, which may change errno, so that the log names the first
    // failure.
    const int err = errno;
    // close stands on the left of && so that the descriptor is closed even when an earlier step
    // failed.
    ok = close(fd) == 0 && ok;
    if (!ok) {
        LF_ERROR(kLog, "write '%s': %s", path.c_str(), strerror(err));
        // A partly written note is removed so that no later read takes it for a complete one.
        unlink(path.c_str());
        return -1;
    }
    const ustring folder = FSParentPath(path);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 0;
}

bool ReadWhole(const ustring& path, ustring& out)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string text;
    char buffer[4096];
    // Declared outside the loop because its last value decides the result: 0 is the end of the
    // file, negative is a read error. out is assigned only after a full read.
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(fd);
    if (n < 0)
        return false;
    out = ustring(text);
    return true;
}

// lstat looks at the link itself, so a link whose target is missing still counts as taking up the
// place.
bool LExists(const ustring& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A symbolic link to a folder is not a real folder here, so entries are never merged through one.
bool IsRealFolder(const ustring& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "" for "/a", "/a" for "/a/b".
ustring ParentOf(const ustring& relative)
{
    const std::string r = Text(relative);
    const size_t slash = r.rfind('/');
    return slash == std::string::npos || slash == 0 ? ustring() : ustring(r.substr(0, slash));
}

}  // namespace

int Key(FileEventDB* db, ustring& key)
{
    // An empty key counts as a failure because List accepts no stage as its own without a key.
    if (db == nullptr || db->getConfigStrByKey(ustring("stage_key"), key) != 0 || key.empty()) {
        LF_ERROR(kLog, "The session's stage key cannot be read");
        return -1;
    }
    return 0;
}

int Open(const ustring& working, const ustring& key, const ustring& relative, Stage& out)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        ustring base;
        if (FSCreateTempPath(working, base) != 0)
            return -1;
        const ustring dir = base + kSuffix;
        // mkdir either claims the name or reports EEXIST, so two callers cannot share a stage. A
        // taken name leads to a fresh one, 16 attempts in all.
        if (mkdir(dir.c_str(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            LF_ERROR(kLog, "mkdir '%s': %s", dir.c_str(), strerror(errno));
            return -1;
        }
        out.dir = dir;
        out.relative = relative;
        out.own = true;
        // The key takes the first line and the path the rest: key "k1" and "/a/b" are stored as
        // "k1", a newline and "/a/b". List depends on this layout.
        if (WriteFlushed(out.PathFile(), key + "\n" + relative) != 0) {
            // rmdir works only on an empty folder, and it is empty because a failed WriteFlushed
            // leaves no file behind.
            rmdir(dir.c_str());
            return -1;
        }
        return 0;
    }
    LF_ERROR(kLog, "No free stage name in '%s'", working.c_str());
    return -1;
}

// Stages are appended to out without clearing it. A missing working folder means that there are
// none, which is no error. A stage that fails the key or path checks is listed too, but with
// neither own nor relative set.
int List(const ustring& working, const ustring& key, std::vector<Stage>& out)
{
    DIR* dir = opendir(working.c_str());
    if (dir == nullptr) {
        if (errno == ENOENT)
            return 0;
        LF_ERROR(kLog, "opendir '%s': %s", working.c_str(), strerror(errno));
        return -1;
    }
    int rc = 0;
    errno = 0;
    while (struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (!EndsWith(name, kSuffix))
            continue;
        Stage stage;
        stage.dir = working + "/" + ustring(name);
        if (!IsRealFolder(stage.dir))
            continue;
        // Only a stage this engine wrote, for a place it could have staged,
        // is put back: a path file from anywhere else could name a place
        // outside the session folder (or inside the working folder).
        ustring text;
        // The newline belongs to the mark: without it, key "k1" would also match a file written
        // with key "k12".
        const std::string mark = Text(key) + "\n";
        if (!key.empty() && ReadWhole(stage.PathFile(), text) && Text(text).compare(0, mark.size(), mark) == 0) {
            const ustring relative(Text(text).substr(mark.size()));
            if (!relative.empty() && relative.c_str()[0] == '/' && ConfinedPath::IsSafeRelativePath(relative) &&
                !ConfinedPath::IsWorkingFolderPath(relative)) {
                stage.relative = relative;
                stage.own = true;
            }
        }
        out.push_back(stage);
        errno = 0;
    }
    if (errno != 0) {
        LF_ERROR(kLog, "readdir '%s': %s", working.c_str(), strerror(errno));
        rc = -1;
    }
    closedir(dir);
    return rc;
}

// Returns 1 with the first own stage for this place, 0 when there is none and -1 when the listing
// failed; out changes only for 1.
int Find(const ustring& working, const ustring& key, const ustring& relative, Stage& out)
{
    std::vector<Stage> stages;
    if (List(working, key, stages) != 0)
        return -1;
    for (const Stage& stage : stages) {
        if (stage.own && stage.relative == relative) {
            out = stage;
            return 1;
        }
    }
    return 0;
}

int NoteRecycleName(const Stage& stage, const ustring& name) { return WriteFlushed(stage.RecycleFile(), name); }

// Accepts one name with a leading slash, such as "/a.txt". Both "a.txt" and "/a/b" give an empty
// result, as does a missing or unreadable file.
ustring RecycleName(const Stage& stage)
{
    ustring name;
    if (!ReadWhole(stage.RecycleFile(), name) || name.empty() || name.c_str()[0] != '/' ||
        Text(name).find('/', 1) != std::string::npos)
        return ustring();
    return name;
}

int NoteSwap(const Stage& stage, const SwapNote& note)
{
    // Large enough for the longest line with 64-bit values: four unsigned numbers of 20 digits,
    // one flag and three signed numbers of 20 characters make 141, and seven spaces, the newline
    // and the terminator bring it to 150.
    char text[160];
    snprintf(text, sizeof text, "%llu %llu %d %llu %llu %lld %lld %ld\n", static_cast<unsigned long long>(note.new_dev),
             static_cast<unsigned long long>(note.new_ino), note.checked ? 1 : 0,
             static_cast<unsigned long long>(note.dev), static_cast<unsigned long long>(note.ino),
             static_cast<long long>(note.size), static_cast<long long>(note.mtime.tv_sec), note.mtime.tv_nsec);
    return WriteFlushed(stage.SwapFile(), ustring(text));
}

// Returns 1 for a note read, 0 for no note and -1 for one that is there but unreadable, so a
// caller can tell "no swap" from "unknown". out is filled only for 1.
int ReadSwap(const Stage& stage, SwapNote& out)
{
    if (!LExists(stage.SwapFile()))
        return 0;
    ustring text;
    unsigned long long newDev = 0, newIno = 0, dev = 0, ino = 0;
    long long size = 0, sec = 0;
    long nsec = 0;
    int checked = 0;
    // All eight fields must be read, in the order NoteSwap writes them; a change to one format
    // needs the same change in the other.
    if (!ReadWhole(stage.SwapFile(), text) ||
        sscanf(text.c_str(), "%llu %llu %d %llu %llu %lld %lld %ld", &newDev, &newIno, &checked, &dev, &ino, &size,
               &sec, &nsec) != 8) {
        LF_ERROR(kLog, "The swap note of stage '%s' cannot be read", stage.dir.c_str());
        return -1;
    }
    out.new_dev = static_cast<dev_t>(newDev);
    out.new_ino = static_cast<ino_t>(newIno);
    out.checked = checked != 0;
    out.dev = static_cast<dev_t>(dev);
    out.ino = static_cast<ino_t>(ino);
    out.size = static_cast<off_t>(size);
    out.mtime.tv_sec = static_cast<time_t>(sec);
    out.mtime.tv_nsec = nsec;
    return 1;
}

int Close(const Stage& stage)
{
    // The notes are the only record of where the item belongs, so they stay as long as it does.
    if (LExists(stage.Item())) {
        LF_ERROR(kLog, "Stage '%s' still holds its item", stage.dir.c_str());
        return -1;
    }
    unlink(stage.RecycleFile().c_str());
    unlink(stage.SwapFile().c_str());
    // The path file goes last among the notes: a stop before this line leaves a stage that List
    // still knows as its own.
    unlink(stage.PathFile().c_str());
    // A stage already gone counts as closed, so the call can be repeated. Any other file left
    // inside makes rmdir fail.
    if (rmdir(stage.dir.c_str()) != 0 && errno != ENOENT) {
        LF_ERROR(kLog, "rmdir '%s': %s", stage.dir.c_str(), strerror(errno));
        return -1;
    }
    return 0;
}

// Returns 0 or an errno value, not -1; callers test for EEXIST and ENOTEMPTY to see that the place
// is taken. A failed copy is reported as EIO.
int MoveNoReplace(const ustring& from, const ustring& to)
{
    const int err = ConflictPlatform::Get()->RenameNoReplace(from, to);
    if (err != EXDEV)
        return err;
    // Another volume (a working folder set apart from the session folder):
    // the item is copied, which cannot be made atomic against a new entry.
    if (LExists(to))
        return EEXIST;
    return FSRename(from, to, true) == 0 ? 0 : EIO;
}

// Relative paths are appended to both roots, so they must be empty, for the root itself, or begin
// with "/". The tag goes into the names of conflict copies.
StagedTree::StagedTree(const ustring& tree_root, const ustring& staged_root, const ustring& tag)
    : tree_root_(tree_root), staged_root_(staged_root), tag_(tag)
{
}

ustring StagedTree::Target(const ustring& relative) const
{
    // The longest redirected folder at or above `relative` decides.
    std::string r = Text(relative);
    std::string rest;
    // Moves one level up per round and collects what it cuts off in rest. If "/a" is redirected to
    // "/s/a2", "/a/b/c" is cut to "/a/b" and then "/a", with rest "/b/c", and gives "/s/a2/b/c".
    // The lookup precedes the empty test because the root "" can be redirected too.
    for (;;) {
        const auto found = redirects_.find(ustring(r));
        if (found != redirects_.end())
            return found->second + ustring(rest);
        if (r.empty())
            return tree_root_ + relative;
        // A slash is found because relative begins with one; without it, substr would throw.
        const size_t slash = r.rfind('/');
        rest = r.substr(slash) + rest;
        r = r.substr(0, slash);
    }
}

int StagedTree::MakeLevel(const ustring& relative)
{
    const ustring source = staged_root_ + relative;
    const ustring target = Target(relative);
    struct stat staged;
    const bool known = lstat(source.c_str(), &staged) == 0 && S_ISDIR(staged.st_mode);
    // A level with no staged folder to copy from gets 0755 and keeps the owner that mkdir gave it.
    const mode_t mode = known ? (staged.st_mode & 07777) : 0755;
    LF_DEBUG(kLog, "RestoreDirectory: src_path = '%s', dst_path = '%s'", source.c_str(), target.c_str());
    // Round 0 tries the plain target, and rounds 1 to 100 try conflict names 0 to 99.
    for (int n = 0; n <= kMaxConflictNames; ++n) {
        const ustring candidate =
            n == 0 ? target : ConflictCandidateName(target, tag_, CONFLICT_REASON_CONFLICT, time(nullptr), n - 1);
        if (mkdir(candidate.c_str(), mode) == 0) {
            LF_INFO(kLog, "RestoreDirecotry and add media index for path '%s'", candidate.c_str());
            // mkdir's mode passes through the umask; the staged folder's is
            // what the user had.
            if (chmod(candidate.c_str(), mode) != 0)
                LF_WARNING(kLog, "Failed to chmod '%s'", candidate.c_str());
            if (known && chown(candidate.c_str(), staged.st_uid, staged.st_gid) != 0)
                LF_WARNING(kLog, "Failed to chown '%s'", candidate.c_str());
        } else if (errno != EEXIST) {
            LF_ERROR(kLog, "CreateDirecotry: fail to create '%s'. %s", candidate.c_str(), strerror(errno));
            return -1;
        } else if (!IsRealFolder(candidate)) {
            // The place is taken by a file (or a link): the folder is kept
            // beside it under a conflict name.
            LF_WARNING(kLog, "parent path '%s' is not a dir", candidate.c_str());
            continue;
        }
        // Also reached when the candidate was already a real folder, which is then used as it is.
        // Recording the redirect makes Target send everything below this level to the new name.
        if (n > 0) {
            redirects_[relative] = candidate;
            copies_.push_back(candidate);
        }
        return 0;
    }
    LF_ERROR(kLog, "No free conflict name beside '%s'", target.c_str());
    return -1;
}

int StagedTree::Directory(const ustring& relative)
{
    if (IsRealFolder(Target(relative)))
        return 0;
    // Shortest first: the root ("") itself, then every prefix ending before
    // a "/", then the whole path.
    std::vector<ustring> levels{ustring()};
    const std::string r = Text(relative);
    // "/a/b" gives the levels "", "/a" and "/a/b". The last round finds no further slash, adds the
    // whole path and leaves; an empty path keeps just the root.
    for (size_t slash = r.find('/', 1); !r.empty(); slash = r.find('/', slash + 1)) {
        levels.push_back(ustring(slash == std::string::npos ? r : r.substr(0, slash)));
        if (slash == std::string::npos)
            break;
    }
    // The tree root's own parent may be gone too.
    const ustring parent = FSParentPath(tree_root_);
    if (!parent.empty() && !IsRealFolder(parent) && FSMKDir(parent, true) != 0)
        return -1;
    // Target is asked again at each level because MakeLevel may just have redirected the one
    // above.
    for (const ustring& level : levels) {
        if (!IsRealFolder(Target(level)) && MakeLevel(level) != 0)
            return -1;
    }
    return 0;
}

int StagedTree::MoveToConflictName(const ustring& source, const ustring& target)
{
    for (int n = 0; n < kMaxConflictNames; ++n) {
        const ustring candidate = ConflictCandidateName(target, tag_, CONFLICT_REASON_CONFLICT, time(nullptr), n);
        const int err = MoveNoReplace(source, candidate);
        if (err == 0) {
            LF_WARNING(kLog, "'%s' kept as '%s': its place is taken", source.c_str(), candidate.c_str());
            copies_.push_back(candidate);
            return 0;
        }
        // Only a taken name is worth another try. Another error ends the search and leaves the
        // source where it is.
        if (err != EEXIST && err != ENOTEMPTY) {
            LF_ERROR(kLog, "Failed to rename file '%s' -> '%s': %s", source.c_str(), candidate.c_str(),
                     strerror(err));
            return -1;
        }
    }
    LF_ERROR(kLog, "No free conflict name beside '%s'", target.c_str());
    return -1;
}

int StagedTree::AbsorbInto(const ustring& folder, const ustring& staged)
{
    // The folder standing at the root's place was made by putting entries
    // back (or by the user meanwhile): its entries join the staged folder,
    // which then goes back whole, so the folder keeps the identity (inode)
    // its records know and the retry does not take it for a new one.
    std::vector<ustring> names;
    if (Names(folder, names) != 0)
        return -1;
    // The roles are swapped: the staged folder becomes the tree, and the standing folder is what
    // gets merged into it.
    StagedTree reverse(staged, folder, tag_);
    for (const ustring& name : names) {
        if (reverse.Merge(ustring("/") + name) != 0)
            return -1;
    }
    // rmdir succeeds only if every entry has moved, so one that arrived meanwhile makes the call
    // fail and is not lost.
    if (rmdir(folder.c_str()) != 0) {
        LF_WARNING(kLog, "rmdir '%s': %s", folder.c_str(), strerror(errno));
        return -1;
    }
    return 0;
}

// Collects the names and closes the folder before the caller moves anything, so no entry is moved
// while the folder is being read.
int StagedTree::Names(const ustring& folder, std::vector<ustring>& names)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        LF_ERROR(kLog, "opendir '%s': %s", folder.c_str(), strerror(errno));
        return -1;
    }
    while (struct dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(ustring(entry->d_name));
    }
    closedir(dir);
    return 0;
}

int StagedTree::Merge(const ustring& relative)
{
    const ustring source = staged_root_ + relative;
    // An entry that is no longer staged counts as done, so a merge can be repeated after a partial
    // failure.
    if (!LExists(source))
        return 0;
    if (relative.empty()) {
        // The tree root's own parent may be gone too.
        const ustring parent = FSParentPath(tree_root_);
        if (!parent.empty() && !IsRealFolder(parent) && FSMKDir(parent, true) != 0)
            return -1;
    } else if (Directory(ParentOf(relative)) != 0) {
        return -1;
    }
    const ustring target = Target(relative);
    const int err = MoveNoReplace(source, target);
    if (err == 0)
        return 0;
    if (err != EEXIST && err != ENOTEMPTY) {
        LF_ERROR(kLog, "Failed to rename file '%s' -> '%s': %s", source.c_str(), target.c_str(), strerror(err));
        return -1;
    }
    // Entries can be joined only if both sides are real folders. With a file or a link on either
    // side, the staged entry is kept under a conflict name.
    if (!(IsRealFolder(source) && IsRealFolder(target)))
        return MoveToConflictName(source, target);
    // Tried only for the root and only before any redirect exists, since redirects point to places
    // built around the standing folder. If a step fails, the merge below handles what is still
    // staged.
    if (relative.empty() && redirects_.empty() && AbsorbInto(target, source) == 0 &&
        MoveNoReplace(source, target) == 0)
        return 0;
    // Both are folders: what the staged one holds goes in one by one.
    std::vector<ustring> names;
    if (Names(source, names) != 0)
        return -1;
    int rc = 0;
    for (const ustring& name : names) {
        // A failed entry does not stop the others. From the root, "" and "a" give "/a"; from "/a",
        // "b" gives "/a/b".
        if (Merge(relative + "/" + name) != 0)
            rc = -1;
    }
    // The staged folder is removed only when all its entries went back; after a failure it stays
    // and holds the rest.
    if (rc == 0 && rmdir(source.c_str()) != 0) {
        LF_ERROR(kLog, "rmdir '%s': %s", source.c_str(), strerror(errno));
        rc = -1;
    }
    return rc;
}

}  // namespace RemovalStaging
