// Settings: the options file as the engine reads it, and the engine's own
// data folder for the database defaults.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "Settings.h"
#include "support/core_test_support.h"

namespace {

// Points HOME at a private folder for the life of the object, so that the
// defaults never touch the real home.
class FakeHome {
public:
    FakeHome() : home_(folder_.file("home"))
    {
        mkdir(home_.c_str(), 0755);
        const char* old = getenv("HOME");
        had_ = old != nullptr;
        if (had_) {
            old_ = old;
        }
        setenv("HOME", home_.c_str(), 1);
    }
    ~FakeHome()
    {
        if (had_) {
            setenv("HOME", old_.c_str(), 1);
        } else {
            unsetenv("HOME");
        }
    }
    const std::string& home() const { return home_; }
    std::string data() const { return home_ + "/.LoftraBackup/engine"; }
    const TempFolder& folder() const { return folder_; }

private:
    TempFolder folder_;
    std::string home_;
    std::string old_;
    bool had_ = false;
};

std::string S(const ustring& text) { return std::string(text.c_str()); }

mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace

TEST(SettingsTest, DefaultsWithoutFile)
{
    FakeHome home;
    Settings settings;
    EXPECT_EQ(settings.loadConfigSettings(home.folder().file("missing.conf").c_str()), -1);
    EXPECT_EQ(settings.loadConfigSettings(""), -1);

    EXPECT_EQ(S(settings.getHistoryDbPath()), home.data() + "/history.sqlite");
    EXPECT_EQ(S(settings.getFStatDbPath()), home.data() + "/file-status.sqlite");
    EXPECT_EQ(S(settings.getFilterDbPath()), home.data() + "/filter.sqlite");
    EXPECT_EQ(S(settings.getSystemFilterPath()), home.data() + "/filter");
    EXPECT_EQ(S(settings.getSystemFilterV4150Path()), home.data() + "/filter-v4150");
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
    struct Case {
        const char* line;
        int worker_count;
        bool foreground;
    };
    const Case cases[] = {
        {"worker_count=\"\"", 3, false},      // an empty value keeps the setting
        {"worker_count=many", 0, false},      // a word reads as 0
        {"worker_count=5abc", 5, false},      // reading stops at the letters
        {"worker_count=  7", 7, false},       // leading blanks skipped
        {"is_foreground=TRUE", 3, false},     // only "true" is true
        {"is_foreground=1", 3, false},
        {"is_foreground=true", 3, true},
        {"unknown_key=whatever", 3, false},   // ignored
    };
    TempFolder folder;
    for (const Case& c : cases) {
        Settings settings;
        WriteFile(folder.file("opts"), std::string(c.line) + "\n");
        ASSERT_EQ(settings.loadConfigSettings(folder.file("opts").c_str()), 0) << c.line;
        EXPECT_EQ(settings.getWorkerCount(), c.worker_count) << c.line;
        EXPECT_EQ(settings.isForeground(), c.foreground) << c.line;
    }
}

TEST(SettingsTest, ExplicitPathsWinAndEmptyValuesKeepDefaults)
{
    TempFolder folder;
    Settings settings;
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
    EXPECT_EQ(S(settings.getSystemFilterV4150Path()), "/data/filter-v4150");
    EXPECT_EQ(S(settings.getFStatDbPath()), "/data/db/file-status.sqlite");
    EXPECT_EQ(settings.getUIPort(), 40000);
    EXPECT_EQ(settings.getPontdPort(), 4321);

    // A second load starts from the first one's values.
    WriteFile(folder.file("opts2"), "ui_port=40100\n");
    ASSERT_EQ(settings.loadConfigSettings(folder.file("opts2").c_str()), 0);
    EXPECT_EQ(settings.getUIPort(), 40100);
    EXPECT_EQ(settings.getPontdPort(), 4321);
}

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
    ASSERT_EQ(settings.prepareDataFolder(), 0);
    EXPECT_EQ(ModeOf(home.data()), 0700u);
    EXPECT_EQ(ModeOf(home.home() + "/.LoftraBackup"), 0700u);

    // A folder left open to others is closed again.
    ASSERT_EQ(chmod(home.data().c_str(), 0777), 0);
    ASSERT_EQ(settings.prepareDataFolder(), 0);
    EXPECT_EQ(ModeOf(home.data()), 0700u);
}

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
    const std::string dir = home.folder().path();
    WriteFile(home.folder().file("opts"), "history_db_path=" + dir + "/h.sqlite\nfstat_db_path=" + dir +
                                              "/f.sqlite\nfilter_db_path=" + dir + "/filter.sqlite\nsystem_filter_path=" +
                                              dir + "/filter\n");
    ASSERT_EQ(settings.loadConfigSettings(home.folder().file("opts").c_str()), 0);
    ASSERT_EQ(settings.prepareDataFolder(), 0);
    EXPECT_EQ(ModeOf(home.home() + "/.LoftraBackup"), 0u);
}
