/* The discovery datagram: an 8-byte header, then fields of one id byte, one
 * length byte and the value. Reading maps each id through the field table onto
 * a member of NASINFO; writing does the reverse for the ids of a send list.
 *
 * Datagrams come from anyone on the LAN, so the reader never stores past a
 * member and refuses a datagram whose fields run past its end or do not fit
 * their members, rather than guessing where the next field starts. */
#include "fhost-internal.h"

#include <stdarg.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

/* Converts between NASINFO records and datagrams, with one table, grgfieldAttribs, giving the
   place, width and byte order of each field for both directions. FHOSTPacketRead checks the
   header, then hands each field to the parser of its kind and finally tests that the required
   fields were seen. For sending, the FHOSTSendPktID functions collect ids in an FHOSTSEND, and
   FHOSTPacketWrite turns that list into bytes, taking the values from the record it points to. The
   long text is the one member that may span several fields, under a first id and a continuation
   id. */
#define FHOST_SOURCE "packet.c"

static const unsigned char kHeader[FHOSTHeaderSize] = {0x12, 0x34, 0x56, 0x78, 'V', 'A', 'N', 'T'};

/* Expands to two initialisers, offset and width. The width is the member's real size, so resizing
   a member of NASINFO also changes which lengths are accepted on the wire. */
#define F(member) (int)offsetof(NASINFO, member), (int)sizeof(((NASINFO*)0)->member)
#define STR(id, member) {id, FHOST_KIND_STRING, F(member), FHOSTPKT_LITTLE_ENDIAN, 0}
#define LE(id, member) {id, FHOST_KIND_INTEGER, F(member), FHOSTPKT_LITTLE_ENDIAN, 0}
#define KEPT(id, member) {id, FHOST_KIND_INTEGER, F(member), FHOSTPKT_KEEP_ENDIAN, 0}
/* i selects one 8-byte word of the member: i = 1 adds 8 to the offset. */
#define LE64(id, member, i) \
    {id, FHOST_KIND_INTEGER, (int)offsetof(NASINFO, member) + (i) * 8, 8, FHOSTPKT_LITTLE_ENDIAN, 0}
/* The offset is that of the whole array but the width is that of one element; readers and writers
   step by index times width. */
#define ARR(id, member) \
    {id, FHOST_KIND_ARRAY, (int)offsetof(NASINFO, member), FHOST_ARRAY_ELEM_WIDTH, FHOSTPKT_LITTLE_ENDIAN, 0}
/* An id that is known but has no member. The reader steps over it like an unknown one, and
   FHOSTPacketWrite and FHOSTSendPktIDSet refuse it. */
#define SPECIAL(id) {id, FHOST_KIND_SPECIAL, 0, 0, FHOSTPKT_LITTLE_ENDIAN, 0}

