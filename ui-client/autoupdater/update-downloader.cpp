// The update download: temporary file, range resume, redirects, inactivity
// limit, digest check and the move into place.
#include "update-downloader.h"

#include <QCryptographicHash>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "Logger.h"
#include "update-network.h"

namespace {

const char kLog[] = "auto_updater";

// An MD5 digest against the expected hexadecimal text, either letter case;
// an empty expectation never matches.
bool IsDigestOf(const QByteArray& digest, const QString& expected) {
    return !expected.isEmpty() &&
           QString::compare(QString::fromLatin1(digest.toHex()), expected, Qt::CaseInsensitive) == 0;
}

const QString kNetworkMessage = QStringLiteral("Download failed since network error");
const QString kProxyMessage = QStringLiteral("Download failed since proxy error");
const QString kHttpMessage = QStringLiteral("Download failed since http error");
const QString kRedirectMessage = QStringLiteral("Max redirection hit.");
const QString kUnknownMessage = QStringLiteral("Download failed since unknown error");
const QString kChecksumMessage = QStringLiteral("File checksum not matched");
const QString kWriteMessage = QStringLiteral("Fail to write temp file");

// Pieces in which the digest reads a file: large enough that the reads cost
// nothing beside the digest, small beside any memory limit.
constexpr qint64 kDigestChunk = 1 << 20;
constexpr qint64 kReadBufferBytes = 1 << 20;

// Adds the bytes of `fd` from its start to `hash`, a piece at a time:
// `size` bytes (a file that ends sooner is a failure with EIO), or all of it
// when `size` is negative. False, with errno set, when a read fails.
bool DigestDescriptor(int fd, qint64 size, QCryptographicHash& hash) {
    QByteArray chunk(kDigestChunk, Qt::Uninitialized);
    for (qint64 at = 0; size < 0 || at < size;) {
        const qint64 want = size < 0 ? chunk.size() : std::min<qint64>(chunk.size(), size - at);
        const ssize_t n = ::pread(fd, chunk.data(), static_cast<size_t>(want), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            if (size < 0) return true;
            errno = EIO;  // shorter than fstat said: not ours to trust
            return false;
        }
        hash.addData(QByteArrayView(chunk.constData(), n));
        at += n;
    }
    return true;
}

bool IsHttpUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Reachability is watched where a backend loads (NetworkManager on Linux);
// elsewhere only the inactivity limit ends a dead download.
QNetworkInformation* NetworkInformation() {
    static const bool loaded = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    return loaded ? QNetworkInformation::instance() : nullptr;
}

}  // namespace

const QString UpdateDownloader::TEMP_EXT = QStringLiteral(".download");

UpdateDownloader::UpdateDownloader(QObject* parent) : QObject(parent), manager_(this), timer_(this) {
    // Qt would follow redirects itself, hide them from our count and write
    // nothing we could tell from the file.
    manager_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &UpdateDownloader::queryTimeout);
}

UpdateDownloader::~UpdateDownloader() {
    if (reply_ != nullptr) {
        disconnect(reply_, nullptr, this, nullptr);
        reply_->abort();
    }
}

bool UpdateDownloader::openDownloadFile() {
    const QString name = tempPath();
    const QByteArray native = QFile::encodeName(name);
    // The name is predictable and its folder may be shared: never write
    // through a link someone left there, nor into a file that is not ours.
    bool append = true;
    // Readable too: the digest starts with what an earlier attempt left.
    int fd = ::open(native.constData(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        append = false;
        fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    }
    struct stat st = {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())) {
        ::close(fd);
        fd = -1;
        errno = EPERM;
    }
    if (fd >= 0 && !digestKeptPart(fd, st.st_size)) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        const char* reason = std::strerror(errno);
        if (append) {
            LF_ERROR(kLog, "Fail to open temp file '%s' in append mode. (reason: %s)", native.constData(), reason);
        } else {
            LF_ERROR(kLog, "Fail to open temp file '%s' in write only mode. (reason: %s)", native.constData(),
                     reason);
        }
        emit error(DownloadFileError, append ? QStringLiteral("fail to open temp file in append mode")
                                             : QStringLiteral("fail to open temp file in write only mode"));
        return false;
    }
    // Unbuffered: a write the disk refuses fails at once, not at a later flush.
    file_ = new QFile(this);
    if (!file_->open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                     QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        delete file_;
        file_ = nullptr;
        LF_ERROR(kLog, "Fail to open temp file '%s' in write only mode.", native.constData());
        emit error(DownloadFileError, QStringLiteral("fail to open temp file in write only mode"));
        return false;
    }
    offset_ = st.st_size;
    return true;
}

