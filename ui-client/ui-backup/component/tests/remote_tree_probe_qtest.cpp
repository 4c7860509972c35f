// The server folder tree's global filter as a process sees it: the probe,
// run from a bundle of its own under strace, reads conf/filter for servers
// before build 4150 and conf/filter-v4150 from it on, anew at each name, and
// lets every name pass, saying so in the log, when the file is missing.
#include <QFile>
#include <QtTest>

#include "desk_probe.h"
#include "desk_test.h"

using desktest::Bundle;
using desktest::Run;
using desktest::Screen;

namespace {

const Screen kScreen{72, 1};

// The filter files the traced run opened, by file name.
QStringList FiltersOpened(const QString& trace) {
    QFile file(trace);
    QStringList names;
    if (!file.open(QIODevice::ReadOnly)) return names;
    const QRegularExpression opened(QStringLiteral("openat\\([^\"]*\"([^\"]*/Resources/conf/(filter[^\"]*))\""));
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        const QRegularExpressionMatch m = opened.match(line);
        if (m.hasMatch() && !line.contains("ENOENT")) names << m.captured(2);
    }
    return names;
}

}  // namespace

class RemoteTreeProbeTest : public QObject {
    Q_OBJECT

private slots:
    void init() { desktest::FailOnAnyWarning(); }

    void filterFileFollowsServerBuild_data();
    void filterFileFollowsServerBuild();
    void missingFilterRefusesNothing();
};

void RemoteTreeProbeTest::filterFileFollowsServerBuild_data() {
    QTest::addColumn<QString>("build");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("file");
    QTest::newRow("4149 black name") << "4149" << ".DS_Store" << "refused" << "filter";
    QTest::newRow("4149 plain name") << "4149" << "Trip 2014" << "passes" << "filter";
    QTest::newRow("4150 black name") << "4150" << ".Trashes" << "refused" << "filter-v4150";
    QTest::newRow("4350 plain name") << "4350" << "Trip 2014" << "passes" << "filter-v4150";
}

void RemoteTreeProbeTest::filterFileFollowsServerBuild() {
    QFETCH(QString, build);
    QFETCH(QString, name);
    QFETCH(QString, verdict);
    QFETCH(QString, file);
    Bundle bundle;
    QVERIFY(bundle.ok);
    const QString trace = bundle.root() + "/trace";
    const Run run = bundle.run(kScreen, {"remotefilter", build, name}, trace);
    RUN_OK(run);
    QCOMPARE(run.out, verdict + "\n");
    QCOMPARE(FiltersOpened(trace), QStringList{file});
}

void RemoteTreeProbeTest::missingFilterRefusesNothing() {
    Bundle bundle(Bundle::Copied);
    QVERIFY(bundle.ok);
    QVERIFY(QFile::remove(bundle.root() + "/Loftra.app/Contents/Resources/conf/filter"));
    const Run old = bundle.run(kScreen, {"remotefilter", "4100", ".DS_Store"});
    QCOMPARE(old.status, 0);
    QCOMPARE(old.out, QStringLiteral("passes\n"));
    // Said in the log, under the tree's component, and nothing else.
    QCOMPARE(old.err.count('\n'), 1);
    QVERIFY2(old.err.contains("[ERROR] remote-tree-helper.cpp(") && old.err.contains("Failed to Load Global Filter."),
             qPrintable(old.err));
    // The other file is still there for newer servers.
    const Run current = bundle.run(kScreen, {"remotefilter", "4150", ".DS_Store"});
    RUN_OK(current);
    QCOMPARE(current.out, QStringLiteral("refused\n"));
}

QTEST_MAIN(RemoteTreeProbeTest)
#include "remote_tree_probe_qtest.moc"
