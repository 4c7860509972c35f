// FileFilterPage: the "Backup rules" tab. After it has stored the user's
// filter file it says so on the bus: the controller rebuilds every session's
// filter and each window holding this page closes.
#ifndef LOFTRA_SETTINGS_PREF_FILTER_H
#define LOFTRA_SETTINGS_PREF_FILTER_H

#include "preference-page.h"

class FileFilterPage : public PreferencePage {
    Q_OBJECT

public:
    explicit FileFilterPage(QWidget* parent);
    ~FileFilterPage() override;

    void save() override;
    void adjustTabOrder(QWidget* first, QWidget*& last) override;

signals:
    void sigSyncRuleChanged();
};

#endif
