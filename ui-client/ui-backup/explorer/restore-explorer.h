// RestoreExplorer: the restore explorer's top-level window, hidden when
// built. The application shell shows it and calls initialize() for each new
// browse; closing it asks the shell, through the bus, to bring back the
// status window. GUI thread only.
#ifndef LOFTRA_EXPLORER_RESTORE_EXPLORER_H
#define LOFTRA_EXPLORER_RESTORE_EXPLORER_H

#include <QWidget>

class QVBoxLayout;

class RestoreExplorer : public QWidget {
    Q_OBJECT

public:
    explicit RestoreExplorer(QWidget* parent);
    ~RestoreExplorer() override;

    // Resets the window for a new browse.
    void initialize();

    int pendingRequests() const { return pending_requests; }

signals:
    void sigLaunchControlCenterDialog();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape closes the window; every key also goes on to the base class.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Requests sent to the controller and not yet answered.
    int pending_requests = 0;
    QVBoxLayout* layout = nullptr;
};

#endif
