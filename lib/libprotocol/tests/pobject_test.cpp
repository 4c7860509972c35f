// PObject: the edge cases of the forgiving access model, deep copies, the
// buffer capacity rule and the exact debug texts.
#include "PObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Copies by pointer and length, so an embedded NUL would not cut the text short; std::string also
// lets gtest compare with literals and print both sides.
std::string Str(const ustring& s) { return std::string(s.c_str(), s.length()); }

// Builds the value by assigning to a null one, so every payload type used here goes through its
// assignment operator. It gives an expression, which lets the case tables below hold binaries,
// maps and arrays inline.
template <typename T>
PObject Of(const T& payload)
{
    PObject v;
    v = payload;
    return v;
}

// The check is EXPECT and not ASSERT because a fatal assertion needs a function that returns void.
// When assign fails, the value is still returned and the calling test goes on.
PObject Buffer(const char* bytes, uint32_t n)
{
    PObject v;
    EXPECT_EQ(v.asBuffer().assign(bytes, n), 0);
    return v;
}

}  // namespace

TEST(PObject, DefaultIsNull)
{
    PObject v;
    EXPECT_TRUE(v.isNull());
    EXPECT_TRUE(v.isEmpty());
    EXPECT_FALSE(v.asBool());
    // Null is neither a container nor a primitive, so a caller cannot treat one test as the
    // negation of the other.
    EXPECT_FALSE(v.isContainer());
    EXPECT_FALSE(v.isPrimitive());
    EXPECT_EQ(Str(v.toString()), "null");
}

TEST(PObject, TypeCodesAndTests)
{
    PObject::binary_type bin;
    PObject::binary_ex_type binex;
    // Only a binary and a binary_ex differ in a way the names do not suggest: type 5 counts as a
    // primitive, type 6 as a container.
    const struct { PObject value; int type; bool container; bool primitive; } cases[] = {
        {PObject(), 0, false, false},
        {Of(PObject::array_type()), 1, true, false},
        {Of(PObject::map_type()), 2, true, false},
        {PObject(7ULL), 3, false, true},
        {PObject("s"), 4, false, true},
        {Of(bin), 5, false, true},
        {Of(binex), 6, true, false},
        {PObject(PObject::buffer_type()), 7, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.type(), c.type);
        EXPECT_EQ(c.value.isContainer(), c.container) << c.type;
        EXPECT_EQ(c.value.isPrimitive(), c.primitive) << c.type;
    }
    // The compile-time codes must equal what type() reports at run time in the table above;
    // renumbering one side alone breaks code that compares the two.
    EXPECT_EQ(PObject::type_trait<ustring>::value, 4);
    EXPECT_EQ(PObject::type_trait<unsigned long long>::value, 3);
    EXPECT_EQ(PObject::type_trait<PObject::binary_type>::value, 5);
    EXPECT_EQ(PObject::type_trait<PObject::binary_ex_type>::value, 6);
    EXPECT_EQ(PObject::type_trait<PObject::buffer_type>::value, 7);
    EXPECT_EQ(PObject::type_trait<PObject::map_type>::value, 2);
    EXPECT_EQ(PObject::type_trait<PObject::array_type>::value, 1);
}

TEST(PObject, EmptinessAndTruth)
{
    PObject zero;
    zero = 0;
    PObject digits("0");
    PObject bin;
    // The accessor is called for its side effect: on a null value it makes an empty binary, whose
    // path is still unset.
    bin.asBinary();
    PObject binWithPath;
    // Setting the path alone, with offset and length untouched, is enough to make the value
    // non-empty and true.
    binWithPath.asBinaryEx().path = "/p";
    // Truth is the negation of emptiness in each row but the first: integer 0 is false and yet not
    // empty, since it does hold a value.
    const struct { const char* name; PObject value; bool empty; bool truth; } cases[] = {
        {"integer 0", zero, false, false},
        {"string \"0\"", digits, false, true},
        {"empty string", PObject(""), true, false},
        {"binary without path", bin, true, false},
        {"binary_ex with path", binWithPath, false, true},
        {"empty buffer", PObject(PObject::buffer_type()), true, false},
        {"buffer of 1", Buffer("x", 1), false, true},
        {"empty map", Of(PObject::map_type()), true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.isEmpty(), c.empty) << c.name;
        EXPECT_EQ(c.value.asBool(), c.truth) << c.name;
    }
    EXPECT_EQ(digits.asUInt64(), 0u);  // digits are not parsed
}

