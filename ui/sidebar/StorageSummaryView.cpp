/*
 * Draws the storage card and works out its wording: the used figure, the fullness badge, the
 * disks' rows, the space note with its Free Up button, the usage bar and a toggle per file kind.
 * The parts are made once by build(), which has to run before refresh() because refresh() uses
 * their pointers without checking them; the disks' rows alone are made again when their content
 * changes. Data comes in whole through setInputs() and refresh() passes it to the parts, while
 * clicks go out through the callbacks held in the same inputs. A hover over the bar or a toggle
 * goes through setHoveredKind(), which marks the kind in both. Where a row has several layouts,
 * all of them are filled on a refresh, so whichever one the width selects already shows current
 * values. The low form moves the badge to the header, and lowPaneSaving() and kindsHeight() tell
 * the owner what height the compact forms give back.
 */
#include "ui/sidebar/StorageSummaryView.h"

#include "config/Formatting.h"
#include "platform/PlatformWords.h"
#include "platform/Saturating.h"
#include "ui/kit/AdaptiveChoice.h"
#include "ui/kit/CircleIconButton.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/review/HighlightViews.h"
#include "ui/sidebar/StorageUsageBar.h"

#include <QEvent>
#include <QGridLayout>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brackwyn {

namespace {

QFont tabular(QFont font)
{
    return font;
}

// Measuring in sizeHint() and drawing in paintEvent() both start from this font, so a change here
// alters the size and the picture together. The style hint guides Qt's choice of a substitute when
// the family is not found.
QFont heroFont()
{
    QFont font = tabular(textFont(TextStyle::largeTitle, QFont::Bold));
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// The parent must not be null: its pixel ratio is read to render the pixmap. The picture is made
// once, in the given colour, and does not follow later changes of either.
QLabel* summarySymbol(std::string_view symbol, int size, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(Symbols::pixmap(symbol, size, color, parent->devicePixelRatioF()));
    return label;
}

constexpr double kEntranceResponse = 0.35;
constexpr double kEntranceDamping = 1.0;
// How many pixels below its place a kind's row begins its entrance. rowOffset() takes it down to 0
// as the entrance value goes from 0 to 1, so at 0.5 the row sits 3 pixels low.
constexpr double kRowRise = 6;

}  // namespace

// --- the used figure ------------------------------------------------------------------------

StorageHeroFigure::StorageHeroFigure(platform::Scheduler* scheduler, QWidget* parent)
    : QWidget(parent), ticker_(scheduler, this, [this] { return fade_.isMoving(ticker_.now()); })
{
    setObjectName(QStringLiteral("sidebar.usedFigure"));
}

std::string StorageHeroFigure::detailLine(const Volume& volume)
{
    // Over several disks only the used space adds up: their free space
    // is each disk's own, on the rows below.
    if (volume.disks.size() > 1) return "on " + std::to_string(volume.disks.size()) + " disks";
    // A volume that lists one disk or none ends up here; the disk count takes over from two
    // upwards.
    return "of " + ByteFormatter::format(volume.totalCapacity) + " \u00B7 " +
           ByteFormatter::format(volume.availableCapacity) + " free";
}

// The spoken form of both lines as one phrase. Over three disks it borrows the detail line and
// ends in "used on 3 disks"; for a single disk it gives used and total and leaves the free space
// out.
std::string StorageHeroFigure::accessibilityLabel(const Volume& volume)
{
    if (volume.disks.size() > 1) return ByteFormatter::format(volume.usedCapacity) + " used " + detailLine(volume);
    return ByteFormatter::format(volume.usedCapacity) + " used of " + ByteFormatter::format(volume.totalCapacity);
}

void StorageHeroFigure::setVolume(const Volume& volume)
{
    // Stored whole even when the used bytes are unchanged, because the detail line is built from
    // the volume's other figures and can change on its own.
    volume_ = volume;
    setAccessibleName(displayText(accessibilityLabel(volume)));
    if (volume.usedCapacity != displayedBytes_) {
        // The figure changes once; the new digits come in with a short
        // cross-fade instead of rolling.
        displayedBytes_ = volume.usedCapacity;
        // Back to 0 first, so that a new figure fades in from nothing even when the fade of the
        // previous one is still running.
        fade_.jump(0);
        fade_.easeTo(1, 0.2, ticker_.now());
    }
    // The size hint is measured from the text, so new digits can change the width and with it
    // whether the figure still fits beside the badge.
    updateGeometry();
    ticker_.kick();
}

QString StorageHeroFigure::usedText() const { return displayText(ByteFormatter::format(displayedBytes_)); }

QString StorageHeroFigure::detailText() const { return displayText(detailLine(volume_)); }

double StorageHeroFigure::figureOpacity() const { return fade_.value(ticker_.now()); }

// The wider of the two lines sets the width. The 6 between the figure and "used" and the 3 between
// the lines appear again in paintEvent(), and both places have to change together or the text no
// longer matches the space asked for.
QSize StorageHeroFigure::sizeHint() const
{
    const QFontMetrics big(heroFont());
    const QFontMetrics used(textFont(TextStyle::title3));
    const QFontMetrics detail(tabular(textFont(TextStyle::body)));
    const int first = big.horizontalAdvance(usedText()) + 6 + used.horizontalAdvance(QStringLiteral("used"));
    const int second = detail.horizontalAdvance(detailText());
    return {std::max(first, second), big.height() + 3 + detail.height()};
}

// The width may fall to 70 % of the ideal, the same limit at which paintEvent() stops shrinking
// the figure: an ideal of 200 allows 140. The height is not reduced, so a narrow card keeps its
// line positions inside the widget.
QSize StorageHeroFigure::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    return {static_cast<int>(hint.width() * 0.7), hint.height()};
}

