/*
 * Builds a left-aligned button with its text beside the icon and passes its click on as the
 * header's own signal. A click changes neither the arrow nor the stored state: the owner connects
 * to the signal and answers with setExpanded, which sets both together.
 */
#include "expanded-header.h"

#include <QHBoxLayout>
#include <QKeyEvent>

#include "DPIinfo.h"
#include "vant-icon-button.h"

ExpandedHeader::ExpandedHeader(QWidget* parent) : QWidget(parent) {
    button_ = new VantIconButton(24);
    button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button_->setFocusPolicy(Qt::NoFocus);
    // The catalogue's blue, darkened to 4.6:1 on white so that it reads.
    button_->setStyleSheet(DPIinfo::getInstance()->getScaledStyleSheet(
        "QToolButton { \tcolor: #4F7997; \tfont-size: 12px; \tfont-weight: bold; \tpadding: 0px; \tborder: none; "
        "\toutline: none; }QToolButton:pressed { \tpadding: 0px; }"));

    layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignLeft);
    layout->addWidget(button_);

    connect(button_, &VantIconButton::clicked, this, &ExpandedHeader::clicked);
}

// The layout is a child of the header, and addWidget made the button one too, so Qt deletes both.
ExpandedHeader::~ExpandedHeader() = default;

void ExpandedHeader::setExpanded(bool value) {
    expanded = value;
    button_->setAllIcon(value ? 24 : 25);
}

void ExpandedHeader::setTitle(const QString& title) { button_->setText(title); }

// The header, not its button, takes the keyboard: Space clicks the button.
void ExpandedHeader::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        button_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}
