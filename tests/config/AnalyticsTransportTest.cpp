// The analytics transport gate and its interceptor: which requests it takes,
// the gate's modes, uploads in flight when consent is withdrawn, and a real
// network access manager against local servers.

#include "FakeNetwork.h"
#include "LocalServer.h"
#include "TelemetryTestSupport.h"

#include "config/AnalyticsTransport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace brackwyn;
namespace bt = brackwyn::testing;
using Mode = BrackwynAnalyticsTransportGate::Mode;
using bt::FakeSession;
using bt::ForwardLog;

namespace {

// The method isn't part of a network request, so the same helper serves POST and GET; the caller
// picks the verb or passes it to shouldHandle separately.
QNetworkRequest upload(const QByteArray& url)
{
    QNetworkRequest request{QUrl(QString::fromUtf8(url))};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    return request;
}

// Runs the event loop while it waits, which the replies need in order to finish. It returns false
// on a timeout, so callers assert on it before reading the reply.
bool finished(QNetworkReply* reply, int timeoutMs = 10000)
{
    return QTest::qWaitFor([&] { return reply->isFinished(); }, timeoutMs);
}

}  // namespace

TEST(AnalyticsTransport, WhichRequestsAreUploads)
{
    const std::string host = "analytics.example.org";
    struct Case {
        const char* url;
        const char* method;
        bool handled;
    };
    // An upload is a POST over https, to the host or a subdomain of it, with a path under /v2/.
    // Letter case in host and method is ignored, and so is the port. The host has to match at a
    // dot: eu.analytics.example.org passes, notanalytics.example.org doesn't, and neither does a
    // name that merely begins with the host. /v2 without the final slash is refused as well.
    const Case cases[] = {
        {"https://analytics.example.org/v2/events", "POST", true},
        {"https://ANALYTICS.Example.ORG/v2/events", "POST", true},
        {"https://eu.analytics.example.org/v2/x/y", "POST", true},
        {"https://analytics.example.org:8443/v2/", "post", true},
        {"https://analytics.example.org/v2/events", "GET", false},
        {"http://analytics.example.org/v2/events", "POST", false},
        {"https://analytics.example.org/v1/events", "POST", false},
        {"https://analytics.example.org/v2", "POST", false},
        {"https://analytics.example.org/", "POST", false},
        {"https://notanalytics.example.org/v2/events", "POST", false},
        {"https://analytics.example.org.evil.test/v2/events", "POST", false},
        {"https://example.org/v2/events", "POST", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BrackwynAnalyticsURLProtocol::shouldHandle(upload(c.url), c.method, host), c.handled)
            << c.method << " " << c.url;

    QNetworkRequest handled = upload("https://analytics.example.org/v2/events");
    // The forwarded copy goes to the same address and would match again; the mark stops it from
    // being intercepted a second time, and so on without end.
    handled.setAttribute(BrackwynAnalyticsURLProtocol::handledKey, true);
    EXPECT_FALSE(BrackwynAnalyticsURLProtocol::shouldHandle(handled, "POST", host));
    // With no host configured nothing is taken over, even a request that would otherwise qualify.
    EXPECT_FALSE(BrackwynAnalyticsURLProtocol::shouldHandle(upload("https://analytics.example.org/v2/e"), "POST", ""));
    EXPECT_FALSE(BrackwynAnalyticsURLProtocol::shouldHandle(QNetworkRequest(), "POST", host));
}

TEST(AnalyticsTransport, GateModesOnlyMoveForward)
{
    BrackwynAnalyticsTransportGate gate;
    auto task = std::make_shared<AnalyticsUploadTask>(nullptr);
    EXPECT_EQ(gate.mode(), Mode::uninitialized);
    // Registering can be refused, so the caller must look at the result. It succeeds only in live
    // mode: not before the start and, as shown further down, not after sinking.
    EXPECT_FALSE(gate.registerTask(task));
    gate.markLive();
    EXPECT_TRUE(gate.isLive());
    EXPECT_TRUE(gate.registerTask(task));
    EXPECT_EQ(gate.inFlightCount(), 1u);
    gate.unregisterTask(task);
    // Removing a task twice is allowed. The count stays at 0 instead of wrapping below it, so
    // finishing and cancelling may both unregister the same task.
    gate.unregisterTask(task);
    EXPECT_EQ(gate.inFlightCount(), 0u);

    gate.sinkPermanently();
    EXPECT_EQ(gate.mode(), Mode::permanentlySunk);
    // Going live after sinking is silently ignored, so a late start can't reopen the gate.
    gate.markLive();
    EXPECT_EQ(gate.mode(), Mode::permanentlySunk);
    EXPECT_FALSE(gate.registerTask(task));
    EXPECT_FALSE(gate.isPendingRelaunch());
    // The relaunch flag is separate from the mode: sinking leaves it false, and it has to be set
    // explicitly.
    gate.setPendingRelaunch(true);
    EXPECT_TRUE(gate.isPendingRelaunch());
}

TEST(AnalyticsTransport, WithdrawingConsentFailsUploadsInFlightAndAnswersLaterOnesLocally)
{
    BrackwynAnalyticsTransportGate gate;
    gate.markLive();
    auto log = std::make_shared<ForwardLog>();
    BrackwynAnalyticsNetworkAccessManager session("analytics.example.org", gate, [log] { return new FakeSession(log); });

    QNetworkReply* first = session.post(upload("https://analytics.example.org/v2/events"), QByteArray("[1]"));
    QNetworkReply* second = session.post(upload("https://eu.analytics.example.org/v2/events"), QByteArray("[2]"));
    // Uploads start from the event loop and not inside post, so both must be registered before the
    // gate is sunk; otherwise there would be nothing in flight to fail.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.inFlightCount() == 2; }, 10000));
    ASSERT_EQ(log->requests.size(), 2u);
    EXPECT_EQ(log->bodies[0], "[1]");
    // The forwarded copies carry the mark that keeps them from coming back.
    for (const auto& request : log->requests) EXPECT_TRUE(request.attribute(BrackwynAnalyticsURLProtocol::handledKey).toBool());
    EXPECT_FALSE(first->isFinished());

    gate.sinkPermanently();
    // Checked before the event loop runs again: the gate has let go of its tasks by the time
    // sinkPermanently returns, while the replies may finish later.
    EXPECT_EQ(gate.inFlightCount(), 0u);
    ASSERT_TRUE(finished(first));
    ASSERT_TRUE(finished(second));
    EXPECT_EQ(first->error(), QNetworkReply::OperationCanceledError);
    EXPECT_EQ(second->error(), QNetworkReply::OperationCanceledError);
    // The forwarded requests must end too, not just the replies the caller holds. A null entry is
    // a reply that has already been deleted.
    for (const auto& reply : log->replies) EXPECT_TRUE(!reply || reply->isFinished());

    QNetworkReply* third = session.post(upload("https://analytics.example.org/v2/events"), QByteArray("[3]"));
    ASSERT_TRUE(finished(third));
    EXPECT_EQ(third->error(), QNetworkReply::NoError);
    // An upload made after the withdrawal gets an empty 204 success and not an error, unlike those
    // caught in flight, so the sender sees it as delivered and has no reason to try again.
    EXPECT_EQ(third->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 204);
    EXPECT_EQ(third->rawHeader("Content-Length"), "0");
    EXPECT_TRUE(third->readAll().isEmpty());
    EXPECT_EQ(log->requests.size(), 2u);  // nothing more was forwarded
    // The cast holds because this address counts as an upload, for which the manager returns its
    // interceptor. Answering locally ends in completed, not in cancelled.
    EXPECT_EQ(static_cast<BrackwynAnalyticsURLProtocol*>(third)->state(), BrackwynAnalyticsURLProtocol::State::completed);
}

TEST(AnalyticsTransport, UploadsBeforeTheClientStartsAreAnsweredLocally)
{
    // The gate is not live yet: the task is refused and the upload answered
    // here, its forwarding session ended before it sent anything.
    BrackwynAnalyticsTransportGate gate;
    auto log = std::make_shared<ForwardLog>();
    BrackwynAnalyticsNetworkAccessManager session("analytics.example.org", gate, [log] { return new FakeSession(log); });
    QNetworkReply* reply = session.post(upload("https://analytics.example.org/v2/events"), QByteArray("[1]"));
    ASSERT_TRUE(finished(reply));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 204);
    // One forwarded reply exists although nothing was delivered: the task is made first and then
    // refused by the gate, which ends it as cancelled.
    ASSERT_EQ(log->replies.size(), 1u);
    EXPECT_TRUE(!log->replies[0] || log->replies[0]->error() == QNetworkReply::OperationCanceledError);
    EXPECT_EQ(gate.inFlightCount(), 0u);
}

