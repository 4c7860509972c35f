// EditConnectionPage: the "Connection" tab. Shows the linked connection and
// re-links the same account on the same storage server under changed
// connection settings (address, SSL, password; the proxy through its own
// page, which the Proxy button opens over the bus). Another server or
// another account is refused: that takes an unlink and a new set-up.
//
// GUI thread only. The server calls of save() run behind the wizard's
// sheets over the message parent; save() returns once they have ended.
#ifndef LOFTRA_SETTINGS_PREF_CONNECTION_H
#define LOFTRA_SETTINGS_PREF_CONNECTION_H

#include "SystemDB.h"
#include "desk-meta-types.h"
#include "preference-page.h"

class HBListComboBox;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class VantIconButton;

class EditConnectionPage : public PreferencePage {
    Q_OBJECT

public:
    // `parent` also carries every warning and question of save().
    explicit EditConnectionPage(QWidget* parent);
    ~EditConnectionPage() override;

    EditConnectionPage(const EditConnectionPage&) = delete;
    EditConnectionPage& operator=(const EditConnectionPage&) = delete;

    // Fills the form from the first connection row; always 0 (a failed or
    // empty read is logged and leaves the form as it was).
    int initializePage();
    // Test, package check, relay offer, identity check, log-in with the
    // stored session, the row rewritten, then sigRelinkHB and
    // sigCloseSettingDialog. Any failure has been shown, emits
    // sigContentChanged and leaves the row and the dialog as they were.
    void save() override;
    void adjustTabOrder(QWidget* first, QWidget*& last) override;

    // The same account on the same server: user name and server id equal.
    static bool canDoLink(const ConnectionInfo& stored, const ConnectionInfo& tested);

    const ConnectionEntry& connectionEntry() const { return m_entry; }
    HBListComboBox* serverField() const { return m_serverField; }
    QLineEdit* userField() const { return m_userField; }
    QLineEdit* passwordField() const { return m_passwordField; }
    QCheckBox* sslCheckBox() const { return m_sslCheckBox; }
    QPushButton* proxyButton() const { return m_proxyButton; }

signals:
    // The row was rewritten: the supervision links the connection again.
    void sigRelinkHB(ConnectionEntry entry);
    void sigCloseSettingDialog();

public slots:
    // A server picked from the list leaves its address (the item's data).
    void changeEditText(int from_current_data_index);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* m_messageParent;  // not owned
    QLineEdit* m_computerField = nullptr;
    HBListComboBox* m_serverField = nullptr;
    QLineEdit* m_userField = nullptr;
    QLineEdit* m_passwordField = nullptr;
    QCheckBox* m_sslCheckBox = nullptr;
    QLabel* m_serverLabel = nullptr;
    QLabel* m_userLabel = nullptr;
    QLabel* m_passwordLabel = nullptr;
    VantIconButton* m_hintButton = nullptr;
    QPushButton* m_proxyButton = nullptr;
    ConnectionEntry m_entry;
};

#endif
