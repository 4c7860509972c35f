// FileList: an in-memory tree of one folder's content (folders, regular
// files, symbolic links, each with an attribute record), names kept once in
// a shared StringBuffer. The sync handlers build one list from the disk (by
// folder index) and one from the event database (by path) over the same pool
// and walk both in reverse order, which yields every entry before the folder
// holding it, to produce removals and creations bottom-up.
//
// Results: files and links 0 or -1; folders their index (by record or index)
// or the number of folders created (by path), or -1. Names are UTF-8 byte
// strings, unique within a folder across files and sub-folders.
//
// Ownership: the list owns its folder and file records; names belong to the
// pool, which must outlive the list. Thread safety: none (one handler call).
#ifndef LOFTRA_FILELIST_H
#define LOFTRA_FILELIST_H

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "StringBuffer.h"
#include "ustring.h"

class FileList {
public:
    // By-path adders of files and links refuse paths this long or longer.
    static constexpr size_t kMaxFilePath = 4096;
    // A run of non-"/" bytes longer than this is taken as several components.
    static constexpr size_t kMaxComponent = 1023;

    struct Attribute {
        Attribute() = default;
        Attribute(uint32_t m, uint64_t s, const ustring& h) : mtime(m), size(s), hash(h) {}
        uint32_t mtime = 0;  // modification time, seconds
        uint64_t size = 0;   // bytes; always 0 for folders
        ustring hash;        // content checksum as the source knows it; may be empty
    };

    struct FileNode {
        StringBuffer::String name;
        Attribute attribute;
        int type;  // 0 regular file, 2 symbolic link
        bool operator<(const FileNode& o) const { return name < o.name; }
    };

    struct DirNode {
        StringBuffer::String name;  // "/" for the root
        DirNode* parent;            // null for the root
        std::map<StringBuffer::String, DirNode*> subdirs;
        std::set<FileNode> files;
        Attribute attribute;  // size forced to 0
    };

    // A position in the reverse walk: each folder's entries in descending
    // byte order of their names, each sub-folder's content before the
    // sub-folder, the root last (never reached by a loop that stops at rend()).
    class reverse_iterator {
    public:
        struct stack_entry {
            DirNode* folder;
            std::set<FileNode>::const_iterator file;
            std::map<StringBuffer::String, DirNode*>::const_iterator subdir;
        };

        reverse_iterator& operator++();
        bool operator==(const reverse_iterator& o) const
        {
            return list_ == o.list_ && current_ == o.current_ && state_ == o.state_;
        }
        bool operator!=(const reverse_iterator& o) const { return !(*this == o); }

        // The current entry: "/" + names joined with "/" (empty for the root),
        // 0 file / 1 folder / 2 link (-1 at rend()), and its attribute.
        const ustring& path() const { return path_; }
        int type() const { return type_; }
        const Attribute& attribute() const { return attribute_; }

        void get_last_of(DirNode* folder);

    private:
        friend class FileList;
        enum { kFolder = 0, kFile = 2 };
        explicit reverse_iterator(const FileList* list);
        ustring folderPath() const;
        void fill();
        void next();

        const FileList* list_;
        DirNode* current_;
        std::vector<stack_entry> stack_;
        int state_ = kFolder;
        ustring path_;
        Attribute attribute_;
        int type_ = -1;
    };

    explicit FileList(StringBuffer& pool);
    ~FileList();
    FileList(const FileList&) = delete;
    FileList& operator=(const FileList&) = delete;

    int AddFile(DirNode* parent, const char* name, const Attribute& attr);
    int AddFile(DirNode* parent, const char* name, unsigned int mtime, unsigned long long size, const ustring& hash);
    int AddFile(int parent, const char* name, const Attribute& attr);
    int AddFile(int parent, const char* name, unsigned int mtime, unsigned long long size, const ustring& hash);
    int AddFile(const char* path, const Attribute& attr);
    int AddFile(const char* path, unsigned int mtime, unsigned long long size, const ustring& hash);

    int AddSymbolicLink(DirNode* parent, const char* name, const Attribute& attr);
    int AddSymbolicLink(DirNode* parent, const char* name, unsigned int mtime, unsigned long long size,
                        const ustring& hash);
    int AddSymbolicLink(int parent, const char* name, const Attribute& attr);
    int AddSymbolicLink(int parent, const char* name, unsigned int mtime, unsigned long long size,
                        const ustring& hash);
    int AddSymbolicLink(const char* path, const Attribute& attr);
    int AddSymbolicLink(const char* path, unsigned int mtime, unsigned long long size, const ustring& hash);

    int AddDirectory(DirNode* parent, const char* name, const Attribute& attr);
    int AddDirectory(DirNode* parent, const char* name, unsigned int mtime, const ustring& hash);
    int AddDirectory(int parent, const char* name, const Attribute& attr);
    int AddDirectory(int parent, const char* name, unsigned int mtime, const ustring& hash);
    int AddDirectory(const char* path, const Attribute& attr);
    int AddDirectory(const char* path, unsigned int mtime, const ustring& hash);

    reverse_iterator rbegin() const;
    reverse_iterator rend() const;

    DirNode* GetRoot() const { return root_; }
    // The folder of an index; an index beyond the folders throws std::out_of_range.
    DirNode* GetDirectory(int index) const { return folders_.at(size_t(index)).get(); }
    int GetDirectoryCount() const { return int(folders_.size()); }

private:
    int addEntry(DirNode* parent, const char* name, const Attribute& attr, int type);
    int addEntryByPath(const char* path, const Attribute& attr, int type);
    int addFolder(DirNode* parent, const StringBuffer::String& name, const Attribute& attr);
    static bool hasFile(const DirNode* folder, const StringBuffer::String& name);

    StringBuffer& pool_;
    bool debug_;  // debug lines of "flist_debug" are written
    DirNode* root_;
    std::vector<std::unique_ptr<DirNode>> folders_;
};

#endif  // LOFTRA_FILELIST_H
