// Fuzz target: the forms in which a session stores the server's group set
// and super node (config_table), read back the way the download's
// privilege check reads them. The input is a server value, decoded from
// arbitrary bytes, taken as either record:
//  - the super node's text must parse as JSON (as the download parses it)
//    and hold the same value: integers as the same unsigned numbers,
//    strings with the same bytes, arrays and maps member by member; a byte
//    region, which has no JSON form, reads as null; a member whose key
//    names a secret is masked and not compared;
//  - a group set whose elements are all unsigned 32-bit numbers (the only
//    kind that is stored) reads back, count first, as exactly its elements.
#include <cstddef>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>

#include <json/json.h>

#include "Logger.h"
#include "PObject.h"
#include "PStream.h"
#include "UserStanding.h"

namespace {

void Check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

bool Secret(const ustring& key, const PObject& value)
{
    return (value.isString() ? Logger::IsSecretText(key) : Logger::IsSecretKey(key)) && !value.isEmpty();
}

bool SameValue(const PObject& value, const Json::Value& json)
{
    switch (value.type()) {
    case PObject::TYPE_INTEGER:
        return json.isUInt64() && json.asUInt64() == value.asUInt64();
    case PObject::TYPE_STRING:
        return json.isString() && json.asString() == std::string(value.asString().c_str(), value.asString().length());
    case PObject::TYPE_ARRAY: {
        if (!json.isArray() || json.size() != value.asArray().size())
            return false;
        for (Json::ArrayIndex i = 0; i < json.size(); ++i)
            if (!SameValue(value.asArray()[i], json[i]))
                return false;
        return true;
    }
    case PObject::TYPE_MAP: {
        if (!json.isObject() || json.size() != value.asMap().size())
            return false;
        for (const auto& member : value.asMap()) {
            const std::string key(member.first.c_str(), member.first.length());
            if (!json.isMember(key))
                return false;
            if (!Secret(member.first, member.second) && !SameValue(member.second, json[key]))
                return false;
        }
        return true;
    }
    default:
        return json.isNull();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Logger::Destroy();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PStream stream;
    PObject value;
    if (stream.Decode(reinterpret_cast<const char*>(data), size, value) != 0)
        return 0;

    const std::string text = UserStanding::SuperNodeText(value);
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    Json::Value root;
    std::string errors;
    std::istringstream in(text);
    bool parsed = false;
    try {
        parsed = Json::parseFromStream(builder, in, &root, &errors);
    } catch (const Json::Exception&) {
        parsed = false;
    }
    Check(parsed);
    Check(SameValue(value, root));

    bool stored = true;
    std::multiset<unsigned> elements;
    for (const PObject& element : value.asArray()) {
        stored = stored && UserStanding::IsUInt32(element);
        elements.insert(static_cast<unsigned>(element.asUInt64()));
    }
    if (stored) {
        std::istringstream set(UserStanding::GroupSetText(value));
        size_t count = 0;
        Check(static_cast<bool>(set >> count) && count == elements.size());
        std::multiset<unsigned> read;
        for (size_t i = 0; i < count; ++i) {
            unsigned id = 0;
            Check(static_cast<bool>(set >> id));
            read.insert(id);
        }
        Check(read == elements);
    }
    return 0;
}
