/*
 * Lists the Trash, keeps the selection and the sizes shown for it, and permanently deletes the
 * selected items once that is authorized. load and authorized hand the slow work to a pool thread,
 * and the answers come back through replyOnMain, so the model's state changes on the main thread.
 * A listing is matched to its request by number, while isDeleting_ holds deletions to one at a
 * time. A listing and a deletion may overlap: deletedDuringLoad_ then keeps removed items from
 * coming back with an older listing.
 */
#include "screens/trash/TrashViewModel.h"

#include "platform/MainThread.h"
#include "platform/PathText.h"
#include "platform/Saturating.h"

#include <QThreadPool>

#include <algorithm>
#include <exception>
#include <map>

namespace brackwyn {

TrashViewModel::TrashViewModel(std::shared_ptr<const TrashServicing> service, Authorize authorize,
                               OnDeleted onDeleted, Environment environment, QObject* parent)
    : QObject(parent),
      service_(std::move(service)),
      authorize_(std::move(authorize)),
      onDeleted_(std::move(onDeleted)),
      environment_(environment)
{
}

// The authorization callback shares alive_ and may be called after the model is gone; the flag
// tells it to do nothing. A running listing is asked to stop, but a deletion already handed to the
// pool goes on.
TrashViewModel::~TrashViewModel()
{
    *alive_ = false;
    cancelLoad();
}

QThreadPool& TrashViewModel::pool() const
{
    return environment_.pool ? *environment_.pool : *QThreadPool::globalInstance();
}

// --- setters --------------------------------------------------------------------------

void TrashViewModel::setItems(std::vector<TrashItem> items)
{
    // Compared first, because the move below takes the contents of items.
    const bool shownAlike = items == items_;
    // A listing that shows the same items may still have examined what the
    // last one could not: the identities the deletion checks are kept.
    items_ = std::move(items);
    if (!shownAlike) emit itemsChanged();
}

void TrashViewModel::setSelection(Selection selection)
{
    if (selection == selection_) return;
    selection_ = std::move(selection);
    emit selectionChanged();
}

void TrashViewModel::setSelected(const std::string& id, bool selected)
{
    // insert and erase both report whether the set changed, so setting the same state twice emits
    // one signal.
    const bool changed = selected ? selection_.insert(id).second : selection_.erase(id) > 0;
    if (changed) emit selectionChanged();
}

void TrashViewModel::setPhase(Phase phase)
{
    if (phase == phase_) return;
    phase_ = std::move(phase);
    emit phaseChanged();
}

void TrashViewModel::setIsDeleting(bool value)
{
    if (value == isDeleting_) return;
    isDeleting_ = value;
    emit isDeletingChanged();
}

void TrashViewModel::setOutcome(std::optional<std::string> value)
{
    if (value == outcome_) return;
    outcome_ = std::move(value);
    emit outcomeChanged();
}

void TrashViewModel::setAuthorizationProblem(std::optional<std::string> value)
{
    if (value == authorizationProblem_) return;
    authorizationProblem_ = std::move(value);
    emit authorizationProblemChanged();
}

// --- derived values -------------------------------------------------------------------

std::vector<TrashItem> TrashViewModel::selectedItems() const
{
    std::vector<TrashItem> selected;
    // Walks items_ and not the selection: the result keeps the list's order, and a selected id
    // without an item adds nothing.
    for (const TrashItem& item : items_)
        if (selection_.contains(item.id())) selected.push_back(item);
    return selected;
}

namespace {

// A sum and whether it is incomplete, kept apart so that an item of unknown size is not taken for
// an empty one.
struct Sums {
    std::int64_t known = 0;
    bool someUnknown = false;
};

// Adds the sizes of the items that keep accepts. An item without a size raises the flag and leaves
// the sum alone: sizes 10, none and 5 give 15 with someUnknown set.
template <class Keep>
Sums sumSizes(const std::vector<TrashItem>& items, Keep keep)
{
    Sums sums;
    for (const TrashItem& item : items) {
        if (!keep(item)) continue;
        if (item.size)
            sums.known = platform::saturatingAdd(sums.known, *item.size);
        else
            sums.someUnknown = true;
    }
    return sums;
}

}  // namespace

std::int64_t TrashViewModel::selectedKnownBytes() const
{
    return sumSizes(items_, [&](const TrashItem& item) { return selection_.contains(item.id()); }).known;
}

std::int64_t TrashViewModel::totalKnownBytes() const
{
    return sumSizes(items_, [](const TrashItem&) { return true; }).known;
}

bool TrashViewModel::selectionHasUnknownSizes() const
{
    return sumSizes(items_, [&](const TrashItem& item) { return selection_.contains(item.id()); }).someUnknown;
}

bool TrashViewModel::hasUnknownSizes() const
{
    return std::any_of(items_.begin(), items_.end(), [](const TrashItem& item) { return !item.size; });
}

// When sizes are missing, the known sum is only a lower bound and is worded as one. If that sum is
// 0 as well, "At least" would tell nothing, so the caller's allUnknown sentence is used.
std::string TrashViewModel::sizeText(std::int64_t knownBytes, bool someUnknown, const char* allUnknown)
{
    if (!someUnknown) return ByteFormatter::format(knownBytes);
    if (knownBytes < 1) return allUnknown;
    return "At least " + ByteFormatter::format(knownBytes) + "; some sizes are unknown";
}

std::string TrashViewModel::selectedSizeText() const
{
    const Sums sums = sumSizes(items_, [&](const TrashItem& item) { return selection_.contains(item.id()); });
    return sizeText(sums.known, sums.someUnknown, "Some selected sizes are unknown");
}

// Items without a size are left out, so the figure covers the known ones only and the callers have
// to mention the others themselves.
FreedSpace::Figure TrashViewModel::freedSpaceOf(const std::vector<TrashItem>& items) const
{
    std::vector<FreedSpace::Item> examined;
    examined.reserve(items.size());
    for (const TrashItem& item : items) {
        if (!item.size) continue;
        const auto known = examined_.find(item.id());
        // An examination counts only while its size agrees with the item's. One made at 4,096
        // bytes is passed over for an item now listed at 8,192, and an entry built from the item
        // alone takes its place.
        if (known != examined_.end() && known->second.size == *item.size)
            examined.push_back(known->second);
        else
            examined.push_back(FreedSpace::Item{item.url, *item.size, item.isDirectory, {}, {}, false});
    }
    return FreedSpace::figure(examined);
}

FreedSpace::Figure TrashViewModel::selectedFreedSpace() const { return freedSpaceOf(selectedItems()); }

std::string TrashViewModel::selectedFreedText() const
{
    // Only the flag is used from these sums. The bytes come from selectedFreedSpace, which can
    // differ from the listed sizes when links are involved.
    const Sums sums = sumSizes(items_, [&](const TrashItem& item) { return selection_.contains(item.id()); });
    return sizeText(selectedFreedSpace().bytes, sums.someUnknown, "Some selected sizes are unknown");
}

std::optional<std::string> TrashViewModel::selectedKeptText() const
{
    return FreedSpace::keptSentence(selectedFreedSpace().kept, allSelected() ? "the Trash" : "the selection");
}

std::string TrashViewModel::totalSizeText() const
{
    const Sums sums = sumSizes(items_, [](const TrashItem&) { return true; });
    return sizeText(sums.known, sums.someUnknown, "Some sizes are unknown");
}

bool TrashViewModel::allSelected() const
{
    // Compares counts alone, so the answer relies on selection_ holding only ids of listed items
    // and on those ids being distinct. An empty Trash is not all selected.
    return !items_.empty() && selection_.size() == items_.size();
}

// --- texts ----------------------------------------------------------------------------

std::string TrashViewModel::plainItemCount(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " item" : " items");
}

