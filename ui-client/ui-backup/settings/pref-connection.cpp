#include "pref-connection.h"

#include <QHBoxLayout>

#include "global-connecter.h"
#include "str-table.h"
#include "vant-button.h"

EditConnectionPage::EditConnectionPage(QWidget* parent) : PreferencePage(parent) {
    auto* button = new VantButton(StrTable::LoadStr(112), 1);
    proxy_button = button;
    auto* row = new QHBoxLayout(this);
    row->addWidget(button, 0, Qt::AlignLeft | Qt::AlignTop);

    GlobalConnecter* bus = GlobalConnecter::getInstance();
    connect(this, &EditConnectionPage::sigRelinkHB, bus, &GlobalConnecter::sigRelinkHB);
    connect(this, &EditConnectionPage::sigCloseSettingDialog, bus, &GlobalConnecter::sigCloseSettingDialog);
    connect(button, &QPushButton::clicked, bus, &GlobalConnecter::sigProxyButtonClicked);
}

EditConnectionPage::~EditConnectionPage() = default;

// The connection form is not on the page yet: there is nothing to store.
void EditConnectionPage::save() {}

void EditConnectionPage::adjustTabOrder(QWidget* first, QWidget*& last) {
    QWidget::setTabOrder(first, proxy_button);
    last = proxy_button;
}
