// VantMessageSheet: the kit's message box, drawn as a sheet inside a window
// over a mask. Five types fix the icon and the buttons; exec runs a local
// event loop and returns the button pressed (1024 OK, 8388608 Cancel), 0 when
// the run ended by quit() or by the sheet being hidden (a busy notice hidden
// by its work's watcher), or -1 at once when a run is already active. While
// it runs the window's close button is off, the window refuses to close and
// the keyboard stays inside the sheet: Return and Enter press the default
// button, Escape Cancel, Space the focused button, Tab and Backtab cycle.
// GUI thread only.
#ifndef LOFTRA_COMPONENT_VANT_MESSAGE_SHEET_H
#define LOFTRA_COMPONENT_VANT_MESSAGE_SHEET_H

#include <QMessageBox>

#include "vant-sheet.h"

class QAbstractButton;
class QKeyEvent;
class QPushButton;
class VantMessageSheetPrivate;

class VantMessageSheet : public VantSheet {
    Q_OBJECT

public:
    enum MessageType { Notice = 0, Information = 1, Message = 2, Question = 3, Upgrade = 4 };

    // `parent` must not be null: the sheet's width is taken from it. Texts
    // are rich text (see VantSheet::sheetParagraph).
    VantMessageSheet(MessageType type, QWidget* parent);
    VantMessageSheet(MessageType type, const QString& text, QWidget* parent);
    ~VantMessageSheet() override;

    void setText(const QString& text);
    // Sets, replaces or (with an empty text) removes the second text.
    void setInformativeText(const QString& text);
    QPushButton* button(QMessageBox::StandardButton which) const;
    void setDefaultButton(QPushButton* button);
    int exec();

    void markFirstFocusWidget();
    void markLastFocusWidget();
    void restrictedFocus(QObject* watched, QKeyEvent* event);

signals:
    void finished(int ret);

public slots:
    void done(int ret);
    void quit();
    void buttonClick(QAbstractButton* which);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class VantMessageSheetPrivate;
    VantMessageSheetPrivate* d;
};

// One call for the common case: with a parent, a sheet (OK, or "Upgrade" for
// showUpgradingMsg) over the parent's window under a black mask of alpha 20;
// without one, a plain message box with the title and the kit's information
// picture. `text` is rich text in both cases.
void showInfoMsg(const QString& title, const QString& text, QWidget* parent);
void showWarningMsg(const QString& title, const QString& text, QWidget* parent);
void showUpgradingMsg(const QString& title, const QString& text, QWidget* parent);

#endif
