#pragma once

// The inspector's Info tab: everything it shows about one item. It loads
// the item's detail records itself (ItemDetailsPump) and redraws its fact
// sections as each arrives; the texts come from InspectorTexts. Its four
// actions are the host's; the section never touches the file system, the
// Collector or the clipboard.
//
// The section belongs to its place in the inspector, not to an item: a new
// node keeps the loaded record until the new item's first record arrives,
// and a running "Copied!" acknowledgement runs to its end.

#include "model/DiskNode.h"
#include "platform/Clock.h"
#include "services/ItemDetails.h"
#include "ui/inspector/InspectorTexts.h"
#include "ui/inspector/ItemDetailsPump.h"
#include "ui/kit/RoundedPanel.h"

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace brackwyn {

class AppIconView;
class FactSectionView;
class MiddleElidedLabel;

class NodeMetadataSection : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void()>;
    struct Actions {
        Action quickLook;
        Action reveal;
        Action copyPath;
        Action stage;
    };
    // One fact section as shown: its header and rows (WHERE FROM has lines
    // instead of rows).
    struct Section {
        QString title;
        std::vector<InspectorTexts::MetadataRow> rows;
        std::vector<QString> lines;
        // How many lines each of `lines` may take (0: as many as it needs);
        // a longer one loses its middle.
        int lineLimit = 2;
    };

    // `scheduler` runs the acknowledgement's reset and must outlive the
    // section.
    NodeMetadataSection(DiskNode node, Actions actions, platform::Scheduler& scheduler,
                        ItemDetailsPump::Reader reader = {}, QWidget* parent = nullptr);

    const DiskNode& node() const { return node_; }
    void setNode(DiskNode node);
    // The maps changed: a file, or a folder whose figure hard links keep
    // down, is read again (a link made or removed elsewhere changes what
    // deleting it frees, not the item's own figures). A file read before
    // costs one status read: its cached record serves while its link count
    // is the same.
    void rereadFreedFigure();
    const std::optional<ItemDetails>& details() const { return details_; }
    bool isCopied() const { return isCopied_; }
    ItemDetailsPump& pump() { return pump_; }

    // What is shown now, for tests and the benchmark.
    const std::vector<Section>& sections() const { return sections_; }
    const InspectorTexts::Blocks& blocks() const { return blocks_; }
    QPushButton* quickLookBar() const { return quickLookBar_; }
    QPushButton* revealChip() const { return revealChip_; }
    QPushButton* copyChip() const { return copyChip_; }
    QPushButton* stageChip() const { return stageChip_; }
    QPushButton* cardLink() const { return cardLink_; }
    MiddleElidedLabel* nameLabel() const { return nameLabel_; }
    QLabel* kindLabel() const { return kindLabel_; }
    QLabel* badgeLabel() const { return badgeLabel_; }
    AppIconView* appIcon() const { return appIcon_; }
    // The texts of the fact sections' labels as they stand, in order (each
    // section's title, its rows' labels and values, its lines).
    QStringList shownFactTexts() const;
    // The value shown in a row of a section; nothing when absent.
    std::optional<QString> value(const QString& section, const QString& label) const;

    // Press of the copy chip.
    void copyPath();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

signals:
    // After every redraw of the facts (a record applied, a node shown).
    void refreshed();

private:
    void applyRecord(const ItemDetails& record);
    void rebuildTop();
    void refreshKindRow();
    void refreshSections();
    void refreshCopyChip();

    DiskNode node_;
    Actions actions_;
    platform::Scheduler& scheduler_;
    ItemDetailsPump pump_;
    std::optional<ItemDetails> details_;
    bool isCopied_ = false;
    InspectorTexts::Blocks blocks_;
    std::vector<Section> sections_;

    QVBoxLayout* layout_;
    QWidget* header_ = nullptr;
    QWidget* chips_ = nullptr;
    // Whether the chips share one row now; unknown until first arranged.
    std::optional<bool> chipsInOneRow_;
    void arrangeChips();
    QWidget* card_ = nullptr;
    QWidget* kindRow_ = nullptr;
    QWidget* facts_ = nullptr;
    QVBoxLayout* factsColumn_ = nullptr;
    std::vector<FactSectionView*> sectionViews_;
    // The kind tile's symbol as drawn: folder or not, at which pixel ratio.
    std::optional<std::pair<std::string_view, qreal>> tileSymbol_;
    std::optional<QColor> badgeColor_;
    RoundedButton* quickLookBar_ = nullptr;
    RoundedButton* revealChip_ = nullptr;
    RoundedButton* copyChip_ = nullptr;
    RoundedButton* stageChip_ = nullptr;
    QPushButton* cardLink_ = nullptr;
    MiddleElidedLabel* nameLabel_ = nullptr;
    QLabel* kindLabel_ = nullptr;
    RoundedLabel* badgeLabel_ = nullptr;
    RoundedLabel* iconTile_ = nullptr;
    AppIconView* appIcon_ = nullptr;
};

}  // namespace brackwyn
