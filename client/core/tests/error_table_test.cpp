// The engine's error table: every code's text, type and action, codes
// without a row, and the re-test of connection errors.
#include <string>

#include <gtest/gtest.h>

#include "DaemonErrorHandler.h"
#include "ErrorCodes.h"
#include "support/core_test_support.h"

namespace {

// Checks how an error code becomes a type and an action, first by plain table lookup and then
// through HandleError, which has type 2 codes re-tested by a connection finder. The finder is a
// static setting, not part of one handler, so a test that needs one installs a FakeFinder and sets
// the pointer back to null before it ends. The fake hands over three server descriptions and a
// result code, and the verdict follows from how those descriptions differ. A test therefore steers
// the verdict by editing them before it calls the handler.
typedef DaemonErrorHandler H;

// The finder the connection manager would install: answers fixed ways.
class FakeFinder : public H::ConnectionFinder {
public:
    // Fills in all three descriptions even when it reports failure, so the return code is the only
    // sign that the server was not reached.
    int FindAgain(Connection& connection, const int* abort_flag, H::ServerWay& configured, H::ServerWay& in_use,
                  H::ServerWay& found) override
    {
        ++calls;
        seen = &connection;
        seen_flag = abort_flag;
        // The parameters hide the fields of the same name. Without this-> each line would assign a
        // parameter to itself and the handler would never see the test's setup.
        configured = this->configured;
        in_use = this->in_use;
        found = this->found;
        return reachable ? 0 : -2;
    }

    int calls = 0;
    Connection* seen = nullptr;
    const int* seen_flag = nullptr;
    bool reachable = true;
    H::ServerWay configured;
    H::ServerWay in_use;
    H::ServerWay found;
};

// Baseline from which the cases depart by a field or two. From protocol 70, both 69 and 80 end as
// -10; from build 4374, 4100 ends as -10 while 4380 leaves -33 standing.
H::ServerWay SameServer()
{
    H::ServerWay way;
    way.server_address = "192.0.2.10";
    way.server_port = 8443;
    way.server_id = "hb-1";
    way.protocol_version = 70;
    way.build_number = 4374;
    way.package_major = 3;
    way.package_minor = 2;
    return way;
}

// The connection is only passed through to the finder.
Connection& SomeConnection()
{
    // Static, so each call gives the same address and a test can compare it with finder.seen. The
    // storage is an int, so the reference may be passed on or have its address taken, but no
    // member of it may be used.
    static int storage;
    return *reinterpret_cast<Connection*>(&storage);
}

}  // namespace

