// The wizard's connection page and its form: the user names a storage
// server (typed, or picked from those found on the local network) and an
// account, and Next links this computer to it.
//
// ConnectionSettingWidget only collects text: it validates nothing and talks
// to no server. ConnectionSettingPage runs the link check on Next: the
// connection test, the package query, the relay offer, the log-in and the
// list of usable shares, each through the wizard's operations behind their
// sheets; a failure after the log-in unlinks the new session again.
//
// GUI thread only. The page is a child of its wizard; the form a child of
// the page.
#ifndef LOFTRA_WIZARD_CONNECTION_SETTING_PAGE_H
#define LOFTRA_WIZARD_CONNECTION_SETTING_PAGE_H

#include <QWidget>

#include "ustring.h"

class HBListComboBox;
class QCheckBox;
class QKeyEvent;
class QLineEdit;
class QVBoxLayout;
class VantButton;
class VantFootbar;
class Wizard;
class WizardTitleWidget;

class ConnectionSettingWidget : public QWidget {
    Q_OBJECT

public:
    // `widthFactor` multiplies the controls' standard width (410 design
    // pixels).
    ConnectionSettingWidget(double widthFactor, QWidget* parent);
    ~ConnectionSettingWidget() override;

    ConnectionSettingWidget(const ConnectionSettingWidget&) = delete;
    ConnectionSettingWidget& operator=(const ConnectionSettingWidget&) = delete;

    // The fields' texts as typed, spaces included, in UTF-8.
    ustring getServerName() const;
    ustring getUserName() const;
    ustring getPassword() const;
    // The host name read at construction; empty when it could not be read.
    ustring getComputerName() const;

    HBListComboBox* serverField() const { return m_serverCombo; }

    // Read and set by the page.
    QCheckBox* m_sslCheckBox = nullptr;

public slots:
    // A server picked from the list leaves only its address (the item's
    // data) in the field.
    void changeEditText(int from_current_data_index);

private:
    QLineEdit* m_computerName = nullptr;
    HBListComboBox* m_serverCombo = nullptr;
    QLineEdit* m_userName = nullptr;
    QLineEdit* m_password = nullptr;
    double m_widthFactor;
};

class ConnectionSettingPage : public QWidget {
    Q_OBJECT

public:
    explicit ConnectionSettingPage(Wizard* wizard);
    ~ConnectionSettingPage() override;

    ConnectionSettingPage(const ConnectionSettingPage&) = delete;
    ConnectionSettingPage& operator=(const ConnectionSettingPage&) = delete;

    ConnectionSettingWidget* form() const { return m_form; }
    VantButton* nextButton() const { return m_nextButton; }

    // The link check of Next: true once the wizard holds the linked
    // connection and at least one usable share. Every failure has been
    // shown to the user; one after the log-in unlinks that session.
    bool validatePage();

signals:
    // Opens the preferences from the wizard: 1 the proxy page, else the
    // backup rules.
    void sigShowGeneralPreference(int page);
    void sigChangeToNextPage();

public slots:
    void slotShowPreference();
    void slotNextButtonClicked();

protected:
    // Return and Enter press Next.
    void keyPressEvent(QKeyEvent* event) override;

private:
    Wizard* m_wizard;  // the parent
    QVBoxLayout* m_layout = nullptr;
    WizardTitleWidget* m_title = nullptr;
    ConnectionSettingWidget* m_form = nullptr;
    VantFootbar* m_footbar = nullptr;
    VantButton* m_proxyButton = nullptr;
    VantButton* m_nextButton = nullptr;
};

#endif  // LOFTRA_WIZARD_CONNECTION_SETTING_PAGE_H
