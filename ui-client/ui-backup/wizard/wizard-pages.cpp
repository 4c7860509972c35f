// The wizard's pages: their common frame (size, background, title band).
#include "wizard-pages.h"

#include <QPalette>
#include <QVBoxLayout>

#include <cmath>

#include "DPIinfo.h"
#include "str-table.h"
#include "wizard.h"
#include "wizard-title-widget.h"

namespace {

int Scaled(int design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

// A page of the window's size on the wizard's page background (image 10),
// with its title band at the top; returns the band.
WizardTitleWidget* FramePage(QWidget* page, int title, int description)
{
    const DPIinfo* dpi = DPIinfo::getInstance();
    page->setFixedSize(Scaled(620), Scaled(420));
    page->setContentsMargins(0, 0, 0, 0);
    page->setAutoFillBackground(true);
    const QPixmap image = dpi->getScaledPixmap(10);
    const QSize logical(static_cast<int>(std::lround(image.width() / dpi->getDPR())),
                        static_cast<int>(std::lround(image.height() / dpi->getDPR())));
    QPalette palette = page->palette();
    palette.setBrush(QPalette::All, page->backgroundRole(),
                     QBrush(image.scaled(logical, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
    page->setPalette(palette);
    auto* band = new WizardTitleWidget(StrTable::LoadStr(title), StrTable::LoadStr(description), page);
    band->setFixedSize(Scaled(620), Scaled(112));
    auto* layout = new QVBoxLayout(page);
    layout->setAlignment(Qt::AlignTop);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(band);
    layout->addStretch(1);
    // A screen reader announces the page by its band.
    page->setFocusProxy(band);
    return band;
}

}  // namespace

WelcomePage::WelcomePage(QWidget* parent) : QWidget(parent) {}

SetSyncFolderPage::SetSyncFolderPage(Wizard* wizard) : QWidget(wizard), m_wizard(wizard)
{
    m_title = FramePage(this, 114, 16);
}

void SetSyncFolderPage::initializePage() {}

void SetSyncFolderPage::updateSessionList(std::list<View>& views) { m_wizard->views() = views; }

FinishPage::FinishPage(Wizard* wizard) : QWidget(wizard)
{
    m_title = FramePage(this, 188, 210);
}
