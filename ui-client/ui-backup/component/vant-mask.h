// VantMask: a tinted panel laid over a window while a sheet is up. It holds
// the sheet in its middle, takes the pointer input over the window, shows and
// hides with the sheet, and deletes itself when the sheet leaves it (deleted
// or given another parent). Callers use createMask and keep no pointer to it.
// GUI thread only.
#ifndef LOFTRA_COMPONENT_VANT_MASK_H
#define LOFTRA_COMPONENT_VANT_MASK_H

#include <QColor>
#include <QFrame>

class VantMaskPrivate;

class VantMask : public QFrame {
    Q_OBJECT

public:
    // Lays a mask of `color` on `parent` (the content's parent when null),
    // sized like the parent's window at this moment, with `content` inside.
    // Returns `content`, or null when no mask was made (no content, or no
    // parent to put it on).
    static QWidget* createMask(QWidget* content, QWidget* parent = nullptr, QColor color = QColor(0, 0, 0, 20));

    VantMask(QWidget* content, QWidget* parent, QColor color);
    ~VantMask() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    VantMaskPrivate* d;
};

#endif
