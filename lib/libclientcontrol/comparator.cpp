// The attribute comparator: which attributes differ between two sides under
// a rule, and the shared rule table.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "FileAttrComparator.h"
#include "Logger.h"

namespace {

// Works out which attributes differ between two sides and reports them as a bit mask. SetPolicy
// copies a Rule from the shared table into the comparator, SetAttribute copies in both sides, and
// CompareResult then calls one equality method for each attribute that both the policy and the
// file type admit. Those methods look at the values only when both sides carry the attribute's set
// bit; otherwise the rule's strength gives the answer. A comparator left in its default state sees
// two sides of the same unsupported type and returns 0, so both setters belong before
// CompareResult.
const char kComponent[] = "comparator";

const char* Bool(bool b) { return b ? "true" : "false"; }

}  // namespace

// ---- Attribute ----

void Comparator::Attribute::SetMtime(uint32_t mtime) {
    mtime_ = mtime;
    // The bit, not the value, says that an mtime is known: SetMtime(0) is a real mtime of 0,
    // unlike one never set. No setter clears a bit, so going back to unset takes a fresh
    // Attribute.
    set_mask_ |= kMtime;
}

void Comparator::Attribute::SetSize(uint64_t size) {
    size_ = size;
    set_mask_ |= kSize;
}

void Comparator::Attribute::SetFileHash(const ustring& hash) {
    file_hash_ = hash;
    // An empty hash passed in here also counts as known. A caller that has no hash must skip the
    // call, or the rule's strength is never consulted.
    set_mask_ |= kFileHash;
}

void Comparator::Attribute::SetACLHash(const ustring& hash) {
    acl_hash_ = hash;
    set_mask_ |= kACLHash;
}

void Comparator::Attribute::SetMacHash(const ustring& hash) {
    mac_hash_ = hash;
    set_mask_ |= kMacHash;
}

void Comparator::Attribute::SetSharePrivHash(const ustring& hash) {
    share_priv_hash_ = hash;
    set_mask_ |= kSharePrivHash;
}

void Comparator::Attribute::SetExecBit(uint32_t exec_bit) {
    exec_bit_ = exec_bit;
    set_mask_ |= kExecBit;
}

void Comparator::Attribute::SetUnixPermission(const UnixPermission& perm) {
    unix_permission_ = perm;
    set_mask_ |= kUnixPermission;
}

// Only the numbers go through the fixed buffer. The hashes have no known length and are appended
// to the string directly, so they cannot be cut off.
ustring Comparator::Attribute::ToString() const {
    const char* type = IsFile() ? "file" : IsDir() ? "dir" : IsSymbolicLink() ? "symlink" : "unknown";
    char numbers[160];
    std::string s = std::string("file_type = ") + type;
    snprintf(numbers, sizeof(numbers), ", mtime = %u, size = %" PRIu64, mtime_, size_);
    s += numbers;
    s += std::string(", file_hash = ") + file_hash_.c_str();
    s += std::string(", acl_hash = ") + acl_hash_.c_str();
    s += std::string(", mac_hash = ") + mac_hash_.c_str();
    s += std::string(", share_priv_hash = ") + share_priv_hash_.c_str();
    // The buffer can be reused because its first text is already in s. Four 32-bit numbers take at
    // most 40 digits and the labels 53 characters, well within 160.
    snprintf(numbers, sizeof(numbers), ", exec_bit = %u, unix_uid = %u, unix_gid = %u, unix_mode = %u", exec_bit_,
             unix_permission_.uid, unix_permission_.gid, unix_permission_.mode);
    s += numbers;
    s += ", setting mask (mtime, size, file_hash, acl_hash, mac_hash, share_priv_hash, exec_bit, unix_permission) = (";
    // Shifts from 0x01 to 0x80, eight rounds in the order of the label above: with just mtime and
    // size set it prints (1, 1, 0, 0, 0, 0, 0, 0). An attribute bit added after kUnixPermission
    // needs a new loop bound and label.
    for (uint32_t bit = kMtime; bit <= kUnixPermission; bit <<= 1) {
        if (bit != kMtime) s += ", ";
        s += (set_mask_ & bit) ? "1" : "0";
    }
    s += ")";
    return ustring(s);
}

// ---- Rule ----

