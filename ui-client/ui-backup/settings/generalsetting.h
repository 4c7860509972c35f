// GeneralSetting: the preferences window, an application-modal top-level
// window with a row of tabs, one page per tab and a bar of buttons. It is
// built empty; its holder adds the pages it wants (show*Page) in tab order.
// Apply asks the shown page to store itself. The window also owns the
// Unlink and Backup rules buttons, which belong to no page. GUI thread only.
#ifndef LOFTRA_SETTINGS_GENERALSETTING_H
#define LOFTRA_SETTINGS_GENERALSETTING_H

#include <QWidget>

class EditConnectionPage;
class FileFilterPage;
class FolderSettingPage;
class OptionSettingPage;
class ProxySettingPage;
class QListWidget;
class QListWidgetItem;
class QStackedWidget;
class QVBoxLayout;
class VantButton;
class VantFootbar;

class GeneralSetting : public QWidget {
    Q_OBJECT

public:
    explicit GeneralSetting(bool from_wizard);
    ~GeneralSetting() override;

    // Each adds its page once, as the last tab.
    void showFolderPage();
    void showEditConnectionPage();
    void showOptionPage();
    void showProxyPage();
    void showFileFilterPage();
    // The page each show of the window opens on (the first tab's unless
    // set).
    void setFirstPage(QWidget* page) { first_page = page; }
    // Hides the tab list (a window of one page, whose tab would be noise).
    void setTabHidden(bool hidden);

    bool fromWizard() const { return from_wizard; }
    QListWidget* tabList() const { return tab_list; }
    QStackedWidget* pageStack() const { return page_stack; }
    FileFilterPage* fileFilterPage() const { return filter_page; }
    EditConnectionPage* editConnectionPage() const { return connection_page; }
    ProxySettingPage* proxyPage() const { return proxy_page; }
    OptionSettingPage* optionPage() const { return option_page; }
    FolderSettingPage* folderPage() const { return folder_page; }
    VantButton* applyButton() const { return apply_button; }
    VantButton* cancelButton() const { return cancel_button; }
    VantButton* unlinkButton() const { return unlink_button; }
    VantButton* syncRuleButton() const { return sync_rule_button; }
    GeneralSetting* syncRuleWindow() const { return sync_rule_window; }
    // How long the unlink's waiting sheet waits for the application's
    // answer (30 s; tests shorten it).
    void setUnlinkWait(int ms) { unlink_wait_ms = ms; }

signals:
    // The user confirmed Unlink; forwarded to the bus, where the
    // application shell removes the link locally.
    void sigUnlinkClient();

public slots:
    void slotChangePage(QListWidgetItem* current, QListWidgetItem* previous);
    void slotEnableOkButton();
    void slotOkButtonClicked();
    void slotCancelButtonClicked();
    void slotUnlinkButtonClicked();
    void slotSyncRuleButtonClicked();
    void slotSyncRuleChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void insertTab(const QString& title, QWidget* page);
    // The confirmation sheet; true only for OK.
    bool showUnlinkWarningBox();

    bool from_wizard;
    QListWidget* tab_list = nullptr;
    QStackedWidget* page_stack = nullptr;
    FileFilterPage* filter_page = nullptr;
    EditConnectionPage* connection_page = nullptr;
    ProxySettingPage* proxy_page = nullptr;
    OptionSettingPage* option_page = nullptr;
    FolderSettingPage* folder_page = nullptr;
    VantFootbar* foot_bar = nullptr;
    VantButton* apply_button = nullptr;
    VantButton* cancel_button = nullptr;
    VantButton* unlink_button = nullptr;
    VantButton* sync_rule_button = nullptr;
    QVBoxLayout* layout = nullptr;
    GeneralSetting* sync_rule_window = nullptr;
    QWidget* first_page = nullptr;
    int unlink_wait_ms = 30000;
};

#endif
