// The in-memory file list and its reverse walk.
#include "FileList.h"

#include <string>

#include "Logger.h"

// Builds a folder tree through the add calls and walks it backwards. Adds by record, index or path
// end in addEntry for files and links or addFolder for folders, after the name has been stored in
// the pool and checked for clashes. The walk keeps a stack of folders from the root down, each
// with one cursor for files and one for sub-folders; entries at or after a cursor are done.
// Advancing moves a cursor back, and next() then picks the greater of the two names left, or the
// folder itself when none is left.
#define FLIST "flist_debug"

namespace {

// Splits a path at "/" (runs count as one, a leading one is optional) into
// components of at most FileList::kMaxComponent bytes.
std::vector<std::string> splitPath(const char* path)
{
    std::vector<std::string> parts;
    const char* p = path;
    while (*p) {
        if (*p == '/') {
            ++p;
            continue;
        }
        const char* end = p;
        while (*end && *end != '/')
            ++end;
        // A run of 2000 bytes becomes two components, of 1023 and 977 bytes. An empty path or "/"
        // gives no components at all.
        for (const char* at = p; at < end; at += FileList::kMaxComponent)
            parts.emplace_back(at, std::min<size_t>(FileList::kMaxComponent, size_t(end - at)));
        p = end;
    }
    return parts;
}

}  // namespace

// Asked once per list, so that adds the level filters out cost nothing.
FileList::FileList(StringBuffer& pool) : pool_(pool), debug_(Logger::Admits(Logger::LV_DEBUG, FLIST))
{
    std::unique_ptr<DirNode> root(new DirNode{});
    pool_.insert("/", root->name);
    root->parent = nullptr;
    // The raw pointer stays valid after the move below, because only the unique_ptr moves and not
    // the record. The root is pushed first and so has index 0.
    root_ = root.get();
    folders_.push_back(std::move(root));
}

// The records are freed through folders_; the parent and subdirs pointers own nothing.
FileList::~FileList() = default;

bool FileList::hasFile(const DirNode* folder, const StringBuffer::String& name)
{
    // Files are ordered by name alone, so the attribute and type of this key do not matter.
    FileNode key{name, Attribute(), 0};
    return folder->files.count(key) != 0;
}

int FileList::addEntry(DirNode* parent, const char* name, const Attribute& attr, int type)
{
    StringBuffer::String stored;
    if (pool_.insert(name, stored) < 0)
        return -1;
    // The set of files cannot see a folder of the same name, so that clash is tested separately.
    if (parent->subdirs.count(stored))
        return -1;
    // The end as the hint places names that come in byte order after one
    // comparison; any other name falls back to a full descent.
    const size_t before = parent->files.size();
    parent->files.emplace_hint(parent->files.end(), FileNode{stored, attr, type});
    // emplace_hint does not tell whether it inserted, so the size does. On a duplicate the older
    // entry stays unchanged and the result is -1.
    return parent->files.size() > before ? 0 : -1;
}

// Callers must have ruled out an existing sub-folder of this name, since the assignment into
// subdirs would replace its pointer. Growth of folders_ moves only the unique_ptrs, so DirNode
// pointers held elsewhere stay valid.
int FileList::addFolder(DirNode* parent, const StringBuffer::String& name, const Attribute& attr)
{
    std::unique_ptr<DirNode> dir(new DirNode{});
    dir->name = name;
    dir->parent = parent;
    dir->attribute = attr;
    dir->attribute.size = 0;
    const int index = int(folders_.size());
    parent->subdirs[name] = dir.get();
    folders_.push_back(std::move(dir));
    return index;
}

int FileList::AddDirectory(DirNode* parent, const char* name, const Attribute& attr)
{
    StringBuffer::String stored;
    if (pool_.insert(name, stored) < 0)
        return -1;
    // An existing folder is refused here, whereas the by-path overload descends into it.
    if (hasFile(parent, stored) || parent->subdirs.count(stored))
        return -1;
    return addFolder(parent, stored, attr);
}

