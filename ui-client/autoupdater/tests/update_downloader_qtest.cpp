// The update download against a real nginx (the download locations' stand-in),
// tinyproxy and TLS with a test CA: the temporary file and its resume, what
// the server's answer to a range does to it, redirects counted by our own
// code, the digest check, and a disk that refuses the file.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include "Logger.h"
#include "desk_test.h"
#include "update-downloader.h"
#include "update_peers.h"

using updatepeers::Outcome;

namespace {

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same
// here. Comparing with file_ still tells them apart from a good download, as file_ holds at least
// 200 KiB.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opening for writing alone truncates, so a test can plant a file over an older one. A short write
// counts as failure.
bool WriteAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// The digest as md5sum, not our code, computes it.
QString Md5sum(const QString& path) { return updatepeers::Run("md5sum", {path}).section(' ', 0, 0); }

}  // namespace

// The servers and the served file are set up once and shared, while init() gives each test row a
// folder of its own. Since nginx's log keeps growing over all rows, a test notes its length first
// and judges only what was added.
class UpdateDownloaderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void fetches_data();
    void fetches();
    void failures_data();
    void failures();
    void temporaryFileNotOurs_data();
    void temporaryFileNotOurs();
    void slowButNeverSilent();
    void redirectsCountOverTheDownloadersLife();
    void proxyAndTls_data();
    void proxyAndTls();
    void checksumTest_data();
    void checksumTest();
    void refusingDisk_data();
    void refusingDisk();

private:
    // Depends on work_, which changes with each row. The _data functions run before init() of
    // their first row, so they must not use this path or tempPath().
    QString savePath() const { return work_ + "/lftr_0_updater"; }
    // Takes the suffix from the downloader itself, so a planted partial file lies exactly where
    // the downloader looks for it.
    QString tempPath() const { return savePath() + UpdateDownloader::TEMP_EXT; }

    // Declared before the servers and so destroyed after them: their folders lie inside it.
    QTemporaryDir dir_;
    QString work_;
    updatepeers::TestCa ca_;
    updatepeers::Nginx nginx_;
    updatepeers::Tinyproxy proxy_;
    updatepeers::SilentServer silent_;
    QByteArray file_;   // www/file.bin
    // Lower-case hex from md5sum, the reference for every download of file_.
    QString md5_;
    // A port on which none of the servers here listens, for the refused connection.
    quint16 closed_port_ = 0;
};

// Runs before any _data function, so the rows can already use file_ and the servers' addresses.
// The order inside matters too: the CA exists before nginx starts with it, and the locations are
// complete before they are handed over.
void UpdateDownloaderTest::initTestCase() {
    Logger::Destroy();
    QVERIFY(dir_.isValid());
    QVERIFY(ca_.make(dir_.path()));
    // Each location forces one kind of answer. With max_ranges 0 nginx ignores a Range header and
    // sends the whole file with 200; /wrongrange claims bytes 0-9 whatever was asked; /d0 serves
    // file.bin under its own name, without a further redirect.
    QString locations =
        "    location /norange/ { max_ranges 0; alias " + dir_.path() + "/nginx/www/; }\n"
        "    location = /slow.bin { limit_rate 2k; }\n"
        "    location = /moved { return 302 /file.bin; }\n"
        "    location = /wrongrange { add_header Content-Range 'bytes 0-9/10'; return 206 '0123456789'; }\n"
        "    location = /tofile { return 302 file:///etc/hostname; }\n"
        "    location = /d0 { try_files /file.bin =404; }\n";
    // /dN takes exactly N redirects to reach the file: /d3 goes to /d2, /d1 and then /d0. A test
    // that needs more than 40 must raise this bound.
    for (int i = 1; i <= 40; ++i) {
        locations += QString("    location = /d%1 { return 302 /d%2; }\n").arg(i).arg(i - 1);
    }
    QVERIFY(nginx_.start(dir_.path() + "/nginx", locations, &ca_));
    // 200 KiB that no shift of a part can pass for the whole.
    for (int i = 0; file_.size() < 200 * 1024; ++i) file_ += QByteArray::number(i * 7919) + ',';
    QVERIFY(WriteAll(nginx_.www() + "/file.bin", file_));
    QVERIFY(WriteAll(nginx_.www() + "/slow.bin", file_.left(8 * 1024)));
    md5_ = Md5sum(nginx_.www() + "/file.bin");
    // Had md5sum failed, its output would not be 32 hex digits, and the digest tests would compare
    // with rubbish.
    QCOMPARE(md5_.size(), 32);
    QVERIFY(QDir().mkpath(dir_.path() + "/proxy"));
    QVERIFY(proxy_.start(dir_.path() + "/proxy"));
    QVERIFY(silent_.start());
    // Picked last, so that no server started above can take the port afterwards.
    closed_port_ = updatepeers::FreePort();
}

