// launcher: makes sure this user's copy of the desktop application is
// present and current, then opens it and ends. One launcher runs per user;
// a second start ends at once. It reads no options and exits with 0 (2 for
// an argument, 1 with no display).
#include <clocale>
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QTranslator>

#include "FileOp.h"
#include "Logger.h"
#include "Places.h"
#include "launcher.h"
#include "program-arguments.h"
#include "service.h"
#include "single-instance.h"
#include "str-table.h"
#include "translation-catalogues.h"
#include "vant-locale.h"

namespace {

const char kComponent[] = "launcher_debug";
constexpr int kLogRotateCount = 50;

}  // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    initTranslationCatalogues();

    // The bundle's own plug-ins come first; Qt's own folders stay, since
    // without them the platform plug-ins are not found and the start aborts.
    // The program's path is the kernel's: argv[0] may be a bare name found
    // on PATH.
    const std::string exe = ExecutablePath();
    const QString program = exe.empty() ? QString::fromLocal8Bit(argv[0]) : QString::fromStdString(exe);
    const QString plugins = QDir::cleanPath(program + "/../../Frameworks/plugins");
    QCoreApplication::addLibraryPath(plugins);
    std::printf("lib path = '%s'\n", plugins.toLocal8Bit().constData());
    std::fflush(stdout);

    if (!DisplayAvailable("launcher", argc, argv))
        return 1;
    QApplication app(argc, argv);
    if (!NoArgumentsLeft("launcher"))
        return 2;
    // Closing the dialog by hand must not end the pass half-way: the
    // program ends when the worker is done (Launcher::LaunchDone).
    QApplication::setQuitOnLastWindowClosed(false);
    SingleInstance instance(QStringLiteral("launcher"));

    // Without a log folder the program runs without a log.
    const ustring levelFile = Service::GetRootLoftraInstallPath() + "/log/launcher.debug";
    const ustring logFolder = Service::GetUserLoftraInstallPath() + "/log";
    if (FSMKDir(logFolder, true) == 0) {
        if (Logger::Initialize(Logger::TYPE_FILE, logFolder + "/launcher.log", levelFile, kLogRotateCount) != 0) {
            std::fprintf(stderr, "launcher: cannot open the log in %s\n", logFolder.c_str());
        }
    } else {
        std::fprintf(stderr, "launcher: cannot make the log folder %s\n", logFolder.c_str());
    }

    // One launcher per user: a second one leaves the work to the first.
    if (instance.isRunning()) {
        LF_DEBUG(kComponent, "app has already launched, return");
        return 0;
    }
    if (!instance.errorString().isEmpty())
        LF_ERROR(kComponent, "No one-instance guard: %s", qPrintable(instance.errorString()));

    // The texts in the system's language.
    QTranslator translator;
    if (translator.load(QStringLiteral(":/") + VantLocale::getDefaultLanguage() + QStringLiteral(".qm")) &&
        !translator.isEmpty()) {
        QCoreApplication::installTranslator(&translator);
    }
    StrTable::InitStrTable();

    // The launcher makes the progress relay on this thread before the
    // worker can first use it.
    Launcher* launcher = new Launcher;
    launcher->Run();
    launcher->Start();
    const int result = QApplication::exec();
    delete launcher;
    return result;
}
