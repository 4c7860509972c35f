// Protocol vocabulary that needs no channel: command names, version checks,
// the sectioned field table and the server result-code mapping.
#include "ProtoCommon.h"

#include "ErrorCodes.h"
#include "Logger.h"

// Answers questions about the storage-server protocol from constant tables and fixed ranges,
// without touching a channel. The number taken from the wire is itself the table index, so the row
// order is part of the contract with the enums in the header. Result codes go through exact cases
// first and then through a coarse class table. The one mutable piece of state is this version
// byte, a plain global without a lock, so ProtoInit belongs before other threads read it.
uint8_t PROTO_VERSION = 70;

void ProtoInit(uint8_t version) { PROTO_VERSION = version; }

namespace {

// Position equals command number: slot 0 is the fallback text and slot 24 is SCMD_GET_FOLDER_LIST.
// A name inserted in the middle would shift the names of the commands after it.
const char* const kCommandNames[] = {
    "Unknown command",
    "SCMD_REQUEST",
    "SCMD_KEEP_ALIVE",
    "SCMD_AUTH",
    "SCMD_NOTIFY",
    "SCMD_LOGOUT",
    "SCMD_EVT_PULL",
    "SCMD_EVT_RECV",
    "SCMD_NEW_EVT_INFO",
    "SCMD_EVT_SEND",
    "SCMD_USER_CTRL",
    "SCMD_TEST_CONN",
    "SCMD_RESPONSE",
    "SCMD_USER_CHECK",
    "SCMD_REQUEST_CONNECT",
    "SCMD_EVT_REMOVE",
    "SCMD_GET_FILTER",
    "SCMD_LIST_VIEW",
    "SCMD_AUTH_2",
    "SCMD_EVT_RECV_2",
    "SCMD_REQUEST_SSL",
    "SCMD_EVT_RECV_3",
    "SCMD_REQUEST_SSL_2",
    "SCMD_PKG_VER_QUERY",
    "SCMD_GET_FOLDER_LIST",
};

const char* const kOutcomeTexts[] = {
    "Protocol finished successfully",
    "Protocol aborted due to interrupt",
    "Protocol aborted due to IO error",
    "Protocol aborted due to authentication failure",
    "Protocol aborted due to invalid argument",
};

// Both macros fill id, is_string, kind, reserved, width and name in the order of ProtoSecAttr; #id
// turns the enumerator into its own text, so number and name cannot drift apart.
#define SEC_NUM(id, width) {id, 0, 1, 0, width, #id}
#define SEC_STR(id) {id, 1, 3, 0, 0, #id}

// Rows stand in id order without gaps, because ProtoGetSecAttr finds id n at index n - 1 and does
// not compare the row's id.
const ProtoSecAttr kSections[] = {
    SEC_NUM(SPROTO_ID_RES, 1),
    SEC_NUM(SPROTO_ID_TYPE, 1),
    SEC_STR(SPROTO_ID_USER),
    SEC_STR(SPROTO_ID_PASSWD),
    SEC_STR(SPROTO_ID_CLIENT),
    SEC_STR(SPROTO_ID_SESSION),
    SEC_STR(SPROTO_ID_PATH),
    SEC_NUM(SPROTO_ID_NOTIFY, 1),
    SEC_NUM(SPROTO_ID_SID, 8),
    SEC_STR(SPROTO_ID_PREFIX),
    SEC_NUM(SPROTO_ID_EVT_COUNT, 8),
    SEC_NUM(SPROTO_ID_SEQID, 4),
    SEC_NUM(SPROTO_ID_EVTID, 8),
    SEC_NUM(SPROTO_ID_FILETYPE, 1),
    SEC_NUM(SPROTO_ID_FILESTATUS, 1),
    SEC_STR(SPROTO_ID_FILEHASH),
    SEC_NUM(SPROTO_ID_FILETIME, 4),
    SEC_NUM(SPROTO_ID_FILESIZE, 8),
    SEC_STR(SPROTO_ID_FILEUPDATER),
    SEC_NUM(SPROTO_ID_FILEOP, 1),
    SEC_NUM(SPROTO_ID_DELTALEN, 8),
    SEC_STR(SPROTO_ID_DELTADATA),
    SEC_NUM(SPROTO_ID_DELTACOUNT, 4),
    SEC_NUM(SPROTO_ID_DELTAID, 4),
    SEC_NUM(SPROTO_ID_DELTATYPE, 1),
    SEC_NUM(SPROTO_ID_USRENABLE, 1),
    SEC_STR(SPROTO_ID_SERIAL_NUMBER),
    SEC_NUM(SPROTO_ID_PROTO_VERSION, 1),
    SEC_STR(SPROTO_ID_SERVER_ID),
    SEC_NUM(SPROTO_ID_ALIVE, 4),
    SEC_NUM(SPROTO_ID_DATA_BLOCK, 4),
    SEC_NUM(SPROTO_ID_SYNC_BLOCK, 4),
    SEC_STR(SPROTO_ID_MACHASH),
    SEC_NUM(SPROTO_ID_MACSIZE, 8),
    SEC_NUM(SPROTO_ID_AUTH_TYPE, 1),
    SEC_NUM(SPROTO_ID_VIEW_ID, 8),
    SEC_STR(SPROTO_ID_VIEW_NAME),
    SEC_NUM(SPROTO_ID_VIEW_COUNT, 4),
    SEC_NUM(SPROTO_ID_META_BLOCK, 4),
    SEC_STR(SPROTO_ID_FILTER_VERSION),
    SEC_STR(SPROTO_ID_PROTO_VERSION_2),
    SEC_NUM(SPROTO_ID_KEEP_ALIVE_OPTION, 4),
    SEC_NUM(SPROTO_ID_KEEP_ALIVE_CONTROL, 4),
    SEC_NUM(SPROTO_ID_ACK_OPTION, 4),
    SEC_NUM(SPROTO_ID_SSL_OPTION, 4),
    SEC_NUM(SPROTO_ID_SSL_RESPONSE_OPTION, 4),
    SEC_NUM(SPROTO_ID_PKG_MAJOR_VERSION, 2),
    SEC_NUM(SPROTO_ID_PKG_MINOR_VERSION, 2),
    SEC_NUM(SPROTO_ID_PKG_BUILDNUM, 4),
    SEC_NUM(SPROTO_ID_FOLDER_COUNT, 4),
    SEC_STR(SPROTO_ID_JOB_TOKEN),
    SEC_NUM(SPROTO_ID_FILE_OFFSET, 8),
    SEC_STR(SPROTO_ID_PATCH_TOKEN),
};

#undef SEC_NUM
#undef SEC_STR

// Catches a missing or extra row at compile time, but not two rows that have been swapped.
static_assert(sizeof(kSections) / sizeof(kSections[0]) == 53, "53 sections");

// Codes without a fixed mapping go by their bits 12..15.
const int kByClass[16] = {
    ERR_SYSTEM, ERR_AUTH, ERR_AUTH, ERR_VIEW_INVALID, ERR_SYSTEM, ERR_INCOMPATIBLE, ERR_SYSTEM, ERR_SYSTEM,
    ERR_INTERRUPTED, ERR_INTERRUPTED, ERR_INTERRUPTED, ERR_SYSTEM, ERR_SYSTEM, ERR_INTERRUPTED, ERR_SUCCESS,
    ERR_SUCCESS,
};

}  // namespace

