// VantLocale: the product's own three-letter language codes ("enu", "cht",
// "ptb", ...), one per translation catalogue ":/<code>.qm", and the code that
// follows the system's locale. The launcher, the auto-updater and the
// desktop application pick their catalogue with it when the user chose none.
//
// Thread safety: every operation may be called from any thread once the
// application object exists (resources and QLocale::system are read).
#ifndef LOFTRA_UI_COMMON_VANT_LOCALE_H
#define LOFTRA_UI_COMMON_VANT_LOCALE_H

#include <QString>
#include <QStringList>

class VantLocale {
public:
    VantLocale() = delete;

    // The code for QLocale::system(): a whole-name override first ("zh_tw",
    // "zh_hk", "zh_mo" give "cht"; "pt", "pt_pt" give "ptg"), then the
    // language part ("zh_cn" gives "chs", "nb_no" gives "nor"), "enu" for a
    // language not listed (the C locale included) or whose catalogue is not
    // compiled into the program.
    static QString getDefaultLanguage();
    // Whether ":/<code>.qm" exists as a resource of this program.
    static bool isLanguageInstalled(const QString& code);
    // The twenty codes in the order of their ids.
    static QStringList getSupportedLanguages();
    // "enu", the language every text falls back to.
    static QString getStrLanguageFallSafe();
    // The code of id 0..19; empty for any other id.
    static QString getLanguageAbbrByID(int id);

    // The code for a locale name such as "pt_BR" (the rules of
    // getDefaultLanguage, without the catalogue check).
    static QString languageForLocaleName(const QString& name);
};

#endif  // LOFTRA_UI_COMMON_VANT_LOCALE_H