bool UpdateDownloader::digestKeptPart(int fd, qint64 size) {
    digest_.reset();
    return DigestDescriptor(fd, size, digest_);
}

void UpdateDownloader::prepareResumeDownlaodRequest(QNetworkRequest& request) {
    LF_DEBUG(kLog, "Resume download start from byte: %lld.", static_cast<long long>(offset_));
    request.setRawHeader("Range", "bytes=" + QByteArray::number(offset_) + "-");
}

void UpdateDownloader::download() {
    if (expected_checksum_.isEmpty()) {
        // Nothing could tell a damaged or substituted file from the real one.
        LF_ERROR(kLog, "Refuse to download '%s' without a checksum.", qUtf8Printable(download_url_));
        emit error(DownloadFileError, kChecksumMessage);
        return;
    }
    const QUrl url(download_url_, QUrl::TolerantMode);
    if (!IsHttpUrl(url)) {
        LF_ERROR(kLog, "Fail to download file '%s'. (reason: not an http or https URL)", qUtf8Printable(download_url_));
        emit error(DownloadUnknownError, kUnknownMessage);
        return;
    }
    if (!openDownloadFile()) return;

    QNetworkRequest request(url);
    if (offset_ != 0) prepareResumeDownlaodRequest(request);
    body_ = Body::Undecided;
    timer_.start(timeout_ms_);
    reply_ = manager_.get(request);
    // Qt's network thread would otherwise take in a whole update pack ahead
    // of the writes: this keeps the memory of a download of any size small.
    reply_->setReadBufferSize(kReadBufferBytes);
    connect(reply_, &QNetworkReply::readyRead, this, &UpdateDownloader::readyRead);
    connect(reply_, &QNetworkReply::finished, this, &UpdateDownloader::downloadFinished);
    connect(reply_, &QNetworkReply::downloadProgress, this, &UpdateDownloader::adjustDownloadProgress);
    if (QNetworkInformation* info = NetworkInformation()) {
        connect(info, &QNetworkInformation::reachabilityChanged, this, &UpdateDownloader::reachabilityChanged,
                Qt::UniqueConnection);
    }
}

bool UpdateDownloader::decideBody() {
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 206) {
        const qint64 start = updatenet::ContentRangeStart(reply_->rawHeader("Content-Range"));
        if (start != offset_) {
            LF_ERROR(kLog, "Fail to download file. (reason: asked from byte %lld, answered '%s')",
                     static_cast<long long>(offset_), reply_->rawHeader("Content-Range").constData());
            body_ = Body::Refused;
            fail(DownloadHttpError, kHttpMessage, true);
            return false;
        }
        body_ = Body::File;
    } else if (status == 200) {
        // The server sent the whole file: what we had is replaced, not
        // extended.
        if (offset_ != 0) {
            LF_INFO(kLog, "Server ignored the range, download from byte 0.");
            if (::ftruncate(file_->handle(), 0) != 0) {
                LF_ERROR(kLog, "Fail to empty temp file '%s'. (reason: %s)", qUtf8Printable(tempPath()),
                         std::strerror(errno));
                fail(DownloadFileError, kWriteMessage, true);
                return false;
            }
            offset_ = 0;
            digest_.reset();
        }
        body_ = Body::File;
    } else {
        // A redirect's page, an error page, or a status we do not take: none
        // of it is the file.
        body_ = (status >= 200 && status < 300) ? Body::Refused : Body::Discard;
    }
    return true;
}

void UpdateDownloader::readyRead() {
    timer_.start(timeout_ms_);
    if (body_ == Body::Undecided && !decideBody()) return;
    const QByteArray data = reply_->readAll();
    if (body_ != Body::File) return;
    if (file_->write(data) != data.size()) {
        LF_ERROR(kLog, "Fail to write temp file '%s'. (reason: %s)", qUtf8Printable(tempPath()),
                 qUtf8Printable(file_->errorString()));
        fail(DownloadFileError, kWriteMessage, true);
        return;
    }
    // Digested as written: the file is not read back a second time.
    digest_.addData(data);
}