void StorageHeroFigure::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QSize ideal = sizeHint();
    // Short of width, the lines shrink (the figure to 70 %, the detail to
    // 80 %) before anything is cut.
    const double scale = ideal.width() > 0 ? std::min(1.0, static_cast<double>(width()) / ideal.width()) : 1.0;
    // The two lines stop shrinking at different limits. With an ideal width of 200 and 150
    // available the scale is 0.75: the figure is drawn at 0.75, the detail at its own limit of
    // 0.8. At 100 the scale is 0.5, the figure stays at 0.7 and what does not fit is elided.
    QFont big = heroFont();
    // The kit's fonts are sized in pixels or in points: scale the one set
    // (a pixel-sized font reads -1 points, which Qt refuses with a warning
    // on every paint).
    if (big.pointSizeF() > 0) big.setPointSizeF(big.pointSizeF() * std::max(scale, 0.7));
    // At a scale of 0.75 a 28 pixel font becomes 21 pixels. The lower bound of 1 keeps the size
    // valid, since Qt refuses a pixel size of 0.
    if (big.pixelSize() > 0) big.setPixelSize(std::max(1, static_cast<int>(std::lround(big.pixelSize() * std::max(scale, 0.7)))));
    QFont used = textFont(TextStyle::title3);
    QFont detail = tabular(textFont(TextStyle::body));
    if (detail.pixelSize() > 0)
        detail.setPixelSize(std::max(1, static_cast<int>(std::lround(detail.pixelSize() * std::max(scale, 0.8)))));
    const QFontMetrics bigMetrics(big);
    const QFontMetrics detailMetrics(detail);
    // Taken from the shrunken font and used for the figure and the word after it, so that both
    // stand on one line at any scale.
    const int baseline = bigMetrics.ascent();
    painter.setFont(big);
    // Applies to the figure alone; the opacity goes back to 1 before the word "used" and the
    // detail are drawn, so these stay steady while new digits fade in.
    painter.setOpacity(figureOpacity());
    painter.setPen(ThemeColors::textPrimary());
    const QString figure = bigMetrics.elidedText(usedText(), Qt::ElideRight, width());
    painter.drawText(0, baseline, figure);
    painter.setOpacity(1);
    painter.setFont(used);
    painter.setPen(ThemeColors::textSecondary());
    // Placed by the width of the figure as elided, so the word follows what is really drawn rather
    // than the full text.
    painter.drawText(bigMetrics.horizontalAdvance(figure) + 6, baseline, QStringLiteral("used"));
    painter.setFont(detail);
    painter.drawText(0, bigMetrics.height() + 3 + detailMetrics.ascent(),
                     detailMetrics.elidedText(detailText(), Qt::ElideRight, width()));
}

// --- the fullness badge ------------------------------------------------------------------

StorageFullnessBadge::Level StorageFullnessBadge::level(double f)
{
    // Tested from the highest bound down, with the bounds included: 0.9 is red, 0.89 orange, 0.8
    // still orange and 0.79 has plenty of space. Testing 0.8 first would hide the red level.
    if (f >= 0.9) return {"exclamationmark.triangle.fill", ThemeColors::red(), QStringLiteral("Your disk is almost full")};
    if (f >= 0.8)
        return {"exclamationmark.circle.fill", ThemeColors::orange(), QStringLiteral("Your disk is getting full")};
    return {"checkmark.circle.fill", ThemeColors::success(), QStringLiteral("Plenty of space left")};
}

// Uses the percentage wording of the kinds' rows, so that the card writes its percentages in one
// way. The level is chosen from the fraction itself, not from this text.
QString StorageFullnessBadge::text(double fraction)
{
    return FileKindToggle::percentText(fraction) + QStringLiteral(" full");
}

StorageFullnessBadge::StorageFullnessBadge(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sidebar.fullness"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Gives the badge its tooltip and accessible name before any volume is known.
    setFraction(0);
}

void StorageFullnessBadge::setFraction(double fraction)
{
    fraction_ = fraction;
    const Level l = level(fraction);
    setPlainToolTip(this, l.tooltip);
    setAccessibleName(text(fraction));
    // A step from 9 to 10 percent adds a digit and widens the badge, so the layout must measure
    // again. The repaint is asked for separately, because a colour can change while the size
    // stays.
    updateGeometry();
    update();
}

QSize StorageFullnessBadge::sizeHint() const
{
    const QFontMetrics metrics(tabular(textFont(TextStyle::callout, QFont::Medium)));
    // From the left: 8 margin, 14 symbol, 4 gap, the text, 8 margin. paintEvent() starts the text
    // at the same 26 and takes the same 8 off the right, so the two have to be changed together.
    return {8 + 14 + 4 + metrics.horizontalAdvance(text(fraction_)) + 8, metrics.height() + 6};
}

void StorageFullnessBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Level l = level(fraction_);
    const QRectF r = rect();
    QPainterPath capsule;
    // A radius of half the height makes the ends half circles, whatever height the font gives the
    // badge.
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    painter.fillPath(capsule, ThemeColors::withOpacity(l.color, 0.12));
    painter.drawPixmap(QPointF(8, (height() - 14) / 2.0), Symbols::pixmap(l.symbol, 14, l.color, devicePixelRatioF()));
    painter.setFont(tabular(textFont(TextStyle::callout, QFont::Medium)));
    painter.setPen(ThemeColors::textSecondary());
    painter.drawText(QRectF(8 + 14 + 4, 0, width() - 26 - 8, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text(fraction_));
}

