// WelcomePage: the greeting, the language menu and the help overlay.
#include "welcome-page.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "DPIinfo.h"
#include "global-connecter.h"
#include "language-settings.h"
#include "page-mask.h"
#include "str-table.h"
#include "vant-button.h"
#include "vant-icon-button.h"
#include "vant-icon-menu.h"
#include "widget-utils.h"
#include "wizard-pages.h"

namespace {

// The cast drops the fraction instead of rounding: with a factor of 1.25, Scaled(30) is 37.5 and
// gives 37.
int Scaled(double design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

}  // namespace

WelcomePage::WelcomePage(QWidget* parent) : QWidget(parent)
{
    const DPIinfo* dpi = DPIinfo::getInstance();
    const auto scaled = [dpi](const QString& sheet) { return dpi->getScaledStyleSheet(sheet); };
    paintWizardPage(this, 9);

    m_titleLabel = new QLabel(StrTable::LoadStr(65), this);
    m_titleLabel->setFocusPolicy(Qt::StrongFocus);
    m_titleLabel->setStyleSheet(scaled(QStringLiteral("QLabel { font-size : 30px;\n color : #FFFFFF }")));

    // Rich text carries its own CSS, so the line height goes through the same scaling as the
    // label's style sheet.
    m_descriptionLabel = new QLabel(
        scaled(QStringLiteral("<div style='line-height: 20px;'>%1</div>").arg(StrTable::LoadStr(51))), this);
    m_descriptionLabel->setFocusPolicy(Qt::StrongFocus);
    m_descriptionLabel->setWordWrap(true);
    m_descriptionLabel->setAlignment(Qt::AlignCenter);
    // The fixed width decides where the text wraps; resizeEvent reads it back to work out the
    // height.
    m_descriptionLabel->setFixedWidth(Scaled(580));
    m_descriptionLabel->setStyleSheet(scaled(QStringLiteral("QLabel { font-size : 15px;\n color : #FFFFFF }")));

    m_pictureLabel = new QLabel(this);
    m_pictureLabel->setPixmap(dpi->getScaledPixmap(16));

    m_startButton = new VantButton(StrTable::LoadStr(151), 0);
    m_startButton->setStyleSheet(scaled(dpi->getOrigStyleSheet(6, 0)));

    m_languageMenu = new VantIconMenu(13);
    m_languageMenu->getButton()->setHoverIcon(14);
    m_languageMenu->getButton()->setPressIcon(15);
    // This entry comes ahead of the listed languages, and slotLanguageClicked treats its code like
    // any other.
    m_languageMenu->addAction(QStringLiteral("def"), StrTable::LoadStr(9));
    m_languageMenu->setFocusPolicy(Qt::NoFocus);
    m_languageMenu->getButton()->setAccessibleName(StrTable::LoadStr(219));
    for (const auto& [code, name] : LanguageList::getInstance()->getLanguageList()) m_languageMenu->addAction(code, name);
    connect(m_languageMenu, &VantIconMenu::sigActionTriggered, this, &WelcomePage::slotLanguageClicked);

    // Start Now in the middle of the page, the menu beside it.
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(0);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setAlignment(Qt::AlignCenter);
    // The 50 on the left weighs against the gap of 10 plus the menu on the right, so the button
    // sits exactly in the middle when the menu is 40 design units wide.
    buttonRow->addSpacing(Scaled(50));
    buttonRow->addWidget(m_startButton);
    buttonRow->addSpacing(Scaled(10));
    buttonRow->addWidget(m_languageMenu);

    m_infoLabel = new QLabel(StrTable::LoadStr(129));
    m_infoLabel->setFocusPolicy(Qt::StrongFocus);
    m_infoLabel->setStyleSheet(scaled(QStringLiteral("QLabel { border:none; font-size: 12px; color: #14a5e9; }")));
    m_infoButton = new VantIconButton(17);
    m_infoButton->setAccessibleName(StrTable::LoadStr(256));
    m_infoBarLayout = new QHBoxLayout;
    m_infoBarLayout->setAlignment(Qt::AlignCenter);
    m_infoBarLayout->setContentsMargins(0, 0, 0, 0);
    m_infoBarLayout->addWidget(m_infoLabel);
    m_infoBarLayout->addWidget(m_infoButton);
    m_infoBar = new QWidget(this);
    m_infoBar->setFixedSize(Scaled(620), Scaled(28));
    m_infoBar->setLayout(m_infoBarLayout);
    m_infoBar->setStyleSheet(scaled(
        QStringLiteral("QWidget { border: none; border-top: 1px solid #a3dffb; background-color: #e8f7fe; }")));

    m_layout = newPageLayout(this);
    m_layout->addSpacing(Scaled(30));
    m_layout->addWidget(m_titleLabel, 0, Qt::AlignHCenter);
    m_layout->addSpacing(Scaled(8));
    m_layout->addWidget(m_descriptionLabel, 0, Qt::AlignHCenter);
    // The stretch takes all spare height, keeping the title and description at the top and the
    // picture, buttons and info bar at the bottom.
    m_layout->addStretch(1);
    m_layout->addWidget(m_pictureLabel, 0, Qt::AlignHCenter);
    m_layout->addLayout(buttonRow);
    m_layout->addSpacing(Scaled(20));
    m_layout->addWidget(m_infoBar);

    connect(m_infoButton, &QToolButton::clicked, this, &WelcomePage::slotInfoButtonClicked);
    connect(m_startButton, &QPushButton::clicked, this, &WelcomePage::sigChangeToNextPage);

    // One loop serves every opening of the overlay: slotInfoButtonClicked runs it and hideMask
    // ends it.
    m_eventLoop = std::make_unique<QEventLoop>();
    // window() is evaluated once, here: it is the top-level widget above the given parent, or the
    // page itself without a parent. Moving the page into another window later does not change what
    // was passed to the mask.
    m_mask = new PageMask(window());
    m_mask->setTransparent(QColor(0, 0, 0, 20));
    m_mask->setFixedSize(Scaled(620), Scaled(420));
    m_mask->move(0, 0);
    m_mask->hide();
    connect(m_mask, &PageMask::buttonClick, this, &WelcomePage::hideMask);
    // Signal to signal: emitting the page's own sigRestartApp emits the shared one, so listeners
    // need not know this page.
    connect(this, &WelcomePage::sigRestartApp, GlobalConnecter::getInstance(), &GlobalConnecter::sigRestartApp);
}

// Defined here because destroying the unique_ptr needs QEventLoop as a complete type.
WelcomePage::~WelcomePage() = default;

// isVisible() also depends on the ancestors, so this is false while the window holding the mask is
// hidden, even after show().
bool WelcomePage::overlayShown() const { return m_mask->isVisible(); }

// Choosing the language already in use neither writes the setting nor restarts.
void WelcomePage::slotLanguageClicked(QString code)
{
    if (code == CLanguageSettings::getLanguage()) return;
    // Stored before the restart, which reads it as it starts.
    CLanguageSettings::setLanguage(code);
    emit sigRestartApp();
}

// Does not return until the overlay is closed: the nested loop keeps delivering events, and the
// mask's buttonClick leads to hideMask, which ends it.
void WelcomePage::slotInfoButtonClicked()
{
    // A second click cannot come through the mask; a direct call while the
    // overlay shows must not nest another loop.
    if (m_eventLoop->isRunning()) return;
    // Has to precede exec(), which blocks; otherwise the keyboard could still move the focus to
    // widgets under the mask.
    adjustFocusPolicy(Qt::NoFocus);
    m_mask->show();
    m_mask->raise();
    m_eventLoop->exec();
}

// quit() only tells the loop to end, so the focus policies are restored before exec() returns in
// slotInfoButtonClicked.
void WelcomePage::hideMask()
{
    m_mask->hide();
    m_eventLoop->quit();
    adjustFocusPolicy(Qt::StrongFocus);
}

void WelcomePage::adjustFocusPolicy(Qt::FocusPolicy policy)
{
    // Collected on first use and then kept, so the widgets that lose the focus when the overlay
    // opens are the ones that regain it. Widgets added to the page afterwards are not covered. The
    // call below needs its :: because this method hides the free function of the same name.
    if (m_focusList.isEmpty()) m_focusList = accessibleList(this, QList<QWidget*>());
    ::adjustFocusPolicy(policy, m_focusList);
}

// A key that clickOnReturn does not take goes to QWidget, which ignores it, so it travels on to
// the parent widget.
void WelcomePage::keyPressEvent(QKeyEvent* event)
{
    if (!clickOnReturn(event, m_startButton)) QWidget::keyPressEvent(event);
}

// A word-wrapped label's height follows from its width, so it is measured again on each resize of
// the page and then fixed.
void WelcomePage::resizeEvent(QResizeEvent* event)
{
    const int width = m_descriptionLabel->width();
    m_descriptionLabel->setFixedHeight(
        static_cast<int>(m_descriptionLabel->heightForWidth(width) * DPIinfo::getInstance()->getDPI()));
    QWidget::resizeEvent(event);
}