/* Sorted by id: searched with bsearch. */
const FHOSTFIELDATTRIB grgfieldAttribs[] = {
    {0x01, FHOST_KIND_INTEGER, F(nPktType), FHOSTPKT_LITTLE_ENDIAN, 1},
    LE(0x10, nField10),
    STR(0x11, szServerName),
    KEPT(0x12, ulIP),
    KEPT(0x13, ulField13),
    KEPT(0x14, ulField14),
    KEPT(0x15, ulField15),
    LE(0x18, nField18),
    STR(0x19, szField19),
    STR(0x1a, szLongText),
    KEPT(0x1e, ulField1e),
    LE(0x1f, nField1f),
    {0x20, FHOST_KIND_INTEGER, F(nField10), FHOSTPKT_LITTLE_ENDIAN, 4},
    {0x21, FHOST_KIND_STRING, F(szServerName), FHOSTPKT_LITTLE_ENDIAN, 8},
    KEPT(0x22, ulIP),
    KEPT(0x23, ulField13),
    KEPT(0x24, ulField14),
    KEPT(0x25, ulField15),
    {0x29, FHOST_KIND_STRING, F(szField19), FHOSTPKT_LITTLE_ENDIAN, 16},
    STR(0x2a, szLongText),
    LE(0x48, nField48),
    LE(0x49, nField49),
    STR(0x4a, szField4a),
    SPECIAL(0x4b),
    SPECIAL(0x4c),
    LE(0x4d, nField4d),
    STR(0x50, szField50),
    STR(0x51, szField51),
    STR(0x52, szField52),
    STR(0x53, szField53),
    LE(0x54, nField54),
    LE(0x55, nField55),
    STR(0x56, szField56),
    STR(0x57, szField57),
    STR(0x58, szField58),
    STR(0x59, szField59),
    STR(0x5a, szField5a),
    STR(0x5b, szField5b),
    STR(0x5c, szField5c),
    STR(0x5d, szField5d),
    LE(0x60, nField60),
    STR(0x70, szField70),
    LE(0x71, nField71),
    SPECIAL(0x72),
    STR(0x73, szField73),
    LE(0x75, nField75),
    LE(0x76, nField76),
    STR(0x77, szField77),
    STR(0x78, szField78),
    LE(0x79, nField79),
    LE(0x7b, nField7b),
    STR(0x7c, szMac),
    LE(0x7d, nField7d),
    STR(0x7e, szField7e),
    STR(0x7f, szField7f),
    LE(0x80, nField80),
    LE(0x90, nField90),
    LE(0xa0, nFieldA0),
    STR(0xa2, szFieldA2),
    LE(0xa3, nFieldA3),
    {0xa4, FHOST_KIND_INTEGER, F(nVersion), FHOSTPKT_LITTLE_ENDIAN, 2},
    LE(0xa6, nFieldA6),
    LE(0xa7, nFieldA7),
    LE64(0xb0, llServSupp, 0),
    LE64(0xb1, llServSupp, 1),
    LE64(0xb8, llServRun, 0),
    LE64(0xb9, llServRun, 1),
    LE(0xba, nFieldBa),
    LE(0xbb, nArrayCount),
    ARR(0xbc, rgszArrayBc),
    ARR(0xbd, rgszArrayBd),
    ARR(0xbe, rgszArrayBe),
    ARR(0xbf, rgszArrayBf),
    STR(0xc0, szFieldC0),
    STR(0xc1, szFieldC1),
    LE(0xc2, nFieldC2),
};
const int gcfieldAttribs = (int)(sizeof grgfieldAttribs / sizeof grgfieldAttribs[0]);

typedef struct {
    int arrayId;
    int countId;
} FIELDARRAYCOUNT;

/* Tells FHOSTPacketWriteArray which integer field holds the number of elements; the four arrays
   share one count. Rows must stay sorted by arrayId for bsearch, and each countId needs a row in
   grgfieldAttribs, because the lookup result is used directly. */
static const FIELDARRAYCOUNT grgFieldArrayCountMap[] = {
    {0xbc, 0xbb}, {0xbd, 0xbb}, {0xbe, 0xbb}, {0xbf, 0xbb},
};

int FieldAttribCmp(void const* a, void const* b)
{
    return ((FHOSTFIELDATTRIB const*)a)->id - ((FHOSTFIELDATTRIB const*)b)->id;
}

static int FieldArrayCountMapCmp(void const* a, void const* b)
{
    return ((FIELDARRAYCOUNT const*)a)->arrayId - ((FIELDARRAYCOUNT const*)b)->arrayId;
}

FHOSTFIELDATTRIB const* FHOSTFieldAttribFind(int id)
{
    /* Only the id of the key takes part in the comparison. The result is NULL for an id without a
       row, such as 0x16. */
    FHOSTFIELDATTRIB key = {id, 0, 0, 0, 0, 0};
    return bsearch(&key, grgfieldAttribs, (size_t)gcfieldAttribs, sizeof key, FieldAttribCmp);
}

/* Result of a reader: bytes consumed after the id byte, or FIELD_BAD when the
 * field cannot be read (then the whole datagram is refused). */
#define FIELD_BAD (-1)

/* The declared length of the value at `value` (its length byte; avail
 * counts it and what follows), or -1 when the value runs past the datagram. */
