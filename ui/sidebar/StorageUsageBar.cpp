/*
 * Draws how full a volume is as a bar divided by file kind, with a caption under it, and reports
 * the kind under the pointer. The breakdown gives each kind its share, the volume's used fraction
 * scales the shares, and segmentWidths() turns them into pixels; painting and hit testing both
 * take the result from layout(). Hovering is a round trip: hover() reports through the callback,
 * and the look changes in setHoveredKind(). Animated values are read at ticker_.now(), and
 * isMoving() tells the ticker whether one is still under way, so a new animated value has to be
 * added there too.
 */
#include "ui/sidebar/StorageUsageBar.h"

#include "config/Formatting.h"
#include "platform/Saturating.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace brackwyn {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The enum's value is the index into opacity_ and scale_, so both arrays need an element for every
// kind in allFileKinds.
std::size_t slot(FileKind kind) { return static_cast<std::size_t>(kind); }

std::int64_t scannedTotal(const StorageUsageBar::Breakdown& breakdown)
{
    std::int64_t total = 0;
    // A sum past the 64-bit limit stays at the limit; wrapped to a negative total, it would make
    // segmentsFor() return no segments.
    for (const auto& [kind, bytes] : breakdown) total = platform::saturatingAdd(total, bytes);
    return total;
}

double usedFraction(const std::optional<Volume>& volume)
{
    if (!volume || volume->totalCapacity < 1) return 0;
    // The same fullness as the badge's, so the bar and the percentage agree.
    const double u = volume->usedFraction();
    // The finite test keeps a NaN out, which std::min would not reliably do and which would spread
    // into every width.
    if (!std::isfinite(u) || u <= 0) return 0;
    return std::min(u, 1.0);
}

// Splits the used fraction `u` among the kinds by their share of the scanned bytes, not of the
// capacity. With 30 and 10 bytes and `u` at 0.5 the fractions are 0.375 and 0.125, so the segments
// together fill the used half even where the scan found less than the volume holds.
std::vector<StorageUsageBar::Segment> segmentsFor(const StorageUsageBar::Breakdown& breakdown, double u)
{
    std::vector<StorageUsageBar::Segment> result;
    const std::int64_t total = scannedTotal(breakdown);
    if (total < 1) return result;
    for (const FileKind kind : allFileKinds) {
        const auto found = breakdown.find(kind);
        // A kind without bytes gets no segment, so it takes up no gap in the bar either.
        if (found == breakdown.end() || found->second <= 0) continue;
        result.push_back({kind, static_cast<double>(found->second) / static_cast<double>(total) * u});
    }
    return result;
}

QFont captionFont()
{
    QFont font = textFont(TextStyle::callout);
    return font;
}

}  // namespace

std::vector<StorageUsageBar::Segment> StorageUsageBar::segments(const std::optional<Volume>& volume,
                                                                const Breakdown& breakdown)
{
    return segmentsFor(breakdown, usedFraction(volume));
}

// Shares out the filled pixels, gaps included. For fractions 0.3 and 0.1 at width 200 and progress
// 1, 80 pixels are filled; the gap takes at most 20 of them and the rest is split 3 to 1.
StorageUsageBar::Widths StorageUsageBar::segmentWidths(const std::vector<double>& fractions, double width,
                                                       double progress)
{
    Widths result;
    const std::size_t n = fractions.size();
    if (n == 0) return result;
    double s = 0;
    for (const double f : fractions) s += f;
    // Written as negated comparisons so that a NaN width or sum also ends here. Each fraction
    // still gets a width, because layout() pairs widths with segments by index.
    if (!(width > 0) || !(s > 0) || !std::isfinite(s)) {
        result.widths.assign(n, 0);
        return result;
    }
    // The clamp holds the bar inside its track if the progress spring swings past 1, and a sum
    // above 1 fills the width and no more.
    const double filled = width * std::clamp(progress, 0.0, 1.0) * std::min(s, 1.0);
    const double gaps = static_cast<double>(n - 1);
    // Gaps together take at most a quarter of the filled part, so they shrink with it while the
    // bar is short or still growing.
    result.gap = n == 1 ? 0 : std::min(filled * 0.25 / gaps, maximumGap);
    const double spread = std::max(filled - result.gap * gaps, 0.0);
    for (const double f : fractions) result.widths.push_back(spread * f / s);
    return result;
}

