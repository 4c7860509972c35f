// Where a save dialog for a file of the server starts and the name it
// proposes: the explorer's Download and the version dialog's share them.
// GUI thread only.
#ifndef LOFTRA_EXPLORER_SAVE_TARGET_H
#define LOFTRA_EXPLORER_SAVE_TARGET_H

#include <QString>

// The folder the user last saved into in this run, else `location` (the
// file's folder as this disk would have it) when this disk has it and it is
// not the file system's root, where nobody saves, else the home folder.
// With `location_first`, such a `location` comes before the last folder.
QString SaveStartFolder(const QString& location, bool location_first = false);

// The server's name for the file, never a path, so that a name holding "/"
// or ".." cannot point the proposal out of the folder the dialog shows;
// empty for "." and "..".
QString SaveProposedName(const QString& name);

// Remembers the folder of `saved_file` for the next save dialog; an empty
// name forgets it.
void RememberSaveFolder(const QString& saved_file);

#endif
