#include "collector/PurgeConfirmationSheetModel.h"

#include "config/Formatting.h"
#include "model/ThemeColors.h"
#include "platform/MainThread.h"
#include "platform/Observable.h"
#include "platform/Saturating.h"

#include <QThreadPool>

#include <algorithm>
#include <thread>
#include <unordered_set>

namespace brackwyn {

namespace {

bool sameIdentifiers(const PurgeConfirmationSheetModel::Items& a, const PurgeConfirmationSheetModel::Items& b)
{
    return std::ranges::equal(a, b, [](const StagedItem& x, const StagedItem& y) { return x.id() == y.id(); });
}

std::vector<std::string> pathsOf(const PurgeConfirmationSheetModel::Items& items, const std::stop_token& stop)
{
    std::vector<std::string> paths;
    paths.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i % PurgeConfirmationSheetModel::measureStride == 0 && stop.stop_requested()) return {};
        paths.emplace_back(items[i].node.path());
    }
    return paths;
}

}  // namespace

PurgeConfirmationSheetModel::PurgeConfirmationSheetModel(Inputs inputs, AccessPreflight& preflight,
                                                         platform::UserDefaults& defaults, Environment environment,
                                                         QObject* parent)
    : QObject(parent),
      inputs_(std::move(inputs)),
      items_(std::make_shared<const Items>(std::move(inputs_.items))),
      preflight_(preflight),
      defaults_(defaults),
      pool_(environment.pool ? environment.pool : QThreadPool::globalInstance())
{
    inputs_.items.clear();
}

PurgeConfirmationSheetModel::~PurgeConfirmationSheetModel() { measureStop_.request_stop(); }

// --- inputs and state --------------------------------------------------------

void PurgeConfirmationSheetModel::setItems(Items items)
{
    const bool identifiersChanged = !sameIdentifiers(items, *items_);
    if (!identifiersChanged && items == *items_) return;
    items_ = std::make_shared<const Items>(std::move(items));
    // What left with the old items is found again for the new ones.
    if (identifiersChanged) {
        companions_.clear();
        refused_.clear();
        rowShares_.clear();
        keptByLinks_ = {};
    }
    emit itemsChanged();
    emit rowsChanged();
    if (identifiersChanged && hasAppeared_) measureItems();
}

std::vector<DiskNode> PurgeConfirmationSheetModel::rows() const
{
    std::vector<DiskNode> rows;
    rows.reserve(items_->size());
    for (std::size_t i = 0; i < items_->size(); ++i) {
        rows.push_back((*items_)[i].node);
        if (i < companions_.size()) rows.insert(rows.end(), companions_[i].begin(), companions_[i].end());
    }
    return rows;
}

void PurgeConfirmationSheetModel::setIsCleaning(bool value)
{
    if (platform::assignIfChanged(inputs_.isCleaning, value)) emit isCleaningChanged();
}

void PurgeConfirmationSheetModel::setCleanupProgress(std::optional<PurgeProgress> value)
{
    if (platform::assignIfChanged(inputs_.cleanupProgress, value)) emit cleanupProgressChanged();
}

void PurgeConfirmationSheetModel::setCancellationRequested(bool value)
{
    if (platform::assignIfChanged(inputs_.cancellationRequested, value)) emit cancellationRequestedChanged();
}

void PurgeConfirmationSheetModel::setMode(PurgeMode value)
{
    if (value == PurgeMode::permanent && !inputs_.allowsPermanentDeletion) return;
    if (!isModeChangeable()) return;
    if (platform::assignIfChanged(mode_, value)) emit modeChanged();
}

void PurgeConfirmationSheetModel::setTotalBytes(std::optional<std::int64_t> value)
{
    if (platform::assignIfChanged(totalBytes_, value)) emit totalBytesChanged();
}

void PurgeConfirmationSheetModel::setIsAuthorizing(bool value)
{
    if (platform::assignIfChanged(isAuthorizing_, value)) emit isAuthorizingChanged();
}

void PurgeConfirmationSheetModel::setAuthorizationProblem(std::optional<std::string> value)
{
    if (platform::assignIfChanged(authorizationProblem_, std::move(value))) emit authorizationProblemChanged();
}

// --- steps ---------------------------------------------------------------------

void PurgeConfirmationSheetModel::appear()
{
    hasAppeared_ = true;
    dismissed_ = false;
    setIsAuthorizing(false);
    setAuthorizationProblem(std::nullopt);
    confirming_.reset();
    applyDefaultMode();
    measureItems();
}

void PurgeConfirmationSheetModel::applyDefaultMode()
{
    const bool prefersTrash = defaults_.boolean(alwaysPreferTrashKey).value_or(true);
    const bool trash = inputs_.context == CleanupOrigin::uninstall || !inputs_.allowsPermanentDeletion || prefersTrash;
    if (platform::assignIfChanged(mode_, trash ? PurgeMode::trash : PurgeMode::permanent)) emit modeChanged();
}