void UpdateDownloader::adjustDownloadProgress(qint64 bytes_received, qint64 bytes_total) {
    if (reply_ == nullptr || reply_->error() != QNetworkReply::NoError) return;
    if (body_ == Body::Undecided && !decideBody()) return;
    if (body_ != Body::File) return;
    emit downloadProgress(bytes_received + offset_, bytes_total < 0 ? -1 : bytes_total + offset_);
}

void UpdateDownloader::reachabilityChanged(QNetworkInformation::Reachability reachability) {
    if (reply_ == nullptr || reachability != QNetworkInformation::Reachability::Disconnected) return;
    LF_ERROR(kLog, "Fail to download file '%s'. (reason: network disconnected)", qUtf8Printable(download_url_));
    abort();
}

void UpdateDownloader::queryTimeout() {
    LF_ERROR(kLog, "Fail to download file '%s'. (reason: timeout)", qUtf8Printable(download_url_));
    abort();
}

void UpdateDownloader::abort() {
    if (reply_ == nullptr) return;
    LF_DEBUG(kLog, "Abort request.");
    reply_->abort();
}

bool UpdateDownloader::syncDownloadFile() {
    if (file_ == nullptr || !file_->isOpen()) return true;
    if (!file_->flush()) return false;
    // On disk before it takes the final name: a crash must not leave a
    // short file under it.
    if (::fsync(file_->handle()) != 0) {
        LF_ERROR(kLog, "Fail to sync temp file '%s'. (reason: %s)", qUtf8Printable(tempPath()),
                 std::strerror(errno));
        return false;
    }
    return true;
}

bool UpdateDownloader::closeDownloadFile() {
    if (file_ == nullptr || !file_->isOpen()) return true;
    const bool ok = syncDownloadFile();
    file_->close();
    return ok && file_->error() == QFileDevice::NoError;
}

void UpdateDownloader::fail(UpdateDownloaderError code, const QString& message, bool remove_file) {
    timer_.stop();
    if (reply_ != nullptr) {
        disconnect(reply_, nullptr, this, nullptr);
        if (reply_->isRunning()) reply_->abort();
    }
    if (file_ != nullptr) {
        file_->close();
        if (remove_file) QFile::remove(tempPath());
    }
    reset();
    emit error(code, message);
}

