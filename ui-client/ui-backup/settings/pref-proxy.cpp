/*
 * Edits the proxy setting through three exclusive choices, an address group and a login group. The
 * toggled slots keep the enabled state of the groups in step with the chosen radio button and the
 * login box. showEvent fills the controls from the stored record and then sets that state once
 * more itself. save lets checkValidation build a new record from the controls, compares it with
 * the stored one, and on a difference stores it and may announce it. A rejected input ends save
 * before anything is stored.
 */
#include "pref-proxy.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <mutex>

#include "ClientUtil.h"
#include "DPIinfo.h"
#include "Logger.h"
#include "global-connecter.h"
#include "str-table.h"
#include "system-info-manager.h"
#include "system-settings.h"
#include "vant-message-sheet.h"

namespace {

const char* const kLog = "preference_debug";

int Scaled(double design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

// A password in a log line: nothing when none is set, else *** (never the
// text).
const char* Masked(const std::string& password) { return password.empty() ? "" : "***"; }

const char* const kLabelStyle = " QLabel { \n\tcolor: #505A64; \n\tfont: 12px; \n }";
// Where several of these rules match, the later one wins, so their order counts: a focused field
// under the mouse gets the focus border because that rule follows the hover one.
const char* const kEditStyle =
    "QLineEdit { border: 1px solid #C8D2DC; font-size: 12px; color: #505A64; background: #FFFFFF; }\n"
    "QLineEdit:hover { border: 1px solid #B4BEC8; font-size: 12px; color: #505A64; background: #FFFFFF; }\n"
    "QLineEdit:focus { border: 1px solid #0086E6; font-size: 12px; color: #505A64; background: #FFFFFF; }\n"
    "QLineEdit:disabled { border: 1px solid #C8D2DC; font-size: 12px; color: #96A0AA; background: #F6F8FA; }";

}  // namespace

ProxySettingPage::ProxySettingPage(QWidget* parent) : PreferencePage(parent) {
    const DPIinfo* dpi = DPIinfo::getInstance();

    const QString label_style = dpi->getScaledStyleSheet(QString::fromLatin1(kLabelStyle));
    auto make_label = [&](int text) {
        auto* label = new QLabel(StrTable::LoadStr(text), this);
        label->setStyleSheet(label_style);
        label->setFixedSize(Scaled(120), Scaled(32));
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return label;
    };
    address_label = make_label(121);
    port_label = make_label(237);
    user_label = make_label(109);
    password_label = make_label(100);

    const QString choice_style = dpi->getScaledStyleSheet(dpi->getOrigStyleSheet(1, 0));
    auto make_choice = [&](int text) {
        auto* choice = new QRadioButton(QStringLiteral(" ") + StrTable::LoadStr(text), this);
        choice->setStyleSheet(choice_style);
        // No layout sizes these buttons, so the size hint becomes their minimum and the text is
        // not cut off. It is taken after the style sheet is set, since the style affects the hint.
        choice->setMinimumSize(choice->sizeHint());
        return choice;
    };
    no_proxy = make_choice(94);
    auto_detect = make_choice(200);
    manual = make_choice(36);

    const QString edit_style = dpi->getScaledStyleSheet(QString::fromLatin1(kEditStyle));
    auto make_field = [&](int width) {
        auto* field = new QLineEdit(this);
        field->setContextMenuPolicy(Qt::NoContextMenu);
        // The style sheet draws its own focus border, so the focus ring of macOS is switched off.
        field->setAttribute(Qt::WA_MacShowFocusRect, false);
        field->setStyleSheet(edit_style);
        field->setFixedSize(Scaled(width), Scaled(28));
        return field;
    };
    address_field = make_field(150);
    port_field = make_field(50);
    user_field = make_field(150);
    password_field = make_field(150);
    password_field->setEchoMode(QLineEdit::Password);

    auth_box = new QCheckBox(StrTable::LoadStr(39), this);
    auth_box->setFocusPolicy(Qt::TabFocus);
    auth_box->setStyleSheet(dpi->getScaledStyleSheet(dpi->getOrigStyleSheet(0, 0)));
    auth_box->setFixedWidth(Scaled(500));

    address_label->setBuddy(address_field);
    port_label->setBuddy(port_field);
    user_label->setBuddy(user_field);
    password_label->setBuddy(password_field);

    // Positions in design units, one row every 32, each scaled on its own: at a factor of 1.5 the
    // address field at 160, 108 moves to 240, 162. A new control needs an entry here, or it stays
    // in the top left corner.
    const struct {
        QWidget* widget;
        int x;
        int y;
    } places[] = {
        {no_proxy, 20, 12},        {auto_detect, 20, 44},     {manual, 20, 76},          {address_label, 50, 108},
        {address_field, 160, 108}, {port_label, 50, 140},     {port_field, 160, 140},    {auth_box, 160, 172},
        {user_label, 50, 204},     {user_field, 160, 204},    {password_label, 50, 236}, {password_field, 160, 236},
    };
    for (const auto& place : places) place.widget->move(Scaled(place.x), Scaled(place.y));

    layout = new QVBoxLayout();
    setLayout(layout);

    // Set before the toggled signals are connected, so no slot runs yet; the call at the end of
    // the constructor sets the matching enabled state.
    no_proxy->setChecked(true);
    auth_box->setChecked(false);

    // The radio buttons share a parent and so exclude each other. One switch raises two signals,
    // first toggled(false) of the old choice and then toggled(true) of the new one, so the slot of
    // the new choice has the last word on what is enabled.
    connect(no_proxy, &QRadioButton::toggled, this, &ProxySettingPage::setToggledNoUseProxy);
    connect(auto_detect, &QRadioButton::toggled, this, &ProxySettingPage::setToggledUseSysProxy);
    connect(manual, &QRadioButton::toggled, this, &ProxySettingPage::setToggledManualProxy);
    connect(auth_box, &QCheckBox::toggled, this, &ProxySettingPage::setToggledPasswd);
    for (QAbstractButton* button : {static_cast<QAbstractButton*>(no_proxy), static_cast<QAbstractButton*>(auto_detect),
                                    static_cast<QAbstractButton*>(manual), static_cast<QAbstractButton*>(auth_box)}) {
        // clicked and, below, textEdited come from user input only. toggled or textChanged would
        // also fire while showEvent fills the controls, and would report a change nobody made.
        connect(button, &QAbstractButton::clicked, this, &PreferencePage::sigContentChanged);
    }
    for (QLineEdit* field : {address_field, port_field, user_field, password_field}) {
        connect(field, &QLineEdit::textEdited, this, &PreferencePage::sigContentChanged);
    }
    connect(this, &ProxySettingPage::sigProxySettingChange, GlobalConnecter::getInstance(),
            &GlobalConnecter::sigProxySettingChange);
    // The initial state of the choices above, before any toggle.
    setProxyGroupStatus(false);
}

ProxySettingPage::~ProxySettingPage() = default;

void ProxySettingPage::setUserGroupEnabled(bool enable) {
    for (QWidget* w : {static_cast<QWidget*>(user_label), static_cast<QWidget*>(user_field),
                       static_cast<QWidget*>(password_label), static_cast<QWidget*>(password_field)}) {
        w->setEnabled(enable);
    }
}

// Switches address, login box and login fields together. Enabling thus also opens the login fields
// whatever the login box says, so callers that enable must follow with setUserGroupEnabled.
void ProxySettingPage::setProxyGroupStatus(bool enable) {
    for (QWidget* w : {static_cast<QWidget*>(address_label), static_cast<QWidget*>(address_field),
                       static_cast<QWidget*>(port_label), static_cast<QWidget*>(port_field)}) {
        w->setEnabled(enable);
    }
    auth_box->setEnabled(enable);
    setUserGroupEnabled(enable);
}

// The flag speaks for the address group, and the login group gets the opposite. With false,
// address and port are greyed while the login box and its fields open, which is what automatic
// detection needs.
void ProxySettingPage::setSysProxyGroupStatus(bool enable) {
    for (QWidget* w : {static_cast<QWidget*>(address_label), static_cast<QWidget*>(address_field),
                       static_cast<QWidget*>(port_label), static_cast<QWidget*>(port_field)}) {
        w->setEnabled(enable);
    }
    auth_box->setEnabled(!enable);
    setUserGroupEnabled(!enable);
}

void ProxySettingPage::setToggledNoUseProxy(bool checked) { setProxyGroupStatus(!checked); }

// Choosing automatic detection passes false on: no address, but a login. The second call then
// closes the login fields again if the login box is not checked.
void ProxySettingPage::setToggledUseSysProxy(bool checked) {
    setSysProxyGroupStatus(!checked);
    setUserGroupEnabled(auth_box->checkState() != Qt::Unchecked);
}

// On leaving the manual choice this may leave the login fields enabled for a moment; the slot of
// the newly checked button runs next and settles them.
void ProxySettingPage::setToggledManualProxy(bool checked) {
    setProxyGroupStatus(checked);
    setUserGroupEnabled(auth_box->checkState() != Qt::Unchecked);
}

void ProxySettingPage::setToggledPasswd(bool checked) { setUserGroupEnabled(checked); }

void ProxySettingPage::resetAllEditLine() {
    for (QLineEdit* field : {address_field, port_field, user_field, password_field}) field->clear();
}

void ProxySettingPage::showEvent(QShowEvent* event) {
    PreferencePage::showEvent(event);
    // The branches below fill only the fields the stored record uses, so older text has to go
    // first.
    resetAllEditLine();
    const ProxyInfo stored = SystemSettings::getProxySetting();
    if (!stored.use_proxy) {
        no_proxy->setChecked(true);
        auth_box->setChecked(false);
    } else {
        if (stored.use_sys_proxy) {
            auto_detect->setChecked(true);
        } else {
            manual->setChecked(true);
            address_field->setText(QString::fromStdString(stored.proxy_ip));
            port_field->setText(QString::number(stored.proxy_port));
        }
        if (!stored.user_name.empty()) {
            auth_box->setChecked(true);
            const QString user = QString::fromStdString(stored.user_name);
            // Joins domain and user with a slash, for instance CORP and ann to CORP/ann;
            // checkValidation hands that text to ParseUsrName to get the two parts back.
            user_field->setText(stored.domain.empty() ? user
                                                      : QString::fromStdString(stored.domain) + "/" + user);
            password_field->setText(QString::fromStdString(stored.password));
        }
    }
    // setChecked on a button that is already checked raises no toggled signal, so the slots cannot
    // be relied on here and the enabled state is set directly.
    if (no_proxy->isChecked()) {
        setProxyGroupStatus(false);
    } else if (auto_detect->isChecked()) {
        setSysProxyGroupStatus(false);
    } else {
        setProxyGroupStatus(true);
    }
    // Both enabling calls above opened the login fields regardless of the login box; this brings
    // them back in line with it.
    if (!no_proxy->isChecked()) setUserGroupEnabled(auth_box->checkState() != Qt::Unchecked);
}

int ProxySettingPage::checkValidation(ProxyInfo& proxy) {
    const bool is_manual = manual->isChecked();
    const bool is_auto = auto_detect->isChecked();
    // Without a proxy the record stays as it came. save passes in a fresh one, so an address or
    // login still standing in the fields is not carried into the setting.
    if (!is_manual && !is_auto) return 0;

    const QString title = StrTable::LoadStr(182);
    const QString address = address_field->text().trimmed();
    const QString port_text = port_field->text().trimmed();
    int port = 0;
    if (is_manual) {
        if (address.isEmpty() || port_text.isEmpty()) {
            showWarningMsg(title, StrTable::LoadStr(198), this);
            return -1;
        }
        bool ok = false;
        port = port_text.toInt(&ok, 10);
        // toInt fails on text such as 80a, while 0 and 70000 parse but are out of range. The check
        // also makes the later cast to uint16_t lossless.
        if (!ok || port < 1 || port > 65535) {
            showWarningMsg(title, StrTable::LoadStr(58), this);
            return -1;
        }
    }
    // Applies to both proxy kinds. Only the user name is required; an empty password passes.
    if (auth_box->isChecked()) {
        if (user_field->text().isEmpty()) {
            showWarningMsg(title, StrTable::LoadStr(173), this);
            return -1;
        }
        proxy.user_name = user_field->text().toStdString();
        proxy.password = password_field->text().toStdString();
    }
    if (is_manual) {
        proxy.proxy_ip = address.toStdString();
        proxy.proxy_port = static_cast<uint16_t>(port);
        proxy.use_proxy = true;
        proxy.use_sys_proxy = false;
    } else {
        // The address and port fields were not looked at for this choice, so proxy_ip and
        // proxy_port keep the values of the record passed in.
        proxy.use_proxy = true;
        proxy.use_sys_proxy = true;
    }
    ustring host;
    GetSysHostName(host);
    proxy.host = host.c_str();
    // ParseUsrName works on the name in place and gives the domain separately, so the record ends
    // up with both parts instead of the text as typed.
    ustring name(proxy.user_name);
    ustring domain;
    ParseUsrName(name, domain);
    proxy.user_name = name.c_str();
    proxy.domain = domain.c_str();
    return 0;
}

void ProxySettingPage::save() {
    ProxyInfo proxy;
    const ProxyInfo old = SystemSettings::getProxySetting();
    // checkValidation has already shown its warning, so there is nothing left to report.
    if (checkValidation(proxy) < 0) return;

    bool dirty = true;
    // The chain ends at the first difference, so the log names one field even if several changed:
    // going from no proxy to a manual one logs use_proxy alone.
    if (proxy.use_proxy != old.use_proxy) {
        LF_INFO(kLog, "DIRTY : use_proxy is not equal, old = %d, new = %d", old.use_proxy, proxy.use_proxy);
    } else if (proxy.use_sys_proxy != old.use_sys_proxy) {
        LF_INFO(kLog, "DIRTY : use_sys_proxy is not equal, old = %d, new = %d", old.use_sys_proxy,
                proxy.use_sys_proxy);
    } else if (proxy.proxy_ip != old.proxy_ip) {
        LF_INFO(kLog, "DIRTY : proxy ip is not equal, old = %s, new = %s", old.proxy_ip.c_str(),
                proxy.proxy_ip.c_str());
    } else if (proxy.proxy_port != old.proxy_port) {
        LF_INFO(kLog, "DIRTY : proxy port is not equal, old = %d, new = %d", old.proxy_port, proxy.proxy_port);
    } else if (proxy.user_name != old.user_name) {
        LF_INFO(kLog, "DIRTY : user name is not equal, old = %s, new = %s", old.user_name.c_str(),
                proxy.user_name.c_str());
    } else if (proxy.password != old.password) {
        // Replacing one password by another logs *** on both sides; the line tells that it
        // changed, not how.
        LF_INFO(kLog, "DIRTY : password is not equal, old = %s, new = %s", Masked(old.password),
                Masked(proxy.password));
    } else {
        dirty = false;
    }

    if (dirty) {
        SystemSettings::setProxySetting(proxy);
        if (announce) {
            int status = 0;
            {
                SystemInfoManager* info = SystemInfoManager::getInstance();
                // The lock covers only the copy of the status. The signal goes out after its
                // release, because directly connected receivers run inside emit and would deadlock
                // if they took this mutex.
                std::lock_guard<std::mutex> lock(info->m_status_lock);
                status = info->m_system_status;
            }
            // 1: every connection paused by the user; they pick the setting
            // up when resumed.
            if (status != 1) emit sigProxySettingChange();
        }
    }
    LF_INFO(kLog, "save: proxy_ip = '%s:%d', user='%s:%s', use_proxy = '%d', domain/host = '%s:%s'",
            proxy.proxy_ip.c_str(), proxy.proxy_port, proxy.user_name.c_str(), Masked(proxy.password),
            proxy.use_proxy, proxy.domain.c_str(), proxy.host.c_str());
}

void ProxySettingPage::adjustTabOrder(QWidget* first, QWidget*& last) {
    // Each neighbouring pair is linked from front to back, so the array order is the requested tab
    // order. If another control is put at the end, `last` has to follow it.
    QWidget* chain[] = {first,       no_proxy,   auto_detect,    manual,     address_label,
                        address_field, port_label, port_field,   auth_box,   user_label,
                        user_field,  password_label, password_field};
    for (size_t i = 1; i < sizeof(chain) / sizeof(chain[0]); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
    last = password_field;
}
