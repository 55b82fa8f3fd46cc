#pragma once

// The item a chat with the assistant is about, which scan a fact sheet came
// from, and the one gate every path named by the person or the model passes
// before the assistant looks it up in the scan.
//
// A subject's key is what the chat history files a chat under. With the
// volume's UUID and the item's file number it is "id:<uuid>:<number>", so an
// item renamed or moved within its volume finds its chat again; without
// that identity (a missing item, a volume without a UUID) it is
// "path:<path>". Paths and names are raw bytes.

#include "model/Date.h"
#include "platform/Json.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brackwyn {

// The whole answer of an assistant tool whose path does not resolve, and of
// every tool while no scan is available.
inline constexpr std::string_view agentPathRefusal = "That path is not in the current scan.";

struct AgentSubject {
    enum class Kind { folder, file, app, package, symlink };

    std::string path;
    std::string name;
    Kind kind = Kind::file;
    std::optional<std::string> volumeUUID;
    std::optional<std::uint64_t> fileID;

    AgentSubject() = default;
    // Keeps the path normalised (trailing "/" removed, "/" stays "/").
    AgentSubject(std::string_view path, std::string name, Kind kind,
                 std::optional<std::string> volumeUUID = std::nullopt,
                 std::optional<std::uint64_t> fileID = std::nullopt);

    // The subject of an item on disk: the kind from the name and the folder
    // flag, then from one status read that does not follow a final link
    // (a link is a symlink whatever the flag says), with the item's volume
    // and file number. Never fails: an item that cannot be read has no
    // identity. Touches the disk, so callers run it off the main thread.
    static AgentSubject forPath(std::string_view path, std::string name, bool isDirectory);

    std::string key() const;
    // Items with contents: folders, applications and packages.
    bool isContainer() const;

    platform::Json::Value toJson() const;
    // The stored path is taken as it is, not normalised again.
    static platform::Json::Decoded<AgentSubject> fromJson(const platform::Json::Value& value);

    friend bool operator==(const AgentSubject&, const AgentSubject&) = default;
};

std::string_view rawValue(AgentSubject::Kind kind);
std::optional<AgentSubject::Kind> agentSubjectKind(std::string_view raw);

// Which map a fact sheet came from, so that a stored answer can later be
// told apart from a newer scan.
struct ScanReference {
    std::optional<Date> scannedAt;  // absent for a map that never completed
    std::uint64_t appliedEventID = 0;
    bool updatedLive = false;

    platform::Json::Value toJson() const;
    static platform::Json::Decoded<ScanReference> fromJson(const platform::Json::Value& value);

    friend bool operator==(const ScanReference&, const ScanReference&) = default;
};

namespace AgentPaths {

// The absolute, standardised path inside the scan rooted at `scanRoot`, or
// nothing when the path is empty, holds a NUL, is relative (a "~user" path
// is relative too: only "~" and "~/" mean the home folder) or lies outside
// the root. The root is compared by whole components.
std::optional<std::string> resolve(std::string_view path, std::string_view scanRoot);
// The same with a given home folder.
std::optional<std::string> resolve(std::string_view path, std::string_view scanRoot, std::string_view home);

}  // namespace AgentPaths

// The person's real home folder: the account database's, else the
// process's own.
const std::string& agentHomeFolder();

}  // namespace brackwyn

template <>
struct std::hash<brackwyn::AgentSubject> {
    std::size_t operator()(const brackwyn::AgentSubject& subject) const noexcept;
};
