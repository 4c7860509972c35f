// The user's language choice against a settings database the sqlite3 shell
// seeds and reads, and the list of languages on offer. The suite runs from a
// bundle of its own, so its data root is private: "data/db/sys.sqlite" three
// levels above the executable.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "SystemDB.h"
#include "desk_test.h"
#include "language-settings.h"

namespace {

QString DataFolder() { return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../../../data"); }
QString DatabaseFile() { return DataFolder() + "/db/sys.sqlite"; }

// Runs SQL through the sqlite3 shell; its output, or a failed test's warning.
QString Sqlite(const QString& sql) {
    QProcess shell;
    shell.start("sqlite3", {"-batch", "-cmd", ".timeout 10000", DatabaseFile(), sql});
    if (!shell.waitForFinished(30000) || shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0) {
        qWarning("sqlite3 failed: %s", qPrintable(QString::fromUtf8(shell.readAllStandardError())));
        return QString();
    }
    return QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
}

const char* const kSchema = "CREATE TABLE system_table (key VARCHAR PRIMARY KEY ON CONFLICT IGNORE, value VARCHAR NOT NULL);";

}  // namespace

class LanguageSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        desktest::FailOnAnyWarning();
        SystemDB::destroy();
        QDir(DataFolder() + "/db").removeRecursively();
    }
    void cleanupTestCase() {
        SystemDB::destroy();
        QDir(DataFolder() + "/db").removeRecursively();
    }

    void defaultBeforeInitialize();
    void storedCodeRead_data();
    void storedCodeRead();
    void noDatabaseNoFile();
    void storedAndWrittenAgain();
    void helpFolderCode_data();
    void helpFolderCode();
    void twentyLanguages();
};

// Must run first: nothing has read a stored code yet.
void LanguageSettingsTest::defaultBeforeInitialize() { QCOMPARE(CLanguageSettings::getLanguage(), QString("def")); }

// Each row: the settings database the sqlite3 shell leaves (empty: none made)
// and the code initialize reads from it.
void LanguageSettingsTest::storedCodeRead_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("code");
    QTest::newRow("japanese") << QString(kSchema) + "INSERT INTO system_table VALUES ('release_version', '21'), ('language', 'jpn');"
                              << "jpn";
    QTest::newRow("follows the system") << QString(kSchema) + "INSERT INTO system_table VALUES ('language', 'def');" << "def";
    QTest::newRow("no catalogue for it, kept as stored")
        << QString(kSchema) + "INSERT INTO system_table VALUES ('language', 'ger');" << "ger";
    QTest::newRow("utf-8 text") << QString(kSchema) + "INSERT INTO system_table VALUES ('language', 'tür');" << "tür";
    QTest::newRow("no language row") << QString(kSchema) + "INSERT INTO system_table VALUES ('release_version', '21');"
                                     << "def";
    QTest::newRow("no system table") << "CREATE TABLE other (x);" << "def";
}

void LanguageSettingsTest::storedCodeRead() {
    QFETCH(QString, sql);
    QFETCH(QString, code);
    QVERIFY(QDir().mkpath(DataFolder() + "/db"));
    Sqlite(sql);
    // A different code first, so a read that changes nothing shows.
    CLanguageSettings::setLanguage("xyz");
    CLanguageSettings::initialize();
    QCOMPARE(CLanguageSettings::getLanguage(), code);
}

