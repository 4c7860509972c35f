// WizardTitleWidget: the heading band of the wizard's pages, a bold title
// above a smaller description, white on the page's own background. Screen
// readers meet it as one focusable element named by the title, so the page
// gives it the first focus. Texts are fixed at construction. GUI thread only.
#ifndef LOFTRA_WIZARD_WIZARD_TITLE_WIDGET_H
#define LOFTRA_WIZARD_WIZARD_TITLE_WIDGET_H

#include <QWidget>

class QLabel;
class QVBoxLayout;

class WizardTitleWidget : public QWidget {
public:
    WizardTitleWidget(const QString& title, const QString& description, QWidget* parent);
    ~WizardTitleWidget() override;

    WizardTitleWidget(const WizardTitleWidget&) = delete;
    WizardTitleWidget& operator=(const WizardTitleWidget&) = delete;

private:
    QVBoxLayout* m_layout;
    QLabel* m_title;
    QLabel* m_description;
};

#endif  // LOFTRA_WIZARD_WIZARD_TITLE_WIDGET_H
