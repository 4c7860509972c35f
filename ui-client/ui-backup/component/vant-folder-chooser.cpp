/*
 * Frames a given tree under a title bar with an icon, a text and a button, and passes the button's
 * clicks on as a signal. The constructor builds it all: the block layout first, then the bar and
 * the tree, which both append to it. The setters afterwards change only the bar, and a title too
 * long for its label is cut when the widget is shown.
 */
#include "vant-folder-chooser.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "DPIinfo.h"
#include "str-table.h"
#include "vant-tree-widget.h"

namespace {

// The string table's entry 249 ("Add new folder").
int Scaled(double design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

// Sizes in the text are design pixels, so sheets are joined first and scaled as one text.
QString Sheet(const QString& text) { return DPIinfo::getInstance()->getScaledStyleSheet(text); }

QString Style(int number) { return DPIinfo::getInstance()->getOrigStyleSheet(number, 0); }

}  // namespace

VantFolderChooser::VantFolderChooser(VantTreeWidget* tree) : QWidget(nullptr), tree(tree) { initializeView(); }

VantFolderChooser::~VantFolderChooser() = default;

// Layouts adopt the parts: what initializeTitle and initializeTree put into blockLayout becomes
// the block's child at setLayout, and the block becomes this widget's. The tree passed in is taken
// over too and goes with the chooser.
void VantFolderChooser::initializeView() {
    auto* outer = new QVBoxLayout;
    auto* block = new QWidget;
    blockLayout = new QVBoxLayout;
    blockLayout->setSpacing(Scaled(0));
    blockLayout->setAlignment(Qt::AlignTop);
    blockLayout->setContentsMargins(Scaled(1), Scaled(1), Scaled(1), Scaled(1));
    initializeTitle();
    initializeTree();
    block->setLayout(blockLayout);
    block->setObjectName("WIZARDTREEBLOCK");
    // The id selector keeps the border on the block alone; a rule without it would pass down to
    // the widgets inside.
    block->setStyleSheet(Sheet("QObject#WIZARDTREEBLOCK { border: 1px solid #D7E1EB; \n }"));
    outer->addWidget(block);
    outer->setContentsMargins(Scaled(0), Scaled(0), Scaled(0), Scaled(0));
    setLayout(outer);
}

void VantFolderChooser::initializeTitle() {
    titleBar = new QWidget;
    titleIconLabel = new QLabel;
    titleLabel = new QLabel;
    // Focusable, so that a screen reader can read the title out.
    titleLabel->setFocusPolicy(Qt::StrongFocus);
    titleLabel->setStyleSheet(Sheet("QLabel { color: #505A64; font-size: 12px; }"));

    titleLayout = new QHBoxLayout;
    titleLayout->setSpacing(Scaled(0));
    titleLayout->addSpacing(Scaled(18));
    titleLayout->addWidget(titleIconLabel);
    titleLayout->addSpacing(Scaled(8));
    titleLayout->addWidget(titleLabel);
    titleLayout->setAlignment(Qt::AlignLeft);
    titleLayout->setContentsMargins(Scaled(0), Scaled(0), Scaled(0), Scaled(0));

    actionBtn = new QPushButton;
    actionBtn->setStyleSheet(Sheet(Style(17) +
                                   "QPushButton { \n\tborder: none; \n\toutline: none; \n} \nQPushButton::hover {} "
                                   "\nQPushButton::focus {} \n"));
    // The button carries an icon and no text, so a screen reader needs this name.
    actionBtn->setAccessibleName(StrTable::LoadStr(249));

    titleBarLayout = new QHBoxLayout;
    titleBarLayout->setContentsMargins(Scaled(0), Scaled(0), Scaled(0), Scaled(0));
    titleBarLayout->addLayout(titleLayout, 0);
    titleBarLayout->addWidget(actionBtn, 0);

    titleBar->setFixedHeight(Scaled(30));
    titleBar->setLayout(titleBarLayout);
    titleBar->setStyleSheet(Sheet(Style(17)));
    blockLayout->addWidget(titleBar);
    connect(actionBtn, &QPushButton::clicked, this, &VantFolderChooser::sigActionBtnClicked);
}

void VantFolderChooser::initializeTree() {
    // Without a tree the chooser is just the title bar in its frame.
    if (tree == nullptr) return;
    tree->setAutoScroll(false);
    tree->setHeaderHidden(true);
    tree->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tree->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tree->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    tree->setAttribute(Qt::WA_MacShowFocusRect, false);
    tree->setStyleSheet(Sheet(Style(16) + Style(21)));
    // The branch column holds the expand arrows, 16 design pixels drawn at
    // the screen's factor; Qt's 20 pixels do not grow with it and shrink them.
    tree->setIndentation(Scaled(20));
    // The tree owns its delegate, so the delegate outlives every use by it.
    delegate = new ItemDelegate(tree);
    tree->setItemDelegate(delegate);
    blockLayout->addWidget(tree);
}

// Hides the whole bar, so the action button goes with the title.
void VantFolderChooser::setShowTitle(bool show) { titleBar->setVisible(show); }

void VantFolderChooser::setTitleIcon(const QPixmap& pixmap) { titleIconLabel->setPixmap(pixmap); }

// A text set while the widget is on screen stays uncut until the next showEvent.
void VantFolderChooser::setTitleText(const QString& text) { titleLabel->setText(text); }

void VantFolderChooser::setActionBtnIcon(const QPixmap& pixmap) {
    // Device pixels to logical ones: 32 by 32 at a ratio of 2 is 16 by 16. The button is fixed to
    // the same size, so it has no margin round its icon.
    const QSize size = pixmap.size() / DPIinfo::getInstance()->getDPR();
    actionBtn->setIcon(QIcon(pixmap));
    actionBtn->setIconSize(size);
    actionBtn->setFixedSize(size);
}

void VantFolderChooser::setActionBtnEnabled(bool enabled) { actionBtn->setEnabled(enabled); }

// The shortened text replaces the full one until setTitleText.
void VantFolderChooser::showEvent(QShowEvent*) {
    // A text that fits comes back unchanged; otherwise the middle is cut and both ends stay.
    titleLabel->setText(
        QFontMetrics(titleLabel->font()).elidedText(titleLabel->text(), Qt::ElideMiddle, titleLabel->width()));
}
