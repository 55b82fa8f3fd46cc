#include "removal/TrashService.h"

#include "platform/FileTreeWalk.h"
#include "platform/FreedesktopTrash.h"
#include "platform/PathResolution.h"
#include "platform/PathText.h"
#include "platform/PosixError.h"
#include "platform/Saturating.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace brackwyn {

namespace {

namespace SecureFs = platform::SecureFs;
namespace PathText = platform::PathText;
namespace FreedesktopTrash = platform::FreedesktopTrash;

constexpr std::string_view kNotInTrash = "Not in the Trash.";
constexpr std::string_view kNoLongerInTrash = "It's no longer in the Trash.";

// One entry as the listing found it: its statx, when that could be read.
struct ListedEntry {
    std::string name;
    std::optional<platform::FileTreeWalk::Item> item;
};

bool isAccessRefused(int code) { return code == EPERM || code == EACCES; }

// The name the entry had before it was trashed, by its info file, else
// its own; as text, for showing only.
std::string shownName(const ListedEntry& entry, const std::optional<FreedesktopTrash::TrashInfo>& info)
{
    if (info && info->path) {
        const std::string original = PathText::lastPathComponent(*info->path);
        if (!original.empty() && original != "/" && original != "." && original != "..")
            return platform::Utf8::repaired(original);
    }
    return platform::Utf8::repaired(entry.name);
}

TrashItem makeItem(const std::string& trashPath, const ListedEntry& entry,
                   const std::optional<FreedesktopTrash::TrashFolders>& folders, const TrashService::Measure& measure,
                   const platform::IsCancelled& isCancelled)
{
    TrashItem item;
    item.url = PathText::appendingPathComponent(trashPath, entry.name);
    if (entry.item) {
        item.isDirectory = entry.item->isDirectory && !entry.item->isSymbolicLink;
        item.listedIdentity = SecureFs::Identity{entry.item->device, entry.item->inode};
    }
    if (measure) item.size = measure(item.url, isCancelled);
    const std::optional<FreedesktopTrash::TrashInfo> info =
        folders ? FreedesktopTrash::readTrashInfo(*folders, entry.name) : std::nullopt;
    if (folders && folders->info) item.listedRecord = FreedesktopTrash::recordIdentity(folders->info.get(), entry.name);
    item.name = shownName(entry, info);
    if (info) item.dateTrashed = info->deletionDate;
    return item;
}

// A name the deletion may act on inside the open Trash folder: one whole
// component. A NUL would cut the name short and name another entry.
bool isEntryName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

struct TrashService::Resolved {
    std::string path;
    SecureFs::Identity identity;
};

namespace {

// One Trash folder's entries as the listing found them.
struct ListedTrash {
    std::string path;
    std::vector<ListedEntry> entries;
    std::optional<FreedesktopTrash::TrashFolders> folders;
};

// Lists the `files` folder at `path`; the errno when it cannot be listed.
std::expected<ListedTrash, int> listTrash(const std::string& path, const SecureFs::Identity& identity)
{
    ListedTrash trash{path, {}, std::nullopt};
    const auto listed = platform::FileTreeWalk::listChildren(
        path, [&](const std::string& name, const std::expected<platform::FileTreeWalk::Item, int>& item) {
            // What another system's file manager leaves in every folder.
            if (name == ".DS_Store" || name == ".localized") return platform::FileTreeWalk::Step::proceed;
            trash.entries.push_back({name, item ? std::optional(*item) : std::nullopt});
            return platform::FileTreeWalk::Step::proceed;
        });
    if (!listed) return std::unexpected(listed.error().code);
    trash.folders = FreedesktopTrash::openTrashFolders(path, identity);
    return trash;
}

constexpr std::string_view kNotExamined =
    "It wasn't deleted: it couldn't be examined when the Trash was listed, and only what was examined is deleted.";

}  // namespace

TrashService::TrashService(std::optional<std::string> trashURL, Measure measure, RemovalEnvironment environment)
    : trashURL_(std::move(trashURL)), measure_(std::move(measure)), environment_(std::move(environment))
{
}

std::expected<std::optional<TrashService::Resolved>, TrashListError> TrashService::resolve() const
{
    if (!trashURL_) return std::nullopt;
    // Standardised first: a trailing "/" would make the look follow a link
    // in the Trash's place.
    std::string path = PathText::standardizingPath(*trashURL_);
    // The folders above it may be links the person made (~/.local to a
    // dotfile repository) or the system's: those are followed, here and
    // only here, and the path is link-free from then on. Any other link on
    // the way is not.
    if (path.size() > 1 && path.front() == '/') {
        const std::expected<std::string, int> above =
            FreedesktopTrash::locateHomeTrash(PathText::deletingLastPathComponent(path), environment_.trashRoots().uid);
        if (!above)
            return std::unexpected(TrashListError::unreadable(
                "The Trash folder " + path + " can't be reached safely (" + platform::PosixError{above.error()}.description() + ")."));
        path = PathText::appendingPathComponent(*above, PathText::lastPathComponent(path));
    }
    const std::expected<SecureFs::Entry, int> entry = SecureFs::entryAtPath(path);
    if (!entry) {
        if (isAccessRefused(entry.error())) return std::unexpected(TrashListError::needsFullDiskAccess());
        return std::nullopt;
    }
    if (!entry->isDirectory()) return std::unexpected(TrashListError::unreadable("The Trash isn't a folder."));
    return Resolved{std::move(path), entry->identity};
}

std::expected<std::optional<std::string>, TrashListError> TrashService::resolveTrashDirectory() const
{
    const auto resolved = resolve();
    if (!resolved) return std::unexpected(resolved.error());
    if (!*resolved) return std::nullopt;
    return (*resolved)->path;
}

std::expected<std::vector<TrashItem>, TrashListError> TrashService::listItems(std::stop_token stop) const
{
    const auto resolved = resolve();
    if (!resolved) return std::unexpected(resolved.error());

    // The home Trash decides between an empty list and an error; the Trash
    // folders of other volumes add what they hold, and one that cannot be
    // read adds nothing.
    std::vector<ListedTrash> trashes;
    if (*resolved) {
        std::expected<ListedTrash, int> home = listTrash((*resolved)->path, (*resolved)->identity);
        if (!home) {
            if (isAccessRefused(home.error())) return std::unexpected(TrashListError::needsFullDiskAccess());
            return std::unexpected(TrashListError::unreadable(platform::PosixError{home.error()}.description()));
        }
        trashes.push_back(std::move(*home));
    }
    for (const FreedesktopTrash::VolumeTrash& volume : FreedesktopTrash::volumeTrashes(environment_.trashRoots())) {
        if (*resolved && volume.files == (*resolved)->identity) continue;
        if (std::expected<ListedTrash, int> listed = listTrash(volume.filesPath, volume.files))
            trashes.push_back(std::move(*listed));
    }

    struct Job {
        const ListedTrash* trash;
        const ListedEntry* entry;
    };
    std::vector<Job> jobs;
    for (const ListedTrash& trash : trashes)
        for (const ListedEntry& entry : trash.entries) jobs.push_back({&trash, &entry});

    // At most four entries are measured at once, the next one started as
    // soon as one is done; items are collected as they finish.
    std::vector<TrashItem> collected;
    collected.reserve(jobs.size());
    std::mutex collectedMutex;
    std::atomic<std::size_t> next{0};
    const platform::IsCancelled isCancelled = [&stop] { return stop.stop_requested(); };
    const auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) {
            TrashItem item = makeItem(jobs[i].trash->path, *jobs[i].entry, jobs[i].trash->folders, measure_, isCancelled);
            std::lock_guard lock(collectedMutex);
            collected.push_back(std::move(item));
        }
    };
    {
        const std::size_t workers = std::min<std::size_t>(maximumMeasuredAtOnce, jobs.size());
        std::vector<std::jthread> helpers;
        for (std::size_t k = 1; k < workers; ++k) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {
                break;  // fewer helpers; the calling thread still measures
            }
        }
        work();
    }
    std::stable_sort(collected.begin(), collected.end(), [](const TrashItem& a, const TrashItem& b) {
        return a.size.value_or(0) > b.size.value_or(0);
    });
    return collected;
}

