// Access-control lists and the level chain: parsing and writing ACL texts,
// and the permission checks with inheritance from parent folders.
#include "ACL_API.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <tuple>

#include "Logger.h"

namespace ACL_API {

namespace {

// Decides whether a user holds the requested permission bits on an object, from a level's ACL text
// or, where it has none, from its unix mode digits. Levels keep their ACLs as text, which is
// parsed into a rule again for each check or edit, so the text is the only state to keep right.
// AddPrivilege has to fill the chain before a check can succeed, because checks use chain
// positions as level numbers. CheckPermission settles one level and turns to the parents just for
// bits left undecided, while IsAccessible repeats it for the folders above.
const char kComponent[] = "acl_debug";

// Reads whitespace-separated decimal numbers from a server-supplied text.
// A token that is not an optional sign followed by 1 to 20 digits ends the
// reading, so a malformed text yields the complete entries before it.
class NumberReader {
public:
    explicit NumberReader(const std::string& text) : text_(text) {}

    // The next number as a 64-bit value with two's-complement wrap-around, so
    // "-1" and "4294967295" read alike once truncated to 32 bits.
    bool Next(uint64_t* value) {
        while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
        if (pos_ >= text_.size()) return false;
        bool negative = false;
        if (text_[pos_] == '-' || text_[pos_] == '+') {
            negative = text_[pos_] == '-';
            ++pos_;
        }
        size_t digits = 0;
        uint64_t v = 0;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            // UINT64_MAX has 20 digits, so a longer run is refused even when it is only leading
            // zeros.
            if (++digits > 20) return Fail();
            uint64_t d = static_cast<uint64_t>(text_[pos_] - '0');
            // Tested before multiplying, since v * 10 + d would wrap silently. With v =
            // 1844674407370955161, a final digit 5 gives exactly UINT64_MAX and passes, while 6
            // lowers the limit to 1844674407370955160 and fails.
            if (v > (UINT64_MAX - d) / 10) return Fail();
            v = v * 10 + d;
            ++pos_;
        }
        if (digits == 0) return Fail();
        // A number must end at whitespace or at the end of the text: "0x0" fails at the x instead
        // of reading as 0.
        if (pos_ < text_.size() && !IsSpace(text_[pos_])) return Fail();
        *value = negative ? (~v + 1) : v;
        return true;
    }

private:
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    bool Fail() {
        // Jumping to the end makes a failure final: later calls find no text left, so reading
        // cannot resume inside a bad token.
        pos_ = text_.size();
        return false;
    }