TEST(ErrorTableTest, EveryCodeHasItsTextTypeAndAction)
{
    struct Row {
        int code;
        const char* text;
        int type;
        int action;
    };
    // The texts are compared character by character, so the spelling in -5 and the trailing space
    // in -19 are part of what is checked. Type 2 marks the codes that HandleError re-tests.
    const Row rows[] = {
        {0, "Successful", 0, 1},
        {-1, "Interrupted", 0, 2},
        {-2, "I/O error", 0, 2},
        {-3, "System error", 0, 2},
        {-4, "Invalid argument", 0, 2},
        {-5, "Protocal error", 0, 2},
        {-6, "Authentication failure", 2, 2},
        {-7, "Server error", 0, 2},
        {-8, "Event conflict", 0, 2},
        {-9, "Connection timeout", 0, 2},
        {-10, "Incompatible version", 2, 2},
        {-11, "No such entry", 0, 2},
        {-12, "Invalid username", 0, 2},
        {-13, "Password and username not matched", 0, 2},
        {-14, "HBM disabled", 2, 2},
        {-15, "User quota not enough", 1, 2},
        {-16, "Disk is full", 1, 2},
        {-17, "Sync Folder is miss", 1, 2},
        {-18, "View missing/invalid", 1, 2},
        {-19, "no permission ", 1, 2},
        {-20, "pull event by path, but the path is missing", 1, 2},
        {-21, "connection about by setting flag", 0, 2},
        {-22, "Local Disk is full", 1, 2},
        {-23, "file locked or no permission", 3, 2},
        {-24, "ssl certificate verify fail", 2, 2},
        {-25, "ssl certificate changed", 2, 2},
        {-26, "permission is read-only", 1, 2},
        {-27, "no permission to access", 0, 1},
        {-28, "retry server download on local modified", 0, 2},
        {-29, "server enc share not mounted", 1, 2},
        {-30, "sync folder not mounted", 0, 2},
        {-31, "sync folder not mounted", 0, 2},
        {-32, "no access permission", 0, 1},
        {-33, "build number changed", 2, 2},
        {-34, "file too big", 0, 1},
        {-35, "IP is not allowed", 2, 2},
        {-36, "database id is changed", 2, 2},
        {-37, "Otp required", 0, 2},
        {-38, "user max tries", 0, 2},
        {-39, "Invalid otp", 0, 2},
        {-40, "Otp enforced", 0, 2},
        {-41, "Share quota full", 1, 2},
        {-42, "Authentication failure and need wipe", 2, 2},
        {-43, "Server home service disabled", 1, 2},
        {-44, "User password expired", 0, 2},
        {-45, "User has no privilege", 2, 2},
        {-46, "User information is unavailable", 2, 2},
    };
    // Codes run from 0 down to -46, which makes 47 rows. A code added to the table needs a row
    // here and a new count, and the first code without a row in the next test moves too.
    ASSERT_EQ(sizeof(rows) / sizeof(rows[0]), 47u);

    // The same server answers every re-test, so each code keeps its row.
    FakeFinder finder;
    finder.configured = finder.in_use = finder.found = SameServer();
    H::SetConnectionFinder(&finder);
    const H handler;
    for (const Row& row : rows) {
        EXPECT_STREQ(GetErrorString(row.code), row.text) << row.code;
        H::ErrorType type = H::ERROR_TYPE_NONE;
        H::ErrorAction action = H::ERROR_ACTION_NONE;
        ASSERT_TRUE(handler.GetErrorDetail(row.code, type, action)) << row.code;
        EXPECT_EQ(type, row.type) << row.code;
        EXPECT_EQ(action, row.action) << row.code;

        // One finder serves the whole loop and its counter keeps growing, so the re-test is
        // measured as a difference: 1 for a type 2 row, 0 for the others.
        const int calls = finder.calls;
        handler.HandleError(row.code, SomeConnection(), type, action);
        EXPECT_EQ(type, row.type) << row.code;
        EXPECT_EQ(action, row.action) << row.code;
        // Only connection errors are re-tested.
        EXPECT_EQ(finder.calls - calls, row.type == 2 ? 1 : 0) << row.code;
    }
    // The finder lives on this test's stack while the static pointer would outlast it, so it is
    // cleared before the test returns.
    H::SetConnectionFinder(nullptr);
}

TEST(ErrorTableTest, CodesWithoutARowAreRedoneLaterAndLogged)
{
    CapturedLog log;
    H handler;
    handler.SetTaskId(7);
    // -47 is the first code past the last row, 5 is positive, and -1000 lies far below the table.
    for (int code : {-47, 5, -1000}) {
        // Start values that differ from the fallback expected below. They show both that the
        // failed lookup writes nothing and that HandleError then does overwrite them.
        H::ErrorType type = H::ERROR_TYPE_SESSION;
        H::ErrorAction action = H::ERROR_ACTION_REDO_NOW;
        EXPECT_FALSE(handler.GetErrorDetail(code, type, action)) << code;
        EXPECT_EQ(type, H::ERROR_TYPE_SESSION) << "outputs untouched";
        EXPECT_EQ(action, H::ERROR_ACTION_REDO_NOW);
        handler.HandleError(code, SomeConnection(), type, action);
        EXPECT_EQ(type, H::ERROR_TYPE_NONE) << code;
        EXPECT_EQ(action, H::ERROR_ACTION_REDO_LATER) << code;
    }
    const std::string text = log.text();
    EXPECT_NE(text.find("Task (7): Unknown error code (-47)."), std::string::npos) << text;
    EXPECT_NE(text.find("Task (7): Recognized error! (5)"), std::string::npos);
    EXPECT_NE(text.find("Task (7): Handle error 'Unknown error' (-47) done with result type = 0 and action = 2."),
              std::string::npos);

    // A positive code cannot be given a row.
    handler.AddErrorDetail(3, H::ERROR_ACTION_DONE, H::ERROR_TYPE_SESSION);
    // Reads the log again, because text was copied before AddErrorDetail ran.
    EXPECT_NE(log.text().find("AddErrorDetail: invalid parameter '3'"), std::string::npos);
    // Left without values on purpose: the lookup of 3 fails and nothing reads them until the
    // lookup of -50 has filled them.
    H::ErrorType type;
    H::ErrorAction action;
    EXPECT_FALSE(handler.GetErrorDetail(3, type, action));
    // A new row below the table grows it; the rows between stay undecided.
    handler.AddErrorDetail(-50, H::ERROR_ACTION_DONE, H::ERROR_TYPE_SESSION);
    ASSERT_TRUE(handler.GetErrorDetail(-50, type, action));
    EXPECT_EQ(type, H::ERROR_TYPE_SESSION);
    ASSERT_TRUE(handler.GetErrorDetail(-48, type, action));
    EXPECT_EQ(action, H::ERROR_ACTION_NONE);
}