TEST(PObject, IntegerAssignmentAndNarrowing)
{
    PObject v;
    // The int is sign-extended to 64 one bits, and each narrower accessor keeps the low bits: 32
    // of them read 4294967295 unsigned, 16 read 65535, 8 read 255, and all read -1 when signed.
    v = -1;
    EXPECT_EQ(v.asUInt64(), ~0ULL);
    EXPECT_EQ(v.asInt64(), -1);
    EXPECT_EQ(v.asInteger(), -1);
    EXPECT_EQ(v.asUInt32(), 4294967295u);
    EXPECT_EQ(v.asInt32(), -1);
    EXPECT_EQ(v.asUInt16(), 65535);
    EXPECT_EQ(v.asInt16(), -1);
    EXPECT_EQ(v.asUInt8(), 255);
    EXPECT_EQ(v.asInt8(), -1);

    v = 4294967295u;  // unsigned int: zero-extended
    EXPECT_EQ(v.asUInt64(), 4294967295ULL);
    // A bool has no type of its own and is stored as integer 1 or 0; false must therefore stay an
    // integer and not turn into null.
    v = true;
    EXPECT_EQ(v.asUInt64(), 1u);
    v = false;
    EXPECT_TRUE(v.isInteger());
    EXPECT_EQ(v.asUInt64(), 0u);
    v = static_cast<int64_t>(-2);
    EXPECT_EQ(v.asInt64(), -2);
    // Bit 63 is the sign bit of a signed 64-bit integer, so this checks that the full unsigned
    // range is kept.
    v = static_cast<uint64_t>(1) << 63;
    EXPECT_EQ(v.asUInt64(), 1ULL << 63);

    PObject s("text");
    EXPECT_EQ(s.asUInt64(), 0u);
    EXPECT_EQ(s.asInt8(), 0);
}

TEST(PObject, AsStringUsesLow32BitsButToStringPrintsAll)
{
    // For 2^32 + 5 the low 32 bits are 5, which is all asString gives, while toString prints
    // 4294967301. The two agree only below 2^32, as with 42.
    const struct { unsigned long long value; const char* asString; const char* toString; } cases[] = {
        {(1ULL << 32) + 5, "5", "4294967301"},
        {1ULL << 32, "0", "4294967296"},
        {~0ULL, "4294967295", "18446744073709551615"},
        {42, "42", "42"},
    };
    for (const auto& c : cases) {
        PObject v(c.value);
        EXPECT_EQ(Str(v.asString()), c.asString);
        EXPECT_EQ(Str(v.toString()), c.toString);
    }
    EXPECT_EQ(Str(PObject("abc").asString()), "abc");
    // A null and a map give an empty text here, not the "null" and "{}" that toString prints.
    EXPECT_EQ(Str(PObject().asString()), "");
    EXPECT_EQ(Str(Of(PObject::map_type()).asString()), "");
}

TEST(PObject, ConstKeyAccessNeverChangesTheValue)
{
    PObject s("text");
    // The const reference is what selects the const operator[]; calling it on s directly would
    // pick the converting form.
    const PObject& cs = s;
    EXPECT_TRUE(cs["k"].isNull());
    // Comparing addresses shows that the shared null object itself is returned, not a fresh null
    // made for the call.
    EXPECT_EQ(&cs["k"], &PObject::empty_object);
    EXPECT_TRUE(s.isString());
    EXPECT_FALSE(s.hasMember("k"));

    // The non-const form converts the string into a map with a null member.
    s["k"];
    EXPECT_TRUE(s.isMap());
    EXPECT_EQ(s.asMap().size(), 1u);
    // hasMember tells that the key is present, not that it holds something: here it is true for a
    // null member.
    EXPECT_TRUE(s.hasMember("k"));
    EXPECT_TRUE(s["k"].isNull());
}