// What one measuring found, handed to the main thread whole.
struct PurgeConfirmationSheetModel::Measured {
    std::int64_t total = 0;
    FreedSpace::Kept kept;
    std::vector<std::optional<std::int64_t>> rowShares;
    std::vector<std::string> paths;
    std::vector<std::vector<DiskNode>> companions;
    std::vector<Refused> refused;
};

void PurgeConfirmationSheetModel::measureItems()
{
    measureStop_.request_stop();
    measureStop_ = std::stop_source();
    const std::uint64_t generation = ++measureGeneration_;
    setTotalBytes(std::nullopt);

    auto reply = platform::replyOnMain(
        this, [this, generation](Measured measured) { finishMeasuring(generation, std::move(measured)); });
    FreedSpace::MapLinks links = inputs_.mapLinks ? inputs_.mapLinks() : FreedSpace::MapLinks{};
    pool_->start([items = items_, find = inputs_.companions, refuse = inputs_.refusal, links = std::move(links),
                  stop = measureStop_.get_token(), reply = std::move(reply)]() mutable {
        Measured measured;
        // First what the removal would not take: it is neither counted nor
        // called safe.
        std::vector<bool> isRefused(items->size(), false);
        if (refuse) {
            for (std::size_t i = 0; i < items->size(); ++i) {
                if (i % measureStride == 0 && stop.stop_requested()) return;
                const DiskNode& node = (*items)[i].node;
                if (std::optional<std::string> reason = refuse(node)) {
                    isRefused[i] = true;
                    measured.refused.push_back({std::string(node.id()), std::string(node.name()), std::move(*reason)});
                }
            }
        }
        // The paths beside the rest; neither waits for the main thread.
        std::thread pathsChild([&] { measured.paths = pathsOf(*items, stop); });
        // Then what leaves with the items, counted with them, and what the
        // removal of them all frees, row by row.
        std::vector<FreedSpace::Item> taken;
        std::vector<std::size_t> takenRow;
        std::size_t row = 0;
        if (find) measured.companions.reserve(items->size());
        for (std::size_t i = 0; i < items->size(); ++i) {
            if (i % measureStride == 0 && stop.stop_requested()) break;
            const DiskNode& node = (*items)[i].node;
            if (find) measured.companions.push_back(isRefused[i] ? std::vector<DiskNode>{} : find(node));
            if (!isRefused[i]) {
                taken.push_back(FreedSpace::examine(node, links));
                takenRow.push_back(row);
            }
            ++row;
            if (!find) continue;
            for (const DiskNode& companion : measured.companions.back()) {
                taken.push_back(FreedSpace::examine(companion, links));
                takenRow.push_back(row++);
            }
        }
        pathsChild.join();
        if (stop.stop_requested()) return;  // a cancelled run publishes nothing
        const FreedSpace::Figure figure = FreedSpace::figure(taken);
        measured.total = figure.bytes;
        measured.kept = figure.kept;
        measured.rowShares.assign(row, std::nullopt);
        for (std::size_t k = 0; k < taken.size(); ++k) measured.rowShares[takenRow[k]] = figure.itemBytes[k];
        reply(std::move(measured));
    });
}

std::vector<std::optional<std::int64_t>> PurgeConfirmationSheetModel::rowFrees() const
{
    const std::vector<DiskNode> shown = rows();
    std::vector<std::optional<std::int64_t>> frees(shown.size());
    if (rowShares_.size() != shown.size()) return frees;
    for (std::size_t k = 0; k < shown.size(); ++k)
        if (rowShares_[k] && *rowShares_[k] != shown[k].size()) frees[k] = rowShares_[k];
    return frees;
}

void PurgeConfirmationSheetModel::finishMeasuring(std::uint64_t generation, Measured measured)
{
    if (generation != measureGeneration_ || measureStop_.stop_requested()) return;
    const bool sharesChanged = measured.rowShares != rowShares_;
    rowShares_ = std::move(measured.rowShares);
    if (measured.companions != companions_ || sharesChanged) {
        companions_ = std::move(measured.companions);
        emit rowsChanged();
    }
    // Before the total, whose change redraws the sheet.
    refused_ = std::move(measured.refused);
    keptByLinks_ = measured.kept;
    setTotalBytes(measured.total);
    pool_->start([paths = std::move(measured.paths), stop = measureStop_.get_token()] {
        AccessPreflight::visitParentFolders(paths, parentFolderLimit, stop);
    });
}