// Qt Test calls this before each data row, not just each function. The folder name joins function
// and row tag, so no row finds another's temporary or saved file; tags must therefore stay unique
// within a function and usable as a path.
void UpdateDownloaderTest::init() {
    desktest::FailOnAnyWarning();
    work_ = dir_.path() + "/work/" + QTest::currentTestFunction() + "-" + QTest::currentDataTag();
    QVERIFY(QDir().mkpath(work_));
}

void UpdateDownloaderTest::fetches_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("partial");  // the .download present before; null: none
    QTest::addColumn<QStringList>("log");
    // The least byte count that the first progress signal may report.
    QTest::addColumn<qlonglong>("progressFrom");

    const QByteArray head = file_.left(1000);
    // A log entry is path, Range header and status, with "-" where no Range was sent.
    QTest::newRow("new file") << "/file.bin" << QByteArray() << QStringList{"/file.bin|-|200"} << 0LL;
    QTest::newRow("1000 bytes present") << "/file.bin" << head << QStringList{"/file.bin|bytes=1000-|206"} << 1000LL;
    // The whole file comes back: what was there is replaced, not extended.
    QTest::newRow("server ignores the range")
        << "/norange/file.bin" << QByteArray(1000, 'x') << QStringList{"/norange/file.bin|bytes=1000-|200"} << 0LL;
    // The redirect's page never reaches the file, so the range after it is right.
    QTest::newRow("302 with a body before the file")
        << "/moved" << head << QStringList{"/moved|bytes=1000-|302", "/file.bin|bytes=1000-|206"} << 1000LL;
    // Builds /d33 to /d1 with 302 and /d0 with 200: 34 requests but 33 redirects, the most a
    // downloader follows. The row "34 redirects" in failures_data() is the other side of this
    // limit.
    QStringList chain;
    for (int i = 33; i >= 0; --i) chain << QString("/d%1|-|%2").arg(i).arg(i == 0 ? 200 : 302);
    QTest::newRow("33 redirects") << "/d33" << QByteArray() << chain << 0LL;
}

void UpdateDownloaderTest::fetches() {
    QFETCH(QString, path);
    QFETCH(QByteArray, partial);
    QFETCH(QStringList, log);
    QFETCH(qlonglong, progressFrom);

    // A null array plants nothing, which differs from planting an empty file.
    if (!partial.isNull()) QVERIFY(WriteAll(tempPath(), partial));
    // An older file under the final name must not hinder the download; it has to be replaced.
    QVERIFY(WriteAll(savePath(), "an older updater"));
    const int before = nginx_.log().size();
    UpdateDownloader downloader;
    downloader.setDownloadUrl(nginx_.url(path));
    downloader.setSavePath(savePath());
    downloader.setExpectChecksum(md5_);
    QSignalSpy progress(&downloader, &UpdateDownloader::downloadProgress);
    const Outcome out = updatepeers::RunDownload(downloader);
    QCOMPARE(out.message, QString());
    QCOMPARE(out.code, 0);
    QVERIFY(ReadAll(savePath()) == file_);
    QVERIFY(!QFile::exists(tempPath()));
    // nginx writes its entry when a request ends, which can be after the client has seen the last
    // byte, so the log is polled.
    QTRY_COMPARE(nginx_.log().mid(before), log);

    // Also guards first() and last() below, which need at least one entry.
    QVERIFY(!progress.isEmpty());
    // On a resume the bytes already on disk count as received: with 1000 present, the first signal
    // reports 1000 or more.
    QVERIFY2(progress.first().at(0).toLongLong() >= progressFrom, qPrintable(progress.first().at(0).toString()));
    // The total is the size of the whole file, even where a 206 carries only the part from byte
    // 1000 on.
    for (const QList<QVariant>& p : progress) QCOMPARE(p.at(1).toLongLong(), qlonglong(file_.size()));
    QCOMPARE(progress.last().at(0).toLongLong(), qlonglong(file_.size()));
}

