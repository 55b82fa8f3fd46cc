/*
 * Shows what the staged items come to and offers the two ways on from there, reviewing them or
 * clearing the list. Three model signals lead to one refresh, which reads the model afresh and
 * sets the figure, the sentence on kept files, the bar and the buttons' states. Clicks go the
 * other way: to the host's callback, or to the model, whose signals bring the panel up to date.
 * The bar keeps the bytes per kind and works out its rectangles at each paint. Apart from that,
 * the column is fitted to the panel's height on every resize and whenever the sentence on kept
 * files comes or goes.
 */
#include "ui/collector/CollectorSummaryPanel.h"

#include "config/Formatting.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/kit/Shortcuts.h"
#include "platform/Saturating.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace brackwyn {

namespace StagedComposition {

// Each kind starts where the full shares before it end, so the 1.5-pixel gaps do not add up. With
// a width of 200, a total of 100 and kinds of 50 and 30 bytes, the rectangles are 98.5 wide at x =
// 0 and 58.5 wide at x = 100. A share below 1.5 pixels gives a rectangle of zero width, which
// still stands in the result.
std::vector<Segment> segments(const std::map<FileKind, std::int64_t>& breakdown, std::int64_t total, double width,
                              double height)
{
    std::vector<Segment> found;
    // A total of 0 would divide by zero, so it counts as 1.
    const double denominator = static_cast<double>(std::max<std::int64_t>(total, 1));
    double x = 0;
    for (const FileKind kind : allFileKinds) {
        const auto it = breakdown.find(kind);
        if (it == breakdown.end() || it->second <= 0) continue;
        const double share = width * static_cast<double>(it->second) / denominator;
        found.push_back({kind, QRectF(x, 0, std::max(share - 1.5, 0.0), height)});
        x += share;
    }
    return found;
}

QString subtitle(std::int64_t count)
{
    return QStringLiteral("reclaimable from ") + QString::number(count) +
           (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

}  // namespace StagedComposition

StagedCompositionBar::StagedCompositionBar(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(6);
    setAttribute(Qt::WA_TranslucentBackground);
}

// The rectangles are not worked out here: paintEvent does that from the width it finds, so a
// resize needs no new call.
void StagedCompositionBar::setBreakdown(std::map<FileKind, std::int64_t> breakdown, std::int64_t total)
{
    breakdown_ = std::move(breakdown);
    total_ = std::max<std::int64_t>(total, 1);
    update();
}

void StagedCompositionBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, 0, width(), height());
    // The corner radius is half the height, which gives a bar 6 pixels high fully round ends. The
    // segments are plain rectangles and get their round outer corners from this clip.
    QPainterPath clip;
    clip.addRoundedRect(track, height() * 0.5, height() * 0.5);
    painter.fillPath(clip, ThemeColors::withOpacity(QColor(255, 255, 255), 0.06));
    painter.setClipPath(clip);
    for (const auto& segment : StagedComposition::segments(breakdown_, total_, width(), height()))
        painter.fillRect(segment.rect, toQColor(color(segment.kind)));
}

