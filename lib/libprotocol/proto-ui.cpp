// Loftra frame: settings, channels per route, the packet header and the
// sectioned test reply, the exchange with keep-alives, the TLS upgrade,
// sign-in and the error maps.
#include "proto-ui.h"

#include <cstring>
#include <utility>

#include "Channel.h"
#include "DeviceUUID.h"
#include "ErrorCodes.h"
#include "Logger.h"
#include "RepeatedFailure.h"
#include "PStream.h"
#include "ProtoCommon.h"
#include "ProtocolFactory.h"
#include "ProxyChannel.h"
#include "TunnelChannel.h"

namespace {

// Runs single request-and-reply exchanges with a sync server over a channel built for the
// configured route. The setters only store values; CreateChannel turns them into a direct, proxy,
// tunnel or combined channel when an operation starts. AuthSession builds a request and hands it
// to RunProtocol, which connects, upgrades to TLS if asked, sends header and body, and reads until
// a real reply arrives. TestConnection instead reads a fixed order of tagged sections by hand and
// never upgrades. Failures from these layers pass through the error maps into one stored code and
// message, which the caller reads after a -1.
const char* const kLog = "proto_ui_debug";
const unsigned char kClientVersion = 70;
const unsigned int kDefaultTimeout = 10;
const unsigned int kDefaultPort = 6690;
// A section string is read into a 1024-byte buffer with room for its end.
const uint16_t kMaxSectionString = 1023;

// Ends the exchange's channel however the exchange leaves.
class ChannelReset {
public:
    // Holds a reference to the owning pointer, not to the channel, so it ends whatever that
    // pointer owns when the scope closes. Create it after the pointer is filled and before any
    // object that uses the channel: locals die in reverse order, so a PStream declared later goes
    // first.
    explicit ChannelReset(std::unique_ptr<Channel>& channel) : channel_(channel) {}
    ~ChannelReset() { channel_.reset(); }
    ChannelReset(const ChannelReset&) = delete;
    ChannelReset& operator=(const ChannelReset&) = delete;

private:
    std::unique_ptr<Channel>& channel_;
};

// The caller's loop skips a value this accepts, so a real reply must not carry a "type" of
// "keep_alive".
bool IsKeepAlive(const PObject& value) { return value["type"].asString() == ustring("keep_alive"); }

// Members that carry a secret of the account.
bool CarriesCredentials(const PObject& request)
{
    // Tests for presence, not content: an empty password member counts too. A new secret added in
    // AppendAuthInfo must be listed here as well, or RunProtocol would not withhold it.
    return request.hasMember("session") || request.hasMember("password") || request.hasMember("otp");
}

struct ServerCodeRow {
    int server_code;
    Loftra::Error error;
};

// Exact codes, searched from the top before the group fallback. A code needs a row when its group
// default is too coarse or when its group has none: 0x4001 gives ERROR_QUOTA only because it is
// listed, since the 0x4000 group has no case below.
const ServerCodeRow kServerCodes[] = {
    {0x1001, Loftra::ERROR_INVALID_USER},    {0x1002, Loftra::ERROR_USER_DISABLED},
    {0x1003, Loftra::ERROR_HOME_DISABLED},   {0x1004, Loftra::ERROR_PASSWORD},
    {0x1005, Loftra::ERROR_AUTH_FAILED},     {0x1006, Loftra::ERROR_MAX_TRIES},
    {0x1007, Loftra::ERROR_USER_DISABLED_2}, {0x1008, Loftra::ERROR_OTP_REQUIRED},
    {0x1009, Loftra::ERROR_OTP_INVALID},     {0x100A, Loftra::ERROR_OTP_ENFORCED},
    {0x100B, Loftra::ERROR_PASSWORD_EXPIRED}, {0x100C, Loftra::ERROR_USER},
    {0x100D, Loftra::ERROR_NO_PRIVILEGE},    {0x100E, Loftra::ERROR_USER_INFO},
    {0x2001, Loftra::ERROR_AUTH_1},          {0x3001, Loftra::ERROR_VIEW_INVALID},
    {0x3002, Loftra::ERROR_NO_PERMISSION},   {0x3003, Loftra::ERROR_VIEW_PATH},
    {0x3004, Loftra::ERROR_READ_ONLY},       {0x3005, Loftra::ERROR_VIEW},
    {0x3006, Loftra::ERROR_VIEW_INVALID},    {0x3007, Loftra::ERROR_VIEW_INVALID},
    {0x4001, Loftra::ERROR_QUOTA},           {0x4002, Loftra::ERROR_DISK_FULL},
    {0x4003, Loftra::ERROR_SHARE_QUOTA},     {0x5001, Loftra::ERROR_VERSION_1},
    {0x5002, Loftra::ERROR_VERSION_2},       {0x6000, Loftra::ERROR_CONFLICT},
    {0x7000, Loftra::ERROR_SERVER_SYSTEM},   {0x9003, Loftra::ERROR_NO_ACCESS_PERM},
    {0x9004, Loftra::ERROR_NO_ACCESS},       {0xD001, Loftra::ERROR_IP_NOT_ALLOWED},
};

// Maps a server code in two steps: an exact row wins, otherwise the top hex digit of the low 16
// bits picks a group default. 0x1004 is listed and gives ERROR_PASSWORD; 0x100F is not, masks to
// 0x1000 and gives ERROR_USER; 0x4009 masks to 0x4000, has no case and ends as ERROR_SERVER.
Loftra::Error ServerCodeToError(int code)
{
    for (const ServerCodeRow& row : kServerCodes) {
        if (row.server_code == code) {
            return row.error;
        }
    }
    switch (code & 0xF000) {
    case 0x1000: return Loftra::ERROR_USER;
    case 0x2000: return Loftra::ERROR_AUTH;
    case 0x3000: return Loftra::ERROR_VIEW;
    case 0x5000: return Loftra::ERROR_VERSION;
    default: return Loftra::ERROR_SERVER;
    }
}

}  // namespace

