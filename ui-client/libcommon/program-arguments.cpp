// Refusing a command line the program does not take.
#include "program-arguments.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

bool NoArgumentsLeft(const char* program)
{
    const QStringList args = QCoreApplication::arguments();
    if (args.size() <= 1)
        return true;
    std::fprintf(stderr, "%s: unknown argument '%s' (it takes no options)\n", program, qUtf8Printable(args.at(1)));
    return false;
}
