// The probe's subcommands for the widget kit (see kit_controls.cpp).
#ifndef LOFTRA_PROBE_KIT_CONTROLS_H
#define LOFTRA_PROBE_KIT_CONTROLS_H

#include <QStringList>

bool IsKitCommand(const QString& command);
// `args` starts with the subcommand. 0 done, 1 failed (said on stderr),
// 2 bad arguments (the caller prints the usage).
int RunKitCommand(const QStringList& args);

#endif
