// WizardTitleWidget: two labels in a vertical layout.
#include "wizard-title-widget.h"

#include <QLabel>
#include <QVBoxLayout>

#include "DPIinfo.h"

WizardTitleWidget::WizardTitleWidget(const QString& title, const QString& description, QWidget* parent)
    : QWidget(parent)
{
    const DPIinfo* dpi = DPIinfo::getInstance();
    m_title = new QLabel(title, this);
    m_title->setStyleSheet(dpi->getScaledStyleSheet("QLabel { color: white; font: 18px; font-weight: bold; }"));
    m_description = new QLabel(description, this);
    m_description->setStyleSheet(dpi->getScaledStyleSheet("QLabel { color: white; font: 13px; }"));
    m_layout = new QVBoxLayout(this);
    m_layout->setAlignment(Qt::AlignVCenter);
    // The cast drops the fraction: a factor of 1.25 gives 25 pixels, 1.33 gives 26 rather than
    // 26.6.
    const int side = static_cast<int>(20 * dpi->getDPI());
    m_layout->setContentsMargins(side, 0, side, 0);
    m_layout->addWidget(m_title);
    // An empty description keeps its line, so every band reads alike.
    m_layout->addWidget(m_description);
    // A plain QWidget takes no focus by default; this policy lets both Tab and a click reach the
    // band.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title);
    setAccessibleDescription(description);
}

// The labels and the layout are children of this widget, so Qt deletes them with it.
WizardTitleWidget::~WizardTitleWidget() = default;
