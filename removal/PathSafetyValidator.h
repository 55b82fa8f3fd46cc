#pragma once

// The single gate every path passes before the cleanup service or the
// application uninstaller moves it to the Trash or removes it. It refuses
// paths that are malformed, relative, the root, inside a critical system
// folder, a folder holding other data as a whole (a home, a volume root, an
// item of the root, a home's standard folder, a Trash folder), or that lead
// through symbolic links into such a place.
//
// The gate reads no file contents and changes nothing: it only reads links
// (platform/PathResolution). The places it protects come from one table of
// the platform, built for the running person once per process; tests build
// their own (`Places`). All functions may be called from any thread.
//
// Comparisons are made on lower-cased paths, which on this case-sensitive
// system only ever protects more; refusals carry the path's own bytes.

#include "model/PathSafetyCheck.h"
#include "platform/ProtectedPlaces.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

// Why a path may not be removed. Its message is shown unchanged.
struct PathSafetyError {
    PathSafetyRefusal refusal = PathSafetyRefusal::emptyPath;
    // The path the refusal names: the trimmed input (relative, invalid), the
    // path examined (critical, container) or the standardised path (link).
    // Empty for `emptyPath` and `rootDirectoryForbidden`.
    std::string path;
    // `symlinkToProtectedLocation`: where the link leads; `mountPoint`: the
    // name of the volume mounted there, empty when the mount table does not
    // say; `diskImageInUse`: where the disk is mounted, else the device
    // ("/dev/loop0") when it is attached but not mounted.
    std::string target;
    // Which of its refusal's sentences is true of the item: a container
    // whose items the person may remove one by one (`plain`), one they can
    // change nothing in (`closedContainer`: another account's home), a
    // Trash folder (`trashFolder`, which the Trash empties); a volume
    // mounted there (`plain`) or a folder mounted there again
    // (`boundFolder`: a bind mount, `target` the folder it shows).
    enum class Form : std::uint8_t { plain, closedContainer, trashFolder, boundFolder };
    Form form = Form::plain;

    // The cleanup service's refusal of a node the system protects.
    static PathSafetyError sipProtected(std::string path)
    {
        return {PathSafetyRefusal::sipProtectedPath, std::move(path), {}};
    }

    // The cleanup service's refusal of a node where a volume is mounted. Its
    // sentence is the one every removal road gives such an item.
    static PathSafetyError mountPoint(std::string path, std::string volume)
    {
        return {PathSafetyRefusal::mountPoint, std::move(path), std::move(volume)};
    }
    // The same of a folder mounted there again (a bind mount) that shows
    // the folder at `shown`.
    static PathSafetyError boundFolder(std::string path, std::string shown)
    {
        return {PathSafetyRefusal::mountPoint, std::move(path), std::move(shown), Form::boundFolder};
    }

    // The cleanup service's refusal of an item in a Trash.
    static PathSafetyError insideTrash(std::string path) { return {PathSafetyRefusal::insideTrash, std::move(path), {}}; }

    // The cleanup service's refusal of the image of a disk in use: `where`
    // is the folder its volume is mounted at, else its device.
    static PathSafetyError diskImageInUse(std::string path, std::string where)
    {
        return {PathSafetyRefusal::diskImageInUse, std::move(path), std::move(where)};
    }
    // The refusal of a btrfs subvolume's top folder (`snapshot`: a
    // read-only one), in the same words on every removal road.
    static PathSafetyError subvolume(std::string path, bool snapshot)
    {
        return {PathSafetyRefusal::subvolume, std::move(path), snapshot ? "snapshot" : ""};
    }
    // That refusal of `path` when it is such a top folder (`entry` is what
    // statx said of it: only a folder numbered as a subvolume's top is
    // asked of the file system); nothing otherwise.
    static std::optional<PathSafetyError> subvolumeAt(const std::string& path, std::uint64_t inode, bool isDirectory);

    std::string message() const;
    friend bool operator==(const PathSafetyError&, const PathSafetyError&) = default;
};

namespace PathSafetyValidator {

// One layout's table, lower-cased and ready for lookups.
class Places {
public:
    explicit Places(const platform::ProtectedPlaces::Table& table);
    // The native table of the running person, built once per process.
    static const Places& running();

    // The location rules alone, for one absolute, standardised path: the
    // root, a critical folder, a container; nothing when none applies.
    std::optional<PathSafetyError> checkLocation(std::string_view path) const;
    // Whether a lower-cased path is a container.
    bool isProtectedContainer(std::string_view lowerPath) const;

private:
    bool isCritical(std::string_view lowerPath) const;

    std::vector<std::string> criticalPrefixes_;
    std::vector<std::string> openBelow_;
    std::vector<std::pair<std::string, std::string>> twins_;
    std::vector<std::string> homeFolderNames_;
    std::vector<std::vector<std::string>> containerPatterns_;
    std::vector<std::string> containerPaths_;
};

// Nothing when `path` may be removed, else the first refusal.
std::expected<void, PathSafetyError> validate(std::string_view path, const Places& places = Places::running());
// The same; when the path passes, `resolved` is where its links lead (the
// standardised path when none), for a caller that goes on to act there.
std::expected<void, PathSafetyError> validate(std::string_view path, const Places& places, std::string& resolved);

// Whether the gate refuses the path as part of the system: a critical
// folder, a link into a protected place, or the root. Malformed paths and
// containers are not.
bool isProtectedLocation(std::string_view path, const Places& places = Places::running());

// The gate as the check that values below this library take. The places
// are copied into the check.
PathSafetyCheck asCheck(const Places& places = Places::running());

}  // namespace PathSafetyValidator

}  // namespace brackwyn
