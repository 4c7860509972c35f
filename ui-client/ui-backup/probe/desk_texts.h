// The probe's subcommands for the texts the desktop shows (see desk_texts.cpp).
#ifndef LOFTRA_PROBE_DESK_TEXTS_H
#define LOFTRA_PROBE_DESK_TEXTS_H

#include <QStringList>

bool IsTextCommand(const QString& command);
// `args` starts with the subcommand; the string table is filled. 0 done,
// 1 failed (said on stderr), 2 bad arguments (the caller prints the usage).
int RunTextCommand(const QStringList& args);

#endif
