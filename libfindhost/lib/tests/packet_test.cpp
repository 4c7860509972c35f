// The discovery datagram: the field table, reading (including datagrams from
// an untrusted LAN), writing, and the send list.
#include "support/datagram.h"
#include "findhost.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace fhtest;

namespace {

// These tests build datagrams byte by byte with the helpers of datagram.h, pass them through Parse
// into a fresh record, and compare the record's members; the write tests go the other way and
// compare the bytes. The send-list tests check which ids a list takes and what a refused call
// leaves behind. Log lines reach the tests through Collect, which appends to this list. The list
// is shared by the whole process, so a test clears it before it counts lines.
std::vector<std::string> gLogged;

// The sink is a plain function pointer with no context argument, so the text has to go to a
// global; emplace_back copies it.
int Collect(char const* text)
{
    gLogged.emplace_back(text);
    return 0;
}

// ret is the reader's result, above 0 only for an accepted datagram. The record lives on the heap
// and goes away with this struct.
struct Read {
    int ret;
    std::unique_ptr<NASINFO> rec;
};

// make_unique zeroes the record, so a member that no field filled reads as 0 or as an empty
// string. The tests rely on that to show that nothing was written there.
Read Parse(Bytes const& pkt, FHOSTLOG* log = nullptr)
{
    Read r{0, std::make_unique<NASINFO>()};
    r.ret = FHOSTPacketRead(log, pkt.data(), static_cast<int>(pkt.size()), r.rec.get());
    return r;
}

// The smallest datagram the reader accepts: the 8-byte header and two fields of 2 + 4 bytes, 20
// bytes in all. Type 3 needs further fields on top.
Bytes Basic(int type = 2)
{
    Bytes p = Header();
    Field(p, 0x01, Le32(static_cast<uint32_t>(type)));
    Field(p, 0xa4, Le32(0x01020000));
    return p;
}

}  // namespace

TEST(FieldTable, SortedWithEveryMemberInsideTheRecord)
{
    // The count is pinned, so adding or removing a table entry means changing it here too.
    ASSERT_EQ(gcfieldAttribs, 76);
    for (int i = 0; i < gcfieldAttribs; ++i) {
        FHOSTFIELDATTRIB const& a = grgfieldAttribs[i];
        // Strictly ascending ids also rule out duplicates; the first entry has no predecessor to
        // compare with.
        if (i > 0)
            EXPECT_LT(grgfieldAttribs[i - 1].id, a.id);
        // For an array the width is that of one element, so the whole span is width times the
        // element count.
        int span = a.kind == FHOST_KIND_ARRAY ? a.width * FHOST_ARRAY_ELEMS : a.width;
        EXPECT_LE(a.offset + span, static_cast<int>(sizeof(NASINFO))) << std::hex << a.id;
        // Only special entries may have an offset below 8.
        EXPECT_GE(a.offset, a.kind == FHOST_KIND_SPECIAL ? 0 : 8) << std::hex << a.id;
        // The lookup must return the table's own entry, not merely an equal one.
        EXPECT_EQ(FHOSTFieldAttribFind(a.id), &a);
    }
    EXPECT_EQ(FHOSTFieldAttribFind(0x02), nullptr);
}

