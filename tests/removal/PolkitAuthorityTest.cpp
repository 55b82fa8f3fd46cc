// The polkit client against a stand-in authority on a private message bus:
// what it sends (subject, action, details, flags) and how it reads each
// answer. The bus is a dbus-daemon of our own; without one the tests skip.

#include "platform/PolkitAuthority.h"
#include "platform/System.h"
#include "removal/AccessPreflight.h"
#include "support/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <vector>

namespace brackwyn {
namespace {

namespace Polkit = platform::Polkit;
using Outcome = platform::OwnerAuthenticator::Outcome;
using Answer = platform::OwnerAuthenticator::Answer;

using testing::PrivateBus;
using testing::waitFor;

// The authority's side: records each request and answers as told.
class FakeAuthority final : public QDBusVirtualObject {
public:
    // One decoded CheckAuthorization call. The signature is recorded whatever the arguments are;
    // the other fields keep their defaults unless exactly five arguments came, so a call of the
    // wrong shape still shows up in the record.
    struct Request {
        QString signature;
        Polkit::Subject subject;
        QString action;
        Polkit::Details details;
        quint32 flags = 0;
        QString cancellationId;
    };
    using Responder = std::function<QDBusMessage(const QDBusMessage&)>;

    // Returning false leaves the message to Qt, which answers it with an error itself; returning
    // true means the reply has already been sent here. The request is stored before the reply goes
    // out, so a test that has seen its answer also finds the request that led to it.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("CheckAuthorization")) return false;
        Request request;
        request.signature = message.signature();
        const QVariantList args = message.arguments();
        // The decoding below indexes up to args[4], so it runs only when all five are there.
        if (args.size() == 5) {
            request.subject = qdbus_cast<Polkit::Subject>(args[0]);
            request.action = args[1].toString();
            request.details = qdbus_cast<Polkit::Details>(args[2]);
            request.flags = args[3].toUInt();
            request.cancellationId = args[4].toString();
        }
        requests.push_back(request);
        connection.send(respond(message));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    static Responder replying(bool authorized, bool challenge, Polkit::Details details = {})
    {
        // Everything is captured by value because the responder runs long after this factory has
        // returned. The reply is built from the call it is given, so one responder can serve
        // several calls.
        return [=](const QDBusMessage& call) {
            return call.createReply(QVariant::fromValue(Polkit::AuthorizationResult{authorized, challenge, details}));
        };
    }
    static Responder failing(const QString& name, const QString& text)
    {
        return [=](const QDBusMessage& call) { return call.createErrorReply(name, text); };
    }

    // Grows by one for each CheckAuthorization call and is not cleared between calls, so a test
    // can count the calls it caused.
    std::vector<Request> requests;
    // Used by tests that set no responder of their own: the answer is a plain yes.
    Responder respond = replying(true, false);
};

class PolkitClientTest : public ::testing::Test {
protected:
    // A skip or a failed assertion in here keeps the test body from running, but TearDown still
    // runs, so it may find any of the optionals empty.
    void SetUp() override
    {
        if (!bus.problem.empty()) GTEST_SKIP() << "no private message bus: " << bus.problem;
        // Qt can only marshal and demarshal the polkit structures once their types are registered,
        // so this comes before any call or reply.
        Polkit::registerTypes();
        // Two separately named connections make the authority and the client two peers on the bus,
        // though both live in this process. The names are Qt's process-wide keys for the
        // connections, and TearDown has to pass the same ones to disconnectFromBus.
        authorityConnection.emplace(QDBusConnection::connectToBus(bus.address, QStringLiteral("brackwyn-authority")));
        clientConnection.emplace(QDBusConnection::connectToBus(bus.address, QStringLiteral("brackwyn-client")));
        if (!authorityConnection->isConnected() || !clientConnection->isConnected())
            GTEST_SKIP() << "could not connect to the private message bus";
        // The object is in place before the service name is claimed, so whoever can reach the name
        // also finds something there that answers.
        ASSERT_TRUE(authorityConnection->registerVirtualObject(QString::fromLatin1(Polkit::path), &authority,
                                                               QDBusConnection::SingleNode));
        ASSERT_TRUE(authorityConnection->registerService(QString::fromLatin1(Polkit::service)));
        client.emplace(*clientConnection);
    }