const char* ProtoCmd2String(uint8_t command)
{
    return command < sizeof(kCommandNames) / sizeof(kCommandNames[0]) ? kCommandNames[command] : kCommandNames[0];
}

// The index is signed, so negatives are turned away before the table is read; 4 is the last
// outcome with a text.
const char* ProtoGetErroString(int outcome)
{
    if (outcome < 0 || outcome >= static_cast<int>(sizeof(kOutcomeTexts) / sizeof(kOutcomeTexts[0]))) {
        return "Unknown protocol error";
    }
    return kOutcomeTexts[outcome];
}

// Judges against the literal 70, not PROTO_VERSION, so a call to ProtoInit does not move these
// bounds.
int ProtoCheck(int server_protocol_version)
{
    if (server_protocol_version < 70) {
        return 2;
    }
    if (server_protocol_version == 70) {
        return 0;
    }
    if (server_protocol_version < 80) {
        return 1;
    }
    return 3;
}

// Both ends are inclusive: 4000 and 4149 give true, while 3999 and 4150 give false.
bool IsServerVersionTooOld(int server_build) { return server_build >= 4000 && server_build <= 4149; }

const ProtoSecAttr* ProtoGetSecAttr(uint8_t id)
{
    // Id 0 has to be refused here, since id - 1 would otherwise index before the table.
    if (id == 0 || id > sizeof(kSections) / sizeof(kSections[0])) {
        return nullptr;
    }
    return &kSections[id - 1];
}

// The mapping serves the server client, and its one log line names that
// source as the client's other protocol lines do.
#pragma push_macro("LOFTRA_LOG_FILE_NAME")
#undef LOFTRA_LOG_FILE_NAME
#define LOFTRA_LOG_FILE_NAME "proto-client.cpp"

int ProtoResp2ErrorCode(uint32_t server_code)
{
    // Exact codes win over their class: 0x4001 gives ERR_QUOTA here, while its neighbour 0x4005
    // has no case and falls to the class table.
    switch (server_code) {
    case 0x1002:
    case 0x1007: return ERR_HBM_DISABLED;
    case 0x1003: return ERR_HOME_DISABLED;
    case 0x100D: return ERR_NO_PRIVILEGE;
    case 0x100E: return ERR_USER_INFO_UNAVAILABLE;
    case 0x2002: return ERR_AUTH_WIPE;
    case 0x3002: return ERR_NO_PERMISSION;
    case 0x3003:
        LF_CRIT("proto_client_debug", "Server error(invalid path in view): %u", server_code);
        return ERR_PULL_PATH_MISSING;
    case 0x3004: return ERR_READ_ONLY;
    case 0x3005: return ERR_ENC_SHARE_UNMOUNTED;
    case 0x4001: return ERR_QUOTA;
    case 0x4002: return ERR_DISK_FULL;
    case 0x4003: return ERR_SHARE_QUOTA;
    case 0xD001: return ERR_IP_NOT_ALLOWED;
    // The mask keeps the index within 0..15 and ignores higher bits: 0x5001 >> 12 is 5, which
    // gives ERR_INCOMPATIBLE. Code 0 lands in class 0 and gives ERR_SYSTEM, not success.
    default: return kByClass[(server_code >> 12) & 0xF];
    }
}

#pragma pop_macro("LOFTRA_LOG_FILE_NAME")
