// SystemSettings: the process-wide cache of the general options and the
// user's proxy setting kept in the settings database, so that the windows and
// the engine supervisor's thread read them without asking the database.
// Writes go through the cache to the database.
//
// Static members only. Until initialize or initializeWizardMode runs, the
// cache holds the defaults: every general option on but the black-and-white
// icon, sync mode 0, no folder to open, and no proxy.
//
// Thread safety: every operation but initialize and the first step of
// initializeWizardMode holds the cache's lock for its whole duration, the
// database write included, so the lock order is this lock before the
// settings database's own; nothing takes them the other way round.
// initialize and initializeWizardMode run while no other thread uses the
// cache (at start, and after an unlink once the engine supervision stopped).
#ifndef LOFTRA_LIBUI_SYSTEM_SETTINGS_H
#define LOFTRA_LIBUI_SYSTEM_SETTINGS_H

#include <mutex>

#include "SystemDB.h"

class SystemSettings {
public:
    SystemSettings() = default;

    // Fills the cache from the settings database (which must be open); a
    // failed read leaves the cached values as they were.
    static void initialize();
    // Fills the general options from the database and stores an empty proxy
    // setting (no proxy): the wizard starts without one.
    static void initializeWizardMode();

    // Caches the setting and stores it; a failed store is logged by the
    // database and not reported.
    static void setProxySetting(const ProxyInfo& proxy);
    // Caches the options and stores them: 0, or -1 when the store failed
    // (the cache keeps the new options either way).
    static int setGeneralOption(const GeneralOptions& options);
    static GeneralOptions getGeneralOption();
    static ProxyInfo getProxySetting();
    // No limit on the number of backup folders: -1.
    static int getSystemDefMaxSyncFolder();

private:
    static GeneralOptions DefaultOptions();

    static GeneralOptions m_general_options;
    static ProxyInfo m_proxy_info;
    static std::mutex m_lock;
};

#endif  // LOFTRA_LIBUI_SYSTEM_SETTINGS_H
