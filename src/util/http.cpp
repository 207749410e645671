/*
 * Runs one HTTP(S) GET per job and delivers either decoded text or a file that replaces its target
 * once the checks on it have passed. httpget and downfile fill in a job and call start, which
 * applies the address policy, opens a temporary file for downloads and connects the reply's
 * signals. onReadyRead stores the body while onProgress announces it, and onReplyFinished compares
 * lengths before complete publishes the result. Failures on the way end in fail. Handlers test
 * m_finished first, because a slot or an earlier check may already have ended the job.
 */
#include "util/http.h"

#include "util/executable.h"
#include "util/fileid.h"
#include "util/helpers.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTemporaryFile>
#include <QTimer>

#include <filesystem>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace pixvane {

namespace {

const QByteArray kOldDesktopAgent =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; InfoPath.2; .NET CLR 2.0.50727; "
    ".NET4.0C; .NET4.0E; .NET CLR 3.0.04506.648; .NET CLR 3.5.21022)";

// Builds the text for a refused request around a fixed protocol part: 404 and "Not Found" give
// "HTTP/1.1 404 Not Found". Without a reason phrase the trimming drops the trailing blank.
QString httpStatusMessage(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString reason =
        QString::fromLatin1(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    return QStringLiteral("HTTP/1.1 %1 %2").arg(status).arg(reason).trimmed();
}

bool looksExecutable(const QByteArray &head)
{
    // The literal is split because E is a hexadecimal digit and would otherwise be read as part of
    // the \x7f escape. The longer mark has four bytes, as many as onReadyRead keeps of a download.
    return head.startsWith("\x7f" "ELF") || head.startsWith("#!");
}

} // namespace

// A policy comes back even on failure, then without extra certificates, so the caller learns of
// the problem only through *error. That string is left untouched on success and should hold
// nothing old before the call.
NetPolicy NetPolicy::make(const QString &caFile, bool allowPlainHttp, QString *error)
{
    NetPolicy policy;
    policy.allowPlainHttp = allowPlainHttp;
    if (caFile.isEmpty())
        return policy;
    QFile file(caFile);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QCoreApplication::translate("util", "无法读取证书文件 %1：%2").arg(caFile, file.errorString());
        return policy;
    }
    policy.extraCaCertificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (policy.extraCaCertificates.isEmpty() && error)
        *error = QCoreApplication::translate("util", "证书文件 %1 中没有证书").arg(caFile);
    return policy;
}

Result NetPolicy::permits(const QUrl &url) const
{
    // An address without a scheme, such as "host/path", parses as a bare path with an empty host
    // and is refused here, before the scheme is looked at.
    if (!url.isValid() || url.host().isEmpty())
        return Result::failure(QCoreApplication::translate("util", "无效的地址"));
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return Result::success();
    if (scheme == u"http") {
        if (allowPlainHttp)
            return Result::success();
        return Result::failure(QCoreApplication::translate("util", "不允许未加密的 http 地址"));
    }
    return Result::failure(QCoreApplication::translate("util", "不支持的协议 %1").arg(url.scheme()));
}

QSslConfiguration NetPolicy::sslConfiguration() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_2OrLater);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Setting any CA list turns off Qt's on-demand loading of the system's
    // roots, so the extra authority is added to them explicitly.
    if (!extraCaCertificates.isEmpty())
        config.setCaCertificates(QSslConfiguration::systemCaCertificates() + extraCaCertificates);
    return config;
}

