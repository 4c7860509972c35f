// OptionSettingPage: the "Options" tab. After the options were stored the
// tray is asked to redraw its icon through the bus.
#ifndef LOFTRA_SETTINGS_PREF_OPTION_H
#define LOFTRA_SETTINGS_PREF_OPTION_H

#include "preference-page.h"

class OptionSettingPage : public PreferencePage {
    Q_OBJECT

public:
    explicit OptionSettingPage(QWidget* parent);
    ~OptionSettingPage() override;

    void save() override;
    void adjustTabOrder(QWidget* first, QWidget*& last) override;

signals:
    void sigUpdateTray();
};

#endif
