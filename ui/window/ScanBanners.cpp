/*
 * Three widgets translate the state of a scan session or an explorer into what their child views
 * show. Change signals lead to each widget's refresh(), which reads the current values afresh and
 * pushes them into the children, so no signal has to carry data. note(), content() and
 * bannerInputs() make the decisions apart from the widgets they feed. Clicks travel the other way,
 * through callbacks or calls on the session and explorer. Each constructor ends with refresh(),
 * which needs the children to exist already.
 */
#include "ui/window/ScanBanners.h"

#include "explorer/ExplorerViewModel.h"
#include "session/ScanSession.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/sheets/UnreadableFoldersBanner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace brackwyn {

namespace {

// The length is passed explicitly, so a name containing a zero byte is not cut short; bytes that
// are not valid UTF-8 become replacement characters.
QString decoded(const std::string& bytes) { return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())); }

bool contains(const std::vector<ScanTarget>& targets, const ScanTarget& target)
{
    return std::find(targets.begin(), targets.end(), target) != targets.end();
}

QPushButton* smallButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFont(textFont(TextStyle::subheadline));
    // Inside a QDialog a push button is auto-default unless told otherwise, and Enter could then
    // press it.
    button->setAutoDefault(false);
    return button;
}

}  // namespace


// --- ScanProgressHeader ------------------------------------------------------------

