#pragma once

// The crash reporter's records: a report (one crash, or one captured error)
// with its exceptions, threads, frames and loaded images, and the
// breadcrumbs that lead up to it. Every part that could carry something
// personal (paths, names, free text) has its own field, so that a filter can
// clear it by role before anything is stored or sent. Reports travel and are
// cached as JSON in the field names of the common crash-report store
// protocol.

#include <QJsonObject>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brackwyn::platform {

// A value of a breadcrumb's data, a context or a mechanism: text, a whole
// number, a number or a flag, as JSON holds them.
using CrashValue = std::variant<std::string, std::int64_t, double, bool>;
using CrashValueMap = std::map<std::string, CrashValue>;

enum class CrashLevel { debug, info, warning, error, fatal };
std::string_view rawValue(CrashLevel level);
std::optional<CrashLevel> crashLevelFromRaw(std::string_view raw);

struct CrashBreadcrumb {
    CrashLevel level = CrashLevel::info;
    std::string category;
    std::optional<std::string> message;
    std::optional<std::string> type;
    CrashValueMap data;
    double timestamp = 0;  // seconds since 1970

    bool operator==(const CrashBreadcrumb&) const = default;
};

struct CrashFrame {
    std::optional<std::uint64_t> instructionAddress;
    std::optional<std::uint64_t> imageAddress;  // the base of the image holding the address
    std::optional<std::string> package;
    std::optional<std::string> fileName;
    std::optional<std::string> function;
    std::optional<std::string> module;
    CrashValueMap vars;
    std::vector<std::string> preContext;
    std::optional<std::string> contextLine;
    std::vector<std::string> postContext;

    bool operator==(const CrashFrame&) const = default;
};

struct CrashStackTrace {
    // Oldest caller first, the frame that failed last.
    std::vector<CrashFrame> frames;
    bool operator==(const CrashStackTrace&) const = default;
};

struct CrashMechanism {
    std::string type;
    std::optional<std::string> description;
    CrashValueMap data;
    std::optional<std::string> helpLink;
    CrashValueMap meta;
    std::optional<bool> handled;

    bool operator==(const CrashMechanism&) const = default;
};

struct CrashException {
    std::optional<std::string> type;
    std::optional<std::string> value;
    std::optional<std::string> module;
    std::optional<CrashMechanism> mechanism;
    std::optional<CrashStackTrace> stacktrace;

    bool operator==(const CrashException&) const = default;
};

struct CrashThread {
    std::int64_t id = 0;
    std::optional<std::string> name;
    bool crashed = false;
    bool current = false;
    std::optional<CrashStackTrace> stacktrace;

    bool operator==(const CrashThread&) const = default;
};

struct CrashDebugImage {
    std::string type = "elf";
    std::uint64_t imageAddress = 0;
    std::uint64_t imageSize = 0;
    std::optional<std::string> codeFile;  // the loaded file's path
    std::optional<std::string> codeID;    // its GNU build id, in hex

    bool operator==(const CrashDebugImage&) const = default;
};

// The error a captured report was made from.
struct CrashErrorRecord {
    std::string domain;
    std::int64_t code = 0;
    bool operator==(const CrashErrorRecord&) const = default;
};

struct CrashReport {
    std::string eventID;  // 32 hex digits
    double timestamp = 0;
    CrashLevel level = CrashLevel::error;
    std::string release;
    std::string dist;
    std::string environment;

    std::map<std::string, std::string> user;
    std::map<std::string, std::string> request;
    std::optional<std::string> serverName;
    CrashValueMap extra;
    std::map<std::string, std::string> modules;  // module name -> version
    std::optional<std::string> transaction;
    std::optional<CrashErrorRecord> error;
    std::optional<std::string> message;
    std::vector<std::string> fingerprint;
    std::optional<std::string> logger;

    std::map<std::string, std::string> tags;
    std::map<std::string, CrashValueMap> contexts;
    std::vector<CrashException> exceptions;
    std::vector<CrashThread> threads;
    std::optional<CrashStackTrace> stacktrace;
    std::vector<CrashDebugImage> debugImages;
    // Absent: the report had no breadcrumbs at all.
    std::optional<std::vector<CrashBreadcrumb>> breadcrumbs;

    bool operator==(const CrashReport&) const = default;

    QJsonObject toJson() const;
    // Nothing when the object is not a report (no event id).
    static std::optional<CrashReport> fromJson(const QJsonObject& object);
};

// What a capture lets its caller set on the report before the filters run.
struct CrashScope {
    std::map<std::string, std::string> tags;
    void setTag(const std::string& key, const std::string& value) { tags.insert_or_assign(key, value); }
};

QJsonObject toJson(const CrashBreadcrumb& breadcrumb);
std::optional<CrashBreadcrumb> breadcrumbFromJson(const QJsonObject& object);

}  // namespace brackwyn::platform