    // Held by reference, so the string must outlive the reader.
    const std::string& text_;
    size_t pos_ = 0;
};

// One call adds at most 63 characters; anything longer is cut. vsnprintf returns the length it
// wanted rather than the length written, hence the min. An ACL entry of six numbers at full width
// takes 59.
void AppendNumber(std::string* out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void AppendNumber(std::string* out, const char* fmt, ...) {
    char buf[64];
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    if (n > 0) out->append(buf, std::min(static_cast<size_t>(n), sizeof(buf) - 1));
}

bool InGroups(const ACL::UserInfo& user, uint32_t gid) { return user.gids.count(gid) != 0; }

// Whether an entry names this user (step 4 of the permission check).
bool EntryApplies(const ACLRule::Entry& e, const ACL::UserInfo& user, bool is_owner) {
    switch (e.type) {
        case ACLRule::kTypeOwner:
            // The caller works this out from the checked object's uid or gid; the id stored in an
            // owner entry is ignored.
            return is_owner;
        case ACLRule::kTypeEveryone:
            return true;
        case ACLRule::kTypeGroup:
            return InGroups(user, e.id);
        case ACLRule::kTypeUser:
            return e.id == user.uid;
        default:
            return false;
    }
}

bool AllSet(int32_t bits, int32_t requested) { return (bits & requested) == requested; }

// The ACL text standing in for a level that has only a unix mode.
std::string TextFromUnixMode(const ACL::Privilege& p) {
    // The owner becomes a plain user entry because EntryApplies judges owner entries by the
    // checked object's owner, not by this level's. All entries allow, so their bits add up for a
    // user whom several of them name.
    struct {
        const char* cls;
        int32_t type;
        uint32_t id;
    } classes[] = {
        {"owner", ACLRule::kTypeUser, p.uid},
        {"group", ACLRule::kTypeGroup, p.gid},
        {"others", ACLRule::kTypeEveryone, 4294967295u},
    };
    std::string entries;
    int count = 0;
    for (const auto& c : classes) {
        int32_t perm = ACL::mode_to_perm(p.mode, c.cls);
        if (perm == 0) continue;
        ++count;
        AppendNumber(&entries, "%d %u %d %u %d %u ", c.type, c.id, perm,
                     ACLRule::kInheritFile | ACLRule::kInheritDir, 1, 0u);
    }
    std::string text;
    // Flags 0 means the level inherits nothing, which ends the walk in CheckInheritedPermission.
    // Mode 0x755 with uid 1026 and gid 100 gives "1 0 3 1 1026 1535 6 1 0 4 100 117 6 1 0 8
    // 4294967295 117 6 1 0 ".
    AppendNumber(&text, "%d %u %d ", 1, 0u, count);
    return text + entries;
}

}  // namespace

// ---- ACLRule::Entry ----

bool ACLRule::Entry::operator<(const Entry& o) const {
    return std::tie(allow, type, id, permission, inherit, level) <
           std::tie(o.allow, o.type, o.id, o.permission, o.inherit, o.level);
}

bool ACLRule::Entry::operator==(const Entry& o) const {
    return std::tie(allow, type, id, permission, inherit, level) ==
           std::tie(o.allow, o.type, o.id, o.permission, o.inherit, o.level);
}

// ---- ACLRule ----

ACLRule::ACLRule() : version_(-1), flags_(0) {}

void ACLRule::clear() {
    version_ = -1;
    flags_ = 0;
    entries_.clear();
}

int ACLRule::set(const std::string& text) {
    clear();
    NumberReader in(text);
    uint64_t version, flags, count;
    // An incomplete header leaves the rule cleared, with version -1, so get() returns an empty
    // text.
    if (!in.Next(&version) || !in.Next(&flags) || !in.Next(&count)) return 0;
    version_ = static_cast<int32_t>(static_cast<uint32_t>(version));
    flags_ = static_cast<uint32_t>(flags);
    // The count is the server's claim: entries are read while numbers last,
    // never reserved up front.
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t f[6];
        bool complete = true;
        // All six numbers are collected before an entry is built, so a text that breaks off midway
        // never adds a half-filled one.
        for (uint64_t& v : f) {
            if (!in.Next(&v)) {
                complete = false;
                break;
            }
        }
        if (!complete) break;
        Entry e;
        e.type = static_cast<int32_t>(static_cast<uint32_t>(f[0]));
        e.id = static_cast<uint32_t>(f[1]);
        e.permission = static_cast<int32_t>(static_cast<uint32_t>(f[2]));
        e.inherit = static_cast<uint32_t>(f[3]);
        e.allow = static_cast<uint32_t>(f[4]) != 0;
        e.level = static_cast<uint32_t>(f[5]);
        entries_.push_back(e);
    }
    std::sort(entries_.begin(), entries_.end());
    return 0;
}

std::string ACLRule::get() const {
    if (version_ < 0) return std::string();
    // The count is written ahead of the entries and must match those that follow, so the level-0
    // entries are counted first.
    size_t count = 0;
    for (const Entry& e : entries_)
        if (e.level == 0) ++count;
    std::string text;
    AppendNumber(&text, "%d %u %zu ", version_, flags_, count);
    for (const Entry& e : entries_) {
        if (e.level != 0) continue;
        AppendNumber(&text, "%d %u %d %u %d %u ", e.type, e.id, e.permission, e.inherit,
                     e.allow ? 1 : 0, e.level);
    }
    return text;
}

std::string ACLRule::toString() const {
    std::string s = "{";
    for (const Entry& e : entries_) {
        AppendNumber(&s, "{\"Type\": %d, \"ID\": %u, \"Level\": %u, ", e.type, e.id, e.level);
        AppendNumber(&s, "\"Permission\": 0x%x, \"Inherit\": 0x%x, ",
                     static_cast<uint32_t>(e.permission), e.inherit);
        s += e.allow ? "\"Allow\": True}," : "\"Allow\": False},";
    }
    s += "}";
    return s;
}

