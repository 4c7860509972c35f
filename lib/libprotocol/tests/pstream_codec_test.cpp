// Stream encoding over memory: the exact byte vectors, integer widths, key
// handling, merging into preset targets, the decoder's limits and refusals,
// the key history, and file bodies (binary, binary_ex) into local files.
#include "PStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/ProtoTestUtil.h"

using prototest::FromHex;
using prototest::Hex;
using prototest::Str;

namespace {

// Runs the encoder on a fresh stream, so no setting or history carries over between calls. The
// bytes are returned even when a failure code is expected, which lets a test check how much was
// written before the encoder gave up.
std::string Encode(const PObject& value, int expected = 0)
{
    PStream stream;
    std::string out;
    EXPECT_EQ(stream.Encode(value, out), expected);
    return out;
}

// Decodes into the caller's target, which may be preset, since decoding merges into it. Pass a
// stream when the test needs its settings, such as a receive folder or a digest algorithm;
// otherwise a fresh one is used for this call alone.
int Decode(const std::string& bytes, PObject& target, PStream* stream = nullptr)
{
    PStream local;
    PStream& s = stream != nullptr ? *stream : local;
    size_t used = 0;
    int rc = s.Decode(bytes.data(), bytes.size(), target, &used);
    // A successful decode must use up the input exactly, so a decoder that stops early and leaves
    // bytes over fails here even though it returned 0. After a failure the count is not looked at.
    if (rc == 0) {
        EXPECT_EQ(used, bytes.size());
    }
    return rc;
}

// Goes through PObject's assignment for the payload's own type, so an empty array, an empty map or
// a binary_ex can be written as one expression in a table row.
template <typename T>
PObject Of(const T& payload)
{
    PObject v;
    v = payload;
    return v;
}

// Serves both directions. For sending, offset and length pick the region of the file to read; for
// receiving, offset is where storing starts and the tests pass length 0, because the incoming
// header carries the real one.
PObject Binary(const std::string& path, unsigned long long offset, unsigned long long length)
{
    PObject v;
    PObject::binary_type& b = v.asBinary();
    b.path = ustring(path);
    b.offset = offset;
    b.length = length;
    return v;
}

}  // namespace

TEST(PStreamCodec, ExactVectors)
{
    PObject map;
    map["_x"] = 1;
    PObject buffer;
    buffer.asBuffer().assign("\x01\x02", 2);
    PObject nested;
    nested["a"].asArray().push_back(PObject("b"));
    // Type tags come first and 0x40 closes a container. A string has a two-byte length, a buffer a
    // four-byte one, both high byte first. The integer 300 is tag 01, width 02, then 01 2C (1 *
    // 256 + 44). In the "map _x" row the key goes out as plain "x" (78), followed by 01 01 01 for
    // the value 1.
    const struct { const char* name; PObject value; const char* hex; } cases[] = {
        {"null", PObject(), "00 00"},
        {"integer 300", PObject(300ULL), "01 02 01 2C"},
        {"string ab", PObject("ab"), "10 00 02 61 62"},
        {"map _x", map, "42 10 00 01 78 01 01 01 40"},
        {"empty array", Of(PObject::array_type()), "41 40"},
        {"empty map", Of(PObject::map_type()), "42 40"},
        {"empty string", PObject(""), "10 00 00"},
        {"buffer", buffer, "20 00 00 00 02 01 02"},
        {"nested", nested, "42 10 00 01 61 41 10 00 01 62 40 40"},
    };
    for (const auto& c : cases) {
        const std::string bytes = Encode(c.value);
        EXPECT_EQ(Hex(bytes), c.hex) << c.name;
        PObject back;
        ASSERT_EQ(Decode(bytes, back), 0) << c.name;
        if (std::string(c.name) != "map _x") {  // the underscore is not restored
            EXPECT_EQ(Str(back.toString()), Str(c.value.toString())) << c.name;
        }
    }
}