const SecureFs::RecoverySentences& TrashService::recoverySentences(bool partly)
{
    static const SecureFs::RecoverySentences whole{
        "The item is no longer at its temporary Trash location; refresh the Trash before retrying.",
        "The temporary item could not be checked; refresh the Trash before retrying.",
        "The temporary name refers to a different item; it was left untouched.",
        "The item was restored to the Trash list.",
        [](std::string_view restoreName) { return "The item was restored as " + std::string(restoreName) + "."; },
        [](std::string_view, std::string_view temporaryName) {
            return "The item may remain under the temporary name " + std::string(temporaryName) +
                   "; refresh the Trash list before retrying.";
        },
    };
    // A removal that took part of the item must not read as if it were
    // whole again.
    static const SecureFs::RecoverySentences part{
        whole.gone,
        whole.uncheckable,
        whole.differentItem,
        "Part of it was already removed; the rest was restored to the Trash list.",
        [](std::string_view restoreName) {
            return "Part of it was already removed; the rest was restored as " + std::string(restoreName) + ".";
        },
        [](std::string_view, std::string_view temporaryName) {
            return "Part of it was already removed; the rest may remain under the temporary name " +
                   std::string(temporaryName) + "; refresh the Trash list before retrying.";
        },
    };
    return partly ? part : whole;
}