void ACLRule::addACE(const Entry& entry) {
    entries_.push_back(entry);
    std::sort(entries_.begin(), entries_.end());
}

// The index refers to sorted order, not text order, and entry stays untouched on failure.
int ACLRule::getEntry(size_t index, Entry& entry) const {
    if (index >= entries_.size()) return -1;
    entry = entries_[index];
    return 0;
}

// ---- ACL ----

int32_t ACL::mode_to_perm(uint32_t mode, const std::string& cls) {
    // Each class takes one hex digit, and a name other than "owner" or "group" selects the lowest.
    // Mode 0x642 for "owner" gives digit 6, hence 0x74 | 0x58A = 0x5FE.
    unsigned shift = cls == "owner" ? 8 : cls == "group" ? 4 : 0;
    uint32_t digit = (mode >> shift) & 0x7;
    int32_t perm = 0;
    if (digit & 0x4) perm |= kPermRead;
    if (digit & 0x2) perm |= kPermUnixWrite;
    if (digit & 0x1) perm |= kPermTraverse;
    return perm;
}

void ACL::AddPrivilege(const Privilege& privilege) {
    chain_.push_back(privilege);
    // Checks index the chain by position, so a level number equals its index only if levels run
    // from 0 without gaps or repeats. Records of equal level keep the order they were added in.
    std::stable_sort(chain_.begin(), chain_.end(),
                     [](const Privilege& a, const Privilege& b) { return a.level < b.level; });
}

void ACL::UpdateLevelInfo(int level, const Privilege& privilege) {
    if (privilege.level != level) {
        LF_ERROR(kComponent, "Invalid arg");
        return;
    }
    if (chain_.empty()) {
        LF_INFO(kComponent, "No acl entry");
        return;
    }
    // Matches the stored level number, not the position. The new record carries the same number,
    // so the chain stays sorted; an unknown level changes nothing.
    for (Privilege& p : chain_) {
        if (p.level == level) {
            p = privilege;
            return;
        }
    }
}

void ACL::AddACE(const std::string& path, const ACLRule::Entry& entry) {
    for (Privilege& p : chain_) {
        if (p.path == path && !p.acl.empty()) {
            ACLRule rule;
            rule.set(p.acl);
            rule.addACE(entry);
            // Writing the text back through get() keeps only level-0 entries, so a new entry with
            // another level is not stored.
            p.acl = rule.get();
            return;
        }
    }
}

void ACL::AddACEToRoot(const ACLRule::Entry& entry) {
    if (chain_.empty()) {
        LF_WARNING(kComponent, "Try to add ACE to an empty chain");
        return;
    }
    Privilege& root = chain_.back();
    if (root.acl.empty()) return;
    ACLRule rule;
    rule.set(root.acl);
    rule.addACE(entry);
    root.acl = rule.get();
}

bool ACL::LevelInRange(unsigned int level) const {
    if (level < chain_.size()) return true;
    LF_ERROR(kComponent, "Invalid argument: level_from = %d, acl chain size = %zd",
             static_cast<int>(level), static_cast<ssize_t>(chain_.size()));
    return false;
}

bool ACL::CheckPermission(const UserInfo& user, int32_t requested, unsigned int level) const {
    if (!LevelInRange(level)) return false;
    const Privilege& p = chain_[level];

    // Only the first matching class counts: with mode 0x077 the owner gets nothing, although group
    // and others get everything.
    if (p.acl.empty()) {
        const char* cls = p.uid == user.uid ? "owner" : InGroups(user, p.gid) ? "group" : "other";
        return AllSet(mode_to_perm(p.mode, cls), requested);
    }

    ACLRule rule;
    rule.set(p.acl);
    bool is_owner = rule.isGroupOwner() ? InGroups(user, p.gid) : p.uid == user.uid;

    // Both sets are gathered over all applicable entries before a decision, so the result does not
    // depend on entry order.
    int32_t allowed = 0, denied = 0;
    for (const ACLRule::Entry& e : rule.entries()) {
        if (e.inherit & ACLRule::kInheritOnly) continue;
        if (!EntryApplies(e, user, is_owner)) continue;
        if (e.allow)
            allowed |= e.permission;
        else
            denied |= e.permission;
    }
    // These bits alone do not make an object readable: 0x1820 shares just 0x20 with kPermRead. A
    // denying entry for them still wins, as denied is tested first.
    if (is_owner) allowed |= kPermOwnerImplicit;

    if (denied & requested) return false;
    // Parents are asked only if the rule inherits and some requested bit is neither allowed nor
    // denied here.
    if (rule.hasInheritedACL() && (requested & ~(allowed | denied)) != 0)
        return CheckInheritedPermission(user, requested, allowed, denied, level, is_owner);
    return AllSet(allowed, requested);
}

