// Settings: the options file as the engine reads it, and the engine's own
// data folder for the database defaults.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Settings.h"
#include "support/core_test_support.h"

namespace {

// Points HOME at a private folder for the life of the object, so that the
// defaults never touch the real home.
class FakeHome {
public:
    // The initialiser reads folder_, so folder_ must stay declared ahead of home_.
    FakeHome() : home_(folder_.file("home"))
    {
        mkdir(home_.c_str(), 0755);
        const char* old = getenv("HOME");
        // An unset HOME and an empty one are different states, and the destructor has to bring
        // back the right one.
        had_ = old != nullptr;
        if (had_) {
            // Copied at once, because the setenv below may invalidate the text getenv pointed to.
            old_ = old;
        }
        setenv("HOME", home_.c_str(), 1);
    }
    // Puts back the value found at construction, so objects that overlap must end in the reverse
    // order of their making.
    ~FakeHome()
    {
        if (had_) {
            setenv("HOME", old_.c_str(), 1);
        } else {
            unsetenv("HOME");
        }
    }
    const std::string& home() const { return home_; }
    // Only composes the path; the folder exists once something has made it.
    std::string data() const { return home_ + "/.LoftraBackup/engine"; }
    const TempFolder& folder() const { return folder_; }

private:
    TempFolder folder_;
    std::string home_;
    std::string old_;
    bool had_ = false;
};

// Gives both sides of a comparison the same type, which gtest can also print.
std::string S(const ustring& text) { return std::string(text.c_str()); }

// The permission bits of the path itself, or 0 when it does not exist. Since lstat does not follow
// links, a symbolic link is never reported with its target's mode.
mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace

TEST(SettingsTest, DefaultsWithoutFile)
{
    // HOME is redirected before the Settings object exists, so the defaults below must come out
    // inside the private folder.
    FakeHome home;
    Settings settings;
    // A missing file and an empty path both give -1, and the defaults stay in force after either.
    EXPECT_EQ(settings.loadConfigSettings(home.folder().file("missing.conf").c_str()), -1);
    EXPECT_EQ(settings.loadConfigSettings(""), -1);

    EXPECT_EQ(S(settings.getHistoryDbPath()), home.data() + "/history.sqlite");
    EXPECT_EQ(S(settings.getFStatDbPath()), home.data() + "/file-status.sqlite");
    EXPECT_EQ(S(settings.getFilterDbPath()), home.data() + "/filter.sqlite");
    EXPECT_EQ(S(settings.getSystemFilterPath()), home.data() + "/filter");
    EXPECT_EQ(S(settings.getSystemFilterV4150Path()), home.data() + "/filter-v4150");
    // The pid, log and log level files have fixed system paths and do not follow HOME.
    EXPECT_EQ(S(settings.getPidFilePath()), "/var/run/loftra-daemon.pid");
    EXPECT_EQ(S(settings.getLogFilePath()), "/var/log/loftra-daemon.log");
    EXPECT_EQ(S(settings.getLogLevelFilePath()), "/var/log/loftra-daemon.debug");
    EXPECT_EQ(S(settings.getCertPath()), "");
    EXPECT_EQ(S(settings.getWorkDirName()), ".VazuruzAzaraviVuvuradiz");
    EXPECT_EQ(settings.getWorkerCount(), 3);
    EXPECT_EQ(S(settings.getSocketPath()), "");
    EXPECT_EQ(S(settings.getUISocketPath()), "");
    EXPECT_EQ(settings.getUIPort(), 1024);
    EXPECT_FALSE(settings.isForeground());
    EXPECT_FALSE(settings.isSupportSnapshot());
    EXPECT_EQ(settings.getPontdPort(), 0);
    // Nothing is made on disk until asked for.
    EXPECT_EQ(ModeOf(home.data()), 0u);
}

TEST(SettingsTest, ValuesAsTheEngineReadsThem)
{
    // Both results are checked for each line, so a key the line does not name must show its
    // default: 3 workers, not in the foreground.
    struct Case {
        const char* line;
        int worker_count;
        bool foreground;
    };
    // The long run of zeros shows that the length of a number does not matter, only its value: it
    // still reads as 7.
    const Case cases[] = {
        {"worker_count=\"\"", 3, false},      // an empty value keeps the setting
        {"worker_count=  7", 7, false},       // leading blanks skipped
        {"worker_count=+7", 7, false},
        {"worker_count=0000000000000000000000007", 7, false},
        {"is_foreground=false", 3, false},
        {"is_foreground=true", 3, true},
        {"unknown_key=whatever", 3, false},   // ignored, with a warning
    };
    TempFolder folder;
    for (const Case& c : cases) {
        // A new object for each case, since a load keeps the values of earlier loads and would
        // carry one case into the next.
        Settings settings;
        WriteFile(folder.file("opts"), std::string(c.line) + "\n");
        ASSERT_EQ(settings.loadConfigSettings(folder.file("opts").c_str()), 0) << c.line;
        EXPECT_EQ(settings.getWorkerCount(), c.worker_count) << c.line;
        EXPECT_EQ(settings.isForeground(), c.foreground) << c.line;
    }
}

// A number can fail in two ways with different messages: it is whole but outside its range, or it
// is not a whole number at all.
TEST(SettingsTest, BadNumbersAndFlagsRejectTheFile)
{
    struct Case {
        const char* line;
        const char* error;  // after "<file>: "
    };
    // Text after the digits spoils the value: "5abc" is not read as 5, nor "2.5" as 2. A number
    // too large for 32 bits, such as 99999999999, is still reported as out of range rather than
    // wrapped.
    const Case cases[] = {
        {"worker_count=0", "line 2: worker_count = \"0\" is out of range (allowed 1-64)"},
        {"worker_count=-3", "line 2: worker_count = \"-3\" is out of range (allowed 1-64)"},
        {"worker_count=many", "line 2: worker_count = \"many\" is not a whole number (allowed 1-64)"},
        {"worker_count=5abc", "line 2: worker_count = \"5abc\" is not a whole number (allowed 1-64)"},
        {"worker_count=2.5", "line 2: worker_count = \"2.5\" is not a whole number (allowed 1-64)"},
        {"worker_count=--2", "line 2: worker_count = \"--2\" is not a whole number (allowed 1-64)"},
        {"is_foreground=TRUE", "line 2: is_foreground = \"TRUE\" must be true or false"},
        {"support_snapshot=1", "line 2: support_snapshot = \"1\" must be true or false"},
        {"worker_count=65", "line 2: worker_count = \"65\" is out of range (allowed 1-64)"},
        {"ui_port=0", "line 2: ui_port = \"0\" is out of range (allowed 1-65535)"},
        {"ui_port=65536", "line 2: ui_port = \"65536\" is out of range (allowed 1-65535)"},
        {"ui_port=99999999999", "line 2: ui_port = \"99999999999\" is out of range (allowed 1-65535)"},
        {"pontd_port=-1", "line 2: pontd_port = \"-1\" is out of range (allowed 0-65535)"},
    };
    TempFolder folder;
    const std::string file = folder.file("opts");
    for (const Case& c : cases) {
        Settings settings;
        // The valid first line serves twice: it makes the reported line number 2, and it gives a
        // value that would be seen if the file were applied in part.
        WriteFile(file, std::string("log_file_path=/x\n") + c.line + "\n");
        std::string error;
        EXPECT_EQ(settings.loadConfigSettings(file.c_str(), &error, nullptr), -1) << c.line;
        EXPECT_EQ(error, file + ": " + c.error);
        // Nothing from the file is applied.
        EXPECT_EQ(S(settings.getLogFilePath()), "/var/log/loftra-daemon.log") << c.line;
    }
    // The edges are allowed.
    Settings settings;
    // The lowest value differs by key: pontd_port takes 0, while ui_port and worker_count start at
    // 1.
    WriteFile(file, "worker_count=64\nui_port=65535\npontd_port=0\n");
    EXPECT_EQ(settings.loadConfigSettings(file.c_str()), 0);
}

TEST(SettingsTest, FailuresNameTheFileAndLineAndUnknownKeysWarn)
{
    TempFolder folder;
    const std::string file = folder.file("opts");
    Settings settings;
    std::string error;
    std::vector<std::string> warnings;
    // The error for a file that cannot be opened has no line number, only the system's reason.
    EXPECT_EQ(settings.loadConfigSettings(folder.file("absent").c_str(), &error, &warnings), -1);
    EXPECT_EQ(error, folder.file("absent") + ": cannot read: No such file or directory");

    // The unquoted value ends at its first blank, after "/tmp/my", and the rest of the line is
    // refused instead of being dropped.
    WriteFile(file, "ui_port=4000\nlog_file_path=/tmp/my logs/engine.log\n");
    EXPECT_EQ(settings.loadConfigSettings(file.c_str(), &error, &warnings), -1);
    EXPECT_EQ(error, file + ": line 2: text after the value (quote a value that holds blanks)");

    // The desktop application's own keys are known; a misspelt one is not.
    WriteFile(file, "db_path=/d\nlog_path=/l\nconfig_path=/c\nworker_cuont=4\nui_port=4000\n");
    // An unknown key is no failure: the load returns 0 and ui_port on the line after it still
    // takes effect.
    ASSERT_EQ(settings.loadConfigSettings(file.c_str(), &error, &warnings), 0);
    // The same vector went through the two failed loads above, and the exact comparison shows that
    // they left nothing in it.
    EXPECT_EQ(warnings, std::vector<std::string>{file + ": line 4: unknown key 'worker_cuont' is ignored"});
    EXPECT_EQ(settings.getUIPort(), 4000);
}

// The relay service's hosts go into request URLs as they are: only a host
// with an optional port passes; the flag is true or false, and the CA file
// must be readable.
TEST(SettingsTest, RelayServiceKeys)
{
    TempFolder folder;
    const std::string file = folder.file("opts");
    const std::string ca = folder.file("ca.pem");
    // The content is no certificate, yet the load below accepts it: the check is that the file can
    // be read, not what it holds.
    WriteFile(ca, "roots\n");

    // Taken from the type itself, so the test follows the built-in hosts without repeating them.
    const Linkwell::ServiceConfig defaults;
    Settings fresh;
    const Linkwell::ServiceConfig unread = fresh.getRelayServiceConfig();
    EXPECT_EQ(unread.default_host, defaults.default_host);
    EXPECT_EQ(unread.global_host, defaults.global_host);
    EXPECT_FALSE(unread.plain_http);
    EXPECT_EQ(unread.ca_file, "");

    // A null host or global means that the line leaves that one at its default.
    struct Good {
        const char* lines;
        const char* host;
        const char* global;
        bool plain;
    };
    // An IPv6 address stands in brackets, which keep its own colons apart from the one before the
    // port. A quoted empty host counts as not given and keeps the default.
    for (const Good& c : {Good{"relay_service_host=127.0.0.1:8443\n", "127.0.0.1:8443", nullptr, false},
                          Good{"relay_service_global_host=[::1]:80\nrelay_service_plain_http=true\n", nullptr,
                               "[::1]:80", true},
                          Good{"relay_service_host=\"\"\n", nullptr, nullptr, false},
                          Good{"relay_service_host=[::ffff:192.0.2.1]:9\n", "[::ffff:192.0.2.1]:9", nullptr, false},
                          Good{"relay_service_plain_http=false\n", nullptr, nullptr, false}}) {
        Settings settings;
        WriteFile(file, c.lines);
        std::string error;
        ASSERT_EQ(settings.loadConfigSettings(file.c_str(), &error, nullptr), 0) << c.lines << error;
        const Linkwell::ServiceConfig got = settings.getRelayServiceConfig();
        EXPECT_EQ(got.default_host, c.host ? c.host : defaults.default_host) << c.lines;
        EXPECT_EQ(got.global_host, c.global ? c.global : defaults.global_host) << c.lines;
        EXPECT_EQ(got.plain_http, c.plain) << c.lines;
    }
    Settings with_ca;
    WriteFile(file, "relay_service_ca_file=" + ca + "\n");
    ASSERT_EQ(with_ca.loadConfigSettings(file.c_str()), 0);
    EXPECT_EQ(with_ca.getRelayServiceConfig().ca_file, ca);

    // The expected message is put together from these parts: the key, the value in quotes, then
    // the reason.
    struct Bad {
        const char* key;
        std::string value;
        std::string reason;
    };
    const std::string not_host = " is not a host name or address with an optional :port";
    const std::string missing = folder.file("none.pem");
    // The refused hosts cover a path with a query, a user part, port 0, a colon without a port, an
    // unclosed bracket, a malformed IPv6 address, one with nine groups, and an IPv4 address in
    // brackets.
    for (const Bad& c : {Bad{"relay_service_host", "evil.example/steal?x=", not_host},
                         Bad{"relay_service_host", "user@relay.example", not_host},
                         Bad{"relay_service_global_host", "relay.example:0", not_host},
                         Bad{"relay_service_global_host", "relay.example:", not_host},
                         Bad{"relay_service_global_host", "[::1", not_host},
                         Bad{"relay_service_global_host", "[::180A80]", not_host},
                         Bad{"relay_service_global_host", "[1:2:3:4:5:6:7:8:9]:80", not_host},
                         Bad{"relay_service_host", "[127.0.0.1]", not_host},
                         Bad{"relay_service_plain_http", "yes", " must be true or false"},
                         Bad{"relay_service_ca_file", missing, ": No such file or directory"}}) {
        const std::string line = std::string(c.key) + "=" + c.value;
        Settings settings;
        // Here the bad line comes first and the good one after it, so the log path must stay at
        // its default whichever order they have.
        WriteFile(file, line + "\nlog_file_path=/x\n");
        std::string error;
        EXPECT_EQ(settings.loadConfigSettings(file.c_str(), &error, nullptr), -1) << line;
        EXPECT_EQ(error, file + ": line 1: " + c.key + " = \"" + c.value + "\"" + c.reason);
        EXPECT_EQ(S(settings.getLogFilePath()), "/var/log/loftra-daemon.log") << line;
    }
}

// The text can be had without loading a file and then shows the defaults, one key to a line with
// four blanks before it and the value in quotes.
TEST(SettingsTest, DescribeKeysListsEveryKeyWithItsValue)
{
    FakeHome home;
    Settings settings;
    const std::string text = settings.describeKeys();
    for (const char* line : {"    ui_port = \"1024\"\n", "    worker_count = \"3\"\n", "    is_foreground = \"false\"\n",
                             "    pid_file_path = \"/var/run/loftra-daemon.pid\"\n", "    pontd_port = \"0\"\n"}) {
        // Searches for whole lines anywhere in the text, so the order of the keys is left open.
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    EXPECT_NE(text.find("    system_filter_path = \"" + home.data() + "/filter\"\n"), std::string::npos);
}

TEST(SettingsTest, ExplicitPathsWinAndEmptyValuesKeepDefaults)
{
    TempFolder folder;
    Settings settings;
    // The first line is a comment and is skipped, and db_path is accepted without an effect on the
    // values checked here. The quotes around the fstat_db_path value are not part of it.
    WriteFile(folder.file("opts"),
              "# written by the desktop application\n"
              "pid_file_path=\"\"\n"
              "system_filter_path=/data/filter\n"
              "fstat_db_path=\"/data/db/file-status.sqlite\"\n"
              "ui_port=40000\n"
              "pontd_port=4321\n"
              "db_path=/ignored\n");
    ASSERT_EQ(settings.loadConfigSettings(folder.file("opts").c_str()), 0);
    EXPECT_EQ(S(settings.getPidFilePath()), "/var/run/loftra-daemon.pid");
    EXPECT_EQ(S(settings.getSystemFilterPath()), "/data/filter");
    // This path has no line of its own in the file: it is the system filter path with "-v4150"
    // added, so it follows the override.
    EXPECT_EQ(S(settings.getSystemFilterV4150Path()), "/data/filter-v4150");
    EXPECT_EQ(S(settings.getFStatDbPath()), "/data/db/file-status.sqlite");
    EXPECT_EQ(settings.getUIPort(), 40000);
    EXPECT_EQ(settings.getPontdPort(), 4321);

    // A second load starts from the first one's values.
    WriteFile(folder.file("opts2"), "ui_port=40100\n");
    // Only ui_port is named in the second file; pontd_port keeps the 4321 of the first.
    ASSERT_EQ(settings.loadConfigSettings(folder.file("opts2").c_str()), 0);
    EXPECT_EQ(settings.getUIPort(), 40100);
    EXPECT_EQ(settings.getPontdPort(), 4321);
}

// Good lines stand on both sides of the bad one. Neither 40000 nor 9 may be taken, so the defaults
// 1024 and 3 remain.
TEST(SettingsTest, OneBadLineRejectsTheWholeFile)
{
    TempFolder folder;
    Settings settings;
    WriteFile(folder.file("opts"), "ui_port=40000\nthis line has no equals sign\nworker_count=9\n");
    EXPECT_EQ(settings.loadConfigSettings(folder.file("opts").c_str()), -1);
    EXPECT_EQ(settings.getUIPort(), 1024);
    EXPECT_EQ(settings.getWorkerCount(), 3);
}

TEST(SettingsTest, DataFolderIsMadeOwnerOnlyForDefaultPaths)
{
    FakeHome home;
    Settings settings;
    // Neither folder exists yet, so this one call has to make both levels, and each must be closed
    // to other users.
    ASSERT_EQ(settings.prepareDataFolder(), 0);
    EXPECT_EQ(ModeOf(home.data()), 0700u);
    EXPECT_EQ(ModeOf(home.home() + "/.LoftraBackup"), 0700u);

    // A folder left open to others is closed again.
    ASSERT_EQ(chmod(home.data().c_str(), 0777), 0);
    // A folder that already exists is no error; the call sets its mode from 0777 back to 0700.
    ASSERT_EQ(settings.prepareDataFolder(), 0);
    EXPECT_EQ(ModeOf(home.data()), 0700u);
}

// The parent is a real folder with mode 0700, which leaves the link in the last place as the
// reason for the refusal. Following it would put the databases into a folder open to everyone.
TEST(SettingsTest, DataFolderThatIsALinkIsRefused)
{
    FakeHome home;
    const std::string elsewhere = home.folder().file("elsewhere");
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0777), 0);
    ASSERT_EQ(mkdir((home.home() + "/.LoftraBackup").c_str(), 0700), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), home.data().c_str()), 0);
    Settings settings;
    EXPECT_EQ(settings.prepareDataFolder(), -1);
}

TEST(SettingsTest, ExplicitDataPathsCreateNothing)
{
    FakeHome home;
    Settings settings;
    // The four paths lie outside the fake home and replace each default that would be inside the
    // data folder; the "-v4150" path moves along with system_filter_path.
    const std::string dir = home.folder().path();
    WriteFile(home.folder().file("opts"), "history_db_path=" + dir + "/h.sqlite\nfstat_db_path=" + dir +
                                              "/f.sqlite\nfilter_db_path=" + dir + "/filter.sqlite\nsystem_filter_path=" +
                                              dir + "/filter\n");
    ASSERT_EQ(settings.loadConfigSettings(home.folder().file("opts").c_str()), 0);
    ASSERT_EQ(settings.prepareDataFolder(), 0);
    // ModeOf gives 0 for a path that does not exist, so this checks that not even the parent
    // folder was made.
    EXPECT_EQ(ModeOf(home.home() + "/.LoftraBackup"), 0u);
}
