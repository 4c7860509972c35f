// Fuzzes the ACL text parser: any text parses, and the canonical form it
// writes reads back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ACL_API.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    ACL_API::ACLRule rule;
    rule.set(text);
    std::string canonical = rule.get();
    ACL_API::ACLRule again;
    again.set(canonical);
    if (again.get() != canonical) std::abort();
    (void)rule.toString();

    // Exercise the checks over a small chain built from the same text.
    ACL_API::ACL acl;
    ACL_API::ACL::Privilege p;
    p.acl = text;
    p.is_dir = size % 2;
    acl.AddPrivilege(p);
    p.level = 1;
    p.acl = canonical;
    acl.AddPrivilege(p);
    ACL_API::ACL::UserInfo user;
    user.uid = size;
    user.gids.insert(static_cast<uint32_t>(size * 7));
    (void)acl.IsAccessible(user, 0);
    (void)acl.IsWritable(user);
    return 0;
}