static int ValueLength(FHOSTLOG* log, unsigned char const* value, int avail)
{
    /* avail is tested first so that the length byte is not read past the end. With avail 5, a
       length of up to 4 fits. */
    if (avail < 1 || value[0] > avail - 1) {
        FHLOG(log, FHOST_LOG_DEBUG, "field runs past the datagram\n");
        return -1;
    }
    return value[0];
}

/* value points at the length byte; avail counts it and what follows. */
int FHOSTPacketReadString(FHOSTLOG* log, unsigned char const* value, int avail, char* dest, int width,
                          int mode, int index)
{
    (void)mode;
    (void)index;
    /* An empty value consumes just its length byte and leaves dest untouched, so the member keeps
       what it held. */
    int n = ValueLength(log, value, avail);
    if (n <= 0)
        return n == 0 ? 1 : FIELD_BAD;
    /* A value exactly as wide as the member is accepted but loses its last byte: with width 16 and
       n 16, 15 characters are stored and 17 bytes are consumed. */
    if (n > width)
        return FIELD_BAD;
    /* Up to the first NUL, and never the member's last byte: it stays the
     * terminator even for a value exactly as wide as the member. */
    int len = 0;
    while (len < n && len < width - 1 && value[1 + len] != 0)
        ++len;
    memcpy(dest, value + 1, (size_t)len);
    dest[len] = 0;
    /* The declared length is consumed even when a NUL ended the copy early; otherwise the next
       field would be read from the middle of this value. */
    return 1 + n;
}

int FHOSTPacketReadInteger(FHOSTLOG* log, unsigned char const* value, int avail, void* dest, int width,
                           int mode)
{
    int n = ValueLength(log, value, avail);
    if (n <= 0)
        return n == 0 ? 1 : FIELD_BAD;
    /* An integer must have exactly the size of its member; nothing is widened or narrowed. */
    if (n != width || (width != 4 && width != 8))
        return FIELD_BAD;
    /* Kept values are copied byte for byte. Any other mode is converted from little endian, which
       is why FHOSTPacketRead can pass FHOSTPKT_HOST_ENDIAN here. */
    if (mode == FHOSTPKT_KEEP_ENDIAN) {
        memcpy(dest, value + 1, (size_t)n);
    } else if (width == 4) {
        uint32_t v;
        /* memcpy is used because the value can start at any offset in the datagram and need not be
           aligned. */
        memcpy(&v, value + 1, 4);
        v = FHOSTSocketLEtoHl(v);
        memcpy(dest, &v, 4);
    } else {
        uint64_t v;
        memcpy(&v, value + 1, 8);
        v = FHOSTSocketLEtoHll(v);
        memcpy(dest, &v, 8);
    }
    return 1 + n;
}

int FHOSTPacketReadArray(FHOSTLOG* log, unsigned char const* value, int avail, char* dest, int width, int mode,
                         int index)
{
    if (index >= FHOST_ARRAY_ELEMS) {
        /* The record has 32 elements: a further one is read past and dropped. */
        char scratch[FHOST_ARRAY_ELEM_WIDTH];
        /* Going through the string reader still checks the length and returns the right number of
           bytes to skip. */
        return FHOSTPacketReadString(log, value, avail, scratch, width, mode, index);
    }
    return FHOSTPacketReadString(log, value, avail, dest + (size_t)index * (size_t)width, width, mode, index);
}

typedef struct {
    int kind;
    /* One signature for all kinds, so that FHOSTPacketRead can call through the table. The small
       wrappers below convert the void pointer and, for integers, drop the index. */
    int (*read)(FHOSTLOG*, unsigned char const*, int, void*, int, int, int);
} FIELDPARSER;

static int ReadStringK(FHOSTLOG* log, unsigned char const* v, int a, void* d, int w, int m, int i)
{
    return FHOSTPacketReadString(log, v, a, d, w, m, i);
}
static int ReadIntegerK(FHOSTLOG* log, unsigned char const* v, int a, void* d, int w, int m, int i)
{
    (void)i;
    return FHOSTPacketReadInteger(log, v, a, d, w, m);
}
static int ReadArrayK(FHOSTLOG* log, unsigned char const* v, int a, void* d, int w, int m, int i)
{
    return FHOSTPacketReadArray(log, v, a, d, w, m, i);
}

