// VersionDialog: the stored versions of one server file, one row each (the
// removals left out), with a button that downloads that version to a local
// file the user picks. A download goes onto the bus as the same order the
// explorer's controller sends for an ordinary download, and the task list
// opens; the dialog itself never talks to the server. The explorer window
// makes one and hands it each new list. GUI thread only.
#ifndef LOFTRA_EXPLORER_VERSION_DIALOG_H
#define LOFTRA_EXPLORER_VERSION_DIALOG_H

#include <QDialog>
#include <QString>

#include <cstdint>

#include "explorer-records.h"

class QSignalMapper;
class QTableWidget;

// A time for the tables: the local date and time of `seconds` since the
// epoch, "yyyy-MM-dd hh:mm:ss".
QString timeToQString(uint32_t seconds);

// The last dot-separated part of a file name, without the dot; empty when the
// name has fewer than two non-empty parts ("notes", ".profile").
QString getFileExtension(QString name);

class QPushButton;

class VersionDialog : public QDialog {
    Q_OBJECT

public:
    explicit VersionDialog(QWidget* parent);
    ~VersionDialog() override;

    // Shows `list`: its versions that are not removals, in its order.
    void setVerionDataList(VersionDataList const& list);

    QTableWidget* versionTable() const { return table; }
    QPushButton* closeButton() const { return close_button; }

public slots:
    // Downloads element `index` of the shown list's versions to the file the
    // user picks in a save dialog run to its end here; nothing when the user
    // cancels.
    void slotVersionDownload(int index);

signals:
    void sigRequestDownloadVersion(QString location, VersionData version, uint64_t node_id);

private:
    void initializeTable();
    void initializeRow(int row);

    VersionDataList version_data;
    QTableWidget* table = nullptr;
    QSignalMapper* mapper = nullptr;
    QPushButton* close_button = nullptr;
    uint64_t node_id = 0;
};

#endif
