// The package extractor against archives bsdtar makes: progress once per
// entry, every format the package may come in, and the archives that try to
// leave the destination or that hold nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "desk_test.h"
#include "extractor.h"
#include "notify-adapter.h"
#include "str-table.h"

namespace {

// Makes missing parent folders first, so a test can name a deep path directly; if that fails, the
// open fails and gives false.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

// bsdtar with `args`; true when it ended with 0.
bool Bsdtar(const QStringList& args, const QString& input = QString()) {
    QProcess p;
    p.start(QStringLiteral("bsdtar"), args);
    if (!input.isNull()) p.write(input.toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("bsdtar %s: %s", qPrintable(args.join(' ')), p.readAllStandardError().constData());
        return false;
    }
    return true;
}

int Extract(const QString& archive, const QString& dest) {
    Extractor e;
    e.archive_file = ustring(archive.toUtf8().constData());
    e.dest_folder = ustring(dest.toUtf8().constData());
    return e.Extract();
}

// The tree below `root` as "path:type:content" lines, sorted.
QStringList Tree(const QString& root) {
    QStringList out;
    QDir dir(root);
    // QDir::System keeps links with a missing target in the list; without it they would drop out
    // of the comparison unnoticed.
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo& i : entries) {
        const QString rel = QDir(root).relativeFilePath(i.filePath());
        // Links are told apart first because isDir follows them: a link to a folder would
        // otherwise be listed as that folder's content.
        if (i.isSymLink()) {
            char target[4096];
            // Takes the raw target text, so a relative link has to come back relative. readlink
            // adds no terminating NUL, hence the explicit length; a failure gives an empty target.
            const ssize_t n = ::readlink(QFile::encodeName(i.filePath()).constData(), target, sizeof target);
            out << rel + ":link:" + QString::fromUtf8(target, n < 0 ? 0 : int(n));
        } else if (i.isDir()) {
            out << rel + ":dir";
            // The inner call names its lines from the subfolder, so the prefix is put back on the
            // way up: a:file:a below Contents becomes Contents/a:file:a.
            for (const QString& sub : Tree(i.filePath())) out << rel + "/" + sub;
        } else {
            QFile f(i.filePath());
            f.open(QIODevice::ReadOnly);
            out << rel + ":file:" + QString::fromUtf8(f.readAll());
        }
    }
    // Folder order is not kept: '/' sorts before ':', so Contents/a:file:a comes ahead of
    // Contents:dir. Expected lists must be sorted the same way before they are compared.
    out.sort();
    return out;
}

enum class Fixture { kLinkThenFileThrough, kDotDot, kAbsolute, kHardLink, kEmpty, kMissing };

}  // namespace

// Lets QTest carry the enum in a data column, which stores its values as QVariant. The macro
// specialises a Qt template, so it must stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Fixture)

class ExtractorTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { StrTable::InitStrTable(); }
    void init() { desktest::FailOnAnyWarning(); }
    void progressOncePerEntry();
    void formats_data();
    void formats();
    void hostileAndEmpty_data();
    void hostileAndEmpty();
};