/* FHOSTPacketRead indexes this table directly by kind and does not look at the kind member, so the
   rows must stand in the order of the kind values. */
static const FIELDPARSER grgfieldParsers[] = {
    {FHOST_KIND_STRING, ReadStringK},
    {FHOST_KIND_INTEGER, ReadIntegerK},
    {FHOST_KIND_ARRAY, ReadArrayK},
};

/* Returns the number of bytes after the header, or 0 when the datagram is refused. A refusal can
   come after some fields were stored, so out is meaningful only when the result is positive. */
int FHOSTPacketRead(FHOSTLOG* log, unsigned char const* data, int length, NASINFO* out)
{
    if (FHCHECK_FAILS(log, ((void*)0) != data) || FHCHECK_FAILS(log, ((void*)0) != out) ||
        FHCHECK_FAILS(log, 0 <= length))
        return 0;
    /* The record must start zeroed: empty values store nothing, and the continuation of the long
       text is appended at the first NUL. */
    memset(out, 0, sizeof *out);
    /* A bare header without fields is refused too, which keeps the success result above 0. */
    if (length <= FHOSTHeaderSize || memcmp(data, kHeader, FHOSTHeaderSize) != 0)
        return 0;

    unsigned char* rec = (unsigned char*)out;
    int seen = 0;
    int prevArrayId = 0;
    int index = 0;
    int fields = 0;
    int pos = FHOSTHeaderSize;
    while (pos < length) {
        /* Tested before counting, so exactly FHOST_PKT_MAX_FIELDS fields are still accepted. */
        if (fields == FHOST_PKT_MAX_FIELDS) {
            FHLOG(log, FHOST_LOG_DEBUG, "Maybe some virus try to hack me\n");
            return 0;
        }
        ++fields;
        int id = data[pos];
        /* Leaves out the id byte but counts the length byte: length 20 and pos 8 give avail 11,
           the bytes at 9 to 19. */
        int avail = length - pos - 1;
        unsigned char const* value = data + pos + 1;
        FHOSTFIELDATTRIB const* attr = FHOSTFieldAttribFind(id);
        int used;
        if (attr != NULL && attr->kind != FHOST_KIND_SPECIAL) {
            if (attr->kind == FHOST_KIND_ARRAY) {
                /* Elements carry no index on the wire; it follows from how often the same id
                   repeats without a break. The ids bc, bc, bd, bc get the indexes 0, 1, 0, 0, so a
                   run that is interrupted starts over at the first element. */
                index = (prevArrayId == id) ? index + 1 : 0;
                prevArrayId = id;
            } else {
                prevArrayId = 0;
            }
            used = grgfieldParsers[attr->kind].read(log, value, avail, rec + attr->offset, attr->width,
                                                    attr->byteOrder == FHOSTPKT_KEEP_ENDIAN
                                                        ? FHOSTPKT_KEEP_ENDIAN
                                                        : FHOSTPKT_HOST_ENDIAN,
                                                    index);
            /* Set before used is examined: a bad field still ends in refusal below, while an empty
               value counts as present. */
            seen |= attr->requiredBit;
        } else if (id == FHOST_ID_LONGTEXT_MORE) {
            prevArrayId = 0;
            /* The piece goes after the text gathered so far, which makes the order of the pieces
               in the datagram significant. */
            size_t have = strnlen(out->szLongText, sizeof out->szLongText);
            int room = FHOST_LONGTEXT_MAX - (int)have;
            /* A continuation beyond the text's room is cut to what fits: the
             * reader stores at most room bytes plus the terminator. */
            if (avail >= 1 && value[0] > room && value[0] <= avail - 1) {
                /* With room 10 and a declared length of 50, 10 bytes are stored and 51 are
                   consumed. With no room left, nothing is copied and the piece is only stepped
                   over. */
                if (room > 0)
                    memcpy(out->szLongText + have, value + 1, (size_t)room);
                out->szLongText[FHOST_LONGTEXT_MAX] = 0;
                out->szLongText[have + (size_t)(room > 0 ? room : 0)] = 0;
                used = 1 + value[0];
            } else {
                /* The width is room + 1 to count the terminator, so a piece of exactly room bytes
                   is stored whole. A piece that runs past the datagram also comes here and is
                   turned into FIELD_BAD. */
                used = FHOSTPacketReadString(log, value, avail, out->szLongText + have, room + 1,
                                             FHOSTPKT_HOST_ENDIAN, 0);
            }
        } else {
            prevArrayId = 0;
            FHLOG(log, FHOST_LOG_DEBUG, "unknown id: [0x%02X] at offset (%d)\n", id, pos - FHOSTHeaderSize);
            /* The length byte lets the reader step over ids it does not know, provided the value
               lies within the datagram. */
            if (avail < 1 || value[0] > avail - 1)
                return 0;
            used = 1 + value[0];
        }
        if (used == FIELD_BAD) {
            FHLOG(log, FHOST_LOG_DEBUG, "bad field [0x%02X] at offset (%d)\n", id, pos - FHOSTHeaderSize);
            return 0;
        }
        /* One for the id byte plus what the reader consumed. used is at least 1 here, so each
           round advances by two bytes or more and the loop ends. */
        pos += 1 + used;
    }

    /* A missing or empty szFieldC0 takes the text of szField73. The copy is as long as the source
       member, so szFieldC0 must not be made smaller than szField73. */
    if (out->szFieldC0[0] == 0)
        memcpy(out->szFieldC0, out->szField73, sizeof out->szField73);
    /* Bit 1 comes from id 0x01 and bit 2 from id 0xa4, so packet type and version are required in
       every datagram. */
    if ((seen & 3) != 3) {
        FHLOG(log, FHOST_LOG_DEBUG, "Basic is not satifsfied\n");
        return 0;
    }
    /* Bits 4, 8 and 16 come from ids 0x20, 0x21 and 0x29. Ids 0x10, 0x11 and 0x19 fill the same
       members but set no bit, so they do not satisfy this test. */
    if (out->nPktType == FHOST_TYPE_NETSETTING && (seen & (4 | 8 | 16)) != (4 | 8 | 16)) {
        FHLOG(log, FHOST_LOG_ERR, "not enough fields for netsetting 0x%X\n", (unsigned)seen);
        return 0;
    }
    return length - FHOSTHeaderSize;
}

