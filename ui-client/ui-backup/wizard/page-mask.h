// PageMask: the help overlay of the wizard's welcome page, a translucent
// layer over the whole wizard window carrying PageMaskPanel, a white card
// with a soft shadow, an instruction, a picture and OK. OK (or Escape,
// Return, Enter while the card shows) reports buttonClick(); the page then
// hides the mask. GUI thread only; both live as long as their window.
#ifndef LOFTRA_WIZARD_PAGE_MASK_H
#define LOFTRA_WIZARD_PAGE_MASK_H

#include <QFrame>
#include <QPointer>

#include "shadow-ring.h"

class QHBoxLayout;
class QLabel;
class QPainter;
class QVBoxLayout;
class VantButton;

class PageMaskPanel : public QFrame {
    Q_OBJECT

public:
    explicit PageMaskPanel(QWidget* parent);
    ~PageMaskPanel() override;

    PageMaskPanel(const PageMaskPanel&) = delete;
    PageMaskPanel& operator=(const PageMaskPanel&) = delete;

    VantButton* okButton() const { return m_okButton; }
    QLabel* textLabel() const { return m_textLabel; }
    // The shadow ring around the card (22 design pixels wide).
    void drawShadow(QPainter& painter);

signals:
    void buttonClick();

protected:
    // On the window while the card shows: Escape, Return and Enter press
    // OK, and no key press reaches the window's pages.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // OK becomes the default button, the text takes the focus, and the key
    // filter goes on the window; hiding takes both back.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void releaseWindow();

    QLabel* m_textLabel = nullptr;
    QLabel* m_pictureLabel = nullptr;
    VantButton* m_okButton = nullptr;
    QHBoxLayout* m_buttonRow = nullptr;
    QVBoxLayout* m_mainLayout = nullptr;
    ShadowRing m_ring;
    // The window the key filter is on while the card shows.
    QPointer<QWidget> m_filtered;
};

class PageMask : public QFrame {
    Q_OBJECT

public:
    explicit PageMask(QWidget* parent);
    ~PageMask() override;

    PageMask(const PageMask&) = delete;
    PageMask& operator=(const PageMask&) = delete;

    // The layer's colour (the welcome page gives black at alpha 20).
    void setTransparent(const QColor& color);
    PageMaskPanel* panel() const { return m_panel; }

signals:
    void buttonClick();

private:
    PageMaskPanel* m_panel;
};

#endif  // LOFTRA_WIZARD_PAGE_MASK_H
