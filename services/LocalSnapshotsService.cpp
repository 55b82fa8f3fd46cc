/*
 * Answers which snapshots a volume has by one of two roads: a listing handed over by a lister
 * function, or the text printed by a child process. The first goes through fromFileSystem, the
 * second through listingFromTool and parseListing, and both build their nodes with snapshotNodeAt,
 * so the labels agree whichever source spoke. The blocking work runs on the global thread pool and
 * ends by fulfilling a Task. A configured tool is preferred to the lister, and a service with
 * neither answers at once, without the pool.
 */
#include "services/LocalSnapshotsService.h"

#include "platform/ChildOutput.h"
#include "platform/Utf8.h"

#include <QDateTime>
#include <QThreadPool>

#include <cctype>
#include <utility>

namespace brackwyn {

namespace {

// parseListing looks for the first anywhere in a line and for the second only at its start, in
// that order.
constexpr std::string_view kTimeMachinePrefix = "com.apple.TimeMachine.";
constexpr std::string_view kSnapshotPrefix = "com.apple.";

// The lines of a text split at every newline character: LF, VT, FF, CR,
// NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR (as UTF-8).
std::vector<std::string_view> lines(std::string_view text)
{
    // The pieces are views into the text, so they must not outlive it.
    std::vector<std::string_view> result;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes the separator takes up; zero means ordinary text. The lookahead checks the size
        // first, so a sequence cut off at the end of the text counts as ordinary.
        std::size_t width = 0;
        if (c >= 0x0A && c <= 0x0D) width = 1;
        else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) width = 2;
        else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
            width = 3;
        if (width == 0) {
            ++i;
            continue;
        }
        result.push_back(text.substr(start, i - start));
        i += width;
        start = i;
    }
    // What follows the last separator is a line even when empty: "a\r\n" gives "a" and two empty
    // lines, which parseListing skips.
    result.push_back(text.substr(start));
    return result;
}

std::string_view trimmed(std::string_view line)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || (c >= 0x0A && c <= 0x0D); };
    while (!line.empty() && isSpace(line.front())) line.remove_prefix(1);
    while (!line.empty() && isSpace(line.back())) line.remove_suffix(1);
    return line;
}

// Only the text is lowered, so the prefix must be given in lower case or it can never match.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

DiskNode snapshotNodeAt(std::string_view name, const std::string& path, Date date)
{
    // The id comes from the name alone, so two snapshots with the same name get the same id,
    // whatever their paths.
    const std::string id = "snapshot:" + std::string(name);
    DiskNode node(id, name, path);
    // Zero is a placeholder for a size nobody has counted. fromFileSystem replaces it and marks it
    // known when it has a figure.
    node.setSize(0)
        .setSizeIsKnown(false)
        .setCategory(StorageCategory::system)
        .setIsDirectory(false)
        .setModifiedDate(date)
        .setAccessedDate(date)
        .setIsSafeToDelete(false)
        .setIsSIPProtected(false)
        .setIsSnapshot(true);
    return node;
}

// A tool names a snapshot but not where it is: it is placed under the
// volume's ".snapshots".
DiskNode snapshotNode(std::string_view name, std::string_view volumePath, Date date)
{
    return snapshotNodeAt(name, std::string(volumePath) + "/.snapshots/" + std::string(name), date);
}

// Blocks until the tool ends or times out, so it is called from pool tasks only.
SnapshotListing listingFromTool(const LocalSnapshotsService::Tool& tool, const std::string& volumePath)
{
    std::vector<std::string> argv{tool.executable};
    argv.insert(argv.end(), tool.arguments.begin(), tool.arguments.end());
    argv.push_back(volumePath);
    const platform::ChildOutput::Result run = platform::ChildOutput::run(argv, tool.timeout);
    // One failed condition discards the whole output; text printed before a failure or a time-out
    // is not parsed.
    if (!run.launched || run.timedOut || run.exitStatus != 0 || !platform::Utf8::isValid(run.output))
        return SnapshotListing::unavailable();
    auto nodes = LocalSnapshotsService::parseListing(run.output, volumePath);
    if (!nodes) return SnapshotListing::unavailable();
    return SnapshotListing::available(std::move(*nodes));
}

}  // namespace

LocalSnapshotsService::LocalSnapshotsService() : lister_(platform::FileSystemSnapshots::of) {}

LocalSnapshotsService::LocalSnapshotsService(Lister lister) : lister_(std::move(lister)) {}

// Leaves lister_ empty, which is why the tool is tested before the lister wherever both are read.
LocalSnapshotsService::LocalSnapshotsService(Tool tool) : tool_(std::move(tool)) {}

SnapshotListing LocalSnapshotsService::fromFileSystem(const platform::FileSystemSnapshots::Listing& listing, Date now)
{
    using Outcome = platform::FileSystemSnapshots::Listing::Outcome;
    SnapshotListing result;
    // Set before the outcome is looked at, so an unavailable answer still says which file system
    // was asked.
    result.fileSystem = listing.fileSystem;
    switch (listing.outcome) {
    case Outcome::keepsNone: result.why = SnapshotListing::Why::keepsNone; return result;
    case Outcome::notListable: result.why = SnapshotListing::Why::notListable; return result;
    // Keeps the defaults: no nodes, and failed as the reason.
    case Outcome::failed: return result;
    case Outcome::listed: break;
    }
    std::vector<DiskNode> nodes;
    nodes.reserve(listing.snapshots.size());
    for (const platform::FileSystemSnapshots::Snapshot& snapshot : listing.snapshots) {
        const Date created = snapshot.createdAt ? Date(std::chrono::seconds(*snapshot.createdAt)) : now;
        DiskNode node = snapshotNodeAt(snapshot.name, snapshot.path.empty() ? snapshot.name : snapshot.path, created);
        // A counted size of zero is marked known, unlike the placeholder zero.
        if (snapshot.bytes) node.setSize(*snapshot.bytes).setSizeIsKnown(true);
        nodes.push_back(std::move(node));
    }
    result.nodes = std::move(nodes);
    result.partial = listing.partial;
    return result;
}