HeaderKind headerKind(int kind)
{
    switch (kind) {
    case 1:
        return {"text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,"
                "*/*;q=0.8,application/signed-exchange;v=b3;q=0.9",
                "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                "Chrome/86.0.4240.198 Safari/537.36"};
    case 2:
        return {"text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8,"
                "application/signed-exchange;v=b3",
                "Mozilla/5.0 (iPhone; CPU iPhone OS 11_0 like Mac OS X) AppleWebKit/604.1.38 "
                "(KHTML, like Gecko) Version/11.0 Mobile/15A372 Safari/604.1"};
    case 3:
        return {"*/*",
                "Mozilla/5.0 (Linux; Android 6.0; Nexus 5 Build/MRA58N) AppleWebKit/537.36 "
                "(KHTML, like Gecko) Chrome/79.0.3945.130 Mobile Safari/537.36"};
    default:
        return {"*/*", kOldDesktopAgent};
    }
}

HttpJob::HttpJob(Kind kind, QObject *parent)
    : QObject(parent), m_kind(kind)
{
}

// The file and the hash have no parent and are deleted by hand; the manager and the timers are
// children of the job and go with it.
HttpJob::~HttpJob()
{
    if (m_reply) {
        // abort() makes the reply emit finished at once; disconnecting first keeps that signal
        // from reaching a job that is being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
    }
    if (m_file) { // never committed here: the temporary file goes away
        m_file->close();
        QFile::remove(m_tempPath);
        delete m_file;
    }
    delete m_hash;
}

void HttpJob::abort()
{
    if (!m_finished)
        fail(QCoreApplication::translate("util", "已取消"));
}

// Restarts the silence timer from its full interval. The test of m_finished keeps a late signal
// from reviving a timer that fail or complete has stopped.
void HttpJob::armTimer()
{
    if (m_timer && !m_finished)
        m_timer->start();
}

// With the defaults, 1 MiB gives 60000 + 1048576 * 1000 / 16384 = 124000 ms. An unknown size of -1
// loses to the 0 in the list, and a rate of 0 or less is replaced first, so the division is never
// by zero.
qint64 HttpJob::allowedMs() const
{
    const int grace = m_options.graceMs > 0 ? m_options.graceMs : kHttpGraceMs;
    const qint64 rate = m_options.minRate > 0 ? m_options.minRate : kHttpMinRate;
    const qint64 bytes = std::max({m_total, m_check.size, m_received, qint64(0)});
    return grace + bytes * 1000 / rate;
}

// Polled instead of set once, because allowedMs grows as a length becomes known or bytes arrive. A
// steady trickle keeps restarting the read timer, so this is what ends it.
void HttpJob::checkDeadline()
{
    if (!m_finished && m_clock.elapsed() > allowedMs())
        fail(QCoreApplication::translate("util", "传输过慢：%1 秒内只收到 %2 字节，已停止").arg(m_clock.elapsed() / 1000).arg(m_received));
}

void HttpJob::start(const QUrl &url, const QByteArray &accept, const QByteArray &userAgent,
                    const QByteArray &referer, const QByteArray &cookie)
{
    const Result allowed = m_options.policy.permits(url);
    if (!allowed) {
        // Reported from the event loop, after the caller has connected.
        QTimer::singleShot(0, this, [this, why = allowed.message] { fail(why); });
        return;
    }

    if (m_kind == Kind::File) {
        if (!m_check.root.isEmpty()) {
            if (const Result inside = checkInside(m_check.root, m_path); !inside) {
                QTimer::singleShot(0, this, [this, why = inside.message] { fail(why); });
                return;
            }
        }
        // A file of our own beside the target: renamed over it when complete,
        // so a link at the target is replaced, not followed.
        const QFileInfo target(m_path);
        // Sharing the target's folder keeps both names on one file system, as the final rename
        // needs. Qt replaces XXXXXX to make the name unique, as in ".a.zip.Kq3xZp.download" for
        // a.zip.
        auto *temp = new QTemporaryFile(target.absolutePath() + QStringLiteral("/.") + target.fileName()
                                        + QStringLiteral(".XXXXXX.download"));
        // Removal is by hand: fail and the destructor delete m_tempPath, while complete renames it
        // away.
        temp->setAutoRemove(false);
        m_file = temp;
        if (!temp->open()) {
            const QString why = QCoreApplication::translate("util", "无法写入 %1：%2").arg(m_path, temp->errorString());
            // Cleared before fail runs, which would otherwise close and remove a file that was
            // never opened.
            delete m_file;
            m_file = nullptr;
            QTimer::singleShot(0, this, [this, why] { fail(why); });
            return;
        }
        m_tempPath = temp->fileName();
        if (!m_check.sha256.isEmpty())
            m_hash = new QCryptographicHash(QCryptographicHash::Sha256);
    }

    QNetworkRequest request(url);
    // Under this policy the reply stops at each redirect until redirectAllowed is emitted, which
    // lets onRedirected judge the new address first.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setMaximumRedirectsAllowed(20);
    request.setSslConfiguration(m_options.policy.sslConfiguration());
    request.setRawHeader("Accept", accept);
    request.setRawHeader("User-Agent", userAgent);
    if (!referer.isEmpty())
        request.setRawHeader("Referer", referer);
    if (!cookie.isEmpty())
        request.setRawHeader("Cookie", cookie);
    // Setting this header by hand also switches off Qt's automatic decompression, so the bytes
    // counted can be compared with the announced length.
    if (m_kind == Kind::File) // stored byte for byte, hashed as sent
        request.setRawHeader("Accept-Encoding", "identity");

    m_manager = new QNetworkAccessManager(this);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(m_options.readTimeoutMs);
    connect(m_timer, &QTimer::timeout, this, [this] { fail(QStringLiteral("Read timed out.")); });
    // Each byte restarts the read timer; the overall limit does not move.
    m_clock.start();
    m_deadline = new QTimer(this);
    m_deadline->setInterval(250);
    connect(m_deadline, &QTimer::timeout, this, &HttpJob::checkDeadline);
    m_deadline->start();

    m_secureOrigin = request.url().scheme().compare(u"https", Qt::CaseInsensitive) == 0;
    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpJob::onReadyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &HttpJob::onProgress);
    connect(m_reply, &QNetworkReply::redirected, this, &HttpJob::onRedirected);
    // Headers and a completed TLS handshake count as signs of life too, not just body bytes.
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &HttpJob::armTimer);
    connect(m_reply, &QNetworkReply::encrypted, this, &HttpJob::armTimer);
    connect(m_reply, &QNetworkReply::finished, this, &HttpJob::onReplyFinished);
    armTimer();
}

