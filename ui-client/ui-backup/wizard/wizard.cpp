// Wizard: the window, its page stack, its keys, its close and its
// finishing step.
#include "wizard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QStackedWidget>

#include "DPIinfo.h"
#include "Logger.h"
#include "global-connecter.h"
#include "str-table.h"
#include "vant-message-sheet.h"
#include "wizard-manager.h"

namespace {

const char kComponent[] = "wizard_debug";

constexpr int kTextAppName = 182;
constexpr int kTextUpgradeFailed = 158;

enum PageIndex { kWelcome = 0, kConnection = 1, kFolders = 2, kFinish = 3 };

int Scaled(int design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

// The copy of a key the wizard hands to its current page. A page that does
// not take it lets it travel back up through its parents to the wizard,
// which must then drop it instead of handing it over again, forever.
class ForwardedKeyEvent : public QKeyEvent {
public:
    explicit ForwardedKeyEvent(const QKeyEvent& original) : QKeyEvent(original) {}
    ForwardedKeyEvent* clone() const override { return new ForwardedKeyEvent(*this); }
};

}  // namespace

Wizard::Wizard(wizard_mode mode, WizardHost* controller)
    : QWidget(nullptr), m_clientManager(controller), m_mode(mode)
{
    setObjectName(QStringLiteral("Wizard"));
    setFixedSize(Scaled(620), Scaled(420));
    initializePage();
    setWindowTitle(StrTable::LoadStr(kTextAppName));
    setWindowIcon(QIcon(DPIinfo::getInstance()->getScaledPixmap(0)));
    // A title bar with a close button only: no minimise, no maximise.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint |
                   Qt::WindowCloseButtonHint);
}

Wizard::~Wizard()
{
    if (m_operations > 0) qApp->removeEventFilter(this);
    // A listing under way ends first; its answer then has no receiver.
    m_wizardManager->joinThread();
    delete m_wizardManager;
}

void Wizard::initializePage()
{
    m_wizardManager = new WizardManager();
    m_wizardManager->startThread();
    m_stack = new QStackedWidget(this);
    m_stack->setFixedSize(Scaled(620), Scaled(420));
    m_welcomePage = new WelcomePage(this);
    m_connectionPage = new ConnectionSettingPage(this);
    m_folderPage = new SetSyncFolderPage(this);
    m_finishPage = new FinishPage(this);
    m_stack->insertWidget(kWelcome, m_welcomePage);
    m_stack->insertWidget(kConnection, m_connectionPage);
    m_stack->insertWidget(kFolders, m_folderPage);
    m_stack->insertWidget(kFinish, m_finishPage);
    m_stack->setCurrentIndex(kWelcome);

    const auto preferences = [this](int page) { m_clientManager->showGeneralPreference(page); };
    connect(m_welcomePage, &WelcomePage::sigChangeToNextPage, this, &Wizard::slotChangeToNextPage);
    connect(m_connectionPage, &ConnectionSettingPage::sigShowGeneralPreference, this, preferences);
    connect(m_connectionPage, &ConnectionSettingPage::sigChangeToNextPage, this, &Wizard::slotChangeToNextPage);
    connect(m_folderPage, &SetSyncFolderPage::sigShowGeneralPreference, this, preferences);
    connect(m_folderPage, &SetSyncFolderPage::sigChangeToNextPage, this, &Wizard::slotChangeToNextPage);
    connect(m_folderPage, &SetSyncFolderPage::sigChangeToPrevPage, this, &Wizard::slotChangeToPrevPage);
    connect(m_finishPage, &FinishPage::sigChangeToNextPage, this, &Wizard::slotChangeToNextPage);
    connect(m_finishPage, &FinishPage::sigChangeToPrevPage, this, &Wizard::slotChangeToPrevPage);
}

int Wizard::currentPage() const { return m_stack->currentIndex(); }

void Wizard::setCurrentPage(int index)
{
    if (index < kWelcome || index > kFinish) return;
    if (index == kFolders) m_folderPage->initializePage();
    m_stack->setCurrentIndex(index);
}

