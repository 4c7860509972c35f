// Storage-server protocol vocabulary: the 8-byte packet header before every
// request, command numbers and names, the protocol version byte and how a
// server's version and build are judged, the older sectioned field table,
// the mapping of server result codes to system error codes (ErrorCodes.h),
// and the two requests that switch a connection to TLS.
//
// Everything here logs under "proto_common_debug" (the result-code mapping
// under "proto_client_debug") and returns 0 or a system error code. After any
// failure on a channel the caller closes it: a half-written header leaves the
// connection unusable.
#ifndef LOFTRA_PROTOCOMMON_H
#define LOFTRA_PROTOCOMMON_H

#include <cstddef>
#include <cstdint>
#include <string>

class Channel;
struct ConnectionInfo;

// First four bytes of every request header; the server link's own header
// writer uses the same value.
constexpr uint32_t PROTO_MAGIC = 0x4C465450;
constexpr size_t PROTO_HEADER_SIZE = 8;

// Process-wide protocol version byte, 70 until ProtoInit replaces it.
extern uint8_t PROTO_VERSION;
void ProtoInit(uint8_t version);

enum ProtoCommand : uint8_t {
    SCMD_REQUEST = 1,
    SCMD_KEEP_ALIVE = 2,
    SCMD_AUTH = 3,
    SCMD_NOTIFY = 4,
    SCMD_LOGOUT = 5,
    SCMD_EVT_PULL = 6,
    SCMD_EVT_RECV = 7,
    SCMD_NEW_EVT_INFO = 8,
    SCMD_EVT_SEND = 9,
    SCMD_USER_CTRL = 10,
    SCMD_TEST_CONN = 11,
    SCMD_RESPONSE = 12,
    SCMD_USER_CHECK = 13,
    SCMD_REQUEST_CONNECT = 14,
    SCMD_EVT_REMOVE = 15,
    SCMD_GET_FILTER = 16,
    SCMD_LIST_VIEW = 17,
    SCMD_AUTH_2 = 18,
    SCMD_EVT_RECV_2 = 19,
    SCMD_REQUEST_SSL = 20,
    SCMD_EVT_RECV_3 = 21,
    SCMD_REQUEST_SSL_2 = 22,
    SCMD_PKG_VER_QUERY = 23,
    SCMD_GET_FOLDER_LIST = 24,
};

// Name of a command; "Unknown command" for 0 and above 24.
const char* ProtoCmd2String(uint8_t command);

// Outcome texts of the older exchange (0..4); "Unknown protocol error" else.
const char* ProtoGetErroString(int outcome);

// 2 below 70, 0 for 70, 1 for 71..79, 3 from 80. Callers accept 0 and 1.
int ProtoCheck(int server_protocol_version);
// Builds 4000..4149 are refused as incompatible.
bool IsServerVersionTooOld(int server_build);
// System error code for the "code" member of a reply's "error" member.
int ProtoResp2ErrorCode(uint32_t server_code);

// Sectioned field table of the older exchange (ids 1..53).
enum ProtoSectionId : uint8_t {
    SPROTO_ID_RES = 1, SPROTO_ID_TYPE, SPROTO_ID_USER, SPROTO_ID_PASSWD, SPROTO_ID_CLIENT,
    SPROTO_ID_SESSION, SPROTO_ID_PATH, SPROTO_ID_NOTIFY, SPROTO_ID_SID, SPROTO_ID_PREFIX,
    SPROTO_ID_EVT_COUNT, SPROTO_ID_SEQID, SPROTO_ID_EVTID, SPROTO_ID_FILETYPE, SPROTO_ID_FILESTATUS,
    SPROTO_ID_FILEHASH, SPROTO_ID_FILETIME, SPROTO_ID_FILESIZE, SPROTO_ID_FILEUPDATER, SPROTO_ID_FILEOP,
    SPROTO_ID_DELTALEN, SPROTO_ID_DELTADATA, SPROTO_ID_DELTACOUNT, SPROTO_ID_DELTAID, SPROTO_ID_DELTATYPE,
    SPROTO_ID_USRENABLE, SPROTO_ID_SERIAL_NUMBER, SPROTO_ID_PROTO_VERSION, SPROTO_ID_SERVER_ID,
    SPROTO_ID_ALIVE, SPROTO_ID_DATA_BLOCK, SPROTO_ID_SYNC_BLOCK, SPROTO_ID_MACHASH, SPROTO_ID_MACSIZE,
    SPROTO_ID_AUTH_TYPE, SPROTO_ID_VIEW_ID, SPROTO_ID_VIEW_NAME, SPROTO_ID_VIEW_COUNT,
    SPROTO_ID_META_BLOCK, SPROTO_ID_FILTER_VERSION, SPROTO_ID_PROTO_VERSION_2,
    SPROTO_ID_KEEP_ALIVE_OPTION, SPROTO_ID_KEEP_ALIVE_CONTROL, SPROTO_ID_ACK_OPTION,
    SPROTO_ID_SSL_OPTION, SPROTO_ID_SSL_RESPONSE_OPTION, SPROTO_ID_PKG_MAJOR_VERSION,
    SPROTO_ID_PKG_MINOR_VERSION, SPROTO_ID_PKG_BUILDNUM, SPROTO_ID_FOLDER_COUNT, SPROTO_ID_JOB_TOKEN,
    SPROTO_ID_FILE_OFFSET, SPROTO_ID_PATCH_TOKEN,
};

struct ProtoSecAttr {
    uint8_t id;
    uint8_t is_string;  // 1 string, 0 number
    uint8_t kind;       // 1 number, 3 string
    uint8_t reserved;   // always 0
    uint32_t width;     // value bytes: 1, 2, 4 or 8; 0 for strings
    const char* name;
};

// The row of a section id; null for 0 and above 53.
const ProtoSecAttr* ProtoGetSecAttr(uint8_t id);

// Client protocol version and TLS option of the negotiated TLS request.
struct SSLServiceReq {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    uint32_t ssl_option = 0;
};

// Header: magic, PROTO_VERSION, command, payload length (big-endian).
// Nothing is flushed. 0 or the failing write's code.
int ProtoWriteHeader(Channel& channel, uint16_t payload_length, uint8_t command);
// Receiving side: reads and checks a header (-5 for a wrong magic); leaves
// the channel's time-out at 10 seconds.
int ProtoReadHeader(Channel& channel, uint16_t& payload_length, uint8_t& command, uint8_t& version);

// Length-prefixed data: u16 count, then the bytes. Callers keep to 65535.
int ProtoWriteVarData(Channel& channel, const char* data, int length);
int ProtoWriteString(Channel& channel, const std::string& text);
// Returns the byte count read, or a negative code (-5 when the count exceeds
// `size`).
int ProtoReadVarData(Channel& channel, char* buffer, size_t size);
// Reads at most 8192 bytes as a string; the count or a negative code.
int ProtoReadString(Channel& channel, std::string& text);

// One section: id byte then value. -5 for an id whose row does not match.
int ProtoWriteSection(Channel& channel, uint8_t id, uint8_t value);
int ProtoWriteSection(Channel& channel, uint8_t id, const std::string& value);

// Legacy TLS request: header with command 20 and no value; no reply is read.
int ProtoWriteSSLServiceRequest(Channel& channel);
// Negotiated TLS request "encrypt_channel" under command 22; reads one reply.
int ProtoWriteSSLServiceRequest2(Channel& channel, const SSLServiceReq& request, const ConnectionInfo& connection);

#endif  // LOFTRA_PROTOCOMMON_H
