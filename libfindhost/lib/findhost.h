/* LAN discovery of storage servers: the datagram format (a header and
 * id/length/value fields), the record that holds one datagram's values, and
 * the UDP search that broadcasts a query on every active wired or wireless
 * interface and hands each answer to the caller's callbacks.
 *
 * Plain C with C linkage. Every function takes a log context (possibly null)
 * first, or finds it in its endpoint record. Nothing here is thread-safe
 * against itself: run one search at a time per process. */
#ifndef LOFTRA_FINDHOST_H
#define LOFTRA_FINDHOST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- logging (log.c) ---- */

typedef int (*FHOSTLOGFUNC)(char const* text);

typedef struct FHOSTLOG {
    int (*pfnLock)(int on);   /* 1 before a sink is called, 0 after; -1 refuses */
    FHOSTLOGFUNC rgfnLog[3];  /* by level; only 1 (errors) and 2 (debug) are used */
} FHOSTLOG;

enum { FHOST_LOG_ERR = 1, FHOST_LOG_DEBUG = 2 };

int FHOSTLog(FHOSTLOG* log, int level, char const* format, ...)
    __attribute__((format(printf, 3, 4)));
int FHOSTLogLock(FHOSTLOG* log, int on);
int FHOSTLogFuncSet(FHOSTLOG* log, int level, FHOSTLOGFUNC sink);
FHOSTLOGFUNC FHOSTLogFuncGet(FHOSTLOG* log, int level);
int FHOSTLogDefConsole(char const* text);
int FHOSTLogDefSyslogErr(char const* text);
int FHOSTLogDefSyslogDebug(char const* text);

/* ---- byte order (socket.c) ---- */

uint32_t FHOSTSocketHtonl(uint32_t v);
uint32_t FHOSTSocketNtohl(uint32_t v);
uint64_t FHOSTSocketHtonll(uint64_t v);
uint64_t FHOSTSocketNtohll(uint64_t v);
uint16_t FHOSTSocketHtons(uint16_t v);
uint16_t FHOSTSocketNtohs(uint16_t v);
uint32_t FHOSTSocketHtoLEl(uint32_t v);
uint32_t FHOSTSocketLEtoHl(uint32_t v);
uint64_t FHOSTSocketHtoLEll(uint64_t v);
uint64_t FHOSTSocketLEtoHll(uint64_t v);
int FHOSTSocketInit(void);

/* ---- datagram and record (packet.c) ---- */

#define FHOSTHeaderSize 8
#define FHOST_PKT_MAX 8192
#define FHOST_PKT_MAX_FIELDS 64
#define PKT_ID_MIN 0
#define PKT_ID_MAX 256
#define PKT_MAX_STRING_LEN 255
#define FHOST_LONGTEXT_MAX 1536
#define FHOST_ARRAY_ELEMS 32
#define FHOST_ARRAY_ELEM_WIDTH 64

enum {
    FHOSTPKT_LITTLE_ENDIAN = 0,
    FHOSTPKT_HOST_ENDIAN = 1,
    FHOSTPKT_KEEP_ENDIAN = 2,
};

enum {
    FHOST_KIND_STRING = 0,
    FHOST_KIND_INTEGER = 1,
    FHOST_KIND_ARRAY = 2,
    FHOST_KIND_SPECIAL = 3,
};

/* Packet types (field 0x01). */
enum {
    FHOST_TYPE_QUERY = 1,
    FHOST_TYPE_ANSWER = 2,
    FHOST_TYPE_NETSETTING = 3,
    FHOST_TYPE_ANSWER_EX = 6,
};

/* Field ids this system sets or reads by name. */
enum {
    FHOST_ID_TYPE = 0x01,
    FHOST_ID_NAME = 0x11,
    FHOST_ID_IP = 0x12,
    FHOST_ID_LONGTEXT = 0x2a,
    FHOST_ID_LONGTEXT_MORE = 0x72,
    FHOST_ID_MAC = 0x7c,
    FHOST_ID_VERSION = 0xa4,
    FHOST_ID_A6 = 0xa6,
    FHOST_ID_ARRAY_COUNT = 0xbb,
};