ScanProgressHeader::ScanProgressHeader(ScanSession& session, bool isCollapsed, std::function<void()> onToggle,
                                       std::function<void()> onCancel, QWidget* parent,
                                       ScanProgressView::Environment environment)
    : QWidget(parent),
      session_(session),
      isCollapsed_(isCollapsed),
      onToggle_(std::move(onToggle)),
      onCancel_(std::move(onCancel))
{
    setObjectName(QStringLiteral("scan.progress"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The card starts with empty inputs; the refresh() at the end of this constructor supplies the
    // first real ones.
    card_ = new ScanProgressView({}, this, std::move(environment));
    layout->addWidget(card_);
    ScanProgressModel& progress = session_.progressModel();
    connect(&progress, &ScanProgressModel::progressChanged, this, &ScanProgressHeader::refresh);
    connect(&progress, &ScanProgressModel::isStalledChanged, this, &ScanProgressHeader::refresh);
    connect(&session_, &ScanSession::runningTargetsChanged, this, &ScanProgressHeader::refresh);
    connect(&session_, &ScanSession::targetChanged, this, &ScanProgressHeader::refresh);
    connect(&session_, &ScanSession::statesChanged, this, &ScanProgressHeader::refresh);
    refresh();
}

void ScanProgressHeader::setIsCollapsed(bool value)
{
    // Setting the flag does not call onToggle_, so the owner can call this from its own toggle
    // handler without a loop.
    if (value == isCollapsed_) return;
    isCollapsed_ = value;
    refresh();
}

QString ScanProgressHeader::stalledNote()
{
    return QStringLiteral("Waiting for the file system \u2014 a folder is slow to answer.");
}

QString ScanProgressHeader::rescanningNote()
{
    return QString::fromUtf8(
        "Showing your last complete scan \u00b7 rescanning - the map updates when the scan finishes.");
}

QString ScanProgressHeader::previewNote()
{
    return QString::fromUtf8("Preview \u2014 scanning continues \u00b7 the map updates when the scan finishes.");
}

std::optional<QString> ScanProgressHeader::note(bool isStalled, const std::vector<ScanTarget>& runningTargets,
                                                const TargetState* current)
{
    // The order of the tests is the priority. A stall wins over everything, even an empty list of
    // running targets. After that, a target with both a complete store and a background preview
    // gets the rescanning note, because the store is tested first.
    if (isStalled) return stalledNote();
    if (runningTargets.empty()) return std::nullopt;
    if (!current) return std::nullopt;
    if (current->completeStore) return rescanningNote();
    if (current->previewPhase == PreviewPhase::background) return previewNote();
    return std::nullopt;
}

void ScanProgressHeader::refresh()
{
    const ScanProgressModel& model = session_.progressModel();
    const ScanProgress& progress = model.progress();
    ScanProgressView::Inputs inputs;
    inputs.progress = progress.fractionCompleted;
    inputs.currentPath = progress.currentPath;
    inputs.itemsFound = progress.itemsFound();
    inputs.bytesScanned = progress.totalBytes;
    inputs.itemsPerSecond = progress.itemsPerSecond;
    // The state looked up is that of the session's current target; find() gives null when there is
    // none, which note() accepts.
    inputs.note = note(model.isStalled(), session_.runningTargets(), session_.states().find(session_.target()));
    inputs.isCollapsed = isCollapsed_;
    // The callbacks are copied, not moved, because the next refresh() has to hand them over again.
    inputs.onToggle = onToggle_;
    inputs.onCancel = onCancel_;
    card_->setInputs(std::move(inputs));
}

// --- NeedsScanBanner -----------------------------------------------------------------

NeedsScanBanner::NeedsScanBanner(ScanSession& session, std::function<void(const ScanTarget&)> onScan, QWidget* parent)
    : QWidget(parent), session_(session), onScan_(std::move(onScan))
{
    setObjectName(QStringLiteral("needsScan"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 8, 20, 8);
    row->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setPixmap(Symbols::pixmap("clock.arrow.circlepath", 14, ThemeColors::textSecondary(), devicePixelRatioF()));
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    title_ = plainLabel(QString(), textFont(TextStyle::callout), ThemeColors::textPrimary(), this);
    title_->setWordWrap(true);
    texts->addWidget(title_);
    reason_ = new LineLimitedLabel(2, this);
    reason_->setFont(textFont(TextStyle::caption));
    setTextColor(reason_, ThemeColors::textSecondary());
    texts->addWidget(reason_);
    row->addLayout(texts, 1);
    notNow_ = smallButton(QStringLiteral("Not Now"), this);
    notNow_->setToolTip(QStringLiteral("Hide this until something else needs a rescan"));
    row->addWidget(notNow_);
    scanNow_ = smallButton(QStringLiteral("Scan Now"), this);
    scanNow_->setObjectName(QStringLiteral("needsScan.scanNow"));
    row->addWidget(scanNow_);

    // The click changes only the session. Hiding the banner is left to refresh(), which runs on
    // the session's signals.
    connect(notNow_, &QPushButton::clicked, this, [this] { session_.clearNeedsUserScan(); });
    // The handler passes a temporary copy of the target. onScan_ may start a scan whose signals
    // run refresh() and replace content_ during the call, and a reference into content_ would then
    // no longer be valid.
    connect(scanNow_, &QPushButton::clicked, this, [this] {
        // The target the banner shows; the notice stays until the scan
        // clears it.
        if (content_ && onScan_) onScan_(ScanTarget(content_->target));
    });
    // Looping over a braced list needs member pointers of one type, so a signal with a different
    // signature has to be connected separately.
    for (auto signal : {&ScanSession::needsUserScanChanged, &ScanSession::needsUserScanTargetChanged,
                        &ScanSession::needsUserScanReasonChanged, &ScanSession::runningTargetsChanged,
                        &ScanSession::statesChanged})
        connect(&session_, signal, this, &NeedsScanBanner::refresh);
    refresh();
}

std::optional<NeedsScanBanner::Content> NeedsScanBanner::content(const ScanSession& session)
{
    const std::optional<ScanTarget>& target = session.needsUserScanTarget();
    // A notice without a target shows nothing, and neither does one whose target is already being
    // scanned. The second case leaves the session's notice as it is: if the run ends with the
    // notice still set, the refresh on runningTargetsChanged brings the banner back.
    if (!session.needsUserScan() || !target || contains(session.runningTargets(), *target)) return std::nullopt;
    const QString name = decoded(target->displayName());
    const TargetState* state = session.states().find(*target);
    // The wording depends on whether there is an earlier complete map. For a target named Music,
    // it reads "The map for Music may be out of date." with a complete store, and "A scan is
    // needed for Music." without a state or a store.
    Content content{*target,
                    state && state->completeStore ? QStringLiteral("The map for ") + name +
                                                        QStringLiteral(" may be out of date.")
                                                  : QStringLiteral("A scan is needed for ") + name + QLatin1Char('.'),
                    std::nullopt};
    // A missing reason stays nullopt, and refresh() hides the reason label on that, not on whether
    // the text is empty.
    if (const std::optional<std::string>& reason = session.needsUserScanReason()) content.reason = decoded(*reason);
    return content;
}

void NeedsScanBanner::refresh()
{
    // content_ is replaced even when the result is empty, since isPresent() and the Scan Now
    // handler read it. The labels then keep their old texts, which stay out of sight while the
    // banner is hidden.
    content_ = content(session_);
    if (content_) {
        title_->setText(content_->title);
        reason_->setFullText(content_->reason.value_or(QString()));
        reason_->setVisible(content_->reason.has_value());
    }
    // An empty view while the condition does not hold; a banner without a
    // place in a window never opens one of its own.
    if (parentWidget()) setVisible(content_.has_value());
}

void NeedsScanBanner::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), ThemeColors::chromeBackground());
}