void UpdateDownloader::downloadFinished() {
    timer_.stop();
    if (QNetworkInformation* info = NetworkInformation()) disconnect(info, nullptr, this, nullptr);

    const QNetworkReply::NetworkError e = reply_->error();
    if (e != QNetworkReply::NoError) {
        const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString reason = reply_->errorString();
        if (e == QNetworkReply::SslHandshakeFailedError) {
            // Untrusted now, untrusted at every retry and through any proxy.
            LF_ERROR(kLog, "Refuse download from %s: no authority this computer trusts vouches for it. (%s)",
                     qUtf8Printable(reply_->url().toDisplayString(QUrl::RemoveUserInfo)), qUtf8Printable(reason));
            fail(DownloadUnknownError, kUnknownMessage, true);
        } else if (e < 200) {
            const bool network = e < 100 && !updatenet::UsesProxy(manager_.proxy());
            LF_ERROR(kLog, "Fail to download file. (code: %d, reason: %s error. %s)", static_cast<int>(e),
                     network ? "network" : "proxy", qUtf8Printable(reason));
            // Kept for the next attempt to resume.
            const bool closed = closeDownloadFile();
            if (!closed) {
                fail(DownloadFileError, kWriteMessage, true);
                return;
            }
            fail(network ? DownloadNetworkError : DownloadProxyError, network ? kNetworkMessage : kProxyMessage,
                 false);
        } else if (e < 300 || (status != 0 && (status < 200 || status >= 300))) {
            LF_ERROR(kLog, "Fail to download file. (code: %d, reason: HTTP error. %s, HTTP status code: %d)",
                     static_cast<int>(e), qUtf8Printable(reason), status);
            fail(DownloadHttpError, kHttpMessage, true);
        } else {
            LF_ERROR(kLog, "Fail to download file. (code: %d, reason: unkonwn error. %s)", static_cast<int>(e),
                     qUtf8Printable(reason));
            fail(DownloadUnknownError, kUnknownMessage, true);
        }
        return;
    }

    const QUrl current(download_url_, QUrl::TolerantMode);
    const QVariant target = reply_->attribute(QNetworkRequest::RedirectionTargetAttribute);
    const QUrl next = target.isValid() ? current.resolved(target.toUrl()) : QUrl();
    if (!next.isEmpty() && next != current) {
        LF_INFO(kLog, "Redirect to %s", qUtf8Printable(next.toString()));
        if (!updatenet::IsFollowableRedirect(current, next)) {
            LF_ERROR(kLog, "Redirect refused. (%s)", qUtf8Printable(next.toString()));
            fail(DownloadUnknownError, kUnknownMessage, true);
            return;
        }
        if (redirect_count_ >= updatenet::kMaxRedirects) {
            LF_ERROR(kLog, "Max redirection hit. (%s)", qUtf8Printable(next.toString()));
            fail(DownloadRedirectError, kRedirectMessage, false);
            return;
        }
        if (!closeDownloadFile()) {
            fail(DownloadFileError, kWriteMessage, true);
            return;
        }
        ++redirect_count_;
        download_url_ = next.toString(QUrl::FullyEncoded);
        reset();
        download();
        return;
    }

    // An empty answer brings no readyRead: a 200 must still empty what a
    // resumed attempt had.
    if (body_ == Body::Undecided && !decideBody()) return;
    if (body_ != Body::File) {
        LF_ERROR(kLog, "Fail to download file. (reason: HTTP status %d is not the file)",
                 reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
        fail(DownloadHttpError, kHttpMessage, true);
        return;
    }
    // Open until it has its name: the descriptor that wrote the digested
    // bytes also tells what the file under that name is.
    if (!syncDownloadFile()) {
        LF_ERROR(kLog, "Fail to write temp file '%s'. (reason: %s)", qUtf8Printable(tempPath()),
                 qUtf8Printable(file_->errorString()));
        fail(DownloadFileError, kWriteMessage, true);
        return;
    }
    const QString temp_name = tempPath();
    if (!IsDigestOf(digest_.result(), expected_checksum_)) {
        LF_ERROR(kLog, "Fail to download file. (reason: checksum not matched)");
        fail(DownloadFileError, kChecksumMessage, true);
        return;
    }
    // rename(2) replaces a file at the save path in one step.
    if (std::rename(QFile::encodeName(temp_name).constData(), QFile::encodeName(save_path_).constData()) != 0) {
        LF_ERROR(kLog, "Fail to rename temp file to path '%s'. (reason: %s)", qUtf8Printable(save_path_),
                 std::strerror(errno));
        fail(DownloadFileError, QStringLiteral("Fail to rename temp file"), true);
        return;
    }
    const bool stated = ::fstat(file_->handle(), &saved_) == 0;
    const QString reason = stated ? QString() : QString::fromLocal8Bit(std::strerror(errno));
    file_->close();
    if (!stated || file_->error() != QFileDevice::NoError) {
        LF_ERROR(kLog, "Fail to close file '%s'. (reason: %s)", qUtf8Printable(save_path_),
                 qUtf8Printable(stated ? file_->errorString() : reason));
        QFile::remove(save_path_);
        fail(DownloadFileError, kWriteMessage, false);
        return;
    }
    reset();
    emit finished();
}

void UpdateDownloader::reset() {
    if (reply_ != nullptr) {
        disconnect(reply_, nullptr, this, nullptr);
        reply_->deleteLater();
        reply_ = nullptr;
    }
    delete file_;
    file_ = nullptr;
}

bool UpdateDownloader::isChecksumMatched(const QString& path, const QString& expected, struct stat* digested) {
    if (expected.isEmpty()) return false;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        LF_ERROR(kLog, "Failed to open file for '%s'.", native.constData());
        return false;
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    const bool read = DigestDescriptor(fd, -1, hash) && (digested == nullptr || ::fstat(fd, digested) == 0);
    if (!read) {
        LF_ERROR(kLog, "Failed to read file '%s'. (reason: %s)", native.constData(), std::strerror(errno));
    }
    ::close(fd);
    return read && IsDigestOf(hash.result(), expected);
}
