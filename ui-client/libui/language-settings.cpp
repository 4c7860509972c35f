/*
 * Keeps the chosen language code in one static string and holds the fixed list of languages to
 * choose from. At start the code is read straight from the settings file; later changes go to
 * memory first and then through SystemDB. The list is built on first use and is independent of the
 * current choice, so nothing here checks a code against it.
 */
#include "language-settings.h"

#include <QDir>
#include <QFileInfo>

#include "Places.h"
#include "SystemDB.h"

QString CLanguageSettings::m_language = QStringLiteral("def");

void CLanguageSettings::initialize() {
    const QString root = QString::fromStdString(DataRootPath());
    const QString file = QDir::cleanPath(root + "/" + "data") + "/db/sys.sqlite";
    QString value = QStringLiteral("def");
    // The existence test comes first, and the read is read-only besides: this
    // runs before the data upgrade and must never create the database.
    if (QFileInfo(file).isFile()) {
        ustring stored_value;
        bool stored = false;
        // The file name is passed in the file system's encoding, while the value comes back as
        // UTF-8. `stored` tells a missing row from a stored empty string.
        if (ReadSystemValue(ustring(QFile::encodeName(file).constData()), "language", stored_value, stored) == 0 &&
            stored) {
            value = QString::fromUtf8(stored_value.c_str(), static_cast<qsizetype>(stored_value.length()));
        }
    }
    // Assigned on every path, so a repeated call that finds nothing puts "def" back.
    m_language = value;
}

QString CLanguageSettings::getLanguage() { return m_language; }

void CLanguageSettings::setLanguage(const QString& code) {
    m_language = code;
    SystemDB::setLanguageOptions(ustring(code.toUtf8().constData()));
}

// Codes with no special help name fall through, so "enu" stays "enu".
QString CLanguageSettings::translateLanguage(const QString& code) {
    if (code == QLatin1String("deu")) return QStringLiteral("ger");
    if (code == QLatin1String("esn")) return QStringLiteral("spn");
    if (code == QLatin1String("fra")) return QStringLiteral("fre");
    return code;
}

LanguageList* LanguageList::getInstance() {
    static LanguageList instance;
    return &instance;
}

// The order of these calls is the order in which getLanguageList returns the entries.
LanguageList::LanguageList() {
    addLanguage("chs", QStringLiteral("简体中文"));
    addLanguage("cht", QStringLiteral("繁體中文"));
    addLanguage("csy", QStringLiteral("Český"));
    addLanguage("dan", QStringLiteral("Dansk"));
    addLanguage("deu", QStringLiteral("Deutsch"));
    addLanguage("enu", QStringLiteral("English"));
    addLanguage("esn", QStringLiteral("Español"));
    addLanguage("fra", QStringLiteral("Français"));
    addLanguage("hun", QStringLiteral("Magyar"));
    addLanguage("ita", QStringLiteral("Italiano"));
    addLanguage("jpn", QStringLiteral("日本語"));
    addLanguage("krn", QStringLiteral("한국어"));
    addLanguage("nld", QStringLiteral("Nederlands"));
    addLanguage("nor", QStringLiteral("Norsk"));
    addLanguage("plk", QStringLiteral("Polski"));
    addLanguage("ptb", QStringLiteral("Português do Brasil"));
    addLanguage("ptg", QStringLiteral("Português Europeu"));
    addLanguage("rus", QStringLiteral("Русский"));
    addLanguage("sve", QStringLiteral("Svenska"));
    addLanguage("trk", QStringLiteral("Türkçe"));
}

void LanguageList::addLanguage(const QString& code, const QString& name) { m_list.append(qMakePair(code, name)); }
