// WizardHost: what the set-up wizard needs of the application that opened
// it, when the user finishes it. The application controller implements it;
// the wizard holds a pointer it does not own.
#ifndef LOFTRA_WIZARD_WIZARD_HOST_H
#define LOFTRA_WIZARD_WIZARD_HOST_H

class WizardHost {
public:
    // Records that set-up is done (true) or in charge (false).
    virtual void setWizardDone(bool done) = 0;
    // Starts the backup service; `by_wizard` true right after the wizard.
    virtual void startService(bool by_wizard) = 0;

protected:
    ~WizardHost() = default;
};

#endif  // LOFTRA_WIZARD_WIZARD_HOST_H
