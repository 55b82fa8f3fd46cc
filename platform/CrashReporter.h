#pragma once

// Our own small crash reporter. It keeps the last breadcrumbs, captures
// errors as reports, catches fatal signals and uncaught C++ exceptions, and
// sends its reports as JSON to a crash-report service through the common
// store protocol. Every report and breadcrumb passes the caller's filters
// before it is kept on disk or sent; what a filter rejects is dropped.
//
// Its cache is one folder of its own ("crash-reporter") and one file
// ("INSTALLATION") inside the cache folder it is given, so that deleting the
// two removes everything it ever wrote:
//   crash-reporter/pending/   raw records written by the crash handler
//   crash-reporter/reports/   filtered reports waiting to be sent
//
// A crash is written by a signal handler that only makes async-signal-safe
// calls: everything it needs (the file descriptor, the report header, the
// loaded images, the breadcrumbs) is prepared while the reporter runs. The
// next start turns those records into reports through the filter.

#include "platform/CrashReport.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn::platform {

struct CrashReporterOptions {
    // "https://<public key>@<host>[:port]/<project>"; empty sends nothing.
    std::string dsn;
    std::string releaseName;
    std::string dist;
    std::string environment;
    // The folder that holds the reporter's folder and its installation file.
    std::string cacheDirectory;
    bool enableCrashHandler = true;
    bool enableUncaughtExceptionReporting = true;
    int maxBreadcrumbs = 20;
    int maxCachedReports = 10;
    // Filters; absent keeps everything.
    std::function<std::optional<CrashReport>(CrashReport)> beforeSend;
    std::function<std::optional<CrashBreadcrumb>(CrashBreadcrumb)> beforeBreadcrumb;
};

class CrashReporter {
public:
    CrashReporter() = delete;

    static constexpr std::string_view folderName = "crash-reporter";
    static constexpr std::string_view installationFileName = "INSTALLATION";
    // The exception type of a C++ exception that nothing caught.
    static constexpr std::string_view uncaughtExceptionType = "CppException";
    // Its value when the exception is no std::exception.
    static constexpr std::string_view unknownExceptionValue = "Unknown Exception";
    // Its value for std::out_of_range, whose own text carries the index and
    // the size.
    static constexpr std::string_view indexOutOfRangeValue = "Index out of range";
    // The C++ runtimes the reporter names in the "runtime" context.
    static constexpr std::string_view runtimeNames[] = {"libstdc++", "libc++"};
    // The operating system's name in the "os" context.
    static constexpr std::string_view osName = "Linux";

    // Starts the reporter: makes its folders, turns the crash records left
    // by earlier runs into reports, installs the crash handlers and sends
    // what is cached. False when it already runs or its folder cannot be
    // made.
    static bool start(CrashReporterOptions options);
    // Stops it: removes the handlers, forgets the breadcrumbs and abandons
    // uploads in flight (their reports stay cached). Does not wait.
    static void close();
    static bool isEnabled();

    // Passes the breadcrumb through the filter and keeps it among the last
    // `maxBreadcrumbs`.
    static void addBreadcrumb(CrashBreadcrumb breadcrumb);
    // Makes a report of the error, lets `configureScope` set its tags, and
    // keeps and sends it when the filter lets it through. Any thread.
    static void captureError(const std::string& domain, std::int64_t code,
                             const std::function<void(CrashScope&)>& configureScope);

    // The reporter's own folder, its raw crash records and its reports
    // inside a cache folder.
    static std::string folderPath(const std::string& cacheDirectory);
    static std::string pendingPath(const std::string& cacheDirectory);
    static std::string reportsPath(const std::string& cacheDirectory);

    // A raw crash record as the handler writes it, read back as a report
    // (unfiltered); nothing when the text is not a whole record.
    static std::optional<CrashReport> parseCrashRecord(std::string_view text);

    // The names of the C++ runtime and its release this build runs on.
    static std::string_view runtimeName();
    static std::string runtimeVersion();
    // The upload address of the store protocol for a service address:
    // "https://host[:port]/[prefix/]api/<project>/store/".
    static std::optional<std::string> storeURL(std::string_view dsn);
};

}  // namespace brackwyn::platform