typedef struct stFHOSTHeader {
    unsigned char rgMagic[4]; /* 0x12 0x34 0x56 0x78 */
    char rgTag[4];            /* "VANT" */
} stFHOSTHeader;

/* One datagram's values. Zeroed before each use; members whose role this
 * system does not use are named by their field id. */
typedef struct NASINFO {
    unsigned char rgReserved[8];
    char szServerName[36];  /* 0x11, 0x21 */
    char szField19[36];     /* 0x19, 0x29 */
    char szMac[36];         /* 0x7c */
    char szLongText[1540];  /* 0x1a, 0x2a (+ 0x72 pieces) */
    char szField50[20];
    char szField51[20];
    char szField52[260];
    char szField53[260];
    char szField56[128];
    char szField57[128];
    char szField58[128];
    char szField59[128];
    char szField5a[128];
    char szField5b[128];
    char szField5c[4];
    char szField5d[4];
    char szField70[68];
    char szField73[12];
    char szFieldA2[36];
    char szField4a[496];
    char szField77[8];
    char szField7e[8];
    char szField78[48];
    char szField7f[48];
    int32_t nField54;
    int32_t nField55;
    int32_t nField10;       /* 0x10, 0x20 */
    uint32_t ulIP;          /* 0x12, 0x22: network byte order */
    uint32_t ulField13;     /* 0x13, 0x23 */
    uint32_t ulField14;     /* 0x14, 0x24 */
    uint32_t ulField15;     /* 0x15, 0x25 */
    int32_t nField18;
    int32_t nField1f;
    uint32_t ulField1e;
    int32_t nField75;
    int32_t nField76;
    int32_t nFieldA7;
    int32_t nField48;
    int32_t nField49;
    int32_t nField7d;
    int32_t nField71;
    int32_t nVersion;       /* 0xa4 */
    int32_t nFieldA0;
    int32_t nFieldA3;
    int32_t nPktType;       /* 0x01 */
    int32_t nFieldA6;
    int32_t nField60;
    int32_t nField79;
    int32_t nField80;
    int32_t nField7b;
    int64_t llServSupp[2];  /* 0xb0, 0xb1 */
    int64_t llServRun[2];   /* 0xb8, 0xb9 */
    int32_t nField4d;
    int32_t nFieldBa;
    int32_t nArrayCount;    /* 0xbb */
    char rgszArrayBc[FHOST_ARRAY_ELEMS][FHOST_ARRAY_ELEM_WIDTH];
    char rgszArrayBd[FHOST_ARRAY_ELEMS][FHOST_ARRAY_ELEM_WIDTH];
    char rgszArrayBe[FHOST_ARRAY_ELEMS][FHOST_ARRAY_ELEM_WIDTH];
    char rgszArrayBf[FHOST_ARRAY_ELEMS][FHOST_ARRAY_ELEM_WIDTH];
    char szFieldC0[32];
    int32_t nField90;
    char szFieldC1[8];
    int32_t nFieldC2;
} NASINFO;

/* The record to send and the ids to write, in sending order. */
#define FHOST_SEND_IDS_MAX 256
typedef struct FHOSTSEND {
    NASINFO* pnasInfo;
    int nPktID;
    int rgPktID[FHOST_SEND_IDS_MAX];
} FHOSTSEND;

/* One row of the field table. */
typedef struct FHOSTFIELDATTRIB {
    int id;
    int kind;
    int offset;
    int width;      /* per element for arrays */
    int byteOrder;  /* FHOSTPKT_LITTLE_ENDIAN or FHOSTPKT_KEEP_ENDIAN */
    int requiredBit;
} FHOSTFIELDATTRIB;

extern const FHOSTFIELDATTRIB grgfieldAttribs[];
extern const int gcfieldAttribs;
int FieldAttribCmp(void const* a, void const* b);
FHOSTFIELDATTRIB const* FHOSTFieldAttribFind(int id);