// These defaults are repeated in Clear, so a change here must be made there too. A new client uses
// TLS but does not verify the certificate until SetSSL says so.
Loftra::Loftra()
    : m_useSSL(true),
      m_verifyCert(false),
      m_timeout(kDefaultTimeout),
      m_serverPort(kDefaultPort),
      m_serverVersion(0),
      m_abortFlag(nullptr),
      m_lastError(ERROR_NONE)
{
}

// Defined here rather than in the header because unique_ptr needs the complete Channel type to
// delete it, and the header only forward-declares that class.
Loftra::~Loftra() = default;

void Loftra::Clear()
{
    m_session.clear();
    m_user.clear();
    m_password.clear();
    m_otp.clear();
    // Dropped ahead of the proxy and tunnel settings it may have been built from.
    m_channel.reset();
    m_useSSL = true;
    m_verifyCert = false;
    m_sslHostname.clear();
    m_sslSignature.clear();
    m_peerSignature.clear();
    m_timeout = kDefaultTimeout;
    m_serverAddress.clear();
    m_serverPort = kDefaultPort;
    m_serverVersion = 0;
    m_proxy.reset();
    m_tunnel.reset();
    m_abortFlag = nullptr;
    ClearError();
}

void Loftra::SetSession(const std::string& session) { m_session = session; }

void Loftra::SetUser(const std::string& user, const std::string& password, const std::string& otp)
{
    m_user = user;
    m_password = password;
    m_otp = otp;
}

// Keeps a copy, so the caller's object may go away. A null m_proxy means no proxy, and until Clear
// there is no way back to that state.
void Loftra::SetProxy(const ProxyInfo& proxy) { m_proxy.reset(new ProxyInfo(proxy)); }

void Loftra::SetTunnel(const TunnelInfo& tunnel) { m_tunnel.reset(new TunnelInfo(tunnel)); }

void Loftra::SetSSL(bool useSSL, bool verifyCert, const std::string& hostname, const std::string& signature)
{
    m_useSSL = useSSL;
    m_verifyCert = verifyCert;
    m_sslHostname = hostname;
    m_sslSignature = signature;
}

