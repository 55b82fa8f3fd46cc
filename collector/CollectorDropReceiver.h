#pragma once

// What a drop on one of the Collector's targets carries, read into a list
// of payloads: the items a drag from this application names by token, and
// the files and folders another program (a file manager) names by URI,
// each measured on disk when it is dropped.
//
// The widgets turn the toolkit's drop into a plain `DropInput` at their
// edge; everything below is Qt Core only and tested without a window. A
// drop may carry two things, and only these are offered to the Collector
// (`acceptedTypes`):
// - our token, under the private type DragToken::privateMimeType, read
//   only when the drag began in this process, so no other program's text
//   can pose as one;
// - a "text/uri-list", read by our own parser (platform/UriList): local
//   "file:" URIs only, their bytes as they are.
// A drag from this process that carries a token names its items by the
// token alone: the URI list it also carries spells the same items for
// other programs, and reading both would measure a dragged folder again
// and stage it twice.
//
// Measuring (`fileInfo`) happens on a worker thread, one item after
// another: the item itself without following a link (a link counts as a
// file of its own blocks), a folder walked with platform/FileTreeWalk on
// its own file system, skipping what it cannot read, counting every entry
// below it with its allocated blocks (folders' own blocks too, hard links
// each time they are met). A path the path-safety gate refuses as part of
// the system is not walked: the Collector refuses it anyway, and a walk of
// "/" would take minutes.

#include "model/Date.h"
#include "model/DiskNode.h"
#include "model/DragToken.h"
#include "model/HighlightReport.h"
#include "model/PathSafetyCheck.h"
#include "platform/Clock.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brackwyn {

// One drop as the widget saw it.
struct DropInput {
    // The bytes of the drag's "text/uri-list", when it has one.
    std::optional<std::string> uriList;
    // The bytes under DragToken::privateMimeType, when it has them.
    std::optional<std::string> token;
    // The drag began in this process (QDropEvent::source() is set).
    bool isFromThisProcess = false;
    friend bool operator==(const DropInput&, const DropInput&) = default;
};

// A file or folder dropped from outside, measured when it was dropped.
struct DroppedFile {
    std::string path;  // raw bytes
    std::int64_t size = 0;
    bool isDirectory = false;
    Date modified;
    friend bool operator==(const DroppedFile&, const DroppedFile&) = default;
};

using CollectorDropPayload = std::variant<DragToken, DroppedFile>;

// The window-coordinate point and time of the latest drop on the drawer.
struct CollectorDrop {
    double x = 0;
    double y = 0;
    Date date;
    friend bool operator==(const CollectorDrop&, const CollectorDrop&) = default;
};

namespace CollectorDropReceiver {

inline constexpr std::string_view uriListMimeType = "text/uri-list";
// What a Collector drop target offers to take: our token, then file URIs.
inline constexpr std::array<std::string_view, 2> acceptedTypes{DragToken::privateMimeType, uriListMimeType};

// One item of a drop before it is read: a local path, or a token's text.
struct Provider {
    enum class Kind { file, token };
    Kind kind = Kind::file;
    std::string value;
    friend bool operator==(const Provider&, const Provider&) = default;
};

// The drop's items in order: each URI of the list, then the token; a
// token only from this process, and then alone.
std::vector<Provider> providers(const DropInput& input, std::string_view thisHost);

// The token a dropped text names, or nothing (exact, case-sensitive
// prefixes; an unknown highlight code is nothing).
std::optional<DragToken> token(std::string_view text);

struct FileInfo {
    std::int64_t size = 0;
    bool isDirectory = false;
    Date modified;
    friend bool operator==(const FileInfo&, const FileInfo&) = default;
};

// Entries walked between two looks at the stop token.
inline constexpr std::int64_t entriesPerCancellationCheck = 512;

// Measures one dropped item (blocking; call it off the main thread). A
// path that cannot be examined gives size 0, not a folder, dated `now`. A
// stop request ends a folder's walk with the sum so far.
FileInfo fileInfo(const std::string& path, std::stop_token stop, Date now);

// What the reader needs of the world. Empty members take the real ones.
struct Environment {
    // The path-safety gate; a path it refuses as system protection is not
    // walked.
    PathSafetyCheck gate;
    // This machine's host name, for "file://host/..." URIs.
    std::optional<std::string> thisHost;
    // Where the modification date of an unreadable item comes from.
    const platform::Clock* clock = nullptr;
};

// Reads every item of the drop in order (blocking: measures files).
std::vector<CollectorDropPayload> readPayloads(const DropInput& input, const Environment& environment,
                                               std::stop_token stop);

// Reads the drop on a worker thread and calls `done` with the payloads on
// the main thread, unless `context` is gone by then.
void payloads(QObject* context, DropInput input, Environment environment, std::stop_token stop,
              std::function<void(std::vector<CollectorDropPayload>)> done);

// The nodes a drop's payloads stand for, as the window stages them: single
// nodes in one staging call, a highlight category's matches as one
// background request.
struct ResolvedDrop {
    std::vector<DiskNode> nodes;
    std::vector<DiskNode> highlightNodes;
};

// Where a node token is looked up, in order: the explorer's tree, the tree
// the canvas draws, and the installed applications by path (empty until
// the Applications screen is there).
struct DropContext {
    const DiskNode* diskRoot = nullptr;
    const DiskNode* canvasRoot = nullptr;
    const HighlightReport* highlightReport = nullptr;
    std::function<std::optional<DiskNode>(std::string_view path)> applicationAtPath;
    // Marks a dropped file the system protects.
    PathSafetyCheck gate;
    Date now;
};

// Resolves the payloads in order; what resolves to nothing is skipped.
ResolvedDrop resolve(const std::vector<CollectorDropPayload>& payloads, const DropContext& context);

}  // namespace CollectorDropReceiver

}  // namespace brackwyn