TEST(ErrorTableTest, ConnectionErrorsAreRetested)
{
    // The code goes in, change edits the descriptions, and final_code is what verification must
    // return. The type belongs to final_code, not to code: -24 with another address becomes -2,
    // whose row has type 0.
    struct Case {
        const char* what;
        int code;
        bool reachable;
        void (*change)(H::ServerWay& in_use, H::ServerWay& found);
        int final_code;
        int type;
    };
    const Case cases[] = {
        {"unreachable", -6, false, [](H::ServerWay&, H::ServerWay&) {}, -2, 0},
        {"same server", -24, true, [](H::ServerWay&, H::ServerWay&) {}, -24, 2},
        {"other address", -24, true, [](H::ServerWay&, H::ServerWay& f) { f.server_address = "192.0.2.99"; }, -2, 0},
        {"other port", -6, true, [](H::ServerWay&, H::ServerWay& f) { f.server_port = 1; }, -2, 0},
        {"proxy now", -6, true, [](H::ServerWay&, H::ServerWay& f) { f.method |= H::kProxyMethod; }, -2, 0},
        {"other proxy", -6, true,
         [](H::ServerWay& u, H::ServerWay& f) {
             // Both sides use the proxy, so the proxy address is the only difference. The next
             // case changes that address without the method bit and keeps its code.
             u.method = f.method = H::kProxyMethod;
             u.proxy_address = "198.51.100.1";
             f.proxy_address = "198.51.100.2";
         },
         -2, 0},
        {"proxy ignored when not used", -6, true, [](H::ServerWay&, H::ServerWay& f) { f.proxy_address = "x"; }, -6,
         2},
        {"other tunnel port", -6, true,
         [](H::ServerWay& u, H::ServerWay& f) {
             u.method = f.method = H::kTunnelMethod;
             u.tunnel_port = 1;
             f.tunnel_port = 2;
         },
         -2, 0},
        {"other server id", -10, true, [](H::ServerWay&, H::ServerWay& f) { f.server_id = "hb-2"; }, -36, 2},
        {"protocol too high", -6, true, [](H::ServerWay&, H::ServerWay& f) { f.protocol_version = 80; }, -10, 2},
        {"protocol too low", -6, true, [](H::ServerWay&, H::ServerWay& f) { f.protocol_version = 69; }, -10, 2},
        {"build too old", -6, true, [](H::ServerWay&, H::ServerWay& f) { f.build_number = 4100; }, -10, 2},
        {"build changed", -33, true, [](H::ServerWay&, H::ServerWay& f) { f.build_number = 4380; }, -33, 2},
        {"package changed", -6, true, [](H::ServerWay&, H::ServerWay& f) { f.package_minor = 3; }, -33, 2},
    };
    int abort_flag = 0;
    for (const Case& c : cases) {
        FakeFinder finder;
        // Each case starts from three equal descriptions, and change then touches only in_use and
        // found, so configured stays at the baseline throughout.
        finder.configured = finder.in_use = finder.found = SameServer();
        finder.reachable = c.reachable;
        c.change(finder.in_use, finder.found);
        H::SetConnectionFinder(&finder);
        H handler;
        handler.SetAbortFlag(&abort_flag);
        H::ErrorType type;
        H::ErrorAction action;
        EXPECT_EQ(handler.VerifyConnectionError(c.code, SomeConnection()), c.final_code) << c.what;
        // Gets the original code, not the verified one, so HandleError has to reach the final
        // code's type by its own re-test.
        handler.HandleError(c.code, SomeConnection(), type, action);
        EXPECT_EQ(type, c.type) << c.what;
        // The same for each case, because -2 and the type 2 codes all have action 2 in the table.
        EXPECT_EQ(action, H::ERROR_ACTION_REDO_LATER) << c.what;
        EXPECT_EQ(finder.seen, &SomeConnection());
        EXPECT_EQ(finder.seen_flag, &abort_flag);
    }
    // Without a finder no server can be reached to verify the error.
    H::SetConnectionFinder(nullptr);
    EXPECT_EQ(H().VerifyConnectionError(-24, SomeConnection()), -2);
}
