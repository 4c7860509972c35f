// One row of the status window's activity list: what the recent-files
// updater hands the activity table, across threads in a queued signal.
// Beside the engine link's FileEvent in meaning, but kept in this Qt
// library: the engine link stays free of Qt.
#ifndef LOFTRA_LIBUI_FILE_EVENT_ITEM_H
#define LOFTRA_LIBUI_FILE_EVENT_ITEM_H

#include <QMetaType>
#include <QString>

struct FileEventItem {
    // What the activity table shows for the row.
    enum Type : int {
        kCompleted = 0,
        kWaiting = 1,
        kLocked = 2,
    };

    QString path;  // full local path, native separators
    int type = kCompleted;
};
Q_DECLARE_METATYPE(FileEventItem)

#endif
