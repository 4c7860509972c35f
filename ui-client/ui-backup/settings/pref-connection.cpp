// The connection tab: its form and the re-link of Apply.
#include "pref-connection.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <list>
#include <string>

#include "DPIinfo.h"
#include "Logger.h"
#include "global-connecter.h"
#include "sh-api.h"
#include "str-table.h"
#include "vant-button.h"
#include "vant-combo-box.h"
#include "vant-icon-button.h"
#include "vant-line-edit-style.h"
#include "vant-message-sheet.h"
#include "wizard.h"

namespace {

const char kComponent[] = "preference_debug";

constexpr int kTextAppName = 182;
constexpr int kTextBadConnection = 20;
constexpr int kTextDatabaseError = 159;

// The cast drops the fraction, so sizes round down: 11 at a factor of 1.25 gives 13.75 and becomes
// 13.
int Scaled(double design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

QString Text(int id) { return StrTable::LoadStr(id); }

ustring Utf8(const QString& text) { return ustring(text.toUtf8().toStdString()); }

QString ScaledSheet(const QString& sheet) { return DPIinfo::getInstance()->getScaledStyleSheet(sheet); }

// Each form row is a layout of its own, so it is this fixed label width that lines the fields up:
// at a factor of 1 each field starts 156 from the row's left edge.
QLabel* FieldLabel(int text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(Text(text) + ":", parent);
    label->setBuddy(buddy);
    label->setStyleSheet("QLabel { color: #505A64;}");
    label->setFixedSize(Scaled(156), Scaled(28));
    return label;
}

QHBoxLayout* Row(QWidget* label, QWidget* field) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(label);
    row->addWidget(field);
    return row;
}

}  // namespace

// The parent is kept a second time as m_messageParent because save() puts its warnings and the
// wizard's sheets over it, not over this page.
EditConnectionPage::EditConnectionPage(QWidget* parent) : PreferencePage(parent), m_messageParent(parent) {
    const QSize field(Scaled(338), Scaled(28));
    const QString lineStyle = ScaledSheet(kVantLineEditStyle);

    // This field stays hidden. It carries the host name from here to save(), which copies it into
    // computer_name; if the lookup fails the text stays empty.
    m_computerField = new QLineEdit(this);
    m_computerField->setPlaceholderText(Text(69));
    QString host;
    if (SHAPIGetComputerName(host)) m_computerField->setText(host);
    m_computerField->setVisible(false);
    m_computerField->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_computerField->setStyleSheet(lineStyle);
    m_computerField->setFixedSize(field);

    auto* serverEdit = new QLineEdit(this);
    serverEdit->setPlaceholderText(Text(259));
    m_serverField = new HBListComboBox(this);
    m_serverField->setEditable(true);
    m_serverField->setInsertPolicy(QComboBox::NoInsert);
    // The combo box must already be editable here, since Qt accepts a line edit only then. It
    // takes ownership of serverEdit and drops the default editor.
    m_serverField->setLineEdit(serverEdit);
    // Qt gives an editable combo box a completer that finishes typed text inline from the list.
    // Null removes it, so a typed address stays as typed. It acts on the current line edit, hence
    // after setLineEdit().
    m_serverField->setCompleter(nullptr);
    m_serverField->setAccessibleName(Text(1));
    serverEdit->setStyleSheet(ScaledSheet(QString::fromLatin1(kVantLineEditStyle) + kVantComboLineEditBorderless));
    m_serverField->setFixedSize(field);

    m_userField = new QLineEdit(this);
    m_userField->setPlaceholderText(Text(101));
    m_userField->setContextMenuPolicy(Qt::NoContextMenu);
    m_userField->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_userField->setStyleSheet(lineStyle);
    m_userField->setFixedSize(field);

    m_passwordField = new QLineEdit(this);
    m_passwordField->setEchoMode(QLineEdit::Password);
    m_passwordField->setPlaceholderText(Text(246));
    m_passwordField->setContextMenuPolicy(Qt::NoContextMenu);
    m_passwordField->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_passwordField->setStyleSheet(lineStyle);
    m_passwordField->setFixedSize(field);

    m_sslCheckBox = new QCheckBox(Text(261), this);
    m_sslCheckBox->setStyleSheet(ScaledSheet(DPIinfo::getInstance()->getOrigStyleSheet(0, 0)));
    m_sslCheckBox->setFixedSize(Scaled(520), Scaled(28));

    // The labels come after the fields because each one needs its field as buddy.
    m_serverLabel = FieldLabel(1, m_serverField, this);
    m_userLabel = FieldLabel(101, m_userField, this);
    m_passwordLabel = FieldLabel(246, m_passwordField, this);

    m_hintButton = new VantIconButton(17);
    m_hintButton->setToolTip(Text(259));
    m_hintButton->setFocusPolicy(Qt::NoFocus);
    m_proxyButton = new VantButton(Text(112), 1);

    auto* serverRow = Row(m_serverLabel, m_serverField);
    serverRow->addSpacing(Scaled(4));
    serverRow->addWidget(m_hintButton);
    serverRow->addStretch();
    auto* userRow = Row(m_userLabel, m_userField);
    userRow->addStretch();
    auto* passwordRow = Row(m_passwordLabel, m_passwordField);
    passwordRow->addStretch();

    auto* grid = new QGridLayout;
    grid->setAlignment(Qt::AlignLeft);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(4);
    grid->addLayout(serverRow, 0, 0);
    grid->addLayout(userRow, 1, 0);
    grid->addLayout(passwordRow, 2, 0);
    grid->addWidget(m_sslCheckBox, 3, 0);
    grid->addWidget(m_proxyButton, 4, 0, Qt::AlignLeft);

    setContentsMargins(0, 0, 0, 0);
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignTop);
    layout->setSpacing(0);
    layout->setContentsMargins(Scaled(20), Scaled(11), 0, 0);
    // The hint and proxy buttons were built without a parent. Adding the grid to the page's own
    // layout makes the page their parent, so Qt frees them with it.
    layout->addLayout(grid);

    // The combo box puts the picked item's display text in the editor before it emits this; the
    // slot then replaces that text with the address.
    connect(m_serverField, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &EditConnectionPage::changeEditText);
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    // save() only emits. The bus passes the signals on, so the page needs no pointer to whoever
    // links the engine or closes the dialog.
    connect(this, &EditConnectionPage::sigRelinkHB, bus, &GlobalConnecter::sigRelinkHB);
    connect(this, &EditConnectionPage::sigCloseSettingDialog, bus, &GlobalConnecter::sigCloseSettingDialog);
    connect(m_proxyButton, &QPushButton::clicked, bus, &GlobalConnecter::sigProxyButtonClicked);
}

