#pragma once

// Reads the details of one item (services/ItemDetails.h) as a stream of up
// to three records of growing completeness, so that a view shows what the
// scan knew at once and fills in the rest while the disk is read:
//
// - a complete record cached for the item's path, modification time and
//   size is sent alone, while the item is still on disk (the record of
//   one gone since is dropped and the item read as below);
// - otherwise the tier-1 record built from the map node or search hit,
//   before anything is read;
// - a synthetic node ("::hidden", folded small items) then gets its fixed
//   tier-3 record, and nothing of it is read from disk;
// - a real item gets its tier-2 record (statx of the entry itself, never a
//   link's target; names from the user databases; access for the effective
//   user; the volume from the mount table by mount ID; attribute names;
//   clone sharing of regular files, what deleting it frees where hard
//   links keep files on disk; the removal capability), then its
//   tier-3 record (the desktop's recently-used record, the download origin
//   attributes, the content type and its default application, what an
//   application root says about itself), which is cached.
//
// The whole read runs on one worker of the shared pool. Ending the stream
// from the consumer's side stops it: the worker looks after the first and
// after the second record, and finishes the stream there; once it reads
// stage 3 it completes it. Nothing is reported as an error: what cannot be
// read keeps the field's earlier value.

#include "model/Date.h"
#include "model/DiskNode.h"
#include "model/FileKind.h"
#include "model/IndexedFile.h"
#include "platform/AppRoots.h"
#include "platform/Channel.h"
#include "platform/Clock.h"
#include "platform/FileSystemSnapshots.h"
#include "platform/MimeApps.h"
#include "platform/MountInfo.h"
#include "services/AppMetadataReader.h"
#include "services/ItemDetails.h"
#include "services/ItemDetailsCache.h"
#include "services/RemovalCapability.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

using ItemDetailsStream = std::shared_ptr<platform::Channel<ItemDetails>>;

// What the reader asks and where it keeps complete records; tests build
// their own.
struct ItemDetailsEnvironment {
    // The path-safety gate.
    RemovalCapability::Validate validate;
    // Application roots, desktop entries, and the desktop's recently-used
    // record.
    AppMetadataReader::Sources apps;
    // The mimeapps.list files that say which application opens a type.
    platform::MimeApps::Places lists;
    std::function<std::vector<platform::MountInfo::Mount>()> mounts;
    // "Now" for the creation-date bounds.
    const platform::Clock* clock = nullptr;
    ItemDetailsCache* cache = nullptr;
    // The files with several hard links the maps know inside a folder, for
    // what deleting it frees; empty: none known.
    FreedSpace::MapLinks mapLinks;

    static ItemDetailsEnvironment running();
};

namespace ItemDetailsReader {

// What the first record is built from.
struct Initial {
    std::string path;
    std::string name;
    std::int64_t size = 0;
    Date modified{};
    std::optional<Date> accessed;
    bool isDirectory = false;
    std::int64_t fileCount = 0;
    std::optional<std::int64_t> folderCount;
    FileKind kind = FileKind::other;
    bool isAppBundle = false;
    bool isSynthetic = false;
    std::optional<std::string> syntheticReason;
};
Initial initialValues(const DiskNode& node, const platform::AppRoots::Layout& layout);
Initial initialValues(const IndexedFile& file, const platform::AppRoots::Layout& layout);

// The stream of records of a map node or a search hit.
ItemDetailsStream details(const DiskNode& node);
ItemDetailsStream details(const DiskNode& node, std::shared_ptr<const ItemDetailsEnvironment> environment);
ItemDetailsStream searchResultDetails(const IndexedFile& file);
ItemDetailsStream searchResultDetails(const IndexedFile& file,
                                      std::shared_ptr<const ItemDetailsEnvironment> environment);

// The body of the read, on the calling thread: sends the records into
// `stream` and finishes it. `stop` is looked at after the first and after
// the second record.
void readDetails(const Initial& initial, platform::Channel<ItemDetails>& stream, std::stop_token stop,
                 const ItemDetailsEnvironment& environment);

// "-rw-r--r--": a type letter and nine permission letters, with the
// set-user-id, set-group-id and sticky bits in the execute places ("s",
// "S", "t", "T").
std::string permissionsString(std::uint32_t mode);
// A link's target at full length; nothing when it is no link or unreadable.
std::optional<std::string> readSymlinkTarget(const std::string& path);
// The birth time when the file system records one and it is plausible:
// not before 1984 and at most a day after `now`.
std::optional<Date> plausibleCreationDate(const std::string& path, Date now);
std::optional<Date> plausibleCreationDate(std::optional<Date> birth, Date now);
// The names of the entry's extended attributes, in the file system's
// order, decoded for display.
std::vector<std::string> listExtendedAttributes(const std::string& path);
// What a scan counts of a read-only snapshot with these facts, and why.
std::string snapshotNote(const platform::FileSystemSnapshots::SubvolumeFacts& facts);

}  // namespace ItemDetailsReader

}  // namespace brackwyn