// --- the Free Up button ------------------------------------------------------------------

QString FreeUpButton::title(const Values& v)
{
    // A prepared review comes before the amount: with bytes known and the review ready the button
    // still says "Review Ready". An amount below 1, zero and negative included, gives the wording
    // without a number. The tooltip and the accessible name choose in the same way.
    if (v.isReady) return QStringLiteral("Review Ready");
    if (v.bytes >= 1) return QStringLiteral("Free Up ") + displayText(ByteFormatter::format(v.bytes));
    return QStringLiteral("Free Up Space");
}

std::string_view FreeUpButton::symbol(const Values& v) { return v.isReady ? "checkmark.circle" : "trash"; }

QString FreeUpButton::tooltip(const Values& v)
{
    if (v.isReady) return QStringLiteral("Open the prepared Free Up review");
    if (v.bytes >= 1)
        return displayText(ByteFormatter::format(v.bytes)) +
               QStringLiteral(" of caches and build files come back by themselves. Review them, then move them to the "
                              "Trash or delete them.");
    return QStringLiteral("See what's safe to delete and free up space");
}

QString FreeUpButton::accessibilityLabel(const Values& v)
{
    if (v.isReady) return QStringLiteral("Free Up review ready. Open review");
    if (v.bytes < 1) return QStringLiteral("Free Up Space");
    return QStringLiteral("Free Up ") + displayText(ByteFormatter::format(v.bytes));
}

FreeUpButton::FreeUpButton(platform::Scheduler* scheduler, QWidget* parent)
    : QAbstractButton(parent), ticker_(scheduler, this, [this] { return hover_.isMoving(ticker_.now()); })
{
    setObjectName(QStringLiteral("sidebar.freeUp"));
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab; a click acts without leaving a ring behind.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Gives the button its text, tooltip and enabled state before the first inputs arrive.
    setValues({});
}

void FreeUpButton::setValues(Values values)
{
    values_ = values;
    // The base class keeps the text for whoever asks the button for it; paintEvent() and
    // sizeHint() do not read it back but call title() on the stored values.
    setText(title(values_));
    setPlainToolTip(this, tooltip(values_));
    setAccessibleName(accessibilityLabel(values_));
    // Disabled while the review is being prepared, so a second click cannot ask for it again. The
    // click handler in build() tests the same state in the card's inputs.
    setEnabled(!values_.isPreparing);
    updateGeometry();
    update();
}

double FreeUpButton::hoverAmount() const { return hover_.value(ticker_.now()); }

QSize FreeUpButton::sizeHint() const
{
    const QFontMetrics metrics(textFont(11, QFont::DemiBold));
    // From the left: 8 margin, 12 symbol, 5 gap, the title, 8 margin. The text's start of 25 in
    // paintEvent() is the sum of the first three.
    return {8 + 12 + 5 + metrics.horizontalAdvance(title(values_)) + 8, metrics.height() + 6};
}

void FreeUpButton::enterEvent(QEnterEvent* event)
{
    // The hover fade runs also under Reduce Motion.
    hover_.easeTo(1, 0.12, ticker_.now());
    // After the fade has been set going, because the ticker asks hover_ whether anything is still
    // moving.
    ticker_.kick();
    QAbstractButton::enterEvent(event);
}

void FreeUpButton::leaveEvent(QEvent* event)
{
    hover_.easeTo(0, 0.12, ticker_.now());
    ticker_.kick();
    QAbstractButton::leaveEvent(event);
}

void FreeUpButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Hover strengthens the fill and the outline together: halfway through the fade the fill has
    // an opacity of 0.21 and the outline 0.575, between 0.16 and 0.45 at rest and 0.26 and 0.70
    // under the pointer.
    const double h = hoverAmount();
    // Half a pixel in on all sides, so that the outline of width 1 falls inside the widget instead
    // of being cut in half at its edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    painter.fillPath(capsule, ThemeColors::withOpacity(ThemeColors::accent(), 0.16 + 0.10 * h));
    painter.setPen(QPen(ThemeColors::withOpacity(ThemeColors::accent(), 0.45 + 0.25 * h), 1));
    painter.drawPath(capsule);
    const QColor content = ThemeColors::accentLight();
    painter.drawPixmap(QPointF(8, (height() - 12) / 2.0),
                       Symbols::pixmap(symbol(values_), 12, content, devicePixelRatioF()));
    painter.setFont(textFont(11, QFont::DemiBold));
    painter.setPen(content);
    painter.drawText(QRectF(8 + 12 + 5, 0, width() - 25 - 8, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     title(values_));
    if (hasFocus()) FocusRing::paint(painter, QRectF(rect()), height() / 2.0);
}

// --- the card ----------------------------------------------------------------------------

std::int64_t StorageSummaryView::scannedTotal(const Breakdown& breakdown)
{
    std::int64_t total = 0;
    // Stops at the 64-bit limit instead of wrapping round. A wrapped, negative total would make
    // refreshToggles() treat the scan as empty and give all kinds a share of 0.
    for (const auto& [kind, bytes] : breakdown) total = platform::saturatingAdd(total, bytes);
    return total;
}

double StorageSummaryView::fillFraction(const std::optional<Volume>& volume)
{
    // An unknown volume counts as empty here; the badge is hidden in that case, so this 0 is not
    // shown as a real percentage.
    if (!volume) return 0;
    return volume->usedFraction();
}

