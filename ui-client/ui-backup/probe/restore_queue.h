// The probe's "restore-queue" subcommand: the restore and download queue
// driven through the bus, each task signal printed as one line (see
// restore_queue.cpp).
#ifndef LOFTRA_PROBE_RESTORE_QUEUE_H
#define LOFTRA_PROBE_RESTORE_QUEUE_H

#include <QStringList>

bool IsRestoreQueueCommand(const QString& command);
// `args` starts with "restore-queue". 0 when every task ended, 1 when the
// settings database or its connection could not be read (said on stderr),
// 2 bad arguments (the caller prints the usage).
int RunRestoreQueueCommand(const QStringList& args);

#endif
