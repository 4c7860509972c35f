// The attribute comparator: rule table, difference masks by file type and
// strength, and the text forms.
#include <gtest/gtest.h>

#include "FileAttrComparator.h"

namespace {

// Checks which attributes a Comparator compares for a rule type and user config, which differences
// it reports, and how attributes and rules print. Make and Full build the inputs, and the tests
// load them in pairs with SetAttribute before asking for a result. Two kinds of mask appear: a
// policy mask selects attributes, while CompareResult uses the same order one bit higher, because
// its 0x001 means that the file types differ. Policy 0x57 can therefore report at most 0x0AE
// between two files. Apart from the rule table's single instance, each test works on its own
// objects.
typedef Comparator::Attribute Attr;

// Sets nothing but the type. An unset attribute is not the same as one set to zero: an Attribute
// records which values were set, and strong comparison depends on that.
Attr Make(SupportedFileType type) {
    Attr a;
    a.SetFileType(type);
    return a;
}

// Every attribute set, with values that differ between seed 1 and seed 2.
Attr Full(SupportedFileType type, int seed) {
    Attr a = Make(type);
    a.SetMtime(100 + seed);
    a.SetSize(1000 + seed);
    // Any seed other than 1 picks the second string, so seeds 2 and 3 would share their hashes
    // while their times and sizes differ.
    a.SetFileHash(ustring(seed == 1 ? "hash1" : "hash2"));
    a.SetACLHash(ustring(seed == 1 ? "acl1" : "acl2"));
    a.SetMacHash(ustring(seed == 1 ? "mac1" : "mac2"));
    a.SetSharePrivHash(ustring(seed == 1 ? "sp1" : "sp2"));
    a.SetExecBit(seed);
    Attr::UnixPermission p;
    p.uid = 1;
    p.gid = 2;
    // Gives 0601 for seed 1 and 0602 for seed 2. The uid and gid are the same for both, so the
    // mode alone makes the permissions differ.
    p.mode = 0600 + seed;
    a.SetUnixPermission(p);
    return a;
}

// In the DownloadLocalToEvent row, going from Strict to Loose drops bit 0x04, the file hash (0x57
// to 0x53), and also turns the strength from Weak to Strong, so both halves of a row matter.
TEST(ComparatorRuleTable, MatchesTheTable) {
    struct Row {
        Comparator::RuleType type;
        uint32_t strict_mask;
        Comparator::AttrStrength strict_strength;
        uint32_t loose_mask;
        Comparator::AttrStrength loose_strength;
    } rows[] = {
        {Comparator::MergeLocalToDb, 0x03, Comparator::Strong, 0x03, Comparator::Strong},
        {Comparator::MergeLocalToServer, 0x06, Comparator::Weak, 0x02, Comparator::Strong},
        {Comparator::DownloadLocalToEvent, 0x57, Comparator::Weak, 0x53, Comparator::Strong},
        {Comparator::DownloadConflict, 0x06, Comparator::Weak, 0x03, Comparator::Weak},
        {Comparator::DownloadEcho, 0x57, Comparator::Strong, 0x57, Comparator::Strong},
        {Comparator::RemoveConflict, 0x03, Comparator::Strong, 0x03, Comparator::Strong},
        {Comparator::LocalModified, 0x03, Comparator::Strong, 0x03, Comparator::Strong},
    };
    const Comparator::RuleTable& table = Comparator::RuleTable::GetInstanse();
    // Equal addresses show that the table is one shared instance and not a copy per call.
    EXPECT_EQ(&table, &Comparator::RuleTable::GetInstanse());
    for (const Row& r : rows) {
        Comparator::Rule strict = table.Get(r.type, Comparator::Strict);
        Comparator::Rule loose = table.Get(r.type, Comparator::Loose);
        EXPECT_EQ(strict.GetPolicy(), r.strict_mask) << r.type;
        EXPECT_EQ(strict.GetStrength(), r.strict_strength) << r.type;
        EXPECT_EQ(loose.GetPolicy(), r.loose_mask) << r.type;
        EXPECT_EQ(loose.GetStrength(), r.loose_strength) << r.type;
        // A Comparator built from the type and config must carry the same mask as the direct
        // lookup.
        Comparator c(r.type, Comparator::Loose);
        EXPECT_EQ(c.GetRule().GetPolicy(), r.loose_mask);
    }
    // Values outside the table give the default rule rather than garbage.
    Comparator::Rule outside = table.Get(static_cast<Comparator::RuleType>(7), Comparator::Strict);
    // The same mask and strength as a Comparator built without arguments.
    EXPECT_EQ(outside.GetPolicy(), 0x03u);
    EXPECT_FALSE(outside.IsStrengthWeak());
}

// The result is the exact mask expected, so an extra reported bit fails the case just as a missing
// one does.
struct CompareCase {
    const char* what;
    Comparator::RuleType type;
    Comparator::UserConfig config;
    Attr first;
    Attr second;
    uint32_t result;
};

TEST(ComparatorCompare, DifferenceMasks) {
    Attr file_time_only = Make(SUPPORTED_FILE_TYPE_FILE);
    file_time_only.SetMtime(5);
    // Copied after the time was set, so both have time 5 and only the size, 7 against unset, can
    // differ.
    Attr file_time_size = file_time_only;
    file_time_size.SetSize(7);
    // Differs from file_time_size in both values: size 8 against 7, time 6 against 5.
    Attr file_size_8 = Make(SUPPORTED_FILE_TYPE_FILE);
    file_size_8.SetSize(8);
    file_size_8.SetMtime(6);
    // Differs from the seed 1 folder in time, size and hashes but not in the exec bit. Expecting
    // only 0x020 then proves that time, size and file hash are ignored between folders.
    Attr dir_same_exec = Full(SUPPORTED_FILE_TYPE_DIRECTORY, 2);
    dir_same_exec.SetExecBit(1);

    // Strength decides what an unset value means. For size 7 against unset, Strong reports 0x004
    // and Weak reports nothing; Strong even reports values unset on both sides, so two bare files
    // give 0x006. Two attributes of unknown type give 0 under that same strong rule, which shows
    // that their unset time and size are not compared.
    const CompareCase cases[] = {
        {"file against folder", Comparator::DownloadEcho, Comparator::Strict, Full(SUPPORTED_FILE_TYPE_FILE, 1),
         Full(SUPPORTED_FILE_TYPE_DIRECTORY, 1), 0x001},
        {"equal files", Comparator::DownloadEcho, Comparator::Strict, Full(SUPPORTED_FILE_TYPE_FILE, 1),
         Full(SUPPORTED_FILE_TYPE_FILE, 1), 0},
        // 0x57: time, size, hash, Mac hash, exec bit.
        {"different files", Comparator::DownloadEcho, Comparator::Strict, Full(SUPPORTED_FILE_TYPE_FILE, 1),
         Full(SUPPORTED_FILE_TYPE_FILE, 2), 0x002 | 0x004 | 0x008 | 0x020 | 0x080},
        {"two folders: only the Mac hash", Comparator::DownloadEcho, Comparator::Strict,
         Full(SUPPORTED_FILE_TYPE_DIRECTORY, 1), dir_same_exec, 0x020},
        {"two folders: the exec bit counts", Comparator::DownloadEcho, Comparator::Strict,
         Full(SUPPORTED_FILE_TYPE_DIRECTORY, 1), Full(SUPPORTED_FILE_TYPE_DIRECTORY, 2), 0x020 | 0x080},
        {"two links: never the exec bit", Comparator::DownloadEcho, Comparator::Strict,
         Full(SUPPORTED_FILE_TYPE_SYMLINK, 1), Full(SUPPORTED_FILE_TYPE_SYMLINK, 2), 0x002 | 0x004 | 0x008 | 0x020},
        {"strong: set on one side only", Comparator::LocalModified, Comparator::Strict, file_time_only,
         file_time_size, 0x004},
        {"weak: set on one side only", Comparator::DownloadConflict, Comparator::Loose, file_time_only,
         file_time_size, 0},
        {"weak: set on both sides and different", Comparator::DownloadConflict, Comparator::Loose, file_time_size,
         file_size_8, 0x002 | 0x004},
        {"strong: unset on both sides", Comparator::LocalModified, Comparator::Strict,
         Make(SUPPORTED_FILE_TYPE_FILE), Make(SUPPORTED_FILE_TYPE_FILE), 0x002 | 0x004},
        {"unknown types that match", Comparator::LocalModified, Comparator::Strict, Attr(), Attr(), 0},
    };
    for (const CompareCase& c : cases) {
        Comparator comp(c.type, c.config);
        comp.SetAttribute(c.first, c.second);
        EXPECT_EQ(comp.CompareResult(), c.result) << c.what;
    }
}

TEST(ComparatorCompare, DefaultComparesTimeAndSizeStrongly) {
    Comparator c;
    EXPECT_EQ(c.GetRule().GetPolicy(), 0x03u);
    EXPECT_FALSE(c.GetRule().IsStrengthWeak());
    EXPECT_TRUE(c.IsCompareMTime());
    EXPECT_TRUE(c.IsCompareSize());
    EXPECT_FALSE(c.IsCompareFileHash());
    // b is copied before a gets its time, so b has no time and neither has a size. The strong
    // default rule reports both.
    Attr a = Make(SUPPORTED_FILE_TYPE_FILE), b = a;
    a.SetMtime(1);
    c.SetAttribute(a, b);
    EXPECT_EQ(c.CompareResult(), 0x002u | 0x004u);
}

// The single equality tests do not depend on the policy: the default rule selects only time and
// size, yet the hashes, exec bit and permission are answered too.
TEST(ComparatorCompare, EqualityTestsOfEveryAttribute) {
    Comparator c;  // strong
    c.SetAttribute(Full(SUPPORTED_FILE_TYPE_FILE, 1), Full(SUPPORTED_FILE_TYPE_FILE, 2));
    EXPECT_FALSE(c.IsMtimeEqual());
    EXPECT_FALSE(c.IsSizeEqual());
    EXPECT_FALSE(c.IsFileHashEqual());
    EXPECT_FALSE(c.IsACLHashEqual());
    EXPECT_FALSE(c.IsMacHashEqual());
    EXPECT_FALSE(c.IsSharePrivHashEqual());
    EXPECT_FALSE(c.IsExecBitEqual());
    EXPECT_FALSE(c.IsUnixPermissionEqual());
    // Loading a second pair into the same comparator replaces the first, so no earlier difference
    // may linger.
    c.SetAttribute(Full(SUPPORTED_FILE_TYPE_FILE, 1), Full(SUPPORTED_FILE_TYPE_FILE, 1));
    EXPECT_TRUE(c.IsMtimeEqual() && c.IsSizeEqual() && c.IsFileHashEqual() && c.IsACLHashEqual() &&
                c.IsMacHashEqual() && c.IsSharePrivHashEqual() && c.IsExecBitEqual() && c.IsUnixPermissionEqual());

    // Unix permission is uid, gid and mode together.
    Attr a = Full(SUPPORTED_FILE_TYPE_FILE, 1), b = a;
    // p is a local copy, so changing its gid leaves a untouched, and b changes only once p is set
    // on it.
    Attr::UnixPermission p = a.GetUnixPermission();
    p.gid = 99;
    b.SetUnixPermission(p);
    c.SetAttribute(a, b);
    EXPECT_FALSE(c.IsUnixPermissionEqual());
}

TEST(ComparatorText, AttributeAndRule) {
    Attr a = Make(SUPPORTED_FILE_TYPE_DIRECTORY);
    a.SetMtime(7);
    a.SetMacHash(ustring("m"));
    Attr::UnixPermission p;
    p.uid = 1;
    p.gid = 2;
    p.mode = 3;
    a.SetUnixPermission(p);
    // Every value is printed whether set or not; only the closing list tells them apart. Here its
    // first, fifth and eighth places are 1, for mtime, mac_hash and unix_permission.
    EXPECT_STREQ(a.ToString().c_str(),
                 "file_type = dir, mtime = 7, size = 0, file_hash = , acl_hash = , mac_hash = m, "
                 "share_priv_hash = , exec_bit = 0, unix_uid = 1, unix_gid = 2, unix_mode = 3, setting mask "
                 "(mtime, size, file_hash, acl_hash, mac_hash, share_priv_hash, exec_bit, unix_permission) = "
                 "(1, 0, 0, 0, 1, 0, 0, 1)");
    EXPECT_STREQ(Attr().ToString().c_str(),
                 "file_type = unknown, mtime = 0, size = 0, file_hash = , acl_hash = , mac_hash = , "
                 "share_priv_hash = , exec_bit = 0, unix_uid = 0, unix_gid = 0, unix_mode = 0, setting mask "
                 "(mtime, size, file_hash, acl_hash, mac_hash, share_priv_hash, exec_bit, unix_permission) = "
                 "(0, 0, 0, 0, 0, 0, 0, 0)");
    // 0x57 is 0x01, 0x02, 0x04, 0x10 and 0x40 together, which gives the five true entries; the ACL
    // hash, share privilege hash and Unix permission stay false.
    EXPECT_STREQ(Comparator::Rule(0x57, Comparator::Weak).ToString().c_str(),
                 "comare mtime = true, compare size = true, compare file_hash = true, compare acl_hash = false, "
                 "compare mac_hash = true, compare share_priv_hash = false, compare exet_bit = true, compare "
                 "unix_permission = false, compare strength = weak");
    Comparator c(Comparator::DownloadEcho, Comparator::Strict);
    // The output is not checked; the call only has to return.
    c.Dump();
}

}  // namespace
