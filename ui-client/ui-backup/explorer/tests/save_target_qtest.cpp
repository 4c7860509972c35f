// Where the save dialogs of the explorer and the version dialog start: the
// item's folder on this disk, the folder last saved into, or home, in the
// order each dialog asks for.
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "desk_test.h"
#include "save-target.h"

class SaveTargetTest : public QObject {
    Q_OBJECT

private slots:
    void init() { desktest::FailOnAnyWarning(); }
    void startFolder_data();
    void startFolder();
};

// Columns name folders of a fixture: "item" (exists), "saved" (exists),
// "gone" (does not), "/" and "" (none), "home".
void SaveTargetTest::startFolder_data() {
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("lastSaved");
    QTest::addColumn<bool>("locationFirst");
    QTest::addColumn<QString>("expected");
    QTest::newRow("version dialog: the last folder first") << "item" << "saved" << false << "saved";
    QTest::newRow("version dialog: the item's without one") << "item" << "" << false << "item";
    QTest::newRow("explorer: the item's folder first") << "item" << "saved" << true << "item";
    QTest::newRow("explorer: item gone, the last folder") << "gone" << "saved" << true << "saved";
    QTest::newRow("last folder gone, the item's") << "item" << "gone" << false << "item";
    QTest::newRow("the root is no place to save") << "/" << "" << true << "home";
    QTest::newRow("nothing known") << "" << "" << true << "home";
}

void SaveTargetTest::startFolder() {
    QFETCH(QString, location);
    QFETCH(QString, lastSaved);
    QFETCH(bool, locationFirst);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath("item") && QDir(dir.path()).mkpath("saved"));
    const auto place = [&dir](const QString& name) {
        if (name.isEmpty() || name == "/") return name;
        if (name == "home") return QDir::homePath();
        return dir.filePath(name);
    };
    // What was saved last lives in that folder; a file in a folder that is
    // gone leaves nothing usable.
    RememberSaveFolder(lastSaved.isEmpty() ? QString() : place(lastSaved) + "/a.txt");
    QCOMPARE(SaveStartFolder(place(location), locationFirst), place(expected));
}

QTEST_MAIN(SaveTargetTest)
#include "save_target_qtest.moc"
