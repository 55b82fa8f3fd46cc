#include "shell/InfoDictionary.h"
#include "shell/UpdaterConfiguration.h"

#include <QByteArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace brackwyn;
namespace Key = InfoDictionary::Key;
using Problem = UpdaterConfiguration::Problem;

namespace {

QString keyOfLength(int bytes) { return QString::fromLatin1(QByteArray(bytes, '\x2a').toBase64()); }

QJsonObject valid()
{
    return {{Key::updateFeedURL, "https://updates.example.com/appcast.xml"},
            {Key::updatePublicEDKey, keyOfLength(32)},
            {Key::updateRequiresSignedFeed, true},
            {Key::updateVerifiesBeforeExtraction, true}};
}

QJsonObject with(QJsonObject info, const char* key, const QJsonValue& value)
{
    if (value.isUndefined()) info.remove(QLatin1String(key));
    else info.insert(QLatin1String(key), value);
    return info;
}

}  // namespace

TEST(UpdaterConfiguration, AcceptsASignedHttpsFeedAndKeepsItTrimmed)
{
    const auto plain = UpdaterConfiguration::load(valid(), false);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->feedURL, QUrl("https://updates.example.com/appcast.xml"));
    EXPECT_EQ(plain->publicEDKey[0], 0x2a);
    EXPECT_EQ(plain->publicEDKey[31], 0x2a);

    const auto padded =
        UpdaterConfiguration::load(with(valid(), Key::updateFeedURL, " \t https://updates.example.com/appcast.xml\t "), false);
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->feedURL, plain->feedURL);
    EXPECT_EQ(*padded, *plain);
}

TEST(UpdaterConfiguration, ReportsTheFirstProblemInOrder)
{
    struct Case {
        const char* name;
        QJsonObject info;
        bool debug;
        std::optional<Problem> expected;
    };
    const QJsonValue absent(QJsonValue::Undefined);
    const std::vector<Case> cases{
        {"spaces only", with(valid(), Key::updateFeedURL, "   "), false, Problem::missingFeedURL},
        {"absent feed", with(valid(), Key::updateFeedURL, absent), false, Problem::missingFeedURL},
        {"feed not text", with(valid(), Key::updateFeedURL, 42), false, Problem::missingFeedURL},
        {"no host", with(valid(), Key::updateFeedURL, "appcast.xml"), false, Problem::missingFeedURL},
        {"empty host", with(valid(), Key::updateFeedURL, "https:///appcast.xml"), false, Problem::missingFeedURL},
        {"missing feed wins over missing key",
         with(with(valid(), Key::updateFeedURL, absent), Key::updatePublicEDKey, absent), false,
         Problem::missingFeedURL},
        {"http to localhost, release", with(valid(), Key::updateFeedURL, "http://localhost:8000/a.xml"), false,
         Problem::insecureFeedURL},
        {"http to localhost, debug", with(valid(), Key::updateFeedURL, "http://localhost:8000/a.xml"), true, {}},
        {"http to 127.0.0.1, debug", with(valid(), Key::updateFeedURL, "http://127.0.0.1/a.xml"), true, {}},
        {"http to ::1, debug", with(valid(), Key::updateFeedURL, "http://[::1]:8080/a.xml"), true, {}},
        {"http to LOCALHOST is not loopback", with(valid(), Key::updateFeedURL, "http://LOCALHOST/a.xml"), true,
         Problem::insecureFeedURL},
        {"http to another host", with(valid(), Key::updateFeedURL, "http://example.com/a.xml"), true,
         Problem::insecureFeedURL},
        {"another scheme", with(valid(), Key::updateFeedURL, "ftp://example.com/a.xml"), false,
         Problem::insecureFeedURL},
        {"no scheme", with(valid(), Key::updateFeedURL, "//example.com/a.xml"), false, Problem::insecureFeedURL},
        {"user name", with(valid(), Key::updateFeedURL, "https://ann@example.com/a.xml"), false,
         Problem::insecureFeedURL},
        {"password", with(valid(), Key::updateFeedURL, "https://ann:secret@example.com/a.xml"), false,
         Problem::insecureFeedURL},
        {"absent key", with(valid(), Key::updatePublicEDKey, absent), false, Problem::missingPublicKey},
        {"blank key", with(valid(), Key::updatePublicEDKey, " \t "), false, Problem::missingPublicKey},
        {"key not text", with(valid(), Key::updatePublicEDKey, true), false, Problem::missingPublicKey},
        {"31-byte key", with(valid(), Key::updatePublicEDKey, keyOfLength(31)), false, Problem::invalidPublicKey},
        {"33-byte key", with(valid(), Key::updatePublicEDKey, keyOfLength(33)), false, Problem::invalidPublicKey},
        {"key with a line break", with(valid(), Key::updatePublicEDKey, keyOfLength(32).insert(20, "\n")), false,
         Problem::invalidPublicKey},
        {"key outside the alphabet", with(valid(), Key::updatePublicEDKey, keyOfLength(32).replace(3, 1, "!")), false,
         Problem::invalidPublicKey},
        {"signed feed as the text YES", with(valid(), Key::updateRequiresSignedFeed, "YES"), false,
         Problem::signedFeedNotRequired},
        {"signed feed false", with(valid(), Key::updateRequiresSignedFeed, false), false,
         Problem::signedFeedNotRequired},
        {"verification absent", with(valid(), Key::updateVerifiesBeforeExtraction, absent), false,
         Problem::signedFeedNotRequired},
    };
    for (const Case& c : cases) {
        const auto result = UpdaterConfiguration::load(c.info, c.debug);
        if (c.expected) {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), *c.expected) << c.name;
        } else {
            EXPECT_TRUE(result) << c.name;
        }
    }
}

// A packager reads these in the log: each names the build setting that
// mends it, not a key of the dictionary inside the program.
TEST(UpdaterConfiguration, ProblemTextsNameTheBuildSettings)
{
    EXPECT_NE(description(Problem::missingFeedURL).find("BRACKWYN_UPDATE_FEED_URL"), std::string::npos);
    EXPECT_NE(description(Problem::insecureFeedURL).find("https"), std::string::npos);
    EXPECT_NE(description(Problem::missingPublicKey).find("BRACKWYN_UPDATE_PUBLIC_KEY"), std::string::npos);
    EXPECT_NE(description(Problem::invalidPublicKey).find("base64"), std::string::npos);
    EXPECT_NE(description(Problem::signedFeedNotRequired).find("signed"), std::string::npos);
}

TEST(UpdaterConfiguration, ThisBuildShipsNoFeed)
{
    // The dictionary keeps the flags as booleans, and with no feed built in
    // updates are off for the run.
    const QJsonObject& info = InfoDictionary::main();
    EXPECT_TRUE(info.value(Key::updateRequiresSignedFeed).isBool());
    EXPECT_TRUE(info.value(Key::updateVerifiesBeforeExtraction).isBool());
    EXPECT_TRUE(info.value(Key::updateFeedURL).isString());
    const auto configuration = UpdaterConfiguration::load(info, false);
    ASSERT_FALSE(configuration);
    EXPECT_EQ(configuration.error(), Problem::missingFeedURL);
}
