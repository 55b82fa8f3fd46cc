/*
 * Builds two dialogs for map tiles that stand for no single file: one breaks down used space that
 * no listed file explains, the other lists items too small to draw. Each constructor sets up a
 * header, a text and a slot holding a placeholder; the first showEvent calls the owner's load
 * function, whose reply reaches loaded(), which stores it and rebuilds the slot.
 * HiddenSpaceContent::make turns the measured figures into finished texts before any widget
 * exists, while the folded items go through a list model and a painting delegate. Each rebuild
 * ends in fitHeight, because the dialog's height follows from the slot's content. Closing goes
 * through the owner's callback if there is one.
 */
#include "ui/sheets/SyntheticDetailSheets.h"

#include "config/Formatting.h"
#include "platform/Saturating.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/ActivitySpinner.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/ScreenFit.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/sheets/ScanProgressView.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace brackwyn {

namespace {

// Header, rows, sums and list all format their bytes through here, so the same number reads the
// same wherever it appears.
QString sizeText(std::int64_t bytes) { return displayText(ByteFormatter::format(bytes)); }
QString countText(std::int64_t count) { return displayText(CountFormat::format(count)); }

// The blue of every share bar and the gray of its track.
QColor barFill() { return QColor::fromRgbF(0.24f, 0.49f, 0.96f, 0.7f); }
// At 18 % opacity the row's own background, be it plain, alternate or selected, shows through the
// track.
QColor barTrack() { return QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.18f); }

// A capsule track with its fill laid over it from the leading edge.
void paintShareBar(QPainter& painter, const QRectF& track, double fill)
{
    // The delegate goes on to draw the size text with this same painter, so the hint, pen and
    // brush set here must not leak out.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double radius = track.height() / 2;
    painter.setBrush(barTrack());
    painter.drawRoundedRect(track, radius, radius);
    painter.setBrush(barFill());
    // The fill is drawn as given, with no check against the track: the two fillWidth functions
    // limit it beforehand.
    painter.drawRoundedRect(QRectF(track.left(), track.top(), fill, track.height()), radius, radius);
    painter.restore();
}

// The Hidden Space sheet's proportional bar: as wide as its row, 5 high.
class SizeBar : public QWidget {
public:
    SizeBar(double fraction, QWidget* parent) : QWidget(parent), fraction_(fraction)
    {
        setFixedHeight(5);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    // The fill is worked out from the current width at each paint, so a resized row needs no other
    // update.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintShareBar(painter, QRectF(rect()), SizeBarRow::fillWidth(width(), fraction_));
    }

private:
    double fraction_;
};

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    // HexArgb keeps the colour's alpha, which name() drops by default. "border: none" removes the
    // frame's own line, leaving the background as the only thing drawn.
    line->setStyleSheet(QStringLiteral("background: ") + ThemeColors::divider().name(QColor::HexArgb) +
                        QStringLiteral("; border: none;"));
    return line;
}

// A wrapping plain-text label that never cuts its text vertically.
QLabel* wrappingLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    QLabel* label = plainLabel(text, font, color, parent);
    label->setWordWrap(true);
    return label;
}

// The height `widget` wants at `width`.
int heightAt(QWidget* widget, int width)
{
    // Activating the layout first makes pending changes count. A layout with wrapping labels knows
    // its height only for a given width, so that question comes before the plain size hint, which
    // would answer for some other width.
    if (QLayout* layout = widget->layout()) {
        layout->activate();
        if (layout->hasHeightForWidth()) return layout->totalHeightForWidth(width);
        return layout->totalSizeHint().height();
    }
    return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
}

// A frame of full width and at least 120 high with `content` centred.
QWidget* centredPlaceholder(QWidget* content, const QString& name, QWidget* parent)
{
    auto* frame = new QWidget(parent);
    frame->setObjectName(name);
    frame->setMinimumHeight(120);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    // Callers build the content without a parent. From here on the frame owns it, and it is
    // destroyed together with the frame.
    content->setParent(frame);
    row->addWidget(content, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return frame;
}

// The small indeterminate indicator, alone or beside a text.
QWidget* spinnerRow(const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new ActivitySpinner(row), 0, Qt::AlignVCenter);
    if (!text.isEmpty())
        layout->addWidget(plainLabel(text, textFont(TextStyle::body), ThemeColors::textSecondary(), row), 0,
                          Qt::AlignVCenter);
    return row;
}

// Empties a slot's layout at once (the sheet's own rebuilds, never from a
// click inside the slot).
QVBoxLayout* emptiedSlot(QWidget* slot)
{
    // The cast holds because both sheets create their slots with newSlot, which installs a
    // QVBoxLayout. A slot with another kind of layout would make this undefined behaviour.
    auto* layout = static_cast<QVBoxLayout*>(slot->layout());
    clearLayout(layout, RemovedWidgets::later);
    return layout;
}

// Adds `widget` to the slot shown at once: the sheet's height is measured
// right after, and a widget still waiting to be shown has no height.
void addShown(QVBoxLayout* slot, QWidget* widget)
{
    slot->addWidget(widget);
    widget->show();
}

// A fixed place in the sheet's column for content that changes: a rebuild empties and refills the
// slot, and the header and text above it stay untouched. Without margins or spacing of its own,
// the column alone sets the gaps around it.
QWidget* newSlot(QWidget* parent)
{
    auto* slot = new QWidget(parent);
    auto* layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return slot;
}

}  // namespace

// --- header and rows -----------------------------------------------------------------------------

