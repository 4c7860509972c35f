// The probe's "filtermenu" subcommand: the explorer's filter menu taken
// through date-range choices on this process's clock (see filter_menu.cpp).
#ifndef LOFTRA_PROBE_FILTER_MENU_H
#define LOFTRA_PROBE_FILTER_MENU_H

#include <QStringList>

bool IsFilterMenuCommand(const QString& command);
// `args` starts with "filtermenu". 0 when every choice was shown, 2 bad
// arguments (the caller prints the usage).
int RunFilterMenuCommand(const QStringList& args);

#endif
