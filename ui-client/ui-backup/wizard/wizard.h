// Wizard: the set-up wizard's window, the desk's first window when no
// server is linked yet. Its pages follow one another in a stack; the last
// one finishes the wizard, which hands over to the controller: set-up done,
// the service started, the status window opened, the wizard closed.
//
// WelcomePage is the first page; picking another language there restarts
// the application through the bus.
//
// Main thread only. The controller owns the window and replaces it at each
// showWizard.
#ifndef LOFTRA_WIZARD_WIZARD_H
#define LOFTRA_WIZARD_WIZARD_H

#include <QWidget>

#include "wizard-host.h"

class QStackedWidget;

class WelcomePage : public QWidget {
    Q_OBJECT

public:
    explicit WelcomePage(QWidget* parent = nullptr);

signals:
    // The user picked another language: the application restarts in it.
    void sigRestartApp();
};

class Wizard : public QWidget {
    Q_OBJECT

public:
    enum wizard_mode {
        MODE_FIRST_RUN = 0,  // no server linked yet, or after an unlink
    };

    Wizard(wizard_mode mode, WizardHost* controller);
    ~Wizard() override;

    Wizard(const Wizard&) = delete;
    Wizard& operator=(const Wizard&) = delete;

    wizard_mode mode() const { return m_mode; }
    WelcomePage* welcomePage() const { return m_welcome; }

signals:
    // The wizard finished: the controller opens the status window.
    void sigOpenControlCenter_StartToClientManager();
    // A server needs a newer client than this one (its build number).
    void sigWizardUpgradeClient(long server_build_number);

public slots:
    // The update checker could not start the client's upgrade.
    void slotUpgradeClientFailed(int error_code);
    // The finishing step: set-up done, the service started, quitting on the
    // last window's close turned off, the status window asked for, and the
    // wizard closed.
    void slotFinish();

private:
    wizard_mode m_mode;
    WizardHost* m_controller;  // not owned
    QStackedWidget* m_pages = nullptr;
    WelcomePage* m_welcome = nullptr;
};

#endif  // LOFTRA_WIZARD_WIZARD_H
