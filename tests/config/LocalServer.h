#pragma once

// A small HTTP server on 127.0.0.1 for tests of the uploads: plain or TLS
// with a test certificate (valid from 2000 to 2199 for 127.0.0.1), so that
// no test reaches the network. It records every request and answers with
// the status and body it is told, or holds the answer back to keep an upload
// in flight.

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>

#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace brackwyn::testing {

class LocalServer : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;
    };

    explicit LocalServer(bool tls);
    ~LocalServer() override;

    quint16 port() const;
    QByteArray origin() const;  // "https://127.0.0.1:<port>" or "http://…"

    // Makes the process trust the test certificate for every request made
    // after this call.
    static void trustTestCertificate();
    static QSslCertificate certificate();
    static QSslKey privateKey();

    int status = 200;
    QByteArray responseBody = "ok";
    bool holdResponses = false;
    std::vector<Request> requests;

private:
    void accept(QTcpSocket* socket);

    std::unique_ptr<QTcpServer> server_;
    bool tls_;
};

}  // namespace brackwyn::testing