void UpdateDownloaderTest::failures_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("partial");
    QTest::addColumn<QString>("checksum");  // "right", "upper", "none" or a digest
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    // When true, the planted bytes must also be unchanged. False covers rows that planted none.
    QTest::addColumn<bool>("tempKept");
    // Whether nginx sees a request. It is also false where the download goes to another server.
    QTest::addColumn<bool>("requested");

    const QByteArray head = file_.left(1000);
    // The one row that succeeds: the digest's letter case does not matter.
    QTest::newRow("checksum in capitals")
        << nginx_.url("/file.bin") << QByteArray() << "upper" << 60000 << 0 << QString() << false << true;
    QTest::newRow("wrong checksum") << nginx_.url("/file.bin") << QByteArray() << "0123456789abcdef0123456789abcdef"
                                    << 60000 << 6 << "File checksum not matched" << false << true;
    // Without a digest the download is refused before any request, unlike the wrong digest above,
    // which shows only once the file is there.
    QTest::newRow("no checksum") << nginx_.url("/file.bin") << QByteArray() << "none" << 60000 << 6
                                 << "File checksum not matched" << false << false;
    // An HTTP error drops the partial file, while the network errors below keep it for a later
    // resume.
    QTest::newRow("404") << nginx_.url("/missing.bin") << head << "right" << 60000 << 3
                         << "Download failed since http error" << false << true;
    QTest::newRow("refused connection") << "http://127.0.0.1:" + QString::number(closed_port_) + "/file.bin" << head
                                        << "right" << 60000 << 1 << "Download failed since network error" << true
                                        << false;
    // 300 ms of silence end the download; the 60000 of the other rows is never meant to run out.
    QTest::newRow("silent server") << silent_.url("/file.bin") << head << "right" << 300 << 1
                                   << "Download failed since network error" << true << false;
    // The request asks from byte 1000 and the answer starts at 0. Appending it would corrupt the
    // file, so it is refused and the partial file dropped.
    QTest::newRow("206 from another offset") << nginx_.url("/wrongrange") << head << "right" << 60000 << 3
                                             << "Download failed since http error" << false << true;
    // One redirect over the limit. The partial file is kept, as no answer has spoken against it.
    QTest::newRow("34 redirects") << nginx_.url("/d34") << head << "right" << 60000 << 4 << "Max redirection hit."
                                  << true << true;
    // nginx is asked once, for /tofile; the redirect to a file URL is then not followed.
    QTest::newRow("redirect to a local file") << nginx_.url("/tofile") << head << "right" << 60000 << 5
                                              << "Download failed since unknown error" << false << true;
    // The file exists and its digest is right, so only the URL's scheme can cause the refusal.
    QTest::newRow("not an http URL") << "file://" + nginx_.www() + "/file.bin" << QByteArray() << "right" << 60000
                                     << 5 << "Download failed since unknown error" << false << false;
}

void UpdateDownloaderTest::failures() {
    QFETCH(QString, url);
    QFETCH(QByteArray, partial);
    QFETCH(QString, checksum);
    QFETCH(int, timeout);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(bool, tempKept);
    QFETCH(bool, requested);

    if (!partial.isNull()) QVERIFY(WriteAll(tempPath(), partial));
    QVERIFY(WriteAll(savePath(), "an older updater"));
    const int before = nginx_.log().size();
    UpdateDownloader downloader;
    downloader.setDownloadUrl(url);
    downloader.setSavePath(savePath());
    downloader.setTimeout(timeout);
    // A proxy in between would answer for the closed port and the silent server, and change the
    // error codes.
    downloader.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    downloader.setExpectChecksum(checksum == "right" ? md5_
                                 : checksum == "upper" ? md5_.toUpper()
                                 : checksum == "none"  ? QString()
                                                       : checksum);
    const Outcome out = updatepeers::RunDownload(downloader);
    QCOMPARE(out.code, code);
    QCOMPARE(out.message, message);
    QCOMPARE(QFile::exists(tempPath()), tempKept);
    if (tempKept) QVERIFY(ReadAll(tempPath()) == partial);
    // Only a download that passed its digest check may replace the older updater; each failure
    // leaves it as it was.
    QVERIFY(ReadAll(savePath()) == (code == 0 ? file_ : QByteArray("an older updater")));
    if (requested) {
        QTRY_VERIFY(nginx_.log().size() > before);
    } else {
        // Nothing is in flight: the refusal came before any request.
        QCOMPARE(nginx_.log().size(), before);
    }
}