void PurgeConfirmationSheetModel::beginAuthorization()
{
    if (!isConfirmEnabled() || dismissed_) return;
    confirming_ = items_;
    confirmingMode_ = mode_;
    setIsAuthorizing(true);
    setAuthorizationProblem(std::nullopt);
    const std::string reason = "Authorize cleanup of " + ByteFormatter::format(totalBytes_.value_or(0));
    QPointer<PurgeConfirmationSheetModel> guard(this);
    preflight_.authorize(reason, [guard](AuthorizationResult result) {
        if (guard) guard->finishAuthorization(std::move(result));
    });
}

void PurgeConfirmationSheetModel::finishAuthorization(AuthorizationResult result)
{
    setIsAuthorizing(false);
    // A dismissed sheet never confirms, whatever the owner answers later.
    if (dismissed_) return;
    const std::shared_ptr<const Items> confirmed = std::exchange(confirming_, nullptr);
    switch (result.kind) {
    case AuthorizationResult::Kind::authorized:
        if (!confirmed || !sameIdentifiers(*confirmed, *items_)) {
            // Not what the person saw when they confirmed: hand nothing on.
            setAuthorizationProblem(
                "The list changed while you were authorizing. Nothing was removed. Check it and confirm again.");
            measureItems();
            return;
        }
        if (inputs_.onConfirm) inputs_.onConfirm(confirmingMode_, taken(*confirmed));
        return;
    case AuthorizationResult::Kind::denied:
        setAuthorizationProblem("Authorization was cancelled or failed. Nothing was removed.");
        return;
    case AuthorizationResult::Kind::unavailable:
        setAuthorizationProblem(AccessPreflight::unavailableProblem(result.sentence, "Nothing was removed."));
        return;
    }
}

void PurgeConfirmationSheetModel::cancel()
{
    // While the run goes, the button is "Cancel Cleanup" (cancelCleanup).
    if (inputs_.isCleaning) return;
    dismiss();
    if (inputs_.onCancel) inputs_.onCancel();
}

void PurgeConfirmationSheetModel::dismiss()
{
    dismissed_ = true;
    confirming_.reset();
    measureStop_.request_stop();
}

void PurgeConfirmationSheetModel::cancelCleanup()
{
    if (!inputs_.isCleaning || inputs_.cancellationRequested) return;
    if (inputs_.onCancelCleanup) inputs_.onCancelCleanup();
}

// --- what the sheet shows ---------------------------------------------------------

std::string PurgeConfirmationSheetModel::modeLabel(PurgeMode mode, CleanupOrigin context)
{
    if (context == CleanupOrigin::uninstall && mode == PurgeMode::permanent) return "Delete Immediately";
    return brackwyn::title(mode);
}

std::string PurgeConfirmationSheetModel::explanation(PurgeMode mode, CleanupOrigin context)
{
    if (context == CleanupOrigin::uninstall) {
        return mode == PurgeMode::trash
                   ? "Apps are moved to the Trash. You can put them back from the Trash until you empty it."
                   : "Apps are deleted immediately. They can't be put back from the Trash.";
    }
    return mode == PurgeMode::trash ? brackwyn::subtitle(PurgeMode::trash)
                                    : "Items are deleted immediately and can't be recovered from the Trash.";
}

PurgeConfirmationSheetModel::Items PurgeConfirmationSheetModel::taken(const Items& items) const
{
    if (refused_.empty()) return items;
    std::unordered_set<std::string_view> refusedIDs;
    for (const Refused& r : refused_) refusedIDs.insert(r.id);
    Items kept;
    for (const StagedItem& item : items)
        if (!refusedIDs.contains(item.id())) kept.push_back(item);
    return kept;
}

namespace {

std::string launchersText(std::size_t count)
{
    return CountFormat::format(static_cast<std::int64_t>(count)) + (count == 1 ? " launcher" : " launchers");
}

}  // namespace

std::size_t PurgeConfirmationSheetModel::companionCount() const
{
    std::size_t n = 0;
    for (const std::vector<DiskNode>& companions : companions_) n += companions.size();
    return n;
}

std::string PurgeConfirmationSheetModel::companionsSentence() const
{
    std::size_t apps = 0;
    const StagedItem* app = nullptr;
    for (std::size_t i = 0; i < companions_.size() && i < items_->size(); ++i)
        if (!companions_[i].empty()) {
            ++apps;
            app = &(*items_)[i];
        }
    if (!app) return {};
    const std::size_t n = companionCount();
    const std::string whose = apps == 1 ? "\u201C" + std::string(app->node.name()) + "\u201D"
                                        : CountFormat::format(static_cast<std::int64_t>(apps)) + " applications";
    const std::string its = apps == 1 ? "its" : "their";
    return "With " + whose + (n == 1 ? " goes " + its + " launcher (" + its + " menu entry)"
                                     : " go " + its + " " + launchersText(n) + " (" + its + " menu entries)") +
           ", which would start nothing once " + (apps == 1 ? "it is" : "they are") + " gone.";
}