// Like the other settings this reaches a channel only when CreateChannel builds one, so it has no
// effect on an exchange already running.
void Loftra::SetTimeout(unsigned int seconds) { m_timeout = seconds; }

void Loftra::SetServer(const std::string& address, unsigned int port)
{
    m_serverAddress = address;
    m_serverPort = port;
}

void Loftra::SetServerVersion(int build) { m_serverVersion = build; }

// Stores the pointer, not the value: the flag has to outlive the calls made with it, or be
// replaced by null first.
void Loftra::SetAbortFlag(int* flag) { m_abortFlag = flag; }

// The leading :: selects the free function; without it the name would find this member again and
// recurse without end.
bool Loftra::IsServerVersionTooOld(int build) { return ::IsServerVersionTooOld(build); }

// ---- channels and the packet header

Channel* Loftra::CreateChannel() const
{
    // The combined case is tested first, because either single test would also be true with both
    // settings present and would drop one hop from the route.
    Channel* channel;
    if (m_proxy && m_tunnel) {
        channel = new ProxyTunnelChannel(*m_proxy, *m_tunnel);
    } else if (m_proxy) {
        channel = new ProxyChannel(*m_proxy);
    } else if (m_tunnel) {
        channel = new TunnelChannel(*m_tunnel);
    } else {
        channel = new Channel(Channel::kDefaultSize);
    }
    // Zero is not passed on as a time-out of zero; it leaves the channel's own value in force.
    if (m_timeout != 0) {
        channel->SetTimeout(m_timeout);
    }
    if (m_abortFlag != nullptr) {
        channel->SetFlag(m_abortFlag);
    }
    return channel;
}

// Writes 8 bytes in a fixed order: 4 of magic, 1 version, 1 command, 2 of length. It does not
// flush, so a caller with nothing more to send has to do that itself. Stops at the first failed
// write and returns that result; on success it returns exactly 0, which callers compare against.
int Loftra::SendHeader(Channel& channel, unsigned char version, unsigned char command)
{
    int rc = channel.WriteInt32(PROTO_MAGIC);
    if (rc < 0) {
        LF_ERROR(kLog, "SendHeader: Failed to write magic");
        return rc;
    }
    rc = channel.WriteByte(version);
    if (rc < 0) {
        LF_ERROR(kLog, "SendHeader: Failed to write version (%u)", version);
        return rc;
    }
    rc = channel.WriteByte(command);
    if (rc < 0) {
        LF_ERROR(kLog, "SendHeader: Failed to write command (%u)", command);
        return rc;
    }
    rc = channel.WriteInt16(0);
    if (rc < 0) {
        LF_ERROR(kLog, "SendHeader: Failed to write payload length");
        return rc;
    }
    return 0;
}

// Reads the same 8 bytes SendHeader writes. The magic is checked before anything else is read, so
// a peer speaking another protocol fails at once with ERR_PROTOCOL. Version and command are filled
// as they arrive, so after a failure they may hold partial results; use them only when this
// returns 0. The version is handed back without being judged.
int Loftra::RecvHeader(Channel& channel, unsigned char& version, unsigned char& command)
{
    uint32_t magic = 0;
    int rc = channel.ReadInt32(&magic);
    if (rc < 0) {
        LF_ERROR(kLog, "failed to recv header magic");
        return rc;
    }
    if (magic != PROTO_MAGIC) {
        LF_ERROR(kLog, "invalid header");
        return ERR_PROTOCOL;
    }
    rc = channel.ReadByte(&version);
    if (rc < 0) {
        LF_ERROR(kLog, "failed to recv header version");
        return rc;
    }
    rc = channel.ReadByte(&command);
    if (rc < 0) {
        LF_ERROR(kLog, "failed to recv header command");
        return rc;
    }
    // Not used, but its two bytes must be consumed, or the next read would take them for the start
    // of the body.
    uint16_t length = 0;
    rc = channel.ReadInt16(&length);
    if (rc < 0) {
        LF_ERROR(kLog, "failed to recv header length");
        return rc;
    }
    return 0;
}

