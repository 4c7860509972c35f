// WizardHost: what the set-up wizard needs of the application that opened
// it. The application controller implements it; the wizard holds a pointer
// it does not own.
#ifndef LOFTRA_WIZARD_WIZARD_HOST_H
#define LOFTRA_WIZARD_WIZARD_HOST_H

class WizardHost {
public:
    // Records that set-up is done (true) or in charge (false).
    virtual void setWizardDone(bool done) = 0;
    // Whether set-up was done: a closing wizard then leaves the link alone.
    virtual bool wizardDone() const = 0;
    // Starts the backup service; `by_wizard` true right after the wizard.
    virtual void startService(bool by_wizard) = 0;
    // Opens the preferences from inside the wizard: 1 on the proxy page,
    // any other value on the backup rules.
    virtual void showGeneralPreference(int page) = 0;

protected:
    ~WizardHost() = default;
};

#endif  // LOFTRA_WIZARD_WIZARD_HOST_H