// The temporary file's name is predictable: a link or another user's file
// left under it is neither written through nor removed.
void UpdateDownloaderTest::temporaryFileNotOurs_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("a link to another file") << "link";
    QTest::newRow("another user's file") << "foreign";
}

void UpdateDownloaderTest::temporaryFileNotOurs() {
    QFETCH(QString, kind);
    // A true prefix of the served file: a downloader that followed the link would resume without
    // trouble and alter this file, which the check below would show.
    const QString victim = work_ + "/victim";
    QVERIFY(WriteAll(victim, file_.left(1000)));
    if (kind == "link") {
        QVERIFY(QFile::link(victim, tempPath()));
    } else {
        if (::geteuid() != 0) QSKIP("giving a file to another user needs root");
        QVERIFY(WriteAll(tempPath(), file_.left(1000)));
        // The test runs as root here, and root may open the file whatever its mode. The refusal
        // must therefore come from the owner, not from a failed permission.
        QCOMPARE(::chown(QFile::encodeName(tempPath()).constData(), 65534, 65534), 0);
    }
    const int before = nginx_.log().size();
    UpdateDownloader downloader;
    downloader.setDownloadUrl(nginx_.url("/file.bin"));
    downloader.setSavePath(savePath());
    downloader.setExpectChecksum(md5_);
    const Outcome out = updatepeers::RunDownload(downloader);
    QCOMPARE(out.code, 6);
    QCOMPARE(out.message, QStringLiteral("fail to open temp file in append mode"));
    QVERIFY(ReadAll(victim) == file_.left(1000));
    // exists() follows a link and isSymLink() looks at the link itself, so the link counts as
    // present even if its target were gone.
    QVERIFY(QFileInfo(tempPath()).isSymLink() || QFileInfo::exists(tempPath()));
    QVERIFY(!QFile::exists(savePath()));
    QCOMPARE(nginx_.log().size(), before);
}

// The limit is on silence, not on the whole download: 8 KiB at 2 KiB/s
// take about four seconds with data at least every second.
void UpdateDownloaderTest::slowButNeverSilent() {
    UpdateDownloader downloader;
    downloader.setDownloadUrl(nginx_.url("/slow.bin"));
    downloader.setSavePath(savePath());
    // In milliseconds, and chosen between the two times: longer than the gaps between data,
    // shorter than the whole download of about 4000 ms.
    downloader.setTimeout(2500);
    downloader.setExpectChecksum(Md5sum(nginx_.www() + "/slow.bin"));
    QElapsedTimer clock;
    clock.start();
    const Outcome out = updatepeers::RunDownload(downloader);
    QCOMPARE(out.code, 0);
    QVERIFY2(clock.elapsed() > 2500, "the download took less than the limit: it proves nothing");
}

// The count is never reset: after 20 redirects a downloader follows 13 more.
void UpdateDownloaderTest::redirectsCountOverTheDownloadersLife() {
    UpdateDownloader downloader;
    downloader.setSavePath(savePath());
    downloader.setExpectChecksum(md5_);
    downloader.setDownloadUrl(nginx_.url("/d20"));
    QCOMPARE(updatepeers::RunDownload(downloader).code, 0);
    downloader.setDownloadUrl(nginx_.url("/d13"));
    QCOMPARE(updatepeers::RunDownload(downloader).code, 0);
    // 20 + 13 = 33 redirects are used up, so this single one is the 34th and fails, though a new
    // downloader would follow it.
    downloader.setDownloadUrl(nginx_.url("/d1"));
    QCOMPARE(updatepeers::RunDownload(downloader).code, 4);
}

void UpdateDownloaderTest::proxyAndTls_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("code");
    QTest::newRow("through tinyproxy") << "proxy" << 0;
    QTest::newRow("https, test CA trusted") << "trusted" << 0;
    // An untrusted server is refused, not retried as an unreachable one.
    QTest::newRow("https, test CA not trusted") << "untrusted" << 5;
}

