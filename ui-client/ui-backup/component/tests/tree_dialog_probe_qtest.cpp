// The folder-tree dialog's free functions as a process sees them: the
// probe, run from a bundle of its own, prints the path split, the home
// display, the next new-folder name, the trimmed name, an error code's text
// (from the string table the probe loaded) and the computer-name field's
// verdict; a malformed command line ends with the usage and status 2.
#include <QTest>

#include "desk_probe.h"
#include "desk_test.h"
#include "str-table.h"

using desktest::Bundle;
using desktest::Run;
using desktest::Screen;

class TreeDialogProbeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { StrTable::InitStrTable(); }
    void init() { desktest::FailOnAnyWarning(); }

    void printsWhatTheFunctionsGive_data();
    void printsWhatTheFunctionsGive();
    void badCommandLines_data();
    void badCommandLines();
};

void TreeDialogProbeTest::printsWhatTheFunctionsGive_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("out");
    QTest::addRow("split share and path") << QStringList{"treesplit", "photo/2014/trip"} << "photo|/2014/trip";
    QTest::addRow("split share only") << QStringList{"treesplit", "photo"} << "photo|/";
    QTest::addRow("split leading slash") << QStringList{"treesplit", "/photo/a"} << "|/photo/a";
    QTest::addRow("split empty") << QStringList{"treesplit", ""} << "|";
    QTest::addRow("home") << QStringList{"treehome", "home", "/docs"} << "/home/Loftra/docs";
    QTest::addRow("Home") << QStringList{"treehome", "Home", "/docs"} << "/Home/docs";
    QTest::addRow("name none") << QStringList{"treename"} << "Loftra";
    QTest::addRow("name case ignored") << QStringList{"treename", "Loftra", "LOFTRA1"} << "Loftra2";
    QTest::addRow("name first gap") << QStringList{"treename", "Loftra", "Loftra2"} << "Loftra1";
    QTest::addRow("trim run") << QStringList{"treetrim", " a. b. . "} << "| a. b|";
    QTest::addRow("trim all") << QStringList{"treetrim", ". ."} << "||";
    QTest::addRow("error -3") << QStringList{"treeerror", "-3"} << StrTable::LoadStr(0).arg(-3);
    QTest::addRow("error -41") << QStringList{"treeerror", "-41"} << StrTable::LoadStr(232);
    QTest::addRow("error 1") << QStringList{"treeerror", "1"} << StrTable::LoadStr(154);
    QTest::addRow("error -40") << QStringList{"treeerror", "-40"} << StrTable::LoadStr(37);
    QTest::addRow("pc name plain") << QStringList{"pcname", "office mac."} << "acceptable";
    QTest::addRow("pc name leading dot") << QStringList{"pcname", ".mac"} << "invalid";
    QTest::addRow("pc name colon") << QStringList{"pcname", "a:b"} << "invalid";
    QTest::addRow("pc name empty") << QStringList{"pcname", ""} << "intermediate";
}

void TreeDialogProbeTest::printsWhatTheFunctionsGive() {
    QFETCH(QStringList, args);
    QFETCH(QString, out);
    Bundle bundle;
    QVERIFY(bundle.ok);
    const Run run = bundle.run(Screen{72, 1}, args);
    RUN_OK(run);
    QCOMPARE(run.out, out + "\n");
}

void TreeDialogProbeTest::badCommandLines_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addRow("code not a number") << QStringList{"treeerror", "x"};
    QTest::addRow("split without path") << QStringList{"treesplit"};
    QTest::addRow("home without path") << QStringList{"treehome", "home"};
    QTest::addRow("pc name twice") << QStringList{"pcname", "a", "b"};
}

void TreeDialogProbeTest::badCommandLines() {
    QFETCH(QStringList, args);
    Bundle bundle;
    QVERIFY(bundle.ok);
    const Run run = bundle.run(Screen{72, 1}, args);
    QCOMPARE(run.status, 2);
    QVERIFY(run.out.isEmpty());
    QVERIFY(run.err.startsWith("usage: "));
}

QTEST_MAIN(TreeDialogProbeTest)
#include "tree_dialog_probe_qtest.moc"
