#pragma once

// Everything the application shows about one file or folder outside the
// maps: the inspector's details, the Quick Look sheet's grid, the search
// preview, and the assistant's fact sheet all hold one. The item details
// reader fills a record in up to three stages, and `tier` says how far it
// got:
//
//   1  what the scan or the search index knew, without touching the disk;
//   2  the file-system facts (permissions, owner, access, flags, volume,
//      attributes, clone sharing) and the removal capability;
//   3  complete: when it was last opened and where it came from, its type
//      and the application that opens it, and for applications what they
//      say about themselves.
//
// Each field keeps its initial value (in brackets below) until its stage
// reads it, and keeps it when that read fails. The path is the record's
// identity; paths, names, link targets and attribute values other programs
// wrote stay raw bytes, decoded only where they are shown.

#include "model/Date.h"
#include "model/FileKind.h"
#include "scan/engine/CloneAccounting.h"
#include "services/FreedSpace.h"
#include "services/RemovalCapability.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

// What the running user may do with an item. The raw value is the text shown.
enum class UserAccess { readWrite, readOnly, none };
inline constexpr std::array<UserAccess, 3> allUserAccesses{UserAccess::readWrite, UserAccess::readOnly,
                                                           UserAccess::none};
// "Read & Write", "Read Only", "No Access"; building from text is an exact
// match.
std::string_view rawValue(UserAccess access);
std::optional<UserAccess> userAccessFromRaw(std::string_view raw);

// File flags worth showing.
struct ItemFlags {
    // Immutable: nobody, not even its owner, may change or remove it.
    bool isLocked = false;
    // The name begins with "." (this system has no hidden flag).
    bool isHidden = false;
    // The path-safety gate refuses the path as part of the system.
    bool isSIPRestricted = false;
    // The file system stores it compressed.
    bool isCompressed = false;
    friend bool operator==(const ItemFlags&, const ItemFlags&) = default;
};

// Where an application's signature comes from. This system signs nothing,
// so only a store install (a Flatpak) is ever reported; the other cases are
// kept for the values other parts read and store. `unsigned_` carries an
// underscore only because the plain word is reserved.
enum class CodeSigningSource { appStore, developerID, apple, adHoc, unsigned_ };
inline constexpr std::array<CodeSigningSource, 5> allCodeSigningSources{
    CodeSigningSource::appStore, CodeSigningSource::developerID, CodeSigningSource::apple, CodeSigningSource::adHoc,
    CodeSigningSource::unsigned_};
// "Mac App Store", "Identified Developer", "Apple System", "Ad-hoc Signed",
// "Unsigned"; building from text is an exact match.
std::string_view rawValue(CodeSigningSource source);
std::optional<CodeSigningSource> codeSigningSourceFromRaw(std::string_view raw);
// The source as a person reads it ("Flatpak" for the store); the raw
// values are what is stored.
std::string displayText(CodeSigningSource source);

struct ItemDetails {
    // 1, 2 or 3: how complete the record is.
    int tier = 1;
    std::string path;
    std::string name;
    // Allocated bytes as the scan or the index recorded them.
    std::int64_t sizeOnDisk = 0;
    // Files: first the allocated size, from stage 2 the length the file
    // system reports. Absent for folders.
    std::optional<std::int64_t> logicalSize;
    bool isDirectory = false;
    // Files inside, as the scan counted them; 1 for a search result.
    std::int64_t fileCount = 0;
    // Direct subfolders; absent without a child list and for search results.
    std::optional<std::int64_t> folderCount;
    Date modifiedDate{};
    std::optional<Date> accessedDate;
    FileKind kind = FileKind::other;
    // An application root (platform/AppRoots, by its path).
    bool isAppBundle = false;
    // Hidden space or folded small items rather than a real item.
    bool isSynthetic = false;
    // "Hidden space calculation" or "Small items grouped on the map".
    std::optional<std::string> syntheticReason;

    // Stage 2.
    // The file's birth time, when it is plausible.
    std::optional<Date> createdDate;
    // The low twelve bits of the mode.
    std::optional<int> posixPermissions;
    // "drwxr-xr-x": the type letter and nine permission letters.
    std::optional<std::string> permissionsSymbolic;
    // "0755".
    std::optional<std::string> permissionsOctal;
    // Names, else the numeric ids in decimal.
    std::optional<std::string> ownerName;
    std::optional<std::string> groupName;
    UserAccess userAccess = UserAccess::readWrite;
    // An access-control list beyond the mode bits is attached.
    bool hasACL = false;
    ItemFlags flags;
    std::optional<std::int64_t> hardLinkCount;
    // A link's target, as stored.
    std::optional<std::string> symlinkTarget;
    // The mount point of the file system that holds the item, and its type.
    std::optional<std::string> volumeName;
    std::optional<std::string> fileSystemTypeName;
    // That file system is mounted read-only.
    bool isSealedVolume = false;
    // A read-only snapshot of a subvolume (btrfs): what a scan counts of it
    // and why, as one sentence.
    std::optional<std::string> snapshotNote;
    // In the order the file system lists them, decoded for display.
    std::vector<std::string> extendedAttributeNames;
    RemovalCapability removalCapability = RemovalCapability::trash();
    // Regular files whose sharing could be read.
    std::optional<CloneAccounting::CloneInfo> cloneInfo;
    // What deleting the item frees: a regular file's by its clone sharing
    // (nothing while another hard link to it stays); a folder's only when
    // hard links outside it keep some of what it holds.
    std::optional<std::int64_t> freesIfDeletedBytes;
    // The files whose hard links outside the item keep them on disk.
    FreedSpace::Kept keptByLinks;

    // Stage 3.
    // When the desktop last recorded the item as opened.
    std::optional<Date> lastOpenedDate;
    // Never known on this system.
    std::optional<Date> dateAdded;
    // The addresses a download came from, as its attributes record them.
    std::vector<std::string> whereFrom;
    // The type's description, or "Folder" or "Application" for folders.
    std::optional<std::string> kindDescription;
    std::optional<std::string> defaultAppName;
    // Applications: what they say about themselves.
    std::optional<std::string> appVersion;
    std::optional<std::string> appBundleID;
    std::optional<std::string> codeSigningTeam;
    std::optional<CodeSigningSource> codeSigningSource;

    friend bool operator==(const ItemDetails&, const ItemDetails&) = default;
};

}  // namespace brackwyn
