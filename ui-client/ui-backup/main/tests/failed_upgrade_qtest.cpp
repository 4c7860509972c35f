// The start's answer to a failed upgrade of the local data: the box and its
// answers, driven by clicks once its loop runs, and moving the broken data
// aside in a real temporary data folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <string>

#include "DPIinfo.h"
#include "Logger.h"
#include "desk_test.h"
#include "failed-upgrade.h"
#include "str-table.h"

Q_DECLARE_METATYPE(UpgradeFailureAnswer)
Q_DECLARE_METATYPE(FailedUpgradeOutcome)

namespace {

// Runs `act` on the update-failure box once it is up and waiting.
void WhenBoxShown(const std::function<void(QMessageBox*)>& act) {
    QTimer::singleShot(0, [act] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            QTest::qFail("no modal box", __FILE__, __LINE__);
            return;
        }
        act(box);
    });
}

// Answers the box once it is up: clicks the button named `click`, or, when
// that is empty, ends the box's loop without a click.
void AnswerBox(const QString& click) {
    WhenBoxShown([click](QMessageBox* box) {
        if (click.isEmpty()) {
            box->hide();
            return;
        }
        for (QPushButton* button : box->findChildren<QPushButton*>()) {
            if (button->text() == click) QTest::mouseClick(button, Qt::LeftButton);
        }
    });
}

// The box's two buttons, Continue then Exit, as its layout shows them.
QList<QPushButton*> ButtonsLeftToRight(QMessageBox* box) {
    QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
    std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    return buttons;
}

// A fixture file holds the bytes "bytes of " + its first place, so that
// where a file ends up shows which one it is.
QByteArray BytesOf(const QString& first_place) { return "bytes of " + first_place.toUtf8(); }

// Writes each file of `places` (relative to `root`) with its bytes.
bool WriteFixture(const QString& root, const QStringList& places) {
    for (const QString& place : places) {
        const QString path = root + "/" + place;
        QFile file(path);
        if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly) ||
            file.write(BytesOf(place)) != BytesOf(place).size()) {
            return false;
        }
    }
    return true;
}

// Every file and folder below `root` (folders with a trailing "/"), each
// file with its bytes; the chain made by MakeUnremovable is left out.
QMap<QString, QByteArray> Contents(const QString& root) {
    QMap<QString, QByteArray> found;
    const std::function<void(const QString&)> walk = [&](const QString& rel) {
        const QDir dir(root + "/" + rel);
        for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            const QString path = rel.isEmpty() ? entry.fileName() : rel + "/" + entry.fileName();
            if (entry.fileName() == "deep") continue;
            if (entry.isDir()) {
                found.insert(path + "/", QByteArray());
                walk(path);
            } else {
                QFile file(entry.filePath());
                found.insert(path, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable"));
            }
        }
    };
    walk(QString());
    return found;
}

// What Contents should find: each "place=first place" file with its bytes
// (a bare place is its own first place), each folder ("place/") and every
// folder above one.
QMap<QString, QByteArray> Expected(const QStringList& files) {
    QMap<QString, QByteArray> expected;
    for (const QString& file : files) {
        const QStringList parts = file.split('=');
        const QString place = parts[0];
        expected.insert(place, place.endsWith('/') ? QByteArray() : BytesOf(parts.value(1, place)));
        for (int slash = place.indexOf('/'); slash > 0; slash = place.indexOf('/', slash + 1))
            expected.insert(place.left(slash + 1), QByteArray());
    }
    return expected;
}

// A folder chain deeper than a path can name, below `folder`/deep: a tree
// removal by path stops in it, whoever runs it (permissions would not stop
// root). Made and removed through descriptors.
constexpr int kDeepLevels = 24;
const std::string kDeepName(200, 'd');

