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

private:
    desktest::Batched answers;
    desktest::Batched refused;
};

void TreeDialogProbeTest::printsWhatTheFunctionsGive_data() {
    QTest::addColumn<QString>("out");
    const auto row = [this](const char* name, const QStringList& args) -> QTestData& {
        answers.add(name, Screen{72, 1}, args);
        return QTest::newRow(name);
    };
    row("split share and path", QStringList{"treesplit", "photo/2014/trip"}) << "photo|/2014/trip";
    row("split share only", QStringList{"treesplit", "photo"}) << "photo|/";
    row("split leading slash", QStringList{"treesplit", "/photo/a"}) << "|/photo/a";
    row("split empty", QStringList{"treesplit", ""}) << "|";
    row("home", QStringList{"treehome", "home", "/docs"}) << "/home/Loftra/docs";
    row("Home", QStringList{"treehome", "Home", "/docs"}) << "/Home/docs";
    row("name none", QStringList{"treename"}) << "Loftra";
    row("name case ignored", QStringList{"treename", "Loftra", "LOFTRA1"}) << "Loftra2";
    row("name first gap", QStringList{"treename", "Loftra", "Loftra2"}) << "Loftra1";
    row("trim run", QStringList{"treetrim", " a. b. . "}) << "| a. b|";
    row("trim all", QStringList{"treetrim", ". ."}) << "||";
    row("error -3", QStringList{"treeerror", "-3"}) << StrTable::LoadStr(0).arg(-3);
    row("error -41", QStringList{"treeerror", "-41"}) << StrTable::LoadStr(232);
    row("error 1", QStringList{"treeerror", "1"}) << StrTable::LoadStr(154);
    row("error -40", QStringList{"treeerror", "-40"}) << StrTable::LoadStr(37);
    row("pc name plain", QStringList{"pcname", "office mac."}) << "acceptable";
    row("pc name leading dot", QStringList{"pcname", ".mac"}) << "invalid";
    row("pc name colon", QStringList{"pcname", "a:b"}) << "invalid";
    row("pc name empty", QStringList{"pcname", ""}) << "intermediate";
}

// The rows share one start of the probe.
void TreeDialogProbeTest::printsWhatTheFunctionsGive() {
    QFETCH(QString, out);
    const Run run = answers.result(QTest::currentDataTag());
    RUN_OK(run);
    QCOMPARE(run.out, out + "\n");
}

void TreeDialogProbeTest::badCommandLines_data() {
    QTest::addColumn<QStringList>("args");
    const auto row = [this](const char* name, const QStringList& args) {
        refused.add(name, Screen{72, 1}, args);
        QTest::newRow(name) << args;
    };
    row("code not a number", QStringList{"treeerror", "x"});
    row("split without path", QStringList{"treesplit"});
    row("home without path", QStringList{"treehome", "home"});
    row("pc name twice", QStringList{"pcname", "a", "b"});
}

// The rows share one start of the probe.
void TreeDialogProbeTest::badCommandLines() {
    QFETCH(QStringList, args);
    const Run run = refused.result(QTest::currentDataTag());
    QCOMPARE(run.status, 2);
    QVERIFY2(run.out.isEmpty(), qPrintable(args.join(' ') + ": " + run.out));
    QVERIFY2(run.err.startsWith("usage: "), qPrintable(args.join(' ') + ": " + run.err));
}

QTEST_MAIN(TreeDialogProbeTest)
#include "tree_dialog_probe_qtest.moc"
