// The export of the trusted certificates, checked with openssl: what the
// file holds, which certificates it leaves out by their expiry day, and that
// it replaces an earlier file.
#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "certificate-loader.h"
#include "desk_test.h"

namespace {

struct Cert {
    QString subject;      // "CN=..." as openssl prints it
    QString fingerprint;  // SHA-256, as openssl prints it
    bool unexpired;       // openssl x509 -checkend 0
};

QString Run(const QString& program, const QStringList& args, const QByteArray& input = {}, int* code = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    if (!p.waitForStarted()) {
        qCritical("cannot start %s", qPrintable(program));
        return {};
    }
    p.write(input);
    p.closeWriteChannel();
    // openssl takes well under a second even on a loaded machine: this bound
    // only turns a hung child into a failure that names it.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        qCritical("%s did not finish within 120 s", qPrintable(program));
    }
    if (code)
        *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The PEM blocks of a file, split by text as a reader that is not Qt would.
QList<QByteArray> PemBlocks(const QByteArray& text)
{
    static const QByteArray end = "-----END CERTIFICATE-----\n";
    QList<QByteArray> blocks;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(end, from);
        if (at < 0)
            break;
        blocks << text.mid(from, at + end.size() - from);
        from = at + end.size();
    }
    return blocks;
}

Cert Inspect(const QByteArray& pem)
{
    int code = -1;
    const QString out = Run("openssl",
                            {"x509", "-noout", "-subject", "-nameopt", "RFC2253", "-fingerprint", "-sha256",
                             "-checkend", "0"},
                            pem, &code);
    Cert cert;
    for (const QString& line : out.split('\n')) {
        if (line.startsWith("subject="))
            cert.subject = line.mid(8);
        else if (line.contains("Fingerprint="))
            cert.fingerprint = line.section('=', 1);
    }
    cert.unexpired = code == 0;
    return cert;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A self-signed certificate made while the clock showed `madeAt` ("" for
// now), valid for `days` days from then.
void MakeCert(const QString& path, const QString& cn, const QString& madeAt, int days, bool der)
{
    QDir().mkpath(QFileInfo(path).path());
    QStringList args = {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-keyout", "/dev/null", "-subj", "/CN=" + cn, "-days", QString::number(days),
                        "-outform", der ? "DER" : "PEM", "-out", path};
    QString program = "openssl";
    if (!madeAt.isEmpty()) {
        // A frozen clock (-f): on a busy machine openssl may start a second
        // late, and a certificate made at 23:59:59 would then begin a day later.
        args.prepend("openssl");
        args.prepend(madeAt);
        args.prepend("-f");
        program = "faketime";
    }
    int code = -1;
    Run(program, args, {}, &code);
    QCOMPARE(code, 0);
}

}  // namespace

class CertificateLoaderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { desktest::FailOnAnyWarning(); }

    void systemListUnexpired();
    void folders_data();
    void folders();
    void earlierFileReplaced();
    void fileOfBytes_data();
    void fileOfBytes();

private:
    QTemporaryDir tmp;
};

void CertificateLoaderTest::initTestCase()
{
    // The calendar day is the user's: one zone for the test and openssl.
    qputenv("TZ", "UTC");
    QVERIFY(tmp.isValid());
}

// The real system list: every certificate written is unexpired, and every
// unexpired one of the list is written.
void CertificateLoaderTest::systemListUnexpired()
{
    const QString store = tmp.filePath("system/certs.pem");
    QDir().mkpath(tmp.filePath("system"));
    CertificateSources sources;
    sources.adminFolder = tmp.filePath("system/none-admin");
    sources.userFolder = tmp.filePath("system/none-user");
    CertificateLoader loader(store);
    loader.setSources(sources);
    loader.syncNow();

    const QByteArray written = ReadAll(store);
    const QList<QByteArray> blocks = PemBlocks(written);
    QVERIFY(!blocks.isEmpty());
    QCOMPARE(blocks.join(), written);  // nothing but certificates
    QSet<QString> fingerprints;
    for (const QByteArray& block : blocks) {
        const Cert c = Inspect(block);
        QVERIFY2(c.unexpired, qPrintable(c.subject));
        fingerprints << c.fingerprint;
    }
    int unexpired = 0;
    for (const QByteArray& block : PemBlocks(ReadAll(sources.systemList))) {
        const Cert c = Inspect(block);
        if (!c.unexpired)
            continue;
        ++unexpired;
        QVERIFY2(fingerprints.contains(c.fingerprint), qPrintable(c.subject));
    }
    QVERIFY(unexpired > 0);
}

// Each row stages files in the administrator's folder ("admin/...") or the
// user's ("~/.local/share/ca-certificates/..."), as "path:kind", and gives
// the subjects written, in order. Kinds: "year" valid a year, "der" the same
// in DER form, "two" a PEM file of two, "today" expired earlier today,
// "yesterday" expired at the last second of yesterday, "junk" no certificate.
void CertificateLoaderTest::folders_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("subjects");
    QTest::newRow("user's folder: yesterday left out, today kept")
        << QStringList{"user/a.crt:yesterday", "user/b.crt:today"} << QStringList{"CN=b.crt"};
    QTest::newRow("admin's folder: same rule")
        << QStringList{"admin/a.pem:today", "admin/b.pem:yesterday"} << QStringList{"CN=a.pem"};
    QTest::newRow("PEM and DER, subfolders, by name")
        << QStringList{"user/z/c.der:der", "user/b.crt:year", "user/a.crt:two"}
        << QStringList{"CN=a.crt-1", "CN=a.crt-2", "CN=b.crt", "CN=c.der"};
    QTest::newRow("files that hold no certificate add nothing")
        << QStringList{"user/a.crt:junk", "user/b.crt:year", "admin/empty:junk"} << QStringList{"CN=b.crt"};
    QTest::newRow("admin's before user's")
        << QStringList{"user/a.crt:year", "admin/b.crt:year", "admin/c.crt:year"}
        << QStringList{"CN=b.crt", "CN=c.crt", "CN=a.crt"};
    QTest::newRow("missing folders: empty file") << QStringList{} << QStringList{};
}