/* ---- writing ---- */

int FHOSTPacketWriteString(FHOSTLOG* log, unsigned char* out, int room, int id, char const* text)
{
    size_t len = strlen(text);
    if (len > PKT_MAX_STRING_LEN) {
        FHLOG(log, FHOST_LOG_ERR, "Invaild Argument (%s)=[%d]\n", "255 >= cbFieldInput", 0);
        return 0;
    }
    int n = (int)len;
    /* The writers return the bytes written, 0 for a refused argument, or the shortfall as a
       negative number: room 5 and n 10 give -7. Nothing is stored in the last two cases here. */
    if (room < n + 2)
        return room - n - 2;
    out[0] = (unsigned char)id;
    out[1] = (unsigned char)n;
    memcpy(out + 2, text, (size_t)n);
    return n + 2;
}

int FHOSTPacketWriteInteger(FHOSTLOG* log, unsigned char* out, int room, int id, void const* source, int width,
                            int mode)
{
    /* Stricter than the reader: only the two byte orders that the table uses are accepted. */
    if ((width != 4 && width != 8) || (mode != FHOSTPKT_LITTLE_ENDIAN && mode != FHOSTPKT_KEEP_ENDIAN)) {
        FHLOG(log, FHOST_LOG_ERR, "Invaild Argument (%s)=[%d]\n", "4 == width || 8 == width", 0);
        return 0;
    }
    if (room < width + 2)
        return room - width - 2;
    out[0] = (unsigned char)id;
    out[1] = (unsigned char)width;
    if (mode == FHOSTPKT_KEEP_ENDIAN) {
        memcpy(out + 2, source, (size_t)width);
    } else if (width == 4) {
        uint32_t v;
        memcpy(&v, source, 4);
        v = FHOSTSocketHtoLEl(v);
        memcpy(out + 2, &v, 4);
    } else {
        uint64_t v;
        memcpy(&v, source, 8);
        v = FHOSTSocketHtoLEll(v);
        memcpy(out + 2, &v, 8);
    }
    return width + 2;
}

