// The cache of the general options and the user's proxy setting.
#include "system-settings.h"

#include "Logger.h"
#include "system-proxy.h"

namespace {
const char* const kLog = "ui_mgr_debug";

void ReadSystemProxy(ProxyInfo& proxy)
{
    // A failure changes only the host (emptied) and the port (80); use_sys_proxy stays set, so the
    // next getProxySetting looks again.
    if (GetSysProxyInfo(proxy) < 0)
        LF_ERROR(kLog, "No proxy setting found");
}
}

GeneralOptions SystemSettings::m_general_options = SystemSettings::DefaultOptions();
ProxyInfo SystemSettings::m_proxy_info;
std::mutex SystemSettings::m_lock;

GeneralOptions SystemSettings::DefaultOptions()
{
    GeneralOptions o;
    o.enable_desktop_notification = true;
    o.enable_iconoverlay = true;
    o.enable_filtered_iconoverlay = true;
    o.enable_context_menu = true;
    o.enable_startup = true;
    o.use_black_white_icon = false;
    o.show_tutorial = true;
    o.sync_mode = 0;
    return o;
}

void SystemSettings::initialize()
{
    // Read into copies: the database's readers reset or half-fill their
    // argument when they fail.
    GeneralOptions options = m_general_options;
    // The two reads stand alone: options that cannot be read do not keep the proxy setting from
    // being loaded.
    if (SystemDB::getGeneralOptions(options) == 0)
        m_general_options = options;
    ProxyInfo proxy = m_proxy_info;
    if (SystemDB::getUserProxyInfo(proxy) == 0)
        m_proxy_info = proxy;
}

void SystemSettings::initializeWizardMode()
{
    GeneralOptions options = m_general_options;
    if (SystemDB::getGeneralOptions(options) == 0)
        m_general_options = options;
    // Called with m_lock free: setProxySetting takes it, and a std::mutex cannot be locked twice
    // by one thread.
    setProxySetting(ProxyInfo());
}

void SystemSettings::setProxySetting(const ProxyInfo& proxy)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_proxy_info = proxy;
    // Resolved before the store, so the database gets the host and port found now and not those
    // the caller passed.
    if (m_proxy_info.use_sys_proxy)
        ReadSystemProxy(m_proxy_info);
    LF_DEBUG(kLog, "setProxySetting: %s", m_proxy_info.toString().c_str());
    // Written under the lock, so two threads storing at once leave the cache and the database with
    // the same last setting.
    SystemDB::setUserProxyInfo(m_proxy_info);
}

int SystemSettings::setGeneralOption(const GeneralOptions& options)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_general_options = options;
    return SystemDB::setGeneralOptions(m_general_options) == 0 ? 0 : -1;
}

GeneralOptions SystemSettings::getGeneralOption()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_general_options;
}

ProxyInfo SystemSettings::getProxySetting()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The system's proxy may change while the application runs: read again
    // at every use, and kept for the next start.
    if (m_proxy_info.use_sys_proxy) {
        ReadSystemProxy(m_proxy_info);
        // The result is not looked at: the caller gets the fresh proxy even when it could not be
        // stored.
        SystemDB::setUserProxyInfo(m_proxy_info);
    }
    // The copy is made before the lock is released.
    return m_proxy_info;
}

int SystemSettings::getSystemDefMaxSyncFolder()
{
    return -1;
}
