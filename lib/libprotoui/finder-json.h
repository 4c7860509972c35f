// Reading relay-service answers defensively: a key that is absent, of the
// wrong type, or inside a value that is not an object reads as absent (null,
// empty text, 0), so no answer can make jsoncpp throw.
#ifndef LOFTRA_FINDER_JSON_H
#define LOFTRA_FINDER_JSON_H

#include <json/json.h>

#include <cstdint>
#include <string>

namespace finderjson {

inline const Json::Value& Member(const Json::Value& object, const char* key)
{
    static const Json::Value kNull;
    if (!object.isObject()) {
        return kNull;
    }
    const Json::Value* found = object.find(key, key + std::char_traits<char>::length(key));
    return found != nullptr ? *found : kNull;
}

inline bool Has(const Json::Value& object, const char* key)
{
    return !Member(object, key).isNull();
}

inline std::string Text(const Json::Value& value)
{
    return value.isString() ? value.asString() : std::string();
}

// Unsigned numbers up to 64 bits, cut to 32; anything else is 0.
inline bool IsNumber(const Json::Value& value)
{
    return value.isUInt64() || value.isUInt();
}

inline uint32_t Number(const Json::Value& value)
{
    return IsNumber(value) ? static_cast<uint32_t>(value.asUInt64()) : 0;
}

}  // namespace finderjson

#endif  // LOFTRA_FINDER_JSON_H