std::string StorageSummaryView::spaceNote(std::int64_t reservedBytes, std::int64_t datalessCount, bool shortWording)
{
    // Either part may be missing, and the dot stands just between two. With a reserve and 3 files
    // in iCloud the short form ends in "reserved · 3 in iCloud"; with the files alone it is "3 in
    // iCloud". Counts below 1 add nothing, and an empty result makes refresh() hide the note.
    std::string note;
    // The reserve is free space the person can't use, so it is neither in
    // the used figure nor in the free one: said here, the three add up to
    // the size.
    if (reservedBytes >= 1)
        note = shortWording ? ByteFormatter::format(reservedBytes) + " reserved"
                            : ByteFormatter::format(reservedBytes) + " reserved for the administrator";
    if (datalessCount >= 1) {
        if (!note.empty()) note += " \u00B7 ";
        note += std::to_string(datalessCount) + (shortWording ? " in iCloud" : " in iCloud not downloaded");
    }
    return note;
}

QString StorageSummaryView::spaceNoteTooltip(std::int64_t reservedBytes)
{
    // The text explains the reserve, so a note that speaks of iCloud files alone gets no tooltip.
    if (reservedBytes < 1) return {};
    return QStringLiteral("The file system keeps this free space for the administrator, so the system can still work "
                          "when the disk is full. It counts as neither used nor free.");
}

std::vector<StorageSummaryView::DiskRow> StorageSummaryView::diskRows(const std::optional<Volume>& volume)
{
    std::vector<DiskRow> rows;
    // One disk is fully described by the figure and the badge, so rows start at two disks and an
    // empty result hides the list.
    if (!volume || volume->disks.size() < 2) return rows;
    // Two passes put the disk with the home folder first and keep the given order among the rest:
    // A, B with Home, C becomes B, A, C. The pointers lead into the volume passed in, whose list
    // is not changed while they are used.
    std::vector<const VolumeDisk*> order;
    for (const VolumeDisk& disk : volume->disks)
        if (disk.holdsHome) order.push_back(&disk);
    for (const VolumeDisk& disk : volume->disks)
        if (!disk.holdsHome) order.push_back(&disk);
    for (const VolumeDisk* disk : order) {
        const double fraction = disk->usedFraction();
        const std::string free = ByteFormatter::format(disk->availableCapacity) + " free of " +
                                 ByteFormatter::format(disk->totalCapacity);
        // The fraction travels along with the finished text because refreshDisks() picks the row's
        // symbol, colour and tooltip from it.
        rows.push_back({displayText(disk->name), StorageFullnessBadge::text(fraction),
                        displayText(disk->holdsHome ? "Home \u00B7 " + free : free), fraction});
    }
    return rows;
}

std::int64_t StorageSummaryView::shownReserve(const std::optional<Volume>& volume)
{
    // A reserve is one disk's, like its free space: over several disks
    // their rows speak of each, and a sum of reserves says nothing.
    if (!volume || volume->disks.size() > 1) return 0;
    return volume->reservedCapacity;
}

bool StorageSummaryView::showsBadge() const
{
    // Over several disks their own rows carry the percentages, and one badge for the sum could
    // look fine while a single disk is nearly full.
    return inputs_.volume && inputs_.volume->disks.size() < 2;
}

bool StorageSummaryView::showsNoteRow(const Inputs& inputs)
{
    // Without a volume the row stays away even when there is a Free Up action. With one, the
    // action alone is enough to show it, the note then being empty.
    if (!inputs.volume) return false;
    return shownReserve(inputs.volume) > 0 || inputs.datalessCount > 0 || static_cast<bool>(inputs.onFreeUp);
}

QString StorageSummaryView::volumeTitle(const std::optional<Volume>& volume)
{
    // Before a volume is known the header shows the platform's name for the root volume, so the
    // name's place is not left blank.
    if (volume) return displayText(volume->name);
    return displayText(platform::PlatformWords::rootVolumeName);
}

// The ticker asks isMoving() whether to go on and calls placeRows() for its frames. Neither may
// run before build() has made the rows, as placeRows() uses the toggles and slots without a check.
StorageSummaryView::StorageSummaryView(platform::Scheduler* scheduler, QWidget* parent)
    : QWidget(parent),
      scheduler_(scheduler),
      ticker_(scheduler, this, [this] { return isMoving(); }, [this] { placeRows(); })
{
    setObjectName(QStringLiteral("sidebar.storage"));
    build();
    refresh();
}