/* Parses a datagram into *out (zeroed first). Returns the number of field
 * bytes parsed (> 0) for an accepted datagram, 0 otherwise. A datagram whose
 * fields run past its end, or whose values do not fit their members, is
 * refused whole. */
int FHOSTPacketRead(FHOSTLOG* log, unsigned char const* data, int length, NASINFO* out);

/* Builds the datagram of *send into *buffer (grown with realloc when smaller
 * than the datagram; the caller owns and frees it). Returns its length, 0 on
 * failure. */
int FHOSTPacketWrite(FHOSTLOG* log, char** buffer, int* capacity, FHOSTSEND* send);

/* Appends id1 and the following ids up to a terminating 0; returns how many,
 * -1 for a null descriptor, an id1 outside 1..255 or a list that would pass
 * 256 ids (then nothing is appended). */
int FHOSTSendPktIDAdd(FHOSTLOG* log, FHOSTSEND* send, int id1, ...);
/* Stores length bytes of value into the member of id (the rest of the member
 * zeroed; a string member keeps its terminating NUL), then appends id.
 * 0, or -1 for bad arguments, an unknown or special id, or a length above the
 * member's width. */
int FHOSTSendPktIDSet(FHOSTLOG* log, FHOSTSEND* send, int id, void const* value, int length);
int FHOSTSendPktIDAddServ(FHOSTLOG* log, FHOSTSEND* send, int blServSupp, int blServRun);

/* ---- interfaces (iface.c, iface_mac.c) ---- */

#define FHOST_IFACE_MAX 8

typedef struct FHOSTNETIF {
    char szName[64];
    unsigned char rgMac[6];
    uint32_t ulIP;        /* network order, as all addresses here */
    uint32_t ulMask;
    uint32_t ulBroadCast;
    uint32_t ulGateway;   /* 0 when none */
    uint32_t ulDNS;       /* 0 when none */
    int blNoDHCP;
    int blActive;
} FHOSTNETIF;

extern uint32_t gulDNS;

int FHOSTIfaceInit(FHOSTLOG* log, FHOSTNETIF* slots, int numNetIf);
int FHOSTIfaceInitMac(FHOSTLOG* log, FHOSTNETIF* slots, int numNetIf);
int FHOSTIfaceGetActive(FHOSTLOG* log, FHOSTNETIF* netif);
int FHOSTIfaceGetNetSetting(FHOSTLOG* log, FHOSTNETIF* netif);
int FHOSTIfaceDump(FHOSTLOG* log);

/* ---- the search (udp.c) ---- */

typedef struct FHOSTCONN {
    char szIP[16];          /* bind address, or destination ("255.255.255.255") */
    unsigned short usPort;  /* host order */
    int nSeconds;           /* receiving: total time (<= 0 none); sending: sweep interval, -1 once */
    int nReserved;
    int (*pfnAbort)(void);  /* returning 1 stops; may be null */
    FHOSTLOG* pLog;         /* may be null */
} FHOSTCONN;

typedef struct FHOSTRECV {
    void (*pfnLock)(int on);
    int (*pfnAccept)(NASINFO const* answer);
    int (*pfnHandle)(NASINFO const* answer);
    void (*pfnProgress)(int total, int elapsed, int unused);
} FHOSTRECV;

typedef FHOSTCONN* pfhostConn;
typedef FHOSTRECV* pfhostRecv;
typedef FHOSTSEND* pfhostSend;

int FHOSTUDPServer(FHOSTCONN* receive, FHOSTRECV* callbacks, FHOSTCONN* send, FHOSTSEND* query);
int FHOSTUDPClient(FHOSTCONN* send, FHOSTSEND* query);
int FHOSTUDPSend(FHOSTLOG* log, void const* data, int length, FHOSTCONN* destination,
                 FHOSTNETIF* netif, int checkInterface);

#ifdef __cplusplus
}
#endif

#endif