int FHOSTPacketWriteArray(FHOSTLOG* log, unsigned char* out, int room, int id, char const* array, int width,
                          int mode, NASINFO const* record)
{
    (void)mode;
    if (width >= PKT_MAX_STRING_LEN) {
        FHLOG(log, FHOST_LOG_ERR, "Invaild Argument (%s)=[%d]\n", "PKT_MAX_STRING_LEN > width", 0);
        return 0;
    }
    FIELDARRAYCOUNT key = {id, 0};
    FIELDARRAYCOUNT const* map = bsearch(&key, grgFieldArrayCountMap,
                                         sizeof grgFieldArrayCountMap / sizeof grgFieldArrayCountMap[0],
                                         sizeof key, FieldArrayCountMapCmp);
    if (map == NULL)
        return 0;
    FHOSTFIELDATTRIB const* countAttr = FHOSTFieldAttribFind(map->countId);
    int32_t count;
    memcpy(&count, (unsigned char const*)record + countAttr->offset, sizeof count);
    /* A result of 0 makes FHOSTPacketWrite give up the whole datagram, so an array id belongs in a
       send list only when the count is positive and some counted element is not empty. */
    if (count <= 0)
        return 0;
    if (count > FHOST_ARRAY_ELEMS)
        count = FHOST_ARRAY_ELEMS; /* the record holds no more */
    int total = 0;
    for (int i = 0; i < count; ++i) {
        char const* elem = array + (size_t)i * (size_t)width;
        /* strnlen bounds an element that fills its width without a NUL. */
        int n = (int)strnlen(elem, (size_t)width);
        /* Empty elements are not sent, so positions close up: "a", "", "b" goes out as two fields
           and is read back at indexes 0 and 1. */
        if (n == 0)
            continue;
        /* Earlier elements may already be in out at this point; FHOSTPacketWrite discards its work
           buffer on a shortfall. */
        if (room - total < n + 2)
            return room - total - n - 2;
        out[total] = (unsigned char)id;
        out[total + 1] = (unsigned char)n;
        memcpy(out + total + 2, elem, (size_t)n);
        total += n + 2;
    }
    return total;
}

/* Returns the datagram's length, or 0 on failure with *buffer and *capacity unchanged. *buffer
   must be non-null and come from malloc or its relatives, because it may be reallocated; the
   caller keeps ownership and must use the pointer found there afterwards. */