SyntheticSheetHeader::SyntheticSheetHeader(std::string symbol, QString title, std::int64_t size,
                                           std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("synthetic.header"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    // The badge: the symbol on a faint gray disc.
    const qreal ratio = devicePixelRatioF();
    // Allocated in device pixels and then told its ratio, so the drawing below works in 36 × 36
    // logical units: at a ratio of 2 the pixmap holds 72 × 72 pixels.
    QPixmap badge(QSize(36, 36) * ratio);
    badge.setDevicePixelRatio(ratio);
    // A new QPixmap has undefined contents; without this, leftovers could show in the corners
    // around the disc.
    badge.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is handed to the label; a pixmap
        // should not be copied while it is still being painted on.
        QPainter painter(&badge);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.15f));
        painter.drawEllipse(QRectF(0, 0, 36, 36));
        // A 16 wide symbol at offset 10 sits in the middle of the disc: 10 + 16 + 10 = 36.
        painter.drawPixmap(QPointF(10, 10), Symbols::pixmap(symbol, 16, ThemeColors::textSecondary(), ratio));
    }
    auto* badgeLabel = new QLabel(this);
    badgeLabel->setObjectName(QStringLiteral("synthetic.header.badge"));
    badgeLabel->setFixedSize(36, 36);
    badgeLabel->setPixmap(badge);
    row->addWidget(badgeLabel, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new LineLimitedLabel(2, this);
    title_->setObjectName(QStringLiteral("synthetic.header.title"));
    title_->setFont(textFont(TextStyle::headline));
    setTextColor(title_, ThemeColors::textPrimary());
    title_->setFullText(title);
    texts->addWidget(title_);
    size_ = plainLabel(sizeText(size), monospacedFont(textFont(TextStyle::subheadline)), ThemeColors::textSecondary(),
                       this);
    size_->setObjectName(QStringLiteral("synthetic.header.size"));
    texts->addWidget(size_);
    row->addLayout(texts, 1);

    done_ = new QPushButton(QStringLiteral("Done"), this);
    done_->setObjectName(QStringLiteral("synthetic.header.done"));
    // Return belongs to the sheet's list, never to "Done".
    done_->setAutoDefault(false);
    // Both flags are needed: inside a QDialog a push button is auto-default from the start, and
    // the dialog would click it on Return.
    done_->setDefault(false);
    // The connection owns the callback, the header keeps no other copy. With an empty callback the
    // button does nothing.
    connect(done_, &QPushButton::clicked, this, [onClose = std::move(onClose)] {
        if (onClose) onClose();
    });
    row->addWidget(done_, 0, Qt::AlignVCenter);
}

// The folded items sheet opens with the node's own name and size and replaces both, through this
// and setSize, once its load has replied with a value.
void SyntheticSheetHeader::setTitle(const QString& title) { title_->setFullText(title); }

void SyntheticSheetHeader::setSize(std::int64_t size) { size_->setText(sizeText(size)); }

// Turns a share into pixels and raises the result to 3, so that even a tiny or zero share leaves a
// visible mark. On a track 400 wide, 0.5 gives 200, while 0.001 gives 0.4 and is raised to 3.
double SizeBarRow::fillWidth(double trackWidth, double fraction)
{
    double product = 0;
    // NaN has to be caught here: it fails every comparison, so it would reach the multiplication,
    // and std::max with NaN as its first argument returns NaN.
    if (std::isnan(fraction) || fraction < 0)
        product = 0;
    else if (fraction >= 1)
        product = trackWidth;
    else
        product = trackWidth * fraction;
    return std::max(product, 3.0);
}

