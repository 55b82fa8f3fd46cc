#include "config/AppConfig.h"
#include "config/Settings.h"
#include "platform/UserDefaults.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QtGlobal>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>

using namespace brackwyn;
using brackwyn::testing::TempDir;

namespace {

SettingsSources sourcesWith(SettingsMap env, const platform::UserDefaults* defaults = nullptr, SettingsMap file = {})
{
    SettingsSources s;
    s.environment = std::move(env);
    s.defaults = defaults;
    s.file = std::move(file);
    return s;
}

}  // namespace

TEST(SettingsLookup, LayersAndEmptyValues)
{
    TempDir dir;
    platform::UserDefaults defaults(QString::fromStdString(dir.file("d.json")));
    defaults.setString("BRACKWYN_SCAN_BUFFER_KB", "512");
    defaults.setNumber("BRACKWYN_NUMBER", 64);
    defaults.setBool("BRACKWYN_FLAG", true);
    defaults.setStringList("BRACKWYN_LIST", {"1"});
    defaults.setString("BRACKWYN_EMPTY", "");

    const SettingsMap file = {{"BRACKWYN_SCAN_BUFFER_KB", "128"}, {"BRACKWYN_FILE_ONLY", "f"}, {"BRACKWYN_EMPTY", "from-file"},
                              {"BRACKWYN_LIST", "file-list"}};
    const auto s = sourcesWith({{"BRACKWYN_SCAN_BUFFER_KB", ""}, {"BRACKWYN_ENV", "  "}}, &defaults, file);

    // An empty environment value falls through to the user default.
    EXPECT_EQ(SettingsReader::lookup("BRACKWYN_SCAN_BUFFER_KB", s), "512");
    // A value made of spaces is not empty: it wins its layer, untrimmed.
    EXPECT_EQ(SettingsReader::lookup("BRACKWYN_ENV", s), "  ");
    // Numbers and booleans in the defaults read through their text form.
    EXPECT_EQ(SettingsReader::lookup("BRACKWYN_NUMBER", s), "64");
    EXPECT_EQ(SettingsReader::lookup("BRACKWYN_FLAG", s), "1");
    // Lists count as absent; empty strings too.
    EXPECT_EQ(SettingsReader::lookup("BRACKWYN_LIST", s), "file-list");
    EXPECT_EQ(SettingsReader::lookup("BRACKWYN_EMPTY", s), "from-file");
    EXPECT_EQ(SettingsReader::lookup("BRACKWYN_FILE_ONLY", s), "f");
    EXPECT_EQ(SettingsReader::lookup("BRACKWYN_NONE", s), std::nullopt);
    // Keys compare with case.
    EXPECT_EQ(SettingsReader::lookup("brackwyn_file_only", s), std::nullopt);
    EXPECT_EQ(AppConfig::readInt("BRACKWYN_NUMBER", 1, 0, 100, s), 64);
}

TEST(SettingsLookup, BlankEnvironmentValueBeatsLowerLayers)
{
    TempDir dir;
    platform::UserDefaults defaults(QString::fromStdString(dir.file("d.json")));
    defaults.setString("BRACKWYN_SCAN_BUFFER_KB", "512");
    defaults.setString("BRACKWYN_SIGNPOSTS", "true");
    const auto s = sourcesWith({{"BRACKWYN_SCAN_BUFFER_KB", "  "}, {"BRACKWYN_SIGNPOSTS", "  "}}, &defaults,
                               {{"BRACKWYN_SCAN_BUFFER_KB", "64"}});
    EXPECT_EQ(AppConfig::readInt("BRACKWYN_SCAN_BUFFER_KB", 256, 32, 1024, s), 256);
    // For a switch the blank value is present, so it reads false, not the default.
    EXPECT_FALSE(AppConfig::readBool("BRACKWYN_SIGNPOSTS", true, s));
}

TEST(SettingsFile, ParserOnARealFile)
{
    TempDir dir;
    std::string text =
        "# comment line\r\n"
        "   # indented comment\n"
        "no equals sign\n"
        "   = value without key\n"
        "  BRACKWYN_A  =  one  \r"
        "BRACKWYN_A=two\n"                                  // the later line wins
        "BRACKWYN_B=value # trailing comment\n"
        "BRACKWYN_C=value#direct\n"
        "BRACKWYN_D=\"has # inside\"\n"
        "BRACKWYN_E='single # inside'\n"
        "BRACKWYN_F=it's # not cut\n"
        "BRACKWYN_G=\"never closed\n"
        "BRACKWYN_H=\"\n"
        "BRACKWYN_I=\"\"\n"
        "BRACKWYN_J=\"a\"b\"\n"
        "BRACKWYN_K=x\xe2\x80\xa8"                          // U+2028 ends a line
        "BRACKWYN_L=y\xe2\x80\xa9"                          // U+2029 too
        "BRACKWYN_M=a=b\n"
        "export BRACKWYN_N=1\n"
        "BRACKWYN_O=\xc2\xa0spaced\xc2\xa0\n";              // no-break spaces trimmed
    const auto map = AppConfigParser::parseFile(dir.write("Brackwyn.env", text));

    const SettingsMap expected = {
        {"BRACKWYN_A", "two"},
        {"BRACKWYN_B", "value"},
        {"BRACKWYN_C", "value"},
        {"BRACKWYN_D", "has # inside"},
        {"BRACKWYN_E", "single # inside"},
        {"BRACKWYN_F", "it's # not cut"},
        {"BRACKWYN_G", "\"never closed"},
        {"BRACKWYN_H", "\""},
        {"BRACKWYN_I", ""},
        {"BRACKWYN_J", "a\"b"},
        {"BRACKWYN_K", "x"},
        {"BRACKWYN_L", "y"},
        {"BRACKWYN_M", "a=b"},
        {"export BRACKWYN_N", "1"},
        {"BRACKWYN_O", "spaced"},
    };
    EXPECT_EQ(map, expected);

    // A value of two quotes is empty, so the file layer counts the key as absent.
    const auto s = sourcesWith({}, nullptr, map);
    EXPECT_EQ(SettingsReader::lookup("BRACKWYN_I", s), std::nullopt);
}