int FileList::addEntryByPath(const char* path, const Attribute& attr, int type)
{
    // The path is worked on in a bounded buffer; refuse what does not fit
    // rather than cutting it into another path.
    const size_t len = std::strlen(path);
    if (len == 0 || len >= kMaxFilePath) {
        LF_ERROR(FLIST, "refusing a file path of %zu bytes (1 to %zu allowed)", len, kMaxFilePath - 1);
        return -1;
    }
    // With a trailing slash the name would be empty.
    if (path[len - 1] == '/')
        return -1;
    const char* slash = std::strrchr(path, '/');
    // For "/a/b.txt" the parent is "/a" and the name "b.txt". For "/b.txt" or "b.txt" the parent
    // is empty, the loop below does nothing and the file lands in the root.
    const std::string parentPath = slash ? std::string(path, size_t(slash - path)) : std::string();
    const char* name = slash ? slash + 1 : path;

    DirNode* folder = root_;
    for (const std::string& part : splitPath(parentPath.c_str())) {
        StringBuffer::String stored;
        if (pool_.insert(part.c_str(), stored) < 0)
            return -1;
        // A file or link cannot serve as a parent folder.
        if (hasFile(folder, stored))
            return -1;
        auto sub = folder->subdirs.find(stored);
        if (sub != folder->subdirs.end()) {
            if (debug_)
                LF_DEBUG(FLIST, "searching parent '%s'", part.c_str());
            folder = sub->second;
        } else {
            // Missing parents are created with an empty attribute; a later AddDirectory by path
            // can fill it in.
            folder = folders_[size_t(addFolder(folder, stored, Attribute()))].get();
        }
    }
    if (debug_)
        LF_DEBUG(FLIST, "adding file '%s'", name);
    return addEntry(folder, name, attr, type);
}

int FileList::AddDirectory(const char* path, const Attribute& attr)
{
    DirNode* folder = root_;
    int created = 0;
    for (const std::string& part : splitPath(path)) {
        StringBuffer::String stored;
        if (pool_.insert(part.c_str(), stored) < 0)
            return -1;
        if (hasFile(folder, stored))
            return -1;
        if (debug_)
            LF_DEBUG(FLIST, "adding directory '%s'", part.c_str());
        auto sub = folder->subdirs.find(stored);
        if (sub != folder->subdirs.end()) {
            folder = sub->second;
        } else {
            folder = folders_[size_t(addFolder(folder, stored, Attribute()))].get();
            // With "/a" present, adding "/a/b/c" returns 2; adding it again returns 0, which is a
            // success and not an index.
            ++created;
        }
    }
    // Only the last folder of the path gets the attribute, and it is overwritten if the folder
    // already existed. A path without components sets it on the root.
    folder->attribute = attr;
    folder->attribute.size = 0;
    return created;
}

// The remaining overloads name the parent or build the attribute record.

int FileList::AddFile(DirNode* parent, const char* name, const Attribute& attr)
{
    return addEntry(parent, name, attr, 0);
}
int FileList::AddFile(DirNode* parent, const char* name, unsigned int mtime, unsigned long long size,
                      const ustring& hash)
{
    return AddFile(parent, name, Attribute(mtime, size, hash));
}
int FileList::AddFile(int parent, const char* name, const Attribute& attr)
{
    // A negative index, such as the -1 of a failed AddDirectory, is passed on as a failure; one
    // that is too large throws in GetDirectory.
    return parent < 0 ? -1 : AddFile(GetDirectory(parent), name, attr);
}
int FileList::AddFile(int parent, const char* name, unsigned int mtime, unsigned long long size,
                      const ustring& hash)
{
    return AddFile(parent, name, Attribute(mtime, size, hash));
}
int FileList::AddFile(const char* path, const Attribute& attr)
{
    return addEntryByPath(path, attr, 0);
}
int FileList::AddFile(const char* path, unsigned int mtime, unsigned long long size, const ustring& hash)
{
    return AddFile(path, Attribute(mtime, size, hash));
}

int FileList::AddSymbolicLink(DirNode* parent, const char* name, const Attribute& attr)
{
    return addEntry(parent, name, attr, 2);
}
int FileList::AddSymbolicLink(DirNode* parent, const char* name, unsigned int mtime, unsigned long long size,
                              const ustring& hash)
{
    return AddSymbolicLink(parent, name, Attribute(mtime, size, hash));
}
int FileList::AddSymbolicLink(int parent, const char* name, const Attribute& attr)
{
    return parent < 0 ? -1 : AddSymbolicLink(GetDirectory(parent), name, attr);
}
int FileList::AddSymbolicLink(int parent, const char* name, unsigned int mtime, unsigned long long size,
                              const ustring& hash)
{
    return AddSymbolicLink(parent, name, Attribute(mtime, size, hash));
}
int FileList::AddSymbolicLink(const char* path, const Attribute& attr)
{
    return addEntryByPath(path, attr, 2);
}
int FileList::AddSymbolicLink(const char* path, unsigned int mtime, unsigned long long size, const ustring& hash)
{
    return AddSymbolicLink(path, Attribute(mtime, size, hash));
}

