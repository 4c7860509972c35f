// Protocol operations on a channel: the packet header, length-prefixed data,
// sections of the older exchange and the TLS service requests.
#include <cstring>
#include <memory>

#include "Channel.h"
#include "ConnectionInfo.h"
#include "ErrorCodes.h"
#include "Logger.h"
#include "PObject.h"
#include "PStream.h"
#include "ProtoCommon.h"
#include "ProtocolFactory.h"

namespace {

// Reads and writes the small binary pieces of the protocol: an eight-byte header, data preceded by
// a 16-bit count, and sections made of an id and a value. The larger writers are built from the
// smaller ones, so a string section passes through ProtoWriteString and ProtoWriteVarData. Errors
// come back as negative codes, and a failure midway leaves a piece partly transferred, after which
// the two ends no longer agree on where the next one starts. The two TLS requests at the end use
// the same header and are made before the channel is converted.
const char* const kComponent = "proto_common_debug";
// Seconds the receiving side waits for the rest of a header.
const unsigned kHeaderReadTimeout = 10;
// The longest string ProtoReadString accepts.
const size_t kMaxReadString = 8192;

}  // namespace

// Sends magic, version, command and payload length, 4 + 1 + 1 + 2 bytes, in the order in which
// ProtoReadHeader takes them. Changing the order or a width here means changing it there too.
int ProtoWriteHeader(Channel& channel, uint16_t payload_length, uint8_t command)
{
    int rc = channel.WriteInt32(PROTO_MAGIC);
    if (rc < 0) {
        LF_ERROR(kComponent, "WriteHeader: Failed to write magic");
        return rc;
    }
    rc = channel.WriteByte(PROTO_VERSION);
    if (rc < 0) {
        LF_ERROR(kComponent, "WriteHeader: Failed to write version (%d)", rc);
        return rc;
    }
    rc = channel.WriteByte(command);
    if (rc < 0) {
        LF_ERROR(kComponent, "WriteHeader: Failed to write command (%d)", rc);
        return rc;
    }
    rc = channel.WriteInt16(payload_length);
    if (rc < 0) {
        LF_ERROR(kComponent, "WriteHeader: Failed to write payload length (%d)", rc);
        return rc;
    }
    LF_DEBUG(kComponent, "WriteHeader: %s, pkt_len = %d", ProtoCmd2String(command), payload_length);
    return 0;
}

// The output arguments are filled one by one as the fields arrive, so they hold something
// meaningful only when the result is 0.
int ProtoReadHeader(Channel& channel, uint16_t& payload_length, uint8_t& command, uint8_t& version)
{
    uint32_t magic = 0;
    int rc = channel.ReadInt32(&magic);
    if (rc < 0) {
        LF_DEBUG(kComponent, "ReadHeader: Failed to read magic");
        return rc;
    }
    // Set only after the magic has arrived: the wait for a new packet to begin runs under the
    // channel's earlier timeout, and the short one applies once a header has started. It is not
    // put back here, so a caller that needs another timeout sets it afterwards.
    channel.SetTimeout(kHeaderReadTimeout);
    rc = channel.ReadByte(&version);
    if (rc < 0) {
        LF_DEBUG(kComponent, "ReadHeader: Failed to read version");
        return rc;
    }
    rc = channel.ReadByte(&command);
    if (rc < 0) {
        LF_DEBUG(kComponent, "ReadHeader: Failed to read command");
        return rc;
    }
    rc = channel.ReadInt16(&payload_length);
    if (rc < 0) {
        LF_DEBUG(kComponent, "ReadHeader: Failed to read payload length");
        return rc;
    }
    // Checked after all eight bytes have been consumed, so the command and version are already set
    // when ERR_PROTOCOL is returned. The version is passed on to the caller without being
    // compared.
    if (magic != PROTO_MAGIC) {
        LF_ERROR(kComponent, "Invalid protocol (%x)", magic);
        return ERR_PROTOCOL;
    }
    LF_DEBUG(kComponent, "ProtoReadHeader: %s, pkt_len = %d", ProtoCmd2String(command), payload_length);
    return 0;
}

