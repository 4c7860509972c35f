// The string table: every text the desktop programs show a user, by number.
// A row has a key and an English text; the English text is the translation
// source in the context "global", so a text follows the translator installed
// when it is looked up. Row numbers never move: callers hard-code them.
#ifndef LOFTRA_LIBUI_STRTABLE_H
#define LOFTRA_LIBUI_STRTABLE_H

#include <QString>

namespace StrTable {

constexpr int kRowCount = 277;

// Fills the table; each program's start-up calls it once, on the main thread,
// before any text is looked up.
void InitStrTable();

// Row `id` (0..272) in the user's language, with the escapes \n and \t of a
// translation turned into a line feed and a tab. An id outside the table, or a
// look-up before InitStrTable, gives an empty text and a warning.
QString LoadStr(int id);

// The first row whose key equals `key` without regard to case, or -1.
int LookupStrID(const QString& key);

}  // namespace StrTable

#endif