std::string TrashViewModel::reasonText(std::size_t count, const std::string& sizeText)
{
    return "Permanently delete " + plainItemCount(count) + " from the Trash (" + sizeText + ")";
}

std::string TrashViewModel::outcomeText(const TrashDeletionResult& result, const FreedSpace::Kept& kept)
{
    // For two deleted items and one failure the text counts 2 items with the bytes freed, adds the
    // sentence about kept space if there is one, and ends with "1 couldn't be deleted" and the
    // reason.
    std::string text = "Deleted " + plainItemCount(result.deletedPaths.size()) + ", freeing " +
                       ByteFormatter::format(result.freedBytes) + ".";
    if (const std::optional<std::string> why = FreedSpace::keptSentence(kept, "what was deleted")) text += " " + *why;
    if (!result.failures.empty()) {
        // The map is ordered by path bytes: its first entry is the first in
        // ascending order.
        const auto& [path, reason] = *result.failures.begin();
        // The number covers all failures, but only the first is named, by its last path component,
        // to keep the sentence short.
        text += " " + std::to_string(result.failures.size()) + " couldn't be deleted (" +
                platform::PathText::lastPathComponent(path) + ": " + reason + ").";
    }
    return text;
}

// --- operations -----------------------------------------------------------------------

// One listing and the links of its items.
struct TrashViewModel::Listing {
    std::expected<std::vector<TrashItem>, TrashListError> result;
    // Keyed by item id; an item without a size has no entry.
    std::unordered_map<std::string, FreedSpace::Item> examined;
};

