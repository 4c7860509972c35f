#include "tab-widget.h"

#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

#include "DPIinfo.h"

namespace {

int Scaled(double design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

}  // namespace

TabWidget::TabWidget(const QString& text, QWidget* parent, bool hasLeftBorder) : QWidget(parent) {
    DPIinfo* info = DPIinfo::getInstance();
    textLabel = new QLabel(text, this);
    textLabel->setFixedHeight(Scaled(28));
    textLabel->setMinimumWidth(Scaled(76));
    textLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    textLabel->adjustSize();
    // Wide enough for the text in the widest font it is drawn in, the
    // selected look's bold at the style sheet's 12 px, and its border lines:
    // measured in the default font, a longer or translated text was cut. The
    // 24 pixels of room are not scaled.
    QFont drawn("verdana");
    drawn.setBold(true);
    drawn.setPixelSize(Scaled(12));
    const int needs = QFontMetrics(drawn).horizontalAdvance(text) + 2 * Scaled(1);
    textLabel->setFixedWidth(qMax(textLabel->width(), needs) + 24);
    this->hasLeftBorder = hasLeftBorder;
    textLabel->setStyleSheet(info->getScaledStyleSheet(
        "QLabel { \n\tborder: 1px solid #D7E1EB; \n\tcolor: #505A64; \n\tborder-top: none; \n\tborder-bottom: none; \n" +
        borderFragment() + "\tfont-size: 12px; \n}QLabel:hover { \n\tcolor: #78828C; \n}"));

    bottomLabel = new QLabel(this);
    bottomLabel->setMinimumWidth(Scaled(100));
    bottomLabel->setFixedHeight(Scaled(12));
    bottomLabel->adjustSize();

    layout = new QVBoxLayout;
    layout->setSpacing(Scaled(0));
    layout->setContentsMargins(Scaled(0), Scaled(0), Scaled(0), Scaled(0));
    layout->addWidget(textLabel);
    layout->addWidget(bottomLabel, 0);
    setLayout(layout);

    setFixedHeight(Scaled(40));
    adjustSize();
}

TabWidget::~TabWidget() {
    delete textLabel;
    delete bottomLabel;
    delete layout;
}

QString TabWidget::borderFragment() const { return hasLeftBorder ? QString() : QString(" border-left: none; \n "); }

void TabWidget::setTextFont(const QFont& font) { textLabel->setFont(font); }

void TabWidget::setTextColor(const QString& color) {
    textLabel->setStyleSheet(DPIinfo::getInstance()->getScaledStyleSheet(
        "QLabel{ border: 1px solid #D7E1EB; \n color: " + color + "; \n border-top: none; \n border-bottom: none; \n" +
        borderFragment() + " font-size: 12px; \n} \nQLabel:hover { \n color: #78828C; \n}"));
}

void TabWidget::handleSelected() {
    // No point size of its own: the size comes from the style sheet. Qt 6
    // counts weights from 1 to 1000; Bold is what Qt 5 called 75.
    textLabel->setFont(QFont("verdana", 0, QFont::Bold, false));
    setTextColor("#0086E5");
}

void TabWidget::handleUnSelected() {
    textLabel->setFont(QFont("verdana", 0, QFont::Normal, false));
    setTextColor("#505A64");
}
