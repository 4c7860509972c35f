// An icon-only tool button with four images: normal at rest, hover under the
// pointer and while it has the keyboard focus, pressed while a mouse button
// is held on it, disabled while it is disabled. Each image is a catalogue
// image number; all four are shown at the size of the image given to the
// constructor or setAllIcon. Made without a parent. GUI thread only.
#ifndef LOFTRA_COMPONENT_VANT_ICON_BUTTON_H
#define LOFTRA_COMPONENT_VANT_ICON_BUTTON_H

#include <QIcon>
#include <QSize>
#include <QToolButton>

class VantIconButton : public QToolButton {
    Q_OBJECT

public:
    explicit VantIconButton(int imageId);
    ~VantIconButton() override;

    // All four images become `imageId`, which also fixes the icon size.
    void setAllIcon(int imageId);
    // Replace one stored image; the screen changes at the next event that
    // picks that image, and the icon size stays.
    void setPressIcon(int imageId);
    void setHoverIcon(int imageId);
    void setDisableIcon(int imageId);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showIcon(const QIcon& icon);
    const QIcon& restingIcon() const;

    QIcon normalIcon;
    QIcon pressIcon;
    QIcon hoverIcon;
    QIcon disableIcon;
    QSize shownSize{-1, -1};
};

#endif