bool MakeUnremovable(const QString& folder) {
    if (!QDir().mkpath(folder + "/deep")) return false;
    int fd = open(QFile::encodeName(folder + "/deep").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0 && level < kDeepLevels; ++level) {
        const int next = mkdirat(fd, kDeepName.c_str(), 0700) == 0
                             ? openat(fd, kDeepName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                             : -1;
        close(fd);
        fd = next;
    }
    if (fd < 0) return false;
    close(fd);
    return true;
}

// Removes the chain below `fd` (which it closes).
void RemoveChain(int fd) {
    const int next = openat(fd, kDeepName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (next >= 0) {
        RemoveChain(next);
        unlinkat(fd, kDeepName.c_str(), AT_REMOVEDIR);
    }
    close(fd);
}

// Removes every chain MakeUnremovable left below `root`, so the temporary
// folder can go.
void RemoveUnremovable(const QString& root) {
    for (const QString& folder : {QStringLiteral("db/sys.sqlite.broken"), QStringLiteral("session.broken"),
                                  QStringLiteral("db/sys.sqlite"), QStringLiteral("session")}) {
        const int fd = open(QFile::encodeName(root + "/" + folder + "/deep").constData(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) RemoveChain(fd);
    }
}

struct Warning {
    QString title;
    QString text;
};

}  // namespace

class FailedUpgradeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { StrTable::InitStrTable(); }
    void init() { desktest::FailOnAnyWarning(); }

    void boxShowsTheFailure();
    void answers_data();
    void answers();
    void moveAside_data();
    void moveAside();
    void decision_data();
    void decision();
};

void FailedUpgradeTest::boxShowsTheFailure() {
    struct Shown {
        QWidget* parent = nullptr;
        QString title, text, sheet;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons, buttonSheets;
        QList<QMessageBox::ButtonRole> roles;
        QList<Qt::FocusPolicy> focus;
        QList<bool> flat;
    } shown;
    bool looked = false;
    // Looks, then ends the box, so that a wrong value fails the test instead
    // of leaving the box waiting.
    WhenBoxShown([&](QMessageBox* box) {
        looked = true;
        shown.parent = box->parentWidget();
        shown.title = box->windowTitle();
        shown.text = box->text();
        shown.icon = box->icon();
        shown.sheet = box->styleSheet();
        for (QPushButton* button : ButtonsLeftToRight(box)) {
            shown.buttons << button->text();
            shown.buttonSheets << button->styleSheet();
            shown.roles << box->buttonRole(button);
            shown.focus << button->focusPolicy();
            shown.flat << button->isFlat();
        }
        box->hide();
    });
    AskAfterFailedUpgrade();
    QVERIFY(looked);
    QCOMPARE(shown.parent, nullptr);
    QCOMPARE(shown.title, QStringLiteral("Loftra Backup"));
    QCOMPARE(shown.text, QStringLiteral("Failed to update Loftra database. Please restart or reinstall Loftra "
                                        "Backup to resume syncing."));
    QCOMPARE(shown.icon, QMessageBox::Warning);
    QCOMPARE(shown.sheet, QStringLiteral("QMessageBox { background-color: white; }"));
    QCOMPARE(shown.buttons, QStringList({"Continue", "Exit"}));
    const DPIinfo* info = DPIinfo::getInstance();
    QCOMPARE(shown.buttonSheets, QStringList({info->getScaledStyleSheet(info->getOrigStyleSheet(7, 4.0)),
                                              info->getScaledStyleSheet(info->getOrigStyleSheet(8, 4.0))}));
    QCOMPARE(shown.roles, QList<QMessageBox::ButtonRole>({QMessageBox::ActionRole, QMessageBox::ActionRole}));
    QCOMPARE(shown.focus, QList<Qt::FocusPolicy>({Qt::StrongFocus, Qt::StrongFocus}));
    QCOMPARE(shown.flat, QList<bool>({true, true}));
}

void FailedUpgradeTest::answers_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<UpgradeFailureAnswer>("answer");
    QTest::newRow("Continue clicked") << "Continue" << UpgradeFailureAnswer::kContinue;
    QTest::newRow("Exit clicked") << "Exit" << UpgradeFailureAnswer::kExit;
    // The loop ended from outside, no button clicked.
    QTest::newRow("ended unanswered") << "" << UpgradeFailureAnswer::kNoButton;
}

