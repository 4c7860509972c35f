// TaskQueueDialog: the restore explorer's list of restore and download
// tasks, newest on top, mirroring the queue's task signals from the bus: a
// progress bar while a task runs, its end state and time when it is over,
// a cancel button per unfinished task (sent back as sigDownloadAbort) and
// Clear, which drops the finished rows. GUI thread only.
#ifndef LOFTRA_EXPLORER_TASK_QUEUE_DIALOG_H
#define LOFTRA_EXPLORER_TASK_QUEUE_DIALOG_H

#include <QDialog>
#include <QString>
#include <QWidget>

#include <cstdint>

#include "explorer-records.h"

class QHeaderView;
class QLabel;
class QProgressBar;
class QSignalMapper;
class QTableWidget;
class VantButton;

// What column 1 shows for a task that ended with the system error code
// `code` (< 0): the reason a person can act on, in the user's language.
QString TaskFailureText(int code);

// The last component of `path` split on "/" (empty parts skipped); empty
// when there is none.
QString getFileName(QString path);

// A bar without text and a label with the percentage beside it.
class ProgressBar : public QWidget {
    Q_OBJECT

public:
    explicit ProgressBar(QWidget* parent = nullptr);
    int value() const;
    QString text() const;

public slots:
    void setValue(int value);

private:
    QProgressBar* bar;
    QLabel* label;
};

class TaskQueueDialog : public QDialog {
    Q_OBJECT

public:
    enum Column : int { kName = 0, kProgress = 1, kTime = 2, kOperation = 3, kColumns = 4 };
    // Item data role of column 0 (the task id, -1 once over) and column 3
    // (the kind: 0 download, 1 restore).
    static const int kDataRole = Qt::UserRole;

    explicit TaskQueueDialog(QWidget* parent = nullptr);
    ~TaskQueueDialog() override;

    // Removes every row.
    void clear();
    QTableWidget* taskTable() const { return table; }
    VantButton* clearButton() const { return clear_button; }
    VantButton* closeButton() const { return close_button; }

public slots:
    void slotHandleNewTask(int task_id, VersionData version_data, bool waiting, int task_type);
    void slotHandleStartWaitingTask(int task_id, bool is_fake_task);
    void slotHandleUpdateProgress(int task_id, uint64_t progress, uint64_t total);
    void slotHandleTaskDone(int task_id, int return_code);
    // A restore kept the user's newer copy as `copy`; said when it ends.
    void slotHandleLocalCopyKept(int task_id, QString copy);
    void slotHandleCancelTask(int task_id);
    void slotClearBtnClicked();

signals:
    void sigCancelTask(int task_id);

private:
    void initializeRow(int row);
    int findRow(int task_id) const;
    // Column 1 shows `state`, column 2 `time`, column 3 the kind; the row
    // is marked finished.
    void finishRow(int row, const QString& state, const QString& time);

    QTableWidget* table;
    QHeaderView* header;
    QSignalMapper* mapper;
    VantButton* clear_button;
    VantButton* close_button;
};

#endif
