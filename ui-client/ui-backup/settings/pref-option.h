// OptionSettingPage: the "Options" tab. Start at login, the minimalist tray
// icon and the language of the user interface. Apply stores all three and
// carries out the first two at once (the login item, a tray redraw through
// the bus); a new language shows at the next start. GUI thread only.
#ifndef LOFTRA_SETTINGS_PREF_OPTION_H
#define LOFTRA_SETTINGS_PREF_OPTION_H

#include "preference-page.h"

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class VantComboBox;

class OptionSettingPage : public PreferencePage {
    Q_OBJECT

public:
    explicit OptionSettingPage(QWidget* parent);
    ~OptionSettingPage() override;

    void save() override;
    void adjustTabOrder(QWidget* first, QWidget*& last) override;

    QCheckBox* startupBox() const { return startup_box; }
    QCheckBox* trayIconBox() const { return tray_icon_box; }
    VantComboBox* languageList() const { return language_list; }

signals:
    // The tray icon style changed; the shell redraws the icon.
    void sigUpdateTray();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void initializePage();

    QCheckBox* startup_box = nullptr;
    QCheckBox* tray_icon_box = nullptr;
    QHBoxLayout* language_row = nullptr;
    QLabel* language_label = nullptr;
    VantComboBox* language_list = nullptr;
    QVBoxLayout* page_layout = nullptr;
};

#endif