EditConnectionPage::~EditConnectionPage() = default;

// The form is read again on each show, so an address or SSL choice that was not applied gives way
// to the stored row. The password field is left alone.
void EditConnectionPage::showEvent(QShowEvent*) {
    initializePage();
    emit sigContentChanged();
}

int EditConnectionPage::initializePage() {
    std::list<ConnectionEntry> entries;
    if (SystemDB::getConnectionEntryList(entries) < 0) {
        Logger::LogMsg(Logger::LV_ERROR, kComponent, "getConnectionEntryList Failed");
        return 0;
    }
    if (entries.empty()) {
        Logger::LogMsg(Logger::LV_ERROR, kComponent, "No connection to edit");
        return 0;
    }
    // The copy serves save() too: the tested server is compared with it, and the stored session is
    // taken from it.
    m_entry = entries.front();
    const QString server = QString::fromUtf8(m_entry.conn_info.server_name.c_str());
    // The stored address is also the placeholder, so it remains visible when the user empties the
    // field.
    m_serverField->lineEdit()->setPlaceholderText(server);
    m_serverField->setEditText(server);
    m_userField->setText(QString::fromUtf8(m_entry.conn_info.username.c_str()));
    // The account is shown but locked, since canDoLink() refuses a different user name anyway.
    m_userField->setEnabled(false);
    m_sslCheckBox->setChecked(m_entry.conn_info.use_ssl);
    return 0;
}

// server_name is left out on purpose: a new address with an equal hb_id passes, while an unchanged
// address that now leads to another hb_id is refused.
bool EditConnectionPage::canDoLink(const ConnectionInfo& stored, const ConnectionInfo& tested) {
    return stored.username == tested.username && stored.hb_id == tested.hb_id;
}