// No database (and, in the second round, no db folder either): "def", and
// nothing is created on the way.
void LanguageSettingsTest::noDatabaseNoFile() {
    for (bool withFolder : {true, false}) {
        QDir(DataFolder() + "/db").removeRecursively();
        if (withFolder) QVERIFY(QDir().mkpath(DataFolder() + "/db"));
        CLanguageSettings::setLanguage("xyz");
        CLanguageSettings::initialize();
        QCOMPARE(CLanguageSettings::getLanguage(), QString("def"));
        QVERIFY(!QFile::exists(DatabaseFile()));
        QCOMPARE(QDir(DataFolder() + "/db").exists(), withFolder);
    }
    // A file that is not a database reads as no choice, and stays as it was.
    QVERIFY(QDir().mkpath(DataFolder() + "/db"));
    QFile junk(DatabaseFile());
    QVERIFY(junk.open(QIODevice::WriteOnly));
    const QByteArray text("not a database, just text long enough to have a header\n");
    QCOMPARE(junk.write(text), qint64(text.size()));
    junk.close();
    CLanguageSettings::initialize();
    QCOMPARE(CLanguageSettings::getLanguage(), QString("def"));
    QCOMPARE(QFileInfo(DatabaseFile()).size(), qint64(text.size()));
}

// The choice goes to the open settings database: a new code, and the same
// code again (the row is rewritten, not left as found), each read back by
// the shell and by the next initialize.
void LanguageSettingsTest::storedAndWrittenAgain() {
    QVERIFY(QDir().mkpath(DataFolder() + "/db"));
    QCOMPARE(SystemDB::initialize(ustring(QFile::encodeName(DatabaseFile()).constData())), 0);
    CLanguageSettings::setLanguage("deu");
    QCOMPARE(CLanguageSettings::getLanguage(), QString("deu"));
    QCOMPARE(Sqlite("SELECT value FROM system_table WHERE key = 'language';"), QString("deu"));

    Sqlite("UPDATE system_table SET value = 'changed behind' WHERE key = 'language';");
    CLanguageSettings::setLanguage("deu");
    QCOMPARE(Sqlite("SELECT count(*) || ' ' || value FROM system_table WHERE key = 'language';"), QString("1 deu"));

    CLanguageSettings::setLanguage("esn");
    QCOMPARE(Sqlite("SELECT count(*) || ' ' || value FROM system_table WHERE key = 'language';"), QString("1 esn"));

    // A store that fails (the database closed) still changes the current
    // code; the next start reads the last stored one.
    SystemDB::destroy();
    CLanguageSettings::setLanguage("xyz");
    QCOMPARE(CLanguageSettings::getLanguage(), QString("xyz"));
    CLanguageSettings::initialize();
    QCOMPARE(CLanguageSettings::getLanguage(), QString("esn"));
}

void LanguageSettingsTest::helpFolderCode_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("folder");
    QTest::newRow("german") << "deu" << "ger";
    QTest::newRow("spanish") << "esn" << "spn";
    QTest::newRow("french") << "fra" << "fre";
    QTest::newRow("upper case unchanged") << "DEU" << "DEU";
    QTest::newRow("system default") << "def" << "def";
    QTest::newRow("english") << "enu" << "enu";
    QTest::newRow("already a help code") << "ger" << "ger";
    QTest::newRow("empty") << "" << "";
}

void LanguageSettingsTest::helpFolderCode() {
    QFETCH(QString, code);
    QFETCH(QString, folder);
    QCOMPARE(CLanguageSettings::translateLanguage(code), folder);
}

// Twenty codes in their order, each a catalogue of the build, each named in
// its own language; one list for every caller.
void LanguageSettingsTest::twentyLanguages() {
    const auto& list = LanguageList::getInstance()->getLanguageList();
    QCOMPARE(&list, &LanguageList::getInstance()->getLanguageList());
    QStringList codes;
    for (const auto& [code, name] : list) {
        codes << code;
        QVERIFY2(!name.isEmpty(), qPrintable(code));
    }
    QCOMPARE(codes.join(' '),
             QString("chs cht csy dan deu enu esn fra hun ita jpn krn nld nor plk ptb ptg rus sve trk"));
    QCOMPARE(list.at(0).second, QString::fromUtf8("简体中文"));
    QCOMPARE(list.at(4).second, QString("Deutsch"));
    QCOMPARE(list.at(16).second, QString::fromUtf8("Português Europeu"));
    QCOMPARE(list.at(19).second, QString::fromUtf8("Türkçe"));
}

QTEST_MAIN(LanguageSettingsTest)
#include "language_settings_qtest.moc"