TEST(SettingsFile, UnreadableOrInvalidFilesReadEmpty)
{
    TempDir dir;
    EXPECT_TRUE(AppConfigParser::parseFile(std::nullopt).empty());
    EXPECT_TRUE(AppConfigParser::parseFile(dir.file("missing.env")).empty());
    EXPECT_TRUE(AppConfigParser::parseFile(dir.write("bad.env", "BRACKWYN_A=1\nBRACKWYN_B=\xff\xfe\n")).empty());
    EXPECT_TRUE(AppConfigParser::parseFile(dir.mkdir("folder.env")).empty());

    // Neither a FIFO (the read would wait for a writer for ever) nor an
    // endless device (memory would grow until the process dies) is read.
    const std::string fifo = dir.file("fifo.env");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(AppConfigParser::parseFile(fifo).empty());
    const std::string zero = dir.file("zero.env");
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    EXPECT_TRUE(AppConfigParser::parseFile(zero).empty());
    // An installed file reached through a link is still read.
    const std::string real = dir.write("real.env", "BRACKWYN_A=7\n");
    const std::string linked = dir.file("linked.env");
    ASSERT_EQ(::symlink(real.c_str(), linked.c_str()), 0);
    EXPECT_EQ(AppConfigParser::parseFile(linked).at("BRACKWYN_A"), "7");
}

// A settings file that is there but not used says so, once per file (the
// file is read again for every group of settings); no file says nothing.
TEST(SettingsFile, AFileThatIsNotUsedIsLoggedOnce)
{
    TempDir dir;
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtWarningMsg) warnings << message;
        });
    const std::string fifo = dir.file("fifo.env");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(AppConfigParser::parseFile(fifo).empty());
    EXPECT_TRUE(AppConfigParser::parseFile(dir.file("missing.env")).empty());
    EXPECT_FALSE(AppConfigParser::parseFile(dir.write("good.env", "BRACKWYN_A=1\n")).empty());
    qInstallMessageHandler(previous);

    ASSERT_EQ(warnings.size(), 1) << warnings.join("\n").toStdString();
    EXPECT_TRUE(warnings.front().contains(QString::fromStdString(fifo)));
    EXPECT_TRUE(warnings.front().contains(QStringLiteral("not a regular file")));
}

TEST(SettingsReaders, IntegerDoubleAndSwitchConversions)
{
    struct IntCase {
        std::string text;
        std::int64_t expected;
    };
    const std::vector<IntCase> ints = {
        {"42", 42},   {"+42", 42},  {"-0", 10},  // -0 is 0, then raised to the minimum
        {" 50 ", 50}, {"1e2", 5},   {"0x10", 5}, {"12kb", 5}, {"1 2", 5}, {"", 5},
        {"99999999999999999999", 5}, {"1000", 100}, {"-7", 10}, {"\t77\t", 77},
    };
    for (const auto& c : ints) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AppConfig::readInt("K", 5, 10, 100, sourcesWith({{"K", c.text}})), c.expected);
    }
    EXPECT_EQ(AppConfig::readInt("K", 5, -10, 100, sourcesWith({{"K", "-0"}})), 0);

    struct DoubleCase {
        std::string text;
        double expected;
    };
    const std::vector<DoubleCase> doubles = {
        {"0.7", 0.7}, {".5", 0.5},  {"5e-1", 0.5}, {"2,5", 1.5}, {"nan", 9.0},  {"inf", 9.0},
        {"-inf", 0.25}, {"100", 9.0}, {"0", 0.25},  {"x", 1.5},   {"\n1", 1.5}, {"1.0 ", 1.0},
    };
    for (const auto& c : doubles) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(AppConfig::readDouble("K", 1.5, 0.25, 9.0, sourcesWith({{"K", c.text}})), c.expected);
    }

    const std::vector<std::pair<std::string, bool>> switches = {
        {"true", true}, {"TRUE", true}, {"Yes", true}, {" 1 ", true}, {"on", false},
        {"0", false},   {"no", false},  {"false", false}, {"  ", false}, {"yess", false},
    };
    for (const auto& [text, expected] : switches) {
        SCOPED_TRACE(text);
        EXPECT_EQ(AppConfig::readBool("K", !expected, sourcesWith({{"K", text}})), expected);
    }
    EXPECT_TRUE(AppConfig::readBool("K", true, sourcesWith({})));
}