void StorageSummaryView::build()
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(usualMargin, usualMargin, usualMargin, usualMargin);
    stack->setSpacing(12);

    // 1. The header: the volume and the scan control's slot.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    driveSymbol_ = summarySymbol("internaldrive.fill", 14, ThemeColors::textSecondary(), this);
    nameRow->addWidget(driveSymbol_);
    // One line, shortened at its end where the badge shares the row on a
    // low pane.
    auto* name = new LineLimitedLabel(1, this);
    name->setFont(textFont(TextStyle::headline));
    setTextColor(name, ThemeColors::textSecondary());
    // Kept under a more general type; refresh() casts it back to LineLimitedLabel without a check,
    // so another class of label here would break that cast.
    volumeName_ = name;
    volumeName_->setObjectName(QStringLiteral("sidebar.volumeName"));
    nameRow->addWidget(volumeName_, 1);
    header->addLayout(nameRow, 1);
    // The badge's place on a low pane.
    headerBadge_ = new StorageFullnessBadge(this);
    headerBadge_->hide();
    header->addWidget(headerBadge_, 0, Qt::AlignVCenter);
    header->addSpacing(4);
    scanControl_ = new AdaptiveChoice(this);
    scanControl_->setObjectName(QStringLiteral("sidebar.scanControl"));
    scanControl_->installEventFilter(this);
    header->addWidget(scanControl_);
    stack->addLayout(header);

    // 2.1 The figure row: side by side, else stacked.
    figure_ = new AdaptiveChoice(this);
    figure_->setObjectName(QStringLiteral("sidebar.figureRow"));
    // A widget can have just one parent, so both layouts get a figure and a badge of their own.
    // refresh() finds them by type inside the alternative, which therefore may hold no second
    // figure or badge.
    for (int i = 0; i < 2; ++i) {
        auto* alternative = new QWidget;
        QBoxLayout* box = i == 0 ? static_cast<QBoxLayout*>(new QHBoxLayout(alternative))
                                 : static_cast<QBoxLayout*>(new QVBoxLayout(alternative));
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(8);
        auto* hero = new StorageHeroFigure(scheduler_, alternative);
        auto* badge = new StorageFullnessBadge(alternative);
        box->addWidget(hero);
        if (i == 0) {
            box->addStretch(1);
            box->addWidget(badge, 0, Qt::AlignVCenter);
        } else {
            box->addWidget(badge, 0, Qt::AlignLeft);
        }
        figure_->addAlternative(alternative);
    }
    stack->addWidget(figure_);

    // The disks' own rows, where the volume stands for several.
    diskList_ = new QWidget(this);
    diskList_->setObjectName(QStringLiteral("sidebar.disks"));
    auto* diskRows = new QVBoxLayout(diskList_);
    diskRows->setContentsMargins(0, 0, 0, 0);
    diskRows->setSpacing(6);
    diskList_->hide();
    stack->addWidget(diskList_);

    // 2.2 The note row: long wording beside the button, short wording
    // beside it, short wording over it.
    noteRow_ = new AdaptiveChoice(this);
    noteRow_->setObjectName(QStringLiteral("sidebar.noteRow"));
    for (std::size_t i = 0; i < notes_.size(); ++i) {
        NoteAlternative& n = notes_[i];
        // The first form has the long wording and the other two the short one; the first two lay
        // the note beside the button and the third puts it above.
        n.shortWording = i > 0;
        n.root = new QWidget;
        QBoxLayout* box = i < 2 ? static_cast<QBoxLayout*>(new QHBoxLayout(n.root))
                                : static_cast<QBoxLayout*>(new QVBoxLayout(n.root));
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(6);
        n.note = new QWidget(n.root);
        n.note->setObjectName(QStringLiteral("sidebar.spaceNote"));
        auto* noteBox = new QHBoxLayout(n.note);
        noteBox->setContentsMargins(0, 0, 0, 0);
        noteBox->setSpacing(4);
        noteBox->addWidget(summarySymbol("arrow.uturn.backward.circle", 10, ThemeColors::textSecondary(), n.note));
        n.noteText = plainLabel({}, textFont(11), ThemeColors::textSecondary(), n.note);
        noteBox->addWidget(n.noteText);
        box->addWidget(n.note, 0, Qt::AlignLeft);
        n.button = new FreeUpButton(scheduler_, n.root);
        connect(n.button, &QAbstractButton::clicked, this, [this] {
            // The inputs are read at the click, not when the connection is made, so a new callback
            // takes effect without connecting again. Calling an empty std::function would throw,
            // hence the test.
            if (inputs_.onFreeUp && !inputs_.isPreparingFreeUp) inputs_.onFreeUp();
        });
        box->addWidget(n.button, 0, Qt::AlignLeft);
        // Takes up the spare width, so the note and the button stay together at the left.
        if (i < 2) box->addStretch(1);
        noteRow_->addAlternative(n.root);
    }
    stack->addWidget(noteRow_);

    // 3. The usage bar, sharing the hovered kind, and the button that
    // folds the kinds' rows on a low pane.
    auto* barRow = new QHBoxLayout;
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setSpacing(8);
    bar_ = new StorageUsageBar(scheduler_, this);
    // The hovered kind comes back to the bar through setHoveredKind(), which returns at once for
    // an unchanged kind and so ends the circle.
    bar_->setOnHoveredKindChange([this](std::optional<FileKind> kind) { setHoveredKind(kind); });
    barRow->addWidget(bar_, 1, Qt::AlignVCenter);
    kindsButton_ = new FoldButton(QStringLiteral("File Kinds"), ThemeColors::textSecondary(), this);
    kindsButton_->setObjectName(QStringLiteral("sidebar.kindsButton"));
    connect(kindsButton_, &QAbstractButton::clicked, this, &StorageSummaryView::kindsButtonClicked);
    barRow->addWidget(kindsButton_, 0, Qt::AlignVCenter);
    stack->addLayout(barRow);

    // 4. One toggle per kind, each in a slot of its own height so that its
    // entrance can move it without moving the others.
    rows_ = new QWidget(this);
    auto* rowStack = new QVBoxLayout(rows_);
    rowStack->setContentsMargins(0, 0, 0, 0);
    rowStack->setSpacing(4);
    for (const FileKind kind : allFileKinds) {
        // The kind's enum value, not its place in the list, is the index into the toggles, the
        // slots and the entrance springs. A new kind needs a value inside those arrays.
        const std::size_t i = static_cast<std::size_t>(kind);
        auto* rowSlot = new QWidget(rows_);
        auto* toggle = new FileKindToggle(
            {kind, 0, 0, false, false},
            [this, kind](bool hovered) {
                // Leaving clears the hover just when this kind is still the hovered one. If the
                // pointer moves from row A to row B and B's enter comes before A's leave, the late
                // leave finds B hovered and does not wipe it out.
                if (hovered)
                    setHoveredKind(kind);
                else if (hoveredKind_ == kind)
                    setHoveredKind(std::nullopt);
            },
            [this, kind] {
                if (inputs_.onToggleKind) inputs_.onToggleKind(kind);
            },
            rowSlot);
        auto* effect = new QGraphicsOpacityEffect(toggle);
        // The rows are invisible until the entrance begins at the first show; without this they
        // could appear at full strength for a moment.
        effect->setOpacity(0);
        toggle->setGraphicsEffect(effect);
        // The slot has no layout, because placeRows() positions the toggle by hand. Its height
        // therefore has to be given here, or the row would collapse.
        rowSlot->setMinimumHeight(toggle->sizeHint().height());
        // The row follows its slot when the card is laid out anew.
        rowSlot->installEventFilter(this);
        toggles_[i] = toggle;
        rowSlots_[i] = rowSlot;
        rowStack->addWidget(rowSlot);
    }
    stack->addWidget(rows_);
}

