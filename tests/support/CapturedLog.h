#pragma once

// What the code under test logged, for tests that check a log line.

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>
#include <mutex>

namespace brackwyn::testing {

// Every message logged while the object lives ("<category> <text>").
class CapturedLog {
public:
    CapturedLog()
    {
        std::lock_guard lock(mutex());
        lines().clear();
        previous_ = qInstallMessageHandler(&capture);
    }
    ~CapturedLog() { qInstallMessageHandler(previous_); }

    QStringList all() const
    {
        std::lock_guard lock(mutex());
        return lines();
    }
    int count(const QString& text) const
    {
        const QStringList copy = all();
        return static_cast<int>(std::count_if(copy.begin(), copy.end(), [&](const QString& l) { return l.endsWith(text); }));
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }
    static void capture(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        std::lock_guard lock(mutex());
        lines() << QString::fromUtf8(context.category) + " " + message;
    }
    QtMessageHandler previous_ = nullptr;
};

}  // namespace brackwyn::testing