namespace {

// Sections carry no skip information that is used here, so an unexpected id cannot be stepped
// over: it ends the parse with ERR_PROTOCOL. The reader must therefore ask for sections in exactly
// the order the server sends them.
int RecvSectionId(Channel& channel, unsigned char expected)
{
    uint8_t id = 0;
    int rc = channel.ReadByte(&id);
    if (rc < 0) {
        LF_ERROR(kLog, "failed to recv section");
        return rc;
    }
    if (id != expected) {
        LF_ERROR(kLog, "invalid section (expect %u, but get %u)", expected, id);
        return ERR_PROTOCOL;
    }
    return 0;
}

}  // namespace

// The type of the output variable picks the overload and with it the wire format: unsigned char
// reads one byte here, unsigned int reads four, std::string reads a length and data. Changing a
// caller's variable type changes how many bytes are consumed.
int Loftra::RecvSection(Channel& channel, unsigned char id, unsigned char& value)
{
    int rc = RecvSectionId(channel, id);
    if (rc != 0) {
        return rc;
    }
    uint8_t byte = 0;
    rc = channel.ReadByte(&byte);
    if (rc < 0) {
        LF_ERROR(kLog, "failed to recv section value");
        return rc;
    }
    value = byte;
    return 0;
}

// The four-byte form. As in the other overloads, the value is read into a local first, so the
// output keeps its old content when the read fails.
int Loftra::RecvSection(Channel& channel, unsigned char id, unsigned int& value)
{
    int rc = RecvSectionId(channel, id);
    if (rc != 0) {
        return rc;
    }
    uint32_t number = 0;
    rc = channel.ReadInt32(&number);
    if (rc < 0) {
        LF_ERROR(kLog, "failed to recv section value");
        return rc;
    }
    value = number;
    return 0;
}

int Loftra::RecvSection(Channel& channel, unsigned char id, std::string& value)
{
    int rc = RecvSectionId(channel, id);
    if (rc != 0) {
        return rc;
    }
    uint16_t length = 0;
    rc = channel.ReadInt16(&length);
    if (rc < 0) {
        LF_ERROR(kLog, "failed to recv value length");
        return rc;
    }
    // Checked before the read, because the length comes from the peer and the buffer is on the
    // stack. A length of 1023 fills indexes 0 to 1022 and leaves 1023 for the end mark; 1024 is
    // refused.
    if (length > kMaxSectionString) {
        LF_ERROR(kLog, "invalid value length");
        return ERR_PROTOCOL;
    }
    char buffer[kMaxSectionString + 1];
    rc = channel.Read(buffer, length);
    if (rc < 0) {
        LF_ERROR(kLog, "failed to recv value data");
        return rc;
    }
    buffer[length] = '\0';
    // Measures up to the first zero byte, so a 10-byte value with a zero at index 4 yields 4
    // characters. All 10 bytes have already been consumed, so the next section still starts in the
    // right place.
    value.assign(buffer, strlen(buffer));
    return 0;
}

// ---- operations

