// VantLocale: system locale to product language code.
#include "vant-locale.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <QLoggingCategory>

namespace {

// Its traces are Qt debug messages of their own category, off unless asked
// for (QT_LOGGING_RULES="loftra.locale.debug=true"): every start of the three
// programs makes them, and a terminal should not show them.
Q_LOGGING_CATEGORY(lcLocale, "loftra.locale", QtInfoMsg)
const char kSourceFile[] = "vant-locale.cpp";

// The position is the language id.
const char* const grgszLanguages[] = {"enu", "cht", "chs", "jpn", "deu", "krn", "fra", "ita", "esn", "ptb",
                                      "rus", "dan", "nor", "sve", "nld", "plk", "hun", "ptg", "trk", "csy"};
// Counts the pointers in the table, so the valid ids are 0 to 19 and a code appended there extends
// the range by itself.
constexpr int kLanguageCount = sizeof grgszLanguages / sizeof grgszLanguages[0];

const QString qstrLanguageFallSafe = QStringLiteral("enu");

// Gives 18 of the 20 codes: "cht" and "ptg" are reached only through the whole-name checks in
// languageForLocaleName. The three Norwegian keys share one code.
QHash<QString, QString> LanguageMap() {
    return {{"en", "enu"}, {"zh", "chs"}, {"ja", "jpn"}, {"de", "deu"}, {"ko", "krn"}, {"fr", "fra"},
            {"it", "ita"}, {"es", "esn"}, {"pt", "ptb"}, {"ru", "rus"}, {"da", "dan"}, {"no", "nor"},
            {"nb", "nor"}, {"nn", "nor"}, {"sv", "sve"}, {"nl", "nld"}, {"pl", "plk"}, {"hu", "hun"},
            {"tr", "trk"}, {"cs", "csy"}};
}

}  // namespace

// Case is ignored, but the separator must be an underscore: "zh-TW" has none, so the whole name is
// looked up as a language, is not found and gives "enu".
QString VantLocale::languageForLocaleName(const QString& name) {
    const QString qstrLocaleLower = name.toLower();
    const QString language = qstrLocaleLower.section(QLatin1Char('_'), 0, 0);
    if (qstrLocaleLower == QLatin1String("zh_tw") || qstrLocaleLower == QLatin1String("zh_hk") ||
        qstrLocaleLower == QLatin1String("zh_mo")) {
        return QStringLiteral("cht");
    }
    // Has to come before the map, where "pt" means "ptb"; "pt_br" passes this check and gets its
    // code there.
    if (qstrLocaleLower == QLatin1String("pt") || qstrLocaleLower == QLatin1String("pt_pt")) {
        return QStringLiteral("ptg");
    }
    const QHash<QString, QString> map = LanguageMap();
    // An unlisted language takes the entry of "en": "fi_fi" is cut to "fi", which is missing,
    // hence "enu".
    return map.value(language, map.value(QStringLiteral("en")));
}

QString VantLocale::getDefaultLanguage() {
    const QString qstrLocaleLower = QLocale::system().name().toLower();
    qCDebug(lcLocale, "%s:%d %s=[%s\n] ", kSourceFile, __LINE__, "qPrintable(qstrLocaleLower)",
            qPrintable(qstrLocaleLower));
    QString qstrDef = languageForLocaleName(qstrLocaleLower);
    // The fallback is not checked in turn, so "enu" can be returned even when its own catalogue is
    // absent.
    if (!isLanguageInstalled(qstrDef)) qstrDef = qstrLanguageFallSafe;
    qCDebug(lcLocale, "%s:%d %s=[%s] ", kSourceFile, __LINE__, "qPrintable(qstrDef)", qPrintable(qstrDef));
    return qstrDef;
}

// Looks in the resources registered at the time of the call, so the answer changes when catalogues
// are registered or dropped. The code is not matched against the table.
bool VantLocale::isLanguageInstalled(const QString& code) {
    const QString qstrLangFileName = QStringLiteral(":/") + code + QStringLiteral(".qm");
    if (!QFile::exists(qstrLangFileName)) return false;
    qCDebug(lcLocale, "%s:%d %s=[%s] ", kSourceFile, __LINE__, "qPrintable(qstrLangFileName)",
            qPrintable(qstrLangFileName));
    return true;
}

QStringList VantLocale::getSupportedLanguages() {
    QStringList codes;
    for (const char* code : grgszLanguages) codes << QString::fromLatin1(code);
    return codes;
}

QString VantLocale::getStrLanguageFallSafe() { return qstrLanguageFallSafe; }

QString VantLocale::getLanguageAbbrByID(int id) {
    // Both bounds are tested before the table is read; 20 or -1 gives a null string.
    if (id < 0 || id >= kLanguageCount) return QString();
    return QString::fromLatin1(grgszLanguages[id]);
}