// Replaces both forms of the control. The old holders are deleted together with the controls
// inside them, so pointers to earlier controls are no longer valid after this call. The full form
// is added before the icon-only one, and a null form is left out.
void StorageSummaryView::setScanControl(QWidget* full, QWidget* iconOnly)
{
    while (scanControl_->count() > 0) delete scanControl_->alternative(0);
    // The slot gives its alternative the whole width the header leaves it;
    // each control keeps its own width at the slot's end instead of
    // stretching (the icon-only form is chosen when the slot is narrower
    // than the full one, but still wider than the icon).
    const auto atEnd = [this](QWidget* control) {
        auto* holder = new QWidget(scanControl_);
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        row->addWidget(control, 0, Qt::AlignVCenter);
        scanControl_->addAlternative(holder);
    };
    if (full) atEnd(full);
    if (iconOnly) atEnd(iconOnly);
    // The new forms may have another least width than the old ones, which is the limit used on a
    // low pane.
    fitScanControl();
}

void StorageSummaryView::fitScanControl()
{
    // Beside the badge on a low pane the control takes its icon-only form
    // rather than a share of the volume's name.
    const int most = lowPane_ && scanControl_->count() > 0 ? scanControl_->minimumSizeHint().width() : QWIDGETSIZE_MAX;
    // Runs on the slot's layout requests too, so a width that already stands is left alone instead
    // of stirring the layout again.
    if (scanControl_->maximumWidth() != most) scanControl_->setMaximumWidth(most);
}

void StorageSummaryView::setInputs(Inputs inputs)
{
    // Replaces everything at once, the callbacks included; a field the caller leaves at its
    // default does not keep its earlier value.
    inputs_ = std::move(inputs);
    refresh();
}

QWidget* StorageSummaryView::figureRow() const { return figure_; }

void StorageSummaryView::refresh()
{
    static_cast<LineLimitedLabel*>(volumeName_)->setFullText(volumeTitle(inputs_.volume));
    setPlainToolTip(volumeName_, volumeTitle(inputs_.volume));
    figure_->setVisible(inputs_.volume.has_value());
    const double fraction = fillFraction(inputs_.volume);
    // The layout not in use is filled as well, since a later resize can switch to it without a
    // refresh.
    for (int i = 0; i < figure_->count(); ++i) {
        QWidget* alternative = figure_->alternative(i);
        if (inputs_.volume)
            if (auto* hero = alternative->findChild<StorageHeroFigure*>()) hero->setVolume(*inputs_.volume);
        if (auto* badge = alternative->findChild<StorageFullnessBadge*>()) {
            badge->setFraction(fraction);
            badge->setVisible(!lowPane_ && showsBadge());
        }
    }
    headerBadge_->setFraction(fraction);
    // Together with the test in the loop above, this shows the badge in the figure row or in the
    // header but not in both. Over several disks it is in neither.
    headerBadge_->setVisible(lowPane_ && showsBadge());
    refreshDisks();
    // Points at the figure in the layout chosen at this moment. An index below 0 means that none
    // is chosen yet, and the first layout stands in.
    hero_ = figure_->alternative(std::max(0, figure_->currentIndex()))->findChild<StorageHeroFigure*>();
    badge_ = lowPane_ ? headerBadge_
                      : figure_->alternative(std::max(0, figure_->currentIndex()))->findChild<StorageFullnessBadge*>();

    noteRow_->setVisible(showsNoteRow(inputs_));
    const std::int64_t reserved = shownReserve(inputs_.volume);
    const std::int64_t dataless = std::max<std::int64_t>(inputs_.datalessCount, 0);
    for (NoteAlternative& n : notes_) {
        const std::string note = spaceNote(reserved, dataless, n.shortWording);
        n.noteText->setText(displayText(note));
        n.note->setVisible(!note.empty());
        setPlainToolTip(n.note, spaceNoteTooltip(reserved));
        n.button->setVisible(static_cast<bool>(inputs_.onFreeUp));
        n.button->setValues({inputs_.freeUpBytes, inputs_.isPreparingFreeUp, inputs_.isFreeUpReady});
    }

    bar_->setInputs(inputs_.volume, inputs_.breakdown);
    refreshToggles();
}

