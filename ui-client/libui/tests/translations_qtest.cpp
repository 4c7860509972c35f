// The translation catalogues: each built catalogue as Qt's own lconvert reads
// it back, the catalogues inside the programs, the table's texts through an
// installed catalogue (in this process and through the probe), and the build's
// check that refuses a catalogue that would lose a placeholder.
#include <QCoreApplication>
#include <QFile>
#include <QGlyphRun>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QTranslator>
#include <QXmlStreamReader>

#include "desk_probe.h"
#include "desk_test.h"
#include "language-settings.h"
#include "str-table.h"
#include "translation-catalogues.h"

namespace {

const QStringList kCodes = {"chs", "cht", "csy", "dan", "deu", "enu", "esn", "fra", "hun", "ita",
                            "jpn", "krn", "nld", "nor", "plk", "ptb", "ptg", "rus", "sve", "trk"};

struct Message {
    QString context;
    QString source;
    QString translation;
    bool finished = true;
};

QList<Message> ReadTs(const QByteArray& xml, QString* error) {
    QList<Message> messages;
    QXmlStreamReader reader(xml);
    QString context;
    Message current;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement()) continue;
        if (reader.name() == QLatin1String("name")) {
            context = reader.readElementText();
        } else if (reader.name() == QLatin1String("message")) {
            current = Message{context, {}, {}, true};
        } else if (reader.name() == QLatin1String("source")) {
            current.source = reader.readElementText();
        } else if (reader.name() == QLatin1String("translation")) {
            current.finished = reader.attributes().value("type").isEmpty();
            current.translation = reader.readElementText();
            messages << current;
        }
    }
    if (reader.hasError()) *error = reader.errorString();
    return messages;
}

QStringList Placeholders(const QString& text) {
    static const QRegularExpression placeholder(QStringLiteral("%\\d+"));
    QStringList found;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) found << it.next().captured();
    found.sort();
    return found;
}

// The English texts of the table, as the catalogues' sources must hold them.
QSet<QString> TableTexts() {
    QSet<QString> texts;
    for (int id = 0; id < StrTable::kRowCount; ++id) texts.insert(StrTable::LoadStr(id));
    return texts;
}

struct Ran {
    int status = -1;
    QString out;
    QString err;
};

Ran RunProgram(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    Ran ran;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) return ran;
    ran.status = process.exitCode();
    ran.out = QString::fromUtf8(process.readAllStandardOutput());
    ran.err = QString::fromUtf8(process.readAllStandardError());
    return ran;
}

}  // namespace

class TranslationsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        StrTable::InitStrTable();
        initTranslationCatalogues();
    }
    void init() { desktest::FailOnAnyWarning(); }

    void catalogueReadBack_data();
    void catalogueReadBack();
    void cataloguesInTheProbe();
    void installedCatalogue_data();
    void installedCatalogue();
    void probeTexts();
    void buildCheck_data();
    void buildCheck();
    void everyTextHasGlyphs_data();
    void everyTextHasGlyphs();
};

void TranslationsTest::catalogueReadBack_data() {
    QTest::addColumn<QString>("code");
    for (const QString& code : kCodes) QTest::newRow(qPrintable(code)) << code;
}

