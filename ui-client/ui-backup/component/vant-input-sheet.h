// VantInputSheet: a sheet that asks for one line of text (a prompt, a line
// edit, OK and Cancel), modal by its own means: a local event loop in exec,
// the window's close button off, and an event filter on the window that
// refuses to close it and keeps its keys. The keyboard focus stays inside the
// sheet. MessageLabel is the label of the sheets' texts. GUI thread only.
#ifndef LOFTRA_COMPONENT_VANT_INPUT_SHEET_H
#define LOFTRA_COMPONENT_VANT_INPUT_SHEET_H

#include <QLabel>
#include <QMessageBox>

#include "vant-sheet.h"

class QAbstractButton;
class QPushButton;
class VantInputSheetPrivate;

// A word-wrapped label that never grows taller than its text needs.
class MessageLabel : public QLabel {
public:
    explicit MessageLabel(QWidget* parent) : QLabel(parent) {}

protected:
    void resizeEvent(QResizeEvent* event) override;
};

class VantInputSheet : public VantSheet {
    Q_OBJECT

public:
    explicit VantInputSheet(QWidget* parent);
    // `text` is rich text (see VantSheet::sheetParagraph).
    VantInputSheet(const QString& text, QWidget* parent);
    ~VantInputSheet() override;

    void setText(const QString& text);
    // What was typed, unchanged (neither trimmed nor checked).
    QString getContent() const;
    // 1024 (OK), 8388608 (Cancel), 0 (quit, or hidden), what done() was given,
    // or -1 at once when a run of this sheet is already active.
    int exec();

    QPushButton* button(QMessageBox::StandardButton which) const;
    void setDefaultButton(QPushButton* button);

signals:
    void finished(int ret);

public slots:
    void done(int ret);
    void quit();
    void buttonClick(QAbstractButton* which);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class VantInputSheetPrivate;
    VantInputSheetPrivate* d;
};

#endif
