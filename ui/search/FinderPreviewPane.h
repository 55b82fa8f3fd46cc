#pragma once

// The column at the right of the search panel describing the selected hit:
// its kind badge, name, kind and size, then what the item-details reader
// adds (a removal badge, creation date, permissions, access, owner,
// protection), and at the bottom Quick Look, Reveal, the Collector button
// and Copy Path with a short "Copied" acknowledgement.
//
// A new hit (another path) cancels the running details read and clears
// what the last one brought, so another hit's badge or owner never shows.
// A hit the Collector cannot take says why under its badge, in the
// refusal's own words, and its Collect button is off. The acknowledgement
// ends 1.6 s after the last click through the injected scheduler; hiding
// the pane cancels that reset.

#include "model/IndexedFile.h"
#include "platform/Clock.h"
#include "services/ItemDetails.h"
#include "services/ItemDetailsReader.h"
#include "ui/search/FinderActions.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QFormLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace brackwyn {

class SafetyBadgeView;

class BreakingText;
class FinderKindIconView;

class FinderPreviewPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int paneWidth = 270;
    // Around the facts, at the sides and the top.
    static constexpr int bodyMargin = 18;
    static constexpr std::chrono::milliseconds copiedDuration{1600};

    using DetailsLoader = std::function<ItemDetailsStream(const IndexedFile&)>;

    // `loader` empty: the item-details reader.
    FinderPreviewPane(IndexedFile file, FinderActions actions, platform::Scheduler& scheduler,
                      DetailsLoader loader = {}, QWidget* parent = nullptr);
    ~FinderPreviewPane() override;

    const IndexedFile& file() const { return file_; }
    void setFile(IndexedFile file);
    const std::optional<ItemDetails>& details() const { return details_; }
    bool didCopyPath() const { return didCopyPath_; }
    bool isCopyResetPending() const { return copyReset_.has_value(); }

    // The header's subtitle: "Folder", else the kind and the size.
    static QString subtitle(const IndexedFile& file);
    // (label, value) rows shown now, in order.
    std::vector<std::pair<QString, QString>> factRows() const;
    // Empty before details arrive.
    QString badgeText() const;
    // Why the hit cannot be collected, once its details say so; empty
    // otherwise.
    QString refusalText() const;

    QPushButton* quickLookButton() const { return quickLook_; }
    QPushButton* revealButton() const { return reveal_; }
    QPushButton* collectButton() const { return collect_; }
    QPushButton* copyButton() const { return copy_; }

    // Reads the staging state again (the Collector's list changed).
    void refreshCollectButton();

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Load;
    void startLoad();
    void cancelLoad();
    void drain(const std::shared_ptr<Load>& load);
    void rebuild();
    // The name as it fits its width: whole on up to three lines, else
    // losing its middle.
    void fitName();
    void copyPath();
    void setDidCopyPath(bool value);
    void cancelCopyReset();

    IndexedFile file_;
    FinderActions actions_;
    platform::Scheduler& scheduler_;
    DetailsLoader loader_;
    std::optional<ItemDetails> details_;
    bool didCopyPath_ = false;
    std::optional<platform::Scheduler::TaskId> copyReset_;
    std::shared_ptr<Load> load_;

    FinderKindIconView* icon_;
    BreakingText* name_;
    QLabel* subtitle_;
    SafetyBadgeView* badge_;
    QLabel* refusal_;
    QWidget* facts_;
    QFormLayout* factsLayout_;
    QPushButton* quickLook_;
    QPushButton* reveal_;
    QPushButton* collect_;
    QPushButton* copy_;
};

}  // namespace brackwyn
