// SummarizeTable: the body of the wizard's finish page, two collapsible
// sections: the destination (server, account, path) and the backup sources,
// each an ExpandedHeader above a borderless read-only table. A source row's
// tooltip lists the sub-folders that will not be backed up. It shows only
// what it is given; the finish page fills it at every show. GUI thread only.
#ifndef LOFTRA_WIZARD_SUMMARIZE_TABLE_H
#define LOFTRA_WIZARD_SUMMARIZE_TABLE_H

#include <QString>
#include <QVector>
#include <QWidget>

class ExpandedHeader;
class QTableWidget;
class QVBoxLayout;
struct BackupSessionInfo;

class SummarizeTable : public QWidget {
    Q_OBJECT

public:
    explicit SummarizeTable(QWidget* parent);

    // The three value cells of the destination table.
    void updateServerData(const QString& server, const QString& account, const QString& path);
    // Replaces the source rows, one per source in order.
    void updateClientData(const QVector<BackupSessionInfo>& sources);
    // Fixed height of rows x 28 + 2 design pixels.
    void adjustServerTableHeight();
    void adjustClientTableHeight();

    // The tooltip of a source row: "" without excluded sub-folders, else
    // the heading and one escaped "<br>path" per sub-folder.
    static QString excludedTooltip(const BackupSessionInfo& source);

    ExpandedHeader* serverHeader() const { return m_serverHeader; }
    ExpandedHeader* clientHeader() const { return m_clientHeader; }
    QTableWidget* serverTable() const { return m_serverTable; }
    QTableWidget* clientTable() const { return m_clientTable; }

public slots:
    void slotServerBtnClicked();
    void slotClientBtnClicked();

protected:
    // Tab and Backtab leave the tables (and headers) for the next widget of
    // the focus chain instead of walking the cells.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void initializeServerTable();
    void initializeClientTable();

    QVBoxLayout* m_layout = nullptr;
    ExpandedHeader* m_serverHeader = nullptr;
    QTableWidget* m_serverTable = nullptr;
    bool m_serverExpanded = true;
    ExpandedHeader* m_clientHeader = nullptr;
    QTableWidget* m_clientTable = nullptr;
    bool m_clientExpanded = true;
};

#endif  // LOFTRA_WIZARD_SUMMARIZE_TABLE_H