std::string PurgeConfirmationSheetModel::explanation() const
{
    std::string text = explanation(mode_, inputs_.context);
    if (const std::string with = companionsSentence(); !with.empty()) text += "\n" + with;
    if (const std::optional<std::string> kept = FreedSpace::keptSentence(keptByLinks_, outsideWords)) text += "\n" + *kept;
    if (refused_.empty()) return text;
    const Refused& first = refused_.front();
    std::string stays = "\u201C" + first.name + "\u201D";
    if (refused_.size() > 1)
        stays += " and " + CountFormat::format(static_cast<std::int64_t>(refused_.size() - 1)) +
                 (refused_.size() == 2 ? " other item" : " other items");
    stays += (refused_.size() == 1 ? " stays where it is: " : " stay where they are: ") + first.reason;
    // Nothing is left to take: the mode's promise is about nothing.
    if (refused_.size() >= items_->size()) return stays;
    return text + "\n" + stays;
}

std::string PurgeConfirmationSheetModel::confirmTitle() const
{
    return mode_ == PurgeMode::permanent ? "Authorize & Delete Permanently" : "Authorize & Move to Trash";
}

std::string PurgeConfirmationSheetModel::summaryLine() const
{
    const std::size_t n = items_->size() - std::min(items_->size(), refused_.size());
    const std::size_t launchers = companionCount();
    return std::to_string(n) + (n == 1 ? " item" : " items") + (launchers ? " and " + launchersText(launchers) : "") +
           " \u00B7 " +
           (totalBytes_ ? ByteFormatter::format(*totalBytes_) : std::string("Calculating\u2026"));
}

std::optional<std::string> PurgeConfirmationSheetModel::reviewLine() const
{
    if (inputs_.context == CleanupOrigin::uninstall) return std::nullopt;
    return "Review each name and location. Folders may contain files you want to keep. Nothing moves until you "
           "confirm.";
}

PurgeConfirmationSheetModel::Look PurgeConfirmationSheetModel::look() const
{
    if (mode_ == PurgeMode::permanent)
        return {"exclamationmark.octagon.fill", ThemeColors::red, ThemeColors::red, ThemeColors::red, false};
    // What stays is said in the warning colour.
    if (!refused_.empty())
        return {"trash.circle.fill", ThemeColors::success, ThemeColors::orange, std::nullopt, true};
    return {"trash.circle.fill", ThemeColors::success, std::nullopt, std::nullopt, true};
}

bool PurgeConfirmationSheetModel::isConfirmEnabled() const
{
    return !isAuthorizing_ && !inputs_.isCleaning && !items_->empty() && totalBytes_.has_value() &&
           refused_.size() < items_->size();
}

PurgeConfirmationSheetModel::Button PurgeConfirmationSheetModel::cancelButton() const
{
    if (!inputs_.isCleaning) return {"Cancel", {}, true, false, false, true};
    if (inputs_.cancellationRequested) return {"Stopping\u2026", {}, false, true, false, false};
    return {"Cancel Cleanup", {}, true, true, false, false};
}

PurgeConfirmationSheetModel::Button PurgeConfirmationSheetModel::confirmButton() const
{
    Button button;
    button.enabled = isConfirmEnabled();
    if (inputs_.isCleaning) {
        button.title = "Cleaning\u2026";
        button.symbol = "trash";
    } else if (isAuthorizing_) {
        button.showsSpinner = true;
    } else {
        button.title = confirmTitle();
        button.symbol = "touchid";
    }
    return button;
}

std::optional<PurgeConfirmationSheetModel::ProgressSection> PurgeConfirmationSheetModel::progressSection() const
{
    if (!inputs_.isCleaning) return std::nullopt;
    ProgressSection section;
    section.accessibilityLabel = inputs_.cancellationRequested ? "Stopping cleanup" : "Cleanup in progress";
    const std::optional<PurgeProgress>& progress = inputs_.cleanupProgress;
    if (!progress || progress->total < 1) {
        section.preparingLabel = "Preparing cleanup\u2026";
    } else {
        section.fraction = static_cast<double>(progress->completed) / static_cast<double>(progress->total);
        section.countText = "Cleaning\u2026 " + CountFormat::format(progress->completed) + " of " +
                            CountFormat::format(progress->total) + " items";
    }
    if (inputs_.cancellationRequested) {
        section.stoppingText = "Stopping after the current item. Completed items stay moved or deleted; remaining "
                               "items stay in place.";
    }
    return section;
}

}  // namespace brackwyn

#include "moc_PurgeConfirmationSheetModel.cpp"