std::string StorageUsageBar::caption(const Breakdown& breakdown, std::optional<FileKind> hoveredKind)
{
    // A hovered kind that the breakdown lacks falls through to the general captions below.
    if (hoveredKind)
        if (const auto found = breakdown.find(*hoveredKind); found != breakdown.end())
            return std::string(title(*hoveredKind)) + " \u00B7 " + ByteFormatter::format(found->second);
    if (breakdown.empty()) return "No scan data yet";
    // The first of the largest in kind order.
    std::optional<std::pair<FileKind, std::int64_t>> largest;
    for (const FileKind kind : allFileKinds)
        if (const auto found = breakdown.find(kind); found != breakdown.end())
            if (!largest || found->second > largest->second) largest = {kind, found->second};
    // Reading `largest` relies on allFileKinds naming every kind a breakdown can hold; a non-empty
    // map then always sets it.
    return "Most space: " + std::string(title(largest->first)) + " \u00B7 " + ByteFormatter::format(largest->second);
}

std::string StorageUsageBar::accessibilitySummary(const Breakdown& breakdown)
{
    std::string summary;
    for (const FileKind kind : allFileKinds) {
        const auto found = breakdown.find(kind);
        if (found == breakdown.end()) continue;
        if (!summary.empty()) summary += ", ";
        summary += std::string(title(kind)) + " " + ByteFormatter::format(found->second);
    }
    return summary;
}

StorageUsageBar::StorageUsageBar(platform::Scheduler* scheduler, QWidget* parent)
    : QWidget(parent), ticker_(scheduler, this, [this] { return isMoving(); })
{
    setObjectName(QStringLiteral("sidebar.usageBar"));
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Disk usage by file type"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (SpringValue& value : opacity_) value.jump(1);
    for (SpringValue& value : scale_) value.jump(1);
    caption_ = qs(caption(breakdown_, hoveredKind_));
    updateAccessibility();
}

void StorageUsageBar::setInputs(std::optional<Volume> volume, Breakdown breakdown)
{
    // Taken before volume_ is replaced, since the comparison below needs the old fraction.
    const double oldUsed = usedFraction(volume_);
    volume_ = std::move(volume);
    breakdown_ = std::move(breakdown);
    const double used = usedFraction(volume_);
    if (used != oldUsed) {
        // Before the first show the value is set at once, so the entrance in showEvent() is not
        // mixed with a second movement.
        if (appeared_)
            usedFraction_.springTo(used, 0.5, 1.0, ticker_.now());
        else
            usedFraction_.jump(used);
    }
    caption_ = qs(caption(breakdown_, hoveredKind_));
    updateAccessibility();
    ticker_.kick();
}

void StorageUsageBar::setHoveredKind(std::optional<FileKind> kind)
{
    // Besides saving work, this keeps a repeated call from restarting the springs. The method does
    // not call the callback, so a host can hand the reported kind straight back without a loop.
    if (kind == hoveredKind_) return;
    hoveredKind_ = kind;
    const auto now = ticker_.now();
    for (const FileKind k : allFileKinds) {
        // With no kind hovered all return to full opacity and normal height; otherwise the others
        // dim to 0.35 and the hovered one grows to 1.45 times its height.
        opacity_[slot(k)].springTo(!kind || *kind == k ? 1.0 : 0.35, 0.35, 0.7, now);
        scale_[slot(k)].springTo(kind && *kind == k ? 1.45 : 1.0, 0.35, 0.7, now);
    }
    const QString text = qs(caption(breakdown_, hoveredKind_));
    if (text != caption_) {
        caption_ = text;
        // The new caption fades in, Reduce Motion or not.
        captionOpacity_.jump(0);
        captionOpacity_.easeTo(1, 0.15, now);
    }
    ticker_.kick();
}

void StorageUsageBar::setOnHoveredKindChange(std::function<void(std::optional<FileKind>)> change)
{
    onHoveredKindChange_ = std::move(change);
}

double StorageUsageBar::progress() const { return progress_.value(ticker_.now()); }

double StorageUsageBar::captionOpacity() const { return captionOpacity_.value(ticker_.now()); }

double StorageUsageBar::segmentOpacity(FileKind kind) const { return opacity_[slot(kind)].value(ticker_.now()); }

double StorageUsageBar::segmentScale(FileKind kind) const { return scale_[slot(kind)].value(ticker_.now()); }

bool StorageUsageBar::isMoving() const
{
    const auto now = ticker_.now();
    if (progress_.isMoving(now) || usedFraction_.isMoving(now) || captionOpacity_.isMoving(now)) return true;
    for (std::size_t i = 0; i < opacity_.size(); ++i)
        if (opacity_[i].isMoving(now) || scale_[i].isMoving(now)) return true;
    return false;
}

