// QueueTable: the status window's activity list, a framed one-row title
// table over a three-column body (path, state, progress). Each refresh draws
// the body afresh: the running transfers (only while the overall status is
// backing up), then the recent-files updater's rows, locked ones on top,
// skipping a path already shown and stopping once the body holds 50 rows.
// Cells are plain text. GUI thread only.
#ifndef LOFTRA_CONTROL_CENTER_QUEUE_TABLE_H
#define LOFTRA_CONTROL_CENTER_QUEUE_TABLE_H

#include <QString>
#include <QVector>
#include <QWidget>

#include "file-event-item.h"

class QTableWidget;
class QVBoxLayout;

class QueueTable : public QWidget {
public:
    explicit QueueTable(QWidget* parent);
    ~QueueTable() override;

    // The only refresh: transfers first, then `items` in their order.
    void updateRecentActivities(const QVector<FileEventItem>& items);

    // "12.50% of 3 MB"; empty at 0 per cent.
    static QString getProgressString(unsigned long long total_size, double percent);

    QTableWidget* titleTable() const { return title_table; }
    QTableWidget* bodyTable() const { return body_table; }

protected:
    // Tab and Backtab move the focus out of the table instead of along its
    // cells, and keep a current cell for screen readers.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void initializeTitles();
    void initializeTable();
    void drawWorkerEvent();
    void drawFileQueueEvent(const QVector<FileEventItem>& items);

    QVBoxLayout* table_layout = nullptr;
    QTableWidget* title_table = nullptr;
    QTableWidget* body_table = nullptr;
    QVector<QString> shown_paths;
};

#endif