TEST(PacketRead, AcceptsAndRefusesWholeDatagrams)
{
    struct Case {
        char const* name;
        Bytes pkt;
        bool accepted;
    };
    Bytes wrongHeader = Basic();
    // Index 4 is the 'V' of "VANT", so a single wrong header byte is enough for a refusal.
    wrongHeader[4] = 'X';
    Bytes noVersion = Header();
    Field(noVersion, 0x01, Le32(2));
    // Type 3 must carry 0x20, 0x21 and 0x29. This one lacks only the last, while the type 2
    // datagram below is accepted without it.
    Bytes netsetNo29 = Basic(3);
    Field(netsetNo29, 0x20, Le32(1));
    Text(netsetNo29, 0x21, "nas");
    Bytes netsetFull = netsetNo29;
    Text(netsetFull, 0x29, "x");
    Bytes answerNo29 = Basic(2);
    Bytes fields64 = Basic();
    // Basic already holds two fields, so 62 more make 64, the most the reader takes; fields65 adds
    // one to cross the limit.
    for (int i = 0; i < 62; ++i)
        Field(fields64, 0x54, Le32(7));
    Bytes fields65 = fields64;
    Field(fields65, 0x54, Le32(7));
    Bytes shortInt = Basic();
    Field(shortInt, 0x54, {1, 2});
    Bytes truncated = Basic();
    // The length byte promises 10 bytes and a single one follows.
    truncated.push_back(0x11);
    truncated.push_back(10);
    truncated.push_back('a');
    Bytes unknownSkipped = Basic();
    // Neither id is stored in the record: the reader uses the length byte to step over the value
    // and goes on.
    Field(unknownSkipped, 0x02, {1, 2, 3});
    Field(unknownSkipped, 0x4b, {9});
    Bytes unknownLast = Basic();
    // An id with no length byte after it cannot be stepped over.
    unknownLast.push_back(0x02);
    Bytes unknownOverrun = Basic();
    unknownOverrun.push_back(0x02);
    unknownOverrun.push_back(40);
    Bytes nameTooWide = Basic();
    // One byte more than the 36 of the member. A text of exactly 36 bytes is accepted and cut, as
    // ServerNameIsBoundedByItsMember shows.
    Text(nameTooWide, 0x11, std::string(37, 'n'));

    Case cases[] = {
        {"header only", Header(), false},
        {"another header", wrongHeader, false},
        {"type and version only", Basic(), true},
        {"no version field", noVersion, false},
        {"network setting without 0x29", netsetNo29, false},
        {"network setting whole", netsetFull, true},
        {"answer without 0x29", answerNo29, true},
        {"64 fields", fields64, true},
        {"65 fields", fields65, false},
        {"integer of 2 bytes for a 4-byte member", shortInt, false},
        {"field running past the end", truncated, false},
        {"unknown and skipped ids", unknownSkipped, true},
        {"unknown id in the last byte", unknownLast, false},
        {"unknown id running past the end", unknownOverrun, false},
        {"name wider than its member", nameTooWide, false},
    };
    for (Case const& c : cases) {
        Read r = Parse(c.pkt);
        EXPECT_EQ(r.ret > 0, c.accepted) << c.name;
        // The result counts every byte after the header, skipped fields included: 20 - 8 = 12 for
        // Basic alone.
        if (c.accepted)
            EXPECT_EQ(r.ret, static_cast<int>(c.pkt.size()) - FHOSTHeaderSize) << c.name;
    }
}

TEST(PacketRead, LogsWhyABasicFieldIsMissing)
{
    FHOSTLOG log{};
    FHOSTLogFuncSet(&log, FHOST_LOG_DEBUG, Collect);
    gLogged.clear();
    Bytes p = Header();
    Field(p, 0x01, Le32(2));
    EXPECT_EQ(Parse(p, &log).ret, 0);
    // An assertion that stops the test, because the next lines index the first entry.
    ASSERT_EQ(gLogged.size(), 1u);
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(gLogged[0].rfind("packet.c:", 0), 0u);
    // The text must match the logged line letter for letter, spelling included.
    EXPECT_NE(gLogged[0].find("Basic is not satifsfied"), std::string::npos);
}

TEST(PacketRead, ServerNameIsBoundedByItsMember)
{
    struct Case {
        char const* name;
        Bytes value;
        std::string stored;
    };
    // As wide as the member: 35 letters are kept and the last byte becomes the terminator.
    Bytes full(36, 'a');
    Bytes withNul = {'o', 'f', 'f', 0, 'x', 'y'};
    Case cases[] = {
        {"plain", {'o', 'f', 'f', 'i', 'c', 'e'}, "office"},
        {"exactly 36 bytes keeps its terminator", full, std::string(35, 'a')},
        {"stops at the first NUL", withNul, "off"},
        {"empty value", {}, ""},
    };
    for (Case const& c : cases) {
        Bytes p = Basic();
        Field(p, 0x11, c.value);
        // A name stored without its terminator would run on into these letters, and the comparison
        // below would see them.
        Field(p, 0x19, Bytes(4, 'z'));  // the member right after the name
        Read r = Parse(p);
        ASSERT_GT(r.ret, 0) << c.name;
        EXPECT_EQ(std::string(r.rec->szServerName), c.stored) << c.name;
        EXPECT_STREQ(r.rec->szField19, "zzzz") << c.name;
    }
}