int Loftra::TestConnection(unsigned int& protocolVersion, std::string& databaseId, std::string& serverId)
{
    if (m_serverAddress.empty()) {
        SetError(ERROR_INVALID, "missing server ip address");
        return -1;
    }
    m_channel.reset(CreateChannel());
    ChannelReset reset(m_channel);
    int rc = m_channel->Open(m_serverAddress.c_str(), static_cast<int>(m_serverPort));
    // Every requester tests the way to a server that is down, again and
    // again: one line, then one a minute with a count.
    RepeatedFailure& down =
        RepeatedFailure::ForKey("connect " + m_serverAddress + ":" + std::to_string(m_serverPort));
    if (rc != 0) {
        LF_REPEATED(down, LF_ERROR, kLog, "failed to connect to server at %s:%u", m_serverAddress.c_str(),
                    m_serverPort);
        SetChannelError(rc, "channel error while connecting to server");
        return -1;
    }
    // Ends the run of failures for this address and port, so a later outage is logged from its
    // first line again. This is why the counter is looked up even when the connection succeeds.
    down.Clear();
    rc = SendHeader(*m_channel, kClientVersion, SCMD_TEST_CONN);
    if (rc != 0) {
        SetChannelError(rc, "chennal error while sending test header");
        return -1;
    }
    // The test request is the header alone; no body follows that would push it out, and without
    // the flush the read below could wait for an answer to something not yet sent.
    rc = m_channel->FlushWrite(0);
    if (rc != 0) {
        LF_ERROR(kLog, "flushwrite");
        SetChannelError(rc, "chennal error while sending test header");
        return -1;
    }
    unsigned char version = 0;
    unsigned char command = 0;
    rc = RecvHeader(*m_channel, version, command);
    if (rc != 0) {
        SetChannelError(rc, "chennal error while receiving test header");
        return -1;
    }
    // The server answers with the command it was sent; another value means the sections that
    // follow cannot be read as a test reply.
    if (command != SCMD_TEST_CONN) {
        LF_ERROR(kLog, "invalid header command, expect %u but get %u", SCMD_TEST_CONN, command);
        SetError(ERROR_PROTOCOL, "invalid test response");
        return -1;
    }
    unsigned char result = 0;
    rc = RecvSection(*m_channel, SPROTO_ID_RES, result);
    if (rc != 0) {
        SetChannelError(rc, "channel error while receiving response section");
        return -1;
    }
    // Exactly 1 means success. Any other value, 0 included, is a failure reported by the server,
    // not a fault of the channel, and so gets a server error.
    if (result != 1) {
        LF_ERROR(kLog, "error response code: %u", result);
        SetError(ERROR_SERVER_SYSTEM, "server error during test connection");
        return -1;
    }
    unsigned char protocol = 0;
    rc = RecvSection(*m_channel, SPROTO_ID_PROTO_VERSION, protocol);
    if (rc != 0) {
        SetChannelError(rc, "channel error while receiving protocol version section");
        return -1;
    }
    std::string database;
    rc = RecvSection(*m_channel, SPROTO_ID_SERIAL_NUMBER, database);
    if (rc != 0) {
        SetChannelError(rc, "channel error while receiving database id section");
        return -1;
    }
    std::string server;
    rc = RecvSection(*m_channel, SPROTO_ID_SERVER_ID, server);
    if (rc != 0) {
        SetChannelError(rc, "channel error while receiving server id section");
        return -1;
    }
    // Outputs are assigned together after the last section has arrived, so a reply that breaks off
    // midway leaves the caller's values as they were.
    protocolVersion = protocol;
    databaseId = database;
    serverId = server;
    ClearError();
    return 0;
}

// Expects the caller to have checked the server address. On failure the error is already set when
// this returns -1; on success the error state is left alone and the caller decides whether to
// clear it. Returning 0 means a reply arrived, not that the request succeeded: the caller still
// has to look for an "error" member.
int Loftra::RunProtocol(unsigned int command, const PObject& request, PObject& reply)
{
    m_channel.reset(CreateChannel());
    ChannelReset reset(m_channel);
    const ustring action = request["_action"].asString();
    LF_DEBUG(kLog, "start %s protocol", action.c_str());

    int rc = m_channel->Open(m_serverAddress.c_str(), static_cast<int>(m_serverPort));
    if (rc != 0) {
        SetChannelError(rc, "channel error while connecting to server");
        return -1;
    }
    // RunEncryptProtocol records its own error, so nothing is added here. It has to come before
    // the header below, so that the request already travels inside TLS.
    if (m_useSSL && RunEncryptProtocol(*m_channel) != 0) {
        return -1;
    }
    // A certificate that neither verified nor matched a pin may belong to
    // anyone: the account's secrets stay here. The signature just read lets
    // the caller show it for confirmation and pin it.
    if (m_useSSL && !m_verifyCert && m_sslSignature.empty() && CarriesCredentials(request)) {
        LF_ERROR(kLog, "server certificate is neither verified nor pinned; %s not sent", action.c_str());
        SetError(ERROR_SSL_SIGNATURE, "server certificate is neither verified nor pinned");
        return -1;
    }
    rc = SendHeader(*m_channel, kClientVersion, static_cast<unsigned char>(command));
    if (rc != 0) {
        SetChannelError(rc, "channel error while sending header");
        return -1;
    }
    PStream stream;
    rc = stream.Send(*m_channel, request);
    if (rc != 0) {
        SetStreamError(rc, "stream error while sending request");
        return -1;
    }
    // Each value is decoded on its own: decoding merges into the target, so
    // a reply read over a keep-alive would keep its "type" and look like
    // one more keep-alive.
    while (true) {
        PObject value;
        rc = stream.Recv(*m_channel, value);
        if (rc != 0) {
            SetStreamError(rc, "stream error while receiving response");
            return -1;
        }
        if (!IsKeepAlive(value)) {
            // Hands the decoded value over without a copy; whatever the caller had in reply goes
            // into value and is destroyed with it.
            reply.swap(value);
            break;
        }
        LF_DEBUG(kLog, "Get channel keepalive message.");
    }
    LF_DEBUG(kLog, "end %s protocol", action.c_str());
    return 0;
}