void FailedUpgradeTest::answers() {
    QFETCH(QString, action);
    QFETCH(UpgradeFailureAnswer, answer);
    AnswerBox(action);
    QCOMPARE(AskAfterFailedUpgrade(), answer);
}

void FailedUpgradeTest::moveAside_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("unremovable");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("after");
    const QStringList data{"db/sys.sqlite",         "db/sys.sqlite-journal", "db/sys.sqlite-wal",
                           "db/sys.sqlite-shm",     "db/history.sqlite",     "session/7/event.db",
                           "session/7/event.db-wal", "session/filter.db"};
    const QStringList aside{"db/sys.sqlite.broken=db/sys.sqlite",
                            "db/sys.sqlite.broken-journal=db/sys.sqlite-journal",
                            "db/sys.sqlite.broken-wal=db/sys.sqlite-wal",
                            "db/sys.sqlite.broken-shm=db/sys.sqlite-shm",
                            "db/history.sqlite",
                            "session.broken/7/event.db=session/7/event.db",
                            "session.broken/7/event.db-wal=session/7/event.db-wal",
                            "session.broken/filter.db=session/filter.db"};
    QTest::newRow("both moved") << data << "" << 0 << aside;
    // A legacy upgrade that failed made no settings database.
    QTest::newRow("no settings database")
        << QStringList{"db/history.sqlite", "session/7/event.db"} << "" << 0
        << QStringList{"db/history.sqlite", "session.broken/7/event.db=session/7/event.db"};
    QTest::newRow("nothing there") << QStringList{"db/history.sqlite"} << "" << 0
                                   << QStringList{"db/history.sqlite"};
    // Only the newest broken copy is kept; an old log beside it would be
    // read into the new copy.
    QTest::newRow("older copies replaced")
        << QStringList{"db/sys.sqlite",         "session/7/event.db",       "db/sys.sqlite.broken",
                       "db/sys.sqlite.broken-wal", "session.broken/3/event.db", "db/history.sqlite"}
        << "" << 0
        << QStringList{"db/sys.sqlite.broken=db/sys.sqlite", "session.broken/7/event.db=session/7/event.db",
                       "db/history.sqlite"};
    // Failures: everything where it was, with its bytes.
    QTest::newRow("old database copy stays") << data << "db/sys.sqlite.broken" << -1
                                             << (QStringList(data) << "db/sys.sqlite.broken/");
    QTest::newRow("old session copy stays, database moved back")
        << data << "session.broken" << -1 << (QStringList(data) << "session.broken/");
}

void FailedUpgradeTest::moveAside() {
    QFETCH(QStringList, before);
    QFETCH(QString, unremovable);
    QFETCH(int, result);
    QFETCH(QStringList, after);
    QTemporaryDir data;
    QVERIFY(data.isValid());
    QVERIFY(QDir(data.path()).mkdir("db"));
    QVERIFY(WriteFixture(data.path(), before));
    if (!unremovable.isEmpty()) QVERIFY(MakeUnremovable(data.filePath(unremovable)));
    QMap<QString, QByteArray> expected = Expected(after);
    expected.insert("db/", QByteArray());

    QList<Warning> warnings;
    const int moved = MoveBrokenDataAside(data.path(), [&](const QString& title, const QString& text) {
        warnings << Warning{title, text};
    });
    const QMap<QString, QByteArray> found = Contents(data.path());
    RemoveUnremovable(data.path());

    QCOMPARE(moved, result);
    QCOMPARE(found, expected);
    if (result == 0) {
        QVERIFY(warnings.isEmpty());
    } else {
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings[0].title, QStringLiteral("Loftra Backup"));
        QVERIFY2(warnings[0].text.startsWith("An error occurred (error code: -3)."), qPrintable(warnings[0].text));
    }
}