// The writer picks the smallest of the widths 1, 2, 4 and 8 that holds the value, so 65535 takes
// two bytes and 65536 takes four. The rows sit on both sides of each step.
TEST(PStreamCodec, IntegerWidths)
{
    const struct { unsigned long long value; int width; } cases[] = {
        {0, 1}, {255, 1}, {256, 2}, {65535, 2}, {65536, 4}, {0xFFFFFFFFULL, 4}, {1ULL << 32, 8}, {~0ULL, 8},
    };
    for (const auto& c : cases) {
        const std::string bytes = Encode(PObject(c.value));
        // Two bytes come before the number, the tag and the width. The size is asserted first
        // because the next line reads bytes[1].
        ASSERT_EQ(bytes.size(), 2u + c.width) << c.value;
        EXPECT_EQ(static_cast<int>(bytes[1]), c.width) << c.value;
        PObject back;
        ASSERT_EQ(Decode(bytes, back), 0);
        EXPECT_EQ(back.asUInt64(), c.value);
    }
    // The reader takes any width from 0 to 8.
    const struct { const char* hex; unsigned long long value; } reads[] = {
        {"01 00", 0},
        {"01 03 01 02 03", 0x010203},
        {"01 08 00 00 00 00 00 00 01 00", 256},
        {"01 05 FF FF FF FF FF", 0xFFFFFFFFFFULL},
    };
    for (const auto& r : reads) {
        // The target starts as a string, so the check also shows that a received integer replaces
        // a value of another type. Width 0 carries no number bytes at all and reads as 0.
        PObject back("not an integer");
        ASSERT_EQ(Decode(FromHex(r.hex), back), 0) << r.hex;
        EXPECT_TRUE(back.isInteger());
        EXPECT_EQ(back.asUInt64(), r.value) << r.hex;
    }
}

// The underscore is dropped by the writer and the reader does not put it back: "_action" arrives
// as "action" and "__x" as "_x". A handler on the receiving side has to look for the shortened
// names.
TEST(PStreamCodec, KeysLoseOneLeadingUnderscore)
{
    PObject request;
    request["_action"] = "list";
    request["__x"] = 1;
    request["node_id"] = 2;
    request["Z"] = 3;
    PObject back;
    ASSERT_EQ(Decode(Encode(request), back), 0);
    std::string keys;
    for (const auto& m : back.asMap()) {
        keys += Str(m.first) + " ";
    }
    // Members come out in byte order, where 'Z' (5A) sorts before '_' (5F) and '_' before the
    // lower-case letters (from 61).
    EXPECT_EQ(keys, "Z _x action node_id ");
    // "_action" is written before the lower-case keys: the stored order.
    const std::string bytes = Encode(request);
    EXPECT_LT(bytes.find("action"), bytes.find("node_id"));
    EXPECT_LT(bytes.find("_x"), bytes.find("action"));
}

// The merge rule depends on the type: a map keeps members the message does not mention, at nested
// levels too, an array gets the received elements appended, and a value of a different type is
// replaced. Code that reuses a target must expect leftovers from its earlier content.
TEST(PStreamCodec, ReceivingMergesIntoThePresetTarget)
{
    PObject incoming;
    incoming["a"] = 1;
    incoming["nested"]["new"] = "n";
    PObject target;
    target["b"] = 2;
    target["nested"]["old"] = "o";
    ASSERT_EQ(Decode(Encode(incoming), target), 0);
    EXPECT_EQ(Str(target.toString()), "{\"a\": 1, \"b\": 2, \"nested\": {\"new\": \"n\", \"old\": \"o\"}}");

    PObject two;
    two.asArray().resize(2);
    PObject three;
    three.asArray().resize(3);
    ASSERT_EQ(Decode(Encode(two), three), 0);
    // The two received elements are added to the three already there; they do not overwrite the
    // first two.
    EXPECT_EQ(three.asArray().size(), 5u);

    PObject replaced;
    replaced["k"] = 1;
    ASSERT_EQ(Decode(Encode(PObject("s")), replaced), 0);
    EXPECT_EQ(Str(replaced.toString()), "\"s\"");

    // A key that arrives twice is decoded twice into the same member.
    PObject twice;
    // The input is a map (42) that holds key "k" (10 00 01 6B) twice, first with the array [null]
    // (41 00 00 40), then with [7] (41 01 01 07 40). The second array is appended to the first, so
    // the result has both elements.
    ASSERT_EQ(Decode(FromHex("42 10 00 01 6B 41 00 00 40 10 00 01 6B 41 01 01 07 40 40"), twice), 0);
    EXPECT_EQ(Str(twice.toString()), "{\"k\": [null, 7]}");

    // A received buffer keeps the target's block when the capacity rule says so.
    PObject buf;
    buf.asBuffer().assign(std::string(100, 'x').data(), 100);
    PObject sixty;
    sixty.asBuffer().assign(std::string(60, 'y').data(), 60);
    // Of a 100-byte block, 60 received bytes reuse the block and leave its capacity at 100, while
    // the 40 bytes further down replace it with one of exactly 40. The switch lies somewhere
    // between these two sizes.
    ASSERT_EQ(Decode(Encode(sixty), buf), 0);
    EXPECT_EQ(buf.asBuffer().size, 60u);
    EXPECT_EQ(buf.asBuffer().capacity, 100u);
    // The old content had 'x' at this index, so the zero must have been written by the decoder: it
    // ends the content with a zero byte in a reused block too, just past size.
    EXPECT_EQ(buf.asBuffer().data[60], 0);
    PObject forty;
    forty.asBuffer().assign(std::string(40, 'z').data(), 40);
    ASSERT_EQ(Decode(Encode(forty), buf), 0);
    EXPECT_EQ(buf.asBuffer().capacity, 40u);
    EXPECT_EQ(std::string(buf.asBuffer().data, 40), std::string(40, 'z'));
}

