// PageMask and its card.
#include "page-mask.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "DPIinfo.h"
#include "str-table.h"
#include "vant-button.h"

namespace {

// Builds the help card and the layer that carries it. The card lays out its text, picture and OK
// button inside a frame it paints by hand, a white rectangle within a shadow ring, so layout
// margins and painting both depend on the same scaled design sizes. While the card shows, it also
// filters key presses on its window and turns the closing keys into a click on OK. That click
// travels as a signal from button to card to mask; neither hides itself.
double Factor() { return DPIinfo::getInstance()->getDPI(); }
int Scaled(double design) { return static_cast<int>(design * Factor()); }

}  // namespace

PageMaskPanel::PageMaskPanel(QWidget* parent) : QFrame(parent)
{
    const DPIinfo* dpi = DPIinfo::getInstance();
    setObjectName(QStringLiteral("mask_panel"));
    setFixedSize(Scaled(620), Scaled(380));

    m_textLabel = new QLabel(
        dpi->getScaledStyleSheet(QStringLiteral("<div style='line-height: 16px;'>%1</div>").arg(StrTable::LoadStr(184))),
        this);
    m_textLabel->setWordWrap(true);
    // A clicked link is not opened by the label itself; it only raises the label's linkActivated
    // signal, which an owner can reach through textLabel().
    m_textLabel->setOpenExternalLinks(false);
    m_textLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    m_textLabel->setFocusPolicy(Qt::StrongFocus);
    m_textLabel->setStyleSheet(dpi->getScaledStyleSheet(QStringLiteral("QLabel { font-size : 12px; color: #505a64; }")));

    m_pictureLabel = new QLabel(this);
    m_pictureLabel->setPixmap(dpi->getScaledPixmap(18));

    m_okButton = new VantButton(StrTable::LoadStr(146), 0);
    m_buttonRow = new QHBoxLayout;
    m_buttonRow->setAlignment(Qt::AlignJustify);
    m_buttonRow->addWidget(m_okButton);

    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setAlignment(Qt::AlignCenter);
    const int margin = Scaled(20);
    m_mainLayout->setContentsMargins(margin, margin, margin, margin);
    m_mainLayout->setSpacing(0);
    m_mainLayout->addWidget(m_textLabel);
    m_mainLayout->addSpacing(Scaled(26));
    m_mainLayout->addWidget(m_pictureLabel);
    m_mainLayout->addSpacing(Scaled(36));
    // Adding the row to the main layout is what makes the button a child of the card.
    m_mainLayout->addLayout(m_buttonRow);

    connect(m_okButton, &QPushButton::clicked, this, &PageMaskPanel::buttonClick);
}

PageMaskPanel::~PageMaskPanel() { releaseWindow(); }

void PageMaskPanel::releaseWindow()
{
    // The pointer reads null once the window is gone, so a card that outlives it removes nothing.
    if (m_filtered) m_filtered->removeEventFilter(this);
    m_filtered = nullptr;
}

bool PageMaskPanel::eventFilter(QObject* /*watched*/, QEvent* event)
{
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) m_okButton->click();
    return true;
}

void PageMaskPanel::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    drawShadow(painter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(Qt::white));
    const int inset = Scaled(22);
    // At factor 1 the 620 x 380 card gets a white area of 576 x 336 starting at (22, 22).
    painter.drawRect(QRect(inset, inset, static_cast<int>(width() - 44 * Factor()),
                           static_cast<int>(height() - 44 * Factor())));
}

void PageMaskPanel::drawShadow(QPainter& painter)
{
    // Each difference is taken on the unrounded 22 (or 44) and truncated once.
    const double s22 = 22 * Factor();
    // At factor 1.25 the card is 775 wide and s22 is 27.5, so s is 27 and right is 747;
    // subtracting the truncated 27 would give 748.
    const qreal s = static_cast<int>(s22);
    const qreal right = static_cast<int>(width() - s22);
    const qreal bottom = static_cast<int>(height() - s22);
    const qreal across = static_cast<int>(width() - 2 * s22);
    const qreal down = static_cast<int>(height() - 2 * s22);
    // The order is top left, top right, bottom left and bottom right corner, then the left, right,
    // top and bottom edge.
    m_ring.paint(painter, {QRectF(0, 0, s, s), QRectF(right, 0, s, s), QRectF(0, bottom, s, s),
                           QRectF(right, bottom, s, s), QRectF(0, s, s, down), QRectF(right, s, s, down),
                           QRectF(s, 0, across, s), QRectF(s, bottom, across, s)});
}

void PageMaskPanel::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    m_okButton->setDefault(true);
    // A key press goes to the focus widget first and climbs to the window only if it is not
    // accepted on the way, so the focus must not stay in a page's field.
    m_textLabel->setFocus(Qt::OtherFocusReason);
    // Only while the card shows: on the window for good it would swallow
    // every key of every page (Escape would no longer close the wizard).
    QWidget* w = window();
    // A card that is itself the window installs nothing. If the window changed, the old one is
    // released first, so one window at most carries the filter.
    if (w != this && m_filtered != w) {
        releaseWindow();
        w->installEventFilter(this);
        m_filtered = w;
    }
}

void PageMaskPanel::hideEvent(QHideEvent* event)
{
    m_okButton->setDefault(false);
    releaseWindow();
    QFrame::hideEvent(event);
}

PageMask::PageMask(QWidget* parent) : QFrame(parent), m_panel(new PageMaskPanel(this))
{
    // No layout manages the card, so it stays here when the mask is resized.
    m_panel->move(0, Scaled(20));
    connect(m_panel, &PageMaskPanel::buttonClick, this, &PageMask::buttonClick);
}

PageMask::~PageMask() = default;

void PageMask::setTransparent(const QColor& color)
{
    QPalette palette = this->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(color));
    setPalette(palette);
    // A plain widget does not paint its palette's window brush by itself; without this the colour
    // would not show.
    setAutoFillBackground(true);
}