// Title and size share the first line, the bar fills the second, and the detail takes at most two
// lines below. The fraction comes from the caller and may lie outside 0 to 1; fillWidth deals with
// that when the bar is painted.
SizeBarRow::SizeBarRow(QString title, QString detail, std::int64_t bytes, double fraction, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), fraction_(fraction)
{
    setObjectName(QStringLiteral("hiddenSpace.sizeBarRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->addWidget(plainLabel(title_, textFont(TextStyle::callout, QFont::DemiBold), ThemeColors::textPrimary(), this));
    line->addStretch(1);
    size_ = plainLabel(sizeText(bytes), monospacedFont(textFont(TextStyle::callout)), ThemeColors::textSecondary(), this);
    line->addWidget(size_);
    column->addLayout(line);
    bar_ = new SizeBar(fraction, this);
    column->addWidget(bar_);
    auto* detailLabel = new LineLimitedLabel(2, this);
    detailLabel->setFont(textFont(TextStyle::caption));
    setTextColor(detailLabel, ThemeColors::textTertiary());
    detailLabel->setFullText(detail);
    column->addWidget(detailLabel);
    // One element for assistive technology, with all its texts.
    setAccessibleName(title_ + QStringLiteral(", ") + size_->text() + QStringLiteral(", ") + detail);
}

// The counterpart of SizeBarRow for figures without a share: no bar, the trailing text arrives
// already formatted, and the detail wraps over as many lines as it needs. The row's height
// therefore depends on its width.
InfoRow::InfoRow(QString title, QString detail, QString trailing, QWidget* parent)
    : QWidget(parent), title_(std::move(title))
{
    setObjectName(QStringLiteral("hiddenSpace.infoRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->addWidget(plainLabel(title_, textFont(TextStyle::callout, QFont::DemiBold), ThemeColors::textPrimary(), this));
    line->addStretch(1);
    trailing_ =
        plainLabel(trailing, monospacedFont(textFont(TextStyle::callout)), ThemeColors::textSecondary(), this);
    line->addWidget(trailing_);
    column->addLayout(line);
    detail_ = wrappingLabel(detail, textFont(TextStyle::caption), ThemeColors::textSecondary(), this);
    column->addWidget(detail_);
    setAccessibleName(title_ + QStringLiteral(", ") + trailing + QStringLiteral(", ") + detail);
}

// The total is set apart by weight and colour alone: its title and value are bold and primary,
// while the other lines have a normal, secondary title beside a demi-bold value.
SumRow::SumRow(QString title, QString value, bool isTotal, QWidget* parent) : QWidget(parent), isTotal_(isTotal)
{
    setObjectName(QStringLiteral("hiddenSpace.sumRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    title_ = plainLabel(title, textFont(11, isTotal ? QFont::Bold : QFont::Normal),
                        isTotal ? ThemeColors::textPrimary() : ThemeColors::textSecondary(), this);
    row->addWidget(title_);
    row->addStretch(1);
    value_ = plainLabel(value, monospacedFont(textFont(11, isTotal ? QFont::Bold : QFont::DemiBold)),
                        ThemeColors::textPrimary(), this);
    row->addWidget(value_);
}

// --- Hidden Space ----------------------------------------------------------------------------

QString HiddenSpaceContent::whereItGoesTitle() { return QStringLiteral("WHERE IT GOES"); }

QString HiddenSpaceContent::coveredTitle() { return QStringLiteral("FOLDERS UNDER OTHER FILE SYSTEMS"); }

QString HiddenSpaceContent::unreadableTitle() { return QStringLiteral("FOLDERS BRACKWYN COULDN'T OPEN"); }

QString HiddenSpaceContent::notCountedTitle() { return QStringLiteral("NOT COUNTED AS USED"); }

// The escape becomes three UTF-8 bytes in the literal, so the text has to be read as UTF-8; read
// as Latin-1, the ellipsis would turn into three separate characters.
QString HiddenSpaceContent::allowButtonText() { return QString::fromUtf8("Allow Access\u2026"); }

// The result is negative when the scan counted more than the file system reports as used: 100 used
// less 130 represented gives -30. make() expects this and limits the value separately for the bars
// and for the shown total.
std::int64_t HiddenSpaceContent::hidden(const HiddenSpaceBreakdown& breakdown)
{
    // Saturating: figures from a broken capacity read must not overflow.
    std::int64_t difference = 0;
    // When the true difference does not fit, the larger operand decides which end it is pinned to.
    // The largest 64-bit value less -1 overflows upwards, so the maximum is returned.
    if (__builtin_sub_overflow(breakdown.occupiedBytes, breakdown.representedBytes, &difference))
        return breakdown.occupiedBytes < breakdown.representedBytes ? std::numeric_limits<std::int64_t>::min()
                                                                   : std::numeric_limits<std::int64_t>::max();
    return difference;
}

QString HiddenSpaceContent::shortenedPath(std::string_view path, const std::optional<std::string>& home)
{
    // For an empty path displayPath returns its text for a scan that has not reached a folder yet,
    // which has no place in a finished list.
    if (path.empty()) return {};
    return ScanProgressText::displayPath(path, home);
}

// Builds all rows and sentences of the sheet without touching a widget. A part with nothing to
// report stays empty or unset, and rebuildBody then leaves out its block with the title; only the
// sum is filled in every case. offersAccess says whether the button may be offered at all.
HiddenSpaceContent HiddenSpaceContent::make(const HiddenSpaceDetail& detail, bool offersAccess,
                                            const std::optional<std::string>& home)
{
    HiddenSpaceContent content;
    const HiddenSpaceBreakdown& breakdown = detail.breakdown;
    const HiddenSpaceProbe::Findings& found = detail.findings;
    const std::int64_t hiddenBytes = hidden(breakdown);
    // Shares are measured against the hidden bytes: 50 bytes of 200 give 0.25. The base is at
    // least 1, so a zero or negative difference can't divide by zero or flip a sign. A share may
    // exceed 1 when one figure is larger than the whole; the bar then stays at full width.
    const double barBase = static_cast<double>(std::max<std::int64_t>(hiddenBytes, 1));
    const auto share = [barBase](std::int64_t bytes) { return static_cast<double>(bytes) / barBase; };
    // Adds an "s" for any count but 1, so "0 files", "1 file", "2 files". It suits only nouns that
    // form their plural that way.
    const auto plural = [](std::int64_t n, const char* noun) {
        return countText(n) + QLatin1Char(' ') + QString::fromLatin1(noun) + (n == 1 ? QString() : QStringLiteral("s"));
    };
    // At most eight entries, then how many more there are.
    const auto listed = [&home](const std::vector<std::string>& paths, std::int64_t total, std::vector<QString>& shown,
                                std::optional<QString>& more) {
        // The paths may be fewer than the total they stand for, so the rest is counted from the
        // total. With 20 paths and a total of 35, eight are shown, followed by "and 27 more"; with
        // 5 of 5 the second line stays unset.
        const std::size_t n = std::min<std::size_t>(paths.size(), 8);
        for (std::size_t i = 0; i < n; ++i) shown.push_back(shortenedPath(paths[i], home));
        if (total > static_cast<std::int64_t>(n))
            more = QStringLiteral("and ") + QString::number(total - static_cast<std::int64_t>(n)) + QStringLiteral(" more");
    };

    // The order of these insertions is the order on screen. Volumes are listed whatever they use,
    // even nothing, while the entries after them need at least 1 byte to appear.
    for (const HiddenSpaceProbe::SystemVolume& volume : detail.volumes)
        content.whereItGoes.push_back({displayText(HiddenSpaceProbe::friendlyName(volume.mountPoint)),
                                       displayText(volume.mountPoint), volume.usedBytes, share(volume.usedBytes)});
    if (found.heldOpen.bytes >= 1)
        content.whereItGoes.push_back(
            {QStringLiteral("Deleted files still open"),
             plural(found.heldOpen.count, "file") +
                 QStringLiteral(" deleted while programs still have them open. The space comes back when those "
                                "programs close them."),
             found.heldOpen.bytes, share(found.heldOpen.bytes)});
    std::int64_t swapBytes = 0;
    QStringList swapPaths;
    for (const HiddenSpaceProbe::SwapFile& swap : found.swapFiles) {
        // A negative size counts as 0, so it can't take anything away from the other files. Its
        // path is still named if the row is shown.
        swapBytes = platform::saturatingAdd(swapBytes, std::max<std::int64_t>(swap.bytes, 0));
        swapPaths << shortenedPath(swap.path, home);
    }
    // All swap files share one row with their summed size and joined paths; the number of paths
    // picks singular or plural.
    if (swapBytes >= 1)
        content.whereItGoes.push_back({swapPaths.size() == 1 ? QStringLiteral("Swap file") : QStringLiteral("Swap files"),
                                       swapPaths.join(QStringLiteral(", ")), swapBytes, share(swapBytes)});
    if (breakdown.systemManagedBytes >= 1)
        content.whereItGoes.push_back(
            {QStringLiteral("File-system records and what you can't see"),
             QStringLiteral("The file system's own records (inodes, journal, folders) and anything stored where your "
                            "account can't look."),
             breakdown.systemManagedBytes, share(breakdown.systemManagedBytes)});

    if (!found.coveredMountPoints.empty()) {
        const auto n = static_cast<std::int64_t>(found.coveredMountPoints.size());
        // The pronouns follow the count: "1 folder has another file system mounted over it", but
        // "3 folders have another file system mounted over them".
        content.coveredExplanation =
            plural(n, "folder") + (n == 1 ? QStringLiteral(" has") : QStringLiteral(" have")) +
            QStringLiteral(" another file system mounted over ") + (n == 1 ? QStringLiteral("it") : QStringLiteral("them")) +
            QStringLiteral(". Anything stored in ") + (n == 1 ? QStringLiteral("it") : QStringLiteral("them")) +
            QStringLiteral(" underneath can't be seen; it is part of Hidden Space.");
        // Here the list's own length is the total, so the extra line reflects the limit of eight
        // alone: 11 mount points give eight lines and "and 3 more".
        listed(found.coveredMountPoints, n, content.coveredMountPoints, content.coveredMore);
    }

    if (detail.unreadableTotal >= 1) {
        const QString t = QString::number(detail.unreadableTotal);
        const QString s = detail.unreadableTotal == 1 ? QString() : QStringLiteral("s");
        // The folders that failed for other reasons are taken off the total, after being limited
        // to 0 up to the total so that the result stays in that range too. Of 10 folders with 3
        // failed, 7 were refused; a failed count of 12 is cut to 10 and leaves 0.
        const std::int64_t refused =
            detail.unreadableTotal - std::clamp<std::int64_t>(detail.failedTotal, 0, detail.unreadableTotal);
        // Only the folders refused to this account are said to be refused;
        // the others were there, but the file system failed to list them.
        QString why;
        // The mixed sentence needs no singular form: with a total of 1, refused can only be 1 or
        // 0, and one of the first two branches applies.
        if (refused == detail.unreadableTotal)
            why = QStringLiteral(" couldn't be read with your account's permissions. ");
        else if (refused == 0)
            why = QStringLiteral(" couldn't be read: the file system failed to list ") +
                  (s.isEmpty() ? QStringLiteral("it. ") : QStringLiteral("them. "));
        else
            why = QStringLiteral(" couldn't be read: ") + QString::number(refused) +
                  QStringLiteral(" with your account's permissions, the others because the file system failed to "
                                 "list them. ");
        // An empty plural ending doubles as the test for a single folder, which keeps "Its" and
        // "Their" in step with "folder" and "folders".
        content.unreadableExplanation = t + QStringLiteral(" folder") + s + why +
                                        (s.isEmpty() ? QStringLiteral("Its") : QStringLiteral("Their")) +
                                        QStringLiteral(" size is part of Hidden Space.");
        // The total can be larger than the list of paths, so "more" also covers folders whose
        // paths were not kept.
        listed(detail.unreadablePaths, detail.unreadableTotal, content.unreadablePaths, content.moreLine);
        // Access can open only what was refused.
        content.showsAllowButton = offersAccess && refused >= 1;
    }

    // Given as finished text without a share, because these bytes are no part of the hidden total
    // that the bars are measured against.
    if (found.reservedBytes >= 1)
        content.notCounted.push_back(
            {QStringLiteral("Reserved for the administrator"),
             QStringLiteral("Free space the file system keeps back for the administrator. It counts as neither used "
                            "nor free, so it isn't part of Hidden Space."),
             sizeText(found.reservedBytes)});

    // The lines read as a subtraction from top to bottom: used, less what the scanned folders
    // hold, equals hidden. A negative difference is shown as 0 here, though hidden() itself
    // returns it unchanged. The last line alone is marked as the total.
    content.sum = {
        // A map of this computer is measured against every disk its scan
        // entered, together.
        {found.disks.size() > 1 ? QStringLiteral("Used on ") + countText(static_cast<std::int64_t>(found.disks.size())) +
                                      QStringLiteral(" disks")
                                : QStringLiteral("Used on disk"),
         sizeText(breakdown.occupiedBytes), false},
        {QStringLiteral("In the scanned folders"), QStringLiteral("\u2212 ") + sizeText(breakdown.representedBytes),
         false},
        {QStringLiteral("Hidden Space"), QStringLiteral("= ") + sizeText(std::max<std::int64_t>(hiddenBytes, 0)),
         true},
    };
    return content;
}

HiddenSpaceDetailSheet::HiddenSpaceDetailSheet(DiskNode node, Load load, bool hasFullDiskAccess,
                                               std::function<void()> onAllowFullDiskAccess,
                                               std::function<void()> onClose, QWidget* parent,
                                               const std::optional<std::string>& home)
    : QDialog(parent),
      node_(std::move(node)),
      load_(std::move(load)),
      hasFullDiskAccess_(hasFullDiskAccess),
      onAllowFullDiskAccess_(std::move(onAllowFullDiskAccess)),
      onClose_(std::move(onClose)),
      home_(home)
{
    setObjectName(QStringLiteral("hiddenSpace.panel"));
    setAccessibleName(QStringLiteral("Hidden Space"));
    setWindowTitle(QStringLiteral("Hidden Space"));
    setFixedWidth(sheetWidth);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(20, 20, 20, 20);
    column_->setSpacing(16);
    // The size is the node's own, which is at hand before anything has been measured. "Done" goes
    // through reject(), the path Escape takes in a QDialog as well.
    header_ = new SyntheticSheetHeader("eye.slash", QStringLiteral("Hidden Space"), node_.size(),
                                       [this] { reject(); }, this);
    column_->addWidget(header_);
    column_->addWidget(wrappingLabel(explanationText(), textFont(TextStyle::callout), ThemeColors::textSecondary(), this));
    bodySlot_ = newSlot(this);
    column_->addWidget(bodySlot_);
    // Comes after the header, the text and the slot are in the column: it fills the slot and then
    // measures the whole dialog, which would come out too low if a part were still absent.
    rebuildBody();
    // The same fitting routine is passed on for later use. It reads only the fields that the
    // rebuild above has just set, so it can run on its own.
    ScreenFit::keepInside(*this, [this] { fitHeight(); });
}

HiddenSpaceDetailSheet::~HiddenSpaceDetailSheet() = default;

QString HiddenSpaceDetailSheet::measuringText() { return QString::fromUtf8("Measuring\u2026"); }

QString HiddenSpaceDetailSheet::unmeasuredText()
{
    return QStringLiteral("Brackwyn couldn't measure hidden space for this map. Scan again to update it.");
}

QString HiddenSpaceDetailSheet::explanationText()
{
    return QStringLiteral("Space the file system counts as used that isn't in any file Brackwyn could list. Below is "
                          "what Linux lets Brackwyn name of it; none of it can be removed from here.");
}

void HiddenSpaceDetailSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Once per presentation; a second showing of the same sheet does not
    // measure again.
    if (loadCount_ > 0 || !load_) return;
    // Counted before the call, so showing the sheet again while the load is under way can't start
    // a second one.
    ++loadCount_;
    // The guard turns null when the sheet is destroyed, and a reply that arrives after that is
    // dropped. The reply may come at once or later, but it has to come on the GUI thread, since it
    // ends in building widgets.
    QPointer<HiddenSpaceDetailSheet> guard(this);
    load_([guard](std::optional<HiddenSpaceDetail> detail) {
        if (guard) guard->loaded(std::move(detail));
    });
}

// Accepts one reply: once the state has left loading, any further one is ignored. A reply without
// a value means there is nothing to show, and the sheet says so instead of staying on the spinner.
void HiddenSpaceDetailSheet::loaded(std::optional<HiddenSpaceDetail> detail)
{
    if (state_ != State::loading) return;
    detail_ = std::move(detail);
    // The detail is stored first because rebuildBody dereferences it in the shown state without a
    // check; that state is entered only when there is a value.
    state_ = detail_ ? State::shown : State::unmeasured;
    rebuildBody();
}

void HiddenSpaceDetailSheet::setHasFullDiskAccess(bool value)
{
    if (value == hasFullDiskAccess_) return;
    hasFullDiskAccess_ = value;
    // Access affects nothing but the button in the full body. In the other states the flag is just
    // stored, and rebuildBody reads it if the figures arrive later.
    if (state_ == State::shown) rebuildBody();
}

// "Done", Escape and closing the window all end here. With a callback set, the dialog does not
// hide itself: taking it off the screen is then up to the owner.
void HiddenSpaceDetailSheet::reject()
{
    if (onClose_)
        onClose_();
    else
        QDialog::reject();
}

void HiddenSpaceDetailSheet::rebuildBody()
{
    QVBoxLayout* slot = emptiedSlot(bodySlot_);
    // Reset before a placeholder is measured: fitHeight takes a null body to mean that the whole
    // dialog is to be measured, and the previous area must not be used once its slot has been
    // emptied.
    body_ = nullptr;
    if (state_ == State::loading) {
        addShown(slot, centredPlaceholder(spinnerRow(measuringText(), nullptr), QStringLiteral("hiddenSpace.loading"),
                                           bodySlot_));
        fitHeight();
        return;
    }
    if (state_ == State::unmeasured) {
        QLabel* line = wrappingLabel(unmeasuredText(), textFont(TextStyle::body), ThemeColors::textSecondary(), nullptr);
        line->setAlignment(Qt::AlignCenter);
        QWidget* frame = centredPlaceholder(line, QStringLiteral("hiddenSpace.unmeasured"), bodySlot_);
        // The line wraps in the frame's width rather than widening it.
        static_cast<QHBoxLayout*>(frame->layout())->setStretchFactor(line, 1000);
        addShown(slot, frame);
        fitHeight();
        return;
    }

    // The button is offered only while access is lacking, hence the negation.
    const HiddenSpaceContent content = HiddenSpaceContent::make(*detail_, !hasFullDiskAccess_, home_);
    body_ = new QScrollArea(bodySlot_);
    // Its rows and controls take the keyboard; the area itself is no stop.
    body_->setFocusPolicy(Qt::NoFocus);
    body_->setObjectName(QStringLiteral("hiddenSpace.body"));
    body_->setFrameShape(QFrame::NoFrame);
    // The inner widget takes the viewport's width, so its labels wrap there and nothing needs to
    // scroll sideways.
    body_->setWidgetResizable(true);
    body_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Has no parent until setWidget at the end hands it to the scroll area, which then owns it and
    // all the blocks inside.
    auto* inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto* blocks = new QVBoxLayout(inner);
    blocks->setContentsMargins(0, 0, 0, 0);
    blocks->setSpacing(16);
    // Appends a titled block and returns the layout for its lines. Rows may be created without a
    // parent, since adding them to this layout gives them the block as theirs.
    const auto block = [inner, blocks](const char* name, const QString& title) {
        auto* widget = new QWidget(inner);
        widget->setObjectName(QString::fromLatin1(name));
        auto* lines = new QVBoxLayout(widget);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(10);
        QLabel* titleLabel = plainLabel(title, textFont(10, QFont::Bold), ThemeColors::textSecondary(), widget);
        titleLabel->setObjectName(QStringLiteral("hiddenSpace.blockTitle"));
        lines->addWidget(titleLabel);
        blocks->addWidget(widget);
        return lines;
    };

    // The test keeps a title from standing alone above nothing; the blocks below are guarded in
    // the same way.
    if (!content.whereItGoes.empty()) {
        QVBoxLayout* lines = block("hiddenSpace.whereItGoes", HiddenSpaceContent::whereItGoesTitle());
        for (const HiddenSpaceContent::Bar& bar : content.whereItGoes)
            lines->addWidget(new SizeBarRow(bar.title, bar.detail, bar.bytes, bar.fraction));
    }
    // A list of paths in the caption's monospaced face, selectable, and
    // the count of the rest.
    const auto pathList = [](QVBoxLayout* lines, const std::vector<QString>& shown, const std::optional<QString>& more,
                             const QString& name, const QString& moreName) {
        // A layout of its own gives the paths a gap of 3 instead of the block's 10, so they read
        // as one group under the explanation.
        auto* paths = new QVBoxLayout;
        paths->setSpacing(3);
        for (const QString& path : shown) {
            auto* label = new MiddleElidedLabel;
            label->setObjectName(name);
            label->setFont(monospacedFont(textFont(TextStyle::caption)));
            setTextColor(label, ThemeColors::textSecondary());
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            label->setFullText(path);
            paths->addWidget(label);
        }
        if (more) {
            QLabel* line = plainLabel(*more, textFont(TextStyle::caption), ThemeColors::textTertiary(), nullptr);
            line->setObjectName(moreName);
            paths->addWidget(line);
        }
        // Labels added while this layout stood alone had no parent; they get the block as their
        // parent when it joins the block's layout.
        lines->addLayout(paths);
    };
    if (content.coveredExplanation) {
        QVBoxLayout* lines = block("hiddenSpace.covered", HiddenSpaceContent::coveredTitle());
        QLabel* explanation = wrappingLabel(*content.coveredExplanation, textFont(TextStyle::callout),
                                            ThemeColors::textSecondary(), nullptr);
        explanation->setObjectName(QStringLiteral("hiddenSpace.covered.explanation"));
        lines->addWidget(explanation);
        pathList(lines, content.coveredMountPoints, content.coveredMore, QStringLiteral("hiddenSpace.mountPoint"),
                 QStringLiteral("hiddenSpace.covered.more"));
    }
    if (content.unreadableExplanation) {
        QVBoxLayout* lines = block("hiddenSpace.unreadable", HiddenSpaceContent::unreadableTitle());
        QLabel* explanation = wrappingLabel(*content.unreadableExplanation, textFont(TextStyle::callout),
                                            ThemeColors::textSecondary(), nullptr);
        explanation->setObjectName(QStringLiteral("hiddenSpace.unreadable.explanation"));
        lines->addWidget(explanation);
        pathList(lines, content.unreadablePaths, content.moreLine, QStringLiteral("hiddenSpace.path"),
                 QStringLiteral("hiddenSpace.more"));
        if (content.showsAllowButton) {
            auto* allow = new QPushButton(HiddenSpaceContent::allowButtonText());
            allow->setObjectName(QStringLiteral("hiddenSpace.fullDiskAccess"));
            // Otherwise Return could press this button, as it would any auto-default button in a
            // dialog.
            allow->setAutoDefault(false);
            allow->setFont(textFont(TextStyle::footnote));
            // The click only informs the owner. When setHasFullDiskAccess later reports access,
            // the body is built again without the button.
            connect(allow, &QPushButton::clicked, this, [this] {
                if (onAllowFullDiskAccess_) onAllowFullDiskAccess_();
            });
            lines->addWidget(allow, 0, Qt::AlignLeft);
        }
    }
    if (!content.notCounted.empty()) {
        QVBoxLayout* lines = block("hiddenSpace.notCounted", HiddenSpaceContent::notCountedTitle());
        for (const HiddenSpaceContent::Info& info : content.notCounted)
            lines->addWidget(new InfoRow(info.title, info.detail, info.trailing));
    }
    // The sum is part of the scrolled content and comes last, so in a long breakdown it is reached
    // by scrolling down.
    auto* sum = new QWidget(inner);
    sum->setObjectName(QStringLiteral("hiddenSpace.sum"));
    auto* sumLines = new QVBoxLayout(sum);
    sumLines->setContentsMargins(0, 0, 0, 0);
    sumLines->setSpacing(4);
    sumLines->addWidget(divider(sum));
    for (const HiddenSpaceContent::Sum& line : content.sum)
        sumLines->addWidget(new SumRow(line.title, line.value, line.isTotal, sum));
    blocks->addWidget(sum);
    // Takes up spare height, so the blocks stay together at the top when the area is higher than
    // they need.
    blocks->addStretch(1);
    // Set only now that the inner widget has its layout; QScrollArea requires the layout to be in
    // place before this call.
    body_->setWidget(inner);

    // As high as the figures, up to the limit and within the screen; beyond
    // it they scroll.
    const int width = sheetWidth - 40;
    // The 40 taken off the width are the dialog's side margins of 20 each, so the wrapped texts
    // are measured at the width they will have. The result is kept in a field because fitHeight
    // can also run without a rebuild.
    bodyHeight_ = std::min(heightAt(inner, width), maxBodyHeight);
    addShown(slot, body_);
    fitHeight();
}

// With a scroll area, its wanted and least heights are passed on and the dialog is fitted around
// it. With a placeholder nothing can scroll, so the dialog takes the height its layout needs at
// the fixed width, limited to the room on the screen.
void HiddenSpaceDetailSheet::fitHeight()
{
    if (body_)
        ScreenFit::fitHeight(*this, *body_, bodyHeight_, leastBodyHeight);
    else
        setFixedHeight(std::min(heightAt(this, sheetWidth), ScreenFit::roomFor(*this).height()));
}

// --- folded items ---------------------------------------------------------------------------------

namespace FoldedItemsText {

// Counts all folded items, not just the listed ones: "1 smaller item in Music", "12 smaller items
// in Music".
QString title(std::int64_t totalCount, std::string_view folderName)
{
    return countText(totalCount) + QStringLiteral(" smaller item") +
           (totalCount == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" in ") + displayText(folderName);
}

// Nothing when the list is complete; 100 listed of 250 gives "Showing the largest 100 of 250." The
// wording relies on the items arriving with the largest first, as the model does too.
std::optional<QString> note(std::int64_t listed, std::int64_t totalCount)
{
    if (listed >= totalCount) return std::nullopt;
    return QStringLiteral("Showing the largest ") + countText(listed) + QStringLiteral(" of ") + countText(totalCount) +
           QStringLiteral(".");
}

QString explanation()
{
    return QStringLiteral("Too small to draw on the map, so they share one tile. Double-click a folder to open it in "
                          "the map, or a file to preview it.");
}

QString staleText() { return QStringLiteral("These items are no longer in the scan. Scan again to update the map."); }

}  // namespace FoldedItemsText

FoldedItemsModel::FoldedItemsModel(std::vector<DiskNode> items, QObject* parent)
    : QAbstractListModel(parent), items_(std::move(items))
{
    // The first item sets the scale for all bars, so the items have to come sorted with the
    // largest first. At least 1 avoids a division by zero when even that item is empty. Without
    // items there is no row to divide for.
    if (!items_.empty()) largest_ = static_cast<double>(std::max<std::int64_t>(items_.front().size(), 1));
}

int FoldedItemsModel::rowCount(const QModelIndex& parent) const
{
    // Rows exist only below the invalid root index; a flat list has to report no children for a
    // real item, or views would take it for a tree.
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

// Sizes of 800 and 200 give 1 and 0.25. An invalid row makes at() throw, so data() checks the
// index before it gets here.
double FoldedItemsModel::fraction(int row) const
{
    return static_cast<double>(items_.at(static_cast<std::size_t>(row)).size()) / largest_;
}

QVariant FoldedItemsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const DiskNode& item = items_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole: return displayText(item.name());
    case sizeTextRole: return sizeText(item.size());
    case fractionRole: return fraction(index.row());
    case isDirectoryRole: return item.isDirectory();
    // The bytes as they are: a name that is not UTF-8 would not survive
    // a round trip through text.
    case idRole: return QByteArray::fromStdString(std::string(item.id()));
    // The size is painted by the delegate and is not in the display text, so assistive technology
    // gets it here together with the name.
    case Qt::AccessibleTextRole: return displayText(item.name()) + QStringLiteral(", ") + sizeText(item.size());
    default: return {};
    }
}

// Follows the same rules as SizeBarRow::fillWidth, with a bar of fixed width and a least fill of
// 2. NaN is again caught first, because it would pass through std::max.
double FoldedItemRowDelegate::fillWidth(double fraction)
{
    if (std::isnan(fraction) || fraction < 0) return 2;
    if (fraction >= 1) return barWidth;
    return std::max(fraction * barWidth, 2.0);
}

// The fixed height matters beyond the row itself: FoldedItemsSheet::listHeight multiplies the same
// constant, so rows and sheet agree without asking the view.
QSize FoldedItemRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {option.rect.width(), rowHeight};
}

void FoldedItemRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The row's background, alternate shade and selection as the style
    // draws them; the contents are drawn here.
    QStyleOptionViewItem background = option;
    // Fills in the item's state together with its text, so the text and icon are cleared after it.
    // Cleared before, they would come back and the style would draw the name underneath the one
    // painted here.
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const QRectF row = QRectF(option.rect).adjusted(8, 0, -8, 0);
    const bool isDirectory = index.data(FoldedItemsModel::isDirectoryRole).toBool();
    const qreal ratio = painter->device()->devicePixelRatioF();
    // The two symbols, drawn once per screen density.
    struct Icons {
        qreal ratio = 0;
        QPixmap folder, file;
    };
    static thread_local Icons icons;
    // The stored ratio starts at 0, which no real device has, so the first row painted fills the
    // cache. Later rows reuse the pixmaps until one is painted at another density.
    if (icons.ratio != ratio) {
        icons.ratio = ratio;
        icons.folder = Symbols::pixmap("folder.fill", 16, QColor::fromRgbF(0.42f, 0.64f, 0.98f), ratio);
        icons.file = Symbols::pixmap("doc.fill", 16, ThemeColors::textSecondary(), ratio);
    }
    const double centre = row.center().y();
    // The symbols are 16 high, so starting 8 above the centre line puts them in the middle of the
    // row.
    painter->drawPixmap(QPointF(row.left(), centre - 8), isDirectory ? icons.folder : icons.file);

    // Size at the trailing edge in a frame of 84, the bar 10 before it, the
    // name in what is left (at least 8 before the bar).
    const QRectF sizeRect(row.right() - 84, row.top(), 84, row.height());
    // Positions are worked out from the right. In a row 400 wide the usable part runs from 8 to
    // 392: the size starts at 308, the bar ends at 298 and the name starts at 34.
    const QRectF track(sizeRect.left() - 10 - barWidth, centre - 2, barWidth, 4);
    const double nameLeft = row.left() + 16 + 10;
    // A very narrow row would give a negative width; 0 leaves an empty field for the name instead.
    const QRectF nameRect(nameLeft, row.top(), std::max(0.0, track.left() - 8 - nameLeft), row.height());

    const QFont nameFont = option.font;
    painter->setFont(nameFont);
    painter->setPen(ThemeColors::textPrimary());
    // Cutting in the middle keeps the beginning of the name and its extension readable.
    const QString name = QFontMetricsF(nameFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle,
                                                            nameRect.width());
    painter->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, name);

    paintShareBar(*painter, track, fillWidth(index.data(FoldedItemsModel::fractionRole).toDouble()));

    // Made once per thread and not for each row, as painting runs through here for every visible
    // item.
    static thread_local const QFont sizeFont = monospacedFont(textFont(TextStyle::callout));
    painter->setFont(sizeFont);
    painter->setPen(ThemeColors::textSecondary());
    painter->drawText(sizeRect, Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine,
                      index.data(FoldedItemsModel::sizeTextRole).toString());
}

