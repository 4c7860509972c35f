/*
 * Wraps a widget in a tinted frame that follows its visibility and lifetime. createMask checks its
 * arguments and builds the frame, an event filter on the content copies explicit hiding and
 * showing, and childEvent schedules the frame's deletion once the content has left.
 */
#include "vant-mask.h"

#include <QChildEvent>
#include <QHBoxLayout>
#include <QPalette>

#include "Logger.h"

namespace {
constexpr const char* kLog = "ui_component";
}  // namespace

class VantMaskPrivate : public QObject {
public:
    VantMaskPrivate(VantMask* q, QObject* parent) : QObject(parent), q(q) {}

    void init(QWidget* widget) {
        auto* layout = new QHBoxLayout(q);
        QPalette palette = q->palette();
        palette.setBrush(QPalette::All, QPalette::Window, QBrush(color));
        q->setPalette(palette);
        q->setAutoFillBackground(true);
        // Adding the widget to the layout also makes it a child of the mask, which childEvent
        // relies on.
        layout->addWidget(widget, 0);
        content = widget;
        q->setFixedSize(q->window()->size());
    }

    QColor color = QColor(0, 0, 0, 20);
    VantMask* q;
    QWidget* content = nullptr;
};

QWidget* VantMask::createMask(QWidget* content, QWidget* parent, QColor color) {
    if (content == nullptr) return nullptr;
    if (parent == nullptr) parent = content->parentWidget();
    if (parent == nullptr) return nullptr;
    LF_DEBUG(kLog, "VantMask is constructed");
    new VantMask(content, parent, color);
    return content;
}

VantMask::VantMask(QWidget* content, QWidget* parent, QColor color)
    : QFrame(parent), d(nullptr) {
    d = new VantMaskPrivate(this, this);
    d->color = color;
    d->init(content);
    content->installEventFilter(this);
}

VantMask::~VantMask() {
    LF_DEBUG(kLog, "VantMask is desctructed");
    d->content = nullptr;
}

bool VantMask::eventFilter(QObject* watched, QEvent* event) {
    if (watched == d->content) {
        // The ToParent events report the content's own hide and show calls, even under a hidden
        // parent. Plain show events would not arrive while the mask is hidden, so it could not
        // come up with its content.
        if (event->type() == QEvent::HideToParent) {
            hide();
        } else if (event->type() == QEvent::ShowToParent) {
            show();
        }
    }
    return false;
}

void VantMask::childEvent(QChildEvent* event) {
    if (event->type() == QEvent::ChildRemoved && d != nullptr && event->child() == d->content) {
        d->content = nullptr;
        // Deletion waits for the event loop, because this runs while the child is still being
        // removed.
        deleteLater();
    }
    QFrame::childEvent(event);
}
