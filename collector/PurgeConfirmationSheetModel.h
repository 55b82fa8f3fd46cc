#pragma once

// The state of the confirmation sheet, the last step before anything is
// removed: the items about to go and their measured total, the choice
// between the Trash and deleting at once, the owner's authentication, and
// while the presenter's run goes, its progress and the offer to stop it.
// The sheet removes nothing and writes no setting: after a successful
// authentication it hands the chosen mode and the confirmed items to its
// presenter.
//
// What is removed is what was confirmed. Pressing confirm takes a snapshot
// of the items, each with the identity it was staged with, and of the
// mode: the mode control is closed from then on while the owner
// authenticates and the run goes, so no click turns a confirmed move to
// the Trash into a permanent deletion. When the list has changed by the
// time the owner has
// authenticated (a staging request merged meanwhile), nothing is handed
// on, the list is measured again and the person confirms what is shown
// (the authentication is remembered for a minute, so without a second
// prompt). Measuring follows the ordered item identifiers, so a swapped
// item is measured again even when the count stays.
//
// One model serves one presentation, on the main thread. The widget draws
// what it says; the texts are the ones the person reads.

#include "collector/CleanupOrigin.h"
#include "model/Rgba.h"
#include "model/StagedItem.h"
#include "platform/UserDefaults.h"
#include "removal/AccessPreflight.h"
#include "removal/PurgeRecords.h"
#include "services/FreedSpace.h"

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

class QThreadPool;

namespace brackwyn {

struct PurgeSheetEnvironment {
    // Measuring runs here; null: the global pool.
    QThreadPool* pool = nullptr;
};

class PurgeConfirmationSheetModel final : public QObject {
    Q_OBJECT

public:
    using Items = std::vector<StagedItem>;
    // The confirmed mode and exactly the items that were confirmed.
    using OnConfirm = std::function<void(PurgeMode, Items)>;
    // What leaves with an item though it is not one of the items (an
    // application's launchers go with it). Called off the main thread.
    using Companions = std::function<std::vector<DiskNode>(const DiskNode& item)>;
    // Why the removal would not take an item, in its words; nothing when it
    // would. Called off the main thread.
    using Refusal = std::function<std::optional<std::string>(const DiskNode& item)>;
    // An item the removal would not take, and why.
    struct Refused {
        std::string id;
        std::string name;
        std::string reason;
        friend bool operator==(const Refused&, const Refused&) = default;
    };

    // The setting that opens cleanups on the Trash (true when absent).
    static constexpr const char* alwaysPreferTrashKey = "alwaysPreferTrash";
    // Measuring looks for a stop before every 256th item.
    static constexpr std::size_t measureStride = 256;
    // At most this many parent folders are visited after measuring.
    static constexpr std::size_t parentFolderLimit = 100;

    // The presenter's inputs, fixed for one presentation except the items
    // and the three values of its run, which it updates through the
    // setters below.
    struct Inputs {
        Items items;
        std::string title;
        bool allowsPermanentDeletion = true;
        CleanupOrigin context = CleanupOrigin::collector;
        std::optional<std::string> note;
        bool isCleaning = false;
        std::optional<PurgeProgress> cleanupProgress;
        bool cancellationRequested = false;
        OnConfirm onConfirm;
        std::function<void()> onCancel;
        std::function<void()> onCancelCleanup;
        // Found while measuring; listed under their item and counted in the
        // total, so the sheet shows all that the result will report. Empty:
        // nothing leaves but the items.
        Companions companions;
        // Asked of each item while measuring: a refused item is neither
        // counted nor handed on, and the sheet says why instead of calling
        // it safe. Empty: every item is taken.
        Refusal refusal;
        // The hard links the maps know inside the items, for what removing
        // them frees, asked as measuring starts; empty: only what the disk
        // says of the items themselves.
        std::function<FreedSpace::MapLinks()> mapLinks;
    };

    using Environment = PurgeSheetEnvironment;

    // How the mode shows: the header's symbol and colour, the explanation's
    // and the confirm button's colour (absent: the secondary text colour,
    // the accent), and whether Return confirms.
    struct Look {
        std::string_view headerSymbol;
        Rgba headerTint;
        std::optional<Rgba> explanationColor;
        std::optional<Rgba> confirmTint;
        bool returnConfirms = false;
        friend bool operator==(const Look&, const Look&) = default;
    };

    struct Button {
        std::string title;  // empty while a spinner stands in for it
        std::string symbol;
        bool enabled = true;
        bool destructive = false;
        bool showsSpinner = false;
        bool escapeCancels = false;
        friend bool operator==(const Button&, const Button&) = default;
    };

    // The run's progress while cleaning.
    struct ProgressSection {
        std::string accessibilityLabel;
        // Without a total yet: an indeterminate indicator with this label.
        std::optional<std::string> preparingLabel;
        double fraction = 0;
        std::string countText;
        std::optional<std::string> stoppingText;
        friend bool operator==(const ProgressSection&, const ProgressSection&) = default;
    };

    // The preflight and the defaults must outlive the model.
    PurgeConfirmationSheetModel(Inputs inputs, AccessPreflight& preflight, platform::UserDefaults& defaults,
                                Environment environment = {}, QObject* parent = nullptr);
    // Closing the sheet stops its measuring.
    ~PurgeConfirmationSheetModel() override;

    // --- inputs ----------------------------------------------------------