ustring Comparator::Rule::ToString() const {
    std::string s = std::string("comare mtime = ") + Bool(PolicyContainsMtime());
    s += std::string(", compare size = ") + Bool(PolicyContainsSize());
    s += std::string(", compare file_hash = ") + Bool(PolicyContainsFileHash());
    s += std::string(", compare acl_hash = ") + Bool(PolicyContainsACLHash());
    s += std::string(", compare mac_hash = ") + Bool(PolicyContainsMacHash());
    s += std::string(", compare share_priv_hash = ") + Bool(PolicyContainsSharePrivHash());
    s += std::string(", compare exet_bit = ") + Bool(PolicyContainsExecBit());
    s += std::string(", compare unix_permission = ") + Bool(PolicyContainsUnixPermission());
    s += std::string(", compare strength = ") + (IsStrengthWeak() ? "weak" : "strong");
    return ustring(s);
}

// ---- RuleTable ----

Comparator::RuleTable::RuleTable() {
    const uint32_t time_size = kMtime | kSize;                                  // 0x03
    const uint32_t size_hash = kSize | kFileHash;                               // 0x06
    const uint32_t event = kMtime | kSize | kFileHash | kMacHash | kExecBit;    // 0x57
    const uint32_t event_loose = kMtime | kSize | kMacHash | kExecBit;          // 0x53
    // All 14 cells are assigned here. A cell forgotten for a new rule type would silently keep the
    // default rule, mtime and size with Strong.
    rules_[MergeLocalToDb][Strict] = Rule(time_size, Strong);
    rules_[MergeLocalToDb][Loose] = Rule(time_size, Strong);
    // Weak lets a hash known on one side alone pass: two files of 10 bytes, one without a hash,
    // count as the same. The Loose rule below never looks at the hash, but it treats a missing
    // size as a difference.
    rules_[MergeLocalToServer][Strict] = Rule(size_hash, Weak);
    rules_[MergeLocalToServer][Loose] = Rule(kSize, Strong);
    rules_[DownloadLocalToEvent][Strict] = Rule(event, Weak);
    // Loose drops the file hash yet is Strong, so for files a missing mtime, size, mac hash or
    // exec bit is a difference here, while the Strict rule lets it pass.
    rules_[DownloadLocalToEvent][Loose] = Rule(event_loose, Strong);
    rules_[DownloadConflict][Strict] = Rule(size_hash, Weak);
    rules_[DownloadConflict][Loose] = Rule(time_size, Weak);
    // Under Strong, two files give 0 only when all five attributes are set on both sides and
    // equal.
    rules_[DownloadEcho][Strict] = Rule(event, Strong);
    rules_[DownloadEcho][Loose] = Rule(event, Strong);
    rules_[RemoveConflict][Strict] = Rule(time_size, Strong);
    rules_[RemoveConflict][Loose] = Rule(time_size, Strong);
    rules_[LocalModified][Strict] = Rule(time_size, Strong);
    rules_[LocalModified][Loose] = Rule(time_size, Strong);
}

const Comparator::RuleTable& Comparator::RuleTable::GetInstanse() {
    // A function-local static is built exactly once, also under concurrent first use.
    static const RuleTable table;
    return table;
}

Comparator::Rule Comparator::RuleTable::Get(RuleType type, UserConfig config) const {
    int t = static_cast<int>(type), c = static_cast<int>(config);
    // The casts to int let this test catch numbers that were forced into the enums. Type 7, one
    // past the last row, gets the default rule instead of a read beyond the table.
    if (t < 0 || t >= kRuleTypeCount || c < 0 || c >= kUserConfigCount) return Rule();
    return rules_[t][c];
}

// ---- Comparator ----

Comparator::Comparator(RuleType type, UserConfig config) { SetPolicy(type, config); }

// Replaces the rule alone. The attributes stay, so the same pair can be compared again under
// another policy.
void Comparator::SetPolicy(RuleType type, UserConfig config) { rule_ = RuleTable::GetInstanse().Get(type, config); }

void Comparator::SetAttribute(const Attribute& first, const Attribute& second) {
    first_ = first;
    second_ = second;
}

bool Comparator::BothSetOr(uint32_t bit) const {
    // Reports presence only. What a missing attribute means is decided in LOFTRA_COMPARE, from the
    // rule's strength.
    return (first_.GetSetMask() & bit) && (second_.GetSetMask() & bit);
}

// When either side lacks the attribute, Weak counts it as equal, Strong as different.
#define LOFTRA_COMPARE(bit, what, equal_expr)                     \
    LF_DEBUG(kComponent, "start to compare " what "\n");         \
    if (!BothSetOr(bit)) return rule_.IsStrengthWeak();           \
    return (equal_expr)

