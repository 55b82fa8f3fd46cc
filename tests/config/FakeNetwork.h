#pragma once

// A network session for the analytics tests that never leaves the process:
// it records each request and either holds it open until it is aborted (an
// upload in flight) or answers it on the next turn of the event loop.

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

namespace brackwyn::testing {

class FakeReply : public QNetworkReply {
public:
    FakeReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request, std::optional<int> status,
              QObject* parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        open(QIODevice::ReadOnly);
        if (status)
            QMetaObject::invokeMethod(this, [this, code = *status] { answer(code); }, Qt::QueuedConnection);
    }
    void abort() override
    {
        if (isFinished()) return;
        setError(OperationCanceledError, "Operation canceled");
        emit errorOccurred(OperationCanceledError);
        setFinished(true);
        emit finished();
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }

private:
    void answer(int status)
    {
        if (isFinished()) return;
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        emit metaDataChanged();
        if (status >= 400) {
            setError(InternalServerError, "Server error");
            emit errorOccurred(InternalServerError);
        }
        setFinished(true);
        emit finished();
    }
};

// What the fake sessions saw, and how they answer (nothing: never).
struct ForwardLog {
    std::optional<int> answerStatus;
    int sessions = 0;
    std::vector<QNetworkRequest> requests;
    std::vector<QByteArray> bodies;
    std::vector<QPointer<FakeReply>> replies;
};

class FakeSession : public QNetworkAccessManager {
public:
    explicit FakeSession(std::shared_ptr<ForwardLog> log, QObject* parent = nullptr)
        : QNetworkAccessManager(parent), log_(std::move(log))
    {
        ++log_->sessions;
    }

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* data) override
    {
        log_->requests.push_back(request);
        log_->bodies.push_back(data ? data->readAll() : QByteArray());
        auto* reply = new FakeReply(operation, request, log_->answerStatus, this);
        log_->replies.emplace_back(reply);
        return reply;
    }

private:
    std::shared_ptr<ForwardLog> log_;
};

}  // namespace brackwyn::testing
