#pragma once

// The loopback stand-in of a local model server (fake_chat_completions.py)
// as a child process, for tests that talk to a real server over HTTP: it
// is started with the options given ("--fault", "drop" …), its port read
// once it listens, and it is ended with the test. Without python3 it does
// not run, and the test skips.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <string>

namespace brackwyn::testing {

class FakeChatServer {
public:
    FakeChatServer(const QString& script, QStringList options)
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty() || !QFile::exists(script) || !folder_.isValid()) {
            why_ = "python3 or the fake server is missing";
            return;
        }
        const QString portFile = folder_.filePath(QStringLiteral("port"));
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.start(python, QStringList{script, QStringLiteral("--port-file"), portFile} + options);
        if (!process_.waitForStarted(10'000)) {
            why_ = "the fake server did not start";
            return;
        }
        // The file appears whole (it is renamed into place) once it listens.
        if (!QTest::qWaitFor([&] { return QFile::exists(portFile) || process_.state() == QProcess::NotRunning; },
                             30'000) ||
            !QFile::exists(portFile)) {
            why_ = "the fake server did not listen";
            return;
        }
        QFile file(portFile);
        if (file.open(QIODevice::ReadOnly)) port_ = file.readAll().trimmed().toInt();
        if (port_ <= 0) why_ = "the fake server's port could not be read";
    }

    ~FakeChatServer()
    {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(10'000);
    }

    FakeChatServer(const FakeChatServer&) = delete;
    FakeChatServer& operator=(const FakeChatServer&) = delete;

    // Empty when it runs; else why not.
    const std::string& whyNotRunning() const { return why_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    QTemporaryDir folder_;
    QProcess process_;
    int port_ = 0;
    std::string why_;
};

}  // namespace brackwyn::testing