TEST(PObject, ConstPayloadAccessorsGiveSharedEmpties)
{
    const PObject v(5ULL);
    // A mismatched const accessor hands out a shared object, so the addresses must match. The
    // reference outlives v and is the same for every value of another type.
    EXPECT_EQ(&v.asMap(), &PObject::empty_map.asMap());
    EXPECT_EQ(&v.asArray(), &PObject::empty_array.asArray());
    EXPECT_EQ(&v.asBinary(), &PObject::empty_binary.asBinary());
    EXPECT_EQ(&v.asBinaryEx(), &PObject::empty_binary_ex.asBinaryEx());
    EXPECT_EQ(&v.asBuffer(), &PObject::empty_buffer.asBuffer());
    EXPECT_TRUE(v.isInteger());
    EXPECT_TRUE(PObject::empty_map.isMap());
    EXPECT_TRUE(PObject::empty_buffer.isBuffer());
}

TEST(PObject, NonConstAccessorConverts)
{
    PObject v(9ULL);
    // The reference points at the payload inside v, so it is valid only while v keeps this type.
    PObject::binary_type& b = v.asBinary();
    EXPECT_TRUE(v.isBinary());
    EXPECT_EQ(b.offset, 0u);
    EXPECT_EQ(b.length, 0u);
    EXPECT_TRUE(b.path.empty());
    EXPECT_EQ(v.asUInt64(), 0u);  // the integer is gone
}

TEST(PObject, PositionalAccess)
{
    PObject arr;
    arr.asArray().push_back(PObject("a"));
    arr.asArray().push_back(PObject("b"));
    const PObject& carr = arr;
    // Index 2 is one past the end of two elements: the const form answers null, the non-const form
    // throws, as it has no element to hand out for writing.
    EXPECT_TRUE(carr[2].isNull());
    EXPECT_EQ(Str(carr[1].asString()), "b");
    EXPECT_THROW(arr[2], std::out_of_range);
    try {
        arr[5];
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "out_of_range: PObject::operator[]");
    }

    PObject map;
    // Keys go in as c, a, b to show that positions follow key order and not insertion: a is 0, b
    // is 1 and c is 2.
    map["c"] = 3;
    map["a"] = 1;
    map["b"] = 2;
    const PObject& cmap = map;
    EXPECT_EQ(cmap[static_cast<size_t>(2)].asUInt64(), 3u);  // third-smallest key
    // A plain 0 is also a null pointer constant and could match the string-key overload; the cast
    // settles on the positional one.
    map[static_cast<size_t>(0)] = 10;
    EXPECT_EQ(map["a"].asUInt64(), 10u);
    EXPECT_THROW(map[3], std::out_of_range);

    PObject s("x");
    EXPECT_TRUE(static_cast<const PObject&>(s)[static_cast<size_t>(0)].isNull());
    // Unlike access by key, access by position never turns a string into a container: it throws
    // and leaves the text in place.
    EXPECT_THROW(s[static_cast<size_t>(0)], std::out_of_range);
    EXPECT_TRUE(s.isString());
}

TEST(PObject, DeepCopyIsIndependent)
{
    PObject src;
    src["list"].asArray().push_back(PObject("one"));
    src["nested"]["n"] = 1;
    src["buf"] = Buffer("abc", 3).asBuffer();
    PObject copy(src);
    copy["list"].asArray().push_back(PObject("two"));
    copy["nested"]["n"] = 2;
    // Writes through the copy's raw data pointer; if the copy had taken over the pointer alone,
    // the source would now start with 'X' too.
    copy["buf"].asBuffer().data[0] = 'X';

    EXPECT_EQ(src["list"].asArray().size(), 1u);
    EXPECT_EQ(src["nested"]["n"].asUInt64(), 1u);
    EXPECT_EQ(src["buf"].asBuffer().data[0], 'a');
    EXPECT_NE(src["buf"].asBuffer().data, copy["buf"].asBuffer().data);

    // Covers copy assignment, which is a separate path from the copy constructor used above.
    PObject assigned;
    assigned = src;
    EXPECT_EQ(Str(assigned.toString()), Str(src.toString()));
}

