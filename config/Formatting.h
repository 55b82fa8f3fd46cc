#pragma once

// Sizes and counts read the same everywhere, whatever the person's region:
// decimal units (powers of 1000), "." as the decimal point, "," between
// thousands. Nothing here consults the process locale.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace brackwyn {

namespace ByteFormatter {
// "0 bytes", "1 byte", "999 bytes", "1 KB", "1.02 KB", "12.35 MB", "2000 TB".
std::string format(std::int64_t count);
// At most two fraction digits, rounded to nearest with ties to even on the
// number's shortest decimal form, trailing zeros dropped, no grouping.
std::string formatNumber(double value);
}  // namespace ByteFormatter

namespace USNumberFormat {
// Digits grouped by thousands with ",": 1234567 -> "1,234,567".
std::string format(std::int64_t value);
}  // namespace USNumberFormat

namespace CountFormat {
std::string format(std::int64_t value);
}  // namespace CountFormat

namespace RelativeDateFormat {
// A date relative to `now` in words, with named days and the largest whole
// unit of the time between them: "now", "5 seconds ago", "1 minute ago",
// "3 hours ago", "yesterday", "4 days ago", "last week", "2 weeks ago",
// "last month", "5 months ago", "last year", "2 years ago"; a date after
// `now` reads "in 3 hours", "tomorrow", "next week" and so on. Weeks are 7
// days, months 30 and years 365.
std::string named(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now);
// The same in full units only, without named days: "1 day ago", "2 days
// ago", "in 3 hours", "1 minute ago"; less than a second reads
// "0 seconds ago".
std::string full(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now);
}  // namespace RelativeDateFormat

namespace SystemInfo {
// The operating system's build string (the kernel release on Linux), or
// nothing when the kernel does not say.
std::optional<std::string> osBuild();
}  // namespace SystemInfo

}  // namespace brackwyn