void UpdateDownloaderTest::proxyAndTls() {
    QFETCH(QString, how);
    QFETCH(int, code);

    UpdateDownloader downloader;
    downloader.setSavePath(savePath());
    downloader.setExpectChecksum(md5_);
    if (how == "proxy") {
        // The query marks this request, so that the proxy's log can be searched for it.
        downloader.setDownloadUrl(nginx_.url("/file.bin?via=proxy"));
        downloader.setProxy(proxy_.proxy());
    } else {
        downloader.setDownloadUrl(nginx_.tlsUrl("/file.bin"));
        downloader.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
    ca_.trust(how == "trusted");
    const Outcome out = updatepeers::RunDownload(downloader);
    // Taken back before the comparisons, because a failing QCOMPARE returns at once and would
    // leave the CA trusted for later rows.
    ca_.trust(false);
    QCOMPARE(out.code, code);
    // After a refusal nothing lies under savePath() in this row's fresh folder, so ReadAll() gives
    // an empty array, which differs from file_.
    QCOMPARE(ReadAll(savePath()) == file_, code == 0);
    if (how == "proxy") QTRY_VERIFY(proxy_.log().contains("GET " + nginx_.url("/file.bin?via=proxy")));
}

void UpdateDownloaderTest::checksumTest_data() {
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("matched");
    QTest::newRow("lower case") << "right" << true;
    QTest::newRow("upper case") << "upper" << true;
    QTest::newRow("one digit off") << "off" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("missing file") << "missing" << false;
}

void UpdateDownloaderTest::checksumTest() {
    QFETCH(QString, expected);
    QFETCH(bool, matched);
    const QString path = nginx_.www() + "/file.bin";
    QString digest = expected;
    // The missing file gets the right digest, so that only its absence can make the check fail.
    if (expected == "right" || expected == "missing") digest = md5_;
    if (expected == "upper") digest = md5_.toUpper();
    // Changes the last digit alone: a final 0 becomes 1, any other becomes 0, so the result always
    // differs from md5_.
    if (expected == "off") digest = md5_.left(31) + (md5_.endsWith('0') ? '1' : '0');
    QCOMPARE(UpdateDownloader::isChecksumMatched(expected == "missing" ? path + ".gone" : path, digest), matched);
}

// A download into a file system that refuses it, in a mount namespace of the
// driver's own: a read-only one (no write permission, for any user), and a
// 64 KiB one that the 200 KiB file fills up.
void UpdateDownloaderTest::refusingDisk_data() {
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("requested");
    // The read-only mount refuses the temporary file before any request goes out; the size plays
    // no part.
    QTest::newRow("folder not writable") << "ro,size=64k" << "error 6 fail to open temp file in write only mode" << false;
    QTest::newRow("file system filling up") << "size=64k" << "error 6 Fail to write temp file" << true;
}

void UpdateDownloaderTest::refusingDisk() {
    QFETCH(QString, options);
    QFETCH(QString, outcome);
    QFETCH(bool, requested);

    int status = 0;
    // A trial run that does nothing but enter a namespace, to tell a missing right from a failing
    // download.
    updatepeers::Run("unshare", {"-m", "true"}, &status);
    if (status != 0) QSKIP("no mount namespace for this user (unshare -m)");
    const QString drive = QString::fromStdString(loftra_test::InBuild("ui-client/autoupdater/autoupdater_drive"));
    // After the script come its arguments: "sh" is $0, then the folder, driver, URL, digest and
    // mount options as $1 to $5. The closing echo sets the exit status, so the driver's result is
    // read from its output and not from the status. The listing must happen in here, as the mount
    // is not visible outside.
    const QString script =
        "mount -t tmpfs -o \"$5\" tmpfs \"$1\" || exit 99\n"
        "\"$2\" download \"$3\" \"$1/lftr_0_updater\" \"$4\"\n"
        "echo \"left: $(ls -A \"$1\")\"\n";
    const int before = nginx_.log().size();
    // Private propagation keeps the tmpfs from appearing in the namespace the test itself runs in.
    const QString output = updatepeers::Run(
        "unshare", {"-m", "--propagation", "private", "sh", "-c", script, "sh", work_, drive, nginx_.url("/file.bin"),
                    md5_, options},
        &status);
    // 99 here means that the mount failed and the driver never ran.
    QCOMPARE(status, 0);
    const QStringList lines = output.split('\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.contains(outcome), qPrintable(output));
    // The temporary file is gone with the failure.
    QVERIFY2(lines.contains("left: "), qPrintable(output));
    if (requested) {
        QTRY_VERIFY(nginx_.log().size() > before);
    } else {
        QCOMPARE(nginx_.log().size(), before);
    }
}

// The downloads need an event loop but no display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(UpdateDownloaderTest)
#include "update_downloader_qtest.moc"