TEST(PObject, SelfAssignmentAndAssignmentFromOwnMember)
{
    PObject v;
    v["a"] = 1;
    v["b"]["inner"] = "x";
    const std::string before = Str(v.toString());
    PObject& alias = v;
    // Source and target are one object: releasing the old payload before copying would destroy
    // what is to be copied.
    v = alias;
    EXPECT_EQ(Str(v.toString()), before);

    // The source lives inside the target, so the assignment must secure the member before it drops
    // the map that owns it.
    v = v["b"];
    EXPECT_EQ(Str(v.toString()), "{\"inner\": \"x\"}");

    PObject arr;
    arr.asArray().push_back(PObject("kept"));
    arr = arr[static_cast<size_t>(0)];
    EXPECT_EQ(Str(arr.toString()), "\"kept\"");

    PObject m;
    m["k"]["z"] = 1;
    // The same hazard for a move: the map holding "k" may go only after the member's payload has
    // been taken out.
    m = std::move(m["k"]);
    EXPECT_EQ(Str(m.toString()), "{\"z\": 1}");
}

TEST(PObject, MapsOrderKeysByBytes)
{
    PObject v;
    v["b"] = 1;
    v["_a"] = 2;
    v["A"] = 3;
    std::string order;
    for (const auto& m : v.asMap()) {
        order += Str(m.first) + ",";
    }
    // Byte order puts 'A' (0x41) before '_' (0x5F) before 'b' (0x62), so upper case sorts ahead of
    // the underscore and lower case after it.
    EXPECT_EQ(order, "A,_a,b,");
    EXPECT_EQ(Str(v.toString()), "{\"A\": 3, \"_a\": 2, \"b\": 1}");
}

TEST(PObject, SwapAndClear)
{
    PObject a("x");
    PObject b(4ULL);
    a.swap(b);
    EXPECT_EQ(a.asUInt64(), 4u);
    EXPECT_EQ(Str(b.asString()), "x");
    // Clearing a value drops its type as well and leaves null, whereas clearing a buffer keeps its
    // block.
    a.clear();
    EXPECT_TRUE(a.isNull());
}

TEST(PObject, BufferCapacityRule)
{
    char hundred[100];
    std::memset(hundred, 'h', sizeof(hundred));
    char sixty[60];
    std::memset(sixty, 's', sizeof(sixty));

    PObject::buffer_type buf;
    ASSERT_EQ(buf.assign(hundred, 100), 0);
    EXPECT_EQ(buf.capacity, 100u);

    // 60 >= 100/2: the block stays, the tail beyond size is zero.
    ASSERT_EQ(buf.assign(sixty, 60), 0);
    EXPECT_EQ(buf.capacity, 100u);
    EXPECT_EQ(buf.size, 60u);
    EXPECT_EQ(std::memcmp(buf.data, sixty, 60), 0);
    // Bytes 60 to 99 held 'h' from the first assign; the loop proves that they were wiped and not
    // merely left out of size.
    for (uint32_t i = 60; i < 100; ++i) {
        ASSERT_EQ(buf.data[i], 0) << i;
    }

    // 40 < 100/2: reallocated to exactly 40.
    ASSERT_EQ(buf.assign(hundred, 40), 0);
    EXPECT_EQ(buf.capacity, 40u);
    EXPECT_EQ(buf.size, 40u);

    // Assigning bytes from inside the buffer itself.
    ASSERT_EQ(buf.assign(buf.data + 10, 25), 0);
    // Since 25 >= 40/2 the block stays, so bytes 10 to 34 are copied onto 0 to 24. The ranges
    // overlap, and the copy must allow for that.
    EXPECT_EQ(buf.size, 25u);
    EXPECT_EQ(buf.data[0], 'h');

    // realloc_data sets the capacity exactly, without the half rule of assign: down to 10, which
    // cuts the 25 bytes, then up to 30 with the new bytes zeroed.
    ASSERT_EQ(buf.realloc_data(10), 0);
    EXPECT_EQ(buf.capacity, 10u);
    EXPECT_EQ(buf.size, 10u);  // cut to the capacity
    ASSERT_EQ(buf.realloc_data(30), 0);
    EXPECT_EQ(buf.capacity, 30u);
    EXPECT_EQ(buf.data[29], 0);

    buf.clear();
    EXPECT_EQ(buf.size, 0u);
    EXPECT_EQ(buf.capacity, 30u);
    EXPECT_TRUE(buf.empty());

    // A null pointer is accepted with length 0, and as 0 < 30/2 the block is given up, which
    // clear() did not do.
    ASSERT_EQ(buf.assign(nullptr, 0), 0);
    EXPECT_EQ(buf.capacity, 0u);

    // The value's copy holds exactly `size` bytes.
    PObject::buffer_type big;
    ASSERT_EQ(big.assign(hundred, 100), 0);
    ASSERT_EQ(big.assign(sixty, 60), 0);
    PObject v(big);
    EXPECT_EQ(v.asBuffer().size, 60u);
    EXPECT_EQ(v.asBuffer().capacity, 60u);
}

