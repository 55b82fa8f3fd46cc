/*
 * Identifies the item a chat is about and checks paths before they are looked up in a scan. A
 * subject made by forPath() takes its kind from the name and one disk read, and the identity found
 * by that read decides which form key() returns. The JSON pairs store and restore subjects and
 * scan references. The resolve() functions work on text alone and never ask the disk whether a
 * path exists.
 */
#include "assistant/facts/AgentSubject.h"

#include "assistant/facts/RawNames.h"
#include "config/Settings.h"
#include "model/DiskNode.h"
#include "model/Hasher.h"
#include "model/LowercaseText.h"
#include "platform/FileIdentity.h"
#include "platform/PathText.h"
#include "platform/System.h"
#include "scan/tree/ScanTree.h"

#include <array>

namespace brackwyn {

namespace Json = platform::Json;

namespace {

// These words go into stored subjects through toJson() and are looked up again by fromJson(), so
// changing one cuts off the records written with the old word.
constexpr RawNames::Table<AgentSubject::Kind, 5> kindNames{{
    {AgentSubject::Kind::folder, "folder"},
    {AgentSubject::Kind::file, "file"},
    {AgentSubject::Kind::app, "app"},
    {AgentSubject::Kind::package, "package"},
    {AgentSubject::Kind::symlink, "symlink"},
}};

}  // namespace

std::string_view rawValue(AgentSubject::Kind kind) { return RawNames::nameOf(kindNames, kind); }
std::optional<AgentSubject::Kind> agentSubjectKind(std::string_view raw) { return RawNames::valueOf(kindNames, raw); }

const std::string& agentHomeFolder()
{
    // realHomePath() is the account database's home folder, else $HOME.
    return platform::realHomePath();
}

AgentSubject::AgentSubject(std::string_view path, std::string name, Kind kind, std::optional<std::string> volumeUUID,
                           std::optional<std::uint64_t> fileID)
    : path(ScanTree::normalizePath(path)), name(std::move(name)), kind(kind), volumeUUID(std::move(volumeUUID)),
      fileID(fileID)
{
}

AgentSubject AgentSubject::forPath(std::string_view path, std::string name, bool isDirectory)
{
    AgentSubject subject(path, std::move(name), Kind::file);
    if (isDirectory) {
        // The application ending is tested before the package endings, so a folder named
        // "Tool.app" is an app even if the package table lists that ending too. Case does not
        // matter.
        const std::string lowered = lowercasedText(subject.name);
        if (lowered.ends_with(".app"))
            subject.kind = Kind::app;
        else if (DiskNode::isPackageExtension(lowercasedPathExtension(subject.name)))
            subject.kind = Kind::package;
        else
            subject.kind = Kind::folder;
    }
    // The read uses the subject's own path, from which the constructor has removed a trailing
    // slash; with the slash left on, the system would follow a link instead of reporting it.
    const auto status = platform::FileIdentity::statusOf(subject.path);
    // The kind guessed from the name stays, and without an identity key() falls back to the path.
    if (!status) return subject;
    if (status->isSymbolicLink) subject.kind = Kind::symlink;
    subject.fileID = platform::FileIdentity::fileNumber(status->inode, status->birth);
    subject.volumeUUID = platform::FileIdentity::volumeUUID(status->deviceMajor, status->deviceMinor);
    return subject;
}

std::string AgentSubject::key() const
{
    // Both parts are needed, because a file number means something only within its volume. Volume
    // "V" and number 42 give "id:V:42"; if either is absent, the path is the key, and a rename
    // then changes it.
    if (volumeUUID && fileID) return "id:" + *volumeUUID + ":" + std::to_string(*fileID);
    return "path:" + path;
}

bool AgentSubject::isContainer() const
{
    return kind == Kind::folder || kind == Kind::app || kind == Kind::package;
}

Json::Value AgentSubject::toJson() const
{
    Json::Object o;
    o.add("path", path).add("name", name).add("kind", rawValue(kind));
    o.addIfPresent("volumeUUID", volumeUUID).addIfPresent("fileID", fileID);
    return o;
}

Json::Decoded<AgentSubject> AgentSubject::fromJson(const Json::Value& value)
{
    Json::FieldReader r(value, "AgentSubject");
    AgentSubject s;
    s.path = r.string("path");
    s.name = r.string("name");
    s.kind = r.enumeration<Kind>("kind", agentSubjectKind);
    s.volumeUUID = r.optionalString("volumeUUID");
    s.fileID = r.optionalUInt64("fileID");
    return r.finish(std::move(s));
}

Json::Value ScanReference::toJson() const
{
    Json::Object o;
    if (scannedAt) o.add("scannedAt", Json::dateValue(*scannedAt));
    o.add("appliedEventID", appliedEventID).add("updatedLive", updatedLive);
    return o;
}

Json::Decoded<ScanReference> ScanReference::fromJson(const Json::Value& value)
{
    Json::FieldReader r(value, "ScanReference");
    ScanReference s;
    s.scannedAt = r.optionalDate("scannedAt");
    s.appliedEventID = r.uint64("appliedEventID");
    s.updatedLive = r.boolean("updatedLive");
    return r.finish(std::move(s));
}

namespace AgentPaths {

std::optional<std::string> resolve(std::string_view path, std::string_view scanRoot)
{
    return resolve(path, scanRoot, agentHomeFolder());
}

std::optional<std::string> resolve(std::string_view path, std::string_view scanRoot, std::string_view home)
{
    const std::string_view trimmed = SettingsText::trimWhitespaceAndNewlines(path);
    if (trimmed.empty()) return std::nullopt;
    // A NUL would end the path early in system calls, so the text checked here and the file
    // reached could differ.
    if (trimmed.find('\0') != std::string_view::npos) return std::nullopt;

    std::string expanded;
    if (trimmed == "~" || trimmed.starts_with("~/")) {
        expanded = std::string(home);
        // Only the "~" itself is dropped: with the home "/home/u", "~/Docs" becomes "/home/u/Docs"
        // and "~" alone becomes "/home/u".
        expanded.append(trimmed.substr(1));
    } else {
        expanded = std::string(trimmed);
    }
    if (!expanded.starts_with('/')) return std::nullopt;

    // Purely lexical: empty and "." components go, ".." takes the one
    // before it; no "~" is left to expand.
    const std::string standardized = ScanTree::normalizePath(platform::PathText::standardizingPath(expanded, {}));
    const std::string root = ScanTree::normalizePath(scanRoot);
    // The comparison comes after ".." has been worked out, so with the root "/data" the path
    // "/data/../etc" is judged as "/etc" and refused. The root "/" holds every absolute path and
    // needs its own case, as the test below looks for a slash right after the root's text.
    if (root == "/" || standardized == root) return standardized;
    // The slash makes the match end at a whole component: under "/data", "/data/a" passes and
    // "/database" does not. The length test must come first, since it keeps the index inside the
    // string.
    if (standardized.size() > root.size() && standardized.starts_with(root) && standardized[root.size()] == '/')
        return standardized;
    return std::nullopt;
}

}  // namespace AgentPaths

}  // namespace brackwyn

std::size_t std::hash<brackwyn::AgentSubject>::operator()(const brackwyn::AgentSubject& s) const noexcept
{
    brackwyn::Hasher h;
    h.combine(std::string_view(s.path));
    h.combine(std::string_view(s.name));
    h.combine(static_cast<std::uint64_t>(s.kind));
    // Whether a value is present is hashed ahead of the value, so an absent file number and the
    // number 0 feed the hasher differently. The fields are the ones equality compares, which keeps
    // equal subjects on equal hashes.
    h.combine(s.volumeUUID.has_value());
    if (s.volumeUUID) h.combine(std::string_view(*s.volumeUUID));
    h.combine(s.fileID.has_value());
    if (s.fileID) h.combine(*s.fileID);
    return h.finalize();
}
