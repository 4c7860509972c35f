// The echo command: the 148-byte UDP datagram the bridge sends to the relay
// service's echo servers to learn a storage server's public UDP address, and
// the payload cipher both ends share (AES-128-CBC, key and IV derived from
// the command's random fields through MD5).
//
// Wire layout (multi-byte fields big-endian):
//   0 version (2) | 1..3 reserved | 4 code (32) | 8 length (16) | 10 checksum
//   (16) | 12 option | 13 reserved | 14 random1 | 16 random2 | 18 random3 |
//   20 payload (128)
// The checksum is the low 16 bits of version + code + length + option + the
// three random fields + the first `length` plain payload bytes.
//
// Everything here is free of shared state except MyRand, which is safe from
// any thread.
#ifndef LOFTRA_LIBPUNCH_ECHO_COMMAND_H
#define LOFTRA_LIBPUNCH_ECHO_COMMAND_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace LibPunch {

enum COMMAND_CODE : uint32_t {
    COMMAND_REQUEST = 1,
    COMMAND_NO_REQUEST = 2,
};

enum COMMAND_OPTION : uint8_t {
    COMMAND_OPTION_ENCIPHERED = 1,
};

constexpr size_t kCommandPayloadSize = 128;
constexpr size_t kCommandSize = 148;

#pragma pack(push, 1)
struct command_t {
    uint8_t version;
    uint8_t reserved1[3];
    uint32_t code;
    uint16_t length;
    uint16_t checksum;
    uint8_t option;
    uint8_t reserved2;
    uint16_t random1;
    uint16_t random2;
    uint16_t random3;
    uint8_t payload[kCommandPayloadSize];
};
#pragma pack(pop)
static_assert(sizeof(command_t) == kCommandSize, "the echo command is 148 bytes on the wire");

class CommandHandler {
public:
    // Fills `command` ready to send (network order, payload enciphered when
    // option bit 0 is set). False, leaving the command untouched, when
    // `length` is above 128 or the cipher failed.
    static bool set(command_t& command, uint32_t code, const void* data, size_t length, uint8_t option);
    // A received datagram, in place: fields to host order, payload
    // deciphered; true when `length` is at most 128 and the checksum holds.
    static bool get(command_t& command);
    // The conversion and deciphering of `get` without the checks.
    static void parse(command_t& command);
    // Same version, code, length and payload.
    static bool compare(const command_t& a, const command_t& b);
    // The checksum sum of a command in host order over its plain payload.
    static uint16_t compute_checksum(const command_t& command);
};

// The lowercase hex of the first 8 bytes of MD5(text), 16 characters and a
// terminating zero, into `out` (17 bytes). A null text leaves `out`
// unchanged; a failing digest leaves it zeroed. False in both cases.
bool GetMd5String(const char* text, char out[17]);

// AES-128-CBC without padding over `length` bytes (a multiple of 16) in
// place; `encipher` true enciphers. False when the cipher failed (the bytes
// are then unspecified).
bool Aes128Cbc(const uint8_t key[16], const uint8_t iv[16], uint8_t* data, size_t length, bool encipher);

// The 16-byte key and IV of a command with these random fields: the ASCII
// text of GetMd5String("k:<r1>:<r2>:<r3>") and of GetMd5String("v:<r1>:<r2>:<r3>")
// (decimal values). Both ends of the echo exchange derive them this way.
bool DeriveCommandKey(uint16_t random1, uint16_t random2, uint16_t random3, uint8_t key[16], uint8_t iv[16]);

// Enciphers (mode 1) or deciphers (mode 0) the 128-byte payload in place with
// the key and IV of the random fields. False for another mode or a failed
// cipher.
bool DataCrypto(uint8_t payload[kCommandPayloadSize], uint16_t random1, uint16_t random2, uint16_t random3, int mode);

// A random 16-bit value. The random fields are what ties an echo reply to
// its request, so they come from the system's cryptographic generator
// rather than a time-seeded one that any host could predict.
uint16_t MyRand();

}  // namespace LibPunch

#endif  // LOFTRA_LIBPUNCH_ECHO_COMMAND_H
