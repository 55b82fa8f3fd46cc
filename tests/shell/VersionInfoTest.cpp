#include "shell/AppLinks.h"
#include "shell/AppVersionInfo.h"
#include "shell/InfoDictionary.h"
#include "platform/MachineFacts.h"
#include "support/TempDir.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace brackwyn;
namespace Key = InfoDictionary::Key;

namespace {

const AppVersionInfo::System machine{"6.1.0", std::string("ThinkPad X1"), "x86-64"};

}  // namespace

TEST(AppVersionInfo, ReadsTrimmedTextsAndFallsBackToUnknown)
{
    struct Case {
        const char* name;
        QJsonObject info;
        std::string version;
        std::string build;
        std::optional<std::string> copyright;
    };
    const std::vector<Case> cases{
        {"trimmed", {{Key::shortVersion, " 1.4.2\n"}, {Key::version, "\t87 "}, {Key::copyright, " (c) Us \n"}},
         "1.4.2", "87", "(c) Us"},
        {"blank build", {{Key::shortVersion, "1.4"}, {Key::version, "  \n"}}, "1.4", "Unknown", std::nullopt},
        {"not text", {{Key::shortVersion, 1.4}, {Key::version, true}, {Key::copyright, 3}}, "Unknown", "Unknown",
         std::nullopt},
        {"empty dictionary", {}, "Unknown", "Unknown", std::nullopt},
    };
    for (const Case& c : cases) {
        const AppVersionInfo info = AppVersionInfo::current(c.info, machine);
        EXPECT_EQ(info.version, c.version) << c.name;
        EXPECT_EQ(info.build, c.build) << c.name;
        EXPECT_EQ(info.copyright, c.copyright) << c.name;
        EXPECT_EQ(info.macOSVersion, "6.1.0") << c.name;
    }
}

TEST(AppVersionInfo, SupportTextHasThreeLines)
{
    const QJsonObject info{{Key::shortVersion, "1.4.2"}, {Key::version, "87"}, {Key::copyright, "(c) Us"}};
    EXPECT_EQ(AppVersionInfo::current(info, machine).supportText(),
              "Brackwyn 1.4.2 (87)\nLinux 6.1.0\nThinkPad X1, x86-64");
    EXPECT_EQ(AppVersionInfo::current(info, {"6.8.0", std::nullopt, "Arm64"}).supportText(),
              "Brackwyn 1.4.2 (87)\nLinux 6.8.0\nArm64");

    // This build and machine: the dictionary's version, and a kernel version
    // of three numbers.
    const AppVersionInfo running = AppVersionInfo::current();
    EXPECT_NE(running.version, "Unknown");
    EXPECT_EQ(std::count(running.macOSVersion.begin(), running.macOSVersion.end(), '.'), 2);
    EXPECT_TRUE(running.architecture == "x86-64" || running.architecture == "Arm64");
}

TEST(MachineFacts, KernelVersionHasThreeNumbers)
{
    const std::vector<std::pair<const char*, const char*>> cases{
        {"6.1.0-18-amd64", "6.1.0"}, {"6.8", "6.8.0"},       {"5.15.0+", "5.15.0"},
        {"6.10.14-arch1-1", "6.10.14"}, {"6.1-rc3", "6.1.0"}, {"", "0.0.0"},
        {"6", "6.0.0"},               {"06.01.2", "6.1.2"}, {"x", "0.0.0"},
    };
    for (const auto& [release, version] : cases)
        EXPECT_EQ(platform::MachineFacts::kernelVersion(release), version) << release;
}

TEST(MachineFacts, HardwareModelFromTheFirstFileThatNamesOne)
{
    brackwyn::testing::TempDir dir;
    const std::string blank = dir.write("blank", " \n\t");
    const std::string tree = dir.write("model", std::string("Raspberry Pi 4 Model B\0trailing", 31));
    const std::string bad = dir.write("bad", "Board \xff\xfe\n");
    using platform::MachineFacts::hardwareModel;
    EXPECT_EQ(hardwareModel({dir.file("missing"), blank, tree}), "Raspberry Pi 4 Model B");
    EXPECT_EQ(hardwareModel({bad}), "Board \xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_EQ(hardwareModel({dir.file("missing"), blank}), std::nullopt);
    EXPECT_EQ(hardwareModel({}), std::nullopt);
}

TEST(AppLinks, ReadsConfiguredLinks)
{
    EXPECT_EQ(AppLinks::link(""), std::nullopt);
    EXPECT_EQ(AppLinks::link("  "), std::nullopt);
    EXPECT_EQ(AppLinks::link("help/index.html"), std::nullopt);
    EXPECT_EQ(AppLinks::link(" https://brackwyn.example/help \n"), QUrl("https://brackwyn.example/help"));
    // This build configures none.
    EXPECT_EQ(AppLinks::build(), AppLinks{});
}

TEST(AppLinks, SupportMailCarriesTheVersionText)
{
    const AppVersionInfo version = AppVersionInfo::current({{Key::shortVersion, "1.4"}, {Key::version, "8"}}, machine);
    EXPECT_EQ(AppLinks{}.supportMailURL(version), std::nullopt);

    AppLinks links;
    links.supportEmail = "help+bugs@brackwyn.example";
    const std::optional<QUrl> mail = links.supportMailURL(version);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->scheme(), "mailto");
    EXPECT_EQ(mail->path(), "help+bugs@brackwyn.example");
    const QUrlQuery query(*mail);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "Brackwyn support");
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded),
              "\n\n\n--\nBrackwyn 1.4 (8)\nLinux 6.1.0\nThinkPad X1, x86-64");
    // No character of the text is left to read as a delimiter or a space.
    EXPECT_FALSE(mail->query(QUrl::FullyEncoded).contains('+'));
    EXPECT_FALSE(mail->query(QUrl::FullyEncoded).contains(' '));
}
