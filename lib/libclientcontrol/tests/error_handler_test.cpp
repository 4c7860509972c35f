// The error policy: the action every code takes, with and without the
// connection's previous record, the checks of a server version change, and
// the error values a session or a connection shows for a code.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "Logger.h"
#include "error-handler.h"
#include "remove_tree.h"

namespace {

// Writes down every action as "Action connection-hb_id/session-id code".
class RecordingHandler : public ErrorHandler {
public:
    // In the order the dispatch made them. The tests compare the whole list, so an extra, missing
    // or reordered action fails.
    std::vector<std::string> calls;

    // This action is given no code, so -1 tells Note to leave the number out and the line reads
    // "ReloadSessionReadOnly 42".
    int ReloadSessionReadOnly(const SessionInfo& s) override { return Note("ReloadSessionReadOnly", s, -1); }
    int PauseConnection(const ConnectionEntry& c, ErrorCode code) override { return Note("PauseConnection", c, code); }
    int WipeConnection(const ConnectionEntry& c, ErrorCode code) override { return Note("WipeConnection", c, code); }
    int UpdateConnectionStatus(const ConnectionEntry& c, ErrorCode code) override
    {
        return Note("UpdateConnectionStatus", c, code);
    }
    int UnlinkConnection(const ConnectionEntry& c, ErrorCode code) override { return Note("UnlinkConnection", c, code); }
    // Names both records, the previous one first, so swapped arguments would show; the id shows
    // which connection is upgraded.
    int UpgradeConnection(unsigned long long id, const ConnectionEntry& previous, const ConnectionEntry& current) override
    {
        calls.push_back("UpgradeConnection " + std::to_string(id) + " " + previous.conn_info.hb_id.c_str() + "->" +
                        current.conn_info.hb_id.c_str());
        return -1;  // ignored by the dispatch
    }
    int PauseSession(const SessionInfo& s, ErrorCode code) override { return Note("PauseSession", s, code); }
    int DisableSession(const SessionInfo& s, ErrorCode code) override { return Note("DisableSession", s, code); }
    int SuspendSession(const SessionInfo& s, ErrorCode code) override { return Note("SuspendSession", s, code); }

private:
    // Every action reports failure, while the tests expect 0 from the handler. Code 32 also shows
    // that a failed PauseConnection does not keep WipeConnection from running.
    int Note(const char* what, const ConnectionEntry& c, int code)
    {
        // The hb_id is what tells which record the handler passed on, since Connection() gives
        // every record the same conn_id.
        calls.push_back(std::string(what) + " " + c.conn_info.hb_id.c_str() + " " + std::to_string(code));
        return -1;
    }
    int Note(const char* what, const SessionInfo& s, int code)
    {
        std::string line = std::string(what) + " " + std::to_string(s.id);
        // Code 0 would still be written; only a negative one is left out.
        if (code >= 0)
            line += " " + std::to_string(code);
        calls.push_back(line);
        return -1;
    }
};

// Always connection 7, so two of these stand for the same connection at different times, told
// apart by hb_id, protocol and build.
ConnectionEntry Connection(const char* hb_id, int protocol, int build)
{
    ConnectionEntry c;
    c.conn_info.conn_id = 7;
    c.conn_info.hb_id = hb_id;
    c.conn_info.protocol_ver = protocol;
    c.conn_info.version_info.build_number = build;
    return c;
}

// Belongs to connection 7, as the records of Connection() do; 42 is the number seen in the session
// actions.
SessionInfo Session()
{
    SessionInfo s;
    s.id = 42;
    s.conn_id = 7;
    return s;
}

// The handler's log lines, without time stamp, level and source.
class ErrorHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp puts the chosen name over the X's in place.
        char tmpl[] = "/tmp/error_handler_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        log_ = dir_ + "/log.txt";
        ASSERT_EQ(Logger::Initialize(Logger::TYPE_FILE, ustring(log_), ustring(), 0), 0);
        // The expected lines include INFO ones, so the threshold is lowered to let them reach the
        // file.
        Logger::SetThreshold(ustring("error_handler"), Logger::LV_DEBUG);
    }
    void TearDown() override
    {
        // The logger and its thresholds outlive the fixture: both are reset so the next test
        // starts afresh, and the log is let go before its folder is removed.
        Logger::Destroy();
        Logger::DropThreshold(ustring("error_handler"));
        testsupport::RemoveTree(dir_);
    }
    // Every line logged since the last call, each as "[LEVEL] text".
    std::vector<std::string> TakeLog()
    {
        // The logger is shut down while the file is read and emptied, then started again on the
        // same path, so no line is written in between.
        Logger::Destroy();
        std::vector<std::string> lines;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) {
            // The level runs from the first "[" to the first "]", and the text starts three
            // characters after the first "): ", which ends the source. A line holding "[INFO]", a
            // source ending in "): " and "handling error code 5" becomes "[INFO] handling error
            // code 5".
            const size_t level = line.find('[');
            const size_t text = line.find("): ");
            if (level == std::string::npos || text == std::string::npos) {
                // Fails the test but reads on, so the remaining lines still show in the
                // comparison.
                ADD_FAILURE() << "unexpected log line: " << line;
                continue;
            }
            lines.push_back(line.substr(level, line.find(']') + 1 - level) + " " + line.substr(text + 3));
        }
        in.close();
        // Emptying the file is what limits the next call to new lines.
        std::ofstream(log_, std::ios::trunc).close();
        // EXPECT and not ASSERT, since a fatal assertion can only be used in a function returning
        // void.
        EXPECT_EQ(Logger::Initialize(Logger::TYPE_FILE, ustring(log_), ustring(), 0), 0);
        return lines;
    }

    std::string dir_;
    std::string log_;
};

