/*
 * Explains an empty highlights list with a picture, a title and a message, all chosen by one
 * phase. The phase is worked out from the explorer's state by static functions that need no
 * widget, and the texts are static lookups too. The constructor lays the labels out once; after
 * that a change of phase goes through setPhase() into rebuild(), which swaps the picture and
 * rewrites the texts. Whether the picture shows is kept apart from the phase, so a rebuild does
 * not bring back a picture that was put away.
 */
#include "ui/review/HighlightsEmptyState.h"

#include "explorer/ExplorerViewModel.h"
#include "session/ScanSession.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/kit/TreemapSweepAnimation.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace brackwyn {

namespace {

// The green seal of "nothing stood out".
class SuccessBadge final : public QWidget {
public:
    explicit SuccessBadge(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(64, 64);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor green = ThemeColors::success();
        painter.setBrush(ThemeColors::withOpacity(green, 0.14));
        painter.setPen(QPen(ThemeColors::withOpacity(green, 0.35), 1));
        // Half a pixel in on each side, so that the one-pixel border lies wholly inside the widget
        // instead of being cut at its edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 13.5, 13.5);
        constexpr int side = 30;
        painter.drawPixmap((width() - side) / 2, (height() - side) / 2,
                           Symbols::pixmap("checkmark.seal.fill", side, green, devicePixelRatioF()));
    }
};

// Starts empty; rebuild() sets the text. Word wrap is what makes the label's height depend on its
// width, which textBottom() asks for.
QLabel* centredText(const QFont& font, const QColor& color, QWidget* parent)
{
    QLabel* label = plainLabel({}, font, color, parent);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// The order decides when several hold: a target that has a complete map and is being scanned again
// gives scanning, not nothingFound, because the running scan is tested first.
HighlightsEmptyState::Phase HighlightsEmptyState::phaseFor(bool isRestoringSavedMap, bool isScanningDisplayedTarget,
                                                           bool hasCompleteMap)
{
    if (isRestoringSavedMap) return Phase::openingSavedScan;
    if (isScanningDisplayedTarget) return Phase::scanning;
    if (hasCompleteMap) return Phase::nothingFound;
    return Phase::noScan;
}

HighlightsEmptyState::Phase HighlightsEmptyState::phaseFor(const ExplorerViewModel& explorer)
{
    const std::vector<ScanTarget>& running = explorer.scanSession().runningTargets();
    const bool scanning = std::find(running.begin(), running.end(), explorer.displayedTarget()) != running.end();
    return phaseFor(explorer.isRestoringSavedMap(), scanning, explorer.hasCompleteMap());
}

QString HighlightsEmptyState::caseName(Phase phase)
{
    switch (phase) {
    case Phase::openingSavedScan: return QStringLiteral("openingSavedScan");
    case Phase::scanning: return QStringLiteral("scanning");
    case Phase::noScan: return QStringLiteral("noScan");
    case Phase::nothingFound: return QStringLiteral("nothingFound");
    }
    return {};
}

QString HighlightsEmptyState::title(Phase phase)
{
    switch (phase) {
    case Phase::openingSavedScan: return QStringLiteral("Highlights are next in line");
    case Phase::scanning: return QStringLiteral("Highlights are on their way");
    case Phase::noScan: return QStringLiteral("No scan to look through yet");
    case Phase::nothingFound: return QStringLiteral("Nothing stood out");
    }
    return {};
}

QString HighlightsEmptyState::message(Phase phase)
{
    switch (phase) {
    case Phase::openingSavedScan:
        return QStringLiteral("Brackwyn is opening your last scan first. Caches, build leftovers, large old files and "
                              "forgotten downloads are sorted out right after.");
    case Phase::scanning:
        return QStringLiteral("As soon as this scan finishes, Brackwyn goes looking for caches, build leftovers, large "
                              "old files and forgotten downloads. Nothing slips past the final tally.");
    case Phase::noScan:
        return QStringLiteral("Scan This Computer or a folder, and Brackwyn points out what takes up space and what is "
                              "safe to clear.");
    case Phase::nothingFound:
        return QStringLiteral("No caches, build leftovers or large old files worth mentioning in this scan. Your disk "
                              "is keeping itself tidy.");
    }
    return {};
}

// The labels must exist before rebuild() runs, since it writes their texts; it also puts the
// picture in above them.
HighlightsEmptyState::HighlightsEmptyState(Phase phase, QWidget* parent) : QWidget(parent), phase_(phase)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 24, 18, 24);
    column->setSpacing(12);
    column->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    title_ = centredText(textFont(TextStyle::subheadline, QFont::DemiBold), ThemeColors::textPrimary(), this);
    message_ = centredText(textFont(TextStyle::caption), ThemeColors::textSecondary(), this);
    column->addWidget(title_);
    column->addWidget(message_);
    rebuild();
}

void HighlightsEmptyState::setPhase(Phase phase)
{
    // Keeps the present picture for an unchanged phase; the panel calls this on each refresh, and
    // a rebuild would start a new animation.
    if (phase_ == phase) return;
    phase_ = phase;
    rebuild();
}

void HighlightsEmptyState::rebuild()
{
    // Null on the first call, where delete does nothing. Later, deleting the widget also takes it
    // out of the layout, so the new picture goes in at index 0 above the title.
    delete illustration_;
    if (phase_ == Phase::nothingFound)
        illustration_ = new SuccessBadge(this);
    else
        illustration_ = new TreemapSweepAnimation(64, phase_ != Phase::noScan, this);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, illustration_, 0, Qt::AlignHCenter);
    // The new picture has to take over the setting, or a change of phase in a low pane would show
    // it again.
    illustration_->setVisible(pictureShown_);
    title_->setText(title(phase_));
    message_->setText(message(phase_));
    const QString identifier = QStringLiteral("highlights.empty.") + caseName(phase_);
    setObjectName(identifier);
    setAccessibleName(title(phase_) + QStringLiteral(". ") + message(phase_));
}

void HighlightsEmptyState::setPictureShown(bool shown)
{
    if (shown == pictureShown_) return;
    pictureShown_ = shown;
    illustration_->setVisible(shown);
}

// The bottom margin is left out, so the result ends with the message itself. The texts wrap inside
// the side margins: at a width of 300 they get 300 - 18 - 18 = 264, and a width under 36 counts as
// 0.
int HighlightsEmptyState::textBottom(int width, bool withPicture) const
{
    const auto* column = static_cast<const QVBoxLayout*>(layout());
    const QMargins margins = column->contentsMargins();
    const int inner = std::max(0, width - margins.left() - margins.right());
    const int picture = withPicture ? illustration_->sizeHint().height() + column->spacing() : 0;
    return margins.top() + picture + title_->heightForWidth(inner) + column->spacing() + message_->heightForWidth(inner);
}

}  // namespace brackwyn

#include "moc_HighlightsEmptyState.cpp"