int ProtoWriteVarData(Channel& channel, const char* data, int length)
{
    // The count is 16 bits wide: longer data would go out with a count that
    // disagrees with the bytes, so it is refused.
    if (data == nullptr || length < 0 || length > 65535) {
        return ERR_INVALID_ARG;
    }
    // A length of 0 is valid as long as the pointer is not null; it goes out as a count of 0 with
    // no bytes after it.
    int rc = channel.WriteInt16(static_cast<uint16_t>(length));
    if (rc < 0) {
        LF_DEBUG(kComponent, "WriteVarData: Failed to write length indicator");
        return rc;
    }
    rc = channel.Write(data, static_cast<size_t>(length));
    if (rc < 0) {
        LF_DEBUG(kComponent, "WriteVarData: Failed to write data");
        return rc;
    }
    return 0;
}

int ProtoWriteString(Channel& channel, const std::string& text)
{
    // Must come before the cast to int below: a size of 4294967297 would typically shrink to 1
    // there and pass the range check in ProtoWriteVarData.
    if (text.size() > 65535) {
        return ERR_INVALID_ARG;
    }
    int rc = ProtoWriteVarData(channel, text.data(), static_cast<int>(text.size()));
    if (rc < 0) {
        LF_DEBUG(kComponent, "WriteString: %s", GetErrorString(rc));
    }
    return rc;
}

// Returns the number of bytes stored, which may be 0. No terminating zero is added, so callers
// must use the count.
int ProtoReadVarData(Channel& channel, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0) {
        return ERR_INVALID_ARG;
    }
    uint16_t length = 0;
    int rc = channel.ReadInt16(&length);
    if (rc < 0) {
        LF_DEBUG(kComponent, "ReadVarData: %s", GetErrorString(rc));
        return rc;
    }
    // Tested before a data byte is read, so the buffer cannot overflow: with size 8192, a count of
    // 8193 is refused. The announced bytes then stay unread in the channel, which therefore cannot
    // go on to the next item.
    if (length > size) {
        LF_ERROR(kComponent, "Expect only %zd bytes but %d bytes coming in", size, length);
        return ERR_PROTOCOL;
    }
    rc = channel.Read(buffer, length);
    if (rc < 0) {
        LF_ERROR(kComponent, "ReadVarData: %s", GetErrorString(rc));
        LF_ERROR(kComponent, "Expected %d bytes but read only %d bytes", length, 0);
        return rc;
    }
    return length;
}

int ProtoReadString(Channel& channel, std::string& text)
{
    std::unique_ptr<char[]> buffer(new char[kMaxReadString]);
    // The limit is lower than what ProtoWriteString can send: a text of 8193 to 65535 bytes can be
    // written but is refused here with ERR_PROTOCOL.
    int rc = ProtoReadVarData(channel, buffer.get(), kMaxReadString);
    if (rc < 0) {
        return rc;
    }
    // Assigning by count keeps zero bytes inside the text. The caller's string is changed only on
    // this success path.
    text.assign(buffer.get(), static_cast<size_t>(rc));
    return rc;
}

int ProtoWriteSection(Channel& channel, uint8_t id, uint8_t value)
{
    const ProtoSecAttr* row = ProtoGetSecAttr(id);
    // A width of 1 in the attribute table marks a one-byte section and 0 a string section.
    // Checking before the first write means that an unknown id, or one meant for the other
    // overload, puts nothing on the channel.
    if (row == nullptr || row->width != 1) {
        LF_DEBUG(kComponent, "WriteSection: bad attribute [section = %d]", id);
        return ERR_PROTOCOL;
    }
    int rc = channel.WriteByte(id);
    if (rc < 0) {
        LF_DEBUG(kComponent, "WriteSection: Failed to write section (%d)", id);
        return rc;
    }
    rc = channel.WriteByte(value);
    if (rc < 0) {
        LF_DEBUG(kComponent, "WriteSection: Failed to write section data");
        return rc;
    }
    LF_DEBUG(kComponent, "WriteSection: %s, uint8_t, %u", row->name, value);
    return 0;
}