int FHOSTPacketWrite(FHOSTLOG* log, char** buffer, int* capacity, FHOSTSEND* send)
{
    if (FHCHECK_FAILS(log, ((void*)0) != buffer) || FHCHECK_FAILS(log, ((void*)0) != *buffer) ||
        FHCHECK_FAILS(log, ((void*)0) != capacity) || FHCHECK_FAILS(log, 0 <= *capacity) ||
        FHCHECK_FAILS(log, ((void*)0) != send) || FHCHECK_FAILS(log, ((void*)0) != send->pnasInfo) ||
        FHCHECK_FAILS(log, 0 < send->nPktID) || FHCHECK_FAILS(log, FHOST_SEND_IDS_MAX >= send->nPktID))
        return 0;

    unsigned char work[FHOST_PKT_MAX];
    memcpy(work, kHeader, FHOSTHeaderSize);
    int len = FHOSTHeaderSize;
    unsigned char const* rec = (unsigned char const*)send->pnasInfo;
    for (int i = 0; i < send->nPktID; ++i) {
        int id = send->rgPktID[i];
        /* Skipped because the long text id below produces its own continuations. */
        if (id == FHOST_ID_LONGTEXT_MORE)
            continue;
        if (id == FHOST_ID_LONGTEXT) {
            char const* text = send->pnasInfo->szLongText;
            int left = (int)strnlen(text, FHOST_LONGTEXT_MAX);
            int pieceId = FHOST_ID_LONGTEXT;
            /* A text of twice PKT_MAX_STRING_LEN plus 90 characters becomes three fields, the last
               90 long, with only the first under FHOST_ID_LONGTEXT. The body runs at least once,
               so an empty text is still sent as a field of length 0. */
            do {
                int n = left > PKT_MAX_STRING_LEN ? PKT_MAX_STRING_LEN : left;
                if (FHOST_PKT_MAX - len < n + 2) {
                    FHLOG(log, FHOST_LOG_ERR, "fail to write!\n");
                    return 0;
                }
                work[len] = (unsigned char)pieceId;
                work[len + 1] = (unsigned char)n;
                memcpy(work + len + 2, text, (size_t)n);
                len += n + 2;
                text += n;
                left -= n;
                pieceId = FHOST_ID_LONGTEXT_MORE;
            } while (left > 0);
            continue;
        }
        FHOSTFIELDATTRIB const* attr = (id > PKT_ID_MIN && id < PKT_ID_MAX) ? FHOSTFieldAttribFind(id) : NULL;
        if (attr == NULL)
            FHLOG(log, FHOST_LOG_ERR, "unknown PKT-ID: [0x%X]\n", (unsigned)id);
        int wrote = 0;
        if (attr != NULL) {
            unsigned char const* member = rec + attr->offset;
            int room = FHOST_PKT_MAX - len;
            switch (attr->kind) {
            case FHOST_KIND_STRING: {
                /* The member's terminator bounds the text even when a caller
                 * filled it to the brim. */
                char text[PKT_MAX_STRING_LEN + 2];
                size_t n = strnlen((char const*)member, (size_t)attr->width);
                /* One character over the limit is kept on purpose: FHOSTPacketWriteString then
                   sees the text as too long and refuses it instead of sending a shortened value. */
                if (n > PKT_MAX_STRING_LEN + 1)
                    n = PKT_MAX_STRING_LEN + 1;
                memcpy(text, member, n);
                text[n] = 0;
                wrote = FHOSTPacketWriteString(log, work + len, room, id, text);
                break;
            }
            case FHOST_KIND_INTEGER:
                wrote = FHOSTPacketWriteInteger(log, work + len, room, id, member, attr->width, attr->byteOrder);
                break;
            case FHOST_KIND_ARRAY:
                wrote = FHOSTPacketWriteArray(log, work + len, room, id, (char const*)member, attr->width,
                                              attr->byteOrder, send->pnasInfo);
                break;
            default:
                wrote = 0;
                break;
            }
        }
        /* Covers refusals, shortfalls, unknown ids and special kinds alike: one field that cannot
           be written fails the whole datagram. */
        if (wrote < 1) {
            FHLOG(log, FHOST_LOG_ERR, "fail to write [0x%X]!\n", (unsigned)id);
            return 0;
        }
        len += wrote;
    }

    if (*capacity < len) {
        /* The result goes to a separate pointer first, since a failed realloc leaves the old block
           valid and still owned by the caller. */
        char* grown = realloc(*buffer, (size_t)len);
        if (grown == NULL) {
            FHLOG(log, FHOST_LOG_ERR, "Reallocate memory failed!\n");
            return 0;
        }
        *buffer = grown;
        *capacity = len;
    }
    memcpy(*buffer, work, (size_t)len);
    return len;
}

/* ---- send lists ---- */

static int IdValid(int id)
{
    return id > PKT_ID_MIN && id < PKT_ID_MAX;
}

/* Appends id1 and the ids after it, up to a closing 0 that the caller must pass, and returns how
   many were added. Only id1 is range-checked here; the others are checked when FHOSTPacketWrite
   looks them up. */
