// EditConnectionPage: the "Connection" tab. Re-links the same account under
// changed connection settings; its Proxy button opens the proxy page through
// the bus.
#ifndef LOFTRA_SETTINGS_PREF_CONNECTION_H
#define LOFTRA_SETTINGS_PREF_CONNECTION_H

#include "SystemDB.h"
#include "desk-meta-types.h"
#include "preference-page.h"

class QPushButton;

class EditConnectionPage : public PreferencePage {
    Q_OBJECT

public:
    explicit EditConnectionPage(QWidget* parent);
    ~EditConnectionPage() override;

    void save() override;
    void adjustTabOrder(QWidget* first, QWidget*& last) override;

    QPushButton* proxyButton() const { return proxy_button; }

signals:
    // After a server's address or account changed and the row was rewritten.
    void sigRelinkHB(ConnectionEntry entry);
    void sigCloseSettingDialog();

private:
    QPushButton* proxy_button = nullptr;
};

#endif