FoldedItemsSheet::FoldedItemsSheet(DiskNode node, Load load, NodeActions actions, CloseThen closeThen, QWidget* parent)
    : QDialog(parent),
      node_(std::move(node)),
      load_(std::move(load)),
      actions_(std::move(actions)),
      closeThen_(std::move(closeThen))
{
    setObjectName(QStringLiteral("folded.panel"));
    setAccessibleName(QStringLiteral("Smaller items"));
    setWindowTitle(QStringLiteral("Smaller Items"));
    setFixedWidth(sheetWidth);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(20, 20, 20, 20);
    column_->setSpacing(14);
    header_ = new SyntheticSheetHeader("square.grid.3x3.square", displayText(node_.name()), node_.size(),
                                       [this] { reject(); }, this);
    column_->addWidget(header_);
    column_->addWidget(
        wrappingLabel(FoldedItemsText::explanation(), textFont(TextStyle::callout), ThemeColors::textSecondary(), this));
    bodySlot_ = newSlot(this);
    column_->addWidget(bodySlot_);
    rebuildBody();
    ScreenFit::keepInside(*this, [this] { fitHeight(); });
}

FoldedItemsSheet::~FoldedItemsSheet() = default;

int FoldedItemsSheet::listHeight(std::int64_t count)
{
    // The height is computed in 64 bits and limited before it is narrowed to int, so a huge count
    // ends at the maximum instead of wrapping around.
    const std::int64_t height = count * FoldedItemRowDelegate::rowHeight + 12;
    return static_cast<int>(std::min<std::int64_t>(height, maxListHeight));
}