    // Undoes SetUp from the client back. Qt closes a named connection only when no QDBusConnection
    // object refers to it any more, so each optional is emptied before disconnectFromBus is called
    // with its name. Closing them also lets the next test open connections under the same names.
    void TearDown() override
    {
        client.reset();
        if (authorityConnection) {
            authorityConnection->unregisterObject(QString::fromLatin1(Polkit::path));
            authorityConnection.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("brackwyn-authority"));
        }
        if (clientConnection) {
            clientConnection.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("brackwyn-client"));
        }
    }

    // Sends one request and waits until its answer is in. An empty result means that no answer
    // came while waitFor was waiting, which is why callers check has_value() before they look
    // inside.
    std::optional<Answer> ask(platform::PolkitAuthenticator& using_, const std::string& reason = "Authorize cleanup")
    {
        std::optional<Answer> answer;
        bool returned = false;
        // The callback has to come later, from the event loop, and not from within authenticate.
        // `returned` turns true only after that call is back, so an answer delivered too early
        // fails the expectation but is still stored.
        using_.authenticate(reason, [&](Answer a) {
            EXPECT_TRUE(returned) << "the reply came before the call returned";
            answer = std::move(a);
        });
        returned = true;
        waitFor([&] { return answer.has_value(); });
        return answer;
    }

    // Declared first so that it is destroyed last: the connections and the client below go away
    // while the bus still exists.
    PrivateBus bus;
    FakeAuthority authority;
    std::optional<QDBusConnection> authorityConnection;
    std::optional<QDBusConnection> clientConnection;
    std::optional<platform::PolkitAuthenticator> client;
};

TEST_F(PolkitClientTest, AsksForOurActionWithThisProcessAsTheSubject)
{
    const std::optional<Answer> answer = ask(*client, "Authorize cleanup of 1.2 GB");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->outcome, Outcome::authenticated);
    ASSERT_EQ(authority.requests.size(), 1u);
    const FakeAuthority::Request& request = authority.requests[0];
    // In wire order: the subject as a kind with a dictionary of variants, the action, the details
    // as a map of strings, the flags as an unsigned 32-bit number and the cancellation id.
    // handleMessage decodes the arguments in the same order.
    EXPECT_EQ(request.signature, QStringLiteral("(sa{sv})sa{ss}us"));
    EXPECT_EQ(request.subject.kind, QStringLiteral("unix-process"));
    const QVariantMap& details = request.subject.details;
    // The type inside the variant is checked apart from the value, because toUInt() would also
    // convert a number sent under another type. The same goes for the 64-bit start time and the
    // signed uid below.
    EXPECT_EQ(details.value(QStringLiteral("pid")).metaType(), QMetaType::fromType<uint>());
    EXPECT_EQ(details.value(QStringLiteral("pid")).toUInt(), static_cast<uint>(::getpid()));
    EXPECT_EQ(details.value(QStringLiteral("start-time")).metaType(), QMetaType::fromType<qulonglong>());
    EXPECT_EQ(details.value(QStringLiteral("start-time")).toULongLong(), platform::processStartTime(::getpid()).value_or(0));
    // Without this line the comparison above would also pass if the start time could not be read,
    // with 0 on both sides.
    EXPECT_NE(details.value(QStringLiteral("start-time")).toULongLong(), 0u);
    EXPECT_EQ(details.value(QStringLiteral("uid")).metaType(), QMetaType::fromType<int>());
    EXPECT_EQ(details.value(QStringLiteral("uid")).toInt(), static_cast<int>(::getuid()));
    EXPECT_EQ(request.action, QStringLiteral("com.brackwyn.Brackwyn.remove"));
    EXPECT_EQ(request.flags, 1u);  // user interaction allowed
    // polkit refuses details from an ordinary caller: none are sent, the
    // reason included.
    EXPECT_TRUE(request.details.isEmpty());
    EXPECT_TRUE(request.cancellationId.isEmpty());
}

