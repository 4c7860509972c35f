/*
 * Builds the options tab and moves three settings between its controls and the stored settings.
 * The constructor creates the widgets, connects them and lets initializePage style and arrange
 * them. showEvent loads the stored values into the controls; save reads the controls back, stores
 * them and acts on what differs from the values stored before. The controls themselves hold the
 * pending edits, so the next showEvent overwrites whatever was not saved.
 */
#include "pref-option.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "DPIinfo.h"
#include "Logger.h"
#include "global-connecter.h"
#include "language-settings.h"
#include "sh-api.h"
#include "str-table.h"
#include "system-settings.h"
#include "vant-combo-box.h"
#include "vant-message-sheet.h"

namespace {

const char* const kLog = "preference_debug";

// The cast drops the fraction: with a getDPI() of 1.25, a design size of 90 becomes 112.
int Scaled(double design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

}  // namespace

OptionSettingPage::OptionSettingPage(QWidget* parent) : PreferencePage(parent) {
    const DPIinfo* dpi = DPIinfo::getInstance();
    startup_box = new QCheckBox(StrTable::LoadStr(220), this);
    tray_icon_box = new QCheckBox(StrTable::LoadStr(97), this);
    startup_box->setFixedHeight(Scaled(32));
    tray_icon_box->setFixedHeight(Scaled(32));

    language_label = new QLabel(
        dpi->getScaledStyleSheet(QStringLiteral("<div style='line-height: 16px;'>%1</div>").arg(StrTable::LoadStr(225))),
        this);
    // A QLabel takes no focus by default; this policy lets it be a stop in the chain
    // adjustTabOrder builds.
    language_label->setFocusPolicy(Qt::StrongFocus);

    language_list = new VantComboBox(this);
    // The item data is the code that save stores and showEvent looks up. The list is filled before
    // currentIndexChanged is connected, because the first item added becomes current and would
    // already report a change.
    language_list->addItem(StrTable::LoadStr(9), QStringLiteral("def"));
    for (const auto& language : LanguageList::getInstance()->getLanguageList()) {
        language_list->addItem(language.second, language.first);
    }

    language_row = new QHBoxLayout();
    page_layout = new QVBoxLayout(this);
    page_layout->setAlignment(Qt::AlignTop);

    // clicked comes from the user, not from setChecked, so loading the boxes in showEvent reports
    // no change.
    connect(startup_box, &QCheckBox::clicked, this, &PreferencePage::sigContentChanged);
    connect(tray_icon_box, &QCheckBox::clicked, this, &PreferencePage::sigContentChanged);
    connect(language_list, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PreferencePage::sigContentChanged);
    connect(this, &OptionSettingPage::sigUpdateTray, GlobalConnecter::getInstance(), &GlobalConnecter::sigUpdateTray);

    initializePage();
}

OptionSettingPage::~OptionSettingPage() = default;

// Meant to run once, at the end of the constructor: it needs the widgets and both layouts, and a
// second call would add them again.
void OptionSettingPage::initializePage() {
    const DPIinfo* dpi = DPIinfo::getInstance();
    const QString box_style = dpi->getScaledStyleSheet(dpi->getOrigStyleSheet(0, 0));
    startup_box->setStyleSheet(box_style);
    tray_icon_box->setStyleSheet(box_style);

    language_label->setStyleSheet(
        dpi->getScaledStyleSheet(QStringLiteral(" QLabel { \n\tcolor: #505A64; \n\tfont: 12px; \n }")));
    language_label->setFixedSize(Scaled(90), Scaled(32));
    language_list->setFixedHeight(Scaled(32));
    language_list->setFixedWidth(Scaled(200));

    language_row->setContentsMargins(0, 0, 0, 0);
    language_row->setSpacing(0);
    language_row->setAlignment(Qt::AlignLeft);
    language_row->addWidget(language_label);
    language_row->addWidget(language_list, 0, Qt::AlignVCenter);

    page_layout->setContentsMargins(Scaled(20), 0, 0, 0);
    page_layout->setAlignment(Qt::AlignTop);
    page_layout->addWidget(startup_box);
    page_layout->addWidget(tray_icon_box);
    // The row was created without a parent; from here the page's layout owns it.
    page_layout->addLayout(language_row);
}

void OptionSettingPage::showEvent(QShowEvent* event) {
    PreferencePage::showEvent(event);
    const GeneralOptions options = SystemSettings::getGeneralOption();
    startup_box->setChecked(options.enable_startup);
    tray_icon_box->setChecked(options.use_black_white_icon);
    // A code that matches no entry leaves the list without a current item.
    language_list->setCurrentIndex(language_list->findData(CLanguageSettings::getLanguage(), Qt::UserRole,
                                                           Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void OptionSettingPage::save() {
    // Only two fields of the stored record are replaced, so its other fields go back as they were
    // read.
    GeneralOptions options = SystemSettings::getGeneralOption();
    const GeneralOptions old = options;
    const QString old_language = CLanguageSettings::getLanguage();

    options.enable_startup = startup_box->isChecked();
    options.use_black_white_icon = tray_icon_box->isChecked();
    // Without a current item (a stored code the list does not offer) the
    // stored code stays: storing an empty one would lose it for nothing.
    const QString language =
        language_list->currentIndex() < 0 ? old_language : language_list->currentData().toString();

    // A failed store is logged and does not stop the steps below.
    if (SystemSettings::setGeneralOption(options) != 0) {
        LF_WARNING(kLog, "save: the general options could not be stored");
    }
    CLanguageSettings::setLanguage(language);

    if (language != old_language) {
        showInfoMsg(StrTable::LoadStr(182), StrTable::LoadStr(49).arg(StrTable::LoadStr(182)), this);
    }
    // The login item is touched only when its box changed, so applying just a new language leaves
    // it alone.
    if (options.enable_startup != old.enable_startup) {
        if (options.enable_startup) {
            SHAPILinkStartUp();
        } else {
            SHAPIUnlinkStartUp();
        }
    }
    // Comes after the store, so that a receiver reading the option again finds the new style.
    if (options.use_black_white_icon != old.use_black_white_icon) emit sigUpdateTray();
}

void OptionSettingPage::adjustTabOrder(QWidget* first, QWidget*& last) {
    QWidget::setTabOrder(first, startup_box);
    QWidget::setTabOrder(startup_box, tray_icon_box);
    QWidget::setTabOrder(tray_icon_box, language_label);
    QWidget::setTabOrder(language_label, language_list);
    last = language_list;
}
