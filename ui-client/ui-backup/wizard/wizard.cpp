// Wizard: the window, its page stack and its finishing step.
#include "wizard.h"

#include <QGuiApplication>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Logger.h"
#include "global-connecter.h"
#include "str-table.h"

namespace {

const char kComponent[] = "ui_mgr_debug";

constexpr int kTextAppName = 182;
// The wizard's design size, in logical pixels.
constexpr int kWidth = 720;
constexpr int kHeight = 520;

}  // namespace

WelcomePage::WelcomePage(QWidget* parent) : QWidget(parent) {}

Wizard::Wizard(wizard_mode mode, WizardHost* controller) : QWidget(nullptr), m_mode(mode), m_controller(controller)
{
    setWindowTitle(StrTable::LoadStr(kTextAppName));
    setObjectName(QStringLiteral("Wizard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages);
    m_welcome = new WelcomePage(m_pages);
    m_pages->addWidget(m_welcome);
    setFixedSize(kWidth, kHeight);
    connect(m_welcome, &WelcomePage::sigRestartApp, GlobalConnecter::getInstance(), &GlobalConnecter::sigRestartApp);
}

Wizard::~Wizard() = default;

void Wizard::slotUpgradeClientFailed(int error_code)
{
    LF_ERROR(kComponent, "The client's upgrade for the wizard failed: %d", error_code);
}

void Wizard::slotFinish()
{
    m_controller->setWizardDone(true);
    m_controller->startService(true);
    // From now on the application lives in the tray.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    emit sigOpenControlCenter_StartToClientManager();
    close();
}