TEST(AnalyticsTransport, AStopBeforeTheStartForwardsNothing)
{
    BrackwynAnalyticsTransportGate gate;
    gate.markLive();
    auto log = std::make_shared<ForwardLog>();
    BrackwynAnalyticsNetworkAccessManager session("analytics.example.org", gate, [log] { return new FakeSession(log); });
    QNetworkReply* reply = session.post(upload("https://analytics.example.org/v2/events"), QByteArray("[1]"));
    // Stops the upload before the event loop has run, so the queued start is still to come. The
    // reply is finished as soon as abort returns.
    reply->abort();
    EXPECT_TRUE(reply->isFinished());
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
    auto* interceptor = static_cast<BrackwynAnalyticsURLProtocol*>(reply);
    EXPECT_EQ(interceptor->state(), BrackwynAnalyticsURLProtocol::State::cancelled);

    // The start still runs: it makes its task, finds the stop and ends it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log->sessions == 1; }, 10000));
    // The late start must leave no task registered, since this upload is already over and nothing
    // would come later to remove it.
    EXPECT_EQ(gate.inFlightCount(), 0u);
    // The start must not overwrite the cancelled state, or an upload already reported as stopped
    // would come back to life.
    EXPECT_EQ(interceptor->state(), BrackwynAnalyticsURLProtocol::State::cancelled);
    ASSERT_EQ(log->replies.size(), 1u);
    EXPECT_TRUE(!log->replies[0] || log->replies[0]->isFinished());
}