using Lines = std::vector<std::string>;

TEST_F(ErrorHandlerTest, EveryCodeWithAndWithoutPreviousRecord)
{
    struct Case {
        int code;
        Lines actions;  // the same with a previous record, except for 16
    };
    const Lines none;
    const Case cases[] = {
        {-1, none},
        {0, none},
        {1, {"DisableSession 42 1"}},
        {2, {"DisableSession 42 2"}},
        {3, {"PauseSession 42 3"}},
        {4, {"ReloadSessionReadOnly 42"}},
        {5, {"PauseConnection now 5"}},
        {6, {"PauseConnection now 6"}},
        {7, {"PauseSession 42 7"}},
        {8, {"PauseSession 42 8"}},
        {9, {"PauseSession 42 9"}},
        {10, {"PauseSession 42 10"}},
        {11, {"DisableSession 42 11"}},
        {12, {"SuspendSession 42 12"}},
        {13, {"UpdateConnectionStatus now 13"}},
        {14, {"PauseConnection now 14"}},
        {15, {"PauseSession 42 15"}},
        {16, none},
        {17, {"DisableSession 42 17"}},
        {18, {"DisableSession 42 18"}},
        {19, {"PauseConnection now 19"}},
        {20, {"PauseConnection now 20"}},
        {21, {"PauseConnection now 21"}},
        {22, {"PauseConnection now 22"}},
        {23, {"PauseConnection now 23"}},
        {24, {"PauseConnection now 24"}},
        {25, {"PauseConnection now 25"}},
        {26, {"UpdateConnectionStatus now 26"}},
        {27, {"PauseConnection now 27"}},
        {28, {"PauseConnection now 28"}},
        {29, {"PauseConnection now 29"}},
        {30, none},
        {31, {"PauseSession 42 31"}},
        {32, {"PauseConnection now 32", "WipeConnection now 32"}},
        {33, {"PauseConnection now 33"}},
        {34, {"PauseConnection now 34"}},
        {35, {"PauseConnection now 35"}},
        {36, none},
    };
    ASSERT_EQ(std::size(cases), 38u);  // every code from -1 to 36
    // Both records carry the same hb_id and a supported protocol and build, so code 16 with a
    // previous record gets as far as the upgrade. With differing ids HandleServerVersionChanged
    // pauses the connection with 21 instead, as the next test shows.
    const ConnectionEntry now = Connection("now", 70, 5000);
    const ConnectionEntry before = Connection("now", 70, 4900);
    for (const Case& c : cases) {
        for (const bool with_previous : {false, true}) {
            SCOPED_TRACE("code " + std::to_string(c.code) + (with_previous ? " with" : " without") +
                         " previous record");
            // A new handler for each round, so the list of calls starts empty.
            RecordingHandler h;
            EXPECT_EQ(h.HandleError(now, Session(), static_cast<ErrorHandler::ErrorCode>(c.code),
                                    with_previous ? &before : nullptr),
                      0);
            // Logged first for every code, unknown ones included; anything else follows it.
            Lines log = {"[INFO] handling error code " + std::to_string(c.code)};
            Lines actions = c.actions;
            // 30 lies among the known codes but is treated like -1 and 36: an error line, no
            // action, and still a result of 0.
            if (c.code < 0 || c.code == 30 || c.code > 35) {
                log.push_back("[ERROR] unknown error code " + std::to_string(c.code));
            } else if (c.code == 16 && with_previous) {
                // The upgrade adds no log line of its own, so only the first one is expected.
                actions = {"UpgradeConnection 7 now->now"};
            } else if (c.code == 16) {
                log.push_back(
                    "[INFO] ErrorHandler: daemon server version changed, but the old connection info is not given "
                    "(might because this error comes from the daemon notify message), skipping.");
            }
            EXPECT_EQ(h.calls, actions);
            EXPECT_EQ(TakeLog(), log);
        }
    }
}

