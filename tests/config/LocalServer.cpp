#include "LocalServer.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

namespace brackwyn::testing {

namespace {

const char* const certificatePEM = R"(-----BEGIN CERTIFICATE-----
MIIBdjCCAR2gAwIBAgIBATAKBggqhkjOPQQDAjAUMRIwEAYDVQQDDAkxMjcuMC4w
LjEwIBcNMDAwMTAxMDAwMDAwWhgPMjE5OTEyMzEyMzU5NTlaMBQxEjAQBgNVBAMM
CTEyNy4wLjAuMTBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABIYSR+/Da0lFhjKG
v01V1IGrn1PZcLeuwaB7diORPZwDmHkx1imAxG2ALL2HnYegk+iQy+OOyvnETP9p
dKg8ZOSjXjBcMBoGA1UdEQQTMBGHBH8AAAGCCWxvY2FsaG9zdDAPBgNVHRMBAf8E
BTADAQH/MA4GA1UdDwEB/wQEAwIChDAdBgNVHQ4EFgQU0xyXj+KzfjIMjpWKQkML
n4Sm6kowCgYIKoZIzj0EAwIDRwAwRAIgbztbMS9Dn2HtV0I7qb+pDPHeU/UwxMpE
j8MDOuTxmfICICPIZWPZbTXWB5xd3Kly/sgjeIwazKCBw3EJfX+VnhPm
-----END CERTIFICATE-----
)";

const char* const keyPEM = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg78IMDym2iIY5z9KW
rY1ToJBx0jH1Z9Deminq+OLQED+hRANCAASGEkfvw2tJRYYyhr9NVdSBq59T2XC3
rsGge3YjkT2cA5h5MdYpgMRtgCy9h52HoJPokMvjjsr5xEz/aXSoPGTk
-----END PRIVATE KEY-----
)";

}  // namespace

QSslCertificate LocalServer::certificate() { return QSslCertificate(QByteArray(certificatePEM), QSsl::Pem); }

QSslKey LocalServer::privateKey() { return QSslKey(QByteArray(keyPEM), QSsl::Ec, QSsl::Pem); }

void LocalServer::trustTestCertificate()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificate(certificate());
    QSslConfiguration::setDefaultConfiguration(configuration);
}

LocalServer::LocalServer(bool tls) : tls_(tls)
{
    if (tls) {
        auto server = std::make_unique<QSslServer>();
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(certificate());
        configuration.setPrivateKey(privateKey());
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(configuration);
        server_ = std::move(server);
    } else {
        server_ = std::make_unique<QTcpServer>();
    }
    server_->listen(QHostAddress::LocalHost);
    connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection()) accept(socket);
    });
}

LocalServer::~LocalServer() = default;

quint16 LocalServer::port() const { return server_->serverPort(); }

QByteArray LocalServer::origin() const
{
    return QByteArray(tls_ ? "https" : "http") + "://127.0.0.1:" + QByteArray::number(port());
}

void LocalServer::accept(QTcpSocket* socket)
{
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        *buffer += socket->readAll();
        for (;;) {
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0) return;
            Request request;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            const qsizetype length = request.headers.value("content-length", "0").toLongLong();
            if (buffer->size() < end + 4 + length) return;
            request.body = buffer->mid(end + 4, length);
            buffer->remove(0, end + 4 + length);
            requests.push_back(request);
            if (holdResponses) return;
            const QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + " Answer\r\nContent-Length: " +
                                        QByteArray::number(responseBody.size()) +
                                        "\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n" + responseBody;
            socket->write(response);
            socket->disconnectFromHost();
        }
    });
}

}  // namespace brackwyn::testing