// Archives one folder with two files, which makes three entries: Contents, a and b. The folder
// counts as an entry too.
void ExtractorTest::progressOncePerEntry() {
    QTemporaryDir t;
    QVERIFY(WriteFile(t.filePath("src/Contents/a"), "a"));
    QVERIFY(WriteFile(t.filePath("src/Contents/b"), "b"));
    QVERIFY(Bsdtar({"-cJf", t.filePath("p.tar.xz"), "-C", t.filePath("src"), "Contents"}));
    QVERIFY(QDir().mkpath(t.filePath("dest")));

    // The spies are attached before the extraction and read right after it with no event loop in
    // between, so the reports have to be emitted before Extract returns.
    QSignalSpy progress(Notify_Adapter::GetInstance(), &Notify_Adapter::sigUpdateProgress);
    QSignalSpy text(Notify_Adapter::GetInstance(), &Notify_Adapter::sigUpdateDialogText);
    QCOMPARE(Extract(t.filePath("p.tar.xz"), t.filePath("dest")), 0);
    QCOMPARE(progress.count(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(progress.at(i).at(0).toInt(), 3);
        QCOMPARE(progress.at(i).at(1).toInt(), i + 1);
    }
    QCOMPARE(text.count(), 1);
    QCOMPARE(text.at(0).at(0).toString(), StrTable::LoadStr(197));
}

void ExtractorTest::formats_data() {
    QTest::addColumn<QStringList>("create");
    // Each row ends with the f option because formats() appends the archive path straight after
    // it.
    QTest::newRow("tar.xz") << QStringList{"-cJf"};
    QTest::newRow("zip") << QStringList{"--format", "zip", "-cf"};
    QTest::newRow("cpio") << QStringList{"--format", "cpio", "-cf"};
    QTest::newRow("tar.gz") << QStringList{"-czf"};
}

void ExtractorTest::formats() {
    QFETCH(QStringList, create);
    QTemporaryDir t;
    const QString src = t.filePath("src");
    QVERIFY(WriteFile(src + "/Contents/MacOS/loftra-desk", "#!/bin/sh\n"));
    QVERIFY(WriteFile(src + "/Contents/Resources/INFO", "[Version]\nbuild_version=7\n"));
    QVERIFY(WriteFile(src + "/Contents/Resources/._INFO", "mac metadata"));
    QVERIFY(QFile::link("MacOS/loftra-desk", src + "/Contents/desk"));
    // The archive is called package, with no extension, so its format has to be recognised from
    // the content.
    QVERIFY(Bsdtar(create << t.filePath("package") << "-C" << src << "Contents"));
    QVERIFY(QDir().mkpath(t.filePath("dest")));
    const QString before = QDir::currentPath();

    QCOMPARE(Extract(t.filePath("package"), t.filePath("dest")), 0);
    QCOMPARE(Tree(t.filePath("dest")), Tree(src));
    QCOMPARE(QDir::currentPath(), before);
}

void ExtractorTest::hostileAndEmpty_data() {
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("tree");
    // The link is replaced by a folder, so the file lands inside.
    QTest::newRow("link, then a file through it")
        << Fixture::kLinkThenFileThrough << 0 << QStringList{"Contents:dir", "Contents/l:dir", "Contents/l/pwned:file:x"};
    // The entries before the bad one stay; the service removes them.
    QTest::newRow("dot-dot entry") << Fixture::kDotDot << -1 << QStringList{"Contents:dir", "Contents/a:file:a"};
    QTest::newRow("absolute entry") << Fixture::kAbsolute << -1 << QStringList{"Contents:dir", "Contents/a:file:a"};
    QTest::newRow("hard link") << Fixture::kHardLink << 0
                               << QStringList{"Contents:dir", "Contents/a:file:a", "Contents/b:file:a"};
    QTest::newRow("no entries") << Fixture::kEmpty << -1 << QStringList{};
    QTest::newRow("no archive") << Fixture::kMissing << -1 << QStringList{};
}

void ExtractorTest::hostileAndEmpty() {
    QFETCH(Fixture, fixture);
    QFETCH(int, result);
    QFETCH(QStringList, tree);
    tree.sort();
    QTemporaryDir t;
    // This folder is a sibling of dest and the place the link, dot-dot and absolute fixtures point
    // to; it must still be empty after the extraction.
    const QString out = t.filePath("out");
    const QString pkg = t.filePath("package.tar");
    QVERIFY(QDir().mkpath(out));
    QVERIFY(QDir().mkpath(t.filePath("dest")));
    switch (fixture) {
    case Fixture::kLinkThenFileThrough:
        QVERIFY(QDir().mkpath(t.filePath("s1/Contents")));
        QVERIFY(QFile::link(out, t.filePath("s1/Contents/l")));
        QVERIFY(WriteFile(t.filePath("s2/Contents/l/pwned"), "x"));
        // Order matters: the link Contents/l comes first, then the file whose path runs through
        // it. The second tree is named down to the file, so no entry for a folder l comes between
        // them.
        QVERIFY(Bsdtar({"-cf", pkg, "-C", t.filePath("s1"), "Contents", "-C", t.filePath("s2"), "Contents/l/pwned"}));
        break;
    case Fixture::kDotDot:
    case Fixture::kAbsolute:
        QVERIFY(WriteFile(t.filePath("s/Contents/a"), "a"));
        QVERIFY(WriteFile(t.filePath("s/Contents/z"), "z"));
        // -n stops recursion, so the archive holds just the three named entries, the bad one last.
        // -P keeps leading slashes and dot-dot parts. The substitution is delimited by commas
        // because the paths contain slashes. Seen from dest, Contents/../../out/evil climbs out of
        // Contents and then out of dest, and lands on out/evil.
        QVERIFY(Bsdtar({"-cf", pkg, "-n", "-P", "-C", t.filePath("s"), "-s",
                        fixture == Fixture::kDotDot ? ",^Contents/z$,Contents/../../out/evil,"
                                                    : ",^Contents/z$," + out + "/evil,",
                        "Contents", "Contents/a", "Contents/z"}));
        break;
    case Fixture::kHardLink:
        QVERIFY(WriteFile(t.filePath("s/Contents/a"), "a"));
        QCOMPARE(::link(QFile::encodeName(t.filePath("s/Contents/a")).constData(),
                        QFile::encodeName(t.filePath("s/Contents/b")).constData()),
                 0);
        QVERIFY(Bsdtar({"-cf", pkg, "-C", t.filePath("s"), "Contents"}));
        break;
    case Fixture::kEmpty:
        // A name list read from /dev/null is empty, so bsdtar writes a valid archive without
        // entries.
        QVERIFY(Bsdtar({"-cf", pkg, "-T", "/dev/null"}));
        break;
    case Fixture::kMissing:
        break;
    }
    const QString before = QDir::currentPath();

    QCOMPARE(Extract(pkg, t.filePath("dest")), result);
    QCOMPARE(Tree(t.filePath("dest")), tree);
    QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});
    QCOMPARE(QDir::currentPath(), before);
    // Equal content could also come from a copy; a link count of 2 on b shows that a and b are one
    // file.
    if (fixture == Fixture::kHardLink) {
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(t.filePath("dest/Contents/b")).constData(), &st), 0);
        QCOMPARE(st.st_nlink, nlink_t(2));
    }
}

QTEST_MAIN(ExtractorTest)
#include "extractor_qtest.moc"
