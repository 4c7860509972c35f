// The product language code for the system locale, as a program started
// under a given LC_ALL finds it (Qt reads the locale once per process), with
// and without the translation catalogues compiled in.
#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <cstring>

#include "desk_test.h"
#include "translation-catalogues.h"
#include "vant-locale.h"

// Registered and unregistered by the catalogues' generated resource code.
int qCleanupResources_loftra_translations();

// The locale rows cannot be checked by calling getDefaultLanguage here, so systemLocale starts
// this same executable again with a special argument; main answers it with one printed code and
// exits before any test runs. The other tests call VantLocale directly.
class VantLocaleTest : public QObject {
    Q_OBJECT

private slots:
    void init() { desktest::FailOnAnyWarning(); }
    void systemLocale_data();
    void systemLocale();
    void codesById_data();
    void codesById();
    void everyCodeHasItsCatalogue();
};

void VantLocaleTest::systemLocale_data() {
    QTest::addColumn<QString>("lcAll");
    QTest::addColumn<bool>("catalogues");
    QTest::addColumn<QString>("code");
    QTest::newRow("Hong Kong: traditional") << "zh_HK.UTF-8" << true << "cht";
    QTest::newRow("Taiwan: traditional") << "zh_TW" << true << "cht";
    QTest::newRow("mainland: simplified") << "zh_CN.UTF-8" << true << "chs";
    QTest::newRow("Portugal") << "pt_PT.UTF-8" << true << "ptg";
    // pt_BR misses the whole-name check that catches pt_PT, so its language part "pt" decides and
    // gives "ptb".
    QTest::newRow("Brazil") << "pt_BR.UTF-8" << true << "ptb";
    QTest::newRow("Norwegian Bokmal") << "nb_NO.UTF-8" << true << "nor";
    QTest::newRow("Czech") << "cs_CZ.UTF-8" << true << "csy";
    QTest::newRow("Finnish: not offered") << "fi_FI.UTF-8" << true << "enu";
    QTest::newRow("C locale") << "C" << true << "enu";
    QTest::newRow("German") << "de_DE.UTF-8" << true << "deu";
    // The name still maps to "deu"; the failed catalogue check is what turns it into "enu".
    QTest::newRow("German without its catalogue") << "de_DE.UTF-8" << false << "enu";
}

void VantLocaleTest::systemLocale() {
    QFETCH(QString, lcAll);
    QFETCH(bool, catalogues);
    QFETCH(QString, code);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Whatever the host machine sets in these must not compete with the row's LC_ALL.
    for (const char* name : {"LANG", "LANGUAGE", "LC_MESSAGES", "LC_CTYPE"}) env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("LC_ALL"), lcAll);
    child.setProcessEnvironment(env);
    // Only stderr is passed through; stdout has to stay captured, as the code is read from it
    // below.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {catalogues ? QStringLiteral("--default-language") : QStringLiteral("--default-language-bare")});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), code);
}

void VantLocaleTest::codesById_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("code");
    QTest::newRow("first") << 0 << "enu";
    QTest::newRow("Portuguese of Portugal") << 17 << "ptg";
    QTest::newRow("last") << 19 << "csy";
    // Twenty codes have the ids 0 to 19, so 20 is the first one out of range.
    QTest::newRow("past the end") << 20 << "";
    QTest::newRow("negative") << -1 << "";
}

void VantLocaleTest::codesById() {
    QFETCH(int, id);
    QFETCH(QString, code);
    // For a bad id the function returns a null QString, which Qt's comparison treats as equal to
    // the row's empty one.
    QCOMPARE(VantLocale::getLanguageAbbrByID(id), code);
}

void VantLocaleTest::everyCodeHasItsCatalogue() {
    // Needed here as well: the ordinary path through main does not call it, and the check below
    // looks the catalogues up as resources.
    initTranslationCatalogues();
    const QStringList codes = VantLocale::getSupportedLanguages();
    // A language added to the table needs its catalogue, and this count and the id rows above
    // changed with it.
    QCOMPARE(codes.size(), 20);
    for (const QString& c : codes) QVERIFY2(VantLocale::isLanguageInstalled(c), qPrintable(c));
}

int main(int argc, char** argv) {
    // Handled before QTest::qExec, which would reject these options as unknown. Stdout must hold
    // the code alone, as the parent compares all of it after trimming the newline.
    if (argc == 2 && (std::strcmp(argv[1], "--default-language") == 0 ||
                      std::strcmp(argv[1], "--default-language-bare") == 0)) {
        QCoreApplication app(argc, argv);
        // The catalogues are linked in either way; the bare run drops them.
        initTranslationCatalogues();
        if (std::strcmp(argv[1], "--default-language-bare") == 0) qCleanupResources_loftra_translations();
        std::printf("%s\n", qPrintable(VantLocale::getDefaultLanguage()));
        return 0;
    }
    QCoreApplication app(argc, argv);
    VantLocaleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "vant_locale_qtest.moc"