int FileList::AddDirectory(DirNode* parent, const char* name, unsigned int mtime, const ustring& hash)
{
    return AddDirectory(parent, name, Attribute(mtime, 0, hash));
}
int FileList::AddDirectory(int parent, const char* name, const Attribute& attr)
{
    return parent < 0 ? -1 : AddDirectory(GetDirectory(parent), name, attr);
}
int FileList::AddDirectory(int parent, const char* name, unsigned int mtime, const ustring& hash)
{
    return AddDirectory(parent, name, Attribute(mtime, 0, hash));
}
int FileList::AddDirectory(const char* path, unsigned int mtime, const ustring& hash)
{
    return AddDirectory(path, Attribute(mtime, 0, hash));
}

// Reverse walk.

FileList::reverse_iterator FileList::rbegin() const
{
    reverse_iterator it(this);
    it.get_last_of(root_);
    return it;
}

FileList::reverse_iterator FileList::rend() const
{
    // Equals the walk's position at the root, because the comparison looks at list, folder and
    // state but not at path or type. A loop therefore ends before the root, and an empty list has
    // rbegin() equal to rend().
    return reverse_iterator(this);
}

FileList::reverse_iterator::reverse_iterator(const FileList* list) : list_(list), current_(list->root_) {}

// Goes down through the last sub-folders until it meets a folder whose greatest name is a file, or
// one without sub-folders. An empty folder is itself the entry.
void FileList::reverse_iterator::get_last_of(DirNode* folder)
{
    for (;;) {
        // Both cursors start at the end: nothing in this folder has been given out yet.
        stack_.push_back(stack_entry{folder, folder->files.end(), folder->subdirs.end()});
        if (folder->subdirs.empty()) {
            state_ = folder->files.empty() ? kFolder : kFile;
            break;
        }
        // With files "a" and "z" and a sub-folder "m", "z" comes first, so the descent stops here.
        if (!folder->files.empty() && folder->subdirs.rbegin()->first < folder->files.rbegin()->name) {
            state_ = kFile;
            break;
        }
        folder = folder->subdirs.rbegin()->second;
    }
    current_ = folder;
    fill();
}

ustring FileList::reverse_iterator::folderPath() const
{
    // The stack holds the folders from the root (index 0) down.
    ustring p;
    // Skips the root, whose name "/" would otherwise double the slash. A file "c" in the root thus
    // gets the path "/c".
    for (size_t i = 1; i < stack_.size(); ++i) {
        p += "/";
        p += stack_[i].folder->name.c_str();
    }
    return p;
}

void FileList::reverse_iterator::fill()
{
    if (state_ == kFile) {
        // The cursor stands one past the current file, hence the step back.
        const FileNode& f = *std::prev(stack_.back().file);
        path_ = folderPath() + "/" + f.name.c_str();
        type_ = f.type;
        attribute_ = f.attribute;
    } else if (current_ == list_->root_) {
        path_.clear();
        type_ = 1;
        // The root is reported with an empty attribute even if one was set on its record.
        attribute_ = Attribute();
    } else {
        path_ = folderPath();
        type_ = 1;
        attribute_ = current_->attribute;
    }
}

FileList::reverse_iterator& FileList::reverse_iterator::operator++()
{
    // An empty stack means the walk has ended or the iterator came from rend(); advancing it
    // changes nothing.
    if (stack_.empty())
        return *this;
    if (state_ == kFile) {
        --stack_.back().file;
    } else if (current_ != list_->root_) {
        // A folder is given after its content, so it is finished now. The parent's cursor still
        // stands one past it and is moved onto it to mark it done.
        stack_.pop_back();
        current_ = stack_.back().folder;
        --stack_.back().subdir;
    } else {
        // The folder stays the root and the state kFolder, so the iterator still equals rend().
        stack_.clear();
        state_ = kFolder;
        path_.clear();
        attribute_ = Attribute();
        type_ = -1;
        return *this;
    }
    next();
    return *this;
}

// With files "a" and "z" and a sub-folder "m" holding "k", the walk gives /z, /m/k, /m, /a and
// then the root.
void FileList::reverse_iterator::next()
{
    stack_entry& top = stack_.back();
    const bool filesLeft = top.file != current_->files.begin();
    const bool dirsLeft = top.subdir != current_->subdirs.begin();
    if (!filesLeft && !dirsLeft) {
        state_ = kFolder;
    } else if (!dirsLeft) {
        state_ = kFile;
    } else if (!filesLeft || !(std::prev(top.subdir)->first < std::prev(top.file)->name)) {
        // The call pushes onto the stack, which may reallocate it, so the reference top must not
        // be used afterwards. It also fills in the entry, hence the return.
        get_last_of(std::prev(top.subdir)->second);
        return;
    } else {
        state_ = kFile;
    }
    fill();
}