int ProtoWriteSection(Channel& channel, uint8_t id, const std::string& value)
{
    const ProtoSecAttr* row = ProtoGetSecAttr(id);
    if (row == nullptr || row->width != 0) {
        LF_DEBUG(kComponent, "WriteSection: bad attribute [section = %d]", id);
        return ERR_PROTOCOL;
    }
    int rc = channel.WriteByte(id);
    if (rc < 0) {
        LF_DEBUG(kComponent, "WriteSection: Failed to write section (%d)", id);
        return rc;
    }
    // The id is already written at this point, so callers must keep the value within 65535 bytes;
    // a longer one is refused here with the section half done. The text "abc" goes out as the id,
    // the count 3 and the three bytes.
    rc = ProtoWriteString(channel, value);
    if (rc < 0) {
        LF_DEBUG(kComponent, "WriteSection: Failed to write section data");
        return rc;
    }
    // The password, session, job-token and patch-token sections carry secrets.
    const bool secret = id == SPROTO_ID_PASSWD || id == SPROTO_ID_SESSION || id == SPROTO_ID_JOB_TOKEN ||
                        id == SPROTO_ID_PATCH_TOKEN;
    LF_DEBUG(kComponent, "WriteSection: %s, string, %s", row->name,
             secret ? Logger::Redact(ustring(value)).c_str() : value.c_str());
    return 0;
}

int ProtoWriteSSLServiceRequest(Channel& channel)
{
    // Sends what is still buffered first, so earlier data leaves ahead of the request and a
    // failure there is reported separately.
    int rc = channel.FlushWrite(0);
    if (rc < 0) {
        LF_ERROR(kComponent, "ProtoWriteSSLServiceRequest: PreFlush Failed to send data. %s", GetErrorString(rc));
        return rc;
    }
    rc = ProtoWriteHeader(channel, 0, SCMD_REQUEST_SSL);
    if (rc < 0) {
        LF_ERROR(kComponent, "ProtoWriteSSLServiceRequest: Failed to request ssl channel. %s", GetErrorString(rc));
        return rc;
    }
    // The request has to leave the write buffer before the caller starts TLS, because the server
    // must see it in plain form to know that a handshake follows.
    rc = channel.FlushWrite(0);
    if (rc < 0) {
        LF_ERROR(kComponent, "ProtoWriteSSLServiceRequest: Failed to send data. %s", GetErrorString(rc));
        return rc;
    }
    return 0;
}

// Negotiating form of the TLS request: it sends a version and option map after the header and
// waits for one reply, so 0 means that the server answered without an error.
int ProtoWriteSSLServiceRequest2(Channel& channel, const SSLServiceReq& request, const ConnectionInfo& connection)
{
    ProtocolFactory factory;
    factory.SetVersionBuilderNumber(connection.version_info.build_number);
    PObject message;
    factory.BuildProtocol("encrypt_channel", message);
    // This reference points into the message, so the assignments below fill the nested map in
    // place and must be finished before Send.
    PObject& version = message["proto_ver"];
    version["major"] = static_cast<unsigned long long>(request.major);
    version["minor"] = static_cast<unsigned long long>(request.minor);
    version["build"] = static_cast<unsigned long long>(request.build);
    message["ssl_option"] = static_cast<unsigned long long>(request.ssl_option);

    int rc = ProtoWriteHeader(channel, 0, SCMD_REQUEST_SSL_2);
    if (rc < 0) {
        LF_ERROR(kComponent, "RunProtocol: %s", GetErrorString(rc));
        return rc;
    }
    LF_DEBUG(kComponent, "<<< %s", message.toString().c_str());
    PStream stream;
    rc = stream.Send(channel, message);
    PObject reply;
    // Receiving is skipped when sending failed, and the check below turns either failure into
    // ERR_IO.
    if (rc == 0) {
        rc = stream.Recv(channel, reply);
    }
    if (rc != 0) {
        LF_ERROR(kComponent, "RunProtocol: stream: Error code %d", rc);
        return ERR_IO;
    }
    if (!reply.hasMember("error")) {
        return 0;
    }
    // Translates the server's code into a local one: 10 becomes ERR_INCOMPATIBLE, while an
    // unlisted code such as 11 becomes ERR_SYSTEM.
    switch (reply["error"]["code"].asUInt8()) {
    case 2: return ERR_SERVER;
    case 10: return ERR_INCOMPATIBLE;
    default: return ERR_SYSTEM;
    }
}
