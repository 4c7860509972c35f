// Comparator: decides whether two sets of file attributes (a local file and
// its database record, or a local file and the server's entry) count as the
// same, under a policy that names the attributes to compare and says what an
// attribute missing on one side means. Policies come from a fixed table
// indexed by the kind of comparison and the session's attribute_check_strength.
//
// A Comparator is a short-lived object of one thread. The rule table is built
// once, safely against concurrent first use, and only read afterwards.
// Logs go to the component "comparator".
#ifndef LOFTRA_FILEATTRCOMPARATOR_H
#define LOFTRA_FILEATTRCOMPARATOR_H

#include <cstdint>

#include "FileLib.h"  // SupportedFileType
#include "ustring.h"

class Comparator {
public:
    // Set-mask bits of Attribute, also the policy bits of Rule.
    enum : uint32_t {
        kMtime = 0x01,
        kSize = 0x02,
        kFileHash = 0x04,
        kACLHash = 0x08,
        kMacHash = 0x10,
        kSharePrivHash = 0x20,
        kExecBit = 0x40,
        kUnixPermission = 0x80,
    };

    // Bits of CompareResult; 0 means the two sides count as the same.
    enum : uint32_t {
        kDiffType = 0x001,
        kDiffMtime = 0x002,
        kDiffSize = 0x004,
        kDiffFileHash = 0x008,
        kDiffACLHash = 0x010,
        kDiffMacHash = 0x020,
        kDiffSharePrivHash = 0x040,
        kDiffExecBit = 0x080,
        kDiffUnixPermission = 0x100,
    };

    // What a missing attribute means: Strong counts it as different, Weak as equal.
    enum AttrStrength { Strong = 0, Weak = 1 };

    enum RuleType {
        MergeLocalToDb = 0,
        MergeLocalToServer = 1,
        DownloadLocalToEvent = 2,
        DownloadConflict = 3,
        DownloadEcho = 4,
        RemoveConflict = 5,
        LocalModified = 6,
    };
    static const int kRuleTypeCount = 7;

    // The session's attribute_check_strength.
    enum UserConfig { Strict = 0, Loose = 1 };
    static const int kUserConfigCount = 2;

    class Attribute {
    public:
        struct UnixPermission {
            uint32_t uid = 0;
            uint32_t gid = 0;
            uint32_t mode = 0;
        };

        Attribute() = default;

        void SetFileType(SupportedFileType type) { file_type_ = type; }
        void SetMtime(uint32_t mtime);
        void SetSize(uint64_t size);
        void SetFileHash(const ustring& hash);
        void SetACLHash(const ustring& hash);
        void SetMacHash(const ustring& hash);
        void SetSharePrivHash(const ustring& hash);
        void SetExecBit(uint32_t exec_bit);
        void SetUnixPermission(const UnixPermission& perm);

        SupportedFileType GetFileType() const { return file_type_; }
        uint32_t GetMtime() const { return mtime_; }
        uint64_t GetSize() const { return size_; }
        const ustring& GetFileHash() const { return file_hash_; }
        const ustring& GetACLHash() const { return acl_hash_; }
        const ustring& GetMacHash() const { return mac_hash_; }
        const ustring& GetSharePrivHash() const { return share_priv_hash_; }
        uint32_t GetExecBit() const { return exec_bit_; }
        const UnixPermission& GetUnixPermission() const { return unix_permission_; }
        uint32_t GetSetMask() const { return set_mask_; }

        bool IsMtimeSet() const { return set_mask_ & kMtime; }
        bool IsSizeSet() const { return set_mask_ & kSize; }
        bool IsFileHashSet() const { return set_mask_ & kFileHash; }
        bool IsACLHashSet() const { return set_mask_ & kACLHash; }
        bool IsMacHashSet() const { return set_mask_ & kMacHash; }
        bool IsSharePrivSet() const { return set_mask_ & kSharePrivHash; }
        bool IsExecBitSet() const { return set_mask_ & kExecBit; }
        bool IsUnixPermissionSet() const { return set_mask_ & kUnixPermission; }
        bool IsFile() const { return file_type_ == SUPPORTED_FILE_TYPE_FILE; }
        bool IsDir() const { return file_type_ == SUPPORTED_FILE_TYPE_DIRECTORY; }
        bool IsSymbolicLink() const { return file_type_ == SUPPORTED_FILE_TYPE_SYMLINK; }

