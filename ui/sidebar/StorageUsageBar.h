#pragma once

// The storage card's bar: a track for the volume's whole capacity and one
// segment per file kind filling the used share in proportion to the bytes
// the scan found of each kind, with a caption under it naming the largest
// kind or the hovered one. Hovering a segment sets the card's hovered kind;
// a kind hovered anywhere dims the other segments and raises its own.
//
// Everything the bar shows comes from the pure functions below; the widget
// paints their result. The hover test uses the segments' rectangles as
// drawn, each half-open on the right, so a point on a boundary belongs to
// one segment only. The entrance (the filled part growing from the leading
// edge) and the hover springs run on the scheduler's clock.

#include "model/FileKind.h"
#include "model/Volume.h"
#include "ui/sidebar/SidebarMotion.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brackwyn {

class StorageUsageBar : public QWidget {
    Q_OBJECT
public:
    using Breakdown = std::map<FileKind, std::int64_t>;

    struct Segment {
        FileKind kind;
        double fraction;
        friend bool operator==(const Segment&, const Segment&) = default;
    };
    struct Widths {
        std::vector<double> widths;
        double gap = 0;
        friend bool operator==(const Widths&, const Widths&) = default;
    };

    static constexpr double barHeight = 12;
    static constexpr double maximumGap = 2;
    static constexpr double captionSpacing = 7;

    static std::vector<Segment> segments(const std::optional<Volume>& volume, const Breakdown& breakdown);
    static Widths segmentWidths(const std::vector<double>& fractions, double width, double progress);
    static std::string caption(const Breakdown& breakdown, std::optional<FileKind> hoveredKind);
    static std::string accessibilitySummary(const Breakdown& breakdown);

    // `scheduler` may be null: Qt timers on the system clock.
    explicit StorageUsageBar(platform::Scheduler* scheduler = nullptr, QWidget* parent = nullptr);

    void setInputs(std::optional<Volume> volume, Breakdown breakdown);
    // The card's hovered kind (the binding's read side).
    void setHoveredKind(std::optional<FileKind> kind);
    std::optional<FileKind> hoveredKind() const { return hoveredKind_; }
    // The binding's write side: the bar's own hover asks the card.
    void setOnHoveredKindChange(std::function<void(std::optional<FileKind>)> change);

    // --- what is drawn now ---------------------------------------------------
    double progress() const;
    // The segment's rectangle before its hover scale, absent when it has
    // none.
    std::optional<QRectF> segmentRect(FileKind kind) const;
    double segmentOpacity(FileKind kind) const;
    double segmentScale(FileKind kind) const;
    QString captionText() const { return caption_; }
    double captionOpacity() const;
    // The kind whose hit rectangle holds `x` (half-open on the right).
    std::optional<FileKind> kindAt(double x) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Layout {
        std::vector<Segment> segments;
        std::vector<QRectF> rects;
    };
    Layout layout() const;
    void hover(std::optional<FileKind> kind);
    void updateAccessibility();
    bool isMoving() const;

    std::optional<Volume> volume_;
    Breakdown breakdown_;
    std::optional<FileKind> hoveredKind_;
    std::optional<FileKind> pointerKind_;
    std::function<void(std::optional<FileKind>)> onHoveredKindChange_;
    QString caption_;
    FrameTicker ticker_;
    SpringValue progress_;
    SpringValue usedFraction_;
    std::array<SpringValue, 6> opacity_;
    std::array<SpringValue, 6> scale_;
    SpringValue captionOpacity_{1};
    bool appeared_ = false;
};

}  // namespace brackwyn