// Starts a new listing. The items and selection already held stay in place until the answer is
// applied.
void TrashViewModel::load()
{
    // The listing in flight, if any, is superseded.
    cancelLoad();
    setPhase(Phase::loading());
    const std::uint64_t request = ++loadRequest_;
    // Items deleted before this point are gone before the new listing begins, so it needs no
    // filter for them.
    deletedDuringLoad_.clear();
    // Having a value here also marks a listing as in flight; cancelLoad and applyDeletion both
    // test for it.
    loadStop_.emplace();
    auto reply = platform::replyOnMain(this, [this, request](Listing listing) { applyListing(request, std::move(listing)); });
    // Fetched before the worker starts, so the worker gets a lookup of its own and does not reach
    // into environment_.
    FreedSpace::MapLinks mapLinks = environment_.mapLinks ? environment_.mapLinks() : FreedSpace::MapLinks{};
    pool().start([service = service_, mapLinks = std::move(mapLinks), stop = loadStop_->get_token(),
                  reply = std::move(reply)]() mutable {
        Listing listing;
        // An exception must not leave a pool thread. It is turned into a failed listing, since
        // without a reply the phase would stay at loading.
        try {
            listing.result = service->listItems(stop);
        } catch (const std::exception& error) {
            listing.result = std::unexpected(TrashListError::unreadable(error.what()));
        } catch (...) {
            listing.result = std::unexpected(TrashListError::unreadable("The Trash couldn't be read."));
        }
        if (listing.result) {
            // A folder no map holds has its links found on disk.
            const FreedSpace::MapLinks links = [&mapLinks](std::string_view path) {
                // No value means that the map does not know the folder. An empty list is an answer
                // too and does not lead to a search on disk.
                std::optional<std::vector<LinkedFile>> known = mapLinks ? mapLinks(path) : std::nullopt;
                return known ? known : FreedSpace::linkedFilesOnDisk(std::string(path));
            };
            for (const TrashItem& item : *listing.result) {
                // The half-filled examined map is not used: the stop comes from cancelLoad, which
                // also changes the request number, so applyListing drops this answer.
                if (stop.stop_requested()) break;
                if (item.size) listing.examined.emplace(item.id(), FreedSpace::examine(item.url, *item.size, item.isDirectory, links));
            }
        }
        reply(std::move(listing));
    });
}

void TrashViewModel::cancelLoad()
{
    // The phase is left alone; load sets it right after this call.
    if (!loadStop_) return;
    loadStop_->request_stop();
    loadStop_.reset();
    // An answer already on its way no longer matches.
    ++loadRequest_;
}

void TrashViewModel::applyListing(std::uint64_t request, Listing listing)
{
    // If request 4 is in flight, a new load raises the number twice, to 6, and answer 4 is dropped
    // here. This must come before loadStop_ is reset, which by then belongs to the newer listing.
    if (request != loadRequest_) return;
    std::expected<std::vector<TrashItem>, TrashListError>& result = listing.result;
    loadStop_.reset();
    // A failure changes the phase only; items, selection and examined links remain from the last
    // listing that succeeded.
    if (!result) {
        const TrashListError& error = result.error();
        setPhase(error.kind == TrashListError::Kind::needsFullDiskAccess ? Phase::needsFullDiskAccess()
                                                                         : Phase::failed(error.message));
        return;
    }
    std::vector<TrashItem> items = std::move(*result);
    if (!deletedDuringLoad_.empty())
        std::erase_if(items, [&](const TrashItem& item) { return deletedDuringLoad_.contains(item.id()); });
    deletedDuringLoad_.clear();
    // A successful listing arrives with all its items selected, replacing the selection made
    // before it.
    Selection all;
    all.reserve(items.size());
    for (const TrashItem& item : items) all.insert(item.id());
    // Replaced before the signals below, so that a listener asking for the freed space gets links
    // that belong to the new items.
    examined_ = std::move(listing.examined);
    setItems(std::move(items));
    setSelection(std::move(all));
    // Announced last, so a listener to phaseChanged finds the new items and selection in place.
    setPhase(Phase::loaded());
}

void TrashViewModel::toggleSelectAll()
{
    // Only a full selection is cleared; a partial one is completed. With 3 of 5 items selected,
    // the first call selects all 5 and the second none.
    if (allSelected()) {
        setSelection({});
        return;
    }
    Selection all;
    all.reserve(items_.size());
    for (const TrashItem& item : items_) all.insert(item.id());
    setSelection(std::move(all));
}

void TrashViewModel::deleteSelected()
{
    // Copied before authorization is asked for: a selection changed while the request is open does
    // not alter what the reason announced.
    std::vector<TrashItem> doomed = selectedItems();
    if (doomed.empty() || isDeleting_) return;
    setAuthorizationProblem(std::nullopt);
    // Raised before the request, so a second call returns at the check above until finishDeleting
    // lowers it.
    setIsDeleting(true);
    const std::string reason = reasonText(doomed.size(), selectedSizeText());
    if (!authorize_) {
        authorized(std::move(doomed), AuthorizationResult::unavailable(AccessPreflight::unavailableSentence()));
        return;
    }
    authorize_(reason, [this, alive = alive_, doomed = std::move(doomed)](AuthorizationResult result) mutable {
        if (*alive) authorized(std::move(doomed), std::move(result));
    });
}