    const Items& items() const { return *items_; }
    void setItems(Items items);
    // The list's rows: each item, then what leaves with it once measuring
    // has found it.
    std::vector<DiskNode> rows() const;
    const std::string& title() const { return inputs_.title; }
    bool allowsPermanentDeletion() const { return inputs_.allowsPermanentDeletion; }
    CleanupOrigin context() const { return inputs_.context; }
    const std::optional<std::string>& note() const { return inputs_.note; }
    bool isCleaning() const { return inputs_.isCleaning; }
    void setIsCleaning(bool value);
    const std::optional<PurgeProgress>& cleanupProgress() const { return inputs_.cleanupProgress; }
    void setCleanupProgress(std::optional<PurgeProgress> value);
    bool cancellationRequested() const { return inputs_.cancellationRequested; }
    void setCancellationRequested(bool value);

    // --- state -----------------------------------------------------------

    PurgeMode mode() const { return mode_; }
    // The mode control; a sheet without it stays on the Trash, and a
    // confirmed mode stays while authorizing or cleaning.
    void setMode(PurgeMode value);
    bool isModeChangeable() const { return !isAuthorizing_ && !inputs_.isCleaning; }
    // The measured total of what the removal frees (refused items left
    // out): the items' sizes, less what hard links outside them keep on
    // disk (FreedSpace).
    const std::optional<std::int64_t>& totalBytes() const { return totalBytes_; }
    // What hard links outside the items keep, once measured.
    const FreedSpace::Kept& keptByLinks() const { return keptByLinks_; }
    // For each of rows(), once measured: what removing it frees with the
    // rest where hard links make that differ from its size; nothing for the
    // other rows and for a refused item.
    std::vector<std::optional<std::int64_t>> rowFrees() const;
    static constexpr std::string_view outsideWords = "these items";
    // The items the removal would not take, in list order, once measured.
    const std::vector<Refused>& refused() const { return refused_; }
    bool isAuthorizing() const { return isAuthorizing_; }
    const std::optional<std::string>& authorizationProblem() const { return authorizationProblem_; }

    // --- steps -----------------------------------------------------------

    // Each time the sheet is shown: fresh state, the opening mode, and the
    // items measured.
    void appear();
    void applyDefaultMode();
    void measureItems();
    // The confirm button: authenticate, then hand the mode on.
    void beginAuthorization();
    // The cancel button in its two roles. Cancel also dismisses.
    void cancel();
    // The sheet went away (Cancel, Escape, the close button, its value
    // gone): measuring stops, and an authentication still pending confirms
    // nothing when it answers.
    void dismiss();
    bool isDismissed() const { return dismissed_; }
    void cancelCleanup();

    // --- what the sheet shows ----------------------------------------------

    static std::string modeLabel(PurgeMode mode, CleanupOrigin context);
    static std::string explanation(PurgeMode mode, CleanupOrigin context);
    std::string modeLabel(PurgeMode mode) const { return modeLabel(mode, inputs_.context); }
    // The mode's explanation; with launchers found, what leaves with the
    // items and why; where hard links outside keep files on disk, which and
    // how much; with refused items, what stays and why, and with nothing
    // left to take, that alone.
    std::string explanation() const;
    std::string confirmTitle() const;
    // "3 items · 1.2 GB": the items the removal takes, as the Collector
    // counts them, and what leaves with them named apart ("3 items and 1
    // launcher · 1.2 GB"); "Calculating…" for the size while measuring.
    std::string summaryLine() const;
    bool showsModeControl() const { return inputs_.allowsPermanentDeletion; }
    // The review reminder under the explanation; none for an uninstall.
    std::optional<std::string> reviewLine() const;
    Look look() const;
    bool isConfirmEnabled() const;
    Button cancelButton() const;
    Button confirmButton() const;
    std::optional<ProgressSection> progressSection() const;

signals:
    void itemsChanged();
    // The items or what leaves with them changed.
    void rowsChanged();
    void isCleaningChanged();
    void cleanupProgressChanged();
    void cancellationRequestedChanged();
    void modeChanged();
    void totalBytesChanged();
    void isAuthorizingChanged();
    void authorizationProblemChanged();

private:
    void setTotalBytes(std::optional<std::int64_t> value);
    void setIsAuthorizing(bool value);
    void setAuthorizationProblem(std::optional<std::string> value);
    struct Measured;
    void finishMeasuring(std::uint64_t generation, Measured measured);
    // The items as confirmed, less those refused.
    Items taken(const Items& items) const;
    void finishAuthorization(AuthorizationResult result);

    Inputs inputs_;
    // The items, shared with the measuring worker.
    std::shared_ptr<const Items> items_;
    // What leaves with each of `items_`, by index, once measured; empty
    // before.
    std::vector<std::vector<DiskNode>> companions_;
    // What leaves with the items, counted and said.
    std::size_t companionCount() const;
    std::string companionsSentence() const;
    // The items of `items_` the removal would not take, once measured.
    std::vector<Refused> refused_;
    FreedSpace::Kept keptByLinks_;
    // By row, once measured: each row's share of the total (nothing for a
    // refused item).
    std::vector<std::optional<std::int64_t>> rowShares_;
    AccessPreflight& preflight_;
    platform::UserDefaults& defaults_;
    QThreadPool* pool_;

    PurgeMode mode_ = PurgeMode::trash;
    std::optional<std::int64_t> totalBytes_;
    bool isAuthorizing_ = false;
    std::optional<std::string> authorizationProblem_;

    bool hasAppeared_ = false;
    bool dismissed_ = false;
    std::uint64_t measureGeneration_ = 0;
    std::stop_source measureStop_;
    // The items and the mode being confirmed while the owner authenticates.
    std::shared_ptr<const Items> confirming_;
    PurgeMode confirmingMode_ = PurgeMode::trash;
};

}  // namespace brackwyn