// The model is kept by reference and must outlive the panel. The widgets are made before the
// signals are connected, because refresh() uses them without null checks.
CollectorSummaryPanel::CollectorSummaryPanel(CollectorViewModel& viewModel, std::function<void()> onReviewAndPurge,
                                             QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), onReviewAndPurge_(std::move(onReviewAndPurge))
{
    setObjectName(QStringLiteral("collector.summary"));
    setFixedWidth(panelWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(usual.margin, usual.margin, usual.margin, usual.margin);
    column->setSpacing(usual.spacing);

    // The figure, its subtitle and the sentence on kept files form one item of the column, so
    // fitSpacing() leaves the single pixel between them alone.
    auto* totals = new QVBoxLayout();
    totals->setSpacing(1);
    total_ = plainLabel(QString(), textFont(TextStyle::title, QFont::Bold), ThemeColors::textPrimary(), this);
    subtitle_ = plainLabel(QString(), textFont(TextStyle::callout), ThemeColors::textSecondary(), this);
    totals->addWidget(total_);
    totals->addWidget(subtitle_);
    kept_ = new LineLimitedLabel(3, this);
    kept_->setObjectName(QStringLiteral("collector.keptByLinks"));
    kept_->setFont(textFont(TextStyle::caption));
    setTextColor(kept_, ThemeColors::textSecondary());
    kept_->hide();
    totals->addWidget(kept_);
    column->addLayout(totals);

    bar_ = new StagedCompositionBar(this);
    bar_->setAccessibleName(QString());
    column->addWidget(bar_);

    review_ = new QPushButton(Symbols::icon("checkmark.shield"), withoutMnemonics(QStringLiteral("Review & Purge")), this);
    review_->setObjectName(QStringLiteral("collector.review"));
    review_->setDefault(true);
    review_->setMinimumHeight(usual.buttonHeight);
    // As the default button it already wears the outline focus would give it.
    FocusRing::drawOver(review_, 5);
    connect(review_, &QPushButton::clicked, this, [this] {
        if (onReviewAndPurge_) onReviewAndPurge_();
    });
    // Ctrl+Return anywhere in the window, only while the button is enabled.
    auto* shortcut = new QShortcut(Shortcuts::reviewAndPurge(), this);
    shortcut->setContext(Qt::WindowShortcut);
    // Going through click() gives the shortcut and the mouse the same path to the callback.
    connect(shortcut, &QShortcut::activated, review_, [this] {
        if (review_->isEnabled() && review_->isVisible()) review_->click();
    });
    column->addWidget(review_);

    auto* row = new QHBoxLayout();
    clear_ = new QPushButton(Symbols::icon("xmark.bin"), QStringLiteral("Clear All"), this);
    clear_->setObjectName(QStringLiteral("collector.clearAll"));
    clear_->setToolTip(QStringLiteral("Empty the Collector (nothing on disk is touched)"));
    setTextColor(clear_, ThemeColors::danger());
    connect(clear_, &QPushButton::clicked, this, [this] { viewModel_.clearAll(); });
    row->addWidget(clear_);
    // On one line, shrinking to 80 % of its size; beside the button in a
    // wide font even that is too wide, and the promise is never cut short:
    // it then takes a second line.
    auto* note = new ShrinkingLabel(QStringLiteral("Nothing is removed until you confirm"), textFont(TextStyle::caption),
                                    0.8, this);
    note->setWrapsInsteadOfCutting(true);
    note->setObjectName(QStringLiteral("collector.note"));
    setTextColor(note, ThemeColors::textTertiary());
    note->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(note, 1);
    column->addLayout(row);
    column->addStretch(1);

    // Each signal leads to the same full refresh, so the order in which they arrive does not
    // matter.
    connect(&viewModel_, &CollectorViewModel::stagedItemsChanged, this, &CollectorSummaryPanel::refresh);
    connect(&viewModel_, &CollectorViewModel::stagingProgressChanged, this, &CollectorSummaryPanel::refresh);
    connect(&viewModel_, &CollectorViewModel::freedSpaceChanged, this, &CollectorSummaryPanel::refresh);
    refresh();
}

// refresh() hides the bar by opacity, so the widget's own visibility would not tell. With no
// effect set, the bar is drawn in full.
bool CollectorSummaryPanel::isBarVisible() const
{
    const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(bar_->graphicsEffect());
    return !effect || effect->opacity() > 0;
}

void CollectorSummaryPanel::refresh()
{
    const std::int64_t count = viewModel_.count();
    const std::int64_t sum = viewModel_.totalBytes();
    const bool isEmpty = count == 0;
    total_->setText(QString::fromStdString(ByteFormatter::format(sum)));
    // The digits' roll becomes a short cross-fade.
    if (sum != shownSum_ && shownSum_ >= 0) Motion::fadeIn(total_, 0.2, 0.3);
    // The field starts at -1, which no real sum equals, so the first figure appears without a
    // fade. After that, a change from 0 to 500 fades and a repeated 500 does not.
    shownSum_ = sum;
    subtitle_->setText(StagedComposition::subtitle(count));
    const std::optional<std::string> kept =
        FreedSpace::keptSentence(viewModel_.freedSpace().kept, CollectorViewModel::outsideWords);
    const QString keptText = kept ? displayText(*kept) : QString();
    if (kept_->fullText() != keptText) {
        kept_->setFullText(keptText);
        setPlainToolTip(kept_, keptText);
    }
    // True when the label's state and the text disagree: hidden with a sentence to show, or shown
    // with none. isHidden() is the label's own flag, whereas isVisible() would also be false while
    // the drawer is closed. The spacing is fitted again because a row came or went without any
    // resize.
    if (kept_->isHidden() == !keptText.isEmpty()) {
        kept_->setVisible(!keptText.isEmpty());
        fitSpacing();
    }
    // The bar shows what the staged items are made of, by their sizes.
    std::map<FileKind, std::int64_t> composition = viewModel_.composition();
    // The shares are measured against the sum of the kinds' own bytes, not against the figure
    // above, which hard links can make smaller. Together they thus fill the bar's width.
    std::int64_t staged = 0;
    for (const auto& [kind, bytes] : composition) staged = platform::saturatingAdd(staged, bytes);
    bar_->setBreakdown(std::move(composition), std::max<std::int64_t>(staged, 1));
    // The bar keeps its place while nothing is staged.
    auto* barEffect = qobject_cast<QGraphicsOpacityEffect*>(bar_->graphicsEffect());
    if (!barEffect) {
        barEffect = new QGraphicsOpacityEffect(bar_);
        bar_->setGraphicsEffect(barEffect);
    }
    barEffect->setOpacity(isEmpty ? 0 : 1);
    // This also gates Ctrl+Return, whose handler checks the button's state.
    review_->setEnabled(!isEmpty);
    // Unlike the review button, this one is also off while staging is under way.
    clear_->setEnabled(!isEmpty && !viewModel_.isStaging());
}

void CollectorSummaryPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitSpacing();
}