TEST(PacketRead, AddressIsKeptInNetworkOrderAndIntegersAreLittleEndian)
{
    Bytes p = Answer(6, {192, 168, 1, 20}, "office");
    // The low byte comes first: 1 is bit 0 and the final 0x80 is bit 63, which gives
    // 0x8000000000000001.
    Field(p, 0xb0, {1, 0, 0, 0, 0, 0, 0, 0x80});
    Read r = Parse(p);
    ASSERT_GT(r.ret, 0);
    // in_addr also wants network order, so the member goes in without a swap.
    in_addr in{r.rec->ulIP};
    EXPECT_STREQ(inet_ntoa(in), "192.168.1.20");
    EXPECT_EQ(r.rec->nPktType, 6);
    EXPECT_EQ(r.rec->nVersion, 0x01020000);
    EXPECT_EQ(static_cast<uint64_t>(r.rec->llServSupp[0]), 0x8000000000000001ull);
}

TEST(PacketRead, ArrayElementsFollowRunsOfOneId)
{
    Bytes p = Basic();
    Text(p, 0xbc, "a");
    Text(p, 0xbc, "b");
    Text(p, 0xbc, "c");
    Text(p, 0xbd, "d");
    // A change of id ends a run, and the next run starts again at element 0. So "e" replaces "a",
    // while "b" and "c" from the first run stay.
    Text(p, 0xbc, "e");
    Read r = Parse(p);
    ASSERT_GT(r.ret, 0);
    EXPECT_STREQ(r.rec->rgszArrayBc[0], "e");
    EXPECT_STREQ(r.rec->rgszArrayBc[1], "b");
    EXPECT_STREQ(r.rec->rgszArrayBc[2], "c");
    EXPECT_STREQ(r.rec->rgszArrayBd[0], "d");

    // A run longer than the record's 32 elements: the rest is read past.
    Bytes run = Basic();
    // Values 0 to 31 fill the array and 32 to 39 are dropped. The datagram is still accepted, and
    // the Bf array staying empty shows that they did not spill into it.
    for (int i = 0; i < 40; ++i)
        Text(run, 0xbe, std::to_string(i));
    Read rr = Parse(run);
    ASSERT_GT(rr.ret, 0);
    EXPECT_STREQ(rr.rec->rgszArrayBe[31], "31");
    EXPECT_STREQ(rr.rec->rgszArrayBf[0], "");
}

TEST(PacketRead, ShortTextStandsInForMissingC0)
{
    Bytes p = Basic();
    Text(p, 0x73, "short");
    EXPECT_STREQ(Parse(p).rec->szFieldC0, "short");
    Text(p, 0xc0, "own");
    EXPECT_STREQ(Parse(p).rec->szFieldC0, "own");
}

TEST(PacketWrite, QueryIsTheThreeFieldsInListOrder)
{
    NASINFO rec{};
    rec.nPktType = 1;
    rec.nVersion = 0x01020000;
    rec.nFieldA6 = 120;
    FHOSTSEND send{};
    send.pnasInfo = &rec;
    ASSERT_EQ(FHOSTSendPktIDAdd(nullptr, &send, 0xa4, 0xa6, 0x01, 0), 3);
    // Too small on purpose: the writer has to enlarge the buffer and update both the pointer and
    // the capacity. The buffer comes from malloc and stays the caller's to free.
    int cap = 4;
    char* buf = static_cast<char*>(malloc(cap));
    int len = FHOSTPacketWrite(nullptr, &buf, &cap, &send);
    Bytes want = Header();
    Field(want, 0xa4, {0, 0, 2, 1});
    Field(want, 0xa6, {120, 0, 0, 0});
    Field(want, 0x01, {1, 0, 0, 0});
    ASSERT_EQ(len, static_cast<int>(want.size()));
    // The buffer grows to exactly what is needed: 8 header bytes and three fields of 6 make 26.
    EXPECT_EQ(cap, len);
    EXPECT_EQ(Bytes(buf, buf + len), want);
    free(buf);
}