TEST_F(ErrorHandlerTest, ServerVersionChangeChecksInOrder)
{
    // A refusal is passed on as an error code and leaves this line after its reason. An upgrade
    // logs nothing.
    const std::string handling = "[INFO] handling error code ";
    const std::string protocol = "[ERROR] ErrorHandler::HandleServerVersionChanged: Server protocol version not "
                                 "support or degradation";
    struct Case {
        const char* name;
        ConnectionEntry current;
        Lines actions;
        Lines log;
    };
    // The first case breaks the id, protocol and build rules at once and gets 21, so the id is
    // checked first. Protocols 70 and 79 pass while 69 gives 22 and 80 gives 23. Builds 4000 and
    // 4100 are refused but 3999 and 4150 upgrade, so the build rule is not a plain minimum.
    const Case cases[] = {
        {"server id changed, whatever the versions say", Connection("other", 85, 4100),
         {"PauseConnection before 21"}, {handling + "21"}},
        {"protocol 80 is newer than supported", Connection("before", 80, 5000),
         {"PauseConnection before 23"}, {protocol, handling + "23"}},
        {"protocol 69 is too old", Connection("before", 69, 5000), {"PauseConnection before 22"},
         {protocol, handling + "22"}},
        {"build 4100 is too old", Connection("before", 70, 4100), {"PauseConnection before 22"},
         {"[ERROR] ErrorHandler::HandleServerVersionChanged: Server build number 4100 is too old", handling + "22"}},
        {"build 4000 is too old", Connection("before", 79, 4000), {"PauseConnection before 22"},
         {"[ERROR] ErrorHandler::HandleServerVersionChanged: Server build number 4000 is too old", handling + "22"}},
        {"build 4150 upgrades", Connection("before", 70, 4150), {"UpgradeConnection 7 before->before"}, {}},
        {"build 3999 on protocol 79 upgrades", Connection("before", 79, 3999), {"UpgradeConnection 7 before->before"},
         {}},
    };
    // Its build is higher than those of both upgrading cases, so a build below the recorded one is
    // no reason to refuse. Refusals name this record, "before", even when the server now answers
    // as "other".
    const ConnectionEntry previous = Connection("before", 70, 5000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHandler h;
        // 0 for refusals too; only the recorded action tells the outcome.
        EXPECT_EQ(h.HandleServerVersionChanged(previous, Session(), c.current), 0);
        EXPECT_EQ(h.calls, c.actions);
        EXPECT_EQ(TakeLog(), c.log);
    }
}

TEST_F(ErrorHandlerTest, ErrorValuesOfEveryCode)
{
    struct Case {
        int code;
        int session;     // 0: the fallback, with its log line
        int connection;  // 0: the fallback, with its log line
    };
    // No code has a value on both sides, so each one logs at least one fallback line. Codes 12, 16
    // and 32 have none on either side, although HandleError knows them. Connection values repeat,
    // as -4 for 14 and 24, so a code cannot be recovered from its value.
    const Case cases[] = {
        {-1, 0, 0},   {0, 0, 0},    {1, -1, 0},   {2, -13, 0},  {3, -2, 0},   {4, -7, 0},   {5, 0, -6},
        {6, 0, -9},   {7, -3, 0},   {8, -14, 0},  {9, -4, 0},   {10, -5, 0},  {11, -6, 0},  {12, 0, 0},
        {13, 0, -1},  {14, 0, -4},  {15, -9, 0},  {16, 0, 0},   {17, -10, 0}, {18, -11, 0}, {19, 0, -7},
        {20, 0, -8},  {21, 0, -5},  {22, 0, -2},  {23, 0, -3},  {24, 0, -4},  {25, 0, -5},  {26, 0, -1},
        {27, 0, -6},  {28, 0, -7},  {29, 0, -8},  {30, -12, 0}, {31, -15, 0}, {32, 0, 0},   {33, 0, -10},
        {34, 0, -11}, {35, 0, -12}, {36, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code));
        Lines log;
        const int session = static_cast<int>(ToSessionError(c.code));
        if (c.session == 0) {
            // No row lists -8 for a session or -13 for a connection, so a fallback cannot pass for
            // a mapped value.
            EXPECT_EQ(session, -8);
            log.push_back("[INFO] daemonErrToSessionErr: umapped daemon error:[" + std::to_string(c.code) + "]");
        } else {
            EXPECT_EQ(session, c.session);
        }
        // Converted after the session error, since the log is compared in order: code 0 expects
        // the session line, then the connection line.
        const int connection = static_cast<int>(ToConnectionError(c.code));
        if (c.connection == 0) {
            EXPECT_EQ(connection, -13);
            log.push_back("[INFO] ToConnectionError: unmapped error:[" + std::to_string(c.code) + "]");
        } else {
            EXPECT_EQ(connection, c.connection);
        }
        EXPECT_EQ(TakeLog(), log);
    }
}

}  // namespace
