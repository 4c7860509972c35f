// The wizard's connection page: its form and the link check of Next.
#include "connection-setting-page.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <list>
#include <string>

#include "DPIinfo.h"
#include "ErrorCodes.h"
#include "sh-api.h"
#include "str-table.h"
#include "vant-button.h"
#include "vant-combo-box.h"
#include "vant-footbar.h"
#include "vant-line-edit-style.h"
#include "vant-message-sheet.h"
#include "wizard-title-widget.h"
#include "wizard.h"

namespace {

constexpr int kTextAppName = 182;
constexpr int kTextNoShare = 179;
constexpr int kTextUpgradeClient = 216;

// A server must be newer than this build.
constexpr int kLastRefusedBuild = 4099;

// Takes a double so that a width factor can be multiplied in before the fraction is cut off.
int Scaled(double design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

QString Text(int id) { return StrTable::LoadStr(id); }

ustring Utf8(const QString& text) { return ustring(text.toUtf8().toStdString()); }

QString ScaledSheet(const QString& sheet) { return DPIinfo::getInstance()->getScaledStyleSheet(sheet); }

}  // namespace

ConnectionSettingWidget::ConnectionSettingWidget(double widthFactor, QWidget* parent)
    : QWidget(parent), m_widthFactor(widthFactor)
{
    // One size serves all the fields: at a width factor of 1 and a screen factor of 1.5 it is 615
    // by 42.
    const QSize standard(Scaled(410 * m_widthFactor), Scaled(28));
    const QString lineStyle = ScaledSheet(kVantLineEditStyle);
    setContentsMargins(0, 0, 0, 0);

    m_computerName = new QLineEdit(this);
    m_computerName->setPlaceholderText(Text(69));
    m_computerName->setContextMenuPolicy(Qt::NoContextMenu);
    QString host;
    // If the name cannot be had, the field stays empty and getComputerName() returns an empty
    // text.
    if (SHAPIGetComputerName(host)) m_computerName->setText(host);
    // Carried, never edited: the page refuses to link without it.
    m_computerName->setVisible(false);
    m_computerName->setStyleSheet(lineStyle);
    m_computerName->setFixedSize(standard);

    auto* serverEdit = new QLineEdit(this);
    serverEdit->setPlaceholderText(Text(259));
    m_serverCombo = new HBListComboBox(this);
    m_serverCombo->setEditable(true);
    // A typed address is used as it stands and does not become an entry of the list.
    m_serverCombo->setInsertPolicy(QComboBox::NoInsert);
    m_serverCombo->setLineEdit(serverEdit);
    // Has to follow setLineEdit(), which gives the new edit field a default completer. Without
    // this call the typed address would be completed from the list.
    m_serverCombo->setCompleter(nullptr);
    m_serverCombo->setAccessibleName(Text(259));
    serverEdit->setStyleSheet(ScaledSheet(QString::fromLatin1(kVantLineEditStyle) + kVantComboLineEditBorderless));
    m_serverCombo->setFixedSize(standard);

    m_userName = new QLineEdit(this);
    m_userName->setPlaceholderText(Text(101));
    m_userName->setAccessibleName(Text(101));
    m_userName->setContextMenuPolicy(Qt::NoContextMenu);
    m_userName->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_userName->setStyleSheet(lineStyle);
    m_userName->setFixedSize(standard);

    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(Text(246));
    m_password->setAccessibleName(Text(246));
    m_password->setContextMenuPolicy(Qt::NoContextMenu);
    m_password->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_password->setStyleSheet(lineStyle);
    m_password->setFixedSize(standard);

    m_sslCheckBox = new QCheckBox(Text(261), this);
    m_sslCheckBox->setFocusPolicy(Qt::StrongFocus);
    m_sslCheckBox->setStyleSheet(ScaledSheet(DPIinfo::getInstance()->getOrigStyleSheet(0, 0)));
    m_sslCheckBox->setFixedSize(standard);

    auto* serverRow = new QHBoxLayout;
    serverRow->setContentsMargins(0, 0, 0, 0);
    serverRow->setSpacing(0);
    serverRow->addWidget(m_serverCombo);
    auto* grid = new QGridLayout;
    grid->setAlignment(Qt::AlignLeft);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(4);
    grid->addWidget(m_computerName, 0, 0, 1, 1);
    grid->addLayout(serverRow, 1, 0, 1, 1);
    grid->addWidget(m_userName, 2, 0, 1, 1);
    grid->addWidget(m_password, 3, 0, 1, 1);
    grid->addWidget(m_sslCheckBox, 4, 0, 1, 1);
    setLayout(grid);

    // activated comes only when the user picks an entry, so a change of index made by code does
    // not overwrite the address. qOverload names the int version, which is needed where the signal
    // has more than one.
    connect(m_serverCombo, qOverload<int>(&QComboBox::activated), this, &ConnectionSettingWidget::changeEditText);
}

ConnectionSettingWidget::~ConnectionSettingWidget() = default;

// For an editable box currentText() is the text in the edit field, whether it was typed or put
// there by changeEditText().
ustring ConnectionSettingWidget::getServerName() const { return Utf8(m_serverCombo->currentText()); }
ustring ConnectionSettingWidget::getUserName() const { return Utf8(m_userName->text()); }
ustring ConnectionSettingWidget::getPassword() const { return Utf8(m_password->text()); }
ustring ConnectionSettingWidget::getComputerName() const { return Utf8(m_computerName->text()); }

// A picked entry puts its UserRole text into the edit field, not the label the list shows, so
// getServerName() returns the stored text. An entry without such data empties the field, and a
// negative index, meaning no entry, changes nothing.
void ConnectionSettingWidget::changeEditText(int from_current_data_index)
{
    if (from_current_data_index < 0) return;
    m_serverCombo->setEditText(m_serverCombo->itemData(from_current_data_index, Qt::UserRole).toString());
}

ConnectionSettingPage::ConnectionSettingPage(Wizard* wizard) : QWidget(wizard), m_wizard(wizard)
{
    paintWizardPage(this, 10);

    m_title = new WizardTitleWidget(Text(119), Text(24), this);
    m_title->setFixedSize(Scaled(620), Scaled(112));
    m_form = new ConnectionSettingWidget(1.0, this);

    m_proxyButton = new VantButton(Text(112), 1);
    m_nextButton = new VantButton(Text(6), 0);
    m_proxyButton->setFocusPolicy(Qt::StrongFocus);
    m_nextButton->setFocusPolicy(Qt::StrongFocus);
    m_footbar = new VantFootbar(this);
    m_footbar->pushLeftButton(m_proxyButton);
    m_footbar->pushRightButton(m_nextButton);
    m_footbar->initButtons();
    m_footbar->setFixedWidth(Scaled(620));

    m_layout = new QVBoxLayout(this);
    m_layout->setAlignment(Qt::AlignTop);
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(m_title, 0);
    // The form alone has a stretch factor, so it takes the spare height and the button bar stays
    // at the bottom of the page.
    m_layout->addWidget(m_form, 1, Qt::AlignHCenter | Qt::AlignVCenter);
    m_layout->addWidget(m_footbar, 0, Qt::AlignHCenter);
    m_layout->addSpacing(Scaled(8));
    // A screen reader announces the page by its band.
    setFocusProxy(m_title);

    connect(m_proxyButton, &QPushButton::clicked, this, &ConnectionSettingPage::slotShowPreference);
    connect(m_nextButton, &QPushButton::clicked, this, &ConnectionSettingPage::slotNextButtonClicked);
    // SSL is on to begin with; validatePage() uses whatever the box says when Next is pressed.
    m_form->m_sslCheckBox->setChecked(true);
}

ConnectionSettingPage::~ConnectionSettingPage() = default;

void ConnectionSettingPage::slotShowPreference() { emit sigShowGeneralPreference(1); }

// validatePage() has shown its messages and undone a failed log-in by the time it returns false,
// so staying on the page is all that is left to do.
void ConnectionSettingPage::slotNextButtonClicked()
{
    if (validatePage()) emit sigChangeToNextPage();
}

// A line edit passes Return on to its parent, so the key works as Next from the fields too. Going
// through click() respects the button's state: while it is disabled, nothing happens.
void ConnectionSettingPage::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_nextButton->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The steps build on each other: reach the server, log in, store the connection in the wizard,
// fetch the shares and keep the usable ones. Only a run through all of them returns true; a
// failure on the way leaves through fail(), so the user can correct the form and press Next again.
bool ConnectionSettingPage::validatePage()
{
    ConnectionInfo info;
    ProxyInfo proxy;
    TunnelInfo tunnel;
    ConnectionInfo::VersionInfo version;
    std::list<View> views;
    // Starts as a failure, so a log-in call that left it untouched would not pass for a success.
    int result = -1;

    info.server_name = m_form->getServerName();
    info.username = m_form->getUserName();
    info.password = m_form->getPassword();
    info.use_ssl = m_form->m_sslCheckBox->isChecked();
    info.computer_name = m_form->getComputerName();

    // Every way out after the log-in takes the session back off the server.
    const auto fail = [&]() {
        // Without a session nobody is logged in and there is nothing to take back. The lambda
        // returns false on both ways, which lets callers write return fail().
        if (info.session.empty()) return false;
        ConnectionEntry& entry = m_wizard->connectionEntry();
        Wizard::unlinkConnection(entry, m_wizard);
        // The wizard's entry outlives this call, so its session and linked mark are cleared too;
        // otherwise it would still look connected.
        entry.conn_info.session.clear();
        entry.conn_info.linked = 0;
        return false;
    };
    const auto warn = [this](const QString& text) { showWarningMsg(Text(kTextAppName), text, this); };

    if (!Wizard::reachServer(info, proxy, tunnel, m_wizard, this, kLastRefusedBuild)) return fail();
    // Copied before the log-in gets info by reference, so the build number for upgradeClient() is
    // the one found when the server was reached.
    version = info.version_info;

    Wizard::authSessionAndHandleError(Wizard::AUTH_NEW, info, tunnel, proxy, std::string(), result, m_wizard);
    if (result < 0) {
        // This error gets a message of its own and starts the client upgrade; other errors are
        // turned into a text. Both end in fail(), so the user stays on this page even after an
        // upgrade was started.
        if (result == ERR_INCOMPATIBLE) {
            showUpgradingMsg(Text(kTextAppName), Text(kTextUpgradeClient), this);
            m_wizard->upgradeClient(version.build_number);
        } else {
            warn(Wizard::ErrCode2ErrMsg(result));
        }
        return fail();
    }

    info.linked = 1;
    const auto mode = static_cast<AutoConnectResult::ConnectMethod>(info.mode);
    // The proxy flag stays the user's setting; the mode's bits tell the route.
    tunnel.use_tunnel = AutoConnectResult::IsTunnelConnect(mode);
    // Stored before the shares are fetched, because fail() ends the session through the wizard's
    // entry. The linked mark and the tunnel flag are set above so that the stored copy has them.
    m_wizard->setConnectionEntry(info, proxy, tunnel);

    result = Wizard::getListView(info, tunnel, proxy, views, m_wizard);
    if (result < 0) {
        warn(Wizard::ErrCode2ErrMsg(result));
        return fail();
    }
    // Backups need a share the account may write and that is open.
    views.remove_if([](const View& view) {
        // A writable encrypted share is kept while it is mounted and dropped while it is not; a
        // read-only one is dropped in either case.
        return view.is_no_privilege || view.is_read_only || (view.is_encryption && !view.is_mounted);
    });
    // Replaces the shares of an earlier attempt even when none is left, so the wizard does not
    // keep those of another server or account.
    m_wizard->views() = views;
    if (!views.empty()) return true;
    // The log-in itself worked, but with no usable share the session is ended again and the page
    // stays.
    warn(Text(kTextNoShare));
    return fail();
}
