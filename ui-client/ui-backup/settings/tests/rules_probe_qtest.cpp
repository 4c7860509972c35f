// The backup rules window as a user drives it, through the probe over a data
// root of its own: the user filter it writes (read back by the filter's own
// loader), the rules it does not show kept through a save, a deleted rule
// that stays deleted across a hide and show, a write that fails (warned,
// nothing stored, nothing announced; the sqlite3 shell reads the option),
// the editor's validator against grep -xE, and a decomposed name stored
// composed as uconv composes it.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include "BlackList2.h"
#include "desk_probe.h"
#include "desk_test.h"
#include "test_paths.h"

namespace {

const desktest::Screen kScreen{72, 1};

QStringList Lines(const QString& text) { return text.split('\n', Qt::SkipEmptyParts); }

bool WriteText(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

QString Sqlite(const QString& db, const QString& sql) {
    QProcess p;
    p.start("sqlite3", {"-cmd", ".timeout 10000", db, sql});
    if (!p.waitForFinished(30000)) return "sqlite3 did not end";
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString KeepRemoveStored(const desktest::Bundle& b) {
    return Sqlite(b.root() + "/data/db/sys.sqlite",
                  "select value from system_table where key = 'ignore_local_remove';");
}

QStringList Items(const value_type_string_set& set) {
    QStringList items;
    for (uint32_t i = 0; i < set.count; ++i) items << QString::fromUtf8(set.items[i]);
    return items;
}

// A filter file as its loader reads it: "section.key=a|b" per set and the
// numbers, in a fixed order; "<unreadable>" when it does not load.
QStringList Rules(const QString& path) {
    BlackList2 filter;
    if (filter.Load(ustring(path.toUtf8().constData())) != 0) return {"<unreadable>"};
    const Filter* f = filter.GetFilter();
    filter.ReturnFilter();
    auto text = [](const char* s) { return s == nullptr ? QString() : QString::fromUtf8(s); };
    return {
        QString("version=%1.%2").arg(f->version.major).arg(f->version.minor),
        "Common.black_char=" + text(f->common.black_char),
        "Common.black_name=" + Items(f->common.black_name).join('|'),
        "Common.black_prefix=" + Items(f->common.black_prefix).join('|'),
        "Common.black_suffix=" + Items(f->common.black_suffix).join('|'),
        "Common.black_dir_prefix=" + Items(f->common.black_dir_prefix).join('|'),
        QString("Common.max_length=%1 max_path=%2").arg(f->common.max_length).arg(f->common.max_path),
        "File.black_char=" + text(f->file.black_char),
        "File.black_name=" + Items(f->file.black_name).join('|'),
        "File.black_ext=" + Items(f->file.black_ext).join('|'),
        "File.black_prefix=" + Items(f->file.black_prefix).join('|'),
        "File.black_suffix=" + Items(f->file.black_suffix).join('|'),
        "File.black_glob=" + Items(f->file.black_glob).join('|'),
        QString("File.max_size=%1").arg(f->file.max_size),
        "Directory.black_name=" + Items(f->directory.black_name).join('|'),
        "EA.black_ea_name=" + Items(f->ea.black_ea_name).join('|'),
    };
}

const QByteArray kDefaultWithoutFileRules =
    "[Version]\nmajor = 1\nminor = 0\n\n[Common]\nblack_name = \"default-common\"\n";

// Every kind of rule the page does not show, beside one extension and a
// size of 1.5 MB.
const QByteArray kUserFilter =
    "[Version]\nmajor = 1\nminor = 0\n\n"
    "[Common]\nblack_char = \":\"\nblack_name = \"common-name\"\nblack_prefix = \".\", \"..\", \"~$\"\n"
    "black_suffix = \".part\"\nblack_dir_prefix = \"/Private\"\nmax_length = 200\nmax_path = 4096\n\n"
    "[File]\nblack_char = \"|\"\nblack_ext = \"iso\"\nmax_size = 1572864\n\n"
    "[Directory]\nblack_name = \"node_modules\"\n\n"
    "[EA]\nblack_ea_name = \"com.example.tag\"\n";

}  // namespace

class RulesProbeTest : public QObject {
    Q_OBJECT

private slots:
    void init() { desktest::FailOnAnyWarning(); }

    void addsSavesAndKeepsWhatItDoesNotShow();
    void validatorAgreesWithGrep();
};

// One data root through its life: the first save over a default filter
// without File rules, a delete that survives a hide and show, a decomposed
// name, a user filter full of rules the page does not show, and a user
// filter path that cannot be written.
void RulesProbeTest::addsSavesAndKeepsWhatItDoesNotShow() {
    desktest::Bundle b(desktest::Bundle::Copied);
    QVERIFY(b.ok);
    const QString resources = b.root() + "/Loftra.app/Contents/Resources/conf/blacklist.filter";
    QVERIFY(QFile::remove(resources));
    QVERIFY(WriteText(resources, kDefaultWithoutFileRules));
    const QString user = b.root() + "/data/blacklist.filter";

    // The first save: the user filter made from the default's rules and the
    // page's.
    const QList<desktest::Run> first = b.runBatch(
        kScreen, {{"rules", "--add", "*.iso", "--add", "Thumbs.db", "--add", "tmp*", "--add", "*~", "--add", "*a*",
                   "--add", "*", "--size", "10240000", "--dot", "0", "--keep-remove", "0", "--apply"}});
    QCOMPARE(first.size(), 1);
    QVERIFY2(first[0].status == 0, qPrintable(first[0].err));
    const QString all = "table=*|*.iso|*a*|*~|Thumbs.db|tmp*";
    QCOMPARE(Lines(first[0].out),
             (QStringList{"table=", "table=*.iso", "table=*.iso|Thumbs.db", "table=*.iso|Thumbs.db|tmp*",
                          "table=*.iso|*~|Thumbs.db|tmp*", "table=*.iso|*a*|*~|Thumbs.db|tmp*", all, all, all, all,
                          "bus sigSyncRuleChanged()", all, "size=10240000 dot=0 keep-remove=0"}));
    QCOMPARE(Rules(user), (QStringList{"version=1.1", "Common.black_char=", "Common.black_name=default-common",
                                       "Common.black_prefix=.", "Common.black_suffix=", "Common.black_dir_prefix=",
                                       "Common.max_length=0 max_path=0", "File.black_char=",
                                       "File.black_name=Thumbs.db", "File.black_ext=", "File.black_prefix=tmp",
                                       "File.black_suffix=.iso|~", "File.black_glob=*|*a*",
                                       "File.max_size=10737418240000", "Directory.black_name=",
                                       "EA.black_ea_name="}));
    QCOMPARE(KeepRemoveStored(b), "0");

    // A deleted rule stays deleted when the window is hidden and shown
    // again, and Apply leaves it out. A name typed decomposed is listed and
    // stored composed, as uconv composes it.
    const QString decomposed = QString::fromUtf8("Cafe\xcc\x81.txt");
    QProcess uconv;
    uconv.start("uconv", {"-f", "utf-8", "-t", "utf-8", "-x", "any-nfc"});
    uconv.write(decomposed.toUtf8());
    uconv.closeWriteChannel();
    QVERIFY(uconv.waitForFinished(30000));
    const QString composed = QString::fromUtf8(uconv.readAllStandardOutput());
    QCOMPARE(composed, QString::fromUtf8("Caf\xc3\xa9.txt"));
    const QList<desktest::Run> second = b.runBatch(kScreen, {
        {"rules", "--delete", "Thumbs.db", "--hide-show", "--apply"},
        {"rules", "--add", decomposed, "--add", composed, "--apply"},
    });
    QCOMPARE(second.size(), 2);
    for (const desktest::Run& r : second) QVERIFY2(r.status == 0, qPrintable(r.err));
    const QString kept = "table=*|*.iso|*a*|*~|tmp*";
    QCOMPARE(Lines(second[0].out), (QStringList{all, kept, kept, "bus sigSyncRuleChanged()", kept,
                                                "size=10240000 dot=0 keep-remove=0"}));
    const QString with_name = "table=*|*.iso|*a*|*~|" + composed + "|tmp*";
    QCOMPARE(Lines(second[1].out), (QStringList{kept, with_name, with_name, "bus sigSyncRuleChanged()", with_name,
                                                "size=10240000 dot=0 keep-remove=0"}));
    QVERIFY(Rules(user).contains("File.black_name=" + composed));

    // Rules the page does not show stay; the extension comes back as a
    // suffix, the size as whole MB.
    QVERIFY(QFile::remove(user));
    QVERIFY(WriteText(user, kUserFilter));
    const QList<desktest::Run> third = b.runBatch(kScreen, {{"rules", "--keep-remove", "1", "--apply"}});
    QCOMPARE(third.size(), 1);
    QVERIFY2(third[0].status == 0, qPrintable(third[0].err));
    QCOMPARE(Lines(third[0].out), (QStringList{"table=*.iso", "table=*.iso", "bus sigSyncRuleChanged()",
                                               "table=*.iso", "size=1 dot=0 keep-remove=1"}));
    QCOMPARE(Rules(user),
             (QStringList{"version=1.1", "Common.black_char=:", "Common.black_name=common-name",
                          "Common.black_prefix=..|~$|.", "Common.black_suffix=.part",
                          "Common.black_dir_prefix=/Private", "Common.max_length=200 max_path=4096",
                          "File.black_char=|", "File.black_name=", "File.black_ext=", "File.black_prefix=",
                          "File.black_suffix=.iso", "File.black_glob=", "File.max_size=1048576",
                          "Directory.black_name=node_modules", "EA.black_ea_name=com.example.tag"}));
    QCOMPARE(KeepRemoveStored(b), "1");

    // The user filter's path taken by a folder: the write fails, a warning
    // shows, the option is not stored and nothing is announced.
    QVERIFY(QFile::remove(user));
    QVERIFY(QDir().mkdir(user));
    const QList<desktest::Run> fourth =
        b.runBatch(kScreen, {{"rules", "--add", "x", "--keep-remove", "0", "--apply"}});
    QCOMPARE(fourth.size(), 1);
    QVERIFY2(fourth[0].status == 0, qPrintable(fourth[0].err));
    QCOMPARE(Lines(fourth[0].out),
             (QStringList{"table=", "table=x", "table=x", "shown: Database error occurs, please try again.", "table=x",
                          "size=0 dot=1 keep-remove=0"}));
    QVERIFY2(fourth[0].err.contains("Failed to prepare new filter file"), qPrintable(fourth[0].err));
    QCOMPARE(KeepRemoveStored(b), "1");
    QVERIFY(QFileInfo(user).isDir());
}

// The editor accepts a text exactly when grep -xE accepts it with the same
// expression.
void RulesProbeTest::validatorAgreesWithGrep() {
    const QStringList texts{"a*b",  "**a",        "a:b",  "*",     "a b",     "x?",   "*.iso*", "Loftra.exe",
                            "*a",   "a*",         "a/b",  "a\\b",  "a\"b",    "a<b",  "a|b",    "*.",
                            "*a**", QString::fromUtf8("Caf\xc3\xa9")};
    QStringList request{"rule-valid"};
    request += texts;
    desktest::Bundle b;
    QVERIFY(b.ok);
    const QList<desktest::Run> runs = b.runBatch(kScreen, {request});
    QCOMPARE(runs.size(), 1);
    QVERIFY2(runs[0].status == 0, qPrintable(runs[0].err));
    const QStringList lines = Lines(runs[0].out);
    QCOMPARE(lines.size(), texts.size());
    for (int i = 0; i < texts.size(); ++i) {
        QProcess grep;
        grep.start("grep", {"-xqE", R"(\*?[^*:?"<>|\\/]+\*?)"});
        grep.write(texts[i].toUtf8() + '\n');
        grep.closeWriteChannel();
        QVERIFY(grep.waitForFinished(30000));
        const bool accepted = grep.exitCode() == 0;
        QVERIFY(lines[i].startsWith(texts[i] + " "));
        QVERIFY2(lines[i].endsWith(" acceptable") == accepted, qPrintable(lines[i]));
    }
    // A lone "*" is on its way to a rule, not refused: it can be typed.
    QVERIFY(lines.contains("* intermediate"));
    QVERIFY(lines.contains("a:b invalid"));
}

QTEST_MAIN(RulesProbeTest)
#include "rules_probe_qtest.moc"