bool ACL::CheckInheritedPermission(const UserInfo& user, int32_t requested, int32_t allowed,
                                   int32_t denied, unsigned int level, bool is_owner) const {
    // Chosen by the type of the object being checked, not by that of the parent carrying the
    // entry.
    const uint32_t handed_down = chain_[level].is_dir ? ACLRule::kInheritDir : ACLRule::kInheritFile;
    for (size_t k = static_cast<size_t>(level) + 1; k < chain_.size(); ++k) {
        // Parents can fill only undecided bits, so the nearer level wins. It is fixed before the
        // level's entries are read, so a bit both allowed and denied there lands in both sets and
        // the final test refuses it.
        int32_t undecided = requested & ~(allowed | denied);
        if (undecided == 0) break;

        const Privilege& p = chain_[k];
        ACLRule rule;
        rule.set(p.acl.empty() ? TextFromUnixMode(p) : p.acl);

        for (const ACLRule::Entry& e : rule.entries()) {
            if (!(e.inherit & handed_down)) continue;
            // Such entries count only from the immediate parent, at level + 1.
            if (k != static_cast<size_t>(level) + 1 && (e.inherit & ACLRule::kInheritNoPropagate))
                continue;
            if (!EntryApplies(e, user, is_owner)) continue;
            if (e.allow)
                allowed |= e.permission & undecided;
            else
                denied |= e.permission & undecided;
        }
        if (!rule.hasInheritedACL()) break;
    }
    return AllSet(allowed, requested) && (denied & requested) == 0;
}

bool ACL::IsReadable(const UserInfo& user) const {
    if (chain_.empty()) return false;
    return CheckPermission(user, chain_[0].is_dir ? kPermReadDir : kPermRead, 0);
}

bool ACL::IsWritable(const UserInfo& user) const {
    if (chain_.empty()) return false;
    return CheckPermission(user, kPermWrite, 0);
}

bool ACL::IsAccessible(const UserInfo& user, unsigned int level) const {
    if (!LevelInRange(level)) return false;
    const Privilege& object = chain_[level];
    // Either reading or writing is enough, here and for each folder above.
    if (!CheckPermission(user, object.is_dir ? kPermReadDir : kPermRead, level) &&
        !CheckPermission(user, kPermWrite, level)) {
        LF_INFO(kComponent, "Access deny: level = %d, is_dir = %d", static_cast<int>(level),
                object.is_dir ? 1 : 0);
        return false;
    }
    for (size_t k = static_cast<size_t>(level) + 1; k < chain_.size(); ++k) {
        unsigned int kl = static_cast<unsigned int>(k);
        if (!CheckPermission(user, kPermReadDir, kl) && !CheckPermission(user, kPermWrite, kl)) {
            LF_INFO(kComponent, "Access deny: level = %d", static_cast<int>(k));
            return false;
        }
    }
    return true;
}

bool ACL::IsUnixMode(unsigned int level) const {
    if (!LevelInRange(level)) return false;
    // False is also the answer for a level out of range, so it does not prove that an ACL text
    // exists.
    return chain_[level].acl.empty();
}

std::string ACL::ToString() const {
    std::string s = "{";
    for (const Privilege& p : chain_) {
        AppendNumber(&s, "{\"Level\":%d, ", p.level);
        // Path and ACL text are appended directly, because AppendNumber would cut them at 63
        // characters.
        s += "\"Path\":" + p.path + ", ";
        s += p.is_dir ? "\"Type\":Dir, " : "\"Type\":File, ";
        s += "\"ACL\":" + p.acl + ", ";
        AppendNumber(&s, "\"UID\":%u, \"GID\":%u, \"Unix Mode\":0x%x}, ", p.uid, p.gid, p.mode);
    }
    s += "}";
    return s;
}

}  // namespace ACL_API
