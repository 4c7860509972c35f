// VantSheet: the frame of the kit's in-window dialogs (the sheets), a white
// card with a soft drop shadow, drawn as a child widget of a window. The
// message and input sheets derive from it; a mask (vant-mask.h) usually holds
// it in the middle of the window. GUI thread only.
#ifndef LOFTRA_COMPONENT_VANT_SHEET_H
#define LOFTRA_COMPONENT_VANT_SHEET_H

#include <QFrame>

#include "shadow-ring.h"

class QAbstractButton;
class QDialogButtonBox;
class QEventLoop;
class QKeyEvent;
class QPainter;
class QPushButton;

class VantSheet : public QFrame {
public:
    explicit VantSheet(QWidget* parent);

    // Makes `widget` the only content, centred (an earlier layout goes; the
    // widgets it held stay children of the sheet).
    void setWidget(QWidget* widget);
    // The shadow band: eight catalogue tiles, corners whole, edges stretched.
    void drawShadow(QPainter& painter);

    // The width of the shadow band in widget pixels (22 design pixels).
    int shadowWidth() const { return shadow; }

    // Sheet texts are rich text ("<br>" between lines): a file, folder or
    // server name put into one must go through QString::toHtmlEscaped() so
    // that "<" shows as written. This wraps `text` in the sheets' paragraph
    // and scales the pixel lengths of its markup only, never those of the
    // words shown (a file named "icon-10px.png" keeps its name).
    static QString sheetParagraph(const QString& text);
    // The sheets' width rule, in widget pixels: a parent narrower than 520
    // design pixels gives 40 less than its width, a wider one 480.
    static int preferredWidth(const QWidget* parent);
    // Sets the sheet's height to what its layout needs at the sheet's fixed
    // width, its word-wrapped labels at their final width included (their
    // own size hint wraps at a width of its choosing). Call after the width
    // is fixed.
    void fitHeightToWidth();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // The sheets' keys: Return and Enter press the default button of `box`
    // (OK when none is marked), Escape the Cancel (Discard) button, Space the
    // button `watched` when it is one of the box's. True when a button was
    // pressed.
    static bool pressForKey(QObject* watched, const QKeyEvent* key, QDialogButtonBox* box);

    // Tab (forward) or Backtab from `from` to the next widget of the sheet that
    // takes the keyboard, wrapping at the ends; from a widget outside the
    // sheet, to its first (forward) or last one.
    void moveFocusInside(QObject* from, bool forward);

    // The run of a modal sheet, shared by the message and input sheets:
    // beginRun switches the window's close button off and puts the sheet on
    // the window as its event filter; runLoop then waits in a local event
    // loop (-1 at once when one already runs); endRun leaves it with `ret`;
    // releaseWindow, on every hide, quits a running loop (0) and gives the
    // window back its close button, its closing and its keys.
    void beginRun();
    int runLoop();
    void endRun(int ret);
    void releaseWindow();
    bool isRunWindow(const QObject* watched) const { return watched != nullptr && watched == runWindow; }
    // Makes `button` of `box` its one default button; null is ignored.
    static void setDefaultIn(QDialogButtonBox* box, QPushButton* button);

private:
    int margin() const;
    void removeWindowFilter();

    const int shadow;
    ShadowRing ring;
    QEventLoop* loop = nullptr;
    void* closeButtonToken = nullptr;
    // The window the sheet filters while a run is active.
    QWidget* runWindow = nullptr;
};

// `html` with the pixel lengths inside its tags multiplied by `factor` (as
// style sheets are scaled); the text between tags stays character for
// character. An unclosed "<" opens a tag that runs to the end.
QString scaleMarkupLengths(const QString& html, double factor);

#endif
