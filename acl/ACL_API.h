// Access-control model: the engine's view of whether the account it syncs as
// may read or write a server object. An ACLRule is one access-control list in
// its canonical text form; an ACL is the chain of levels from the object (level
// 0) up through its folders to the share's root, each level holding an ACL
// text or only owner, group and unix mode, with the checks that walk the chain.
//
// ACL text: decimal numbers, each followed by one space: version, flags, the
// entry count, then per entry type, id, permission, inherit, allow, level.
// The texts come from the server; set() keeps only complete entries.
//
// Thread safety: none inside; an ACL and its rules belong to the thread that
// builds them.
#ifndef LOFTRA_ACL_API_H
#define LOFTRA_ACL_API_H

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace ACL_API {

// Permission bits as the checks use them.
enum : int32_t {
    kPermTraverse = 0x1,
    kPermRead = 0x74,
    kPermReadDir = 0x75,
    kPermWrite = 0x18A,
    kPermUnixWrite = 0x58A,
    kPermFullControl = 0x1FFF,
    kPermOwnerImplicit = 0x1820,
};

class ACLRule {
public:
    // Entry types.
    enum : int32_t { kTypeUser = 1, kTypeOwner = 2, kTypeGroup = 4, kTypeEveryone = 8 };
    // Inherit bits.
    enum : uint32_t {
        kInheritOnly = 0x1,        // not applied to the object carrying it
        kInheritFile = 0x2,        // handed down to files
        kInheritDir = 0x4,         // handed down to folders
        kInheritNoPropagate = 0x8  // handed down to immediate children only
    };
    // Rule flags.
    enum : uint32_t { kFlagInherited = 0x40, kFlagGroupOwner = 0x80 };

    struct Entry {
        int32_t type = 0;
        uint32_t id = 0;
        int32_t permission = 0;
        uint32_t inherit = 0;
        bool allow = false;
        uint32_t level = 0;

        // Denying entries sort before allowing ones, then by the other fields.
        bool operator<(const Entry& other) const;
        bool operator==(const Entry& other) const;
    };

    ACLRule();

    void clear();
    // Replaces the rule with the parsed text, entries sorted; always 0.
    int set(const std::string& text);
    // Canonical text: empty when version < 0, else only the level-0 entries.
    std::string get() const;
    // JSON-shaped display text of every entry, unescaped.
    std::string toString() const;
    void addACE(const Entry& entry);
    size_t getEntryNum() const { return entries_.size(); }
    // 0, or -1 when index is out of range.
    int getEntry(size_t index, Entry& entry) const;
    bool hasInheritedACL() const { return (flags_ & kFlagInherited) != 0; }
    bool isGroupOwner() const { return (flags_ & kFlagGroupOwner) != 0; }

    int32_t version() const { return version_; }
    uint32_t flags() const { return flags_; }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    int32_t version_;
    uint32_t flags_;
    std::vector<Entry> entries_;  // kept sorted
};

class ACL {
public:
    // One level of the chain.
    struct Privilege {
        std::string acl;   // ACL text; empty when the level has none
        std::string path;  // path on the server, "/" for the top folder
        uint32_t uid = 0;
        uint32_t gid = 0;
        uint32_t mode = 0;  // owner 0x700, group 0x070, others 0x007 (hex digits)
        int32_t level = 0;
        bool is_dir = false;
    };

    // Who asks.
    struct UserInfo {
        uint32_t uid = 0;
        std::set<uint32_t> gids;
    };

    // Access level a caller derives from the checks.
    enum PRIVILEGE_SET { PRIVILEGE_NONE = 0, PRIVILEGE_READ = 1, PRIVILEGE_READ_WRITE = 2 };

    void AddPrivilege(const Privilege& privilege);
    void UpdateLevelInfo(int level, const Privilege& privilege);
    void AddACE(const std::string& path, const ACLRule::Entry& entry);
    void AddACEToRoot(const ACLRule::Entry& entry);

    bool CheckPermission(const UserInfo& user, int32_t requested, unsigned int level) const;
    bool IsReadable(const UserInfo& user) const;
    bool IsWritable(const UserInfo& user) const;
    bool IsAccessible(const UserInfo& user, unsigned int level) const;
    bool IsUnixMode(unsigned int level) const;

    std::string ToString() const;
    void clear() { chain_.clear(); }

    const std::vector<Privilege>& chain() const { return chain_; }

    // Permission bits of one class's digit of mode ("owner", "group", else others).
    static int32_t mode_to_perm(uint32_t mode, const std::string& cls);

private:
    bool CheckInheritedPermission(const UserInfo& user, int32_t requested, int32_t allowed,
                                  int32_t denied, unsigned int level, bool is_owner) const;
    bool LevelInRange(unsigned int level) const;

    std::vector<Privilege> chain_;  // sorted by level, ascending
};

}  // namespace ACL_API

#endif  // LOFTRA_ACL_API_H
