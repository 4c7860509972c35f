// The set-up wizard's worker thread.
#include "wizard-manager.h"

#include <openssl/crypto.h>

#include "Logger.h"
#include "protocol-ui.h"

namespace {
const char* const kLog = "wizard_debug";
}

WizardManager::WizardManager() : m_thread(new QThread())
{
    qRegisterMetaType<ConnectionEntry>("ConnectionEntry");
    qRegisterMetaType<ustring>("ustring");
    qRegisterMetaType<std::list<ustring>>("std::list<ustring>");
    moveToThread(m_thread);
}

WizardManager::~WizardManager()
{
    delete m_thread;
}

void WizardManager::startThread()
{
    m_thread->start(QThread::InheritPriority);
}

void WizardManager::joinThread()
{
    m_thread->quit();
    m_thread->wait();
}

void WizardManager::getServerFolderList(ConnectionEntry conn_entry, quint64 sess_id, quint64 view_id, ustring path)
{
    LF_DEBUG(kLog, "Recieve List Folder request for path '%s'.", path.c_str());
    std::list<ustring> names;
    int code = ProHBGetSubFolderListBySession(&names, conn_entry, view_id, path);
    if (code < 0) {
        LF_ERROR(kLog, "Failed to ProHBGetSubFolderListBySession '%d'.", code);
    } else {
        code = 0;
    }
    // The listing spoke TLS: OpenSSL's state of this thread goes now, while
    // the process is surely up, not when the thread ends, which for a
    // wizard kept until exit may come after OpenSSL's own clean-up.
    OPENSSL_thread_stop();
    emit sigReturnSvrFolderList(sess_id, path, code, names);
}