// --- UnreadableBannerContainer ----------------------------------------------------------

UnreadableBannerContainer::UnreadableBannerContainer(ExplorerViewModel& explorer, QWidget* parent,
                                                     std::function<void()> showFolders)
    : QWidget(parent), explorer_(explorer), showFolders_(std::move(showFolders))
{
    // The default captures the explorer's address and not this container, so copies handed out by
    // bannerInputs() depend only on the explorer staying alive.
    if (!showFolders_) showFolders_ = [explorer = &explorer_] { explorer->setShowFullDiskAccessSheet(true); };
    setObjectName(QStringLiteral("banner.unreadable.container"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    banner_ = new UnreadableFoldersBanner(0, {}, {}, this);
    layout->addWidget(banner_);
    for (const auto signal : {&ExplorerViewModel::fullDiskAccessStatusChanged,
                              &ExplorerViewModel::isFullDiskAccessBannerDismissedChanged,
                              &ExplorerViewModel::displayedTargetChanged})
        connect(&explorer_, signal, this, &UnreadableBannerContainer::refresh);
    // The scan states belong to the session, so their signal comes from another object and needs
    // its own connection.
    connect(&explorer_.scanSession(), &ScanSession::statesChanged, this, &UnreadableBannerContainer::refresh);
    refresh();
}

std::optional<UnreadableBannerContainer::BannerInputs> UnreadableBannerContainer::bannerInputs() const
{
    if (!explorer_.showsFullDiskAccessBanner()) return std::nullopt;
    // showFolders_ is copied so that every later call can supply it again. Dismissing only sets
    // the explorer's flag; the change signal connected in the constructor then leads to refresh(),
    // which hides the container.
    return BannerInputs{explorer_.fullDiskAccessSkippedCount(), showFolders_,
                        [explorer = &explorer_] { explorer->setIsFullDiskAccessBannerDismissed(true); }};
}

void UnreadableBannerContainer::refresh()
{
    std::optional<BannerInputs> inputs = bannerInputs();
    // This must be read before setVisible() below changes it, so that the entrance plays only on a
    // change from hidden to shown and not on each new count. isHidden() looks at this widget's own
    // flag, whereas isVisible() would also be false while a parent is not on screen.
    const bool wasVisible = !isHidden();
    if (inputs) {
        banner_->setCount(inputs->count);
        banner_->setActions(std::move(inputs->onShowFolders), std::move(inputs->onDismiss));
    }
    setVisible(inputs.has_value());
    // It slides in from the top edge with a fade.
    if (inputs && !wasVisible) Motion::springIn(banner_, 0.2, 0.85);
}

}  // namespace brackwyn

#include "moc_ScanBanners.cpp"