TEST_F(PolkitClientTest, EachAnswerOfTheAuthorityHasItsOutcome)
{
    const QString failed = QStringLiteral("org.freedesktop.PolicyKit1.Error.Failed");
    const std::string policy = "/home/ann/.local/share/polkit-1/actions/com.brackwyn.Brackwyn.policy";
    // Replaces the client from SetUp with one that knows a policy file, since the row for the
    // missing action expects that path within its install command.
    client.emplace(*clientConnection, nullptr, policy);
    struct Row {
        const char* name;
        FakeAuthority::Responder respond;
        Answer expected;
    };
    // The same error name, Failed, appears twice with different outcomes: only the text saying
    // that the action is not registered makes it unavailable, while other text counts as a
    // refusal. Cancelled is kept apart as interrupted, the outcome the preflight tries again. A
    // bare boolean instead of the result structure must not pass as a yes, even though it is true.
    // Just the unavailable rows carry a sentence.
    const Row rows[] = {
        {"authorized", FakeAuthority::replying(true, false), {Outcome::authenticated, {}}},
        {"dismissed", FakeAuthority::replying(false, false, {{QStringLiteral("polkit.dismissed"), QStringLiteral("true")}}),
         {Outcome::refused, {}}},
        {"refused", FakeAuthority::replying(false, false), {Outcome::refused, {}}},
        {"a challenge no agent took", FakeAuthority::replying(false, true),
         {Outcome::unavailable,
          "No polkit authentication agent is running to ask for your password. Desktops start one with the session; "
          "elsewhere install one and start it, such as policykit-1-gnome or polkit-kde-agent-1."}},
        {"cancelled", FakeAuthority::failing(QStringLiteral("org.freedesktop.PolicyKit1.Error.Cancelled"), "x"),
         {Outcome::interrupted, {}}},
        {"action not installed",
         FakeAuthority::failing(failed, QStringLiteral("Action com.brackwyn.Brackwyn.remove is not registered")),
         {Outcome::unavailable,
          "Brackwyn's authorization rule is not installed, so polkit cannot ask for your password. Install it with "
          "this command, then try again: sudo install -m 0644 " + policy + " /usr/share/polkit-1/actions/"}},
        {"another failure", FakeAuthority::failing(failed, QStringLiteral("Something broke")), {Outcome::refused, {}}},
        {"the call itself refused",
         FakeAuthority::failing(QStringLiteral("org.freedesktop.PolicyKit1.Error.NotAuthorized"),
                                QStringLiteral("Only trusted callers can do that")),
         {Outcome::unavailable, "polkit refused Brackwyn's question: Only trusted callers can do that"}},
        {"a reply of another shape",
         [](const QDBusMessage& call) { return call.createReply(QVariant::fromValue(true)); },
         {Outcome::refused, {}}},
    };
    for (const Row& row : rows) {
        // The responder is swapped before the question is sent, and ask waits for the answer, so
        // each row meets its own reply.
        authority.respond = row.respond;
        const std::optional<Answer> answer = ask(*client);
        ASSERT_TRUE(answer.has_value()) << row.name;
        EXPECT_EQ(*answer, row.expected) << row.name;
    }
}

TEST(PolkitSentences, TheInstallCommandNamesTheShippedFileAsOneShellWord)
{
    struct Row {
        std::optional<std::string> policy;
        std::string command;
    };
    // A path of plain characters stays bare; a space, a semicolon or a quote puts it in single
    // quotes. A quote inside closes the quoting, adds an escaped quote and opens it again, so
    // o'neil becomes 'o'\''neil' and the "; rm" after it stays part of the file name.
    const Row rows[] = {
        {"/opt/b/share/polkit-1/actions/com.brackwyn.Brackwyn.policy",
         "sudo install -m 0644 /opt/b/share/polkit-1/actions/com.brackwyn.Brackwyn.policy /usr/share/polkit-1/actions/"},
        {"/home/ann/My Apps/share/p.policy",
         "sudo install -m 0644 '/home/ann/My Apps/share/p.policy' /usr/share/polkit-1/actions/"},
        {"/home/o'neil/p;rm -rf x/p.policy",
         "sudo install -m 0644 '/home/o'\\''neil/p;rm -rf x/p.policy' /usr/share/polkit-1/actions/"},
    };
    for (const Row& row : rows) {
        const std::string sentence = Polkit::actionNotInstalledSentence(row.policy);
        // The command has to be the very end of the sentence: a full stop after it would be copied
        // into the shell along with it.
        EXPECT_TRUE(sentence.ends_with(": " + row.command)) << sentence;
    }
    // Without the shipped file no command is offered that could not work.
    const std::string without = Polkit::actionNotInstalledSentence(std::nullopt);
    EXPECT_EQ(without.find("sudo"), std::string::npos) << without;
    EXPECT_NE(without.find("/usr/share/polkit-1/actions"), std::string::npos) << without;
}

