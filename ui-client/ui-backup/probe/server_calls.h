// The probe's "server" subcommand: one of the desktop's own server calls
// (see server_calls.cpp).
#ifndef LOFTRA_PROBE_SERVER_CALLS_H
#define LOFTRA_PROBE_SERVER_CALLS_H

#include <QStringList>

bool IsServerCommand(const QString& command);
// `args` starts with "server". 0 when the call ran (whatever its code),
// 1 when the connection file could not be read (said on stderr), 2 bad
// arguments (the caller prints the usage).
int RunServerCommand(const QStringList& args);

#endif