// Asks for TLS in plain text, waits for the answer, then starts the handshake on the same
// connection. The channel must be open and nothing else may be in flight on it.
int Loftra::RunEncryptProtocol(Channel& channel)
{
    ProtocolFactory factory;
    factory.SetVersionBuilderNumber(m_serverVersion);
    PObject request;
    factory.BuildProtocol("encrypt_channel", request);

    // The checks must be in place before the conversion, where the handshake applies them. The
    // host name is passed only when verifying and is blank otherwise, while the pinned signature
    // is passed in both modes.
    channel.SetAllowUntrust(!m_verifyCert);
    channel.SetSSLHostname(ustring(m_verifyCert ? m_sslHostname : std::string()));
    channel.SetSSLSignature(ustring(m_sslSignature));

    int rc = SendHeader(channel, kClientVersion, SCMD_REQUEST_SSL_2);
    if (rc != 0) {
        SetChannelError(rc, "channel error while sending encrypt_channel header");
        return -1;
    }
    PStream stream;
    rc = stream.Send(channel, request);
    if (rc != 0) {
        SetStreamError(rc, "stream error while sending encrypt_channel request");
        return -1;
    }
    PObject reply;
    // The plain answer has to be read completely before the switch, or its bytes would be taken
    // for part of the TLS handshake.
    rc = stream.Recv(channel, reply);
    if (rc != 0) {
        SetStreamError(rc, "stream error while receiving encrypt_channel response");
        return -1;
    }
    rc = channel.ConvertToSSLChannel(false);
    if (rc != 0) {
        SetChannelError(rc, "channel error while converting SSL channel");
        return -1;
    }
    // Kept in a member because the channel is gone by the time AuthSession wants it. It changes
    // only after a successful conversion, so a failed one leaves the earlier signature in place.
    channel.GetPeerSSLSignature(m_peerSignature);
    LF_DEBUG(kLog, "channel is encrypted using SSL");
    return 0;
}

// A session wins over the account: with both set, user name, password and one-time password stay
// out of the request. Empty one-time passwords are left out entirely rather than sent as an empty
// member.
void Loftra::AppendAuthInfo(PObject& request) const
{
    if (!m_session.empty()) {
        request["session"] = ustring(m_session);
        return;
    }
    request["username"] = ustring(m_user);
    request["password"] = ustring(m_password);
    if (!m_otp.empty()) {
        request["otp"] = ustring(m_otp);
    }
}

// One non-empty field is enough; a one-time password alone does not count.
bool Loftra::HasAuthInfo() const { return !m_session.empty() || !m_user.empty() || !m_password.empty(); }

