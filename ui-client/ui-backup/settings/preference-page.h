// PreferencePage: the base of every page of the preferences window. The
// window knows nothing of what a page edits: Apply asks the shown page to
// store itself, a page switches Apply on by sigContentChanged, and the page
// chains its own controls into the window's tab order.
#ifndef LOFTRA_SETTINGS_PREFERENCE_PAGE_H
#define LOFTRA_SETTINGS_PREFERENCE_PAGE_H

#include <QWidget>

class PreferencePage : public QWidget {
    Q_OBJECT

public:
    explicit PreferencePage(QWidget* parent);
    ~PreferencePage() override;

    // Stores the page's current contents, validating them first where the
    // page has rules (a rejected input is reported by the page itself).
    virtual void save() = 0;
    // Chains the page's focusable controls after `first`; `last` receives the
    // page's last control (`first` itself for a page without one).
    virtual void adjustTabOrder(QWidget* first, QWidget*& last) = 0;

signals:
    void sigContentChanged();
};

#endif