TEST(AnalyticsTransport, ARealSessionForwardsUploadsAndLeavesOtherTrafficAlone)
{
    // Has to come before the first https request, which would otherwise fail on the test server's
    // own certificate.
    bt::LocalServer::trustTestCertificate();
    bt::LocalServer service(true);
    bt::LocalServer plain(false);
    service.responseBody = "accepted";
    BrackwynAnalyticsTransportGate gate;
    gate.markLive();
    // No session factory is passed, so forwarding uses a real network session. The host is given
    // without a port, and the local server's port in the address doesn't prevent a match.
    BrackwynAnalyticsNetworkAccessManager session("127.0.0.1", gate);

    // Not uploads: a GET to the service and a plain-HTTP POST go straight out.
    QNetworkReply* get = session.get(upload(service.origin() + "/v2/config"));
    // Each of the two misses by one condition: the GET has the right scheme, host and path but the
    // wrong method, and this POST lacks https.
    QNetworkReply* other = session.post(upload(plain.origin() + "/v2/events"), QByteArray("plain"));
    ASSERT_TRUE(finished(get));
    ASSERT_TRUE(finished(other));
    EXPECT_EQ(get->error(), QNetworkReply::NoError) << get->errorString().toStdString();
    EXPECT_EQ(get->readAll(), "accepted");
    // A null cast shows that the caller got an ordinary reply, not one from the interceptor.
    EXPECT_EQ(dynamic_cast<BrackwynAnalyticsURLProtocol*>(get), nullptr);
    EXPECT_EQ(dynamic_cast<BrackwynAnalyticsURLProtocol*>(other), nullptr);
    ASSERT_EQ(plain.requests.size(), 1u);
    EXPECT_EQ(plain.requests[0].body, "plain");

    // An upload is forwarded while the gate is live, and the answer relayed.
    QNetworkReply* forwarded = session.post(upload(service.origin() + "/v2/events"), QByteArray("[\"event\"]"));
    ASSERT_TRUE(finished(forwarded));
    EXPECT_NE(dynamic_cast<BrackwynAnalyticsURLProtocol*>(forwarded), nullptr);
    EXPECT_EQ(forwarded->error(), QNetworkReply::NoError) << forwarded->errorString().toStdString();
    EXPECT_EQ(forwarded->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(forwarded->readAll(), "accepted");
    // Two in total: the GET from before at index 0 and the forwarded upload at index 1. If the
    // forwarded copy were intercepted again, it would not arrive here as one plain POST.
    ASSERT_EQ(service.requests.size(), 2u);
    EXPECT_EQ(service.requests[1].method, "POST");
    EXPECT_EQ(service.requests[1].body, "[\"event\"]");

    // Sunk: the next upload never reaches the service.
    gate.sinkPermanently();
    QNetworkReply* sunk = session.post(upload(service.origin() + "/v2/events"), QByteArray("[\"late\"]"));
    ASSERT_TRUE(finished(sunk));
    EXPECT_EQ(sunk->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 204);
    // Still the two from before: the 204 came from the interceptor, as this server answered the
    // earlier upload with 200.
    EXPECT_EQ(service.requests.size(), 2u);
}