std::string TrashService::failureText(const RemovalError& error)
{
    if (error.domain == RemovalError::Domain::fileManager && error.code == 513)
        return "Brackwyn isn't allowed to delete it (it may be locked or belong to another user).";
    // The short sentences serve an errno given directly, as the deletion
    // builds its errors, as well as one underneath another error.
    const RemovalError* posix = nullptr;
    if (error.underlying && error.underlying->domain == RemovalError::Domain::posix)
        posix = error.underlying.get();
    else if (error.domain == RemovalError::Domain::posix)
        posix = &error;
    if (posix && posix->code == EPERM) return "It's locked or protected by the system.";
    if (posix && posix->code == EBUSY) return "It's in use.";
    return error.description;
}

namespace {

// One Trash folder as a deletion uses it: its `files` folder opened without
// links and proved against its path, or the sentence every item in it gets.
struct OpenedTrash {
    std::string path;
    platform::UniqueFd fd;
    std::optional<FreedesktopTrash::TrashFolders> folders;
    std::string failure;
    std::set<std::string, std::less<>> removedNames;
};

}  // namespace

TrashDeletionResult TrashService::deletePermanently(const std::vector<TrashItem>& items) const
{
    TrashDeletionResult result;
    if (items.empty()) return result;
    const FreedesktopTrash::Roots roots = environment_.trashRoots();
    std::set<std::string, std::less<>> volumePaths;
    for (const FreedesktopTrash::VolumeTrash& volume : FreedesktopTrash::volumeTrashes(roots))
        volumePaths.insert(volume.filesPath);

    // Phase 1, for each Trash folder the first time one of its items comes:
    // the folder opened once and proved against its path. The home Trash
    // is reached as the listing reached it; another volume's by the rules
    // that found it.
    const auto openHome = [&] {
        OpenedTrash trash;
        const auto resolved = resolve();
        if (!resolved || !*resolved) {
            trash.failure = "The Trash couldn't be found.";
            return trash;
        }
        trash.path = (*resolved)->path;
        std::expected<SecureFs::OpenedFolder, int> folder = SecureFs::openFolder(trash.path);
        if (!folder) {
            trash.failure = "The Trash directory couldn't be opened securely: " +
                            platform::PosixError{folder.error()}.description();
            return trash;
        }
        if (folder->path != trash.path || !SecureFs::isFolderAt(folder->fd.get(), trash.path)) {
            trash.failure = "The Trash directory identity mismatch; operation aborted for safety.";
            return trash;
        }
        trash.fd = std::move(folder->fd);
        return trash;
    };
    const auto openVolume = [&](const std::string& filesPath) {
        OpenedTrash trash;
        trash.path = filesPath;
        if (std::optional<platform::UniqueFd> fd = FreedesktopTrash::openVolumeTrashFiles(roots, filesPath))
            trash.fd = std::move(*fd);
        else
            trash.failure = "The Trash folder " + filesPath + " couldn't be opened securely.";
        return trash;
    };
    std::map<std::string, OpenedTrash, std::less<>> opened;  // by `files` path, "" for the home Trash
    const auto trashOf = [&](const std::string& parent) -> OpenedTrash& {
        const std::string key = volumePaths.contains(parent) ? parent : std::string();
        auto found = opened.find(key);
        if (found == opened.end()) {
            OpenedTrash trash = key.empty() ? openHome() : openVolume(key);
            if (trash.fd)
                if (const std::expected<SecureFs::Entry, int> self = SecureFs::entryOf(trash.fd.get()))
                    trash.folders = FreedesktopTrash::openTrashFolders(trash.path, self->identity);
            found = opened.emplace(key, std::move(trash)).first;
        }
        return found->second;
    };

    // Phase 2: each item in the order given, named only relative to the
    // open folder of its Trash.
    for (const TrashItem& item : items) {
        const auto fail = [&](std::string sentence) { result.failures.insert_or_assign(item.url, std::move(sentence)); };
        const std::string name = PathText::lastPathComponent(item.url);
        const std::string parent = PathText::deletingLastPathComponent(PathText::standardizingPath(item.url));
        OpenedTrash& trash = trashOf(parent);
        if (!trash.failure.empty()) {
            fail(trash.failure);
            continue;
        }
        if (parent != trash.path || !isEntryName(name)) {
            fail(std::string(kNotInTrash));
            continue;
        }
        // Only what the person saw listed is deleted: an entry the listing
        // could not examine is listed again first.
        if (!item.listedIdentity) {
            fail(std::string(kNotExamined));
            continue;
        }
        const int fd = trash.fd.get();
        const DiskNode node = environment_.stepHook ? DiskNode::item(item.url, name) : DiskNode();

        const std::expected<SecureFs::Entry, int> before = SecureFs::entryAt(fd, name);
        if (!before) {
            // Only a missing entry has left the Trash; any other error says
            // what stood in the way.
            if (before.error() == ENOENT || before.error() == ENOTDIR)
                fail(std::string(kNoLongerInTrash));
            else
                fail(failureText(RemovalError::posix(before.error())));
            continue;
        }
        // Another object under the listed name is not what the person chose.
        if (*item.listedIdentity != before->identity) {
            fail(std::string(kNoLongerInTrash));
            continue;
        }
        environment_.step(RemovalStep::itemExamined, node);

        // Isolation, proved; whatever took the entry's place in between goes
        // back under its name. Nothing has moved when the rename fails.
        const auto isolated = SecureFs::isolate(fd, trash.path, name, std::string(temporaryPrefix) + environment_.uuid(),
                                                before->identity, recoverySentences(false), environment_.uuids,
                                                [&] { environment_.step(RemovalStep::isolated, node); });
        if (!isolated) {
            if (isolated.error().recovery)
                fail("Item identity changed unexpectedly in the Trash. " + isolated.error().recovery->sentence);
            else
                fail(failureText(RemovalError::posix(isolated.error().code)));
            continue;
        }
        environment_.step(RemovalStep::readyToAct, node);

        const auto removed =
            SecureFs::removeTreeAt(fd, isolated->temporaryName, before->identity, {}, &environment_.wallClock());
        if (removed) {
            result.deletedPaths.push_back(item.url);
            result.freedBytes = platform::saturatingAdd(result.freedBytes, item.size.value_or(0));
            if (trash.folders) FreedesktopTrash::forgetInfoFile(*trash.folders, name, item.listedRecord);
            trash.removedNames.insert(name);
            continue;
        }
        const SecureFs::Recovery recovery = SecureFs::restoreFromIsolation(
            *isolated, recoverySentences(removed.error().removedSome), environment_.uuids);
        fail(failureText(RemovalError::posix(removed.error().code)) + " " + recovery.sentence);
    }
    // Phase 3: each size cache is rewritten once for all that went.
    for (auto& [key, trash] : opened)
        if (trash.folders) FreedesktopTrash::forgetDirectorySizes(*trash.folders, trash.removedNames);
    return result;
}

}  // namespace brackwyn
