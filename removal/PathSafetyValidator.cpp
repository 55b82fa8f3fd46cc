/*
 * Judges whether a path may be moved or removed, and words the sentence shown when it may not. A
 * path is trimmed, tested for form, standardised and held against the location rules; then its
 * links are resolved and the destination is held against the same rules. The tables are
 * lower-cased once, when a Places is built, so each path must be lower-cased before it is compared
 * with them. No method changes a Places after construction.
 */
#include "removal/PathSafetyValidator.h"

#include "config/Settings.h"
#include "model/LowercaseText.h"
#include "platform/FileSystemSnapshots.h"
#include "platform/PathResolution.h"
#include "platform/PathText.h"

#include <algorithm>
#include <memory>

namespace brackwyn {

namespace {

// Each mark takes several bytes in UTF-8, so these are strings and not single characters.
constexpr std::string_view kOpenQuote = "\u201C";
constexpr std::string_view kCloseQuote = "\u201D";

// The prefix must end the path or be followed by a slash: "/usr" covers "/usr" and "/usr/lib" but
// not "/usrlocal". The size test comes first and keeps the index inside the path. The folder must
// carry no trailing slash, since "/usr/" would not cover "/usr/lib", and an empty folder would
// cover every absolute path.
bool isSameOrBelow(std::string_view path, std::string_view folder)
{
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// The components of an absolute path, empty pieces dropped.
std::vector<std::string_view> componentsOf(std::string_view path)
{
    // The pieces are views into the argument, so its text must outlive the result.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // For "/a//b" the slashes at 0, 2 and 3 give "a" and "b"; the empty pieces fail the end >
    // start test. After the last piece start becomes size + 1, which ends the loop.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Tables and checked paths both go through this one function, so the two sides of a comparison are
// folded alike.
std::string lowered(std::string_view path) { return lowercasedText(path); }

// Whether a container is one of the Trash's own folders (a home Trash
// "…/Trash", a volume's ".Trash", ".Trash/<uid>" or ".Trash-<uid>", or the
// "files" and "info" folders of one): what lies in it is already in the
// Trash.
bool isTrashFolder(std::string_view lowerPath)
{
    const std::vector<std::string_view> parts = componentsOf(lowerPath);
    const std::size_t last = parts.size();
    // Three components reach from "files" in ".trash/<uid>/files" back to ".trash". The test for
    // more than three keeps the unsigned subtraction from wrapping on short paths. An ordinary
    // item two levels below a folder named "trash" would match as well, so this is asked only of
    // paths already found to be containers.
    for (std::size_t i = last > 3 ? last - 3 : 0; i < last; ++i) {
        const std::string_view part = parts[i];
        if (part == "trash" || part == ".trash" || part.starts_with(".trash-")) return true;
    }
    return false;
}

}  // namespace

std::string PathSafetyError::message() const
{
    switch (refusal) {
    case PathSafetyRefusal::relativePath: return "Only absolute paths can be cleaned up: " + path;
    case PathSafetyRefusal::systemCriticalPath: return "System critical path cannot be modified: " + path;
    case PathSafetyRefusal::sipProtectedPath: return "This location is protected by the system: " + path;
    case PathSafetyRefusal::protectedContainer: {
        const std::string quoted = std::string(kOpenQuote) + path + std::string(kCloseQuote);
        // What the person can do instead is said only where they can.
        switch (form) {
        case Form::trashFolder:
            return quoted + " is a folder of the Trash and can't be removed. Emptying the Trash is what frees its space.";
        case Form::closedContainer: return quoted + " contains other data and can't be removed as a whole.";
        // These forms leave only the inner switch and reach the sentence below it, which advises
        // removing the items inside.
        case Form::plain:
        case Form::boundFolder: break;
        }
        return quoted + " contains other data and can't be removed as a whole. Remove items inside it instead.";
    }
    case PathSafetyRefusal::symlinkToProtectedLocation:
        return std::string(kOpenQuote) + path + std::string(kCloseQuote) + " is a link to a protected location (" +
               target + ").";
    case PathSafetyRefusal::invalidPath: return "Invalid path specified: " + path;
    case PathSafetyRefusal::emptyPath: return "Path is empty.";
    case PathSafetyRefusal::rootDirectoryForbidden: return "Root volume directory cannot be deleted.";
    case PathSafetyRefusal::mountPoint:
        // Asked before the volume sentences, because the target is then a folder and not a
        // volume's name.
        if (form == Form::boundFolder)
            return "It's where the folder " + std::string(kOpenQuote) + target + std::string(kCloseQuote) +
                   " is mounted again (a bind mount). Unmount it here, then try again.";
        return (target.empty() ? std::string("It's where another volume is mounted.")
                               : "It's where the volume " + std::string(kOpenQuote) + target + std::string(kCloseQuote) +
                                     " is mounted.") +
               " Unmount that volume, then try again.";
    case PathSafetyRefusal::insideTrash:
        return "It's already in the Trash. Emptying the Trash is what frees its space.";
    case PathSafetyRefusal::diskImageInUse:
        // The text alone tells the two kinds of target apart: "/dev/loop0" is read as a device,
        // "/media/disk" as a mount folder.
        return target.starts_with("/dev/")
                   ? "It's the image of the disk " + target + ", which is in use. Detach that disk, then try again."
                   : "It's the image of the disk mounted at " + std::string(kOpenQuote) + target +
                         std::string(kCloseQuote) + ". Unmount that disk, then try again.";
    case PathSafetyRefusal::subvolume:
        // "snapshot" is a marker set by PathSafetyError::subvolume, not a path; both places must
        // use the same word.
        return target == "snapshot"
                   ? std::string("It's a read-only btrfs snapshot: only the file system's own tools delete it "
                                 "(btrfs subvolume delete).")
                   : std::string("It's a btrfs subvolume: remove the items inside it, or the subvolume itself with "
                                 "btrfs subvolume delete.");
    }
    return "Path is empty.";
}

std::optional<PathSafetyError> PathSafetyError::subvolumeAt(const std::string& path, std::uint64_t inode,
                                                           bool isDirectory)
{
    // The top folder of every btrfs subvolume is its inode 256; only such a
    // folder is opened to ask.
    if (!isDirectory || inode != 256) return std::nullopt;
    // Folders on other file systems can have inode 256 too, so the number only spares needless
    // queries and the answer to this one decides.
    const std::optional<platform::FileSystemSnapshots::SubvolumeFacts> facts =
        platform::FileSystemSnapshots::subvolumeAt(path);
    if (!facts) return std::nullopt;
    return subvolume(path, facts->readOnly);
}

namespace PathSafetyValidator {

Places::Places(const platform::ProtectedPlaces::Table& table)
{
    for (const std::string& prefix : table.criticalPrefixes) criticalPrefixes_.push_back(lowered(prefix));
    for (const std::string& folder : table.openBelow) openBelow_.push_back(lowered(folder));
    for (const auto& [from, to] : table.twins) twins_.emplace_back(lowered(from), lowered(to));
    for (const std::string& name : table.homeFolderNames) homeFolderNames_.push_back(lowered(name));
    for (const std::string& pattern : table.containerPatterns) {
        std::vector<std::string> parts;
        for (const std::string_view part : componentsOf(pattern)) parts.push_back(lowered(part));
        containerPatterns_.push_back(std::move(parts));
    }
    for (const std::string& path : table.containerPaths) {
        // Kept in the form the checked paths have: standardised, lower-cased.
        std::string standard = platform::PathText::standardizingPath(lowered(path), {});
        // Spellings that differ only in case or in redundant parts are equal by now and are stored
        // once.
        if (std::find(containerPaths_.begin(), containerPaths_.end(), standard) == containerPaths_.end())
            containerPaths_.push_back(std::move(standard));
    }
}

const Places& Places::running()
{
    // Built on the first call, which the language makes safe across threads. Later changes to the
    // person's folders are not picked up.
    static const Places places(platform::ProtectedPlaces::table(platform::ProtectedPlaces::Person::running()));
    return places;
}

bool Places::isCritical(std::string_view lowerPath) const
{
    // The exceptions must be asked first, or the wider prefix would win. With "/usr" critical and
    // "/usr/local" open, "/usr/local/x" is not critical while "/usr/lib" is.
    for (const std::string& folder : openBelow_)
        if (isSameOrBelow(lowerPath, folder)) return false;
    for (const std::string& prefix : criticalPrefixes_)
        if (isSameOrBelow(lowerPath, prefix)) return true;
    return false;
}

bool Places::isProtectedContainer(std::string_view lowerPath) const
{
    const std::vector<std::string_view> parts = componentsOf(lowerPath);
    // Every item of the root is a container: a top-level folder or file.
    if (parts.size() < 2) return true;

    const auto isHomeFolderName = [&](std::string_view name) {
        return std::find(homeFolderNames_.begin(), homeFolderNames_.end(), name) != homeFolderNames_.end();
    };
    for (const std::vector<std::string>& pattern : containerPatterns_) {
        // A leading "**" stands for any number of components, including none. Anywhere else it is
        // compared as plain text.
        const bool anyLead = !pattern.empty() && pattern.front() == "**";
        const std::size_t fixed = pattern.size() - (anyLead ? 1 : 0);
        if (anyLead ? parts.size() < fixed : parts.size() != fixed) continue;
        // The fixed pieces are lined up with the end of the path. For "**", "trash", "files" and a
        // path of six components, fixed is 2 and offset is 4, so the last two are compared.
        // Without the lead the counts are equal and offset is 0.
        const std::size_t offset = parts.size() - fixed;
        bool matches = true;
        for (std::size_t i = 0; i < fixed && matches; ++i) {
            const std::string& want = pattern[i + (anyLead ? 1 : 0)];
            const std::string_view have = parts[offset + i];
            // "*" accepts any single component and "@" one of the known home folder names; other
            // text must be equal.
            matches = want == "*" || (want == "@" ? isHomeFolderName(have) : want == have);
        }
        if (matches) return true;
    }
    // These match the whole path only, so items inside such a folder are not containers through
    // this list.
    for (const std::string& path : containerPaths_)
        if (path == lowerPath) return true;
    return false;
}

std::optional<PathSafetyError> Places::checkLocation(std::string_view path) const
{
    const std::string lower = lowered(path);
    // The root has no components and would also count as a container, so it is answered first to
    // get its own sentence.
    if (lower == "/") return PathSafetyError{PathSafetyRefusal::rootDirectoryForbidden, {}, {}};

    // A folder standing in for a top-level one is judged as that one.
    std::string judged = lower;
    for (const auto& [from, to] : twins_) {
        if (isSameOrBelow(lower, from)) {
            // The rest of the path is kept: with the pair "/var/home" and "/home", "/var/home/ann"
            // is judged as "/home/ann". The first matching pair ends the search, so pairs are not
            // chained.
            judged = to + lower.substr(from.size());
            break;
        }
    }
    if (isCritical(judged)) return PathSafetyError{PathSafetyRefusal::systemCriticalPath, std::string(path), {}};
    // The path's own spelling is asked too, so that a container rule written for it still holds
    // after the swap.
    if (isProtectedContainer(judged) || (judged != lower && isProtectedContainer(lower)))
        return PathSafetyError{PathSafetyRefusal::protectedContainer, std::string(path), {},
                               isTrashFolder(lower) ? PathSafetyError::Form::trashFolder
                                                    : PathSafetyError::Form::plain};
    return std::nullopt;
}

std::expected<void, PathSafetyError> validate(std::string_view path, const Places& places)
{
    std::string resolved;
    return validate(path, places, resolved);
}

// The output string is written only when the path passes; after a refusal it keeps what the caller
// had in it.
std::expected<void, PathSafetyError> validate(std::string_view path, const Places& places, std::string& resolvedOut)
{
    const std::string_view trimmed = SettingsText::trimWhitespaceAndNewlines(path);
    if (trimmed.empty()) return std::unexpected(PathSafetyError{PathSafetyRefusal::emptyPath, {}, {}});
    // System calls end a path at the first NUL, so the name judged here and the name acted on
    // could otherwise differ. The empty test above must precede the look at the first character
    // below.
    if (trimmed.find('\0') != std::string_view::npos)
        return std::unexpected(PathSafetyError{PathSafetyRefusal::invalidPath, std::string(trimmed), {}});
    // No "~" expansion: a path starting with it is relative like any other.
    if (trimmed.front() != '/')
        return std::unexpected(PathSafetyError{PathSafetyRefusal::relativePath, std::string(trimmed), {}});

    const std::string standardized = platform::PathResolution::standardizingPath(trimmed);
    // The path as named is judged before its links are followed, so an item inside a protected
    // place is refused wherever it leads.
    if (auto refusal = places.checkLocation(standardized)) return std::unexpected(std::move(*refusal));

    std::string resolved = platform::PathResolution::resolvingSymlinks(standardized);
    // No link was involved, and a second check would repeat the first.
    if (resolved == standardized) {
        resolvedOut = std::move(resolved);
        return {};
    }
    // The destination must pass the same rules. If "/home/ann/x" leads to a critical "/usr/lib",
    // the error carries the first as its path and the second as its target.
    std::optional<PathSafetyError> refusal = places.checkLocation(resolved);
    if (!refusal) {
        resolvedOut = std::move(resolved);
        return {};
    }
    if (lowered(resolved) != lowered(standardized))
        return std::unexpected(
            PathSafetyError{PathSafetyRefusal::symlinkToProtectedLocation, standardized, resolved});
    return std::unexpected(std::move(*refusal));
}

// False is no leave to remove: a container or a malformed path is refused by validate and still
// gives false here.
bool isProtectedLocation(std::string_view path, const Places& places)
{
    const auto result = validate(path, places);
    return !result && isSystemProtection(result.error().refusal);
}

PathSafetyCheck asCheck(const Places& places)
{
    // Copies of the check share this one table, which lives as long as the last of them, so the
    // caller's Places may be gone by then.
    auto shared = std::make_shared<const Places>(places);
    return [shared](std::string_view path) -> std::optional<PathSafetyRefusal> {
        const auto result = validate(path, *shared);
        if (result) return std::nullopt;
        return result.error().refusal;
    };
}

}  // namespace PathSafetyValidator

}  // namespace brackwyn
