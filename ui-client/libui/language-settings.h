// The user's language choice and the languages on offer. The choice is a
// product language code ("deu", one per translation catalogue) or "def", which
// follows the system; it is kept in the settings database under "language"
// and read once at start to pick the catalogue, so a change shows at the next
// start. Main thread only: the current code is a plain static without a lock.
#ifndef LOFTRA_LIBUI_LANGUAGE_SETTINGS_H
#define LOFTRA_LIBUI_LANGUAGE_SETTINGS_H

#include <QPair>
#include <QString>
#include <QVector>

class CLanguageSettings {
public:
    CLanguageSettings() = default;

    // Reads the stored code from "data/db/sys.sqlite" under the data root
    // (three levels above the executable's folder) with a connection of its
    // own, before the rest of the application opens that database. A missing
    // file, a failed read or no row leaves "def"; a missing file is never
    // created. A stored code is taken as it is, even one with no catalogue.
    static void initialize();
    // The current code, "def" included; "def" until initialize has run.
    static QString getLanguage();
    // Makes `code` current, then stores it (insert or replace, even when it
    // already is current) through the settings database, which must be open
    // (SystemDB::initialize). A failed store is logged there; the current
    // code has changed all the same.
    static void setLanguage(const QString& code);
    // The code the help content of a language is filed under: "deu" is "ger",
    // "esn" "spn", "fra" "fre"; anything else, in any other case, as it is.
    static QString translateLanguage(const QString& code);

private:
    static QString m_language;
};

// The twenty selectable languages, each a code and the language's name in
// itself, in a fixed order ("chs" first, "trk" last). "def" is not among
// them: the pages offer it first, as row 9 of the string table.
class LanguageList {
public:
    static LanguageList* getInstance();

    const QVector<QPair<QString, QString> >& getLanguageList() const { return m_list; }

    LanguageList(const LanguageList&) = delete;
    LanguageList& operator=(const LanguageList&) = delete;

private:
    LanguageList();
    // Appends; it does not look for the code already listed.
    void addLanguage(const QString& code, const QString& name);

    QVector<QPair<QString, QString> > m_list;
};

#endif