// Derived from the stored reply and the flag, so it can't disagree with them. A reply that holds
// no items counts as stale, just like a reply without a value.
FoldedItemsSheet::State FoldedItemsSheet::state() const
{
    if (folded_ && !folded_->items.empty()) return State::listed;
    return isLoaded_ ? State::stale : State::loading;
}

void FoldedItemsSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Loads once per sheet, by the same rules as the Hidden Space sheet: counted before the call,
    // and the reply dropped if the sheet is gone.
    if (loadCount_ > 0 || !load_) return;
    ++loadCount_;
    QPointer<FoldedItemsSheet> guard(this);
    load_([guard](std::optional<FoldedItems> folded) {
        if (guard) guard->loaded(std::move(folded));
    });
}

void FoldedItemsSheet::loaded(std::optional<FoldedItems> folded)
{
    // The flag is tested and not the reply, since a reply without a value also counts as the one
    // accepted.
    if (isLoaded_) return;
    // The result first, then the flag: the body never sees "loaded" without
    // it.
    folded_ = std::move(folded);
    isLoaded_ = true;
    // A reply without a value leaves the header with the node's name and size. One with a value
    // but no items still updates it, although the body then shows the stale text.
    if (folded_) {
        header_->setTitle(FoldedItemsText::title(folded_->totalCount, folded_->folderName));
        header_->setSize(folded_->totalBytes);
    }
    rebuildBody();
}