        ustring ToString() const;

    private:
        SupportedFileType file_type_ = SUPPORTED_FILE_TYPE_UNSUPPORTED;
        uint32_t mtime_ = 0;
        uint64_t size_ = 0;
        ustring file_hash_;
        ustring acl_hash_;
        ustring mac_hash_;
        ustring share_priv_hash_;
        uint32_t exec_bit_ = 0;
        UnixPermission unix_permission_;
        uint32_t set_mask_ = 0;
    };

    class Rule {
    public:
        Rule() : policy_(kMtime | kSize), strength_(Strong) {}
        Rule(uint32_t policy, AttrStrength strength) : policy_(policy), strength_(strength) {}
        Rule(const Rule& other) = default;
        Rule& operator=(const Rule& other) = default;

        uint32_t GetPolicy() const { return policy_; }
        AttrStrength GetStrength() const { return strength_; }
        bool IsStrengthWeak() const { return strength_ == Weak; }
        bool PolicyContainsMtime() const { return policy_ & kMtime; }
        bool PolicyContainsSize() const { return policy_ & kSize; }
        bool PolicyContainsFileHash() const { return policy_ & kFileHash; }
        bool PolicyContainsACLHash() const { return policy_ & kACLHash; }
        bool PolicyContainsMacHash() const { return policy_ & kMacHash; }
        bool PolicyContainsSharePrivHash() const { return policy_ & kSharePrivHash; }
        bool PolicyContainsExecBit() const { return policy_ & kExecBit; }
        bool PolicyContainsUnixPermission() const { return policy_ & kUnixPermission; }

        ustring ToString() const;

    private:
        uint32_t policy_;
        AttrStrength strength_;
    };

    // The fixed 7 x 2 table of rules, shared by all comparators.
    class RuleTable {
    public:
        static const RuleTable& GetInstanse();
        // The rule at [type][config]; the default rule for values outside the table.
        Rule Get(RuleType type, UserConfig config) const;

    private:
        RuleTable();
        Rule rules_[kRuleTypeCount][kUserConfigCount];
    };

    Comparator() = default;
    Comparator(RuleType type, UserConfig config);
    void SetPolicy(RuleType type, UserConfig config);
    void SetAttribute(const Attribute& first, const Attribute& second);
    const Rule& GetRule() const { return rule_; }

    // Mask of the kDiff* bits of what differs; logged.
    uint32_t CompareResult() const;

    bool IsMtimeEqual() const;
    bool IsSizeEqual() const;
    bool IsFileHashEqual() const;
    bool IsACLHashEqual() const;
    bool IsMacHashEqual() const;
    bool IsSharePrivHashEqual() const;
    bool IsExecBitEqual() const;
    bool IsUnixPermissionEqual() const;

    // Whether the policy holds the attribute; lets callers skip computing
    // what will not be compared (a file's MD4, for instance).
    bool IsCompareMTime() const { return rule_.PolicyContainsMtime(); }
    bool IsCompareSize() const { return rule_.PolicyContainsSize(); }
    bool IsCompareFileHash() const { return rule_.PolicyContainsFileHash(); }
    bool IsCompareACLHash() const { return rule_.PolicyContainsACLHash(); }
    bool IsCompareMachash() const { return rule_.PolicyContainsMacHash(); }
    bool IsCompareSharePrivHash() const { return rule_.PolicyContainsSharePrivHash(); }
    bool IsCompareExecBit() const { return rule_.PolicyContainsExecBit(); }
    bool IsCompareUnixUnixPermission() const { return rule_.PolicyContainsUnixPermission(); }

    // Logs the rule and both attribute sets at info level.
    void Dump() const;

private:
    // Values when both sides have the attribute; otherwise the strength decides.
    bool BothSetOr(uint32_t bit) const;

    Rule rule_;
    Attribute first_;
    Attribute second_;
};

#endif  // LOFTRA_FILEATTRCOMPARATOR_H
