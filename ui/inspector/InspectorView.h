#pragma once

// The window's right-hand pane: a two-segment picker (Info, Divo Zoruziv)
// over the content of the chosen tab, for the selected item. The inspector
// owns no model: the tab lives in the explorer (handed in and written back
// through `setTab`), the item is the explorer's selection, and the four
// item actions are the window's. Only the current tab's content exists:
// switching tabs drops it, coming back builds it afresh; a new selection is
// handed to the content that is showing.

#include "explorer/ExplorerTypes.h"
#include "model/DiskNode.h"
#include "platform/Clock.h"
#include "ui/inspector/ItemDetailsPump.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace brackwyn {

class AgentCoordinator;
class ContentUnavailableView;
class DivoZoruzivPanel;
class NodeMetadataSection;

namespace InspectorTabs {
// "Info", "Divo Zoruziv".
QString title(InspectorTab tab);
// "info.circle", "sparkles".
std::string_view systemImage(InspectorTab tab);
// "info", "advisor"; building from text is an exact match.
std::string_view rawValue(InspectorTab tab);
std::optional<InspectorTab> fromRaw(std::string_view raw);
inline constexpr std::array<InspectorTab, 2> all{InspectorTab::info, InspectorTab::advisor};
}  // namespace InspectorTabs

// One segment of the picker: the whole rounded rectangle is its hit area.
class InspectorTabSegment : public QAbstractButton {
    Q_OBJECT
public:
    InspectorTabSegment(InspectorTab tab, QWidget* parent = nullptr);
    InspectorTab tab() const { return tab_; }
    bool isSelected() const { return isSelected_; }
    void setSelected(bool selected);
    bool isHovered() const { return isHovered_; }
    // The fill: white at 0.12 selected, 0.05 hovered, else none.
    static double fillOpacity(bool selected, bool hovered);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    InspectorTab tab_;
    bool isSelected_ = false;
    bool isHovered_ = false;
};

class InspectorTabPicker : public QWidget {
    Q_OBJECT
public:
    InspectorTabPicker(InspectorTab selection, std::function<void(InspectorTab)> select, QWidget* parent = nullptr);
    void setSelection(InspectorTab tab);
    InspectorTabSegment* segment(InspectorTab tab) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<InspectorTabSegment*, 2> segments_{};
};

class InspectorView : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void(const DiskNode&)>;
    struct Actions {
        Action quickLook;
        Action reveal;
        Action copyPath;
        Action stage;
    };
    struct Services {
        // Null: the Divo Zoruziv tab shows its placeholder.
        AgentCoordinator* agent = nullptr;
        // The copy acknowledgement's timer.
        platform::Scheduler* scheduler = nullptr;
        const platform::Clock* clock = nullptr;
        // Empty: the real details reader.
        ItemDetailsPump::Reader reader;
    };

    InspectorView(std::optional<DiskNode> node, InspectorTab tab, std::function<void(InspectorTab)> setTab,
                  Actions actions, Services services, QWidget* parent = nullptr);

    void setNode(std::optional<DiskNode> node);
    // The binding's value changed (by the picker or the window's actions).
    void setActiveTab(InspectorTab tab);
    InspectorTab activeTab() const { return tab_; }

    // The width the details section gets inside a pane of `width`.
    static double detailsWidth(double width);

    InspectorTabPicker* picker() const { return picker_; }
    // At most one of the three is present.
    ContentUnavailableView* placeholder() const;
    NodeMetadataSection* details() const;
    DivoZoruzivPanel* advisorPanel() const;
    // How the Divo Zoruziv tab asks before deleting every chat.
    void setConfirmClearChats(std::function<void(std::function<void(bool)>)> confirm);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildContent();
    void buildContent();
    void clearContent();

    std::optional<DiskNode> node_;
    InspectorTab tab_;
    std::function<void(InspectorTab)> setTab_;
    Actions actions_;
    Services services_;
    std::unique_ptr<platform::Scheduler> ownScheduler_;

    QVBoxLayout* layout_;
    InspectorTabPicker* picker_;
    QPointer<ContentUnavailableView> placeholder_;
    QPointer<QScrollArea> scroll_;
    QPointer<NodeMetadataSection> details_;
    QPointer<DivoZoruzivPanel> advisor_;
    std::function<void(std::function<void(bool)>)> confirmClearChats_;
    // What the content was built for: a node, and which tab.
    std::optional<InspectorTab> builtTab_;
    bool builtForNode_ = false;
};

}  // namespace brackwyn