// Every message of the table once, in "global" only, finished, with the
// source's placeholders; English says the source itself, the others say
// something of their own for the longer texts.
void TranslationsTest::catalogueReadBack() {
    QFETCH(QString, code);
    const QString qm = QString::fromStdString(loftra_test::InBuild(LOFTRA_CATALOGUES_IN_BUILD)) + "/" + code + ".qm";
    const Ran ran = RunProgram(LOFTRA_LCONVERT, {"-i", qm, "-of", "ts", "-o", "-"});
    QVERIFY2(ran.status == 0, qPrintable(ran.err));
    QString error;
    const QList<Message> messages = ReadTs(ran.out.toUtf8(), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(messages.size(), 262);
    QSet<QString> contexts;
    QSet<QString> sources;
    int same = 0;
    for (const Message& m : messages) {
        contexts.insert(m.context);
        sources.insert(m.source);
        QVERIFY2(m.finished && !m.translation.isEmpty(), qPrintable(m.source));
        QVERIFY2(Placeholders(m.translation) == Placeholders(m.source), qPrintable(m.source + " -> " + m.translation));
        if (m.translation == m.source) ++same;
    }
    QCOMPARE(contexts, QSet<QString>{"global"});
    QCOMPARE(sources, TableTexts());
    if (code == "enu") {
        QCOMPARE(same, 262);
    } else {
        // Names and a few shared words ("OK", "Status", "Proxy") may stay.
        QVERIFY2(same < 40, qPrintable(QString::number(same)));
    }
}

void TranslationsTest::everyTextHasGlyphs_data() { catalogueReadBack_data(); }

// Every translated text, and the language's name in the language menu, is
// drawn in the desk's font or a fallback the machine has: no character
// becomes the empty box of a missing glyph.
void TranslationsTest::everyTextHasGlyphs() {
    QFETCH(QString, code);
    const QString qm = QString::fromStdString(loftra_test::InBuild(LOFTRA_CATALOGUES_IN_BUILD)) + "/" + code + ".qm";
    const Ran ran = RunProgram(LOFTRA_LCONVERT, {"-i", qm, "-of", "ts", "-o", "-"});
    QVERIFY2(ran.status == 0, qPrintable(ran.err));
    QString error;
    QStringList texts;
    for (const Message& m : ReadTs(ran.out.toUtf8(), &error)) texts << m.translation;
    QVERIFY2(error.isEmpty(), qPrintable(error));
    for (const auto& [listed, name] : LanguageList::getInstance()->getLanguageList()) {
        if (listed == code) texts << name;
    }
    const QFont font(QStringLiteral("verdana"), 12);
    QStringList boxed;
    for (const QString& text : texts) {
        QTextLayout layout(QString(text).replace('\n', ' '), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns()) {
            if (run.glyphIndexes().contains(0)) boxed << text;
        }
    }
    QVERIFY2(boxed.isEmpty(), qPrintable(boxed.join(" | ")));
}

// The programs carry all twenty catalogues: Qt's catalogue magic, once each.
void TranslationsTest::cataloguesInTheProbe() {
    QFile probe(QString::fromStdString(loftra_test::InBuild(LOFTRA_DESK_PROBE_IN_BUILD)));
    QVERIFY(probe.open(QIODevice::ReadOnly));
    const QByteArray bytes = probe.readAll();
    static const char kMagic[] = {'\x3C', '\xB8', '\x64', '\x18', '\xCA', '\xEF', '\x9C', '\x95',
                                  '\xCD', '\x21', '\x1C', '\xBF', '\x60', '\xA1', '\xBD', '\xDD'};
    QCOMPARE(bytes.count(QByteArray(kMagic, sizeof kMagic)), 20);
}

// Rows through an installed catalogue from the resources: rows that share an
// English text come back alike, placeholders stay for the caller, the
// trailing blank of row 42 stays.
void TranslationsTest::installedCatalogue_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("english") << "enu" << QList<int>{150, 148, 42, 182}
                             << QStringList{"Cancel", "%1 / %2", "No data ", "Loftra Backup"};
    QTest::newRow("german") << "deu" << QList<int>{150, 8, 29, 251, 146, 230}
                            << QStringList{"Abbrechen", "Sicherungsziel", "Sicherungsziel", "Sicherungsziel", "OK", "OK"};
    QTest::newRow("french") << "fra" << QList<int>{150, 13, 30} << QStringList{"Annuler", "Terminé", "Terminé"};
    QTest::newRow("japanese") << "jpn" << QList<int>{150, 182} << QStringList{"キャンセル", "Loftra Backup"};
    QTest::newRow("russian") << "rus" << QList<int>{150, 148} << QStringList{"Отмена", "%1 / %2"};
}

void TranslationsTest::installedCatalogue() {
    QFETCH(QString, code);
    QFETCH(QList<int>, ids);
    QFETCH(QStringList, texts);
    QTranslator catalogue;
    QVERIFY(catalogue.load(":/" + code + ".qm"));
    QVERIFY(!catalogue.isEmpty());
    QVERIFY(QCoreApplication::installTranslator(&catalogue));
    QStringList got;
    for (int id : ids) got << StrTable::LoadStr(id);
    QVERIFY(QCoreApplication::removeTranslator(&catalogue));
    QCOMPARE(got, texts);
    // Each of them says the number the caller fills in.
    QCOMPARE(StrTable::LoadStr(0).count("%1"), 1);
}