void HttpJob::onRedirected(const QUrl &url)
{
    armTimer();
    // Never from https down to plain http, whatever the policy allows.
    if (m_secureOrigin && url.scheme().compare(u"https", Qt::CaseInsensitive) != 0) {
        fail(QCoreApplication::translate("util", "重定向到 %1 被拒绝：不允许从 https 降级").arg(url.toString()));
        return;
    }
    const Result allowed = m_options.policy.permits(url);
    if (!allowed) {
        fail(QCoreApplication::translate("util", "重定向到 %1 被拒绝：%2").arg(url.toString(), allowed.message));
        return;
    }
    // Follows the latest hop: once http has been redirected to https, a later step back to http is
    // refused even where the policy allows plain http.
    m_secureOrigin = url.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
    Q_EMIT m_reply->redirectAllowed();
}

// Announces the body once, from onProgress or complete, whichever comes first. A slot of begin may
// abort the job, so both callers test m_finished afterwards.
void HttpJob::beginBody()
{
    if (m_begun)
        return;
    m_begun = true;
    if (m_total <= 0 && m_reply) {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            m_total = qMax<qint64>(0, length.toLongLong());
    }
    if (m_kind == Kind::File && m_check.size > 0 && m_total > 0 && m_total != m_check.size) {
        fail(QCoreApplication::translate("util", "服务器给出的长度 %1 字节与文件应有的 %2 字节不符").arg(m_total).arg(m_check.size));
        return;
    }
    Q_EMIT begin(m_total);
}

void HttpJob::onReadyRead()
{
    if (!m_reply || m_finished)
        return;
    armTimer();
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Read even when the status is an error, which empties the reply's buffer; those bytes are
    // neither stored nor counted in m_received.
    const QByteArray chunk = m_reply->readAll();
    if (status < 200 || status >= 300)
        return; // the body of an error answer is not kept
    if (m_kind == Kind::Text) {
        // Tested before appending, so m_body never outgrows the limit: exactly 32 MiB passes, one
        // byte more fails.
        if (m_body.size() + chunk.size() > kHttpGetMaxBody) {
            fail(QCoreApplication::translate("util", "应答过长"));
            return;
        }
        m_body += chunk;
    } else {
        // With a size of 1000 and 900 bytes written, a chunk of 150 stops here, before any of it
        // reaches the file.
        if (m_check.size > 0 && m_received + chunk.size() > m_check.size) {
            fail(QCoreApplication::translate("util", "文件比应有的 %1 字节长，已停止").arg(m_check.size));
            return;
        }
        if (m_file->write(chunk) != chunk.size()) {
            fail(QCoreApplication::translate("util", "无法写入 %1：%2").arg(m_path, m_file->errorString()));
            return;
        }
        if (m_hash)
            m_hash->addData(chunk);
        // Small chunks are gathered: one byte followed by ten adds 1 and then 3.
        if (m_body.size() < 4)
            m_body += chunk.left(4 - m_body.size()); // the first bytes tell what the file is
    }
    m_received += chunk.size();
}