void FoldedItemsSheet::rebuildBody()
{
    QVBoxLayout* slot = emptiedSlot(bodySlot_);
    // Cleared before anything new is built: selection, activateRow, contextMenu and fitHeight all
    // read null as "no list on screen", and the old widgets must not be reached through these
    // fields.
    list_ = nullptr;
    model_ = nullptr;
    note_ = nullptr;
    switch (state()) {
    case State::loading:
        addShown(slot, centredPlaceholder(spinnerRow({}, nullptr), QStringLiteral("folded.loading"), bodySlot_));
        break;
    case State::stale: {
        QLabel* line = wrappingLabel(FoldedItemsText::staleText(), textFont(TextStyle::body),
                                     ThemeColors::textSecondary(), nullptr);
        line->setAlignment(Qt::AlignCenter);
        QWidget* frame = centredPlaceholder(line, QStringLiteral("folded.stale"), bodySlot_);
        static_cast<QHBoxLayout*>(frame->layout())->setStretchFactor(line, 1000);
        addShown(slot, frame);
        break;
    }
    case State::listed: {
        // The model works on its own copy of the items. A view does not take ownership of its
        // model, so the slot is made its parent.
        model_ = new FoldedItemsModel(folded_->items, bodySlot_);
        list_ = new QListView(bodySlot_);
        list_->setObjectName(QStringLiteral("folded.list"));
        list_->setModel(model_);
        Accessibility::keepCurrentOnlyWithTheKeyboard(list_);
        // The view does not own its delegate either; with the list as parent, both go together.
        list_->setItemDelegate(new FoldedItemRowDelegate(list_));
        // All rows have the delegate's fixed height, so the view can measure one and needn't ask
        // for the others.
        list_->setUniformItemSizes(true);
        list_->setAlternatingRowColors(true);
        list_->setSelectionMode(QAbstractItemView::SingleSelection);
        list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list_->setContextMenuPolicy(Qt::CustomContextMenu);
        // Lets eventFilter see Return before the list's own key handling does.
        list_->installEventFilter(this);
        // Not the activated signal, which some desktops also send on a single click. Return takes
        // a separate way through eventFilter.
        connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
            if (index.isValid()) activateRow(index.row());
        });
        connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& position) {
            const QModelIndex index = list_->indexAt(position);
            if (!index.isValid()) return;
            // The menu runs its own event loop, and the sheet may go away while it is open. That
            // is why its entries check a guard before they touch the sheet.
            std::unique_ptr<QMenu> menu = contextMenu(index.row());
            // For a scrolling view the requested position is in viewport coordinates, which
            // indexAt expects too, so the viewport does the mapping.
            menu->exec(list_->viewport()->mapToGlobal(position));
        });
        addShown(slot, list_);
        const std::optional<QString> note =
            FoldedItemsText::note(static_cast<std::int64_t>(folded_->items.size()), folded_->totalCount);
        if (note) {
            note_ = plainLabel(*note, textFont(TextStyle::caption), ThemeColors::textTertiary(), bodySlot_);
            note_->setObjectName(QStringLiteral("folded.note"));
            // The slot has no spacing of its own, so the gap is added by hand; 14 matches the
            // spacing of the sheet's column.
            slot->addSpacing(14);
            addShown(slot, note_);
        }
        break;
    }
    }
    fitHeight();
}