// Checks its inputs before any contact with the server, so a missing setting costs no connection.
// It then builds the request, runs the exchange and separates two kinds of failure: the exchange
// itself failed, with the error already set, or the server replied with an "error" member, which
// is translated here.
int Loftra::AuthSession(const AuthInfo& info, std::string& session, std::string& peerSignature)
{
    if (!HasAuthInfo()) {
        SetError(ERROR_INVALID, "missing authentication info");
        return -1;
    }
    if (m_serverAddress.empty()) {
        SetError(ERROR_INVALID, "missing server ip address");
        return -1;
    }
    if (info.client.empty()) {
        SetError(ERROR_INVALID, "missing client name");
        return -1;
    }
    ProtocolFactory factory;
    factory.SetVersionBuilderNumber(m_serverVersion);
    factory.SetDeviceUUID(DeviceUUID::GetInstance()->GetUUID());
    PObject request;
    factory.BuildProtocol("auth", request);
    AppendAuthInfo(request);
    request["client"] = ustring(info.client);
    request["dry_run"] = info.dry_run;
    request["renew_session"] = ustring(info.renew_session);

    PObject reply;
    const int rc = RunProtocol(SCMD_AUTH_2, request, reply);
    // Copied before the result is looked at, because the refusal for an unpinned certificate is
    // also a -1 and the caller needs the signature then to offer it for confirmation.
    if (m_useSSL) {
        peerSignature = m_peerSignature;
    }
    if (rc != 0) {
        return -1;
    }
    if (reply.hasMember("error")) {
        SetReplyError(std::as_const(reply)["error"]);
        return -1;
    }
    // Assigned only once no error was reported, so a refused sign-in leaves the caller's session
    // string untouched.
    session = std::as_const(reply)["session"].asString().c_str();
    ClearError();
    return 0;
}

// ---- errors

void Loftra::ClearError()
{
    m_lastError = ERROR_NONE;
    m_lastErrorMessage.clear();
}

void Loftra::SetError(Error code, const std::string& message)
{
    m_lastError = code;
    m_lastErrorMessage = message;
}

// A result of 0 clears the error instead of setting one, so the message is dropped in that case.
// Results without a case, such as time-outs, share ERROR_CHANNEL, and the message tells which step
// failed.
void Loftra::SetChannelError(int result, const std::string& message)
{
    switch (result) {
    case 0: ClearError(); return;
    case ERR_SSL_CERT_CHANGED: SetError(ERROR_SSL_SIGNATURE, message); return;
    case ERR_SSL_VERIFY: SetError(ERROR_SSL_VERIFY, message); return;
    case ERR_PROTOCOL: SetError(ERROR_PROTOCOL, message); return;
    default: SetError(ERROR_CHANNEL, message); return;
    }
}

// Differs from the channel map in its special cases: ERR_AUTH becomes ERROR_INVALID, while the
// certificate results have no case here and would end as ERROR_CHANNEL.
void Loftra::SetStreamError(int result, const std::string& message)
{
    switch (result) {
    case 0: ClearError(); return;
    case ERR_AUTH: SetError(ERROR_INVALID, message); return;
    case ERR_PROTOCOL: SetError(ERROR_PROTOCOL, message); return;
    default: SetError(ERROR_CHANNEL, message); return;
    }
}

// Code 0 means no error and clears the state, so a caller that knows the request failed must not
// pass it. Code 0x4002 with reason "full" stores ERROR_DISK_FULL and the message protocol error,
// reason = 'full'.
void Loftra::SetProtocolError(int code, const std::string& reason)
{
    if (code == 0) {
        ClearError();
        return;
    }
    SetError(ServerCodeToError(code), "protocol error, reason = '" + reason + "'");
}

void Loftra::SetReplyError(const PObject& error)
{
    const PObject& code = error["code"];
    const std::string reason = error["reason"].isString() ? error["reason"].asString().c_str() : "";
    // A missing, non-integer or zero code is caught here because SetProtocolError would treat 0 as
    // success and clear the error, leaving the caller with -1 and ERROR_NONE.
    if (!code.isInteger() || code.asUInt32() == 0) {
        SetError(ERROR_SERVER, "server error without a code, reason = '" + reason + "'");
        return;
    }
    SetProtocolError(static_cast<int>(code.asUInt32()), reason);
}