TEST(PStreamCodec, RefusedInput)
{
    // Two codes are kept apart: -5 for bytes that break the format and -2 for input that ends too
    // soon. The rows with an oversized buffer or width 255 carry no body, so getting -5 instead of
    // -2 shows that the length is judged before any of the body is read.
    const struct { const char* name; const char* hex; int rc; } cases[] = {
        {"null with body 1", "00 01", -5},
        {"end tag at top", "40", -5},
        {"unknown tag", "99", -5},
        {"integer width 9", "01 09 00 00 00 00 00 00 00 00 00", -5},
        {"integer width 255", "01 FF", -5},
        {"map key not a string", "42 01 01 05 40", -5},
        {"binary_ex key not a string", "43 00 00 40", -5},
        {"buffer over the limit", "20 FF FF FF FF", -5},
        {"buffer just over the limit", "20 10 00 00 01", -5},
        // Cut at the zero byte, a text would be another one ("a" here).
        {"string holding a zero byte", "10 00 03 61 00 62", -5},
        {"map key holding a zero byte", "42 10 00 03 61 00 62 01 01 05 40", -5},
        {"empty input", "", -2},
        {"truncated string", "10 00 05 61", -2},
        {"truncated buffer", "20 00 00 00 04 01", -2},
        {"unterminated array", "41 00 00", -2},
        {"unterminated map", "42 10 00 01 61 00 00", -2},
    };
    prototest::CapturedLog log("stream");
    for (const auto& c : cases) {
        PObject target("kept");
        EXPECT_EQ(Decode(FromHex(c.hex), target), c.rc) << c.name;
    }
    const std::string text = log.text();
    // These messages come from the rows "null with body 1", "map key not a string" (tag 1, an
    // integer) and "binary_ex key not a string" (tag 0, a null). The log collects the whole table,
    // so the checks can wait until after the loop.
    EXPECT_NE(text.find("): expect length 0, but we've got 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("): PStream: expect string, but get tag 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("): PStream: expect string, but get tag 0\n"), std::string::npos) << text;
    // Refused before anything is decoded: the target is unchanged.
    for (const char* hex : {"00 01", "40", "99"}) {
        PObject target("kept");
        Decode(FromHex(hex), target);
        EXPECT_EQ(Str(target.toString()), "\"kept\"") << hex;
    }
}

TEST(PStreamCodec, NestingLimit)
{
    // Builds the given number of arrays inside each other around one null: nested(2) is 41 41 00
    // 00 40 40. The bytes are well formed at any depth, so a refusal can only come from the limit.
    auto nested = [](int levels) {
        std::string bytes(levels, '\x41');
        bytes += std::string(2, '\0');
        bytes += std::string(levels, '\x40');
        return bytes;
    };
    PObject target;
    // The limit is inclusive: exactly kMaxDepth levels decode, and one more is refused as
    // malformed.
    EXPECT_EQ(Decode(nested(PStream::kMaxDepth), target), 0);
    PObject deeper;
    EXPECT_EQ(Decode(nested(PStream::kMaxDepth + 1), deeper), -5);
    // Far deeper than any stack would take without the limit.
    PObject hostile;
    EXPECT_EQ(Decode(nested(200000), hostile), -5);
}

// Cuts one message at every possible length, from 0 to one byte short of whole. Each cut must give
// -2, never success and never -5, wherever it falls: in a tag, a length, a key, a body or just
// before an end tag.
TEST(PStreamCodec, EveryTruncationFailsCleanly)
{
    PObject value;
    value["list"].asArray().push_back(PObject(70000ULL));
    value["list"].asArray().push_back(PObject("text"));
    value["map"]["_k"] = Of(PObject::map_type());
    value["buf"].asBuffer().assign("abc", 3);
    value["n"] = PObject();
    const std::string bytes = Encode(value);
    for (size_t n = 0; n < bytes.size(); ++n) {
        // A new target for each length, since a failed decode may already have filled in part of
        // it and the next round would merge into that.
        PObject target;
        PStream stream;
        EXPECT_EQ(stream.Decode(bytes.data(), n, target), -2) << n;
        // The key path kept for error messages must be empty again after a failure as well, or the
        // next use of the stream would report a wrong path.
        EXPECT_EQ(Str(stream.GetHistory()), "");
    }
}

