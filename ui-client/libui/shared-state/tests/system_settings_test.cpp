// The settings cache over a real settings database, with the sqlite3 shell as
// the second opinion on what the file holds: write-through, read-back,
// failures, the wizard's empty proxy, and readers and writers on two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "Logger.h"
#include "support/sysdb_fixture.h"
#include "system-settings.h"

namespace {

// Two option sets count as equal in these tests when this line is equal, so a new field takes part
// only once it is added here. Flags print as 0 or 1.
std::string Text(const GeneralOptions& o)
{
    return std::to_string(o.enable_desktop_notification) + std::to_string(o.enable_iconoverlay) +
           std::to_string(o.enable_filtered_iconoverlay) + std::to_string(o.enable_context_menu) +
           std::to_string(o.enable_startup) + std::to_string(o.use_black_white_icon) +
           std::to_string(o.show_tutorial) + " " + std::to_string(o.sync_mode) + " " + o.open_folder.c_str();
}

// One line per proxy for comparison and for readable failures. Both flags on, no address, port 80
// and the rest empty gives "11 :80 /  ": the separators stay, so an empty field still shows.
std::string Text(const ProxyInfo& p)
{
    return std::to_string(p.use_proxy) + std::to_string(p.use_sys_proxy) + " " + p.proxy_ip + ":" +
           std::to_string(p.proxy_port) + " " + p.user_name + "/" + p.password + " " + p.domain + " " + p.host;
}

GeneralOptions Options(int sync_mode, const char* folder)
{
    GeneralOptions o;
    o.enable_iconoverlay = true;
    o.show_tutorial = true;
    o.sync_mode = sync_mode;
    o.open_folder = folder;
    return o;
}

// The quote in the user name would end an SQL literal early if it were stored unescaped, so every
// proxy written through here also tests the quoting.
ProxyInfo Proxy(const char* ip, uint16_t port, const char* password)
{
    ProxyInfo p;
    p.use_proxy = true;
    p.proxy_ip = ip;
    p.proxy_port = port;
    p.user_name = "proxy'user";
    p.password = password;
    p.domain = "CORP";
    p.host = "ws1";
    return p;
}

using SystemSettingsTest = SysDBTest;

TEST_F(SystemSettingsTest, StoredAndReadBackWithThePasswordScrambledAndMasked)
{
    const std::string log = dir_ + "/log.txt";
    ASSERT_EQ(Logger::Initialize(Logger::TYPE_FILE, ustring(log), ustring(), 0), 0);
    // Debug lines of both categories have to reach the file, or the search for the password at the
    // end would not cover them.
    Logger::SetThreshold(ustring("ui_mgr_debug"), Logger::LV_DEBUG);
    Logger::SetThreshold(ustring("system_db_debug"), Logger::LV_DEBUG);

    ASSERT_EQ(SystemSettings::setGeneralOption(Options(3, "/home/a/Bob's files")), 0);
    const char* const secret = "Hunter2'sSecret";
    SystemSettings::setProxySetting(Proxy("10.0.0.1", 8080, secret));
    // The shell joins columns with "|" and rows with a space. Sorting by key makes the expected
    // string independent of the order of writing.
    EXPECT_EQ(Sql("select key, value from system_table where key in ('enable_iconoverlay', 'enable_startup', "
                  "'sync_mode', 'open_folder', 'user_use_proxy', 'user_proxy_ip', 'user_proxy_port') order by key"),
              "enable_iconoverlay|1 enable_startup|0 open_folder|/home/a/Bob's files sync_mode|3 "
              "user_proxy_ip|10.0.0.1 user_proxy_port|8080 user_use_proxy|1");
    // Kept for the log check below, where the scrambled form must not appear either. It must not
    // be empty: an empty string is found in every line, and the check for "Hunter" would pass with
    // nothing stored.
    const std::string stored_pass = Sql("select value from system_table where key = 'user_proxy_pass'");
    EXPECT_FALSE(stored_pass.empty());
    EXPECT_EQ(stored_pass.find("Hunter"), std::string::npos) << stored_pass;

    // What another program left in the file is what initialize reads: a flag
    // is true only for 1.
    Shell("update system_table set value = '2' where key = 'enable_iconoverlay';"
          "update system_table set value = 'true' where key = 'show_tutorial';"
          "update system_table set value = '1' where key = 'enable_startup';"
          "update system_table set value = '3128' where key = 'user_proxy_port';");
    SystemSettings::initialize();
    GeneralOptions expected = Options(3, "/home/a/Bob's files");
    expected.enable_iconoverlay = false;
    expected.show_tutorial = false;
    expected.enable_startup = true;
    EXPECT_EQ(Text(SystemSettings::getGeneralOption()), Text(expected));
    // The port 3128 exists only in the file, so the cache was really reloaded. The password comes
    // back in clear, so reading undoes the scrambling.
    EXPECT_EQ(Text(SystemSettings::getProxySetting()), Text(Proxy("10.0.0.1", 3128, secret)));

    // The logger is shared by the whole process. It is closed before its file is read, and later
    // tests get stderr and the usual thresholds back.
    Logger::Destroy();
    Logger::DropThreshold(ustring("ui_mgr_debug"));
    Logger::DropThreshold(ustring("system_db_debug"));
    Logger::Initialize(Logger::TYPE_STDERR, ustring(), ustring(), 0);
    std::ifstream in(log);
    int settings_lines = 0;
    for (std::string line; std::getline(in, line);) {
        // Searching for the first part of the secret also catches a password that was cut short or
        // logged only in part.
        EXPECT_EQ(line.find("Hunter"), std::string::npos) << line;
        EXPECT_EQ(line.find(stored_pass), std::string::npos) << line;
        if (line.find("setProxySetting: ") != std::string::npos) {
            ++settings_lines;
            EXPECT_NE(line.find("password: <redacted>"), std::string::npos) << line;
        }
    }
    // One call of setProxySetting, one line. Without the count, the loop would also pass on a log
    // that never mentions the setting.
    EXPECT_EQ(settings_lines, 1);
}

// Sets an environment variable for one scope, and puts back what was there.
class Variable {
public:
    // The name is kept as a pointer and must outlive the object; the literals used here do. The
    // old value is copied, since setenv may invalidate what getenv returned. A null value unsets
    // the variable.
    Variable(const char* name, const char* value) : name_(name)
    {
        const char* old = getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Restores the state from before the constructor, even if the test has since called setenv or
    // unsetenv itself or left early through an ASSERT.
    ~Variable()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    // Tells a variable that was unset from one that was set to an empty string.
    bool had_ = false;
    std::string old_;
};

TEST_F(SystemSettingsTest, ProxyWithoutTheSystemsIsStoredExactly)
{
    // The system's proxy is never asked for a setting that does not use it.
    Variable lower("http_proxy", "http://system.example:9000");
    ProxyInfo p = Proxy("proxy.example", 3128, "pw");
    p.auth_type = 2;
    SystemSettings::setProxySetting(p);
    // Read straight from the database, past the cache, so that file and cache are each checked on
    // their own.
    ProxyInfo stored;
    ASSERT_EQ(SystemDB::getUserProxyInfo(stored), 0);
    EXPECT_EQ(Text(stored), Text(p));
    EXPECT_EQ(Text(SystemSettings::getProxySetting()), Text(p));
}

TEST_F(SystemSettingsTest, TheSystemsProxyIsReadAgainAtEveryReadAndStored)
{
    // Unset so that a proxy configured on the machine running the tests cannot take part.
    Variable upper("HTTP_PROXY", nullptr);
    Variable lower("http_proxy", "http://first.example:3128/");
    ProxyInfo p;
    p.use_proxy = true;
    p.use_sys_proxy = true;
    SystemSettings::setProxySetting(p);
    const char* const stored = "select value from system_table where key in ('user_proxy_ip', 'user_proxy_port') "
                               "order by key";
    EXPECT_EQ(Sql(stored), "first.example 3128");
    // Changed while the application runs: the next read has it, and so does
    // the file, for the next start.
    setenv("http_proxy", "second.example", 1);
    // This read is also what updates the file, so it has to come before the query below. An
    // address without scheme and port is accepted and gets port 80.
    const ProxyInfo read = SystemSettings::getProxySetting();
    EXPECT_EQ(read.proxy_ip, "second.example");
    EXPECT_EQ(read.proxy_port, 80);
    EXPECT_EQ(Sql(stored), "second.example 80");
    // Gone: no proxy address, the port 80, and the choice kept.
    unsetenv("http_proxy");
    EXPECT_EQ(Text(SystemSettings::getProxySetting()), "11 :80 /  ");
    EXPECT_EQ(Sql(stored), " 80");
}

TEST_F(SystemSettingsTest, WizardModeClearsTheStoredProxy)
{
    SystemSettings::setProxySetting(Proxy("10.0.0.1", 8080, "pw"));
    ASSERT_EQ(SystemSettings::setGeneralOption(Options(1, "")), 0);
    // The file now says 4 while the cache still holds 1. The last check expects 4, so wizard mode
    // must load the options from the file.
    Shell("update system_table set value = '4' where key = 'sync_mode';");

    SystemSettings::initializeWizardMode();
    // In LIKE a bare underscore matches any character, hence the escape. The password row is left
    // out here and covered by the read that follows.
    EXPECT_EQ(Sql("select key, value from system_table where key like 'user\\_%' escape '\\' and key <> "
                  "'user_proxy_pass' order by key"),
              "user_proxy_domain| user_proxy_host| user_proxy_ip| user_proxy_port|0 user_proxy_user| "
              "user_use_proxy|0 user_use_sys_proxy|0");
    // Filled with other values first, so a field that the read did not overwrite would show up in
    // the comparison.
    ProxyInfo stored = Proxy("x", 1, "x");
    ASSERT_EQ(SystemDB::getUserProxyInfo(stored), 0);
    EXPECT_EQ(Text(stored), Text(ProxyInfo()));
    EXPECT_EQ(Text(SystemSettings::getProxySetting()), Text(ProxyInfo()));
    EXPECT_EQ(SystemSettings::getGeneralOption().sync_mode, 4);
}

TEST_F(SystemSettingsTest, FailuresKeepTheCachesNewestValues)
{
    ASSERT_EQ(SystemSettings::setGeneralOption(Options(1, "old")), 0);
    const std::string before = Sql("select key, value from system_table order by key");

    // A store that fails: -1, the file as it was, the cache with the new options.
    FailInsertsOfKey("sync_mode");
    // The other options of the same call must not stay in the file either: open_folder still reads
    // "old" there afterwards.
    EXPECT_EQ(SystemSettings::setGeneralOption(Options(2, "new")), -1);
    EXPECT_EQ(Sql("select key, value from system_table order by key"), before);
    EXPECT_EQ(Text(SystemSettings::getGeneralOption()), Text(Options(2, "new")));

    // A read that fails leaves both cached values alone.
    const ProxyInfo proxy = Proxy("10.0.0.2", 80, "pw");
    SystemSettings::setProxySetting(proxy);
    // With the database closed, initialize has nothing to read. The folder "new" never reached the
    // file, so it can only come from the cache.
    SystemDB::destroy();
    SystemSettings::initialize();
    EXPECT_EQ(Text(SystemSettings::getGeneralOption()), Text(Options(2, "new")));
    EXPECT_EQ(Text(SystemSettings::getProxySetting()), Text(proxy));
}

// The GUI thread and the supervisor's both read and write the cache (run
// under ThreadSanitizer too). Every value read is one whole value written,
// and after each round of writes the file holds what the cache holds.
TEST_F(SystemSettingsTest, TwoThreadsReadAndWrite)
{
    auto write_and_read = [](const std::atomic<bool>& go, int mode) {
        // Both threads wait here, so that their writes overlap instead of one finishing while the
        // other is being created.
        while (!go.load())
            std::this_thread::yield();
        const std::string folder = "folder " + std::to_string(mode);
        EXPECT_EQ(SystemSettings::setGeneralOption(Options(mode, folder.c_str())), 0);
        const std::string ip = "10.0.0." + std::to_string(mode % 250);
        SystemSettings::setProxySetting(Proxy(ip.c_str(), static_cast<uint16_t>(mode), "pw"));
        const GeneralOptions o = SystemSettings::getGeneralOption();
        // The value may be the other thread's, so it is compared with its own sync_mode and not
        // with this thread's mode.
        EXPECT_EQ(o.open_folder, ustring("folder " + std::to_string(o.sync_mode)));
        const ProxyInfo p = SystemSettings::getProxySetting();
        EXPECT_EQ(p.proxy_ip, "10.0.0." + std::to_string(p.proxy_port % 250));
    };
    for (int round = 0; round < 40 && !HasFailure(); ++round) {
        std::atomic<bool> go{false};
        std::thread gui(write_and_read, std::cref(go), 1000 + round);
        std::thread supervisor(write_and_read, std::cref(go), 5000 + round);
        go = true;
        // Both joins come before the ASSERTs, which return from the test: destroying a thread that
        // is still joinable ends the process, and the threads use the flag of this round.
        gui.join();
        supervisor.join();

        // Either thread may have written last. What counts is that file and cache agree on the
        // winner.
        GeneralOptions stored;
        ASSERT_EQ(SystemDB::getGeneralOptions(stored), 0);
        EXPECT_EQ(Text(stored), Text(SystemSettings::getGeneralOption())) << "round " << round;
        ProxyInfo stored_proxy;
        ASSERT_EQ(SystemDB::getUserProxyInfo(stored_proxy), 0);
        EXPECT_EQ(Text(stored_proxy), Text(SystemSettings::getProxySetting())) << "round " << round;
    }
}

}  // namespace
