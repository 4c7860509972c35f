// Refusing a command line the program does not take.
#include "program-arguments.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool NoArgumentsLeft(const char* program)
{
    const QStringList args = QCoreApplication::arguments();
    // Index 0 is the program's own name, so one element means nothing was left over; the message
    // names index 1, the first extra one.
    if (args.size() <= 1)
        return true;
    std::fprintf(stderr, "%s: unknown argument '%s' (it takes no options)\n", program, qUtf8Printable(args.at(1)));
    return false;
}

bool DisplayAvailable(const char* program, int argc, char** argv)
{
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as not set.
        if (value != nullptr && *value != '\0')
            return true;
    }
    // Qt takes the platform from its own option too, in either spelling.
    for (int i = 1; i < argc; ++i) {
        // The lengths 10 and 11 take in the '=', so -platformx does not match. Whether the named
        // platform exists is not checked here.
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0 ||
            std::strncmp(argv[i], "-platform=", 10) == 0 || std::strncmp(argv[i], "--platform=", 11) == 0)
            return true;
    }
    std::fprintf(stderr,
                 "%s: no display to show its windows on (DISPLAY is not set): start it in a desktop session or "
                 "under xvfb-run\n",
                 program);
    return false;
}
