// ProxySettingPage: the "Proxy" tab of the preferences window. Announces a
// stored proxy setting on the bus, where the engine supervision picks it up.
#ifndef LOFTRA_SETTINGS_PREF_PROXY_H
#define LOFTRA_SETTINGS_PREF_PROXY_H

#include "preference-page.h"

class ProxySettingPage : public PreferencePage {
    Q_OBJECT

public:
    explicit ProxySettingPage(QWidget* parent);
    ~ProxySettingPage() override;

    void save() override;
    void adjustTabOrder(QWidget* first, QWidget*& last) override;

signals:
    // After the page has stored the proxy setting.
    void sigProxySettingChange();
};

#endif