// A string's length field has two bytes, so 65535 is the longest that can be sent. One byte more
// has to be an error: 65536 would wrap to a length of 0 and the reader would take the text for
// further tags.
TEST(PStreamCodec, OverlongStringIsRefused)
{
    std::string text(65536, 'a');
    // For a plain string the refusal comes before anything is written, not even its tag. For the
    // key below only the return code is checked.
    EXPECT_EQ(Encode(PObject(ustring(text)), -1), "");
    PObject key;
    key[ustring(text)] = 1;
    Encode(key, -1);
    std::string fits(65535, 'b');
    PObject back;
    ASSERT_EQ(Decode(Encode(PObject(ustring(fits))), back), 0);
    EXPECT_EQ(back.asString().length(), 65535u);
}

// Uses the stream directly instead of the helper, because its history and status are examined
// after the failed call.
TEST(PStreamCodec, FailingMemberIsNamedAndHistoryCleared)
{
    prototest::CapturedLog log("stream");
    PObject value;
    value["file"]["binary"] = Binary("/nonexistent/loftra/file", 0, 4);
    PStream stream;
    std::string out;
    EXPECT_EQ(stream.Encode(value, out), -1);
    EXPECT_EQ(Str(stream.GetHistory()), "");
    // The member path, with its keys joined by dots, reaches the log although GetHistory is
    // already empty when the call returns, so the log is the place to find which member failed.
    EXPECT_NE(log.text().find("Error stack: file.binary"), std::string::npos) << log.text();
    ustring path;
    // Both counters start at 1 so that the zeros below prove GetStatus wrote them.
    unsigned long long done = 1;
    unsigned long long total = 1;
    stream.GetStatus(path, done, total);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(total, 0u);
}

TEST(PStreamCodec, DebugTraceRedactsSecretsAndCapsIndent)
{
    // Captures the trace of the encode and of the decode below, so a secret printed by either side
    // is found.
    prototest::CapturedLog log("stream");
    PObject value;
    // Secrets under the names requests and settings give them; each value is
    // unique so that the trace can be searched for it.
    const char* const secret_keys[] = {"password", "_resume_token", "otp", "otp_code", "passphrase", "pwd",
                                       "api_key", "proxy_pass", "session", "sid", "X-AuthToken", "PrivateKey",
                                       "newPassword"};
    for (const char* key : secret_keys) {
        value[key] = ustring((std::string("secret-of-") + key).c_str());
    }
    value["user"] = "alice";
    // Redaction covers everything under a secret key. The inner name "user" is harmless, as the
    // visible "alice" shows, yet the value here must not appear.
    value["proxy_credentials"]["user"] = "proxy-user-x";  // below a secret key
    // Names that only speak about a secret, and the number of a backup session.
    value["key_count"] = 424242ULL;
    value["auth_type"] = 515151ULL;
    value["session_id"] = 918273645ULL;
    // Walks down through "deep" and then thirteen maps named "d", which puts "bottom" fourteen
    // levels below the top.
    PObject* deep = &value["deep"];
    for (int i = 0; i < 13; ++i) {
        deep = &(*deep)["d"];
    }
    *deep = "bottom";
    const std::string bytes = Encode(value);
    PObject back;
    ASSERT_EQ(Decode(bytes, back), 0);
    // Only the trace is redacted; the decoded object still holds the real value.
    EXPECT_EQ(Str(back["password"].asString()), "secret-of-password");
    const std::string text = log.text();
    for (const char* key : secret_keys) {
        EXPECT_EQ(text.find(std::string("secret-of-") + key), std::string::npos) << key << "\n" << text;
    }
    EXPECT_NE(text.find("<redacted>"), std::string::npos);
    EXPECT_EQ(text.find("proxy-user-x"), std::string::npos);
    EXPECT_NE(text.find("\"alice\""), std::string::npos);
    EXPECT_NE(text.find("424242"), std::string::npos);
    EXPECT_NE(text.find("515151"), std::string::npos);
    EXPECT_NE(text.find("918273645"), std::string::npos);
    // Nested 14 levels: the indent stops at 22 blanks.
    // (The log prefix itself ends with ": ".)
    EXPECT_NE(text.find(":" + std::string(1 + 22, ' ') + "\"bottom\""), std::string::npos);
    // One blank belongs to the log prefix and 22 to the indent, so 24 blanks in front of the value
    // would mean that the indent kept growing past its cap.
    EXPECT_EQ(text.find(std::string(1 + 23, ' ') + "\"bottom\""), std::string::npos);
}

