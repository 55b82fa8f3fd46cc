#pragma once

// The model behind the Trash sheet: the top-level items of the person's
// Trash, which of them are chosen, the size texts of the whole and of the
// choice, and the permanent deletion of the choice after the owner has
// authenticated. It holds no views and starts nothing by itself: the sheet
// calls load() when it is shown, changes the selection from its rows, and
// calls deleteSelected() once the person has confirmed.
//
// Listing and deletion block on the file system, so both run on a worker
// of the pool and come back to the main thread. Two rules keep a slow
// answer from undoing a newer one:
// - the load started last wins: each load takes a request number and an
//   older listing that finishes later is dropped; closing the sheet drops
//   the load in flight (cancelLoad);
// - a listing that overlapped a deletion leaves out the paths that
//   deletion removed, so a listing taken before the removal cannot bring
//   the deleted items back.
//
// What deleting frees is told by FreedSpace: a file in the Trash whose
// other hard links lie outside what is deleted frees nothing, and one whose
// links are all deleted frees its bytes once. The listing's worker looks
// at the links of each item it measured (a file's own status; a folder's
// links from the maps, or a walk of it where no map holds it).
//
// An item the listing could not examine is never deleted blind: the
// deletion leaves it, and the Trash is listed again once the deletion has
// reported, so that it can be examined and chosen again.
//
// A deletion is not tied to the sheet. The window keeps the model until
// the deletion has ended (releaseWhenIdle), so the owner still hears which
// paths left the Trash after the sheet has gone.
//
// Main thread only. Setters notify only on a real change.

#include "config/Formatting.h"
#include "removal/AccessPreflight.h"
#include "removal/TrashService.h"
#include "services/FreedSpace.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QThreadPool;

namespace brackwyn {

struct TrashViewModelEnvironment {
    // Listing and deletion run here; null: the global pool.
    QThreadPool* pool = nullptr;
    // The hard links the maps know, asked as a listing starts; empty: the
    // links of a folder are found on disk.
    std::function<FreedSpace::MapLinks()> mapLinks;
};

class TrashViewModel final : public QObject {
    Q_OBJECT
public:
    struct Phase {
        enum class Kind { failed, loading, loaded, needsFullDiskAccess };
        Kind kind = Kind::loading;
        // For `failed`: why, as the sentence to show.
        std::string message;

        static Phase failed(std::string message) { return {Kind::failed, std::move(message)}; }
        static Phase loading() { return {Kind::loading, {}}; }
        static Phase loaded() { return {Kind::loaded, {}}; }
        static Phase needsFullDiskAccess() { return {Kind::needsFullDiskAccess, {}}; }
        friend bool operator==(const Phase&, const Phase&) = default;
    };

    using Selection = std::unordered_set<std::string>;
    // Asks the owner with the reason text; `done` runs once, on the main
    // thread, with the answer.
    using Authorize = std::function<void(std::string reason, std::function<void(AuthorizationResult)> done)>;
    // The paths that left the Trash, each once, in no particular order.
    using OnDeleted = std::function<void(std::vector<std::string> paths)>;

    using Environment = TrashViewModelEnvironment;

    static constexpr const char* cancelledSentence = "Authentication was cancelled. Nothing was deleted.";

    TrashViewModel(std::shared_ptr<const TrashServicing> service, Authorize authorize, OnDeleted onDeleted,
                   Environment environment = {}, QObject* parent = nullptr);
    ~TrashViewModel() override;

    // --- observed state ------------------------------------------------------

    const std::vector<TrashItem>& items() const { return items_; }
    const Selection& selection() const { return selection_; }
    void setSelection(Selection selection);
    // One row's checkbox: inserts or removes the item's id.
    void setSelected(const std::string& id, bool selected);
    bool isSelected(const std::string& id) const { return selection_.contains(id); }
    const Phase& phase() const { return phase_; }
    bool isDeleting() const { return isDeleting_; }
    const std::optional<std::string>& outcome() const { return outcome_; }
    const std::optional<std::string>& authorizationProblem() const { return authorizationProblem_; }