// A list exists only in the listed state, where the reply is known to hold items, so it is read
// here without a check.
void FoldedItemsSheet::fitHeight()
{
    // The list as high as its rows, up to its limit and within the screen;
    // beyond it they scroll.
    if (list_)
        ScreenFit::fitHeight(*this, *list_, listHeight(static_cast<std::int64_t>(folded_->items.size())),
                             leastListHeight);
    else
        setFixedHeight(std::min(heightAt(this, sheetWidth), ScreenFit::roomFor(*this).height()));
}

std::optional<std::string> FoldedItemsSheet::selection() const
{
    if (!list_ || !list_->selectionModel()) return std::nullopt;
    const QModelIndexList selected = list_->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) return std::nullopt;
    // The id travels as raw bytes in both directions, so it compares equal to the item's own id in
    // itemWithID whatever its encoding.
    return selected.front().data(FoldedItemsModel::idRole).toByteArray().toStdString();
}

// Searches from the front, so the first match wins if an id occurs twice. The pointer leads into
// the stored reply and is good only as long as that is; whoever needs the item longer copies it,
// as activate does.
const DiskNode* FoldedItemsSheet::itemWithID(const std::string& id) const
{
    if (!folded_) return nullptr;
    for (const DiskNode& item : folded_->items)
        if (item.id() == id) return &item;
    return nullptr;
}

