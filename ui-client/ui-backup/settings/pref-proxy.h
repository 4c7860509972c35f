// ProxySettingPage: the "Proxy" tab. The user picks no proxy, the system's
// proxy ("Auto-detect") or a manual address and port, each of the latter two
// optionally with a user name (DOMAIN/user or DOMAIN\user) and password.
// Apply validates, stores a changed setting through the settings cache and
// announces it on the bus, where engine supervision reloads every linked
// connection. The controls are placed absolutely. GUI thread only.
#ifndef LOFTRA_SETTINGS_PREF_PROXY_H
#define LOFTRA_SETTINGS_PREF_PROXY_H

#include "ConnectionInfo.h"
#include "preference-page.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QVBoxLayout;

class ProxySettingPage : public PreferencePage {
    Q_OBJECT

public:
    explicit ProxySettingPage(QWidget* parent);
    ~ProxySettingPage() override;

    void save() override;
    void adjustTabOrder(QWidget* first, QWidget*& last) override;

    // 0 with `proxy` filled from the controls; -1 after a warning, `proxy`
    // then unusable. `proxy` arrives as a default record.
    int checkValidation(ProxyInfo& proxy);
    void resetAllEditLine();
    void setProxyGroupStatus(bool enable);
    void setSysProxyGroupStatus(bool enable);

    QRadioButton* noProxyChoice() const { return no_proxy; }
    QRadioButton* autoDetectChoice() const { return auto_detect; }
    QRadioButton* manualChoice() const { return manual; }
    QCheckBox* authBox() const { return auth_box; }
    QLineEdit* addressField() const { return address_field; }
    QLineEdit* portField() const { return port_field; }
    QLineEdit* userField() const { return user_field; }
    QLineEdit* passwordField() const { return password_field; }

signals:
    // A changed setting was stored; running connections should reload it.
    void sigProxySettingChange();

public slots:
    void setToggledNoUseProxy(bool checked);
    void setToggledUseSysProxy(bool checked);
    void setToggledManualProxy(bool checked);
    void setToggledPasswd(bool checked);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setUserGroupEnabled(bool enable);

    QLabel* address_label = nullptr;
    QLabel* port_label = nullptr;
    QLabel* user_label = nullptr;
    QLabel* password_label = nullptr;
    QRadioButton* no_proxy = nullptr;
    QRadioButton* auto_detect = nullptr;
    QRadioButton* manual = nullptr;
    QCheckBox* auth_box = nullptr;
    QLineEdit* address_field = nullptr;
    QLineEdit* port_field = nullptr;
    QLineEdit* user_field = nullptr;
    QLineEdit* password_field = nullptr;
    QVBoxLayout* layout = nullptr;
    // Set when the page is built: a stored change reaches the running
    // connections (unless the user paused them all).
    bool announce = true;
};

#endif
