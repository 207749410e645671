#pragma once

#include "util/result.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QFile;
class QSslConfiguration;
class QTimer;
class QCryptographicHash;

// Asynchronous HTTP(S) fetches of the update service, the file server and the
// download windows. Every call makes its own network manager (no connection or
// cookie outlives a call), runs on the calling thread's event loop and reports
// through the signals of the job it returns; nothing here blocks.
namespace pixvane {

// Where requests may go: https with the server certificate verified (system
// trust store plus optional extra CA certificates for a private server), TLS
// 1.2 or newer. Plain http only when explicitly allowed.
struct NetPolicy {
    bool allowPlainHttp = false;
    QList<QSslCertificate> extraCaCertificates;

    // Loads the PEM certificates of caFile (empty: none). A file that cannot
    // be read or holds no certificate is reported in *error when given.
    static NetPolicy make(const QString &caFile, bool allowPlainHttp, QString *error = nullptr);

    // Success when url is an absolute http(s) address this policy lets us use.
    Result permits(const QUrl &url) const;

    QSslConfiguration sslConfiguration() const;
};

// Accept and User-Agent of a header kind: 1 desktop browser, 2 phone browser,
// 3 Android browser, anything else an old desktop browser.
struct HeaderKind {
    QByteArray accept;
    QByteArray userAgent;
};
HeaderKind headerKind(int kind);

// Read time-outs: the longest silence allowed while connecting or reading.
inline constexpr int kHttpGetReadTimeoutMs = 10000;
inline constexpr int kDownfileReadTimeoutMs = 50000;

// The code page argument that means UTF-8; any other value decodes the body
// in the system's 8-bit code page.
inline constexpr int kCodePageUtf8 = 65001;

// Largest body httpget keeps in memory; a longer answer is a failure.
inline constexpr qint64 kHttpGetMaxBody = 32 * 1024 * 1024;

// A server that trickles is cut off: a request may take the grace time plus
// one second for every kHttpMinRate bytes it carries (the larger of the
// length announced or expected and the bytes received so far). 60 s plus a
// second per 16 KiB: a 20 MB file gets about 21 minutes.
inline constexpr int kHttpGraceMs = 60000;
inline constexpr qint64 kHttpMinRate = 16 * 1024;

struct HttpOptions {
    NetPolicy policy;
    // httpget: folder of the error log "errormessage.txt" (latest failure
    // only); empty writes no log. downfile never logs.
    QString logdir;
    // 0 or less: the routine's default (10 s for httpget, 50 s for downfile).
    int readTimeoutMs = 0;
    // The overall limit (see kHttpGraceMs); 0 or less: the defaults.
    int graceMs = 0;
    qint64 minRate = 0;
};

// What a downloaded file must be before it replaces its target. Every piece
// of evidence given is used; none of them is required.
struct DownloadCheck {
    QByteArray sha256;        // hex; empty: not checked
    qint64 size = -1;         // exact length in bytes; below 1: unknown
    bool program = false;     // a complete executable for this platform
    // When set, the target must lie inside this folder's real location (its
    // folders resolved through links); a link at the target itself is
    // replaced by the file, never written through.
    QString root;
};

class HttpJob;

// GET url and decode the body as codepage says. The request carries the
// Accept and User-Agent of kind, a Referer when referer is not empty and a
// Cookie header when cookie is not empty; cookies set by the server are kept
// for the redirects of this call. Redirects are followed (each target must
// pass the policy). Error statuses, time-outs and refused addresses are
// failures: text() stays empty, and url followed directly by the message is
// written to logdir + "errormessage.txt" when options.logdir is set.
HttpJob *httpget(const QString &url, const QString &referer, const QString &cookie, int codepage,
                 int kind, const HttpOptions &options, QObject *parent = nullptr);

// GET url into the file path. The body goes to a temporary file beside path
// that replaces path only when the whole body arrived (its announced length,
// when one was given, and check.size when that is given: a longer body is
// refused as soon as it passes it), when sha256 matches (if given), and when
// a body that begins like an executable is a complete one (check.program
// asks for a program of this platform whatever the body). Otherwise path
// keeps its old content. The folder of path must exist. A replaced file
// keeps its permissions; a file whose content is a native executable or a
// script ("#!") is also made executable.
HttpJob *downfile(const QString &url, const QString &path, const HttpOptions &options,
                  const DownloadCheck &check, QObject *parent = nullptr);
HttpJob *downfile(const QString &url, const QString &path, const HttpOptions &options,
                  const QByteArray &sha256 = {}, QObject *parent = nullptr);

// One request in flight. It emits begin, progress and end around the body
// (end also after a failed body), then finished exactly once, and deletes
// itself afterwards. Destroying it (or its parent) before then cancels the
// request without emitting finished.
class HttpJob : public QObject {
    Q_OBJECT
public:
    ~HttpJob() override;

    QString url() const { return m_url; }
    bool isFinished() const { return m_finished; }
    bool ok() const { return m_finished && m_error.isEmpty(); }
    // Why the job failed; empty on success.
    QString errorMessage() const { return m_error; }
    Result result() const { return ok() ? Result::success() : Result::failure(m_error); }
    // httpget: the decoded body (empty on failure).
    QString text() const { return m_text; }
    // Bytes of the body received (downfile: written).
    qint64 received() const { return m_received; }

    // Ends the request as a failure; finished is still emitted.
    void abort();

Q_SIGNALS:
    // The body begins; total is the announced length, 0 when none.
    void begin(qint64 total);
    void progress(qint64 received, qint64 total);
    void end();
    void finished(pixvane::HttpJob *job);

private:
    enum class Kind { Text, File };
    HttpJob(Kind kind, QObject *parent);

    void start(const QUrl &url, const QByteArray &accept, const QByteArray &userAgent,
               const QByteArray &referer, const QByteArray &cookie);
    void onReadyRead();
    void onProgress(qint64 received, qint64 total);
    void onRedirected(const QUrl &url);
    void onReplyFinished();
    void beginBody();
    void fail(const QString &message);
    void complete();
    void armTimer();
    void checkDeadline();
    qint64 allowedMs() const;

    friend HttpJob *httpget(const QString &, const QString &, const QString &, int, int,
                            const HttpOptions &, QObject *);
    friend HttpJob *downfile(const QString &, const QString &, const HttpOptions &,
                             const DownloadCheck &, QObject *);

    Kind m_kind;
    QString m_url;
    HttpOptions m_options;
    int m_codepage = kCodePageUtf8;
    QString m_path;
    DownloadCheck m_check;
    QString m_tempPath;

    QNetworkAccessManager *m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    bool m_secureOrigin = false; // the address being fetched is https
    QTimer *m_timer = nullptr;
    QFile *m_file = nullptr;
    QTimer *m_deadline = nullptr;
    QElapsedTimer m_clock;
    QCryptographicHash *m_hash = nullptr;
    QByteArray m_body;
    qint64 m_received = 0;
    qint64 m_total = 0;
    bool m_begun = false;
    bool m_finished = false;
    QString m_error;
    QString m_text;
};

} // namespace pixvane
