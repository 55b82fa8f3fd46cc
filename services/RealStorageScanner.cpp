/*
 * Turns the mount list into Volume values, and one path into a DiskNode with a single level of
 * children. Volumes pass through volumeFacts, which gathers what can be read, and then makeVolume,
 * which drops unusable entries and fills the gaps. A scan reads the root, lists it, measures each
 * subfolder as a whole with AllocatedSizeCalculator, and labels root and children by the same
 * rules. A cancellation or a failed measurement ends the scan with an error instead of a partial
 * node. The removal gate is asked only for a flag; nothing is removed.
 */
#include "services/RealStorageScanner.h"

#include "model/Date.h"
#include "model/LowercaseText.h"
#include "platform/FileTreeWalk.h"
#include "platform/MountedVolumes.h"
#include "platform/PathText.h"
#include "removal/PathSafetyValidator.h"
#include "services/VolumeCapacity.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

namespace brackwyn {

namespace {

namespace FileTreeWalk = platform::FileTreeWalk;

// The lower-cased non-empty "/"-separated parts of a path.
std::vector<std::string> lowerParts(std::string_view path)
{
    // Empty parts are skipped, so "//srv/Media/" gives "srv" and "media".
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(lowercasedText(path.substr(start, end - start)));
        start = end + 1;
    }
    return parts;
}

// A row matches by a path part or by the extension; either is enough. Entries are compared with
// lowered text, so they must be written in lower case, extensions without the dot.
struct CategoryRule {
    StorageCategory category;
    std::vector<std::string_view> parts;
    std::vector<std::string_view> extensions;
};

// The first matching row wins.
const std::vector<CategoryRule>& categoryRules()
{
    // The order decides paths that fit several rows: "/Applications/Notes.app/icon.png" has the
    // apps part, but its png extension matches the media row first, so it is media. Moving a row
    // changes such results.
    static const std::vector<CategoryRule> rules{
        {StorageCategory::developer, {"developer", "deriveddata", "node_modules"}, {"swift", "o", "a"}},
        {StorageCategory::media,
         {"movies"},
         {"mp4", "mov", "m4v", "fcpbundle", "wav", "mp3", "png", "jpg", "jpeg", "heic"}},
        {StorageCategory::apps, {"applications"}, {"app"}},
        {StorageCategory::documents, {"documents"}, {"pdf", "doc", "docx", "pages", "txt", "md"}},
        {StorageCategory::system, {"system", "coreservices"}, {}},
    };
    return rules;
}

Date modifiedDate(const FileTreeWalk::Item& item)
{
    return dateFromFileTime(item.modifiedSeconds, item.modifiedNanoseconds);
}

Date accessedDate(const FileTreeWalk::Item& item)
{
    return dateFromFileTime(item.accessedSeconds, item.accessedNanoseconds);
}

using platform::PathText::appendingPathComponent;

}  // namespace

// Gaps in the sources and an empty gate are filled once here, so isSystemProtected can call gate_
// without testing it.
RealStorageScanner::RealStorageScanner(VolumeSources sources, PathSafetyCheck gate)
    : sources_(sources.completed()), gate_(gate ? std::move(gate) : PathSafetyValidator::asCheck())
{
}

// --- volumes --------------------------------------------------------------------

std::vector<RealStorageScanner::VolumeFacts> RealStorageScanner::volumeFacts(const VolumeSources& given)
{
    // This function is static and public, so it may be given sources that no constructor has
    // completed.
    const VolumeSources sources = given.completed();
    std::vector<VolumeFacts> facts;
    for (const auto& entry : platform::MountedVolumes::volumes(sources.mounts(), sources.roots)) {
        VolumeFacts volume;
        volume.mountPoint = entry.mountPoint;
        const std::string name = VolumeService::volumeName(entry);
        if (!name.empty()) volume.name = name;
        // When no figures come back the three capacities stay absent, and makeVolume then leaves
        // the volume out.
        if (const auto figures = (entry.isNetwork ? sources.networkFigures : sources.localFigures)(entry.mountPoint)) {
            volume.totalCapacity = figures->totalBytes();
            volume.availableCapacity = figures->availableBytes();
            // Free space that ordinary users cannot have: 50 GB free with 45 GB available leaves 5
            // GB reserved. The floor of zero covers a file system that reports more available than
            // free.
            volume.reservedCapacity = std::max<std::int64_t>(figures->freeBytes() - figures->availableBytes(), 0);
        }
        // A network mount is set as not internal whatever its entry says; a local one may stay
        // unknown.
        volume.isInternal = entry.isNetwork ? std::optional<bool>(false) : entry.isInternal;
        volume.fileSystemType = platform::MountedVolumes::formatName(entry.fileSystem);
        facts.push_back(std::move(volume));
    }
    return facts;
}