void Wizard::setConnectionEntry(const ConnectionInfo& info, const ProxyInfo& proxy, const TunnelInfo& tunnel)
{
    m_entry.conn_info = info;
    m_entry.proxy_info = proxy;
    m_entry.tunnel_info = tunnel;
    // A new log-in: what an earlier finalisation registered belongs to the
    // link that was taken back.
    m_registered = false;
}

SessionInfo Wizard::getServerBackupInfo() const { return m_folderPage->getSyncSessionInfo(); }

QVector<BackupSessionInfo> Wizard::getLoaclBackupInfos() const { return m_folderPage->getBackupSessionInfos(); }

void Wizard::upgradeClient(long build) { emit sigWizardUpgradeClient(build); }

void Wizard::slotChangeToNextPage()
{
    const int i = m_stack->currentIndex();
    if (i == kConnection) {
        m_folderPage->initializePage();
        m_stack->setCurrentIndex(kFolders);
    } else if (i == kFinish) {
        finish();
    } else {
        m_stack->setCurrentIndex(i + 1);
    }
}

void Wizard::slotChangeToPrevPage()
{
    const int i = m_stack->currentIndex();
    // There is no way back to the welcome page.
    if (i > kConnection) m_stack->setCurrentIndex(i - 1);
}

void Wizard::slotUpgradeClientFailed(int error_code)
{
    LF_ERROR(kComponent, "The client's upgrade for the wizard failed: %d", error_code);
    showWarningMsg(StrTable::LoadStr(kTextAppName),
                   StrTable::LoadStr(kTextUpgradeFailed).arg(StrTable::LoadStr(kTextAppName)).arg(error_code), this);
}

void Wizard::finish()
{
    if (finalized() < 0) {
        LF_ERROR(kComponent, "Failed to finalized");
        // No parent: a plain message box, and the finish page stays.
        showWarningMsg(StrTable::LoadStr(kTextAppName), m_finalizeFailure, nullptr);
        return;
    }
    slotFinish();
}

void Wizard::slotFinish()
{
    m_clientManager->setWizardDone(true);
    m_clientManager->startService(true);
    // From now on the application lives in the tray.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    emit sigOpenControlCenter_StartToClientManager();
    close();
}

void Wizard::keyPressEvent(QKeyEvent* event)
{
    if (dynamic_cast<ForwardedKeyEvent*>(event) != nullptr) {
        // The current page left its copy: it ends here.
        event->ignore();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (QWidget* page = m_stack->currentWidget()) QCoreApplication::postEvent(page, new ForwardedKeyEvent(*event));
}

void Wizard::closeEvent(QCloseEvent* event)
{
    // The help overlay's loop must not outlive the window.
    if (m_welcomePage->overlayShown()) m_welcomePage->hideMask();
    // A half-made link (a log-in without a finished set-up) is forgotten on
    // the server; the window closes whatever the server says.
    if (!m_clientManager->wizardDone() && !m_entry.conn_info.session.empty()) {
        unlinkConnection(m_entry, this);
        m_entry.conn_info.session.clear();
    }
    event->accept();
}

bool Wizard::eventFilter(QObject* watched, QEvent* event)
{
    // Ahead of the sheet's own filter, which would refuse it: a close of the
    // window (the window manager's, say) while a request runs waits for the
    // request, so that the unlink's sheet never runs beside it.
    if (watched == this && event->type() == QEvent::Close && m_operations > 0) {
        LF_INFO(kComponent, "The window closes once the running request has ended.");
        m_closeDeferred = true;
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Wizard::beginOperation()
{
    if (m_operations++ == 0) qApp->installEventFilter(this);
}

void Wizard::endOperation()
{
    if (--m_operations > 0) return;
    qApp->removeEventFilter(this);
    if (!m_closeDeferred) return;
    m_closeDeferred = false;
    // Once the operation's caller is back in the event loop.
    QMetaObject::invokeMethod(
        this, [this] { if (isVisible()) close(); }, Qt::QueuedConnection);
}