// Relies on the constructor having installed a QVBoxLayout and made the review button.
void CollectorSummaryPanel::setTightness(Tightness tightness)
{
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->setSpacing(tightness.spacing);
    column->setContentsMargins(tightness.margin, tightness.margin, tightness.margin, tightness.margin);
    review_->setMinimumHeight(tightness.buttonHeight);
}

void CollectorSummaryPanel::fitSpacing()
{
    // A drawer at its smallest heights is shorter than the column at its
    // usual spacing: the gaps close up first, then the margins, then the
    // button gives up its extra height, so that Clear All and the note stay
    // inside the drawer rather than cut at its bottom edge.
    const auto fits = [this] { return layout()->minimumSize().height() <= height(); };
    // Each fit starts from the loosest setting, so a drawer that has grown gets its usual spacing
    // back.
    Tightness tightness = usual;
    setTightness(tightness);
    while (!fits() && tightness.spacing > tightest.spacing) {
        --tightness.spacing;
        setTightness(tightness);
    }
    // One step frees two pixels, one at the top and one at the bottom. With four rows showing, the
    // three gaps give up to 24 pixels, the margins 16 and the button 6.
    while (!fits() && tightness.margin > tightest.margin) {
        --tightness.margin;
        setTightness(tightness);
    }
    while (!fits() && tightness.buttonHeight > tightest.buttonHeight) {
        --tightness.buttonHeight;
        setTightness(tightness);
    }
}

// Worked out without changing the live layout, so the answer does not depend on how tight the
// column is now.
int CollectorSummaryPanel::leastHeight() const
{
    // Every row at its least, with the tightest gaps (none beside the
    // stretch at the end) and margins.
    const auto* column = static_cast<const QVBoxLayout*>(layout());
    int rows = 0;
    int height = 2 * tightest.margin;
    for (int i = 0; i < column->count(); ++i) {
        QLayoutItem* item = column->itemAt(i);
        // Hidden widgets and the closing stretch count as empty and take neither height nor a gap.
        if (item->isEmpty()) continue;
        // The button's present minimum may still be the usual 30, so its tightest height is used
        // instead, or what its content needs if that is more.
        const int least = item->widget() == review_
                              ? std::max(tightest.buttonHeight, review_->minimumSizeHint().height())
                              : item->minimumSize().height();
        height += least;
        ++rows;
    }
    return height + std::max(rows - 1, 0) * tightest.spacing;
}

void CollectorSummaryPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ThemeColors::withOpacity(QColor(255, 255, 255), 0.03));
    // A line one pixel wide down the left edge sets the panel off from what lies beside it.
    painter.fillRect(QRect(0, 0, 1, height()), ThemeColors::withOpacity(QColor(255, 255, 255), 0.08));
}

}  // namespace brackwyn

#include "moc_CollectorSummaryPanel.cpp"