TEST(PStreamCodec, VersionTagsAndSkip)
{
    // minor and patch start at 9, so a part that GetVersion left unset would spoil the sum.
    // Version 1.0.0 gives 1 * 100 + 0 * 10 + 0 = 100.
    int major = 0, minor = 9, patch = 9;
    PStream::GetVersion(major, minor, patch);
    EXPECT_EQ(major * 100 + minor * 10 + patch, 100);
    // These are the byte values both ends of a connection exchange, the same ones the exact
    // vectors contain, so changing one breaks the exchange with a peer built before the change.
    EXPECT_EQ(PStream::GetTag<ustring>(), 0x10);
    EXPECT_EQ(PStream::GetTag<unsigned long long>(), 0x01);
    EXPECT_EQ(PStream::GetTag<PObject::binary_type>(), 0x30);
    EXPECT_EQ(PStream::GetTag<PObject::binary_ex_type>(), 0x43);
    EXPECT_EQ(PStream::GetTag<PObject::buffer_type>(), 0x20);
    EXPECT_EQ(PStream::GetTag<PObject::map_type>(), 0x42);
    EXPECT_EQ(PStream::GetTag<PObject::array_type>(), 0x41);
    // GetType is a separate numbering from the tags: a buffer is type 7 but travels under tag
    // 0x20.
    EXPECT_EQ(PStream::GetType<PObject::buffer_type>(), 7);
}

// ---- file bodies -------------------------------------------------------------

