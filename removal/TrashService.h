#pragma once

// What is in the person's Trash, and removing chosen items from it for good.
//
// The Trash is the `files` folder of the home Trash (the freedesktop layout:
// `info/<name>.trashinfo` beside it says where each entry came from and
// when it was trashed), and the `files` folders of the person's Trash on
// every other mounted volume ("$topdir/.Trash/$uid", "$topdir/.Trash-$uid",
// found by the rules the Trash writer follows), where what was trashed
// from a USB disk lies. The service keeps nothing between calls: every call
// starts again from the folders.
//
// Listing: every direct entry but ".DS_Store" and ".localized" (hidden
// entries and those a failed deletion left under ".brackwyn_del_<UUID>"
// included), with the name it had before it was trashed, its allocated size
// (at most four entries measured at once) and when it was trashed, largest
// first, the entries of all Trash folders together. The home Trash decides
// between an empty list and an error; another volume's Trash that cannot
// be read adds nothing.
//
// Deletion: each Trash folder is opened once without following links
// (above the home Trash, only those the person or the system made) and
// proved against its path; each item must be a direct entry of one of them
// and still be the object the listing saw; an entry the listing could not
// examine is not deleted. It is renamed inside the folder to
// ".brackwyn_del_<UUID>", proved again and removed with everything in it;
// whenever something goes wrong after the rename it is put back under its
// own name, or "<name> (Restored XXXXXXXX)", or the sentence names where it
// remains. Every call names the entry relative to the open folder. One
// item's failure never stops the others and nothing is thrown: each failure
// is one sentence under the item's path. A removed entry's info file (the
// one the listing read with it, never a record written under its name
// since) and its line in the Trash's size cache go with it.

#include "model/Date.h"
#include "platform/Background.h"
#include "platform/SecureFs.h"
#include "removal/RemovalEnvironment.h"
#include "removal/RemovalError.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

// One top-level entry of the Trash.
struct TrashItem {
    // The entry's path as the listing gave it (raw bytes); also its id.
    std::string url;
    // The name it had before it was trashed, else its own, as text to show.
    std::string name;
    // A folder that is not a symbolic link; false when it could not be read.
    bool isDirectory = false;
    // Allocated bytes of the entry and everything in it; absent when it
    // could not be measured.
    std::optional<std::int64_t> size;
    // When it was trashed, by its info file; absent when that says nothing.
    std::optional<Date> dateTrashed;
    // The object the listing saw under the name; the deletion refuses
    // another one found there later, and an item without one (the listing
    // could not examine it). Not part of equality or the id.
    std::optional<platform::SecureFs::Identity> listedIdentity;
    // The info file the listing read with the entry; the deletion removes
    // that one and never a record written under the name since. Absent when
    // the entry had none. Not part of equality or the id.
    std::optional<platform::SecureFs::Identity> listedRecord;

    const std::string& id() const { return url; }

    // The five fields above; the listed identities are not compared.
    friend bool operator==(const TrashItem& a, const TrashItem& b)
    {
        return a.url == b.url && a.name == b.name && a.isDirectory == b.isDirectory && a.size == b.size &&
               a.dateTrashed == b.dateTrashed;
    }
};

// Why the Trash could not be listed. It carries no sentence of its own but
// for `unreadable`: the caller words each case.
struct TrashListError {
    enum class Kind { unreadable, needsFullDiskAccess };
    Kind kind = Kind::unreadable;
    // The sentence to show, for `unreadable`.
    std::string message;

    static TrashListError unreadable(std::string message) { return {Kind::unreadable, std::move(message)}; }
    static TrashListError needsFullDiskAccess() { return {Kind::needsFullDiskAccess, {}}; }
    friend bool operator==(const TrashListError&, const TrashListError&) = default;
};

// The outcome of one permanent deletion.
struct TrashDeletionResult {
    // The `url` of each removed item, in the order asked.
    std::vector<std::string> deletedPaths;
    // The listed sizes of the removed items; an absent size counts 0.
    std::int64_t freedBytes = 0;
    // The `url` of each item not removed, with one sentence saying why.
    std::map<std::string, std::string> failures;
    friend bool operator==(const TrashDeletionResult&, const TrashDeletionResult&) = default;
};

class TrashServicing {
public:
    virtual ~TrashServicing() = default;

    // The Trash's entries, largest first. Blocks; call it off the main
    // thread. A stop leaves the entries measured after it without a size.
    virtual std::expected<std::vector<TrashItem>, TrashListError> listItems(std::stop_token stop = {}) const = 0;
    // Removes the items for good, one after another. Blocks; call it off
    // the main thread. Never throws.
    virtual TrashDeletionResult deletePermanently(const std::vector<TrashItem>& items) const = 0;
};

class TrashService final : public TrashServicing {
public:
    // The allocated bytes of one entry (a link counts itself), nothing when
    // it cannot be measured; gives up when asked to.
    using Measure =
        std::function<std::optional<std::int64_t>(const std::string& path, const platform::IsCancelled& isCancelled)>;

    static constexpr std::string_view temporaryPrefix = ".brackwyn_del_";
    static constexpr int maximumMeasuredAtOnce = 4;

    // `trashURL` is the home Trash's `files` folder, absent when no home
    // folder is known. The environment gives tests their UUIDs, a hook
    // between the steps of each item, and the person and mount table whose
    // volumes' Trash folders are listed with it (the running person's and
    // this process's when it gives none).
    TrashService(std::optional<std::string> trashURL, Measure measure, RemovalEnvironment environment = {});

    const std::optional<std::string>& trashURL() const { return trashURL_; }

    std::expected<std::vector<TrashItem>, TrashListError> listItems(std::stop_token stop = {}) const override;
    TrashDeletionResult deletePermanently(const std::vector<TrashItem>& items) const override;

    // The home Trash folder, nothing when there is none (no path, or
    // nothing at it), or why it cannot be used: access refused (EPERM,
    // EACCES), something that is not a folder, a link included, in its
    // place, or a link above it that neither the person nor the system made.
    std::expected<std::optional<std::string>, TrashListError> resolveTrashDirectory() const;

    // The sentence of a failed move to the temporary name or removal.
    static std::string failureText(const RemovalError& error);

    // The recovery sentences of the deletion; with `partly` those of a
    // removal that took part of the item before it failed.
    static const platform::SecureFs::RecoverySentences& recoverySentences(bool partly);

private:
    struct Resolved;
    std::expected<std::optional<Resolved>, TrashListError> resolve() const;

    std::optional<std::string> trashURL_;
    Measure measure_;
    RemovalEnvironment environment_;
};

}  // namespace brackwyn