TEST_F(PolkitClientTest, NoAuthorityOrNoBusMeansUnavailable)
{
    // Only the name is given up; the object stays registered. The call then finds no owner for the
    // name, and the empty request list below shows that it never reached the fake.
    ASSERT_TRUE(authorityConnection->unregisterService(QString::fromLatin1(Polkit::service)));
    const std::optional<Answer> noService = ask(*client);
    ASSERT_TRUE(noService.has_value());
    EXPECT_EQ(noService->outcome, Outcome::unavailable);
    EXPECT_TRUE(authority.requests.empty());

    // Qt returns an unconnected connection for a name it does not know. Even then the answer has
    // to come through the callback after authenticate has returned, as ask checks, and it carries
    // no sentence.
    platform::PolkitAuthenticator disconnected(QDBusConnection(QStringLiteral("brackwyn-no-such-connection")));
    const std::optional<Answer> noBus = ask(disconnected);
    ASSERT_TRUE(noBus.has_value());
    EXPECT_EQ(*noBus, (Answer{Outcome::unavailable, {}}));
}

TEST_F(PolkitClientTest, ThePreflightRetriesACancelledPromptThroughTheAuthority)
{
    int calls = 0;
    // The first call is answered as cancelled and later ones as authorized, so the preflight can
    // only succeed by asking again.
    authority.respond = [&](const QDBusMessage& call) {
        ++calls;
        if (calls == 1)
            return call.createErrorReply(QStringLiteral("org.freedesktop.PolicyKit1.Error.Cancelled"),
                                         QStringLiteral("cancelled"));
        return call.createReply(QVariant::fromValue(Polkit::AuthorizationResult{true, false, {}}));
    };
    platform::ManualScheduler scheduler;
    AccessPreflight preflight(*client, scheduler);
    std::optional<AuthorizationResult> result;
    preflight.authorize("Authorize cleanup of 3 MB", [&](AuthorizationResult r) { result = r; });
    // The cancelled answer travels over the real bus, while the retry waits on the manual
    // scheduler. Time may only be advanced once the retry is pending, or there would be nothing
    // for it to set off.
    ASSERT_TRUE(waitFor([&] { return scheduler.pendingCount() == 1; }));
    scheduler.advance(std::chrono::milliseconds(400));
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(*result, AuthorizationResult::authorized());
    // The cancelled prompt and one retry, with no further question after the yes.
    EXPECT_EQ(authority.requests.size(), 2u);
}

TEST(PolkitPolicy, TheShippedActionIsOursAndAsksForTheOwnersOwnPassword)
{
    QFile file(QStringLiteral(BRACKWYN_SOURCE_DIR "/packaging/com.brackwyn.Brackwyn.policy"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QStringList actions;
    QMap<QString, QString> defaults;
    QString message;
    QString inAction;
    // The loop also ends at a parse error, which is why hasError() is checked before the collected
    // values are trusted.
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        const QString name = xml.name().toString();
        if (name == QLatin1String("action")) {
            inAction = xml.attributes().value(QStringLiteral("id")).toString();
            actions << inAction;
        } else if (name == QLatin1String("message")) {
            message = xml.readElementText();
        } else if (name.startsWith(QLatin1String("allow_"))) {
            // readElementText() moves on to the closing tag and returns the text between. Entries
            // are keyed by element name, such as allow_active.
            defaults.insert(name, xml.readElementText());
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // Comparing whole lists also rules out a second action in the file. The id must be the one the
    // client sends, or polkit would not know the action.
    EXPECT_EQ(actions, QStringList{QString::fromLatin1(Polkit::removeAction)});
    // The prompt's only words: they name the cleanup.
    EXPECT_TRUE(message.contains(QStringLiteral("cleanup"))) << message.toStdString();
    // auth_self asks for the password of the person at the prompt and not an administrator's. A
    // missing element reads as an empty string and fails here too.
    for (const char* key : {"allow_any", "allow_inactive", "allow_active"})
        EXPECT_EQ(defaults.value(QString::fromLatin1(key)), QStringLiteral("auth_self")) << key;
}

}  // namespace
}  // namespace brackwyn
