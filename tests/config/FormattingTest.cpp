#include "config/Formatting.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale>

using namespace brackwyn;

namespace {

// Switches the process to a German locale (decimal comma, "." grouping) for
// the duration of a test, as far as this machine has the locale.
class GermanLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = std::setlocale(LC_ALL, nullptr);
        std::setlocale(LC_ALL, "de_DE.UTF-8");
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    void TearDown() override
    {
        std::setlocale(LC_ALL, saved_.c_str());
        QLocale::setDefault(QLocale::c());
    }
    std::string saved_;
};

}  // namespace

TEST_F(GermanLocale, ByteFormatterTable)
{
    const std::vector<std::pair<std::int64_t, std::string>> rows = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1024, "1.02 KB"},
        {1536, "1.54 KB"},
        {999'999, "1000 KB"},
        {12'345'678, "12.35 MB"},
        {1'000'000'000, "1 GB"},
        {1'500'000'000'000, "1.5 TB"},
        {2'000'000'000'000'000, "2000 TB"},
        {-1, "-1 bytes"},
        {-5'000'000, "-5000000 bytes"},
        {1'125'000, "1.12 MB"},  // an exact tie rounds to even
        {1'135'000, "1.14 MB"},
        {1'995'000'000, "2 GB"},
        {INT64_MAX, "9223372.04 TB"},
    };
    for (const auto& [count, text] : rows) {
        SCOPED_TRACE(count);
        EXPECT_EQ(ByteFormatter::format(count), text);
    }
    EXPECT_EQ(ByteFormatter::formatNumber(0.125), "0.12");
    EXPECT_EQ(ByteFormatter::formatNumber(-0.001), "0");
    EXPECT_EQ(ByteFormatter::formatNumber(1234567.891), "1234567.89");
}

TEST_F(GermanLocale, GroupedCounts)
{
    const std::vector<std::pair<std::int64_t, std::string>> rows = {
        {0, "0"},         {999, "999"}, {1234, "1,234"}, {1'234'567, "1,234,567"}, {-1234, "-1,234"},
        {100'000, "100,000"}, {INT64_MIN, "-9,223,372,036,854,775,808"},
    };
    for (const auto& [value, text] : rows) {
        SCOPED_TRACE(value);
        EXPECT_EQ(USNumberFormat::format(value), text);
        EXPECT_EQ(CountFormat::format(value), text);
    }
}

TEST(SystemInfo, OsBuildIsTheKernelRelease)
{
    const auto build = SystemInfo::osBuild();
    ASSERT_TRUE(build.has_value());
    EXPECT_FALSE(build->empty());
    EXPECT_EQ(build->find('\0'), std::string::npos);
}

TEST(RelativeDateFormat, NamedDaysAndTheLargestUnit)
{
    using namespace std::chrono_literals;
    const auto now = std::chrono::system_clock::time_point(1'700'000'000s);
    const std::vector<std::pair<std::chrono::seconds, const char*>> cases{
        {0s, "now"},           {-5s, "5 seconds ago"},   {-60s, "1 minute ago"},   {-150min, "2 hours ago"},
        {-24h, "yesterday"},   {-47h, "yesterday"},      {-48h, "2 days ago"},     {-7 * 24h, "last week"},
        {-15 * 24h, "2 weeks ago"}, {-31 * 24h, "last month"}, {-200 * 24h, "6 months ago"},
        {-366 * 24h, "last year"}, {-800 * 24h, "2 years ago"}, {3h, "in 3 hours"}, {25h, "tomorrow"},
    };
    for (const auto& [offset, text] : cases) EXPECT_EQ(RelativeDateFormat::named(now + offset, now), text) << text;
}

TEST(RelativeDateFormat, FullUnitsWithoutNamedDays)
{
    using namespace std::chrono_literals;
    const auto now = std::chrono::system_clock::time_point(1'700'000'000s);
    const std::vector<std::pair<std::chrono::seconds, const char*>> cases{
        {0s, "0 seconds ago"}, {-1s, "1 second ago"}, {-60s, "1 minute ago"}, {-2h, "2 hours ago"},
        {-24h, "1 day ago"},   {-48h, "2 days ago"},  {-7 * 24h, "1 week ago"}, {-366 * 24h, "1 year ago"},
        {3h, "in 3 hours"},    {25h, "in 1 day"},
    };
    for (const auto& [offset, text] : cases) EXPECT_EQ(RelativeDateFormat::full(now + offset, now), text) << text;
}