std::optional<Volume> RealStorageScanner::makeVolume(const VolumeFacts& facts)
{
    // Only an absent total is refused here, so a total of zero passes. Absent available or
    // reserved figures count as zero below.
    if (!facts.name || facts.name->empty() || !facts.totalCapacity) return std::nullopt;
    const VolumeCapacity capacity(*facts.totalCapacity, facts.availableCapacity.value_or(0),
                                  facts.importantAvailableCapacity, facts.reservedCapacity.value_or(0));
    // An unknown location is taken as internal, which decides both the description and the type.
    const bool internal = facts.isInternal.value_or(true);
    Volume volume(facts.mountPoint, std::nullopt, *facts.name,
                  internal ? facts.fileSystemType + " Volume" : std::string("External Volume"),
                  internal ? VolumeType::internalDisk : VolumeType::externalDisk, VolumeRole::internalDisk,
                  facts.fileSystemType, capacity.total, capacity.used, capacity.available, capacity.available, 0,
                  capacity.used, facts.mountPoint, true);
    volume.reservedCapacity = capacity.reserved;
    return volume;
}

std::vector<Volume> RealStorageScanner::volumes() const
{
    std::vector<Volume> list;
    for (const auto& facts : volumeFacts(sources_)) {
        if (auto volume = makeVolume(facts)) list.push_back(std::move(*volume));
    }
    return list;
}

platform::Task<std::vector<Volume>> RealStorageScanner::volumeInfo() const
{
    platform::Task<std::vector<Volume>> task;
    // The queued work takes a copy of the scanner, so it does not depend on this object still
    // existing when the queue reaches it.
    volumeQueriesQueue()->async([task, scanner = *this] { task.fulfil(scanner.volumes()); });
    return task;
}

// --- labels ---------------------------------------------------------------------

bool RealStorageScanner::looksSafeToDelete(std::string_view path)
{
    // Whole parts are compared, so "/srv/logs/a.txt" matches while "/srv/catalogs" and "/var/log"
    // do not. The flag rests on names alone and does not ask the gate.
    for (const auto& part : lowerParts(path)) {
        if (part == "caches" || part == "deriveddata" || part == "logs") return true;
    }
    return false;
}

StorageCategory RealStorageScanner::guessCategory(std::string_view path)
{
    const std::string extension = lowercasedPathExtension(path);
    const std::vector<std::string> parts = lowerParts(path);
    // Both tests are made on one row before the next is tried, so an extension in an earlier row
    // beats a folder name in a later one.
    for (const auto& rule : categoryRules()) {
        const bool partMatches = std::any_of(parts.begin(), parts.end(), [&](const std::string& part) {
            return std::find(rule.parts.begin(), rule.parts.end(), part) != rule.parts.end();
        });
        const bool extensionMatches =
            !extension.empty() && std::find(rule.extensions.begin(), rule.extensions.end(), extension) != rule.extensions.end();
        if (partMatches || extensionMatches) return rule.category;
    }
    return StorageCategory::other;
}

bool RealStorageScanner::isSystemProtected(std::string_view path) const
{
    // A refusal for some other reason does not set the flag.
    return isSystemProtection(gate_(path));
}

// --- scans ----------------------------------------------------------------------

std::expected<DiskNode, MeasureError> RealStorageScanner::scanURL(const Volume& volume,
                                                                  const platform::IsCancelled& isCancelled) const
{
    return scan(volume.mountPoint, isCancelled);
}

