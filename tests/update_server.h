/*
 * Listens on a loopback port picked by the system, gathers the bytes of a connection up to the
 * blank line that ends an HTTP head, and passes the parsed request to the handler. The handler's
 * Response decides how the reply is framed, paced or withheld. All of this runs in slots, so
 * nothing is answered unless the event loop of the server's thread runs, and the handler is called
 * in that thread. Requests are logged in order of arrival, and every completed reply closes its
 * connection.
 */
#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the network tests: each request is
// answered by a handler, with hooks to answer with a short body, to never
// answer, or to redirect. Optionally over TLS (QSslServer) with a certificate
// made by update_tls.h.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QTcpSocket>

#include <functional>
#include <memory>

namespace updatefx {

struct Request {
    QByteArray method;
    QByteArray target;                   // path and query, as sent
    QHash<QByteArray, QByteArray> headers; // keys in lower case
    // Lowers the name just as parse() lowers the keys, so case does not matter. An absent header
    // gives an empty array.
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

// When several framing fields are set, answer() takes them in a fixed order: chunked or
// chunkedCut, then omitLength, then announcedLength. The body may still be trickled with any of
// them.
struct Response {
    int status = 200;
    QByteArray reason = "OK";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Announcing 100 for a body of 40 bytes leaves the client 60 bytes short when the connection
    // closes.
    qint64 announcedLength = -1; // Content-Length sent; -1: the body's size
    bool hang = false;           // never answer (the client must time out)
    bool omitLength = false;     // no Content-Length: the body ends when the connection closes
    bool chunked = false;        // Transfer-Encoding: chunked
    // Enough by itself; chunked need not be set as well.
    bool chunkedCut = false;     // chunked, closed before the last chunk
    int trickleMs = 0;           // the body one byte at a time, this far apart
    void add(const QByteArray &name, const QByteArray &value) { headers.append(qMakePair(name, value)); }
};

inline Response text(const QByteArray &body, int status = 200, const QByteArray &reason = "OK")
{
    Response r;
    r.status = status;
    r.reason = reason;
    r.body = body;
    r.add("Content-Type", "text/plain; charset=utf-8");
    return r;
}

inline Response redirect(const QByteArray &location, int status = 302)
{
    Response r;
    r.status = status;
    r.reason = "Found";
    r.add("Location", location);
    return r;
}

class Server {
public:
    using Handler = std::function<Response(const Request &)>;

    // tls: a configuration with certificate and key, or null for plain http.
    explicit Server(Handler handler, const QSslConfiguration *tls = nullptr)
        : m_handler(std::move(handler))
    {
        if (tls) {
            auto *ssl = new QSslServer;
            ssl->setSslConfiguration(*tls);
            m_server.reset(ssl);
        } else {
            m_server.reset(new QTcpServer);
        }
        // QSslServer emits this signal once the TLS handshake is done, so accept() gets sockets
        // ready for use in both modes. The lambda keeps this, so a Server has to stay where it was
        // constructed.
        QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, m_server.get(),
                         [this] { accept(); });
        // Port 0 lets the system choose a free port, so tests running side by side do not collide;
        // port() tells which one it was.
        m_server->listen(QHostAddress::LocalHost, 0);
    }

    quint16 port() const { return m_server->serverPort(); }
    QString base() const
    {
        // The type of the server object decides the scheme. The result ends with a slash, so a
        // relative path can be appended directly.
        return QStringLiteral("%1://127.0.0.1:%2/")
            .arg(qobject_cast<QSslServer *>(m_server.get()) ? u"https" : u"http")
            .arg(port());
    }
    const QList<Request> &requests() const { return m_requests; }
    // Takes effect from the next request, as answer() reads m_handler each time.
    void setHandler(Handler handler) { m_handler = std::move(handler); }

private:
    void accept()
    {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (m_server->hasPendingConnections()) {
            QTcpSocket *socket = m_server->nextPendingConnection();
            if (!socket)
                return;
            // A head may arrive in several pieces, so the bytes are kept between readyRead
            // signals. The lambda owns the buffer, which goes away with the socket's connection.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray head = buffer->left(end);
                buffer->remove(0, end + 4);
                answer(socket, parse(head));
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    // Splits at the line feed and lets trimmed() drop the carriage return. value() gives empty
    // fields for a short first line, where an index would be out of range.
    static Request parse(const QByteArray &head)
    {
        Request request;
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Splits at the first colon only, so a Host value keeps its port. Lines with no colon,
            // or nothing before it, are skipped; a repeated header keeps its last value.
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        return request;
    }

    void answer(QTcpSocket *socket, const Request &request)
    {
        // Logged before the handler runs, so requests left hanging count too.
        m_requests.append(request);
        const Response r = m_handler(request);
        if (r.hang)
            return;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + r.reason + "\r\n";
        for (const auto &[name, value] : r.headers)
            out += name + ": " + value + "\r\n";
        QByteArray body = r.body;
        if (r.chunked || r.chunkedCut) {
            out += "Transfer-Encoding: chunked\r\n";
            QByteArray chunks;
            // Chunk sizes are written in hexadecimal: a body of 2500 bytes goes out as 400, 400
            // and 1c4, that is 1024, 1024 and 452.
            for (qsizetype at = 0; at < body.size(); at += 1024) {
                const QByteArray piece = body.mid(at, 1024);
                chunks += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
            }
            // The chunk of size zero marks the end; without it the client can tell that the body
            // was cut off.
            if (!r.chunkedCut)
                chunks += "0\r\n\r\n";
            body = chunks;
        } else if (!r.omitLength) {
            const qint64 length = r.announcedLength >= 0 ? r.announcedLength : r.body.size();
            out += "Content-Length: " + QByteArray::number(length) + "\r\n";
        }
        out += "Connection: close\r\n\r\n";
        if (r.trickleMs > 0) {
            socket->write(out);
            // As a child of the socket, the timer ends with it when the client hangs up early.
            auto *timer = new QTimer(socket);
            auto sent = std::make_shared<qsizetype>(0);
            QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body] {
                // The close takes a tick of its own: 5 bytes at 10 ms go out at about 10 to 50 ms,
                // and the connection closes at about 60.
                if (*sent >= body.size()) {
                    timer->stop();
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(body.mid((*sent)++, 1));
            });
            timer->start(r.trickleMs);
            return;
        }
        out += body;
        socket->write(out);
        socket->flush();
        // Closes only after the bytes still waiting have been written.
        socket->disconnectFromHost();
    }

    Handler m_handler;
    std::unique_ptr<QTcpServer> m_server;
    QList<Request> m_requests;
};

} // namespace updatefx