int FHOSTSendPktIDAdd(FHOSTLOG* log, FHOSTSEND* send, int id1, ...)
{
    if (FHCHECK_FAILS(log, ((void*)0) != send) || FHCHECK_FAILS(log, PKT_ID_MIN < id1) ||
        FHCHECK_FAILS(log, PKT_ID_MAX > id1))
        return -1;
    va_list ap;
    int count = 1;
    va_start(ap, id1);
    /* The arguments are walked twice, first to count and then to store, so a list that does not
       fit adds nothing. */
    while (va_arg(ap, int) != 0)
        ++count;
    va_end(ap);
    if (send->nPktID < 0 || send->nPktID + count > FHOST_SEND_IDS_MAX) {
        FHLOG(log, FHOST_LOG_ERR, "Invaild Argument (%s)=[%d]\n", "FHOST_SEND_IDS_MAX >= nPktID", 0);
        return -1;
    }
    send->rgPktID[send->nPktID++] = id1;
    va_start(ap, id1);
    for (int id; (id = va_arg(ap, int)) != 0;)
        send->rgPktID[send->nPktID++] = id;
    va_end(ap);
    return count;
}

/* Stores a value in the record and appends its id to the send list. The bytes are taken in the
   member's own memory form; byte order is converted later, on writing. Setting an array does not
   touch nArrayCount, which FHOSTPacketWriteArray needs. */
int FHOSTSendPktIDSet(FHOSTLOG* log, FHOSTSEND* send, int id, void const* value, int length)
{
    if (FHCHECK_FAILS(log, ((void*)0) != send) || FHCHECK_FAILS(log, ((void*)0) != send->pnasInfo) ||
        FHCHECK_FAILS(log, IdValid(id)) || FHCHECK_FAILS(log, 0 <= length) ||
        FHCHECK_FAILS(log, ((void*)0) != value || 0 == length))
        return -1;
    FHOSTFIELDATTRIB const* attr = FHOSTFieldAttribFind(id);
    if (attr == NULL || attr->kind == FHOST_KIND_SPECIAL) {
        FHLOG(log, FHOST_LOG_ERR, "unknown PKT-ID: [0x%X]\n", (unsigned)id);
        return -1;
    }
    /* For an array, value is the flat block of all elements, each at a multiple of the element
       width. */
    int width = attr->kind == FHOST_KIND_ARRAY ? attr->width * FHOST_ARRAY_ELEMS : attr->width;
    int keep = attr->kind == FHOST_KIND_INTEGER ? width : width - 1; /* strings keep their NUL */
    if (length > keep) {
        FHLOG(log, FHOST_LOG_ERR, "Invaild Argument (%s)=[%d]\n", "width >= length", 0);
        return -1;
    }
    /* Checked before the member is changed, so a full list leaves the record as it was. */
    if (send->nPktID < 0 || send->nPktID >= FHOST_SEND_IDS_MAX) {
        FHLOG(log, FHOST_LOG_ERR, "Invaild Argument (%s)=[%d]\n", "FHOST_SEND_IDS_MAX > nPktID", 0);
        return -1;
    }
    unsigned char* member = (unsigned char*)send->pnasInfo + attr->offset;
    /* Clears the rest of an earlier, longer value and supplies the terminator of a string. */
    memset(member, 0, (size_t)width);
    if (length > 0)
        memcpy(member, value, (size_t)length);
    send->rgPktID[send->nPktID++] = id;
    return 0;
}

/* Adds both 64-bit words of llServSupp, of llServRun, or of both, and returns 0, 2 or 4. The flags
   must be exactly 0 or 1. */
int FHOSTSendPktIDAddServ(FHOSTLOG* log, FHOSTSEND* send, int blServSupp, int blServRun)
{
    if (FHCHECK_FAILS(log, ((void*)0) != send) || FHCHECK_FAILS(log, 0 == blServSupp || 1 == blServSupp) ||
        FHCHECK_FAILS(log, 0 == blServRun || 1 == blServRun))
        return -1;
    int added = 0;
    if (blServSupp) {
        if (FHOSTSendPktIDAdd(log, send, 0xb0, 0xb1, 0) < 0)
            return -1;
        added += 2;
    }
    if (blServRun) {
        /* When this second call fails, the pair added above stays in the list. */
        if (FHOSTSendPktIDAdd(log, send, 0xb8, 0xb9, 0) < 0)
            return -1;
        added += 2;
    }
    return added;
}