std::expected<DiskNode, MeasureError> RealStorageScanner::scanPath(const std::string& path,
                                                                   const platform::IsCancelled& isCancelled) const
{
    return scan(path, isCancelled);
}

std::expected<DiskNode, MeasureError> RealStorageScanner::scan(const std::string& path,
                                                               const platform::IsCancelled& isCancelled) const
{
    const auto root = FileTreeWalk::itemAtPath(path);
    if (!root) return std::unexpected(MeasureError::unreadable(root.error().code, root.error().path));

    // Shared by the root and its children so that both get their flags the same way. Size, folder
    // flag and file count are set by the caller, because they come from different places for each.
    const auto labelled = [&](DiskNode node, const std::string& itemPath, const FileTreeWalk::Item& item) {
        node.setSizeIsKnown(true)
            .setCategory(guessCategory(itemPath))
            .setModifiedDate(modifiedDate(item))
            .setAccessedDate(accessedDate(item))
            .setIsSafeToDelete(looksSafeToDelete(itemPath))
            .setIsSIPProtected(isSystemProtected(itemPath));
        return node;
    };

    DiskNode::Children children;
    // The callback can only say stop or proceed, so its error is kept here and read once the
    // listing returns.
    std::optional<MeasureError> failure;
    if (root->isDirectory) {
        const auto listed = FileTreeWalk::listChildren(
            path, [&](const std::string& name, const std::expected<FileTreeWalk::Item, int>& item) {
                // The function may be empty, so it is tested before the call. This check falls
                // between entries; measure gets the same function, so that a large subfolder can
                // be interrupted too.
                if (isCancelled && isCancelled()) {
                    failure = MeasureError::cancelled();
                    return FileTreeWalk::Step::stop;
                }
                if (!item) return FileTreeWalk::Step::proceed;  // unreadable: left out
                const std::string itemPath = appendingPathComponent(path, name);
                const bool isFolder = item->isDirectory;
                // Right for anything that is not a folder, whose file count stays absent. Folders
                // replace both values below.
                std::int64_t size = item->allocatedSize;
                std::optional<std::int64_t> files;
                if (isFolder && item->isMountRoot) {
                    // Another file system: not this folder's space.
                    size = 0;
                    files = 0;
                } else if (isFolder) {
                    const auto measured = AllocatedSizeCalculator::measure(itemPath, isCancelled);
                    if (!measured) {
                        // Stricter than for an unreadable entry, which is skipped: a subfolder
                        // that cannot be measured fails the whole scan.
                        failure = measured.error();
                        return FileTreeWalk::Step::stop;
                    }
                    size = measured->bytes;
                    files = measured->files;
                }
                DiskNode child = DiskNode::item(itemPath, name);
                child.setSize(size).setIsDirectory(isFolder).setFileCount(files);
                children.push_back(labelled(std::move(child), itemPath, *item));
                return FileTreeWalk::Step::proceed;
            });
        // A listing that failed by itself is reported first, then a stop asked for by the
        // callback. Without the second check a cancelled scan would return the children gathered
        // so far as if they were all.
        if (!listed) return std::unexpected(MeasureError::unreadable(listed.error().code, listed.error().path));
        if (failure) return std::unexpected(*failure);
    }

    // A file, or a folder with no children listed, keeps its own allocated size. Otherwise the
    // children's sum replaces it: 4096, 8192 and a mounted disk's 0 give 12288, without the blocks
    // of the root folder's own entry.
    std::int64_t size = root->allocatedSize;
    if (!children.empty()) {
        size = 0;
        for (const auto& child : children) size += child.size();
    }
    std::string name = platform::PathText::lastPathComponent(path);
    // A path with no last component is named by the whole path, so the node has a name to show.
    if (name.empty()) name = path;
    DiskNode node = DiskNode::item(path, name);
    node.setSize(size).setIsDirectory(root->isDirectory);
    node = labelled(std::move(node), path, *root);
    if (!children.empty()) node.setChildren(std::move(children));
    return node;
}

}  // namespace brackwyn