void StorageSummaryView::refreshDisks()
{
    std::vector<DiskRow> rows = diskRows(inputs_.volume);
    diskList_->setVisible(!rows.empty());
    // Unchanged rows keep their widgets, so the frequent refreshes during a scan do not tear them
    // down and build them anew.
    if (rows == shownDiskRows_) return;
    shownDiskRows_ = std::move(rows);
    QLayout* list = diskList_->layout();
    // takeAt() takes the item out of the layout without deleting anything, so the widget and the
    // item both have to be deleted here.
    while (QLayoutItem* item = list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const DiskRow& row : shownDiskRows_) {
        const StorageFullnessBadge::Level level = StorageFullnessBadge::level(row.fraction);
        auto* widget = new QWidget(diskList_);
        widget->setObjectName(QStringLiteral("sidebar.disk"));
        auto* grid = new QGridLayout(widget);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(6);
        grid->setVerticalSpacing(1);
        grid->addWidget(summarySymbol(level.symbol, 12, level.color, widget), 0, 0, Qt::AlignVCenter);
        auto* name = new LineLimitedLabel(1, widget);
        name->setFont(textFont(TextStyle::callout, QFont::Medium));
        setTextColor(name, ThemeColors::textPrimary());
        name->setFullText(row.name);
        grid->addWidget(name, 0, 1);
        grid->addWidget(plainLabel(row.fullness, textFont(TextStyle::callout, QFont::Medium), level.color, widget), 0,
                        2, Qt::AlignRight | Qt::AlignVCenter);
        auto* detail = new LineLimitedLabel(1, widget);
        detail->setFont(textFont(11));
        setTextColor(detail, ThemeColors::textSecondary());
        detail->setFullText(row.detail);
        // The second line starts under the name and runs across the percentage's column as well,
        // leaving the symbol's column empty below it.
        grid->addWidget(detail, 1, 1, 1, 2);
        // The name's column takes the spare width, so a long name is what gets shortened and the
        // percentage keeps its place at the right.
        grid->setColumnStretch(1, 1);
        setPlainToolTip(widget, row.name + QStringLiteral(": ") + level.tooltip);
        widget->setAccessibleName(row.name + QStringLiteral(", ") + row.fullness + QStringLiteral(", ") + row.detail);
        list->addWidget(widget);
    }
}

void StorageSummaryView::refreshToggles()
{
    const std::int64_t total = scannedTotal(inputs_.breakdown);
    for (const FileKind kind : allFileKinds) {
        // Looked up with find() because a kind without scanned files may have no entry; it is then
        // shown with 0 bytes.
        const auto found = inputs_.breakdown.find(kind);
        const std::int64_t bytes = found == inputs_.breakdown.end() ? 0 : found->second;
        FileKindToggle::Values values;
        values.kind = kind;
        values.bytes = bytes;
        // A kind with 30 of 120 scanned bytes has a share of 0.25. The share is of what was
        // scanned, not of the disk, and an empty scan gives 0 instead of a division by zero.
        values.share = total >= 1 ? static_cast<double>(bytes) / static_cast<double>(total) : 0;
        values.isOn = inputs_.highlightedKinds.contains(kind);
        values.isLinkedHover = hoveredKind_ == kind;
        toggles_[static_cast<std::size_t>(kind)]->setValues(values);
    }
}

void StorageSummaryView::setKindsFold(Fold fold)
{
    // The button holds the fold state, so there is no second copy to keep in step.
    if (fold == kindsButton_->fold()) return;
    kindsButton_->setFold(fold);
    // The rows stay in view in any state but the folded one. Hiding them takes them out of the
    // layout, which gives back the height that kindsHeight() reports.
    rows_->setVisible(fold != Fold::folded);
}

void StorageSummaryView::setLowPane(bool low)
{
    if (low == lowPane_) return;
    // Set before the calls below, since fitScanControl() and refresh() both read it to choose the
    // control's width and the badge's place.
    lowPane_ = low;
    const int margin = low ? lowMargin : usualMargin;
    layout()->setContentsMargins(margin, margin, margin, margin);
    driveSymbol_->setVisible(!low);
    fitScanControl();
    refresh();
}

int StorageSummaryView::lowPaneSaving(int width) const
{
    // Worked out from the parts rather than from the card as laid out
    // now, so that it is the same however the card stands: the margins,
    // the header row, the figure row, and the rows below the figures at
    // the width each form leaves them.
    const int usualInner = width - 2 * usualMargin;
    const int lowInner = width - 2 * lowMargin;
    // The top and the bottom margin both shrink. Without a volume there is neither a figure nor a
    // note row, and this is the whole result.
    int saving = 2 * (usualMargin - lowMargin);
    const int name = std::max(volumeName_->sizeHint().height(), scanControl_->sizeHint().height());
    if (inputs_.volume && !showsBadge()) {
        // No badge to move: only the drive's symbol leaves the header.
        saving += std::max(name, driveSymbol_->sizeHint().height()) - name;
    } else if (inputs_.volume) {
        // The figure row: the badge beside the figure where both fit, else
        // below it; on a low pane the figure alone, the badge in the
        // header row, which takes its height where it is the taller.
        const QSize hero = figure_->alternative(0)->findChild<StorageHeroFigure*>()->sizeHint();
        const QSize badge = headerBadge_->sizeHint();
        // The cast relies on build() having given the first alternative a box layout.
        const int gap = static_cast<const QBoxLayout*>(figure_->alternative(0)->layout())->spacing();
        // Take a figure of 180 by 50, a badge of 90 by 22 and a gap of 8, which need a width of
        // 278. With 300 they stand side by side at a height of 50 and moving the badge saves
        // nothing; with 250 they are stacked at 80 and it saves 30.
        const int withBadge = hero.width() + gap + badge.width() <= usualInner ? std::max(hero.height(), badge.height())
                                                                               : hero.height() + gap + badge.height();
        saving += withBadge - hero.height();
        // What the header grows by is taken off again. With a name row of 18, a symbol of 16 and a
        // badge of 22 the header goes from 18 to 22, so 4 of the saving is lost.
        saving -= std::max(name, badge.height()) - std::max(name, driveSymbol_->sizeHint().height());
    }
    // The note's row may fit beside its button in the wider room.
    if (!noteRow_->isHidden()) saving += noteRow_->heightForWidth(usualInner) - noteRow_->heightForWidth(lowInner);
    return saving;
}