void CertificateLoaderTest::folders()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, subjects);

    QTemporaryDir dir(tmp.filePath("rowXXXXXX"));
    const QString home = dir.filePath("home");
    const QString admin = dir.filePath("admin");
    const QString user = home + "/.local/share/ca-certificates";
    const QDate today = QDate::currentDate();
    const QString yesterdayStart = today.addDays(-1).toString(Qt::ISODate) + " 00:00:01";
    const QString lastSecondBefore = today.addDays(-2).toString(Qt::ISODate) + " 23:59:59";
    for (const QString& entry : files) {
        const QString rel = entry.section(':', 0, 0), kind = entry.section(':', 1);
        const QString path = (rel.startsWith("admin/") ? admin : user) + rel.mid(rel.indexOf('/'));
        const QString cn = QFileInfo(path).fileName();
        if (kind == "year" || kind == "der") {
            MakeCert(path, cn, "", 365, kind == "der");
        } else if (kind == "today") {
            MakeCert(path, cn, yesterdayStart, 1, false);
        } else if (kind == "yesterday") {
            MakeCert(path, cn, lastSecondBefore, 1, false);
        } else if (kind == "two") {
            MakeCert(path + ".1", cn + "-1", "", 365, false);
            MakeCert(path + ".2", cn + "-2", "", 365, false);
            WriteAll(path, ReadAll(path + ".1") + ReadAll(path + ".2"));
            QFile::remove(path + ".1");
            QFile::remove(path + ".2");
        } else {
            WriteAll(path, kind == "junk" && cn == "empty" ? QByteArray() : QByteArray("not a certificate\n"));
        }
    }
    // Only the folders count here: an empty system list.
    const QString system = dir.filePath("system.crt");
    WriteAll(system, {});
    const QString store = dir.filePath("certs.pem");
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.toUtf8());
    CertificateSources sources;
    sources.systemList = system;
    sources.adminFolder = admin;
    CertificateLoader loader;
    loader.setStorePath(store);
    loader.setSources(sources);
    loader.syncNow();
    qputenv("HOME", oldHome);

    const QByteArray written = ReadAll(store);
    QVERIFY(QFile::exists(store));
    QCOMPARE(PemBlocks(written).join(), written);
    QStringList got;
    for (const QByteArray& block : PemBlocks(written))
        got << Inspect(block).subject;
    QCOMPARE(got, subjects);
}

// Run twice over an earlier, longer file: the file holds one export. A
// certificate both in the system list and a folder is written twice.
void CertificateLoaderTest::earlierFileReplaced()
{
    QTemporaryDir dir(tmp.filePath("replaceXXXXXX"));
    const QString admin = dir.filePath("admin");
    MakeCert(admin + "/a.crt", "a", "", 365, false);
    const QString system = admin + "/a.crt";
    const QString store = dir.filePath("certs.pem");
    WriteAll(store, ReadAll(admin + "/a.crt") + "an earlier, longer file that the export must not keep\n");

    CertificateSources sources;
    sources.systemList = system;
    sources.adminFolder = admin;
    sources.userFolder = dir.filePath("user");
    CertificateLoader loader(store);
    loader.setSources(sources);
    loader.syncNow();
    loader.syncNow();
    QCOMPARE(ReadAll(store), ReadAll(admin + "/a.crt") + ReadAll(admin + "/a.crt"));
}

// One file's bytes: PEM blocks when there are any, else one DER certificate.
void CertificateLoaderTest::fileOfBytes_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<int>("count");
    QTest::newRow("pem") << "pem" << 1;
    QTest::newRow("two pem blocks with text around") << "pem2" << 2;
    QTest::newRow("der") << "der" << 1;
    QTest::newRow("der cut short") << "der-cut" << 0;
    QTest::newRow("pem marker only") << "marker" << 0;
    QTest::newRow("empty") << "" << 0;
}

void CertificateLoaderTest::fileOfBytes()
{
    QFETCH(QString, form);
    QFETCH(int, count);
    static QByteArray pem, der;
    if (pem.isEmpty()) {
        MakeCert(tmp.filePath("one.pem"), "one", "", 30, false);
        MakeCert(tmp.filePath("one.der"), "one", "", 30, true);
        pem = ReadAll(tmp.filePath("one.pem"));
        der = ReadAll(tmp.filePath("one.der"));
    }
    QByteArray bytes;
    if (form == "pem")
        bytes = pem;
    else if (form == "pem2")
        bytes = "# bundle\n" + pem + "between\n" + pem + "after\n";
    else if (form == "der")
        bytes = der;
    else if (form == "der-cut")
        bytes = der.left(der.size() / 2);
    else if (form == "marker")
        bytes = "-----BEGIN CERTIFICATE-----\n";
    QCOMPARE(CertificatesOfFile(bytes).size(), count);
}

QTEST_GUILESS_MAIN(CertificateLoaderTest)
#include "certificate_loader_qtest.moc"