TEST(PStreamCodec, BinaryRegionIntoPresetFileAndOffset)
{
    prototest::TempDir dir;
    const std::string src = dir.file("src");
    const std::string content = prototest::Pattern(5000);
    prototest::WriteFile(src, content);
    const std::string bytes = Encode(Binary(src, 1000, 300));
    // The header is nine bytes, the tag 30 and an eight-byte length with the high byte first; 300
    // is 01 2C. The sender's offset of 1000 is not in the message, so the receiver decides alone
    // where the bytes go.
    ASSERT_EQ(bytes.size(), 9u + 300);
    EXPECT_EQ(Hex(bytes.substr(0, 9)), "30 00 00 00 00 00 00 01 2C");
    EXPECT_EQ(bytes.substr(9), content.substr(1000, 300));

    const std::string dst = dir.file("dst");
    prototest::WriteFile(dst, std::string(1000, 'k'));
    PObject target = Binary(dst, 100, 0);
    prototest::CapturedLog log("stream");
    ASSERT_EQ(Decode(bytes, target), 0);
    EXPECT_NE(log.text().find("): store binary to " + dst + ", offset 100\n"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("): binary has been stored at '" + dst + "' with length 400\n"), std::string::npos);
    // After storing, offset and length both hold the end position in the file, 100 + 300 = 400.
    // With a preset offset, length is therefore not the number of bytes received.
    EXPECT_EQ(target.asBinary().offset, 400u);
    EXPECT_EQ(target.asBinary().length, 400u);
    const std::string stored = prototest::ReadFile(dst);
    ASSERT_EQ(stored.size(), 1000u);  // not truncated, bytes beyond untouched
    EXPECT_EQ(stored.substr(0, 100), std::string(100, 'k'));
    EXPECT_EQ(stored.substr(100, 300), content.substr(1000, 300));
    EXPECT_EQ(stored.substr(400), std::string(600, 'k'));
}

// An empty region with no file (metadata with nothing to pack) encodes as
// the empty region of an empty file does; a named file that is missing
// still fails, even for zero bytes.
TEST(PStreamCodec, EmptyRegionNeedsNoFile)
{
    prototest::TempDir dir;
    prototest::WriteFile(dir.file("empty"), "");
    // With no path and no bytes to send, the encoder writes just the nine-byte header with a zero
    // length.
    EXPECT_EQ(Hex(Encode(Binary("", 0, 0))), Hex(Encode(Binary(dir.file("empty"), 0, 0))));
    EXPECT_EQ(Hex(Encode(Binary("", 0, 0))), "30 00 00 00 00 00 00 00 00");
    Encode(Binary(dir.file("missing"), 0, 0), -1);
}

// A region held in memory travels exactly as the same region of a file
// does, digest included, and needs no file; one reaching past the bytes
// held is refused before anything is written.
TEST(PStreamCodec, RegionInMemoryTravelsAsTheFileRegion)
{
    prototest::TempDir dir;
    const std::string content = prototest::Pattern(5000, 7);
    prototest::WriteFile(dir.file("src"), content);
    // One shared, constant string backs all the regions below; each region takes a share in it,
    // and offset and length select the part to send.
    const PObject::bytes_type held = std::make_shared<const std::string>(content);
    const struct {
        unsigned long long offset, length;
    } regions[] = {{0, 5000}, {1000, 300}, {4999, 1}, {5000, 0}};
    for (const auto& r : regions) {
        SCOPED_TRACE(std::to_string(r.offset) + "+" + std::to_string(r.length));
        PObject inMemory = Binary("", r.offset, r.length);
        inMemory.asBinary().bytes = held;
        // Comparing against the file's own encoding checks header and content together. The region
        // {5000, 0} starts right at the end of the held bytes and is still valid because it asks
        // for nothing.
        EXPECT_EQ(Hex(Encode(inMemory)), Hex(Encode(Binary(dir.file("src"), r.offset, r.length))));

        PObject::binary_ex_type ex;
        ex.path = ustring(dir.file("src"));
        ex.offset = r.offset;
        ex.length = r.length;
        ex.hash_algo = "md5";
        PObject::binary_ex_type exInMemory = ex;
        exInMemory.path = ustring();
        exInMemory.bytes = held;
        EXPECT_EQ(Hex(Encode(Of(exInMemory))), Hex(Encode(Of(ex))));
    }
    // {5001, 0} is refused although it is empty, since it starts past the end. {4000, ~0ULL}
    // guards against overflow: the 64-bit sum wraps to 3999, which is below 5000, so a test of
    // offset + length alone would let it through.
    const std::pair<unsigned long long, unsigned long long> outside[] = {{0, 5001}, {5001, 0}, {4000, ~0ULL}};
    for (const auto& r : outside) {
        PObject region = Binary("", r.first, r.second);
        region.asBinary().bytes = held;
        EXPECT_EQ(Encode(region, -1), "");
    }
}

namespace {

// A checked region's file that answers Unchanged as scripted, one answer a
// look (the last one repeats), counting its looks.
class ScriptedSource : public PObject::Source {
public:
    // The list must hold at least one answer, because Unchanged repeats its last entry and size()
    // - 1 would wrap on an empty list.
    ScriptedSource(std::string path, std::vector<bool> answers) : path_(std::move(path)), answers_(std::move(answers))
    {
    }
    // Opens the file anew on each call and keeps no record of the descriptor, so it belongs to the
    // caller.
    int Open() const override { return open(path_.c_str(), O_RDONLY | O_CLOEXEC); }
    bool Unchanged(int) const override
    {
        // The counter goes up after its old value is used, so the first look gets entry 0. With
        // {true, false} the looks answer true, false, false and so on.
        const size_t i = std::min(looks_++, answers_.size() - 1);
        return answers_[i];
    }
    size_t looks() const { return looks_; }

private:
    const std::string path_;
    const std::vector<bool> answers_;
    // Mutable because Unchanged is const in the interface but has to count its calls.
    mutable size_t looks_ = 0;
};

}  // namespace

// A region checked by its source goes byte for byte as the plain region
// while its file stays as taken; once the file is found written, the body
// stops short of its last kCheckedTail bytes (a receiver never has it
// whole), whether that is seen before the first byte or only after all but
// the end were sent.
TEST(PStreamCodec, CheckedRegionHoldsBackItsEndOnceItsFileWasWritten)
{
    prototest::TempDir dir;
    // Must stay larger than kCheckedTail: the subtraction for head is unsigned and would wrap
    // otherwise.
    const size_t size = 200000;
    prototest::WriteFile(dir.file("src"), prototest::Pattern(size, 3));
    const std::string plain = Encode(Binary(dir.file("src"), 0, size));
    const size_t head = size - PStream::kCheckedTail;
    const struct {
        const char* name;
        std::vector<bool> answers;
        int rc;
        size_t sent;  // bytes of the region's content that went
    } rows[] = {
        {"unchanged throughout", {true}, 0, size},
        {"written before the send", {false}, PStream::PSTREAM_ERR_SOURCE_CHANGED, 0},
        {"written while the head went", {true, false}, PStream::PSTREAM_ERR_SOURCE_CHANGED, head},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto source = std::make_shared<ScriptedSource>(dir.file("src"), r.answers);
        PObject checked = Binary(dir.file("src"), 0, size);
        checked.asBinary().source = source;
        // Also returns what was written before a failure, which is what the next checks measure.
        const std::string out = Encode(checked, r.rc);
        ASSERT_EQ(out.size(), 9 + r.sent);
        // The header matches the plain one, so it still announces the full 200000 bytes even when
        // the body stops short. That mismatch is how a receiver can tell that the region is
        // incomplete.
        EXPECT_TRUE(out == plain.substr(0, out.size()));
        // A complete send needs one look before the first byte and another after the end has been
        // read but before it goes out. A single look would miss a write made in between.
        EXPECT_GE(source->looks(), r.rc == 0 ? 2u : 1u) << "the end went without a look after its read";
    }
    // The region of a digest travels checked too.
    PObject::binary_ex_type ex;
    ex.path = ustring(dir.file("src"));
    ex.length = size;
    ex.hash_algo = "md5";
    ex.source = std::make_shared<ScriptedSource>(dir.file("src"), std::vector<bool>{true, false});
    Encode(Of(ex), PStream::PSTREAM_ERR_SOURCE_CHANGED);
}

TEST(PStreamCodec, BinaryRegionThatWouldWrapIsRefused)
{
    prototest::TempDir dir;
    PObject target = Binary(dir.file("dst"), 10, 0);
    // The preset offset 10 plus a length of 2^64 - 1 wraps to 9. No body follows the header, so -5
    // rather than -2 shows that the sum is checked before any content is read.
    EXPECT_EQ(Decode(FromHex("30 FF FF FF FF FF FF FF FF"), target), -5);
}

TEST(PStreamCodec, UnpresetBinaryGoesToAFreshOwnerOnlyFile)
{
    prototest::TempDir dir;
    const std::string content = prototest::Pattern(200000, 3);
    prototest::WriteFile(dir.file("src"), content);
    PObject message;
    message["file"] = Binary(dir.file("src"), 0, content.size());
    message["after"] = "still read";
    const std::string bytes = Encode(message);

    prototest::TempDir recv;
    PStream stream;
    // The folder belongs to the stream and stays set, so the second decode further down uses it as
    // well. It applies here because the targets name no file of their own.
    stream.SetDefaultRecvLocation(ustring(recv.path()));
    PObject target;
    ASSERT_EQ(Decode(bytes, target, &stream), 0);
    const std::string path = Str(target["file"].asBinary().path);
    EXPECT_EQ(path.rfind(recv.path() + "/", 0), 0u) << path;
    // The file name is made up by the receiver: the folder, a slash and eight characters. Nothing
    // of the sender's path is used.
    EXPECT_EQ(path.size(), recv.path().size() + 1 + 8);
    EXPECT_EQ(prototest::ReadFile(path), content);
    EXPECT_EQ(target["file"].asBinary().length, content.size());
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Only the owner may read or write the file, since received content can be private.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Str(target["after"].asString()), "still read");

    // A zero-length body still creates its (empty) file.
    PObject empty;
    prototest::WriteFile(dir.file("empty"), "");
    ASSERT_EQ(Decode(Encode(Binary(dir.file("empty"), 0, 0)), empty, &stream), 0);
    ASSERT_FALSE(empty.asBinary().path.empty());
    EXPECT_EQ(prototest::ReadFile(Str(empty.asBinary().path)), "");
}

