/*
 * Swaps a tool button's icon as pointer, focus, show and enabling events arrive. The event
 * handlers choose one of the stored icons and pass it to showIcon, which also applies the size
 * worked out by setAllIcon. Each handler then hands the event on to a base class, so that clicks
 * and the menu keep working.
 */
#include "vant-icon-button.h"

#include <QEvent>

#include "DPIinfo.h"

namespace {

QIcon CatalogueIcon(int imageId) { return QIcon(DPIinfo::getInstance()->getScaledPixmap(imageId)); }

}  // namespace

VantIconButton::VantIconButton(int imageId) : QToolButton(nullptr) {
    setAllIcon(imageId);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setSizePolicy(QSizePolicy());
    DPIinfo* info = DPIinfo::getInstance();
    setStyleSheet(info->getScaledStyleSheet(info->getOrigStyleSheet(11, 0)));
    // A button given a menu opens it at the first click.
    setPopupMode(QToolButton::InstantPopup);
}

VantIconButton::~VantIconButton() = default;

void VantIconButton::setAllIcon(int imageId) {
    DPIinfo* info = DPIinfo::getInstance();
    const QPixmap pixmap = info->getScaledPixmap(imageId);
    const QIcon icon(pixmap);
    normalIcon = pressIcon = hoverIcon = disableIcon = icon;
    const double dpr = info->getDPR();
    // Pixmaps count device pixels while icon sizes are logical: an image 48 pixels wide at a pixel
    // ratio of 2 is shown 24 wide.
    shownSize = QSize(qRound(pixmap.width() / dpr), qRound(pixmap.height() / dpr));
    // The size is applied with the icon by the next event.
    setIcon(normalIcon);
}

void VantIconButton::setPressIcon(int imageId) { pressIcon = CatalogueIcon(imageId); }

void VantIconButton::setHoverIcon(int imageId) { hoverIcon = CatalogueIcon(imageId); }

void VantIconButton::setDisableIcon(int imageId) { disableIcon = CatalogueIcon(imageId); }

void VantIconButton::showIcon(const QIcon& icon) {
    setIcon(icon);
    setIconSize(shownSize);
}

// Used where no pointer or focus event tells which image applies: on showing and on enabling or
// disabling.
const QIcon& VantIconButton::restingIcon() const { return isEnabled() ? normalIcon : disableIcon; }

void VantIconButton::enterEvent(QEnterEvent* event) {
    if (isEnabled()) showIcon(hoverIcon);
    QToolButton::enterEvent(event);
}

void VantIconButton::leaveEvent(QEvent* event) {
    // A focused button keeps its hover image.
    if (isEnabled() && !hasFocus()) showIcon(normalIcon);
    QToolButton::leaveEvent(event);
}

void VantIconButton::mousePressEvent(QMouseEvent* event) {
    // The image changes before the base handler runs, because that handler opens a menu, if there
    // is one, and returns only after the menu has closed.
    if (isEnabled()) showIcon(pressIcon);
    QToolButton::mousePressEvent(event);
}

void VantIconButton::mouseReleaseEvent(QMouseEvent* event) {
    if (isEnabled()) showIcon(normalIcon);
    QToolButton::mouseReleaseEvent(event);
}

void VantIconButton::showEvent(QShowEvent* event) {
    showIcon(restingIcon());
    QWidget::showEvent(event);
}

void VantIconButton::changeEvent(QEvent* event) {
    // Qt sends this event after the state has changed, so restingIcon already sees the new state.
    if (event->type() == QEvent::EnabledChange) showIcon(restingIcon());
    QToolButton::changeEvent(event);
}

void VantIconButton::focusInEvent(QFocusEvent* event) {
    showIcon(hoverIcon);
    QAbstractButton::focusInEvent(event);
}

void VantIconButton::focusOutEvent(QFocusEvent* event) {
    showIcon(normalIcon);
    QAbstractButton::focusOutEvent(event);
}