// Carries on once the request is answered. Both refusals go through finishDeleting, without which
// isDeleting_ would stay set, block later deletions and hold up a pending release.
void TrashViewModel::authorized(std::vector<TrashItem> doomed, AuthorizationResult result)
{
    switch (result.kind) {
    case AuthorizationResult::Kind::denied:
        setAuthorizationProblem(std::string(cancelledSentence));
        finishDeleting();
        return;
    case AuthorizationResult::Kind::unavailable:
        setAuthorizationProblem(AccessPreflight::unavailableProblem(result.sentence, "Nothing was deleted."));
        finishDeleting();
        return;
    case AuthorizationResult::Kind::authorized: break;
    }
    // The deletion leaves an entry the listing could not examine where it
    // is; the Trash is listed again afterwards so that it is examined.
    const bool relist = std::any_of(doomed.begin(), doomed.end(),
                                    [](const TrashItem& item) { return !item.listedIdentity; });
    // What the deleted items free is told by their links as listed, before
    // they go.
    auto reply = platform::replyOnMain(this, [this, relist, doomed](TrashDeletionResult deletion) {
        // These are views into deletion.deletedPaths, so the paths must stay unchanged while the
        // set is used; only freedBytes is altered below.
        const std::unordered_set<std::string_view> deleted(deletion.deletedPaths.begin(), deletion.deletedPaths.end());
        std::vector<TrashItem> gone;
        std::int64_t sizes = 0;
        for (const TrashItem& item : doomed) {
            if (!deleted.contains(item.id())) continue;
            gone.push_back(item);
            if (item.size) sizes = platform::saturatingAdd(sizes, *item.size);
        }
        // The deletion counts the listed sizes; hard links outside keep
        // their files.
        const FreedSpace::Figure freed = freedSpaceOf(gone);
        // Takes the listed sizes out of the service's count and puts in what the items free. With
        // 100 counted, 100 listed and 30 kept by links elsewhere, 100 - 100 + 70 gives 70. The
        // floor keeps a smaller count from ending below 0.
        deletion.freedBytes = std::max<std::int64_t>(
            platform::saturatingAdd(platform::saturatingSubtract(deletion.freedBytes, sizes), freed.bytes), 0);
        applyDeletion(deletion, freed.kept);
        // Comes after applyDeletion, which has by then removed the deleted items. It is skipped
        // when finishDeleting has just scheduled the model's own deletion; that is deferred, so
        // reading the member here is still valid.
        if (relist && !releaseWhenIdle_) load();
    });
    // doomed may be moved only now, after the reply above has taken its own copy.
    pool().start([service = service_, doomed = std::move(doomed), reply = std::move(reply)]() mutable {
        reply(service->deletePermanently(doomed));
    });
}

// Removes what is gone from the items and the selection, then reports. Items that failed stay
// listed and selected, so the person can try them again.
void TrashViewModel::applyDeletion(const TrashDeletionResult& result, const FreedSpace::Kept& kept)
{
    const std::unordered_set<std::string> deleted(result.deletedPaths.begin(), result.deletedPaths.end());
    if (!deleted.empty()) {
        std::vector<TrashItem> remaining = items_;
        std::erase_if(remaining, [&](const TrashItem& item) { return deleted.contains(item.id()); });
        setItems(std::move(remaining));
        Selection selection = selection_;
        for (const std::string& path : deleted) selection.erase(path);
        setSelection(std::move(selection));
        // A listing in flight may have seen them before they went.
        if (loadStop_) deletedDuringLoad_.insert(deleted.begin(), deleted.end());
    }
    setOutcome(outcomeText(result, kept));
    // Told after the model's own state is up to date and while isDeleting_ is still set; it is not
    // called when nothing was deleted.
    if (!deleted.empty() && onDeleted_) onDeleted_(std::vector<std::string>(deleted.begin(), deleted.end()));
    finishDeleting();
}

void TrashViewModel::finishDeleting()
{
    setIsDeleting(false);
    // Completes a release that was put off by releaseWhenIdle.
    if (releaseWhenIdle_) deleteLater();
}

// Gives up the model without losing a deletion's outcome. While one is under way, the wait for
// authorization included, the release is left to finishDeleting; otherwise the object goes at the
// next return to the event loop.
void TrashViewModel::releaseWhenIdle()
{
    cancelLoad();
    if (isDeleting_)
        releaseWhenIdle_ = true;
    else
        deleteLater();
}

}  // namespace brackwyn

#include "moc_TrashViewModel.cpp"