void HttpJob::onProgress(qint64 received, qint64 total)
{
    if (m_finished || !m_reply)
        return;
    armTimer();
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status >= 300)
        return;
    // Qt reports -1 for an unknown total; a length learned earlier is kept then.
    if (total > 0)
        m_total = total;
    // A first report with neither bytes nor a length does not count as the start of a body.
    if (received <= 0 && !m_begun && total <= 0)
        return;
    beginBody();
    if (m_finished)
        return;
    Q_EMIT progress(received, m_total);
}

void HttpJob::onReplyFinished()
{
    if (m_finished || !m_reply)
        return;
    QNetworkReply *reply = m_reply;
    // Bytes still buffered must be stored before the lengths are compared. Storing them can itself
    // fail the job, hence the second test of m_finished.
    if (reply->bytesAvailable() > 0)
        onReadyRead();
    if (m_finished)
        return;

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        // From 400 up the server's own status line is reported; a failed connection or handshake
        // has no such status and leaves Qt's text.
        fail(status >= 400 ? httpStatusMessage(reply) : reply->errorString());
        return;
    }
    // Qt sees no error in an answer such as 304, but it brings no body to keep.
    if (status < 200 || status >= 300) {
        fail(httpStatusMessage(reply));
        return;
    }
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() != m_received) {
        fail(QCoreApplication::translate("util", "数据不完整：收到 %1 字节，应为 %2 字节").arg(m_received).arg(length.toLongLong()));
        return;
    }
    // Catches a short body even when the server announced no length; a longer one was already
    // refused in onReadyRead.
    if (m_kind == Kind::File && m_check.size > 0 && m_received != m_check.size) {
        fail(QCoreApplication::translate("util", "数据不完整：收到 %1 字节，应为 %2 字节").arg(m_received).arg(m_check.size));
        return;
    }
    complete();
}

// For a file the order matters: checksum, flush, executable check, folder check and permissions
// all come before the rename, so a failure in any of the checks leaves the target as it was.
void HttpJob::complete()
{
    if (m_kind == Kind::Text) {
        m_text = m_codepage == kCodePageUtf8 ? QString::fromUtf8(m_body) : QString::fromLocal8Bit(m_body);
    } else {
        if (m_hash) {
            const QByteArray actual = m_hash->result().toHex();
            // toHex gives lower-case digits, so the expected text is brought to the same form.
            if (actual != m_check.sha256.trimmed().toLower()) {
                fail(QCoreApplication::translate("util", "校验失败：SHA-256 为 %1，应为 %2")
                         .arg(QString::fromLatin1(actual), QString::fromLatin1(m_check.sha256)));
                return;
            }
        }
        // flush only hands Qt's buffer to the system; fsync waits for the storage device, so the
        // content is written out before the rename makes it visible under the target's name.
        bool written = m_file->flush();
#ifndef Q_OS_WIN
        written = written && ::fsync(m_file->handle()) == 0;
#endif
        m_file->close();
        if (!written) {
            fail(QCoreApplication::translate("util", "无法写入 %1：%2").arg(m_path, m_file->errorString()));
            return;
        }
        // A program is used only when it is whole; anything that begins like
        // one must be whole too.
        if (m_check.program || looksLikeBinaryExecutable(m_body)) {
            if (const Result whole = checkExecutableFile(m_tempPath, m_check.program); !whole) {
                fail(whole.message);
                return;
            }
        }
        // Repeated from start because the folders may have changed during the transfer.
        if (!m_check.root.isEmpty()) {
            if (const Result inside = checkInside(m_check.root, m_path); !inside) {
                fail(inside.message);
                return;
            }
        }
        const QFileInfo old(m_path);
        // Qt creates temporary files for the owner alone, so permissions are set explicitly. A
        // link at the target is not asked, since the answer would describe the file it points to.
        QFile::Permissions perms = old.exists() && !old.isSymLink()
            ? old.permissions()
            : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther;
#ifndef Q_OS_WIN
        // Execution is granted only to those who may read: 0644 becomes 0755, and 0600 becomes
        // 0700.
        if (looksExecutable(m_body)) {
            if (perms & QFile::ReadOwner)
                perms |= QFile::ExeOwner | QFile::ExeUser;
            if (perms & QFile::ReadGroup)
                perms |= QFile::ExeGroup;
            if (perms & QFile::ReadOther)
                perms |= QFile::ExeOther;
        }
#endif
        QFile::setPermissions(m_tempPath, perms);
        std::error_code ec;
        // Replaces an existing target, which QFile::rename refuses to do.
        std::filesystem::rename(std::filesystem::path(m_tempPath.toStdU16String()),
                                std::filesystem::path(m_path.toStdU16String()), ec);
        if (ec) {
            fail(QCoreApplication::translate("util", "无法写入 %1：%2").arg(m_path, QString::fromLocal8Bit(ec.message())));
            return;
        }
        delete m_file;
        // The temporary name is gone now; a null m_file tells fail and the destructor that nothing
        // is left to remove.
        m_file = nullptr;
    }
    // An empty body may have had no progress report, so begin is made up for here and still comes
    // before end.
    beginBody();
    if (m_finished)
        return;
    m_finished = true;
    if (m_timer)
        m_timer->stop();
    if (m_deadline)
        m_deadline->stop();
    Q_EMIT end();
    Q_EMIT finished(this);
    // Deferred so that the slots of finished can still read the job.
    deleteLater();
}