TEST(PStreamCodec, UnpresetBinaryWithoutFolderIsDrained)
{
    prototest::TempDir dir;
    prototest::WriteFile(dir.file("src"), "0123456789");
    PObject message;
    // "a_file" sorts before "b" and so travels first. Decoding "b" correctly therefore shows that
    // all ten body bytes were read off the stream, though there was nowhere to store them.
    message["a_file"] = Binary(dir.file("src"), 0, 10);
    message["b"] = "after";
    PObject target;
    ASSERT_EQ(Decode(Encode(message), target), 0);
    EXPECT_TRUE(target["a_file"].isBinary());
    // An empty path with length 0 is how a caller recognises that the content was thrown away; the
    // decode itself still returns 0.
    EXPECT_TRUE(target["a_file"].asBinary().path.empty());
    EXPECT_EQ(target["a_file"].asBinary().length, 0u);
    EXPECT_EQ(Str(target["b"].asString()), "after");
}

TEST(PStreamCodec, BinaryExDigests)
{
    prototest::TempDir dir;
    prototest::WriteFile(dir.file("src"), "xxhelloyy");
    PObject::binary_ex_type ex;
    ex.path = ustring(dir.file("src"));
    ex.offset = 2;
    ex.length = 5;

    // Without an algorithm: send_hash is written empty, recv_hash stays empty.
    {
        const std::string bytes = Encode(Of(ex));
        // A binary_ex is a map-like list under tag 43: the key "binary" with a region of five
        // bytes (offset 2 of "xxhelloyy" is "hello"), then the key "send_hash" with a string, then
        // the end tag. The digest comes after the body, so the sender can compute it while the
        // content passes through.
        EXPECT_EQ(Hex(bytes),
                  "43 10 00 06 62 69 6E 61 72 79 30 00 00 00 00 00 00 00 05 68 65 6C 6C 6F "
                  "10 00 09 73 65 6E 64 5F 68 61 73 68 10 00 00 40");
        PStream stream;
        stream.SetDefaultRecvLocation(ustring(dir.path()));
        PObject target;
        ASSERT_EQ(Decode(bytes, target, &stream), 0);
        ASSERT_TRUE(target.isBinaryEx());
        EXPECT_EQ(prototest::ReadFile(Str(target.asBinaryEx().path)), "hello");
        EXPECT_EQ(target.asBinaryEx().length, 5u);
        EXPECT_EQ(Str(target.asBinaryEx().send_hash), "");
        EXPECT_EQ(Str(target.asBinaryEx().recv_hash), "");
    }
    // With md5 on both sides: the digests of "hello" agree.
    {
        PObject value = Of(ex);
        value.asBinaryEx().hash_algo = "md5";
        const std::string bytes = Encode(value);
        PStream stream;
        stream.SetDefaultRecvLocation(ustring(dir.path()));
        // Each side picks its algorithm by itself: the sender from the value's hash_algo, the
        // receiver from its stream's default. The decoder fills in both digests and leaves them
        // side by side in the target.
        stream.SetDefaultHashAlgorithm("md5");
        PObject target;
        ASSERT_EQ(Decode(bytes, target, &stream), 0);
        const PObject::binary_ex_type& got = target.asBinaryEx();
        EXPECT_EQ(Str(got.send_hash), "5d41402abc4b2a76b9719d911017c592");
        EXPECT_EQ(Str(got.recv_hash), "5d41402abc4b2a76b9719d911017c592");
        EXPECT_EQ(Str(got.hash_algo), "md5");
    }
    // Other members holding files are removed; unknown ones ignored.
    {
        PObject region = Binary(dir.file("src"), 0, 9);
        // The message is put together by hand, since the encoder would not write these additional
        // members: the tag 43, then for each member a string header, the name and a separately
        // encoded value.
        std::string bytes = FromHex("43");
        bytes += FromHex("10 00 05") + "extra" + Encode(region);
        bytes += FromHex("10 00 05") + "other" + Encode(PObject(5ULL));
        bytes += FromHex("10 00 06") + "binary" + Encode(region);
        bytes += FromHex("40");
        prototest::TempDir recv;
        PStream stream;
        stream.SetDefaultRecvLocation(ustring(recv.path()));
        PObject target;
        ASSERT_EQ(Decode(bytes, target, &stream), 0);
        // Two regions arrived but one file remains, so the one stored for "extra" was deleted
        // again.
        EXPECT_EQ(prototest::RunCommand("ls '" + recv.path() + "' | wc -l"), "1\n");
        EXPECT_EQ(prototest::ReadFile(Str(target.asBinaryEx().path)), "xxhelloyy");
    }
    // A repeated "binary" member replaces the earlier one and removes its
    // file: nothing is left behind that nobody knows of.
    {
        std::string bytes = FromHex("43");
        // The first region is "xx" and the second "hello", so content and length tell which of the
        // two was kept.
        bytes += FromHex("10 00 06") + "binary" + Encode(Binary(dir.file("src"), 0, 2));
        bytes += FromHex("10 00 06") + "binary" + Encode(Binary(dir.file("src"), 2, 5));
        bytes += FromHex("40");
        prototest::TempDir recv;
        PStream stream;
        stream.SetDefaultRecvLocation(ustring(recv.path()));
        PObject target;
        ASSERT_EQ(Decode(bytes, target, &stream), 0);
        EXPECT_EQ(prototest::RunCommand("ls '" + recv.path() + "' | wc -l"), "1\n");
        EXPECT_EQ(prototest::ReadFile(Str(target.asBinaryEx().path)), "hello");
        EXPECT_EQ(target.asBinaryEx().length, 5u);
    }
    // The digest belongs to the "binary" member alone: an extra member read
    // before an empty one does not lend it its digest.
    {
        std::string bytes = FromHex("43");
        bytes += FromHex("10 00 05") + "extra" + Encode(Binary(dir.file("src"), 0, 9));
        bytes += FromHex("10 00 06") + "binary" + Encode(Binary(dir.file("src"), 0, 0));
        bytes += FromHex("40");
        prototest::TempDir recv;
        PStream stream;
        stream.SetDefaultRecvLocation(ustring(recv.path()));
        stream.SetDefaultHashAlgorithm("md5");
        PObject target;
        ASSERT_EQ(Decode(bytes, target, &stream), 0);
        // An empty body gives no digest at all, not the md5 of zero bytes. The nine bytes of
        // "extra" were received just before, so a digest left over from them would show up here.
        EXPECT_EQ(Str(target.asBinaryEx().recv_hash), "");
        EXPECT_EQ(target.asBinaryEx().length, 0u);
    }
    // An unknown algorithm fails locally.
    {
        PObject value = Of(ex);
        value.asBinaryEx().hash_algo = "no-such-digest";
        // The sender reports the unknown name as an error instead of sending the region with an
        // empty digest.
        Encode(value, -1);
    }
}
