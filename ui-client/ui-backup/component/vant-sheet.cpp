#include "vant-sheet.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>

#include "DPIinfo.h"
#include "close_button.h"
#include "px_scaler.h"
#include "widget-utils.h"

namespace {

// Design size of the shadow band and of its tiles.
constexpr int kShadowDesign = 22;

}  // namespace

VantSheet::VantSheet(QWidget* parent)
    : QFrame(parent), shadow(static_cast<int>(kShadowDesign * DPIinfo::getInstance()->getDPI())) {
    const int m = margin();
    setContentsMargins(m, m, m, m);
}

int VantSheet::margin() const { return static_cast<int>(shadow * DPIinfo::getInstance()->getDPI()); }

void VantSheet::setWidget(QWidget* widget) {
    delete layout();
    auto* box = new QHBoxLayout(this);
    box->addWidget(widget, 0, Qt::AlignCenter);
    updateGeometry();
    adjustSize();
}

void VantSheet::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    drawShadow(painter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(Qt::white));
    const QRect card(shadow, shadow, width() - 2 * shadow, height() - 2 * shadow);
    painter.drawRects(&card, 1);
}

void VantSheet::drawShadow(QPainter& painter) {
    const qreal s = shadow;
    const qreal w = width();
    const qreal h = height();
    ring.paint(painter, {QRectF(0, 0, s, s), QRectF(w - s, 0, s, s), QRectF(0, h - s, s, s),
                         QRectF(w - s, h - s, s, s), QRectF(0, s, s, h - 2 * s), QRectF(w - s, s, s, h - 2 * s),
                         QRectF(s, 0, w - 2 * s, s), QRectF(s, h - s, w - 2 * s, s)});
}

void VantSheet::showEvent(QShowEvent* event) {
    const int m = margin();
    setContentsMargins(m, m, m, m);
    QWidget::showEvent(event);
}

QString VantSheet::sheetParagraph(const QString& text) {
    return scaleMarkupLengths(QStringLiteral("<p style='line-height: 20px;'>%1</p>").arg(text),
                              DPIinfo::getInstance()->getDPI());
}

QString scaleMarkupLengths(const QString& html, double factor) {
    // Lengths of the markup follow the screen; the words between tags are
    // shown as the caller wrote them.
    QString out;
    out.reserve(html.size());
    qsizetype pos = 0;
    while (pos < html.size()) {
        const qsizetype open = html.indexOf(QLatin1Char('<'), pos);
        if (open < 0) {
            out += html.mid(pos);
            break;
        }
        out += html.mid(pos, open - pos);
        qsizetype close = html.indexOf(QLatin1Char('>'), open);
        if (close < 0) close = html.size() - 1;
        out += scalePxLengths(html.mid(open, close - open + 1), factor);
        pos = close + 1;
    }
    return out;
}

int VantSheet::preferredWidth(const QWidget* parent) {
    const double dpi = DPIinfo::getInstance()->getDPI();
    // Without a parent there is nothing to fit: the full width.
    const double w = parent != nullptr ? parent->width() / dpi : 520.0;
    const int design = w < 520 ? static_cast<int>(w - 40) : 480;
    return qMax(0, static_cast<int>(design * dpi));
}

bool VantSheet::pressForKey(QObject* watched, const QKeyEvent* key, QDialogButtonBox* box) {
    QPushButton* target = nullptr;
    switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            for (QAbstractButton* b : box->buttons()) {
                auto* push = qobject_cast<QPushButton*>(b);
                if (push != nullptr && push->isDefault() && push->isEnabled()) target = push;
            }
            if (target == nullptr) target = box->button(QDialogButtonBox::Ok);
            break;
        case Qt::Key_Escape:
            target = box->button(QDialogButtonBox::Discard);
            break;
        case Qt::Key_Space:
            // Only the focused button itself: Space on Cancel must not accept.
            for (QAbstractButton* b : box->buttons()) {
                if (b == watched) target = qobject_cast<QPushButton*>(b);
            }
            break;
        default:
            break;
    }
    if (target == nullptr) return false;
    target->click();
    return true;
}

void VantSheet::moveFocusInside(QObject* from, bool forward) {
    QList<QWidget*> ring;
    for (QWidget* w : accessibleList(this, AccessibleFilter({this}, Qt::TabFocus))) {
        if (w->isEnabled()) ring.append(w);
    }
    if (ring.isEmpty()) return;
    int at = from != nullptr && from->isWidgetType() ? ring.indexOf(static_cast<QWidget*>(from)) : -1;
    if (at < 0) {
        at = forward ? 0 : ring.size() - 1;
    } else {
        at = (at + (forward ? 1 : ring.size() - 1)) % ring.size();
    }
    ring[at]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

void VantSheet::beginRun() {
    SHAPISetCloseButtonOfWindowEnable(this, false, &closeButtonToken);
    if (runWindow != window()) {
        removeWindowFilter();
        runWindow = window();
        runWindow->installEventFilter(this);
    }
}

int VantSheet::runLoop() {
    if (loop != nullptr) return -1;
    loop = new QEventLoop(this);
    return loop->exec(QEventLoop::AllEvents);
}

void VantSheet::endRun(int ret) {
    if (loop != nullptr) {
        // Nothing queued for the ended run is delivered later.
        QCoreApplication::removePostedEvents(this);
        loop->exit(ret);
        loop->deleteLater();
        loop = nullptr;
    }
    removeWindowFilter();
}

void VantSheet::releaseWindow() {
    if (loop != nullptr) {
        loop->quit();
        loop->deleteLater();
        loop = nullptr;
    }
    // However the sheet went (hidden by a busy task's watcher, its window
    // hidden), the window closes and takes its keys again.
    removeWindowFilter();
    SHAPISetCloseButtonOfWindowEnable(this, true, &closeButtonToken);
}

void VantSheet::removeWindowFilter() {
    if (runWindow != nullptr) runWindow->removeEventFilter(this);
    runWindow = nullptr;
}

void VantSheet::fitHeightToWidth() {
    QLayout* box = layout();
    if (box == nullptr) return;
    // The style sheet's font decides the lines; polishing drops the margins
    // that showing puts back.
    ensurePolished();
    const int m = margin();
    setContentsMargins(m, m, m, m);
    // A wrapped label's height depends on its width (its size policy, set
    // whole by the sheets, drops that flag), and its cap from its last size
    // (MessageLabel) must not cut the lines it needs now.
    for (QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (!label->wordWrap()) continue;
        QSizePolicy policy = label->sizePolicy();
        policy.setHeightForWidth(true);
        label->setSizePolicy(policy);
        label->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    box->invalidate();
    if (box->hasHeightForWidth()) {
        setFixedHeight(box->totalHeightForWidth(width()));
    } else {
        setFixedHeight(box->totalSizeHint().height());
    }
}

void VantSheet::setDefaultIn(QDialogButtonBox* box, QPushButton* button) {
    if (button == nullptr) return;
    for (QAbstractButton* b : box->buttons()) {
        if (auto* push = qobject_cast<QPushButton*>(b); push != nullptr && push != button) push->setDefault(false);
    }
    button->setDefault(true);
}