TEST(PacketWrite, LongTextTravelsInPiecesAndReadsBackWhole)
{
    auto rec = std::make_unique<NASINFO>();
    std::string text(600, 0);
    // With a period of 26 letters, a lost, repeated or swapped 255-byte piece would shift the
    // pattern and show up in the comparison.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 26);
    // No terminator is copied; the zeroed record supplies it.
    memcpy(rec->szLongText, text.data(), text.size());
    rec->nPktType = 2;
    rec->nVersion = 1;
    FHOSTSEND send{};
    send.pnasInfo = rec.get();
    FHOSTSendPktIDAdd(nullptr, &send, 0x01, 0xa4, 0x2a, 0);
    int cap = FHOST_PKT_MAX;
    char* buf = static_cast<char*>(malloc(cap));
    int len = FHOSTPacketWrite(nullptr, &buf, &cap, &send);
    ASSERT_GT(len, 0);
    unsigned char const* u = reinterpret_cast<unsigned char const*>(buf);
    // The long text starts after the header and the two 4-byte integer fields, at 8 + 6 + 6 = 20.
    int at = FHOSTHeaderSize + 6 + 6;
    EXPECT_EQ(u[at], 0x2a);
    EXPECT_EQ(u[at + 1], 255);
    // A length byte holds at most 255, so the 600 bytes travel as 255 + 255 + 90. The first piece
    // has id 0x2a and the later ones 0x72, each with 2 bytes in front, so the second begins 257
    // after the first.
    EXPECT_EQ(u[at + 257], 0x72);
    EXPECT_EQ(u[at + 258], 255);
    EXPECT_EQ(u[at + 514], 0x72);
    EXPECT_EQ(u[at + 515], 90);
    EXPECT_EQ(len, at + 516 + 90);
    Read r = Parse(Bytes(u, u + len));
    ASSERT_GT(r.ret, 0);
    EXPECT_EQ(std::string(r.rec->szLongText), text);
    free(buf);
}

TEST(PacketWrite, RefusesWhatCannotBeWritten)
{
    NASINFO rec{};
    struct Case {
        char const* name;
        std::vector<int> ids;
    };
    Case cases[] = {
        {"special id", {0x01, 0x4b}},
        {"unknown id", {0x02}},
        {"array without a count", {0xbc}},
    };
    for (Case const& c : cases) {
        FHOSTSEND send{};
        send.pnasInfo = &rec;
        // The ids go straight into the list, so the refusal has to come from the writer and not
        // from FHOSTSendPktIDAdd.
        for (int id : c.ids)
            send.rgPktID[send.nPktID++] = id;
        int cap = FHOST_PKT_MAX;
        char* buf = static_cast<char*>(malloc(cap));
        // One bad id fails the whole write, even after a writable 0x01.
        EXPECT_EQ(FHOSTPacketWrite(nullptr, &buf, &cap, &send), 0) << c.name;
        free(buf);
    }
}

