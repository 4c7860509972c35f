/* Byte-order helpers of the datagram format: integers travel little-endian,
 * addresses in network order. */
#include "findhost.h"

#include <arpa/inet.h>
#include <endian.h>

/* Thin wrappers over the C library's byte-order calls: the Hton/Ntoh forms convert between host
   and big-endian order, the LE forms between host and little-endian, and where the host already
   has that order the value comes back unchanged. */
uint32_t FHOSTSocketHtonl(uint32_t v) { return htonl(v); }
uint32_t FHOSTSocketNtohl(uint32_t v) { return ntohl(v); }
uint64_t FHOSTSocketHtonll(uint64_t v) { return htobe64(v); }
uint64_t FHOSTSocketNtohll(uint64_t v) { return be64toh(v); }
uint16_t FHOSTSocketHtons(uint16_t v) { return htons(v); }
uint16_t FHOSTSocketNtohs(uint16_t v) { return ntohs(v); }
uint32_t FHOSTSocketHtoLEl(uint32_t v) { return htole32(v); }
uint32_t FHOSTSocketLEtoHl(uint32_t v) { return le32toh(v); }
uint64_t FHOSTSocketHtoLEll(uint64_t v) { return htole64(v); }
uint64_t FHOSTSocketLEtoHll(uint64_t v) { return le64toh(v); }

/* The conversions keep no state, so this only reports success. */
int FHOSTSocketInit(void)
{
    return 0;
}