// Takes effect at most once per job; later calls return at once. It may run before the request
// exists, hence the null tests for timers, reply and file.
void HttpJob::fail(const QString &message)
{
    if (m_finished)
        return;
    m_finished = true;
    // ok() judges by m_error being empty, so a failure must carry some text.
    m_error = message.isEmpty() ? QCoreApplication::translate("util", "未知错误") : message;
    m_text.clear();
    if (m_timer)
        m_timer->stop();
    if (m_deadline)
        m_deadline->stop();
    if (m_reply) {
        // abort() emits finished immediately, which would lead back into onReplyFinished. The
        // reply is deleted later because fail may be running inside one of its signals.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    if (m_file) {
        m_file->close();
        QFile::remove(m_tempPath);
        delete m_file;
        m_file = nullptr;
    }
    if (m_kind == Kind::Text && !m_options.logdir.isEmpty()) {
        // The log keeps the latest failure only; a log that cannot be
        // written changes nothing for the caller.
        writetext(m_url + m_error, QDir(m_options.logdir).filePath(QStringLiteral("errormessage.txt")));
    }
    if (m_begun)
        Q_EMIT end();
    Q_EMIT finished(this);
    deleteLater();
}

HttpJob *httpget(const QString &url, const QString &referer, const QString &cookie, int codepage,
                 int kind, const HttpOptions &options, QObject *parent)
{
    auto *job = new HttpJob(HttpJob::Kind::Text, parent);
    job->m_url = url;
    job->m_options = options;
    if (job->m_options.readTimeoutMs <= 0)
        job->m_options.readTimeoutMs = kHttpGetReadTimeoutMs;
    job->m_codepage = codepage;
    const HeaderKind headers = headerKind(kind);
    // Even a refused address is reported from the event loop, so the caller has time to connect.
    // The job deletes itself after finished, and its pointer must not be used beyond that.
    job->start(QUrl(url), headers.accept, headers.userAgent, referer.toUtf8(), cookie.toUtf8());
    return job;
}

HttpJob *downfile(const QString &url, const QString &path, const HttpOptions &options,
                  const QByteArray &sha256, QObject *parent)
{
    // The other fields keep their defaults: no size, no folder, and an executable check only where
    // the content looks like one.
    DownloadCheck check;
    check.sha256 = sha256;
    return downfile(url, path, options, check, parent);
}

HttpJob *downfile(const QString &url, const QString &path, const HttpOptions &options,
                  const DownloadCheck &check, QObject *parent)
{
    auto *job = new HttpJob(HttpJob::Kind::File, parent);
    job->m_url = url;
    job->m_options = options;
    job->m_options.logdir.clear();
    if (job->m_options.readTimeoutMs <= 0)
        job->m_options.readTimeoutMs = kDownfileReadTimeoutMs;
    job->m_path = path;
    job->m_check = check;
    const HeaderKind headers = headerKind(0);
    job->start(QUrl(url), headers.accept, headers.userAgent, {}, {});
    return job;
}

} // namespace pixvane