void EditConnectionPage::save() {
    // All work is done on this local candidate. m_entry changes only after the database has taken
    // the new row, so a failed attempt can be repeated against the same stored values.
    ConnectionInfo candidate;
    candidate.server_name = Utf8(m_serverField->currentText());
    candidate.username = Utf8(m_userField->text());
    candidate.password = Utf8(m_passwordField->text());
    candidate.use_ssl = m_sslCheckBox->isChecked();
    candidate.computer_name = Utf8(m_computerField->text());
    TunnelInfo tunnel;
    ProxyInfo proxy;

    // Each early exit below goes through stop(), so that a failed save always emits
    // sigContentChanged.
    const auto stop = [this] { emit sigContentChanged(); };
    const auto warn = [this](const QString& text) { showWarningMsg(Text(kTextAppName), text, m_messageParent); };

    // The form supplies no hb_id or mode, so the code below relies on this call to fill them in.
    // The exit adds no warning, as the wizard was given the message parent for its own.
    if (!Wizard::reachServer(candidate, proxy, tunnel, m_messageParent, m_messageParent)) return stop();

    // The server reached must be the linked one, whatever address led there:
    // the account's stored session goes to it next.
    if (!canDoLink(m_entry.conn_info, candidate)) {
        Logger::LogMsg(Logger::LV_ERROR, kComponent, "The address reaches server '%s' as '%s', not the linked '%s'.",
                       candidate.hb_id.c_str(), candidate.username.c_str(), m_entry.conn_info.hb_id.c_str());
        warn(Text(kTextBadConnection));
        return stop();
    }

    candidate.ssl_signature = m_entry.conn_info.ssl_signature;
    // The form has no session. The stored one must be in place before the call below, which logs
    // in with it instead of the password.
    candidate.session = m_entry.conn_info.session;
    // Starts as a failure, so a call that leaves it unset is not taken for a successful log-in.
    int result = -1;
    Wizard::authSessionAndHandleError(Wizard::AUTH_BY_SESSION, candidate, tunnel, proxy, std::string(), result,
                                      m_messageParent);
    if (result < 0) {
        warn(Wizard::ErrCode2ErrMsg(result));
        return stop();
    }

    // Set after the log-in has succeeded, so that a refused session cannot reach the database
    // marked as linked.
    candidate.linked = 1;
    const auto mode = static_cast<AutoConnectResult::ConnectMethod>(candidate.mode);
    // The proxy flag stays the user's setting; the mode's bits tell the route.
    tunnel.use_tunnel = AutoConnectResult::IsTunnelConnect(mode);
    // The engine must not be re-linked to a row that was not written: it
    // would run on settings the database does not hold.
    if (SystemDB::updateConnectionEntry(candidate, proxy, tunnel) != 0) {
        Logger::LogMsg(Logger::LV_ERROR, kComponent, "updateConnectionEntry failed for server '%s'",
                       candidate.hb_id.c_str());
        warn(Text(kTextDatabaseError));
        return stop();
    }
    // Must come before the signal, which carries m_entry. Only these three parts are replaced; the
    // rest of the entry keeps what was read from the row.
    m_entry.conn_info = candidate;
    m_entry.proxy_info = proxy;
    m_entry.tunnel_info = tunnel;
    // The re-link goes out before the dialog is asked to close.
    emit sigRelinkHB(m_entry);
    emit sigCloseSettingDialog();
}

void EditConnectionPage::adjustTabOrder(QWidget* first, QWidget*& last) {
    QWidget* chain[] = {first,           m_serverLabel,   m_serverField,   m_userLabel,  m_userField,
                        m_passwordLabel, m_passwordField, m_sslCheckBox,   m_proxyButton};
    // Links each neighbouring pair, starting from the caller's widget. The last one is handed back
    // so that the caller can continue the chain from it.
    for (size_t i = 1; i < sizeof chain / sizeof chain[0]; ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
    last = m_proxyButton;
}

void EditConnectionPage::changeEditText(int from_current_data_index) {
    // Qt reports -1 when no item is current, for example after the list is cleared; the text in
    // the editor is then kept.
    if (from_current_data_index < 0) return;
    m_serverField->setEditText(m_serverField->itemData(from_current_data_index, Qt::UserRole).toString());
}