void FoldedItemsSheet::activate(const DiskNode& item)
{
    if (!closeThen_) return;
    // The actions run after the sheet has gone: they hold copies.
    closeThen_([actions = actions_, item] {
        // A browsable folder opens in the map and everything else is previewed. If the chosen
        // action was not supplied, the sheet just closes.
        const NodeActions::Action& action = item.isBrowsableFolder() ? actions.open : actions.quickLook;
        if (action) action(item);
    });
}

void FoldedItemsSheet::activateRow(int row)
{
    // Rows are checked here because the number may come from outside the view; the item is then
    // looked up by id in the stored reply.
    if (!model_ || row < 0 || row >= model_->rowCount()) return;
    const DiskNode* item = itemWithID(std::string(model_->items()[static_cast<std::size_t>(row)].id()));
    if (item) activate(*item);
}

// Tells eventFilter whether the key was used: false when nothing is selected or the selected id is
// not among the items.
bool FoldedItemsSheet::activateSelection()
{
    const std::optional<std::string> id = selection();
    if (!id) return false;
    const DiskNode* item = itemWithID(*id);
    if (!item) return false;
    activate(*item);
    return true;
}

std::unique_ptr<QMenu> FoldedItemsSheet::contextMenu(int row)
{
    auto menu = std::make_unique<QMenu>();
    // An invalid row yields an empty menu and not null, so the caller can use the result without a
    // check.
    if (!model_ || row < 0 || row >= model_->rowCount()) return menu;
    // A copy, because the entries hold the item by value and may run after the model is gone.
    const DiskNode item = model_->items()[static_cast<std::size_t>(row)];
    QPointer<FoldedItemsSheet> guard(this);
    const QColor ink = ThemeColors::textPrimary();
    const auto add = [&](const char* symbol, const QString& title, std::function<void()> run) {
        QAction* action = menu->addAction(QIcon(Symbols::pixmap(symbol, 16, ink)), withoutMnemonics(title));
        // With the menu as context, the connection ends when the menu is destroyed.
        QObject::connect(action, &QAction::triggered, menu.get(), [run = std::move(run)] { run(); });
        return action;
    };
    // What leads elsewhere closes the sheet first; what stays in place runs
    // at once.
    const auto later = [guard, this](NodeActions::Action NodeActions::*member, DiskNode node) {
        return [guard, this, member, node] {
            // The guard tells whether the captured sheet pointer may still be used, so it is
            // tested before any member is read.
            if (!guard || !closeThen_) return;
            // The action is copied out of the sheet at the click, since the function passed on
            // runs once the sheet has closed. The member pointer lets one helper serve several
            // entries.
            closeThen_([action = actions_.*member, node] {
                if (action) action(node);
            });
        };
    };
    const auto now = [guard, this](NodeActions::Action NodeActions::*member, DiskNode node) {
        return [guard, this, member, node] {
            // Runs while the sheet stays open, so the action is called in place and needs no copy.
            if (guard && actions_.*member) (actions_.*member)(node);
        };
    };
    // The first entry does what a double-click does: both labels lead to activate, which makes the
    // same choice between opening and previewing.
    if (item.isBrowsableFolder())
        add("arrow.down.right.circle", QStringLiteral("Open"), [guard, item] {
            if (guard) guard->activate(item);
        });
    else
        add("eye", QStringLiteral("Quick Look"), [guard, item] {
            if (guard) guard->activate(item);
        });
    add("folder", QStringLiteral("Show in Files"), now(&NodeActions::reveal, item));
    add("doc.on.doc", QStringLiteral("Copy Path"), now(&NodeActions::copyPath, item));
    menu->addSeparator();
    // When isSIPProtected() is true the entry stays in the menu but can't be chosen.
    add("archivebox", QStringLiteral("Add to Collector"), later(&NodeActions::stage, item))
        ->setEnabled(!item.isSIPProtected());
    add("sparkles", QStringLiteral("Ask Divo Zoruziv"), later(&NodeActions::askAdvisor, item));
    return menu;
}

void FoldedItemsSheet::reject()
{
    // An empty function asks the owner to close the sheet with nothing to run afterwards. Without
    // an owner callback the dialog closes itself in the usual way.
    if (closeThen_)
        closeThen_({});
    else
        QDialog::reject();
}

bool FoldedItemsSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            // Returning true ends the event here, so the list does not act on the same key.
            // Nothing of the sheet is touched after this, as the activation may already have led
            // to its closing.
            if (activateSelection()) return true;
            // Not handled: passed on, as the list would.
            event->ignore();
            return false;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace brackwyn

#include "moc_SyntheticDetailSheets.cpp"
