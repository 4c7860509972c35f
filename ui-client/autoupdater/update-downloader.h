// UpdateDownloader fetches one file the update server names to a local path:
// into a temporary file beside it (the path plus TEMP_EXT), resumed with a
// range request when an earlier attempt left one, redirects followed by our
// own count, given up after a time without data or when the network goes
// away, and moved to its name only once its MD5 digest is the expected one.
// A download without an expected digest is refused.
//
// Lives on the thread of its owner (the event loop of the auto-updater);
// every call and every signal runs there. It never retries by itself: the
// update driver calls download() again, which resumes what a network or
// proxy failure kept.
#ifndef LOFTRA_AUTOUPDATER_UPDATE_DOWNLOADER_H
#define LOFTRA_AUTOUPDATER_UPDATE_DOWNLOADER_H

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkProxy>
#include <QObject>
#include <QString>
#include <QTimer>

#include <sys/stat.h>

class QNetworkReply;
class QNetworkRequest;

class UpdateDownloader : public QObject {
    Q_OBJECT

public:
    // Failure classes; the driver retries 1 and 2. What each leaves of the
    // temporary file is said at each.
    enum UpdateDownloaderError {
        DownloadNetworkError = 1,   // no connection, a stall or lost network; file kept
        DownloadProxyError = 2,     // the same through a proxy; file kept
        DownloadHttpError = 3,      // the server refused, or answered a range it was not asked; file deleted
        DownloadRedirectError = 4,  // more than kMaxRedirects redirects; file kept
        DownloadUnknownError = 5,   // protocol errors, a URL or redirect that is not http(s), an untrusted
                                    // server; file deleted
        DownloadFileError = 6,      // no checksum, the file could not be written or renamed, a wrong digest;
                                    // file not created or deleted
    };
    Q_ENUM(UpdateDownloaderError)

    static const QString TEMP_EXT;
    static constexpr int kDefaultTimeoutMs = 120000;

    explicit UpdateDownloader(QObject* parent = nullptr);
    ~UpdateDownloader() override;
    UpdateDownloader(const UpdateDownloader&) = delete;
    UpdateDownloader& operator=(const UpdateDownloader&) = delete;

    void setDownloadUrl(const QString& url) { download_url_ = url; }
    QString getDownloadUrl() const { return download_url_; }
    void setSavePath(const QString& path) { save_path_ = path; }
    QString getSavePath() const { return save_path_; }
    // MD5 digest in hexadecimal, either letter case.
    void setExpectChecksum(const QString& checksum) { expected_checksum_ = checksum; }
    QString getExpectChecksum() const { return expected_checksum_; }
    // Longest time without data before the download is given up.
    void setTimeout(int ms) { timeout_ms_ = ms; }
    int getTimeout() const { return timeout_ms_; }
    void setProxy(const QNetworkProxy& proxy) { manager_.setProxy(proxy); }

    // Starts a download of the URL to the save path. Ends in exactly one
    // finished() or one error(). A redirect target replaces the URL, and the
    // redirect count runs over the downloader's whole life.
    void download();

    // Whether the file at `path` has the MD5 digest `expected` (hexadecimal,
    // either case). An empty `expected` never matches. Reads the file in
    // pieces, so a file of any size takes little memory. `digested`, when
    // given, gets the state of the descriptor that was read, as it was after
    // the read.
    static bool isChecksumMatched(const QString& path, const QString& expected, struct stat* digested = nullptr);

    // Whether the running download resumed a temporary file.
    bool isResumeDownload() const { return offset_ != 0; }

    // After finished(): the state of the saved file under its name, read from
    // the descriptor that wrote it while its digest was taken.
    const struct stat& savedFile() const { return saved_; }

signals:
    void finished();
    void error(UpdateDownloader::UpdateDownloaderError error_code, QString error_string);
    // Bytes of the file present and its expected size, both from the start of
    // the file (a resumed part included); the size is -1 when unknown.
    void downloadProgress(qlonglong bytes_received, qlonglong bytes_total);

public slots:
    void abort();

private slots:
    void readyRead();
    void downloadFinished();
    void reachabilityChanged(QNetworkInformation::Reachability reachability);
    void queryTimeout();
    void adjustDownloadProgress(qint64 bytes_received, qint64 bytes_total);

private:
    // What the body of the reply in flight is, once its headers are known.
    enum class Body {
        Undecided,  // no header seen yet
        File,       // the file's bytes from the resume offset on
        Discard,    // a redirect's or an error's page
        Refused,    // a range the request did not ask for
    };

    QString tempPath() const { return save_path_ + TEMP_EXT; }
    // Opens the temporary file for appending, or creates it; error 6 and
    // false when that fails or the name is a link or another user's file.
    bool openDownloadFile();
    // Starts the digest over the first `size` bytes of the open temporary
    // file `fd`, the part a resumed download keeps; false when they cannot
    // be read.
    bool digestKeptPart(int fd, qint64 size);
    void prepareResumeDownlaodRequest(QNetworkRequest& request);
    // Decides Body from the reply's status; on a 200 to a range request the
    // temporary file starts again from byte 0. False when the download has
    // ended meanwhile (a refused range, a failed truncation).
    bool decideBody();
    // Ends the download in flight with `code`: the reply stops, the
    // temporary file is closed and, when `remove_file`, deleted.
    void fail(UpdateDownloaderError code, const QString& message, bool remove_file);
    // Puts the temporary file's data on disk; false on any failure.
    bool syncDownloadFile();
    // Closes the temporary file with its data on disk; false on any failure.
    bool closeDownloadFile();
    void reset();

    QNetworkAccessManager manager_;
    QNetworkReply* reply_ = nullptr;
    QTimer timer_;
    QString download_url_;
    QString save_path_;
    QFile* file_ = nullptr;
    QString expected_checksum_;
    qint64 offset_ = 0;
    int timeout_ms_ = kDefaultTimeoutMs;
    int redirect_count_ = 0;
    Body body_ = Body::Undecided;
    // MD5 of the temporary file's content as written so far.
    QCryptographicHash digest_{QCryptographicHash::Md5};
    struct stat saved_ = {};
};

#endif