// Uses the animated used fraction and progress, so the rectangles are those of this moment, and a
// pointer test during the entrance matches what is drawn. The hover scale is left out;
// paintEvent() applies it to the height alone.
StorageUsageBar::Layout StorageUsageBar::layout() const
{
    Layout result;
    result.segments = segmentsFor(breakdown_, usedFraction_.value(ticker_.now()));
    std::vector<double> fractions;
    for (const Segment& segment : result.segments) fractions.push_back(segment.fraction);
    const Widths widths = segmentWidths(fractions, width(), progress());
    double x = 0;
    for (const double w : widths.widths) {
        result.rects.emplace_back(x, 0, w, barHeight);
        x += w + widths.gap;
    }
    return result;
}

std::optional<QRectF> StorageUsageBar::segmentRect(FileKind kind) const
{
    const Layout l = layout();
    for (std::size_t i = 0; i < l.segments.size(); ++i)
        if (l.segments[i].kind == kind) return l.rects[i];
    return std::nullopt;
}

std::optional<FileKind> StorageUsageBar::kindAt(double x) const
{
    const Layout l = layout();
    // The right edge is excluded, so touching segments never both match; a point in a gap or past
    // the filled part gives no kind.
    for (std::size_t i = 0; i < l.segments.size(); ++i)
        if (x >= l.rects[i].left() && x < l.rects[i].right()) return l.segments[i].kind;
    return std::nullopt;
}

QSize StorageUsageBar::sizeHint() const
{
    return {200, static_cast<int>(barHeight + captionSpacing) + QFontMetrics(captionFont()).height()};
}

QSize StorageUsageBar::minimumSizeHint() const { return {0, sizeHint().height()}; }

void StorageUsageBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The widget can be hidden and shown again; the entrance runs for the first show only.
    if (appeared_) return;
    appeared_ = true;
    // The filled part grows from the leading edge.
    progress_.springTo(1, 0.9, 0.82, ticker_.now(), 0.15);
    ticker_.kick();
}

void StorageUsageBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The track.
    QPainterPath track;
    track.addRoundedRect(QRectF(0, 0, width(), barHeight), barHeight / 2, barHeight / 2);
    painter.fillPath(track, ThemeColors::withOpacity(QColor(Qt::white), 0.08));
    // The segments.
    const Layout l = layout();
    for (std::size_t i = 0; i < l.segments.size(); ++i) {
        const FileKind kind = l.segments[i].kind;
        QRectF r = l.rects[i];
        if (r.width() <= 0) continue;
        const double scale = segmentScale(kind);
        const double h = barHeight * scale;
        // Grows the segment about the bar's middle line and leaves its left edge and width alone,
        // so neighbours do not shift on hover.
        r = QRectF(r.left(), barHeight / 2 - h / 2, r.width(), h);
        QPainterPath path;
        // The horizontal radius is at most half the width, so a sliver keeps a rounded shape.
        path.addRoundedRect(r, std::min(3.0, r.width() / 2), 3);
        painter.setOpacity(segmentOpacity(kind));
        painter.fillPath(path, ThemeColors::standardGradient(r, toQColor(color(kind))));
    }
    // Replaces the opacity left by the last segment, which would otherwise dim the caption.
    painter.setOpacity(captionOpacity());
    painter.setFont(captionFont());
    painter.setPen(ThemeColors::textSecondary());
    const QRectF captionRect(0, barHeight + captionSpacing, width(), height() - barHeight - captionSpacing);
    painter.drawText(captionRect, Qt::AlignLeft | Qt::AlignTop,
                     QFontMetrics(captionFont()).elidedText(caption_, Qt::ElideRight, width()));
}

// pointerKind_ is what the pointer is on, hoveredKind_ what the host last set. Going from one
// segment to another reports none and then the new kind; if the host has meanwhile set a different
// kind, leaving the segment does not clear it.
void StorageUsageBar::hover(std::optional<FileKind> kind)
{
    if (kind == pointerKind_) return;
    // Leaving clears only a kind that is still the hovered one; entering
    // then sets the new one.
    if (pointerKind_ && hoveredKind_ == pointerKind_ && onHoveredKindChange_) onHoveredKindChange_(std::nullopt);
    pointerKind_ = kind;
    if (kind && onHoveredKindChange_) onHoveredKindChange_(kind);
}

void StorageUsageBar::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    // The caption belongs to the widget too, so the height is checked: moving down onto the text
    // counts as leaving the segment.
    hover(at.y() >= 0 && at.y() < barHeight ? kindAt(at.x()) : std::nullopt);
    QWidget::mouseMoveEvent(event);
}

void StorageUsageBar::leaveEvent(QEvent* event)
{
    hover(std::nullopt);
    QWidget::leaveEvent(event);
}

void StorageUsageBar::updateAccessibility()
{
    Accessibility::setValue(this, QAccessible::Indicator, qs(accessibilitySummary(breakdown_)));
}

}  // namespace brackwyn

#include "moc_StorageUsageBar.cpp"