int StorageSummaryView::kindsHeight() const
{
    // Read from the size hint, so the answer is the same while the rows are folded away. The
    // spacing is added because the gap beside the rows goes when they are hidden.
    return rows_->sizeHint().height() + layout()->spacing();
}

void StorageSummaryView::setHoveredKind(std::optional<FileKind> kind)
{
    if (kind == hoveredKind_) return;
    hoveredKind_ = kind;
    bar_->setHoveredKind(kind);
    refreshToggles();
}

QString StorageSummaryView::shownNote() const
{
    // Before the row has been laid out there may be no chosen form, and the first one is read
    // instead.
    const int index = std::max(0, noteRow_->currentIndex());
    const NoteAlternative& n = notes_[static_cast<std::size_t>(index)];
    // Asks whether the note would show if its form did, so the answer also holds while the card
    // itself is not on screen.
    return n.note->isVisibleTo(n.root) ? n.noteText->text() : QString();
}

FreeUpButton* StorageSummaryView::shownFreeUpButton() const
{
    const int index = std::max(0, noteRow_->currentIndex());
    const NoteAlternative& n = notes_[static_cast<std::size_t>(index)];
    // Null means that the inputs hold no Free Up action, not that the card is out of view.
    return n.button->isVisibleTo(n.root) ? n.button : nullptr;
}

double StorageSummaryView::rowOpacity(FileKind kind) const
{
    // Clamped because the value goes on to an opacity, which has to lie between 0 and 1 even if
    // the spring passes its end.
    return std::clamp(entrance_[static_cast<std::size_t>(kind)].value(ticker_.now()), 0.0, 1.0);
}

double StorageSummaryView::rowOffset(FileKind kind) const
{
    // Under Reduce Motion the rows stay in place and just fade, as rowOpacity() does not look at
    // the setting.
    if (Motion::reduceMotion()) return 0;
    return kRowRise * (1 - entrance_[static_cast<std::size_t>(kind)].value(ticker_.now()));
}

bool StorageSummaryView::isMoving() const
{
    const auto now = ticker_.now();
    return std::any_of(entrance_.begin(), entrance_.end(), [&](const SpringValue& v) { return v.isMoving(now); });
}

void StorageSummaryView::placeRows()
{
    for (const FileKind kind : allFileKinds) {
        const std::size_t i = static_cast<std::size_t>(kind);
        FileKindToggle* toggle = toggles_[i];
        // The toggle moves inside its slot while the slot stays put, so the rows around it are not
        // laid out again. It takes the slot's full size, which is why a resized slot calls this as
        // well as the ticker.
        toggle->setGeometry(0, static_cast<int>(std::lround(rowOffset(kind))), rowSlots_[i]->width(),
                            rowSlots_[i]->height());
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(toggle->graphicsEffect())) {
            const double opacity = rowOpacity(kind);
            // Fully shown rows draw without the effect's offscreen pass.
            effect->setEnabled(opacity < 1);
            effect->setOpacity(opacity);
        }
    }
}

bool StorageSummaryView::eventFilter(QObject* watched, QEvent* event)
{
    // The control's forms settle their sizes once shown and polished.
    if (event->type() == QEvent::LayoutRequest && watched == scanControl_) fitScanControl();
    // Placing the rows resizes the toggles and not the slots, so this does not set off another
    // round of itself. The event is passed on afterwards.
    if (event->type() == QEvent::Resize && std::find(rowSlots_.begin(), rowSlots_.end(), watched) != rowSlots_.end())
        placeRows();
    return QWidget::eventFilter(watched, event);
}

void StorageSummaryView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The entrance is played once in the card's life; hiding the card and showing it again leaves
    // the rows as they are.
    if (!hasAppeared_) {
        hasAppeared_ = true;
        // The rows fade and rise one after another.
        const auto now = ticker_.now();
        for (const FileKind kind : allFileKinds) {
            const std::size_t i = static_cast<std::size_t>(kind);
            // The delay grows with the kind's enum value: value 0 waits 0.25, value 3 waits 0.40.
            entrance_[i].springTo(1, kEntranceResponse, kEntranceDamping, now, 0.25 + 0.05 * static_cast<double>(i));
        }
    }
    // Outside the test, so that a later show also wakes the ticker, in case the card was hidden
    // before the entrance had ended.
    ticker_.kick();
}

void StorageSummaryView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moved in by half the outline's width, so that the whole line lies inside the card.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath card;
    card.addRoundedRect(r, 12, 12);
    painter.fillPath(card, ThemeColors::withOpacity(ThemeColors::windowBackground(), 0.7));
    painter.setPen(QPen(ThemeColors::withOpacity(QColor(Qt::white), 0.10), 1));
    painter.drawPath(card);
}

}  // namespace brackwyn

#include "moc_StorageSummaryView.cpp"
