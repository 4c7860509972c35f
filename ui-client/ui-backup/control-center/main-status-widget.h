// MainStatusWidget: the headline at the top of the status window. It shows
// which of five views the backup is in (up to date, paused, connecting,
// backing up, error) with an image, a coloured title and one or two detail
// lines, and carries the Pause/Resume, Settings and Version Explorer
// buttons. It reads the process-wide models (overall status, transfers,
// history, registry) and only emits signals on the bus; it never talks to
// the engine. Every name put into the rich-text lines is HTML-escaped.
// GUI thread only.
#ifndef LOFTRA_CONTROL_CENTER_MAIN_STATUS_WIDGET_H
#define LOFTRA_CONTROL_CENTER_MAIN_STATUS_WIDGET_H

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class VantButton;

// "<span style=\"font-size: Npx; font-weight: bold|normal; \">text</span>",
// N being `font_size` scaled. `text` goes in as it is: callers escape names.
QString formatText(int font_size, bool bold, const QString& text);
// "<div style=\"line-height: Npx; \">text</div>", N being `line_height` scaled.
QString addLineHeight(int line_height, const QString& text);

class MainStatusWidget : public QWidget {
    Q_OBJECT

public:
    // What the headline shows.
    enum class View { UpToDate, Paused, Connecting, BackingUp, Error };

    explicit MainStatusWidget(QWidget* parent);
    ~MainStatusWidget() override;

    // Chooses the view from the error path and the overall status code and
    // draws it; code -26 (registry busy) keeps the current view.
    void updateStatus();

    View view() const { return current_view; }
    bool pauseMode() const { return pause_mode; }
    QLabel* iconLabel() const { return icon_label; }
    QLabel* titleLabel() const { return title_label; }
    QLabel* detailLabel() const { return detail_label; }
    VantButton* pauseButton() const { return pause_button; }
    VantButton* settingsButton() const { return settings_button; }
    VantButton* explorerButton() const { return explorer_button; }

signals:
    void sigPauseClicked();
    void sigResumeClicked();
    // Resume pressed while the server refuses the account's sign-in.
    void sigPasswordNeeded();

public slots:
    void slotPauseClicked();
    void slotUpdateErrorPath(QString path);
    void slotShowExplorerBtn(bool show);

private:
    void updateStatusUptodate();
    void updateStatusPause();
    void updateStatusConnecting();
    void updateStatusSyncing();
    void updateStatusError();
    // The five steps every view takes.
    void showView(View view, int image, int title_string, const char* colour, const QString& detail,
                  const QString& tool_tip, bool pause);

    QString getLastUploadTime();
    QString getProcessingFileCount();
    QString getRateString();
    // Plain text, elided: the caller escapes it.
    QString getBackingUpFileName();
    QString getErrorDescString();
    QString getBackUpFailedFileName();
    QString lastUploadLines();

    QHBoxLayout* main_row = nullptr;
    QVBoxLayout* text_column = nullptr;
    QLabel* icon_label = nullptr;
    QLabel* title_label = nullptr;
    QLabel* detail_label = nullptr;
    QHBoxLayout* button_row = nullptr;
    VantButton* pause_button = nullptr;
    VantButton* settings_button = nullptr;
    VantButton* explorer_button = nullptr;
    bool pause_mode = true;
    QString error_path;
    View current_view = View::UpToDate;
};

#endif