    // --- derived, computed at each read ----------------------------------------

    std::vector<TrashItem> selectedItems() const;
    std::int64_t selectedKnownBytes() const;
    std::int64_t totalKnownBytes() const;
    bool selectionHasUnknownSizes() const;
    bool hasUnknownSizes() const;
    std::string selectedSizeText() const;
    std::string totalSizeText() const;
    // What deleting the selected items frees (those with a known size),
    // and what hard links outside them keep.
    FreedSpace::Figure selectedFreedSpace() const;
    // "… will be freed" says this: the selected size text with what
    // deleting frees in place of the sizes.
    std::string selectedFreedText() const;
    // Why the selection frees less than its size, when links keep files:
    // FreedSpace::keptSentence outside "the Trash" when all is selected,
    // else outside "the selection".
    std::optional<std::string> selectedKeptText() const;
    bool allSelected() const;

    // --- operations --------------------------------------------------------------

    // Lists the Trash again; the answer arrives later on the main thread.
    void load();
    // Drops the listing in flight: its answer changes nothing.
    void cancelLoad();
    bool isLoadRunning() const { return loadStop_.has_value(); }
    void toggleSelectAll();
    // Authenticates, then deletes the items selected at this call.
    void deleteSelected();
    // The owner lets go of the model: it is deleted at once when no
    // deletion runs, else when the running one has ended and reported.
    void releaseWhenIdle();

    // --- texts shared with the sheet -------------------------------------------

    // "3 items" with the count in plain digits ("1 item", "0 items").
    static std::string plainItemCount(std::size_t count);
    // The reason shown by the authentication prompt for these items.
    static std::string reasonText(std::size_t count, const std::string& sizeText);
    // The sentence reporting a deletion, with why hard links outside kept
    // `kept` on disk.
    static std::string outcomeText(const TrashDeletionResult& result, const FreedSpace::Kept& kept = {});
    // The size text over sums of known sizes: the plain size, or the "At
    // least" form, or `allUnknown` when nothing is known.
    static std::string sizeText(std::int64_t knownBytes, bool someUnknown, const char* allUnknown);

signals:
    void itemsChanged();
    void selectionChanged();
    void phaseChanged();
    void isDeletingChanged();
    void outcomeChanged();
    void authorizationProblemChanged();

private:
    void setItems(std::vector<TrashItem> items);
    void setPhase(Phase phase);
    void setIsDeleting(bool value);
    void setOutcome(std::optional<std::string> value);
    void setAuthorizationProblem(std::optional<std::string> value);
    struct Listing;
    void applyListing(std::uint64_t request, Listing listing);
    // The figure over the examined items of `items` with a known size.
    FreedSpace::Figure freedSpaceOf(const std::vector<TrashItem>& items) const;
    void authorized(std::vector<TrashItem> doomed, AuthorizationResult result);
    void applyDeletion(const TrashDeletionResult& result, const FreedSpace::Kept& kept);
    void finishDeleting();
    QThreadPool& pool() const;

    std::shared_ptr<const TrashServicing> service_;
    Authorize authorize_;
    OnDeleted onDeleted_;
    Environment environment_;

    std::vector<TrashItem> items_;
    // Each listed item's links as its listing examined them, by id.
    std::unordered_map<std::string, FreedSpace::Item> examined_;
    Selection selection_;
    Phase phase_;
    bool isDeleting_ = false;
    std::optional<std::string> outcome_;
    std::optional<std::string> authorizationProblem_;

    std::uint64_t loadRequest_ = 0;
    std::optional<std::stop_source> loadStop_;
    // Paths deleted while the current listing ran; that listing leaves them
    // out.
    std::unordered_set<std::string> deletedDuringLoad_;
    bool releaseWhenIdle_ = false;
    // Answers of the authentication that arrive after the model is gone
    // change nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brackwyn