TEST(SendList, AppendsInOrderAndRefusesBadIdsAndOverflow)
{
    FHOSTSEND send{};
    EXPECT_EQ(FHOSTSendPktIDAdd(nullptr, nullptr, 1, 0), -1);
    // 0 ends the argument list, so this call names no id at all.
    EXPECT_EQ(FHOSTSendPktIDAdd(nullptr, &send, 0, 0), -1);
    EXPECT_EQ(FHOSTSendPktIDAdd(nullptr, &send, 256, 0), -1);
    EXPECT_EQ(FHOSTSendPktIDAdd(nullptr, &send, 0x11, 0), 1);
    // The result is the number added by this call, not the list's length, which is now 4.
    EXPECT_EQ(FHOSTSendPktIDAdd(nullptr, &send, 0xa4, 0xa6, 0x01, 0), 3);
    ASSERT_EQ(send.nPktID, 4);
    EXPECT_EQ(send.rgPktID[0], 0x11);
    EXPECT_EQ(send.rgPktID[3], 0x01);
    EXPECT_EQ(FHOSTSendPktIDAddServ(nullptr, &send, 1, 1), 4);
    EXPECT_EQ(send.rgPktID[4], 0xb0);
    EXPECT_EQ(send.rgPktID[7], 0xb9);
    EXPECT_EQ(FHOSTSendPktIDAddServ(nullptr, &send, 2, 0), -1);

    while (send.nPktID < FHOST_SEND_IDS_MAX - 1)
        ASSERT_EQ(FHOSTSendPktIDAdd(nullptr, &send, 0x54, 0), 1);
    // One slot is left for two ids: the call is refused as a whole and the first id is not kept
    // either.
    EXPECT_EQ(FHOSTSendPktIDAdd(nullptr, &send, 0x54, 0x55, 0), -1);
    EXPECT_EQ(send.nPktID, FHOST_SEND_IDS_MAX - 1);
    EXPECT_EQ(FHOSTSendPktIDAdd(nullptr, &send, 0x54, 0), 1);
    EXPECT_EQ(FHOSTSendPktIDAdd(nullptr, &send, 0x54, 0), -1);
}

TEST(SendList, SetStoresWithinTheMember)
{
    NASINFO rec{};
    FHOSTSEND send{};
    send.pnasInfo = &rec;
    char mac[] = "02:00:00:00:00:01";
    // Set does two things, storing the value in the record and appending the id to the list.
    EXPECT_EQ(FHOSTSendPktIDSet(nullptr, &send, 0x7c, mac, static_cast<int>(strlen(mac))), 0);
    EXPECT_STREQ(rec.szMac, mac);
    EXPECT_EQ(send.nPktID, 1);
    std::string wide(36, 'w');
    // A refused value leaves both the record and the list as they were.
    EXPECT_EQ(FHOSTSendPktIDSet(nullptr, &send, 0x7c, wide.data(), 36), -1);
    EXPECT_STREQ(rec.szMac, mac);
    EXPECT_EQ(FHOSTSendPktIDSet(nullptr, &send, 0x02, mac, 4), -1);
    EXPECT_EQ(send.nPktID, 1);
}

TEST(Log, SinksByLevelBehindTheLock)
{
    // Static, because a lambda that converts to a function pointer cannot capture a local.
    static std::vector<int> locks;
    FHOSTLOG log{};
    log.pfnLock = [](int on) {
        locks.push_back(on);
        return 0;
    };
    EXPECT_EQ(FHOSTLog(nullptr, 1, "x"), -1);
    EXPECT_EQ(FHOSTLog(&log, 0, "x"), -1);
    EXPECT_EQ(FHOSTLog(&log, 1, "x"), 0);  // no sink: nothing happens
    EXPECT_TRUE(locks.empty());
    EXPECT_EQ(FHOSTLogFuncSet(&log, 3, Collect), -1);
    EXPECT_EQ(FHOSTLogFuncSet(&log, 1, Collect), 0);
    EXPECT_EQ(FHOSTLogFuncGet(&log, 1), &Collect);
    gLogged.clear();
    EXPECT_EQ(FHOSTLog(&log, 1, "n=%d", 5), 0);
    EXPECT_EQ(gLogged, std::vector<std::string>{"n=5"});
    EXPECT_EQ(locks, (std::vector<int>{1, 0}));
    // When the lock callback fails, the message is dropped and the sink is not called.
    log.pfnLock = [](int) { return -1; };
    EXPECT_EQ(FHOSTLog(&log, 1, "refused"), -1);
    EXPECT_EQ(gLogged.size(), 1u);
}