void FailedUpgradeTest::decision_data() {
    QTest::addColumn<QString>("click");
    QTest::addColumn<bool>("unremovable");
    QTest::addColumn<FailedUpgradeOutcome>("outcome");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<QStringList>("lines");
    // Each line: its level, a space, its message.
    const QString failed = "[ERROR] ###### Update Failed. ######";
    const QString goOn = "[INFO] ###### User click continue btn bkp system DB and session folder. ######";
    QTest::newRow("Continue, data moved") << "Continue" << false << FailedUpgradeOutcome::kGoOn << true
                                          << QStringList{failed, goOn};
    QTest::newRow("Continue, data cannot be moved")
        << "Continue" << true << FailedUpgradeOutcome::kTerminate << false
        << QStringList{failed, goOn, "[ERROR] Failed to backup broken data."};
    QTest::newRow("Exit") << "Exit" << false << FailedUpgradeOutcome::kTerminate << false
                          << QStringList{failed, "[INFO] ###### User click exit btn, terminate loftra process. ######"};
    QTest::newRow("no answer") << "" << false << FailedUpgradeOutcome::kGoOn << false << QStringList{failed};
}

// The start's decision, with the real box clicked and a real data folder;
// the log shows the road taken.
void FailedUpgradeTest::decision() {
    QFETCH(QString, click);
    QFETCH(bool, unremovable);
    QFETCH(FailedUpgradeOutcome, outcome);
    QFETCH(bool, moved);
    QFETCH(QStringList, lines);
    QTemporaryDir data;
    QVERIFY(data.isValid());
    const QStringList fixture{"db/sys.sqlite", "session/7/event.db"};
    QVERIFY(WriteFixture(data.path(), fixture));
    if (unremovable) QVERIFY(MakeUnremovable(data.filePath("session.broken")));
    QTemporaryDir logs;
    QVERIFY(logs.isValid());
    QFile levels(logs.filePath("levels"));
    QVERIFY(levels.open(QIODevice::WriteOnly));
    levels.write("ui_mgr_debug=7\n");
    levels.close();
    QCOMPARE(Logger::Initialize(Logger::TYPE_FILE, ustring(logs.filePath("desk.log").toUtf8().constData()),
                                ustring(levels.fileName().toUtf8().constData()), 0),
             0);

    AnswerBox(click);
    int warnings = 0;
    const FailedUpgradeOutcome decided =
        DecideAfterFailedUpgrade(data.path(), [&](const QString&, const QString&) { ++warnings; });
    Logger::Destroy();
    const QMap<QString, QByteArray> found = Contents(data.path());
    RemoveUnremovable(data.path());

    QCOMPARE(decided, outcome);
    QStringList after = fixture;
    if (moved) {
        after = QStringList{"db/sys.sqlite.broken=db/sys.sqlite", "session.broken/7/event.db=session/7/event.db"};
    }
    if (unremovable) after << "session.broken/";
    QCOMPARE(found, Expected(after));
    QCOMPARE(warnings, unremovable ? 1 : 0);
    QFile log(logs.filePath("desk.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    qsizetype at = 0;
    for (const QString& line : lines) {
        const qsizetype space = line.indexOf(' ');
        const QRegularExpression logged(QRegularExpression::escape(line.left(space)) + " \\S+\\(\\d+\\): " +
                                        QRegularExpression::escape(line.mid(space + 1)) + "\n");
        const QRegularExpressionMatch match = logged.match(text, at);
        QVERIFY2(match.hasMatch(), qPrintable(line + " not in order in\n" + text));
        at = match.capturedEnd();
    }
    QCOMPARE(text.count("User click"), lines.filter("User click").size());
}

QTEST_MAIN(FailedUpgradeTest)
#include "failed_upgrade_qtest.moc"