TEST(PObject, DebugTexts)
{
    PObject::binary_type bin;
    bin.offset = 1;
    bin.length = 2;
    bin.path = "/a b";
    PObject::binary_ex_type ex;
    ex.path = "/p";
    ex.offset = 3;
    ex.length = 4;
    ex.hash_algo = "md5";
    ex.send_hash = "s";
    ex.recv_hash = "r";
    PObject map;
    map["a"] = 5;
    map["b"] = "x";
    PObject arr;
    arr.asArray().push_back(PObject(1ULL));
    arr.asArray().push_back(PObject());
    // The inner quote is printed unescaped in the expected text, so this output is for reading and
    // cannot be parsed back as JSON.
    arr.asArray().push_back(PObject("q\"uote"));
    PObject nested;
    nested["m"] = map;
    nested["l"] = arr;
    // Naming a new key creates a null member, which the accessor then turns into an empty array;
    // the next line does the same for a map.
    nested["e"].asArray();
    nested["f"].asMap();

    // Members print in key order, so "nested" gives e, f, l, m although m was set first. A buffer
    // shows its length and none of its bytes.
    const struct { PObject value; const char* text; } cases[] = {
        {PObject(), "null"},
        {map, "{\"a\": 5, \"b\": \"x\"}"},
        {arr, "[1, null, \"q\"uote\"]"},
        {Of(PObject::array_type()), "[]"},
        {Of(PObject::map_type()), "{}"},
        {Of(bin), "{offset: 1, length: 2, path: \"/a b\"}"},
        {Of(ex),
         "{offset: 3, length: 4, path: \"/p\", send_hash: \"s\", recv_hash: \"r\", hash_algo: \"md5\"}"},
        {Buffer("abc", 3), "{data_length: 3, }"},
        {nested, "{\"e\": [], \"f\": {}, \"l\": [1, null, \"q\"uote\"], \"m\": {\"a\": 5, \"b\": \"x\"}}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Str(c.value.toString()), c.text);
    }
}

TEST(PObject, DebugTextMasksSecrets)
{
    PObject req;
    req["password"] = "hunter2";
    req["session"] = "s3cr3t";
    // A password one level down checks that masking also reaches nested maps.
    req["proxy"]["password"] = "pw";
    req["user"] = "alice";
    req["token"] = "";
    const std::string text = Str(req.toString());
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos);
    // The quotes are part of the search, so only the value itself can match and not a run of
    // letters elsewhere in the text.
    EXPECT_EQ(text.find("\"pw\""), std::string::npos);
    EXPECT_NE(text.find("\"user\": \"alice\""), std::string::npos);
    // An empty secret still prints as "", so a log reader can tell that no token was set.
    EXPECT_NE(text.find("\"token\": \"\""), std::string::npos);
}
