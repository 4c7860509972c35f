// The desktop services on Linux: the machine identity kept in a folder (its
// shape, what is kept and what replaced, the lock other processes hold), the
// XDG login item as desktop-file-validate judges it, the folder-icon tool
// and the host name.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>

#include "Logger.h"
#include "Places.h"
#include "engine_peer.h"
#include "sh-api-linux.h"
#include "sh-api.h"
#include "shell_output.h"
#include "test_paths.h"

using enginepeer::Child;
using enginepeer::ReadFile;
using enginepeer::TempDir;
using enginepeer::WriteFile;
using testsupport::ShellOutput;

namespace {

const std::regex kShape("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}");

// The identity file's strings, read with jq.
std::string Stored(const TempDir& dir) { return ShellOutput("jq -c . " + dir.file(".uuid")); }

// ui_mgr_debug's lines at debug level, in a file while alive.
class UiLog {
public:
    UiLog() : path_(dir_.file("ui.log"))
    {
        Logger::Initialize(Logger::TYPE_FILE, ustring(path_), ustring(), 2);
        Logger::SetThreshold(ustring("ui_mgr_debug"), Logger::LV_DEBUG);
    }
    ~UiLog()
    {
        Logger::ClearThresholds();
        Logger::Destroy();
    }
    std::string text() const { return ReadFile(path_); }

private:
    TempDir dir_;
    std::string path_;
};

// Sets an environment variable for the scope.
class EnvVar {
public:
    EnvVar(const char* name, const std::string& value) : name_(name)
    {
        const char* old = getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~EnvVar()
    {
        if (had_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "sh_api_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

}  // namespace

TEST(MachineIdentity, StoredValuesKeptOrReplaced)
{
    const std::string upper = "0A1B2C3D-4E5F-6A7B-8C9D-AEBFCADBECFD";
    struct Case {
        const char* name;
        std::string file;  // the identity file's text; "" for none
        bool kept;
    };
    const Case cases[] = {
        {"upper case", "[\"" + upper + "\",\"second\"]\n", true},
        {"lower case", "[\"0a1b2c3d-4e5f-6a7b-8c9d-aebfcadbecfd\"]\n", true},
        {"35 characters", "[\"0a1b2c3d-4e5f-6a7b-8c9d-aebfcadbecf\"]\n", false},
        {"37 characters", "[\"0a1b2c3d-4e5f-6a7b-8c9d-aebfcadbecfd0\"]\n", false},
        {"misplaced dash", "[\"0a1b2c3-d4e5f-6a7b-8c9d-aebfcadbecfd\"]\n", false},
        {"letter beyond f", "[\"0a1b2c3d-4e5f-6a7b-8c9d-aebfcadbecfg\"]\n", false},
        {"empty list", "[]\n", false},
        {"no array", "{\"uuid\": \"0a1b2c3d-4e5f-6a7b-8c9d-aebfcadbecfd\"}\n", false},
        {"missing", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (!c.file.empty()) WriteFile(dir.file(".uuid"), c.file);
        UiLog log;
        ustring got;
        ASSERT_EQ(SHAPIGetMachineUUID(dir.path().c_str(), got), 0);
        const std::string id = got.c_str();
        EXPECT_TRUE(std::regex_match(id, kShape)) << id;
        if (c.kept) {
            EXPECT_EQ(id, std::string(c.file, 2, 36));
            EXPECT_EQ(ReadFile(dir.file(".uuid")), c.file);  // untouched, further strings and all
            EXPECT_EQ(log.text().find("create new one"), std::string::npos);
        } else {
            // A new lower-case identity, alone in the rewritten file.
            EXPECT_EQ(Stored(dir), "[\"" + id + "\"]");
            EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f-]{36}"))) << id;
            EXPECT_NE(log.text().find("uuid format error. create new one"), std::string::npos);
            const bool listed = !c.file.empty() && c.file != "[]\n" && c.file[0] == '[';
            EXPECT_EQ(log.text().find("deviceUUID format wrong") != std::string::npos, listed) << log.text();
        }
        // The identity persists across starts.
        ustring again;
        ASSERT_EQ(SHAPIGetMachineUUID(dir.path().c_str(), again), 0);
        EXPECT_EQ(std::string(again.c_str()), id);
        EXPECT_NE(access(dir.file("uuid-lock").c_str(), F_OK), 0) << "the lock file is left";
    }
}

// New identities come from the kernel's random source: no two alike, and
// every digit of the 32 takes many values (a clock-seeded generator gave
// at most a million identities, and "ffff" never).
TEST(MachineIdentity, NewIdentitiesAreRandom)
{
    std::set<std::string> seen;
    std::set<char> first, last;
    for (int i = 0; i < 200; ++i) {
        ustring id;
        ASSERT_EQ(NewMachineUUID(id), 0);
        ASSERT_TRUE(std::regex_match(std::string(id.c_str()), kShape));
        seen.insert(id.c_str());
        first.insert(id.c_str()[0]);
        last.insert(id.c_str()[35]);
    }
    EXPECT_EQ(seen.size(), 200u);
    EXPECT_GT(first.size(), 8u);  // not limited to 0..7
    EXPECT_GT(last.size(), 8u);
}

// Another process holding the lock file (flock(1), as a second program
// would) holds the read back until it lets go.
TEST(MachineIdentity, LockHeldByAnotherProcessHoldsTheReadBack)
{
    TempDir dir;
    const std::string stored = "0a1b2c3d-4e5f-6a7b-8c9d-aebfcadbecfd";
    WriteFile(dir.file(".uuid"), "[\"" + stored + "\"]\n");
    const auto start = std::chrono::steady_clock::now();
    Child holder({"/usr/bin/flock", dir.file("uuid-lock"), "/bin/sleep", "3"});
    ASSERT_TRUE(holder.running());
    // Wait until the holder has the lock.
    ASSERT_TRUE(enginepeer::WaitFor([&] {
        const int fd = open(dir.file("uuid-lock").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool busy = flock(fd, LOCK_EX | LOCK_NB) != 0;
        close(fd);
        return busy;
    }));
    ustring got;
    ASSERT_EQ(SHAPIGetMachineUUID(dir.path().c_str(), got), 0);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(std::string(got.c_str()), stored);
    EXPECT_GE(waited, 2.9);
    ASSERT_TRUE(holder.waitExit(30));
    EXPECT_NE(access(dir.file("uuid-lock").c_str(), F_OK), 0);
}

// A program at `path`, its folders made.
void MakeProgram(const std::string& path)
{
    const QString file = QString::fromStdString(path);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("#!/bin/sh\n");
    out.close();
    ASSERT_TRUE(out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// The login item: the autostart file where XDG puts it, valid on and off,
// naming the installed bundle's launcher, rewritten whole at each switch.
TEST(LoginItem, AutostartFileSwitchesAndValidates)
{
    struct Case {
        const char* name;
        const char* bundle;    // LOFTRA_SYSTEM_BUNDLE below the temporary folder
        bool xdg;              // XDG_CONFIG_HOME set
        const char* exec;      // the Exec= line's value, %T for the temporary folder
    };
    const Case cases[] = {
        {"plain", "/opt/Loftra.app", true, "%T/opt/Loftra.app/Contents/MacOS/launcher"},
        {"home config", "/opt/Loftra.app", false, "%T/opt/Loftra.app/Contents/MacOS/launcher"},
        {"blank and quote", "/my apps/it's \"new\"/Loftra.app", true,
         R"("%T/my apps/it's \\"new\\"/Loftra.app/Contents/MacOS/launcher")"},
        {"percent and dollar", "/p%d/$x/Loftra.app", true, R"("%T/p%%d/\\$x/Loftra.app/Contents/MacOS/launcher")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        EnvVar home("HOME", dir.file("home"));
        const std::string bundle = dir.path() + c.bundle;
        EnvVar system("LOFTRA_SYSTEM_BUNDLE", bundle);
        // The installed launcher is there: the login item names it.
        MakeProgram(bundle + "/Contents/MacOS/launcher");
        std::unique_ptr<EnvVar> xdg;
        if (c.xdg) xdg = std::make_unique<EnvVar>("XDG_CONFIG_HOME", dir.file("config"));
        else unsetenv("XDG_CONFIG_HOME");
        const std::string file = (c.xdg ? dir.file("config") : dir.file("home/.config")) + "/autostart/loftra-backup.desktop";
        for (bool on : {false, true, false, true}) {
            if (on) SHAPILinkStartUp();
            else SHAPIUnlinkStartUp();
            int status = -1;
            const std::string verdict = ShellOutput("desktop-file-validate '" + file + "' 2>&1", &status);
            EXPECT_EQ(status, 0) << verdict;
            EXPECT_EQ(verdict, "");
            const std::string text = ReadFile(file);
            EXPECT_NE(text.find("\nHidden=" + std::string(on ? "false" : "true") + "\n"), std::string::npos) << text;
            EXPECT_NE(text.find("\nX-GNOME-Autostart-enabled=" + std::string(on ? "true" : "false") + "\n"),
                      std::string::npos);
            // The launcher's path as one argument of the desktop entry format.
            const std::string run = ShellOutput("sed -n 's/^Exec=//p' '" + file + "'");
            std::string want = c.exec;
            want.replace(want.find("%T"), 2, dir.path());
            EXPECT_EQ(run, want);
            EXPECT_EQ(ShellOutput("ls -A \"$(dirname '" + file + "')\""), "loftra-backup.desktop");
        }
    }
}

// Without an installed bundle the login item names the desk of the running
// bundle, and an item written for another program is written again, on or
// off as it was; one already right is left as it is.
TEST(LoginItem, NamesAProgramThatExists)
{
    TempDir dir;
    EnvVar home("HOME", dir.file("home"));
    EnvVar xdg("XDG_CONFIG_HOME", dir.file("config"));
    const std::string bundle = dir.file("opt/Loftra.app");
    EnvVar system("LOFTRA_SYSTEM_BUNDLE", bundle);
    const std::string file = dir.file("config") + "/autostart/loftra-backup.desktop";
    const std::string exe = ExecutablePath();
    const std::string desk = exe.substr(0, exe.rfind('/')) + "/loftra-desk";
    const std::string launcher = bundle + "/Contents/MacOS/launcher";
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        MakeProgram(launcher);
        if (on) SHAPILinkStartUp();
        else SHAPIUnlinkStartUp();
        EXPECT_EQ(ShellOutput("sed -n 's/^Exec=//p' '" + file + "'"), launcher);
        EXPECT_EQ(RefreshAutoStart(QString::fromUtf8(kAutoStartFileName)), 0);
        EXPECT_EQ(ShellOutput("sed -n 's/^Exec=//p' '" + file + "'"), launcher);
        // The installed bundle removed: the item follows.
        ASSERT_EQ(unlink(launcher.c_str()), 0);
        EXPECT_EQ(RefreshAutoStart(QString::fromUtf8(kAutoStartFileName)), 0);
        EXPECT_EQ(ShellOutput("sed -n 's/^Exec=//p' '" + file + "'"), desk);
        EXPECT_EQ(ShellOutput("sed -n 's/^Hidden=//p' '" + file + "'"), on ? "false" : "true");
        int status = -1;
        const std::string verdict = ShellOutput("desktop-file-validate '" + file + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << verdict;
    }
}

TEST(FolderIcon, BundleToolGetsTheIconAndTheFolder)
{
    App();
    TempDir dir;
    // A stand-in tool that records its arguments, one a line.
    ASSERT_EQ(mkdir(dir.file("Resources").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.file("Resources/tools").c_str(), 0700), 0);
    const std::string tool = dir.file("Resources/tools/set_file_icon");
    WriteFile(tool, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir.file("args") + "'\n");
    ASSERT_EQ(chmod(tool.c_str(), 0700), 0);
    const QString resources = QString::fromStdString(dir.file("Resources"));
    EXPECT_EQ(ChangeFolderIcon(resources, QStringLiteral("/home/u/My Docs")), 0);
    EXPECT_EQ(ReadFile(dir.file("args")),
              dir.file("Resources/images/loftra_folder_yosemite.icns") + "\n/home/u/My Docs\n");
    // A failing tool and a missing one are failures.
    WriteFile(tool, "#!/bin/sh\nexit 3\n");
    EXPECT_EQ(ChangeFolderIcon(resources, QStringLiteral("/x")), -1);
    ASSERT_EQ(unlink(tool.c_str()), 0);
    EXPECT_EQ(ChangeFolderIcon(resources, QStringLiteral("/x")), -1);
}

// The staged bundle's tool: gio, where there is one, sets the icon file's
// URI as the folder's custom icon; without gio it does nothing and succeeds.
TEST(FolderIcon, StagedToolCallsGioWhereItExists)
{
    const std::string tool = std::string(LOFTRA_BUNDLE_CONTENTS) + "/Resources/tools/set_file_icon";
    const std::string icon = std::string(LOFTRA_BUNDLE_CONTENTS) + "/Resources/images/loftra_folder_yosemite.icns";
    ASSERT_EQ(access(tool.c_str(), X_OK), 0);
    EXPECT_EQ(ShellOutput("head -c 4 '" + icon + "'"), "icns");
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("bin").c_str(), 0700), 0);
    WriteFile(dir.file("bin/gio"), "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir.file("args") + "'\n");
    ASSERT_EQ(chmod(dir.file("bin/gio").c_str(), 0700), 0);
    int status = -1;
    ShellOutput("PATH='" + dir.file("bin") + ":/usr/bin:/bin' '" + tool + "' '/i/a b%.icns' '-folder'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(dir.file("args")), "set\n--\n-folder\nmetadata::custom-icon\nfile:///i/a%20b%25.icns\n");
    // No gio on the path: nothing to do.
    ASSERT_EQ(unlink(dir.file("args").c_str()), 0);
    ShellOutput("PATH='" + dir.file("nobin") + "' /bin/sh '" + tool + "' /i/a.icns /f", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(access(dir.file("args").c_str(), F_OK), 0);
}

TEST(HostName, IsTheKernelsHostName)
{
    QString name = QStringLiteral("kept");
    ASSERT_TRUE(SHAPIGetComputerName(name));
    EXPECT_EQ(name.toStdString(), ShellOutput("cat /proc/sys/kernel/hostname"));
}
