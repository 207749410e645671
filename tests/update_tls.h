/*
 * Builds a throwaway authority and a server certificate signed by it, then loads the server's half
 * into a QSslConfiguration. Call makeTls() first, check ok(), and pass the same TlsFiles to
 * serverConfiguration(); the folder has to last until then, because the PEM files are read again
 * there. A client accepts the server once it trusts caCert.
 */
#pragma once

// A private certificate authority and a server certificate for 127.0.0.1,
// made with the openssl command-line tool into a folder of the test.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QStandardPaths>
#include <QString>

namespace updatefx {

struct TlsFiles {
    QString caCert;     // PEM, the authority to trust
    QString serverCert; // PEM, for 127.0.0.1 and localhost, signed by the authority
    QString serverKey;  // PEM, unencrypted
    QString error;      // empty when everything was made
    bool ok() const { return error.isEmpty(); }
};

// Runs in the folder, so the steps can use bare file names. A program that does not start, a
// crash, a non-zero exit code or more than 60 seconds all count as failure, and error then gets
// the arguments and what openssl printed.
inline bool runOpenssl(const QString &folder, const QStringList &arguments, QString *error)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral("openssl"), arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("openssl %1: %2").arg(arguments.join(u' '),
                                                      QString::fromLocal8Bit(p.readAllStandardError()));
        return false;
    }
    return true;
}

// The paths are filled in before the files exist, so only ok() tells whether they can be used.
inline TlsFiles makeTls(const QString &folder)
{
    TlsFiles files;
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) {
        files.error = QStringLiteral("openssl is not installed");
        return files;
    }
    QDir dir(folder);
    files.caCert = dir.filePath(QStringLiteral("ca.pem"));
    files.serverCert = dir.filePath(QStringLiteral("server.pem"));
    files.serverKey = dir.filePath(QStringLiteral("server.key"));
    QFile ext(dir.filePath(QStringLiteral("server.ext")));
    ext.open(QIODevice::WriteOnly);
    // Clients match the host against subjectAltName, so the address is listed as an IP entry and
    // localhost as a DNS one.
    ext.write("basicConstraints=CA:FALSE\n"
              "keyUsage=digitalSignature,keyEncipherment\n"
              "extendedKeyUsage=serverAuth\n"
              "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    ext.close();
    // The order matters: the third step signs the request made by the second with the key made by
    // the first.
    const QList<QStringList> steps = {
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
         "-subj", "/CN=pixvane test authority", "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
        {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
         "/CN=127.0.0.1"},
        {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
         "server.pem", "-days", "2", "-extfile", "server.ext"},
    };
    for (const QStringList &step : steps) {
        if (!runOpenssl(folder, step, &files.error))
            return files;
    }
    return files;
}

inline QSslConfiguration serverConfiguration(const TlsFiles &files)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    QFile cert(files.serverCert);
    cert.open(QIODevice::ReadOnly);
    QFile key(files.serverKey);
    key.open(QIODevice::ReadOnly);
    config.setLocalCertificate(QSslCertificate(&cert, QSsl::Pem));
    config.setPrivateKey(QSslKey(&key, QSsl::Rsa, QSsl::Pem));
    // Concerns the client's certificate, which the server does not ask for; the client still
    // checks the server's.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    return config;
}

} // namespace updatefx