// The probe as a process: rows in a language, and a code with no catalogue
// (the help folder's "ger") refused, not shown in English as if it were one.
void TranslationsTest::probeTexts() {
    desktest::Bundle bundle;
    QVERIFY(bundle.ok);
    const desktest::Screen screen{72, 1};
    desktest::Run run = bundle.run(screen, {"text", "--lang", "deu", "150", "49", "182"});
    RUN_OK(run);
    const QStringList lines = run.out.split('\n');
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QString("Abbrechen"));
    QVERIFY(lines.at(1).contains("%1") && lines.at(1) != StrTable::LoadStr(49));
    QCOMPARE(lines.at(2), QString("Loftra Backup"));

    run = bundle.run(screen, {"text", "--lang", "ger", "150"});
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, QString());
    QVERIFY(run.err.contains("no catalogue for \"ger\""));

    run = bundle.run(screen, {"size", "1023999", "999", "1073741823999"});
    RUN_OK(run);
    QCOMPARE(run.out, QString("0.977 MB\n999 Bytes\n0.977 TB\n"));
}

// Catalogues the build must refuse, and two it takes; each a one-message
// source in the form the translators edit.
void TranslationsTest::buildCheck_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("translation");
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("fault");
    QTest::newRow("sound") << "%1 upgrade failed (error code: %2)." << "<translation>Fehler %2 bei %1.</translation>"
                           << "global" << "";
    QTest::newRow("no placeholder, none") << "Cancel" << "<translation>Abbrechen</translation>" << "global" << "";
    QTest::newRow("placeholder dropped") << "Backing up %1" << "<translation>Sicherung läuft</translation>" << "global"
                                         << "placeholders none";
    QTest::newRow("placeholder added") << "Cancel" << "<translation>Abbrechen %1</translation>" << "global"
                                       << "placeholders %1";
    QTest::newRow("placeholder renumbered") << "%1 / %2" << "<translation>%1 / %3</translation>" << "global"
                                            << "placeholders %1 %3";
    QTest::newRow("placeholder doubled") << "%1 changes" << "<translation>%1 %1 Änderungen</translation>" << "global"
                                         << "placeholders %1 %1";
    QTest::newRow("unfinished") << "Cancel" << "<translation type=\"unfinished\">Abbrechen</translation>" << "global"
                                << "translation is unfinished";
    QTest::newRow("empty") << "Cancel" << "<translation></translation>" << "global" << "translation is empty";
    QTest::newRow("missing") << "Cancel" << "" << "global" << "no translation";
    QTest::newRow("other context") << "Cancel" << "<translation>Abbrechen</translation>" << "main"
                                   << "context \"main\"";
}

void TranslationsTest::buildCheck() {
    QFETCH(QString, source);
    QFETCH(QString, translation);
    QFETCH(QString, context);
    QFETCH(QString, fault);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile ts(dir.filePath("xx.ts"));
    QVERIFY(ts.open(QIODevice::WriteOnly));
    ts.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"de_DE\">\n"
                            "<context>\n<name>%1</name>\n<message>\n<source>%2</source>\n%3\n</message>\n</context>\n</TS>\n")
                 .arg(context, source.toHtmlEscaped(), translation)
                 .toUtf8());
    ts.close();
    const QString script = QString::fromUtf8(loftra_test::SourceDir()) + "/ui-client/libui/translations/check-catalogue.py";
    const Ran ran = RunProgram(QString::fromUtf8(loftra_test::Python()), {script, ts.fileName()});
    if (fault.isEmpty()) {
        QVERIFY2(ran.status == 0 && ran.err.isEmpty(), qPrintable(ran.err));
    } else {
        QCOMPARE(ran.status, 1);
        QVERIFY2(ran.err.contains(fault) && ran.err.contains(ts.fileName()), qPrintable(ran.err));
    }
}

QTEST_MAIN(TranslationsTest)
#include "translations_qtest.moc"