std::optional<Date> LocalSnapshotsService::parseSnapshotDate(std::string_view text)
{
    // yyyy-MM-dd-HHmmss
    constexpr std::string_view shape = "dddd-dd-dd-dddddd";
    // Length and shape are checked first, so the fixed offsets and the digit arithmetic below
    // cannot run past the text or meet a non-digit.
    if (text.size() != shape.size()) return std::nullopt;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (shape[i] == 'd' ? !digit : text[i] != '-') return std::nullopt;
    }
    const auto number = [&](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    // "2024-03-09-142530" gives 2024, 3 and 9 from offsets 0, 5 and 8, then 14, 25 and 30 from
    // offsets 11, 13 and 15.
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(13, 2), number(15, 2));
    // The shape lets through a month 13 or an hour 24; they are turned away here.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    // The text carries no zone, so it names different instants on machines in different time
    // zones.
    const QDateTime local(date, time, Qt::LocalTime);
    if (!local.isValid()) return std::nullopt;
    return Date(std::chrono::milliseconds(local.toMSecsSinceEpoch()));
}

std::optional<std::vector<DiskNode>> LocalSnapshotsService::parseListing(std::string_view text,
                                                                        std::string_view volumePath, Date now)
{
    std::vector<DiskNode> nodes;
    bool sawHeader = false;
    for (const std::string_view raw : lines(text)) {
        const std::string_view line = trimmed(raw);
        if (line.empty()) continue;
        // A header may stand anywhere and more than once; the loop only notes that one was seen.
        if (startsWithIgnoringCase(line, "snapshots for")) {
            sawHeader = true;
            continue;
        }
        std::string_view name;
        // Anything printed before the prefix is dropped, and a line with neither prefix rejects
        // the whole listing, names already read included.
        if (const auto at = line.find(kTimeMachinePrefix); at != std::string_view::npos) name = line.substr(at);
        else if (line.starts_with(kSnapshotPrefix)) name = line;
        else return std::nullopt;

        Date date = now;
        std::size_t start = 0;
        // Tries each part between dots and takes the first that is a date. In
        // "com.apple.TimeMachine.2024-03-09-142530.local" the fourth part parses and the loop
        // stops. Without a date, start ends one past the size and `now` stays.
        while (start <= name.size()) {
            std::size_t end = name.find('.', start);
            if (end == std::string_view::npos) end = name.size();
            if (const auto parsed = parseSnapshotDate(name.substr(start, end - start))) {
                date = *parsed;
                break;
            }
            start = end + 1;
        }
        nodes.push_back(snapshotNode(name, volumePath, date));
    }
    // A header without names is a valid empty listing, while text without a header, empty output
    // included, is no listing.
    if (!sawHeader) return std::nullopt;
    return nodes;
}

// The pool's function holds its own copies of the tool and the path, since the caller's may be
// gone by the time it runs.
platform::Task<SnapshotListing> LocalSnapshotsService::runTool(const Tool& tool, std::string volumePath)
{
    platform::Task<SnapshotListing> task;
    // A task of the application's pool, which the application waits for
    // when it ends; the answer reaches the requester only while it lives
    // (Task::then). The wait on the tool is bounded by its time-out.
    QThreadPool::globalInstance()->start([task, tool, volumePath = std::move(volumePath)] {
        task.fulfil(listingFromTool(tool, volumePath));
    });
    return task;
}

platform::Task<SnapshotListing> LocalSnapshotsService::snapshotListing(std::string volumePath) const
{
    if (tool_) return runTool(*tool_, std::move(volumePath));
    platform::Task<SnapshotListing> task;
    // Calling an empty std::function would throw on a pool thread, so this case is answered here.
    if (!lister_) {
        task.fulfil(SnapshotListing::unavailable());
        return task;
    }
    // A task of the application's pool, as the tool's run is.
    QThreadPool::globalInstance()->start([task, lister = lister_, volumePath = std::move(volumePath)] {
        // The lister is captured as a copy and fromFileSystem is static, so the service itself may
        // be destroyed before this runs.
        task.fulfil(fromFileSystem(lister(volumePath)));
    });
    return task;
}

platform::Task<std::vector<DiskNode>> LocalSnapshotsService::snapshots(std::string volumePath) const
{
    platform::Task<std::vector<DiskNode>> task;
    if (!tool_ && !lister_) {
        task.fulfil({});
        return task;
    }
    QThreadPool::globalInstance()->start([task, tool = tool_, lister = lister_, volumePath = std::move(volumePath)] {
        SnapshotListing listing = tool ? listingFromTool(*tool, volumePath) : fromFileSystem(lister(volumePath));
        // The reason is lost here: an unavailable listing and an empty one both arrive as an empty
        // vector. Callers that must tell them apart need snapshotListing.
        task.fulfil(listing.nodes ? std::move(*listing.nodes) : std::vector<DiskNode>{});
    });
    return task;
}

}  // namespace brackwyn