bool Comparator::IsMtimeEqual() const {
    // The macro expands to a log call and two return statements, so it has to be the last thing in
    // the method and cannot sit under an if without braces. Its second argument is joined to the
    // log text and must be a string literal.
    LOFTRA_COMPARE(kMtime, "mtime", first_.GetMtime() == second_.GetMtime());
}

bool Comparator::IsSizeEqual() const {
    LOFTRA_COMPARE(kSize, "file size", first_.GetSize() == second_.GetSize());
}

bool Comparator::IsFileHashEqual() const {
    LOFTRA_COMPARE(kFileHash, "file hash", first_.GetFileHash() == second_.GetFileHash());
}

bool Comparator::IsACLHashEqual() const {
    LOFTRA_COMPARE(kACLHash, "acl hash", first_.GetACLHash() == second_.GetACLHash());
}

bool Comparator::IsMacHashEqual() const {
    LOFTRA_COMPARE(kMacHash, "mac hash", first_.GetMacHash() == second_.GetMacHash());
}

bool Comparator::IsSharePrivHashEqual() const {
    LOFTRA_COMPARE(kSharePrivHash, "share privilege hash", first_.GetSharePrivHash() == second_.GetSharePrivHash());
}

bool Comparator::IsExecBitEqual() const {
    LOFTRA_COMPARE(kExecBit, "execution bit", first_.GetExecBit() == second_.GetExecBit());
}

bool Comparator::IsUnixPermissionEqual() const {
    const Attribute::UnixPermission& a = first_.GetUnixPermission();
    const Attribute::UnixPermission& b = second_.GetUnixPermission();
    // One set bit covers the three numbers together, and a difference in any of them makes the
    // whole permission differ. The caller cannot tell from the result which one it was.
    LOFTRA_COMPARE(kUnixPermission, "unix permission", a.uid == b.uid && a.gid == b.gid && a.mode == b.mode);
}

#undef LOFTRA_COMPARE

// Collects differences without stopping at the first. Take two files under DownloadEcho with sizes
// 10 and 12 and a file hash on one side only, all else set and equal: the result is 0x004 | 0x008
// = 0x00C. Under the Strict DownloadLocalToEvent rule, which is Weak, the missing hash passes and
// 0x004 remains.
uint32_t Comparator::CompareResult() const {
    uint32_t result = 0;
    if (first_.GetFileType() != second_.GetFileType()) {
        // A type difference stands alone: a file against a folder gives exactly 0x001, and no
        // other attribute is compared.
        result = kDiffType;
    } else {
        // The types are equal by now, so testing the first side is enough. Folders skip mtime,
        // size and file hash, so under a rule of mtime and size two folders are the same whatever
        // their times.
        const bool has_content = first_.IsFile() || first_.IsSymbolicLink();
        if (has_content) {
            if (rule_.PolicyContainsMtime() && !IsMtimeEqual()) result |= kDiffMtime;
            if (rule_.PolicyContainsSize() && !IsSizeEqual()) result |= kDiffSize;
            if (rule_.PolicyContainsFileHash() && !IsFileHashEqual()) result |= kDiffFileHash;
        }
        if (rule_.PolicyContainsMacHash() && !IsMacHashEqual()) result |= kDiffMacHash;
        // Links are left out of the ACL, share privilege and exec bit comparisons even when the
        // policy holds them; the mac hash above and the unix permission below apply to links too.
        if (!first_.IsSymbolicLink()) {
            if (rule_.PolicyContainsACLHash() && !IsACLHashEqual()) result |= kDiffACLHash;
            if (rule_.PolicyContainsSharePrivHash() && !IsSharePrivHashEqual()) result |= kDiffSharePrivHash;
            if (rule_.PolicyContainsExecBit() && !IsExecBitEqual()) result |= kDiffExecBit;
        }
        if (rule_.PolicyContainsUnixPermission() && !IsUnixPermissionEqual()) result |= kDiffUnixPermission;
    }
    LF_DEBUG(kComponent, "Compare Result: %d\n", static_cast<int>(result));
    return result;
}

// CompareResult logs just the mask. The values and set masks printed here show whether a bit came
// from unequal values or from an attribute missing under Strong.
void Comparator::Dump() const {
    LF_INFO(kComponent, "<rule> %s\n", rule_.ToString().c_str());
    LF_INFO(kComponent, "<1st attribute> %s\n", first_.ToString().c_str());
    LF_INFO(kComponent, "<2nd attribute> %s\n", second_.ToString().c_str());
}
