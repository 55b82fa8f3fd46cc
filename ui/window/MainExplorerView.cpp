#include "ui/window/MainExplorerView.h"

#include "ui/kit/FocusRing.h"
#include "ui/kit/FrameSettling.h"
#include "ui/window/FinderOverlayHost.h"

#include "shell/AppEnvironment.h"
#include "collector/CleanupProgressModel.h"
#include "collector/CleanupRun.h"
#include "collector/CollectorViewModel.h"
#include "collector/PurgeConfirmationSheetModel.h"
#include "collector/PurgeResultText.h"
#include "config/Analytics.h"
#include "config/AppConfig.h"
#include "explorer/ExplorerViewModel.h"
#include "model/ItemIdentity.h"
#include "model/RunningAppHold.h"
#include "model/StageReview.h"
#include "platform/AppRoots.h"
#include "platform/MainThread.h"
#include "platform/PathText.h"
#include "platform/PolkitAuthority.h"
#include "removal/AccessPreflight.h"
#include "removal/PathSafetyValidator.h"
#include "removal/PrivacyPermissions.h"
#include "platform/UserDirectories.h"
#include "services/AllocatedSizeCalculator.h"
#include "services/FileOpeningService.h"
#include "session/ScanSession.h"
#include "platform/System.h"
#include "ui/inspector/InspectorView.h"
#include "ui/inspector/NodeMetadataSection.h"
#include "ui/sheets/ScanNowButton.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/collector/PurgeConfirmationSheet.h"
#include "ui/review/StageReviewSheet.h"
#include "ui/collector/CollectorDrawer.h"
#include "ui/apps/ApplicationsView.h"
#include "ui/advisor/AdvisorComposer.h"
#include "ui/advisor/AdvisorConversation.h"
#include "ui/advisor/DivoZoruzivPanel.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/kit/UrlOpener.h"
#include "ui/window/AnalyticsConsentBanner.h"
#include "ui/window/CanvasHeaderView.h"
#include "ui/window/ExplorerCanvasContent.h"
#include "ui/window/ExplorerStatusBar.h"
#include "ui/window/ExplorerToolbar.h"
#include "ui/charts/FolderStateViews.h"
#include "ui/charts/SunburstView.h"
#include "ui/window/PaneResizeHandle.h"
#include "ui/window/ScanBanners.h"
#include "ui/window/SheetPresenter.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QScrollArea>
#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace brackwyn {

namespace {

// The canvas card's margin below it and the gap under the filter's
// progress bar, usual and closed up; with the tabs' row and the
// sunburst's padding, what closing up gives the chart.
constexpr int usualCardBottomMargin = 16;
constexpr int compactCardBottomMargin = 2;
constexpr int filterBarGap = 3;
constexpr int canvasCompactHeightSaved = CanvasHeaderView::compactHeightSaved +
                                         ExplorerCanvasContent::compactHeightSaved() +
                                         (usualCardBottomMargin - compactCardBottomMargin) + filterBarGap;

QWidget* filledPane(const QColor& color, const QString& name, QWidget* parent)
{
    auto* pane = new QWidget(parent);
    pane->setObjectName(name);
    pane->setAutoFillBackground(true);
    QPalette palette = pane->palette();
    palette.setColor(QPalette::Window, color);
    pane->setPalette(palette);
    return pane;
}

// The folder the chooser returned as the bytes the file system knows it
// by; nothing unless a folder exists there now.
std::optional<std::string> existingFolder(const QString& chosen)
{
    if (chosen.isEmpty()) return std::nullopt;
    const QByteArray bytes = QFile::encodeName(chosen);
    struct stat st {};
    if (::stat(bytes.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return bytes.toStdString();
}

// An alert's title and message as plain text (paths and names stay text),
// with `escape` as the button that Escape and Return press.
void dressAlert(QMessageBox* box, const QString& title, const QString& message, QAbstractButton* escape)
{
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(message);
    // The box does not pass its format on to the informative label, so
    // that label is told itself.
    box->setTextFormat(Qt::PlainText);
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    box->setEscapeButton(escape);
    box->setDefaultButton(qobject_cast<QPushButton*>(escape));
}

const QString revealFailedTitle = QStringLiteral("Couldn't Show in Files");

void defaultChooseFolder(QWidget* window, std::function<void(std::optional<QString>)> done)
{
    auto* dialog = new QFileDialog(window);
    dialog->setObjectName(QStringLiteral("explorer.folderChooser"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QString::fromLatin1(ExplorerViewModel::folderPanelPrompt));
    // It opens in the person's home folder, as a desktop's chooser does,
    // not in whatever folder the program was started from.
    dialog->setDirectory(QFile::decodeName(QByteArray::fromStdString(platform::realHomePath())));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty())
            done(files.first());
        else
            done(std::nullopt);
    });
    dialog->open();
}

// The process's owner authentication: the polkit client on the system
// bus, one success remembered for a minute across every window. Built on
// first use on the main thread, released with the application object.
platform::OwnerAuthenticator* processAuthenticator = nullptr;
platform::QtScheduler* processScheduler = nullptr;
AccessPreflight* processPreflightInstance = nullptr;

void releaseProcessPreflight()
{
    delete std::exchange(processPreflightInstance, nullptr);
    delete std::exchange(processScheduler, nullptr);
    // The authenticator is a child of the application object.
    processAuthenticator = nullptr;
}

AccessPreflight& processPreflight()
{
    if (!processPreflightInstance) {
        processAuthenticator = new platform::PolkitAuthenticator(QDBusConnection::systemBus(), qApp);
        processScheduler = new platform::QtScheduler(qApp);
        processPreflightInstance = new AccessPreflight(*processAuthenticator, *processScheduler);
        qAddPostRoutine(releaseProcessPreflight);
    }
    return *processPreflightInstance;
}

// The hairline under the toolbar: white at 0.14.
class Hairline : public QWidget {
public:
    explicit Hairline(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("window.hairline"));
        setFixedHeight(1);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), ThemeColors::withOpacity(Qt::white, 0.14));
    }
};

// The canvas card: a raised rounded rectangle with a 1-pixel divider
// border around the canvas.
class CanvasCard : public QWidget {
public:
    explicit CanvasCard(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("explorer.canvasCard")); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter.fillPath(path, ThemeColors::raisedSurface());
        painter.setPen(QPen(ThemeColors::divider(), 1));
        painter.drawPath(path);
    }
};

}  // namespace

// --- construction -----------------------------------------------------------

MainExplorerView::MainExplorerView(ExplorerViewModel& explorer, CollectorViewModel& collector,
                                   AgentCoordinator* agent, Environment environment, QWidget* parent)
    : QWidget(parent), explorer_(explorer), collector_(collector), agent_(agent), environment_(std::move(environment))
{
    setObjectName(QStringLiteral("mainExplorer"));
    sheets_ = new SheetPresenter(this, this);
    services_ = environment_.services;
    preflight_ = environment_.preflight;
    apps_ = environment_.applications;
    buildCleanupRun();
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ThemeColors::windowBackground());
    setPalette(palette);

    platform::UserDefaults& defaults = explorer_.defaults();
    sidebarWidth_ = defaults.number(QString::fromLatin1(sidebarWidthKey)).value_or(PaneSizing::sidebar.defaultWidth);
    inspectorWidth_ =
        defaults.number(QString::fromLatin1(inspectorWidthKey)).value_or(PaneSizing::inspector.defaultWidth);
    collectorHeight_ = defaults.number(QString::fromLatin1(collectorHeightKey)).value_or(defaultCollectorHeight);

    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // The toolbar with the hairline under it.
    toolbar_ = new ExplorerToolbar(explorer_, collector_.count(), this);
    toolbar_->followCollector(collector_);
    toolbar_->setPaneWishes({[this] { return panesWanted(); },
                             [this](PaneSide side) { setPaneWanted(side, !pane(panesWanted(), side)); }});
    connect(this, &MainExplorerView::panesWantedChanged, toolbar_, &ExplorerToolbar::refreshPanes);
    // The toolbar's Collector button takes drops as the drawer does.
    if (QWidget* button = toolbar_->collectorButton()) {
        button->setAcceptDrops(true);
        button->installEventFilter(this);
    }
    layout_->addWidget(toolbar_);
    layout_->addWidget(new Hairline(this));
    row_ = new PaneRow(*this, buildCanvasColumn(), this);
    layout_->addWidget(row_, 1);
    buildSidebar();
    buildInspector();

    // The explorer asks the window for a folder to scan.
    QPointer<MainExplorerView> guard(this);
    explorer_.setFolderPanel([guard](ExplorerViewModel::FolderPanelCompletion completion) {
        if (guard)
            guard->chooseFolder(std::move(completion));
        else
            completion(false, std::nullopt);
    });

    // Pane visibility changed by the menus or the toolbar.
    for (auto signal : {&ExplorerViewModel::isSidebarVisibleChanged, &ExplorerViewModel::isInspectorVisibleChanged})
        connect(&explorer_, signal, this, [this] {
            applyMinimumWidth();
            // Inside animatePanes the row moves with its spring instead.
            if (!inPaneAnimation_) row_->relayout();
        });
    // A pane the person opens or closes: the others may give way to it, or
    // come back into the room it leaves.
    paneRequest_.open = {explorer_.isSidebarVisible(), explorer_.isInspectorVisible(), explorer_.isCollectorVisible()};
    toolbar_->refreshPanes();
    connect(&explorer_, &ExplorerViewModel::isSidebarVisibleChanged, this,
            [this] { paneToggled(PaneSide::sidebar, explorer_.isSidebarVisible()); });
    connect(&explorer_, &ExplorerViewModel::isInspectorVisibleChanged, this,
            [this] { paneToggled(PaneSide::inspector, explorer_.isInspectorVisible()); });
    // The Applications screen needs no square for a chart.
    connect(&explorer_, &ExplorerViewModel::destinationChanged, this, [this] { givePanesWay(); });

    // The scan progress card's compact form.
    ScanSession& session = explorer_.scanSession();
    wasScanning_ = !session.runningTargets().empty();
    connect(&session, &ScanSession::generationChanged, this, &MainExplorerView::scanGenerationDidChange);
    auto lastTotal = std::make_shared<std::int64_t>(session.progressModel().progress().totalBytes);
    connect(&session.progressModel(), &ScanProgressModel::progressChanged, this, [this, lastTotal] {
        const std::int64_t total = explorer_.scanSession().progressModel().progress().totalBytes;
        if (total == *lastTotal) return;
        *lastTotal = total;
        reevaluateScanProgressCollapse();
    });
    connect(&explorer_, &ExplorerViewModel::loadStateChanged, this, &MainExplorerView::reevaluateScanProgressCollapse);
    connect(&explorer_, &ExplorerViewModel::visualizationModeChanged, this,
            &MainExplorerView::reevaluateScanProgressCollapse);
    connect(&session, &ScanSession::runningTargetsChanged, this, [this] {
        const bool running = !explorer_.scanSession().runningTargets().empty();
        if (running == wasScanning_) return;
        wasScanning_ = running;
        scanningDidChange(running);
        // The node actions offer a rescan only while no scan runs.
        emit nodeActionsChanged();
    });

    // A staged item that is gone leaves the Collector, with a notice: the
    // maps learn of removals and outside changes, and staging may take
    // items from a map that has not learned of one yet.
    connect(&session, &ScanSession::statesChanged, &collector_, &CollectorViewModel::releaseGoneItems);
    connect(&collector_, &CollectorViewModel::stagedItemsChanged, &collector_, &CollectorViewModel::releaseGoneItems);
    // What a cleanup frees follows the hard links the maps know, and what
    // happens to them outside the Collector: a link made or removed since
    // changes the figure of items that stay the same.
    collector_.setMapLinks([this] { return explorer_.scanSession().mapLinks(); });
    connect(&session, &ScanSession::statesChanged, &collector_, &CollectorViewModel::refreshFreedSpace);
    // A disk mounted or let go of may show a staged item at another path, or
    // make the removal refuse it: the figure follows the verdict now.
    connect(&explorer_, &ExplorerViewModel::volumesChanged, &collector_, &CollectorViewModel::refreshFreedSpace);
    connect(&session, &ScanSession::statesChanged, this, [this] {
        if (inspectorView_)
            if (NodeMetadataSection* details = inspectorView_->details()) details->rereadFreedFigure();
    });

    // Sheets and alerts, one at a time in request order.
    sheetContent_[Sheet::quickLook] = [this](QWidget* parent) { return makeQuickLookSheet(parent); };
    sheetContent_[Sheet::syntheticDetail] = [this](QWidget* parent) { return makeSyntheticDetailSheet(parent); };
    sheetContent_[Sheet::fullDiskAccess] = [this](QWidget* parent) { return makeFullDiskAccessSheet(parent); };
    addSheetSlots();

    // Coming back to the application.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) refreshAfterActivation();
    });

    // The file-name search over everything, toolbar included.
    finder_ = new FinderOverlayHost(*this, environment_.pathSafety ? environment_.pathSafety : PathSafetyValidator::asCheck());

    // The Applications screen on its destination.
    toolbar_->setApplications(apps_);
    connect(&explorer_, &ExplorerViewModel::destinationChanged, this, &MainExplorerView::updateDestination);
    if (apps_) {
        connect(apps_, &ApplicationsViewModel::selectionChanged, this, &MainExplorerView::followFirstSelectedApp);
        connect(apps_, &ApplicationsViewModel::appsChanged, this, &MainExplorerView::followFirstSelectedApp);
        connect(apps_, &ApplicationsViewModel::appsChanged, this, &MainExplorerView::refreshAppsStatusBar);
        connect(&collector_, &CollectorViewModel::lastReclaimedBytesChanged, this,
                &MainExplorerView::refreshAppsStatusBar);
        connect(&explorer_, &ExplorerViewModel::volumesChanged, this, &MainExplorerView::refreshAppsStatusBar);
        connect(&explorer_, &ExplorerViewModel::currentVolumeIdChanged, this, &MainExplorerView::refreshAppsStatusBar);
        // The checkboxes and the Collector button follow the staged items.
        connect(&collector_, &CollectorViewModel::stagedItemsChanged, this, [this] {
            if (appsView_) appsView_->setActions(makeApplicationActions());
        });
        connect(this, &MainExplorerView::nodeActionsChanged, this, [this] {
            if (appsView_) appsView_->setActions(makeApplicationActions());
        });
    }
    updateDestination();

    applyMinimumWidth();
    // Values already present when the window opens are shown too.
    QMetaObject::invokeMethod(this, &MainExplorerView::updateAlerts, Qt::QueuedConnection);
    if (QWidget* top = window(); top != this) {
        watchedWindow_ = top;
        top->installEventFilter(this);
    }
}

void MainExplorerView::presentSearch() { finder_->presentSearch(); }

MainExplorerView::~MainExplorerView()
{
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    // The explorer outlives the window: it must not call into it.
    explorer_.setFolderPanel({});
    dropStop_.request_stop();
}

QWidget* MainExplorerView::buildCanvasColumn()
{
    QWidget* column = filledPane(ThemeColors::windowBackground(), QStringLiteral("explorer.canvasColumn"), this);
    setTextColor(column, ThemeColors::textPrimary());
    auto* columnStack = new QVBoxLayout(column);
    columnStack->setContentsMargins(0, 0, 0, 0);
    columnStack->setSpacing(0);
    // The explorer's stack, which the Applications screen replaces on its
    // destination; the drawer and a status bar stay below either.
    explorerContent_ = new QWidget(column);
    explorerContent_->setObjectName(QStringLiteral("explorer.content"));
    auto* stack = new QVBoxLayout(explorerContent_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    columnStack->addWidget(explorerContent_, 1);
    appsContent_ = new QWidget(column);
    appsContent_->setObjectName(QStringLiteral("apps.content"));
    auto* appsLayout = new QVBoxLayout(appsContent_);
    appsLayout->setContentsMargins(0, 0, 0, 0);
    appsContent_->hide();
    columnStack->addWidget(appsContent_, 1);

    // The scan progress card while any scan runs; the banner of a needed
    // scan; the Full Disk Access banner's container.
    ScanSession& session = explorer_.scanSession();
    progressHeader_ = new ScanProgressHeader(
        session, isScanProgressCollapsed_, [this] { setScanProgressCollapsed(!isScanProgressCollapsed_); },
        [this] { requestCancelScan(); }, column);
    const auto showProgress = [this] {
        progressHeader_->setVisible(!explorer_.scanSession().runningTargets().empty());
    };
    showProgress();
    connect(&session, &ScanSession::runningTargetsChanged, progressHeader_, showProgress);
    stack->addWidget(progressHeader_);
    stack->addWidget(
        new NeedsScanBanner(session, [this](const ScanTarget& target) { explorer_.scan(target); }, column));

    // One-line notices across the column, each with its symbol and a
    // dismiss button, shown while the explorer holds its text: the one a
    // successful folder rescan leaves, and the one that says the settings
    // were reset at this start.
    const auto addNotice = [&](const QString& name, std::string_view symbol, const QColor& tint,
                               const std::optional<std::string>& (ExplorerViewModel::*text)() const,
                               void (ExplorerViewModel::*changed)(), std::function<void()> dismissed) {
        QWidget* notice = filledPane(ThemeColors::chromeBackground(), name, column);
        auto* noticeRow = new QHBoxLayout(notice);
        noticeRow->setContentsMargins(20, 8, 20, 8);
        noticeRow->setSpacing(8);
        auto* icon = new QLabel(notice);
        icon->setPixmap(Symbols::pixmap(symbol, 16, tint, devicePixelRatioF()));
        noticeRow->addWidget(icon, 0, Qt::AlignTop);
        QLabel* noticeText = plainLabel({}, textFont(TextStyle::callout), ThemeColors::textPrimary(), notice);
        noticeText->setObjectName(name + QStringLiteral(".text"));
        noticeText->setWordWrap(true);
        noticeRow->addWidget(noticeText, 1);
        auto* dismiss = new QToolButton(notice);
        dismiss->setObjectName(name + QStringLiteral(".dismiss"));
        dismiss->setIcon(Symbols::icon("xmark"));
        dismiss->setAutoRaise(true);
        dismiss->setToolTip(QStringLiteral("Dismiss"));
        dismiss->setAccessibleName(QStringLiteral("Dismiss"));
        connect(dismiss, &QToolButton::clicked, this, std::move(dismissed));
        noticeRow->addWidget(dismiss, 0, Qt::AlignTop);
        const auto showNotice = [this, notice, noticeText, text] {
            const std::optional<std::string>& shown = (explorer_.*text)();
            noticeText->setText(shown ? QString::fromStdString(*shown) : QString());
            notice->setVisible(shown.has_value());
        };
        showNotice();
        connect(&explorer_, changed, notice, showNotice);
        stack->addWidget(notice);
    };
    addNotice(QStringLiteral("explorer.rescanNotice"), "checkmark.circle.fill", ThemeColors::success(),
              &ExplorerViewModel::rescanNotice, &ExplorerViewModel::rescanNoticeChanged,
              [this] { explorer_.setRescanNotice(std::nullopt); });
    addNotice(QStringLiteral("explorer.settingsResetNotice"), "info.circle.fill", ThemeColors::textSecondary(),
              &ExplorerViewModel::settingsResetNotice, &ExplorerViewModel::settingsResetNoticeChanged,
              [this] { explorer_.setSettingsResetNotice(std::nullopt); });
    stack->addWidget(new UnreadableBannerContainer(explorer_, column));

    // The usage-statistics question, until it has been answered once, and
    // only in a build that can send statistics at all.
    BrackwynAnalyticsManager& analytics =
        environment_.analytics ? *environment_.analytics : BrackwynAnalyticsManager::shared();
    if (analytics.isConfigured() && !analytics.isPromptAnswered()) {
        auto shown = std::make_shared<QPointer<AnalyticsConsentBanner>>();
        auto* banner = new AnalyticsConsentBanner(
            [&analytics, shown](bool granted) {
                AnalyticsConsentBanner* card = *shown;
                if (!card || !card->isEnabled()) return;
                // One answer: the card takes no second click while it folds.
                card->setEnabled(false);
                analytics.setConsent(granted);
                QVariantAnimation* fold = Motion::spring(0.2, 0.85, card);
                connect(fold, &QVariantAnimation::valueChanged, card,
                        [card](const QVariant& value) { card->setMaximumHeight(value.toInt()); });
                connect(fold, &QVariantAnimation::finished, card, [card] {
                    card->hide();
                    card->deleteLater();
                });
                Motion::run(fold, card->height(), 0);
                if (fold->state() != QAbstractAnimation::Running) {
                    card->hide();
                    card->deleteLater();
                }
            },
            column);
        *shown = banner;
        stack->addWidget(banner);
    }

    // The chart tabs: only the charts this build draws can be chosen.
    auto* header = new CanvasHeaderView(explorer_.visualizationMode(), column);
    canvasHeader_ = header;
    for (const VisualizationMode mode : allVisualizationModes)
        header->tab(mode)->setEnabled(ExplorerCanvas::isChartAvailable(mode));
    connect(header, &CanvasHeaderView::modeChosen, this, [this](VisualizationMode mode) {
        if (ExplorerCanvas::isChartAvailable(mode)) explorer_.setVisualizationMode(mode);
    });
    connect(&explorer_, &ExplorerViewModel::visualizationModeChanged, header,
            [this, header] { header->setMode(explorer_.visualizationMode()); });
    stack->addWidget(header);

    // The canvas card, with the filter's progress bar 3 pixels above it.
    auto* cardArea = new QWidget(column);
    auto* cardMargins = new QVBoxLayout(cardArea);
    cardMargins->setContentsMargins(20, 0, 20, usualCardBottomMargin);
    cardMargins->setSpacing(0);
    cardMargins_ = cardMargins;
    auto* filterBar = new FilterProgressBar(cardArea);
    filterBar->setObjectName(QStringLiteral("explorer.filterProgress"));
    cardMargins->addWidget(filterBar);
    filterBarGap_ = new QSpacerItem(0, filterBarGap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    cardMargins->addSpacerItem(filterBarGap_);
    auto* card = new CanvasCard(cardArea);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(1, 1, 1, 1);
    canvas_ = new ExplorerCanvasContent(
        explorer_, [this] { return makeNodeActions(); }, [this] { scanDisplayedTarget(); }, card);
    cardLayout->addWidget(canvas_);
    // A chart whose area changes height may leave the drawer another room.
    canvas_->installEventFilter(this);
    cardMargins->addWidget(card, 1);
    connect(this, &MainExplorerView::nodeActionsChanged, canvas_, &ExplorerCanvasContent::actionsChanged);
    // A chart that needs room (the sunburst) makes the drawer lower and
    // the panes give way as soon as it shows.
    connect(canvas_, &ExplorerCanvasContent::viewChanged, this, [this] {
        fitDrawer();
        givePanesWay();
    });
    const auto updateFilterBar = [this, filterBar] {
        filterBar->setActive(explorer_.activeLens() != SmartLens::snapshots && explorer_.isFilterConditionOn() &&
                             explorer_.isFiltering());
    };
    for (auto signal : {&ExplorerViewModel::activeLensChanged, &ExplorerViewModel::isFilteringChanged,
                        &ExplorerViewModel::searchQueryChanged, &ExplorerViewModel::filterMinimumSizeGBChanged,
                        &ExplorerViewModel::filterDormantOnlyChanged, &ExplorerViewModel::filterSafeOnlyChanged})
        connect(&explorer_, signal, filterBar, updateFilterBar);
    updateFilterBar();
    stack->addWidget(cardArea, 1);

    // The Collector drawer, above the status bar while it is shown.
    drawerSlot_ = new QWidget(column);
    drawerSlot_->setObjectName(QStringLiteral("explorer.collectorDrawerSlot"));
    // A short window lowers the drawer before it pushes the status bar out.
    drawerColumn_ = column;
    column->installEventFilter(this);
    auto* drawerLayout = new QVBoxLayout(drawerSlot_);
    drawerLayout->setContentsMargins(0, 0, 0, 0);
    drawerLayout->setSpacing(0);
    columnStack->addWidget(drawerSlot_);
    connect(&explorer_, &ExplorerViewModel::isCollectorVisibleChanged, this, &MainExplorerView::updateCollectorDrawer);
    connect(&explorer_, &ExplorerViewModel::isCollectorVisibleChanged, this, [this] {
        // The drawer asks the side panes for more of the row's width.
        if (!inPaneAnimation_) row_->relayout();
        paneToggled(PaneSide::collector, explorer_.isCollectorVisible());
    });
    connect(this, &MainExplorerView::nodeActionsChanged, this, [this] {
        if (drawer_) drawer_->setActions(makeNodeActions());
    });
    updateCollectorDrawer();

    // The status bar shows the node the canvas draws.
    statusBar_ = new ExplorerStatusBar(explorer_, explorer_.canvasRoot(), column);
    connect(canvas_, &ExplorerCanvasContent::rootChanged, statusBar_,
            [this](const DiskNode& root) { statusBar_->setRoot(root); });
    columnStack->addWidget(statusBar_);
    appsStatusBar_ = new StatusBarView(StatusBarView::Inputs{}, column);
    appsStatusBar_->setObjectName(QStringLiteral("apps.statusBar"));
    appsStatusBar_->hide();
    columnStack->addWidget(appsStatusBar_);
    return column;
}

void MainExplorerView::applyMinimumWidth()
{
    setMinimumWidth(static_cast<int>(std::ceil(paneLayout(0).minimumWindowWidth)));
}

// --- panes -------------------------------------------------------------------

PaneLayout MainExplorerView::paneLayout(double width) const
{
    const double leastCanvas =
        explorer_.isCollectorVisible() ? CollectorDrawerSizing::leastWidth : PaneLayout::minimumCanvasWidth;
    return PaneLayout::solve(width, explorer_.isSidebarVisible(), explorer_.isInspectorVisible(), sidebarWidth_,
                             inspectorWidth_, PaneSizing::sidebar, PaneSizing::inspector, leastCanvas);
}

QWidget* MainExplorerView::sidebarPane() const { return row_->sidebar(); }
QWidget* MainExplorerView::inspectorPane() const { return row_->inspector(); }

QDialog* MainExplorerView::makeQuickLookSheet(QWidget* parent)
{
    const std::optional<DiskNode>& node = explorer_.quickLookNode();
    if (!node) return nullptr;
    // "Of your disk" is of the disk the item is on, not of the volume the
    // window shows (which may sum several disks).
    std::optional<std::int64_t> capacity;
    if (const std::optional<Volume> volume = explorer_.volumeHolding(std::string(node->path())))
        capacity = volume->totalCapacity;
    QuickLookPreviewSheet::Services services;
    services.opening = environment_.opening ? environment_.opening() : FileOpeningService::live();
    services.reader = detailsReader();
    services.scheduler = environment_.scheduler;
    // The two places differ: the grid falls back on the process's home,
    // the banner shows the path whole without the user database's.
    services.bannerHome = platform::userDatabaseHomePath();
    services.gridHome = services.bannerHome ? services.bannerHome : std::optional<std::string>(platform::realHomePath());
    auto* sheet = new QuickLookPreviewSheet(*node, capacity, makeQuickLookActions(*node), std::move(services), parent);
    connect(&collector_, &CollectorViewModel::stagedItemsChanged, sheet, &QuickLookPreviewSheet::refreshStaging);
    connect(&explorer_.scanSession(), &ScanSession::statesChanged, sheet, &QuickLookPreviewSheet::rereadFreedFigure);
    // The item as the map holds it now: its new figures after a change the
    // map took in (the explorer closes the sheet once the item is gone).
    connect(&explorer_, &ExplorerViewModel::quickLookNodeChanged, sheet, [this, sheet] {
        if (const std::optional<DiskNode>& now = explorer_.quickLookNode(); now && now->id() == sheet->node().id())
            sheet->setNode(*now);
    });
    return sheet;
}

QuickLookActions MainExplorerView::makeQuickLookActions(const DiskNode& node)
{
    QPointer<MainExplorerView> guard(this);
    const auto on = [guard, node](auto body) {
        return [guard, node, body] {
            if (guard) body(*guard, node);
        };
    };
    QuickLookActions actions;
    actions.stage = on([](MainExplorerView& w, const DiskNode& n) {
        // An item deleted since the map last saw it is not handed to the
        // Collector: Quick Look lets go of it, as the inspector does.
        if (!ItemIdentity::examine(n.path()).exists()) {
            w.explorer_.setIsQuickLookPresented(false);
            return;
        }
        w.collector_.stage({n});
        w.revealCollector();
    });
    actions.refusal = [guard, node]() -> std::optional<std::string> {
        return guard ? guard->collector_.refusalReason(node) : std::nullopt;
    };
    actions.unstage = on([](MainExplorerView& w, const DiskNode& n) { w.collector_.remove(n.id()); });
    actions.stagingState = [guard, node] {
        return guard ? guard->collector_.containerName(node) : FinderStagingState::notStaged();
    };
    const auto showIn = [on](InspectorTab tab) {
        return on([tab](MainExplorerView& w, const DiskNode& n) {
            w.explorer_.setIsQuickLookPresented(false);
            w.explorer_.setSelectedNode(n);
            w.explorer_.setInspectorTab(tab);
            w.explorer_.setIsInspectorVisible(true);
        });
    };
    actions.showInfo = showIn(InspectorTab::info);
    actions.askAdvisor = showIn(InspectorTab::advisor);
    actions.copyPath = on([](MainExplorerView& w, const DiskNode& n) {
        const NodeActions nodeActions = w.makeNodeActions();
        if (nodeActions.copyPath) nodeActions.copyPath(n);
    });
    actions.close = [guard] {
        if (guard) guard->explorer_.setIsQuickLookPresented(false);
    };
    return actions;
}

void MainExplorerView::buildSidebar()
{
    QWidget* pane = row_->sidebar();
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    sidebarView_ = new SidebarView(explorer_, makeNodeActions(), [this] { requestCancelScan(); },
                                   SidebarView::Environment{environment_.scheduler, std::nullopt}, pane);
    // The Applications row opens the screen when the window has its model.
    sidebarView_->setApplicationsAvailable(apps_ != nullptr);
    layout->addWidget(sidebarView_);
    connect(this, &MainExplorerView::nodeActionsChanged, sidebarView_,
            [this] { sidebarView_->setActions(makeNodeActions()); });

    // The storage card's scan control, full and icon-only: a scan at once
    // of what the card scans again (This Computer, or the folder whose map
    // is on screen), and during a scan its percentage, which asks before
    // cancelling.
    QPointer<MainExplorerView> guard(this);
    const auto scan = [guard] {
        if (guard) guard->explorer_.scanStorageCardTarget();
    };
    const auto cancel = [guard] {
        if (guard) guard->requestCancelScan();
    };
    std::array<QPointer<ScanNowButton>, 2> buttons{
        new ScanNowButton(explorer_.storageCardScanPhase(), scan, cancel, false),
        new ScanNowButton(explorer_.storageCardScanPhase(), scan, cancel, true)};
    sidebarView_->storage()->setScanControl(buttons[0], buttons[1]);
    const auto follow = [this, buttons] {
        const ScanTarget target = explorer_.storageCardScanTarget();
        QString subject;
        if (target != ScanTarget::thisMac())
            subject = target.path() == explorer_.homePath()
                          ? QStringLiteral("Home")
                          : displayText(platform::PathText::lastPathComponent(target.path()));
        for (const QPointer<ScanNowButton>& button : buttons)
            if (button) button->setPhase(explorer_.storageCardScanPhase(), subject);
    };
    follow();
    ScanSession& session = explorer_.scanSession();
    connect(&session.progressModel(), &ScanProgressModel::progressChanged, sidebarView_, follow);
    connect(&session, &ScanSession::stageChanged, sidebarView_, follow);
    connect(&session, &ScanSession::runningTargetsChanged, sidebarView_, follow);
    connect(&explorer_, &ExplorerViewModel::displayedTargetChanged, sidebarView_, follow);
}

void MainExplorerView::buildInspector()
{
    // The four item actions are the window's, taken afresh at each call so
    // that they follow the scan state as the menus' do.
    auto action = [this](NodeActions::Action NodeActions::*member) {
        return [this, member](const DiskNode& node) {
            const NodeActions actions = makeNodeActions();
            if (const NodeActions::Action& run = actions.*member) run(node);
        };
    };
    // An item deleted since the map last saw it is not handed to the
    // Collector: the inspector lets go of it instead.
    auto stage = [this, stageNode = action(&NodeActions::stage)](const DiskNode& node) {
        if (!ItemIdentity::examine(node.path()).exists()) {
            explorer_.setSelectedNode(std::nullopt);
            return;
        }
        stageNode(node);
    };
    InspectorView::Actions actions{action(&NodeActions::quickLook), action(&NodeActions::reveal),
                                   action(&NodeActions::copyPath), std::move(stage)};
    InspectorView::Services services{agent_, environment_.scheduler, nullptr, detailsReader()};
    QWidget* pane = row_->inspector();
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    inspectorView_ = new InspectorView(
        explorer_.selectedNode(), explorer_.inspectorTab(),
        [this](InspectorTab tab) { explorer_.setInspectorTab(tab); }, std::move(actions), std::move(services), pane);
    layout->addWidget(inspectorView_);
    // Deleting every chat with the assistant asks through the window's alerts.
    inspectorView_->setConfirmClearChats(
        [this](std::function<void(bool)> answer) { askToClearChats(std::move(answer)); });
    connect(&explorer_, &ExplorerViewModel::selectedNodeChanged, inspectorView_,
            [this] { inspectorView_->setNode(explorer_.selectedNode()); });
    connect(&explorer_, &ExplorerViewModel::inspectorTabChanged, inspectorView_,
            [this] { inspectorView_->setActiveTab(explorer_.inspectorTab()); });
    // The assistant's earlier answers offer only what still applies to
    // their item once it was staged or removed anywhere.
    connect(&collector_, &CollectorViewModel::stagedItemsChanged, inspectorView_, [this] {
        if (DivoZoruzivPanel* panel = inspectorView_->advisorPanel()) {
            if (AdvisorConversation* conversation = panel->conversation()) conversation->refreshStaging();
            if (AdvisorComposer* composer = panel->composer()) composer->refreshStaging();
        }
    });
}
QWidget* MainExplorerView::canvasColumn() const { return row_->canvasColumn(); }
PaneResizeHandle* MainExplorerView::sidebarHandle() const { return row_->sidebarHandle(); }
PaneResizeHandle* MainExplorerView::inspectorHandle() const { return row_->inspectorHandle(); }

void MainExplorerView::storeWidth(const char* key, double& field, double value)
{
    if (field == value) return;
    field = value;
    explorer_.defaults().setNumber(QString::fromLatin1(key), value);
    row_->relayout();
}

void MainExplorerView::resizeSidebar(double translation)
{
    const double width = row_->width();
    const PaneLayout layout = paneLayout(width);
    const double start = dragStartWidth_.value_or(layout.sidebar);
    dragStartWidth_ = start;
    // Both dividers count whether or not the inspector is shown.
    const PaneSizing::Outcome outcome = PaneSizing::sidebar.outcome(
        start + translation, width - layout.inspector - PaneLayout::minimumCanvasWidth - 2);
    if (outcome.collapses) {
        dragStartWidth_.reset();
        animatePanes(0.22, [this] { explorer_.setIsSidebarVisible(false); });
        return;
    }
    storeWidth(sidebarWidthKey, sidebarWidth_, outcome.width);
}

void MainExplorerView::resizeInspector(double translation)
{
    const double width = row_->width();
    const PaneLayout layout = paneLayout(width);
    const double start = dragStartWidth_.value_or(layout.inspector);
    dragStartWidth_ = start;
    // Dragging to the left widens the inspector.
    const PaneSizing::Outcome outcome = PaneSizing::inspector.outcome(
        start - translation, width - layout.sidebar - PaneLayout::minimumCanvasWidth - 2);
    if (outcome.collapses) {
        dragStartWidth_.reset();
        animatePanes(0.22, [this] { explorer_.setIsInspectorVisible(false); });
        return;
    }
    storeWidth(inspectorWidthKey, inspectorWidth_, outcome.width);
}

void MainExplorerView::endPaneDrag()
{
    dragStartWidth_.reset();
}

void MainExplorerView::resetSidebar()
{
    animatePanes(0.5, [this] {
        sidebarWidth_ = PaneSizing::sidebar.defaultWidth;
        explorer_.defaults().setNumber(QString::fromLatin1(sidebarWidthKey), sidebarWidth_);
    });
}

void MainExplorerView::resetInspector()
{
    animatePanes(0.5, [this] {
        inspectorWidth_ = PaneSizing::inspector.defaultWidth;
        explorer_.defaults().setNumber(QString::fromLatin1(inspectorWidthKey), inspectorWidth_);
    });
}

std::optional<double> MainExplorerView::chartSideNeeded() const
{
    if (!row_ || !canvas_ || !canvas_->sunburst() || explorer_.destination() == SidebarDestination::applications)
        return std::nullopt;
    return SunburstView::leastChartSide;
}

std::optional<double> MainExplorerView::chartSideFloor() const
{
    return chartSideNeeded() ? std::optional<double>(SunburstView::floorChartSide) : std::nullopt;
}

double MainExplorerView::chartHeightWithoutDrawer() const
{
    // The sunburst's area is the canvas less its padding; the drawer's
    // slot (shown, coming or leaving) is room the chart has without it.
    const QMargins padding = ExplorerCanvasContent::sunburstPadding(canvasCompact_);
    return canvas_->height() - padding.top() - padding.bottom() + (drawerSlot_ ? drawerSlot_->height() : 0);
}

double MainExplorerView::usualChartHeightWithoutDrawer() const
{
    return chartHeightWithoutDrawer() - (canvasCompact_ ? canvasCompactHeightSaved : 0);
}

PaneRoom MainExplorerView::paneRoom() const
{
    PaneRoom room;
    room.contentWidth = row_->width();
    room.sidebarWidth = sidebarWidth_;
    room.inspectorWidth = inspectorWidth_;
    const QMargins padding = ExplorerCanvasContent::sunburstPadding(canvasCompact_);
    room.chartInsetWidth = canvasColumn()->width() - (canvas_->width() - padding.left() - padding.right());
    // The most the chart can have: the canvas closed up and the drawer at
    // the least height it lowers to beside such a chart.
    room.chartHeightWithoutDrawer = usualChartHeightWithoutDrawer() + canvasCompactHeightSaved;
    room.drawerHeight = drawer_ ? drawer_->leastHeight() : CollectorDrawerSizing::minimumHeight;
    return room;
}

void MainExplorerView::fitCanvasSpacing()
{
    if (!canvas_ || !canvasHeader_ || !cardMargins_) return;
    // Decided on the usual spacing, so that closing up (which makes the
    // chart's area taller) never undoes itself.
    const std::optional<double> side = chartSideNeeded();
    const double drawer = explorer_.isCollectorVisible() ? CollectorDrawerSizing::minimumHeight : 0;
    const bool compact = side && usualChartHeightWithoutDrawer() - drawer < *side;
    if (compact == canvasCompact_) return;
    canvasCompact_ = compact;
    canvasHeader_->setCompact(compact);
    cardMargins_->setContentsMargins(20, 0, 20, compact ? compactCardBottomMargin : usualCardBottomMargin);
    filterBarGap_->changeSize(0, compact ? 0 : filterBarGap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    cardMargins_->invalidate();
    canvas_->setSunburstCompact(compact);
    // Their new heights count in the column at the next layout request
    // rather than at the one after it: the panes' room is read off it.
    canvasHeader_->updateGeometry();
    cardMargins_->parentWidget()->updateGeometry();
}

void MainExplorerView::paneToggled(PaneSide side, bool open)
{
    // The window's own showing and hiding of panes is no wish of the
    // person's.
    if (givingWay_) return;
    PaneRequest& request = paneRequest_;
    switch (side) {
    case PaneSide::sidebar: request.open.sidebar = open; break;
    case PaneSide::inspector: request.open.inspector = open; break;
    case PaneSide::collector:
        request.open.collector = open;
        request.collectorByStaging = false;
        break;
    }
    if (open)
        request.lastOpened = side;
    else if (request.lastOpened == side)
        request.lastOpened.reset();
    givePanesWay();
    emit panesWantedChanged();
}

PaneVisibility MainExplorerView::panesWanted() const
{
    const PaneVisibility& open = paneRequest_.open;
    return {open.sidebar, open.inspector,
            open.collector && (!paneRequest_.collectorByStaging || explorer_.isCollectorVisible())};
}

void MainExplorerView::setPaneWanted(PaneSide side, bool wanted)
{
    const PaneVisibility shown{explorer_.isSidebarVisible(), explorer_.isInspectorVisible(),
                               explorer_.isCollectorVisible()};
    if (pane(shown, side) != wanted) {
        // The model's change reaches paneToggled.
        setPaneShown(explorer_, side, wanted);
        return;
    }
    // Shown as wished already, or given way: the wish alone changes.
    paneToggled(side, wanted);
}

void MainExplorerView::givePanesWay()
{
    if (givingWay_ || !row_) return;
    // The room is read off the canvas column: a change just made to it
    // (the tabs' row closing up, the drawer lowering, another chart) is
    // laid out first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const PaneVisibility visible{explorer_.isSidebarVisible(), explorer_.isInspectorVisible(),
                                 explorer_.isCollectorVisible()};
    const PaneVisibility kept =
        panesShown(paneRoom(), paneRequest_, {CollectorDrawerSizing::leastWidth, chartSideFloor()});
    if (kept == visible) return;
    givingWay_ = true;
    animatePanes(0.22, [this, kept] {
        explorer_.setIsInspectorVisible(kept.inspector);
        explorer_.setIsSidebarVisible(kept.sidebar);
        explorer_.setIsCollectorVisible(kept.collector);
    });
    givingWay_ = false;
}

void MainExplorerView::animatePanes(double response, const std::function<void()>& change)
{
    inPaneAnimation_ = true;
    change();
    inPaneAnimation_ = false;
    applyMinimumWidth();
    row_->animateTo(response);
}

// --- node actions ---------------------------------------------------------------

NodeActions MainExplorerView::makeNodeActions()
{
    QPointer<MainExplorerView> guard(this);
    // Every action reaches the models through the window, and does nothing
    // once the window is gone.
    const auto on = [guard](auto body) {
        return [guard, body](const DiskNode& node) {
            if (guard) body(*guard, node);
        };
    };
    NodeActions actions;
    actions.select = on([](MainExplorerView& w, const DiskNode& node) { w.explorer_.setSelectedNode(node); });
    actions.open = on([](MainExplorerView& w, const DiskNode& node) { w.explorer_.open(node); });
    actions.quickLook = on([](MainExplorerView& w, const DiskNode& node) { w.explorer_.quickLook(node); });
    actions.showInfo = on([](MainExplorerView& w, const DiskNode& node) { w.explorer_.showInfo(node); });
    actions.reveal = on([](MainExplorerView& w, const DiskNode& node) { w.revealNode(node); });
    actions.copyPath = on([](MainExplorerView& w, const DiskNode& node) {
        const QString text = QFile::decodeName(QByteArray::fromStdString(std::string(node.path())));
        if (w.environment_.copyText)
            w.environment_.copyText(text);
        else
            copyToClipboard(text);
    });
    actions.stage = on([](MainExplorerView& w, const DiskNode& node) {
        if (w.collector_.insert(node)) {
            w.revealCollector();
            return;
        }
        // A press that adds nothing says why, in the drawer's title row. A
        // refusal shows the drawer, where the folder that already holds the
        // item is; an item staged itself leaves the drawer as it is.
        if (std::optional<CollectorNotice> notice = w.collector_.refusalNotice(node)) w.collector_.show(*notice);
        if (!w.collector_.contains(node.id())) w.revealCollector();
    });
    actions.askAdvisor = on([](MainExplorerView& w, const DiskNode& node) { w.explorer_.askAdvisor(node); });
    actions.explain = on([](MainExplorerView& w, const DiskNode& node) {
        if (!RunningAppHold::isSyntheticByIdOrName(node)) return;
        w.explorer_.setSelectedNode(node);
        w.explorer_.setSyntheticDetail(node.id() == ExplorerViewModel::hiddenSpaceID
                                           ? SyntheticDetail::hiddenSpace(node)
                                           : SyntheticDetail::folded(node));
    });
    actions.moveToTrash = on([](MainExplorerView& w, const DiskNode& node) {
        // Applications leave through their uninstaller; synthetic tiles are
        // no items at all.
        if (platform::AppRoots::isAppRootPath(node.path()) || RunningAppHold::isSyntheticByIdOrName(node)) return;
        // What the removal would refuse (a mount point, another account's
        // item, a protected place, an item in the Trash) is said now, in
        // its words, before any sheet offers to move it.
        if (std::optional<std::string> refusal = w.collector_.removalRefusal(node)) {
            w.trashRefusal_.emplace(std::string(node.name()), std::move(*refusal));
            w.updateAlerts();
            return;
        }
        w.explorer_.setPendingFreeUp(FreeUpRequest(std::vector<DiskNode>{node}));
    });
    // An application is uninstalled through the Applications model, which
    // knows it once its inventory is loaded; without the model the command
    // is not offered.
    if (apps_) {
        actions.uninstall = on([](MainExplorerView& w, const DiskNode& node) {
            if (!w.apps_) return;
            if (const std::optional<InstalledApp> app = w.apps_->app(node.path())) w.apps_->requestUninstall({*app});
        });
        actions.canUninstall = [guard](const DiskNode& node) {
            if (!guard || !guard->apps_) return false;
            const std::optional<InstalledApp> app = guard->apps_->app(node.path());
            return app && app->canUninstall();
        };
    }
    if (explorer_.scanSession().runningTargets().empty())
        actions.rescan = on([](MainExplorerView& w, const DiskNode& node) {
            // Checked again when it runs: a bundle built before a scan
            // started does nothing while it runs.
            w.explorer_.requestFolderRefresh(node);
        });
    actions.prepareDrag = [guard] {
        if (guard) guard->revealCollector();
    };
    actions.stageMany = [guard](NodeActions::NodeProvider provider) {
        if (!guard) return;
        guard->revealCollector();
        guard->collector_.stageMany(std::move(provider));
    };
    actions.isStaging = [guard] { return guard && guard->collector_.isStaging(); };
    return actions;
}

ApplicationActions MainExplorerView::makeApplicationActions()
{
    QPointer<MainExplorerView> guard(this);
    const auto on = [guard](auto body) {
        return [guard, body](const InstalledApp& app) {
            if (guard) body(*guard, app);
        };
    };
    const auto onMany = [guard](auto body) {
        return [guard, body](const std::vector<InstalledApp>& apps) {
            if (guard) body(*guard, apps);
        };
    };
    ApplicationActions actions;
    actions.openApp = on([](MainExplorerView& w, const InstalledApp& app) {
        struct stat st {};
        if (::lstat(app.path.c_str(), &st) != 0) {
            // Gone since the list was read: its nearest folder instead.
            w.revealNode(app.asDiskNode());
            return;
        }
        if (w.environment_.launchApp) {
            w.environment_.launchApp(app.path);
            return;
        }
        // The desktop's entry for the app is read and started off the main
        // thread; a failure has nowhere to show.
        QThreadPool::globalInstance()->start([path = app.path] { AdvisorOwnerApp::launchEntry(path); });
    });
    actions.quickLook = on([](MainExplorerView& w, const InstalledApp& app) { w.explorer_.quickLook(app.asDiskNode()); });
    actions.showInfo = on([](MainExplorerView& w, const InstalledApp& app) { w.explorer_.showInfo(app.asDiskNode()); });
    actions.reveal = on([](MainExplorerView& w, const InstalledApp& app) { w.revealNode(app.asDiskNode()); });
    actions.copyPath = on([](MainExplorerView& w, const InstalledApp& app) {
        const NodeActions nodeActions = w.makeNodeActions();
        if (nodeActions.copyPath) nodeActions.copyPath(app.asDiskNode());
    });
    actions.isStaged = [guard](const InstalledApp& app) {
        if (!guard) return false;
        const std::vector<StagedItem>& items = guard->collector_.stagedItems();
        return std::any_of(items.begin(), items.end(), [&](const StagedItem& item) { return item.node.id() == app.path; });
    };
    actions.toggleStage = on([](MainExplorerView& w, const InstalledApp& app) {
        if (w.collector_.toggle(app.asDiskNode())) w.revealCollector();
    });
    actions.stage = onMany([](MainExplorerView& w, const std::vector<InstalledApp>& apps) {
        std::vector<DiskNode> nodes;
        for (const InstalledApp& app : apps) nodes.push_back(app.asDiskNode());
        w.collector_.stage(std::move(nodes));
        w.revealCollector();
    });
    actions.unstage = onMany([](MainExplorerView& w, const std::vector<InstalledApp>& apps) {
        for (const InstalledApp& app : apps) {
            std::vector<std::string> ids;
            for (const StagedItem& item : w.collector_.stagedItems())
                if (item.node.id() == app.path) ids.emplace_back(item.node.id());
            for (const std::string& id : ids) w.collector_.remove(id);
        }
    });
    actions.uninstall = onMany([](MainExplorerView& w, const std::vector<InstalledApp>& apps) {
        if (w.apps_) w.apps_->requestUninstall(apps);
    });
    actions.isRunning = [guard](const InstalledApp& app) { return guard && guard->apps_ && guard->apps_->isRunning(app); };
    actions.canQuit = [guard](const InstalledApp& app) { return guard && guard->apps_ && guard->apps_->canQuit(app); };
    actions.quit = onMany([](MainExplorerView& w, const std::vector<InstalledApp>& apps) {
        if (w.apps_) w.apps_->quit(apps);
    });
    actions.nodeActions = makeNodeActions();
    return actions;
}

void MainExplorerView::updateDestination()
{
    const bool onApps = apps_ && explorer_.destination() == SidebarDestination::applications;
    if (onApps && !appsView_) {
        ApplicationsViewEnvironment environment;
        environment.scheduler = environment_.scheduler;
        appsView_ = new ApplicationsView(*apps_, makeApplicationActions(), std::move(environment), appsContent_);
        appsContent_->layout()->addWidget(appsView_);
    }
    explorerContent_->setVisible(!onApps);
    statusBar_->setVisible(!onApps);
    appsContent_->setVisible(onApps);
    appsStatusBar_->setVisible(onApps);
    if (!onApps) {
        shownFirstApp_.reset();
        return;
    }
    refreshAppsStatusBar();
    // Runs once as the screen appears, then on each change of the first
    // selected app.
    shownFirstApp_.reset();
    followFirstSelectedApp();
}

void MainExplorerView::followFirstSelectedApp()
{
    if (!apps_ || explorer_.destination() != SidebarDestination::applications) return;
    const std::vector<InstalledApp> selected = apps_->selectedApps();
    const std::optional<InstalledApp> first = selected.empty() ? std::nullopt : std::optional(selected.front());
    if (shownFirstApp_ && *shownFirstApp_ == first) return;
    shownFirstApp_ = first;
    explorer_.setSelectedNode(first ? std::optional<DiskNode>(first->asDiskNode()) : std::nullopt);
}

StatusBarView::Inputs MainExplorerView::appsStatusInputs() const
{
    StatusBarView::Inputs inputs;
    static const DiskNode root = [] {
        DiskNode node = DiskNode::item("applications", "Applications");
        node.setSize(0).setSizeIsKnown(true).setCategory(StorageCategory::apps).setIsDirectory(true);
        return node;
    }();
    inputs.path = {root};
    inputs.usedBytes = apps_ ? apps_->totalAppSize() : 0;
    // The current volume's capacity was read again after the last batch,
    // so the bytes freed since launch are already in it; only without a
    // matching volume do they stand alone.
    // Of a volume summed over several disks, the free space of the
    // system's own disk, where applications are installed; never a sum.
    std::optional<std::int64_t> available;
    for (const Volume& volume : explorer_.volumes())
        if (volume.id == explorer_.currentVolumeId())
            available = volume.disks.empty() ? volume.availableCapacity
                                             : explorer_.volumeHolding("/").value_or(volume).availableCapacity;
    inputs.availableBytes = available ? *available : collector_.lastReclaimedBytes();
    inputs.itemCount = apps_ ? static_cast<std::int64_t>(apps_->apps().size()) : 0;
    inputs.unreadableCount = 0;
    inputs.sizeIsKnown = true;
    inputs.itemCountLabel = QStringLiteral("items");
    return inputs;
}

void MainExplorerView::refreshAppsStatusBar()
{
    if (!appsStatusBar_ || !appsStatusBar_->isVisibleTo(this)) return;
    appsStatusBar_->setInputs(appsStatusInputs());
}

void MainExplorerView::revealCollector()
{
    // Opened by the person already, shown or waiting for its room.
    if (paneRequest_.open.collector) return;
    paneRequest_.open.collector = true;
    paneRequest_.collectorByStaging = true;
    givePanesWay();
    emit panesWantedChanged();
}

void MainExplorerView::stageDroppedItems(DropInput input)
{
    CollectorDropReceiver::Environment environment;
    environment.gate = environment_.pathSafety ? environment_.pathSafety : PathSafetyValidator::asCheck();
    CollectorDropReceiver::payloads(
        this, std::move(input), environment, dropStop_.get_token(),
        [this, gate = environment.gate](std::vector<CollectorDropPayload> payloads) {
            const DiskNode canvasRoot = explorer_.canvasRoot();
            CollectorDropReceiver::DropContext context;
            context.diskRoot = &explorer_.diskRoot();
            context.canvasRoot = &canvasRoot;
            context.highlightReport = &explorer_.highlightReport();
            if (apps_)
                context.applicationAtPath = [apps = QPointer<ApplicationsViewModel>(apps_)](
                                                std::string_view path) -> std::optional<DiskNode> {
                    if (!apps) return std::nullopt;
                    const std::optional<InstalledApp> app = apps->app(path);
                    return app ? std::optional<DiskNode>(app->asDiskNode()) : std::nullopt;
                };
            context.gate = gate;
            context.now = platform::Clock::system().now();
            CollectorDropReceiver::ResolvedDrop resolved = CollectorDropReceiver::resolve(payloads, context);
            if (!resolved.nodes.empty()) collector_.stage(std::move(resolved.nodes));
            if (!resolved.highlightNodes.empty())
                collector_.stageMany([nodes = std::move(resolved.highlightNodes)] { return nodes; });
            revealCollector();
            emit droppedItemsStaged();
        });
}

void MainExplorerView::updateCollectorDrawer()
{
    const bool shown = explorer_.isCollectorVisible();
    if (shown == (drawer_ != nullptr)) return;
    // A drawer still sliding out goes at once when another comes or goes.
    if (drawerMotion_) {
        drawerMotion_->stop();
        drawerMotion_->deleteLater();
    }
    if (leavingDrawer_) {
        drawerSlot_->layout()->removeWidget(leavingDrawer_);
        leavingDrawer_->deleteLater();
    }
    drawerSlot_->setMaximumHeight(QWIDGETSIZE_MAX);
    if (!shown) {
        // Its state (drag, hover, last drop) starts afresh next time. Its
        // own close button may be the caller: it goes once that returns.
        CollectorDrawer* leaving = drawer_;
        drawer_ = nullptr;
        if (Motion::reduceMotion() || !isVisible()) {
            leaving->hide();
            drawerSlot_->layout()->removeWidget(leaving);
            leaving->deleteLater();
            return;
        }
        // It sinks below the status bar's edge while it fades.
        leavingDrawer_ = leaving;
        leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
        slideDrawer(drawerSlot_->height(), 0, [this] {
            if (leavingDrawer_) {
                drawerSlot_->layout()->removeWidget(leavingDrawer_);
                leavingDrawer_->deleteLater();
            }
        });
        return;
    }
    CollectorDrawer::Callbacks callbacks;
    callbacks.onDrop = [this](DropInput input) { stageDroppedItems(std::move(input)); };
    callbacks.onClose = [this] { animatePanes(0.22, [this] { explorer_.setIsCollectorVisible(false); }); };
    callbacks.onReviewAndPurge = [this] { collector_.setIsPurgeSheetPresented(true); };
    callbacks.onHeightChanged = [this](double height) { storeWidth(collectorHeightKey, collectorHeight_, height); };
    drawer_ = new CollectorDrawer(collector_, makeNodeActions(), std::move(callbacks), collectorHeight_, nullptr,
                                  drawerSlot_);
    drawerSlot_->layout()->addWidget(drawer_);
    fitDrawer();
    drawer_->show();
    if (Motion::reduceMotion() || !isVisible()) return;
    // It rises from the bottom edge while it fades in.
    Motion::fadeIn(drawer_, 0.22);
    slideDrawer(0, drawer_->sizeHint().height(), {});
}

void MainExplorerView::slideDrawer(int from, int to, std::function<void()> done)
{
    QVariantAnimation* motion = Motion::spring(0.22, 0.85, this);
    drawerMotion_ = motion;
    drawerSlot_->setMaximumHeight(from);
    connect(motion, &QVariantAnimation::valueChanged, this, [this, motion](const QVariant& value) {
        if (drawerMotion_ == motion) drawerSlot_->setMaximumHeight(std::max(0, static_cast<int>(value.toDouble())));
    });
    connect(motion, &QVariantAnimation::finished, this, [this, motion, done = std::move(done)] {
        if (drawerMotion_ != motion) return;
        drawerMotion_.clear();
        motion->deleteLater();
        drawerSlot_->setMaximumHeight(QWIDGETSIZE_MAX);
        if (done) done();
    });
    Motion::run(motion, static_cast<double>(from), static_cast<double>(to));
}

// Drops on the toolbar's Collector button stage their items.
bool MainExplorerView::collectorButtonEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (drag->mimeData() && CollectorDropTarget::offers(*drag->mimeData(), drag->source() != nullptr))
            drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const bool fromThisProcess = drop->source() != nullptr;
        if (!drop->mimeData() || !CollectorDropTarget::offers(*drop->mimeData(), fromThisProcess)) return true;
        drop->acceptProposedAction();
        stageDroppedItems(CollectorDropTarget::input(*drop->mimeData(), fromThisProcess));
        return true;
    }
    default: return false;
    }
}

void MainExplorerView::revealNode(const DiskNode& node)
{
    if (environment_.reveal) {
        environment_.reveal(node);
        return;
    }
    // The file manager answers over the session bus and the desktop's
    // opener by its exit status: both may take a moment, so the window does
    // not wait for them. What could not be shown is said.
    const FileOpeningService service = environment_.opening ? environment_.opening() : FileOpeningService::live();
    auto land = platform::replyOnMain(this, [this](const FileOpeningOutcome& outcome) {
        if (outcome.kind != FileOpeningOutcome::Kind::failed) return;
        // Asked from a sheet (the unreadable folders, the review): said over
        // that sheet, not after it has gone.
        if (QDialog* sheet = sheets_->current()) {
            auto* box = new QMessageBox(sheet);
            box->setObjectName(QStringLiteral("alert.revealFailed"));
            box->setIcon(QMessageBox::NoIcon);
            box->setAttribute(Qt::WA_DeleteOnClose);
            dressAlert(box, revealFailedTitle, QString::fromStdString(outcome.message),
                       box->addButton(QStringLiteral("OK"), QMessageBox::RejectRole));
            box->open();
            return;
        }
        revealFailure_ = outcome.message;
        updateAlerts();
    });
    QThreadPool::globalInstance()->start(
        [service, node, land = std::move(land)]() mutable { land(service.reveal(node)); });
}

// --- scan progress card -------------------------------------------------------

void MainExplorerView::setScanProgressCollapsed(bool collapsed)
{
    isScanProgressCollapsed_ = collapsed;
    if (progressHeader_) progressHeader_->setIsCollapsed(collapsed);
}

void MainExplorerView::scanGenerationDidChange()
{
    const ScanSession& session = explorer_.scanSession();
    autoCollapsedScanGeneration_.reset();
    // A rescan of a target with a complete map starts compact.
    const TargetState* state = session.states().find(session.target());
    setScanProgressCollapsed(state && state->hasCompleteMap());
    autoCollapseScanProgress(session.generation());
}

void MainExplorerView::autoCollapseScanProgress(std::uint64_t generation)
{
    const ScanSession& session = explorer_.scanSession();
    if (session.runningTargets().empty()) return;
    // Once per scan, so that an expansion by the person stays.
    if (autoCollapsedScanGeneration_ == generation) return;
    if (session.progressModel().progress().totalBytes < AppConfig::shared().livePreviewBytes) return;
    if (explorer_.loadState() != FolderLoadState::ready) return;
    if (explorer_.visualizationMode() == VisualizationMode::list) return;
    setScanProgressCollapsed(true);
    autoCollapsedScanGeneration_ = generation;
}

void MainExplorerView::reevaluateScanProgressCollapse()
{
    autoCollapseScanProgress(explorer_.scanSession().generation());
}

void MainExplorerView::scanningDidChange(bool running)
{
    if (!running) setScanProgressCollapsed(false);
}

// --- cancel request and alerts ------------------------------------------------

void MainExplorerView::requestCancelScan()
{
    const ScanSession& session = explorer_.scanSession();
    const std::vector<ScanTarget>& running = session.runningTargets();
    const ScanTarget target = std::find(running.begin(), running.end(), explorer_.displayedTarget()) != running.end()
                                  ? explorer_.displayedTarget()
                                  : session.target();
    pendingCancelTarget_ = target;
    const TargetState* state = session.states().find(target);
    pendingCancelHasCompleteMap_ = state && state->hasCompleteMap();
    updateAlerts();
}

void MainExplorerView::keepScanning()
{
    pendingCancelTarget_.reset();
}

void MainExplorerView::confirmCancelScan()
{
    if (pendingCancelTarget_) explorer_.scanSession().cancelScan(*pendingCancelTarget_);
    pendingCancelTarget_.reset();
}

void MainExplorerView::showTrashSheet()
{
    explorer_.setIsTrashSheetPresented(true);
}

bool MainExplorerView::isAlertValuePresent(AlertKind kind) const
{
    switch (kind) {
    case AlertKind::cancelScan: return pendingCancelTarget_.has_value();
    case AlertKind::quitApps: return apps_ && apps_->quitPrompt().has_value();
    case AlertKind::cleanupResult: return collector_.lastPurgeSummary().has_value();
    case AlertKind::scanError: return explorer_.scanErrorMessage().has_value();
    case AlertKind::clearChats: return static_cast<bool>(clearChatsAnswer_);
    case AlertKind::revealFailed: return revealFailure_.has_value();
    case AlertKind::trashRefused: return trashRefusal_.has_value();
    }
    return false;
}

void MainExplorerView::clearAlertValue(AlertKind kind)
{
    switch (kind) {
    case AlertKind::cancelScan: keepScanning(); break;
    case AlertKind::quitApps:
        if (apps_) apps_->setQuitPrompt(std::nullopt);
        break;
    case AlertKind::cleanupResult: collector_.setLastPurgeSummary(std::nullopt); break;
    case AlertKind::scanError: explorer_.setScanErrorMessage(std::nullopt); break;
    case AlertKind::clearChats: answerClearChats(false); break;
    case AlertKind::revealFailed: revealFailure_.reset(); break;
    case AlertKind::trashRefused: trashRefusal_.reset(); break;
    }
}

void MainExplorerView::askToClearChats(std::function<void(bool deleteAll)> answer)
{
    // A second request while one waits answers the first with no.
    answerClearChats(false);
    clearChatsAnswer_ = std::move(answer);
    sheets_->update();
}

void MainExplorerView::answerClearChats(bool deleteAll)
{
    if (!clearChatsAnswer_) return;
    const std::function<void(bool)> answer = std::exchange(clearChatsAnswer_, nullptr);
    answer(deleteAll);
}

void MainExplorerView::updateAlerts()
{
    sheets_->update();
}

QMessageBox* MainExplorerView::alert() const
{
    return qobject_cast<QMessageBox*>(sheets_->current());
}

QDialog* MainExplorerView::presentedDialog() const
{
    return sheets_->current();
}

QDialog* MainExplorerView::makeAlert(AlertKind kind, QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    box->setIcon(QMessageBox::NoIcon);
    QString title;
    QString message;
    QAbstractButton* escape = nullptr;
    switch (kind) {
    case AlertKind::cancelScan:
        box->setObjectName(QStringLiteral("alert.cancelScan"));
        title = QStringLiteral("Cancel Scan?");
        message = pendingCancelHasCompleteMap_
                      ? QStringLiteral("Canceling stops this scan. Your last complete map will remain.")
                      : QStringLiteral("Canceling stops the scan and discards its partial results.");
        escape = box->addButton(QStringLiteral("Keep Scanning"), QMessageBox::RejectRole);
        box->addButton(QStringLiteral("Cancel Scan"), QMessageBox::DestructiveRole);
        break;
    case AlertKind::quitApps: {
        // Built only while a prompt is present; followed when it changes.
        box->setObjectName(QStringLiteral("alert.quitApps"));
        shownQuitPrompt_ = *apps_->quitPrompt();
        title = QString::fromStdString(shownQuitPrompt_->title());
        message = QString::fromStdString(shownQuitPrompt_->message());
        quitAlert_ = box;
        quitConfirm_ =
            box->addButton(withoutMnemonics(quitButtonTitle(*shownQuitPrompt_)), QMessageBox::AcceptRole);
        escape = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        break;
    }
    case AlertKind::cleanupResult: {
        box->setObjectName(QStringLiteral("alert.cleanupResult"));
        const PurgeSummary& summary = *collector_.lastPurgeSummary();
        const CleanupOrigin origin = collector_.lastPurgeOrigin();
        title = QString::fromStdString(resultTitle(summary, origin));
        message = QString::fromStdString(resultMessage(summary, origin));
        // No settings page grants anything here, so a missing permission is
        // said in the result's sentences and offers no button.
        if (!summary.trashedItemPaths.empty())
            box->addButton(QString::fromUtf8("Empty Trash\u2026"), QMessageBox::ActionRole);
        escape = box->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
        break;
    }
    case AlertKind::scanError:
        box->setObjectName(QStringLiteral("alert.scanError"));
        title = QStringLiteral("Couldn't Scan Folder");
        message = QString::fromStdString(explorer_.scanErrorMessage().value_or(""));
        escape = box->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
        break;
    case AlertKind::clearChats:
        box->setObjectName(QStringLiteral("alert.clearChats"));
        title = QStringLiteral("Delete all Divo Zoruziv chats?");
        message = QStringLiteral("This removes the saved conversations only. No files are touched.");
        escape = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        box->addButton(QStringLiteral("Delete All Chats"), QMessageBox::DestructiveRole);
        break;
    case AlertKind::revealFailed:
        box->setObjectName(QStringLiteral("alert.revealFailed"));
        title = revealFailedTitle;
        message = QString::fromStdString(revealFailure_.value_or(""));
        escape = box->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
        break;
    case AlertKind::trashRefused:
        box->setObjectName(QStringLiteral("alert.trashRefused"));
        title = QString::fromUtf8("\u201C") + displayText(trashRefusal_ ? trashRefusal_->first : std::string()) +
                QString::fromUtf8("\u201D can't be moved to the Trash");
        message = displayText(trashRefusal_ ? trashRefusal_->second : std::string());
        escape = box->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
        break;
    }
    dressAlert(box, title, message, escape);
    return box;
}

QString MainExplorerView::quitButtonTitle(const QuitPrompt& prompt)
{
    if (prompt.openApps.size() == 1)
        return QString::fromUtf8("Quit \u201c") + QString::fromStdString(prompt.openApps.front().name) +
               QString::fromUtf8("\u201d");
    return QStringLiteral("Quit %1 Apps").arg(prompt.openApps.size());
}

void MainExplorerView::showQuitPrompt()
{
    // The prompt shown now: a prompt whose apps partly quit by themselves
    // comes back smaller, with a new id, while the alert stays.
    if (!quitAlert_ || !apps_ || !apps_->quitPrompt()) return;
    shownQuitPrompt_ = *apps_->quitPrompt();
    const QString title = QString::fromStdString(shownQuitPrompt_->title());
    quitAlert_->setWindowTitle(title);
    quitAlert_->setText(title);
    quitAlert_->setInformativeText(QString::fromStdString(shownQuitPrompt_->message()));
    if (quitConfirm_) quitConfirm_->setText(withoutMnemonics(quitButtonTitle(*shownQuitPrompt_)));
}

void MainExplorerView::confirmQuit(const QuitPrompt& prompt)
{
    QPointer<MainExplorerView> guard(this);
    QMetaObject::invokeMethod(
        this,
        [guard, prompt] {
            if (guard && guard->apps_) guard->apps_->confirmQuitPrompt(prompt);
        },
        Qt::QueuedConnection);
}

void MainExplorerView::alertClosed(AlertKind kind, int role, bool destructive, const QString&)
{
    switch (kind) {
    case AlertKind::cancelScan:
        if (destructive)
            confirmCancelScan();
        else
            keepScanning();
        break;
    case AlertKind::quitApps: {
        std::optional<QuitPrompt> shown = std::exchange(shownQuitPrompt_, std::nullopt);
        // Any close clears the prompt; the confirm button also quits what it
        // showed.
        if (apps_) apps_->setQuitPrompt(std::nullopt);
        if (role == QMessageBox::AcceptRole && shown) confirmQuit(*shown);
        break;
    }
    case AlertKind::cleanupResult:
        // "Empty Trash…": shown once this alert has gone, as the presenter
        // queues it.
        if (role == QMessageBox::ActionRole && collector_.lastPurgeSummary()) showTrashSheet();
        collector_.setLastPurgeSummary(std::nullopt);
        break;
    case AlertKind::scanError: explorer_.setScanErrorMessage(std::nullopt); break;
    case AlertKind::clearChats: answerClearChats(destructive); break;
    case AlertKind::revealFailed: revealFailure_.reset(); break;
    case AlertKind::trashRefused: trashRefusal_.reset(); break;
    }
}

// --- sheets ----------------------------------------------------------------------

void MainExplorerView::addSheetSlots()
{
    using Slot = SheetPresenter::Slot;
    const auto content = [this](Sheet sheet) {
        return [this, sheet](QWidget* parent) -> QDialog* {
            const auto it = sheetContent_.find(sheet);
            return it == sheetContent_.end() || !it->second ? nullptr : it->second(parent);
        };
    };
    // 1. Quick Look.
    sheets_->add(Slot{QStringLiteral("sheet.quickLook"), [this] { return explorer_.isQuickLookPresented(); },
                      content(Sheet::quickLook), [this] { explorer_.setIsQuickLookPresented(false); }, {}, {}});
    // 2. The synthetic tile's detail; its dismissal runs the parked action.
    sheets_->add(Slot{QStringLiteral("sheet.syntheticDetail"), [this] { return explorer_.syntheticDetail().has_value(); },
                      content(Sheet::syntheticDetail), [this] { explorer_.setSyntheticDetail(std::nullopt); }, {},
                      [this] { runAfterSheet(); }});
    // 3. The Collector's cleanup.
    sheets_->add(Slot{QStringLiteral("sheet.collectorCleanup"), [this] { return collector_.isPurgeSheetPresented(); },
                      [this](QWidget* parent) { return makePurgeSheet(parent, Sheet::collectorCleanup); },
                      [this] { collector_.setIsPurgeSheetPresented(false); }, {}, {}});
    // 4. A free-up run.
    sheets_->add(Slot{QStringLiteral("sheet.freeUp"), [this] { return explorer_.pendingFreeUp().has_value(); },
                      [this](QWidget* parent) { return makePurgeSheet(parent, Sheet::freeUp); },
                      [this] { explorer_.setPendingFreeUp(std::nullopt); }, {}, {}});
    // 5. The uninstall confirmation, with the Applications model. Closing it
    //    empties the pending list, so reopening needs a new request.
    sheetContent_[Sheet::uninstall] = [this](QWidget* parent) { return makeUninstallSheet(parent); };
    sheets_->add(Slot{QStringLiteral("sheet.uninstall"),
                      [this] { return apps_ && apps_->isUninstallSheetPresented(); }, content(Sheet::uninstall),
                      [this] { closeUninstallSheet(); }, {}, {}});
    // 6. The stage review; a minimized one survives its dismissal.
    sheetContent_[Sheet::stageReview] = [this](QWidget* parent) { return makeStageReviewSheet(parent); };
    sheets_->add(Slot{QStringLiteral("sheet.stageReview"), [this] { return explorer_.isStageReviewPresented(); },
                      content(Sheet::stageReview), [this] { explorer_.setIsStageReviewPresented(false); }, {},
                      [this] { stageReviewDidDismiss(); }});
    // 7. The Trash: a fresh model and sheet for every showing.
    sheetContent_[Sheet::trash] = [this](QWidget* parent) { return makeTrashSheet(parent); };
    sheets_->add(Slot{QStringLiteral("sheet.trash"), [this] { return explorer_.isTrashSheetPresented(); },
                      content(Sheet::trash), [this] { explorer_.setIsTrashSheetPresented(false); }, {}, {}});
    // 8. The Full Disk Access recommendation.
    sheets_->add(Slot{QStringLiteral("sheet.fullDiskAccess"), [this] { return explorer_.showFullDiskAccessSheet(); },
                      content(Sheet::fullDiskAccess), [this] { explorer_.setShowFullDiskAccessSheet(false); }, {},
                      {}});
    // The alerts join the same queue.
    for (const AlertKind kind : {AlertKind::cancelScan, AlertKind::quitApps, AlertKind::cleanupResult,
                                 AlertKind::scanError, AlertKind::clearChats, AlertKind::revealFailed,
                                 AlertKind::trashRefused}) {
        Slot slot;
        slot.isPresented = [this, kind] { return isAlertValuePresent(kind); };
        slot.content = [this, kind](QWidget* parent) { return makeAlert(kind, parent); };
        slot.clear = [this, kind] { clearAlertValue(kind); };
        slot.answered = [this, kind](QDialog& dialog, int) {
            auto& box = static_cast<QMessageBox&>(dialog);
            QAbstractButton* clicked = box.clickedButton();
            const int role = clicked ? box.buttonRole(clicked) : QMessageBox::RejectRole;
            alertClosed(kind, role, role == QMessageBox::DestructiveRole, clicked ? clicked->text() : QString());
        };
        sheets_->add(std::move(slot));
    }

    sheets_->watch(&explorer_, &ExplorerViewModel::isQuickLookPresentedChanged);
    sheets_->watch(&explorer_, &ExplorerViewModel::syntheticDetailChanged);
    sheets_->watch(&collector_, &CollectorViewModel::isPurgeSheetPresentedChanged);
    sheets_->watch(&explorer_, &ExplorerViewModel::pendingFreeUpChanged);
    sheets_->watch(&explorer_, &ExplorerViewModel::isStageReviewPresentedChanged);
    sheets_->watch(&explorer_, &ExplorerViewModel::isTrashSheetPresentedChanged);
    sheets_->watch(&explorer_, &ExplorerViewModel::showFullDiskAccessSheetChanged);
    sheets_->watch(&collector_, &CollectorViewModel::lastPurgeSummaryChanged);
    sheets_->watch(&explorer_, &ExplorerViewModel::scanErrorMessageChanged);
    if (apps_) {
        sheets_->watch(apps_, &ApplicationsViewModel::isUninstallSheetPresentedChanged);
        sheets_->watch(apps_, &ApplicationsViewModel::quitPromptChanged);
        connect(apps_, &ApplicationsViewModel::quitPromptChanged, this, &MainExplorerView::showQuitPrompt);
    }
}

void MainExplorerView::setSheetContent(Sheet sheet, SheetContent content)
{
    sheetContent_[sheet] = std::move(content);
    sheets_->update();
}

std::vector<DiskNode> MainExplorerView::freeUpBatchNodes(const std::vector<DiskNode>& nodes)
{
    return CleanupRun::freeUpBatchNodes(nodes);
}

std::vector<StagedItem> MainExplorerView::freeUpItems() const
{
    std::vector<StagedItem> items;
    if (!explorer_.pendingFreeUp()) return items;
    const Date now = std::chrono::system_clock::now();
    // Each item's identity is taken as the sheet lists it: the removal acts
    // only on the objects the person then confirms.
    for (DiskNode& node : freeUpBatchNodes(explorer_.pendingFreeUp()->nodes))
        items.push_back(StagedItem::examined(std::move(node), now));
    return items;
}

QDialog* MainExplorerView::makePurgeSheet(QWidget* parent, Sheet sheet)
{
    const bool freeUp = sheet == Sheet::freeUp;
    QPointer<MainExplorerView> guard(this);
    PurgeConfirmationSheetModel::Inputs inputs;
    inputs.items = freeUp ? freeUpItems() : collector_.stagedItems();
    inputs.title = freeUp ? "Free Up Space" : "Review Cleanup";
    inputs.allowsPermanentDeletion = true;
    inputs.context = freeUp ? CleanupOrigin::freeUpSpace : CleanupOrigin::collector;
    CleanupProgressModel& progress = cleanupOperation();
    inputs.isCleaning = progress.isRunning();
    inputs.cleanupProgress = progress.progress();
    inputs.cancellationRequested = progress.cancellationRequested();
    // What runs is what was confirmed: the items the sheet hands on.
    if (freeUp)
        inputs.onConfirm = [guard](PurgeMode mode, PurgeConfirmationSheetModel::Items items) {
            if (guard) guard->confirmFreeUp(std::move(items), mode);
        };
    else
        inputs.onConfirm = [guard](PurgeMode mode, PurgeConfirmationSheetModel::Items items) {
            if (guard) guard->confirmCollectorCleanup(mode, std::move(items));
        };
    inputs.onCancel = [guard, freeUp] {
        if (!guard) return;
        if (freeUp)
            guard->explorer_.setPendingFreeUp(std::nullopt);
        else
            guard->collector_.setIsPurgeSheetPresented(false);
    };
    inputs.onCancelCleanup = [guard] {
        if (guard) guard->cleanupOperation().requestCancellation();
    };
    // A staged application leaves with its launchers: the sheet lists them.
    if (!freeUp) inputs.companions = run_->companionsReader();
    // What the removal would not take, asked again as the sheet measures
    // (the disk may have been mounted since the item was staged), is
    // neither counted nor called safe.
    inputs.refusal = collector_.removalCheck();
    inputs.mapLinks = [guard] { return guard ? guard->explorer_.scanSession().mapLinks() : FreedSpace::MapLinks{}; };
    auto* dialog = new PurgeConfirmationSheet(
        std::make_unique<PurgeConfirmationSheetModel>(std::move(inputs), preflight(), explorer_.defaults()), parent);
    PurgeConfirmationSheetModel& model = dialog->model();
    connect(&progress, &CleanupProgressModel::isRunningChanged, dialog,
            [&progress, &model] { model.setIsCleaning(progress.isRunning()); });
    connect(&progress, &CleanupProgressModel::progressChanged, dialog,
            [&progress, &model] { model.setCleanupProgress(progress.progress()); });
    connect(&progress, &CleanupProgressModel::cancellationRequestedChanged, dialog,
            [&progress, &model] { model.setCancellationRequested(progress.cancellationRequested()); });
    if (freeUp)
        connect(&explorer_, &ExplorerViewModel::pendingFreeUpChanged, dialog, [this, &model] {
            if (explorer_.pendingFreeUp()) model.setItems(freeUpItems());
        });
    else
        connect(&collector_, &CollectorViewModel::stagedItemsChanged, dialog,
                [this, &model] { model.setItems(collector_.stagedItems()); });
    return dialog;
}

std::vector<StagedItem> MainExplorerView::uninstallItems() const
{
    std::vector<StagedItem> items;
    if (!apps_) return items;
    const Date now = std::chrono::system_clock::now();
    for (const InstalledApp& app : apps_->pendingUninstall()) items.push_back(StagedItem::examined(app.asDiskNode(), now));
    return items;
}

void MainExplorerView::closeUninstallSheet()
{
    if (!apps_) return;
    apps_->setIsUninstallSheetPresented(false);
    apps_->setPendingUninstall({});
}

QDialog* MainExplorerView::makeUninstallSheet(QWidget* parent)
{
    if (!apps_) return nullptr;
    QPointer<MainExplorerView> guard(this);
    PurgeConfirmationSheetModel::Inputs inputs;
    inputs.items = uninstallItems();
    inputs.title = apps_->uninstallSheetTitle();
    inputs.allowsPermanentDeletion = apps_->uninstallAllowsPermanentDeletion();
    inputs.context = CleanupOrigin::uninstall;
    inputs.note = apps_->uninstallNote();
    // The batch is not the cleanup model's: the sheet shows it running,
    // without progress, and takes no second confirmation meanwhile.
    inputs.isCleaning = run_->isUninstalling();
    inputs.onConfirm = [guard](PurgeMode mode, PurgeConfirmationSheetModel::Items items) {
        if (guard) guard->confirmUninstall(mode, std::move(items));
    };
    inputs.onCancel = [guard] {
        if (guard) guard->closeUninstallSheet();
    };
    // The uninstaller looks for a stop before each application.
    inputs.onCancelCleanup = [guard] {
        if (guard) guard->run_->stopUninstall();
    };
    // The launchers that go with the applications are listed and counted;
    // what an application frees follows its hard links as the maps know them.
    inputs.companions = run_->companionsReader();
    inputs.mapLinks = [guard] { return guard ? guard->explorer_.scanSession().mapLinks() : FreedSpace::MapLinks{}; };
    auto* dialog = new PurgeConfirmationSheet(
        std::make_unique<PurgeConfirmationSheetModel>(std::move(inputs), preflight(), explorer_.defaults()), parent);
    PurgeConfirmationSheetModel& model = dialog->model();
    connect(run_, &CleanupRun::isUninstallingChanged, dialog, [this, &model] {
        model.setIsCleaning(run_->isUninstalling());
        model.setCancellationRequested(run_->uninstallStopRequested());
    });
    connect(apps_, &ApplicationsViewModel::pendingUninstallChanged, dialog, [this, &model] {
        if (!apps_->pendingUninstall().empty()) model.setItems(uninstallItems());
    });
    return dialog;
}

QDialog* MainExplorerView::makeTrashSheet(QWidget* parent)
{
    std::shared_ptr<const TrashServicing> service =
        environment_.trashService
            ? environment_.trashService()
            : std::make_shared<TrashService>(platform::UserDirectories::trash(), AllocatedSizeCalculator::measuredBytes);
    QPointer<MainExplorerView> guard(this);
    auto authorize = [guard](std::string reason, std::function<void(AuthorizationResult)> done) {
        if (guard)
            guard->preflight().authorize(std::move(reason), std::move(done));
        else
            done(AuthorizationResult::denied());
    };
    auto onDeleted = [guard](std::vector<std::string> paths) {
        if (guard) guard->trashItemsDeleted(std::move(paths));
    };
    // The window keeps the model until the sheet has gone and no deletion
    // runs, so a deletion still refreshes the maps after the sheet closed.
    TrashViewModel::Environment trashEnvironment{environment_.trashPool, {}};
    trashEnvironment.mapLinks = [guard] {
        return guard ? guard->explorer_.scanSession().mapLinks() : FreedSpace::MapLinks{};
    };
    auto* model = new TrashViewModel(std::move(service), std::move(authorize), std::move(onDeleted),
                                     std::move(trashEnvironment), this);
    return new TrashSheet(
        model, [guard] { if (guard) guard->explorer_.setIsTrashSheetPresented(false); }, environment_.trashSheet,
        parent);
}

AccessPreflight& MainExplorerView::preflight() const
{
    // Read when the first confirmation sheet is built, not at start-up.
    if (!preflight_) preflight_ = &processPreflight();
    return *preflight_;
}

AppEnvironment& MainExplorerView::services() const
{
    if (!services_) services_ = &AppEnvironment::live();
    return *services_;
}

void MainExplorerView::runAfterSheet()
{
    std::function<void()> action = std::exchange(afterSheet_, nullptr);
    if (action) action();
}

void MainExplorerView::closeDetailThen(std::function<void()> action)
{
    afterSheet_ = std::move(action);
    explorer_.setSyntheticDetail(std::nullopt);
}

QDialog* MainExplorerView::makeStageReviewSheet(QWidget* parent)
{
    if (!explorer_.pendingStageReview()) return nullptr;
    QPointer<MainExplorerView> guard(this);
    StageReviewSheetModel::Callbacks callbacks;
    callbacks.onConfirm = [guard](std::vector<DiskNode> nodes) {
        if (!guard || !guard->explorer_.pendingStageReview()) return;
        const StageReview review = *guard->explorer_.pendingStageReview();
        guard->confirmStageReview(review, std::move(nodes));
    };
    callbacks.onReveal = [guard](const DiskNode& node) {
        if (guard) guard->revealNode(node);
    };
    callbacks.onCancel = [guard] {
        if (guard) guard->explorer_.closeStageReview();
    };
    callbacks.onMinimize = [guard] {
        if (guard) guard->explorer_.minimizeStageReview();
    };
    auto* sheet = new StageReviewSheet(std::make_shared<const StageReview>(*explorer_.pendingStageReview()),
                                       explorer_.pendingStageReviewFeed(), std::move(callbacks),
                                       explorer_.scheduler(), parent);
    // The sheet follows the explorer's review: a new one, or the free-up
    // review filled in, or its feed.
    const auto follow = [this, sheet] {
        if (explorer_.pendingStageReview())
            sheet->setReview(std::make_shared<const StageReview>(*explorer_.pendingStageReview()),
                             explorer_.pendingStageReviewFeed());
    };
    connect(&explorer_, &ExplorerViewModel::pendingStageReviewChanged, sheet, follow);
    connect(&explorer_, &ExplorerViewModel::pendingStageReviewFeedChanged, sheet, follow);
    return sheet;
}

void MainExplorerView::stageReviewDidDismiss()
{
    if (!explorer_.isStageReviewMinimized()) explorer_.closeStageReview();
    runAfterSheet();
}

void MainExplorerView::confirmStageReview(const StageReview& review, std::vector<DiskNode> nodes)
{
    const bool freesSpace = std::holds_alternative<StageReview::FreeUpSpace>(review.purpose());
    // The free-up sheet follows once the review has gone: the action is
    // parked before the review closes, whose dismissal runs it.
    if (freesSpace && !nodes.empty()) {
        QPointer<MainExplorerView> guard(this);
        afterSheet_ = [guard, nodes]() mutable {
            if (guard) guard->presentFreeUp(std::move(nodes));
        };
    }
    explorer_.closeStageReview();
    if (nodes.empty() || freesSpace) return;
    revealCollector();
    collector_.stageMany([nodes = std::move(nodes)] { return nodes; });
}

void MainExplorerView::presentFreeUp(std::vector<DiskNode> nodes)
{
    explorer_.setPendingFreeUp(FreeUpRequest(std::move(nodes)));
}

void MainExplorerView::trashItemsDeleted(std::vector<std::string> paths)
{
    refreshMapsAfterRemoval(std::move(paths));
    explorer_.refreshStorage(std::chrono::milliseconds(0));
}

// --- cleanup batches ----------------------------------------------------------------

std::function<ItemDetailsStream(const DiskNode&)> MainExplorerView::detailsReader()
{
    if (environment_.readDetails) return environment_.readDetails;
    // What deleting a folder frees asks the maps for the hard links in it.
    QPointer<MainExplorerView> guard(this);
    return [guard](const DiskNode& node) {
        auto environment = std::make_shared<ItemDetailsEnvironment>(ItemDetailsEnvironment::running());
        if (guard) environment->mapLinks = guard->explorer_.scanSession().mapLinks();
        return ItemDetailsReader::details(node, std::move(environment));
    };
}

void MainExplorerView::buildCleanupRun()
{
    CleanupRun::Environment run;
    run.cleanupService = [this] { return services().cleanupService; };
    run.uninstaller = [this] { return services().appUninstaller; };
    // Through the Applications model when there is one, so that the screen
    // sees the same running applications as the batch.
    if (apps_) run.refreshRunningApps = [this] { return std::optional(apps_->refreshRunningApps()); };
    run.runningAppPaths = environment_.runningAppPaths;
    run.pool = environment_.batchPool;
    run.applyRemovals = [this](std::vector<std::string> paths, std::function<void()> done) {
        refreshMapsAfterRemoval(std::move(paths), std::move(done));
    };
    run.refreshStorage = [this] { explorer_.refreshStorage(std::chrono::milliseconds(0)); };
    run.mapLinks = [this] { return explorer_.scanSession().mapLinks(); };
    run_ = new CleanupRun(collector_, std::move(run), this);
    connect(run_, &CleanupRun::resultArrived, this, &MainExplorerView::cleanupResultArrived);
    connect(run_, &CleanupRun::purgeRecorded, this, &MainExplorerView::cleanupRecorded);
    connect(run_, &CleanupRun::batchEnded, this, &MainExplorerView::cleanupBatchEnded);
    connect(run_, &CleanupRun::isUninstallingChanged, this, &MainExplorerView::isUninstallingChanged);
}

CleanupProgressModel& MainExplorerView::cleanupOperation() const
{
    return run_->progress();
}

bool MainExplorerView::isUninstalling() const
{
    return run_->isUninstalling();
}

int MainExplorerView::runningBatches() const
{
    return run_->runningBatches();
}

void MainExplorerView::confirmCollectorCleanup(PurgeMode mode, std::vector<StagedItem> items)
{
    run_->startCollectorCleanup(mode, std::move(items));
}

void MainExplorerView::confirmFreeUp(std::vector<StagedItem> items, PurgeMode mode)
{
    run_->startFreeUp(mode, std::move(items));
}

void MainExplorerView::confirmUninstall(PurgeMode mode, std::vector<StagedItem> items)
{
    if (apps_) run_->startUninstall(mode, std::move(items));
}

void MainExplorerView::cleanupResultArrived(CleanupOrigin origin)
{
    switch (origin) {
    case CleanupOrigin::collector: collector_.setIsPurgeSheetPresented(false); break;
    case CleanupOrigin::freeUpSpace: explorer_.setPendingFreeUp(std::nullopt); break;
    case CleanupOrigin::uninstall: closeUninstallSheet(); break;
    }
}

void MainExplorerView::cleanupRecorded(CleanupOrigin origin, const PurgeSummary& result)
{
    if (origin == CleanupOrigin::freeUpSpace) return;
    // Also when a Collector batch held no application: a hint clears or
    // stays.
    if (apps_) apps_->didFinishUninstall(result);
    if (origin == CleanupOrigin::collector && environment_.didFinishUninstall) environment_.didFinishUninstall(result);
}

void MainExplorerView::cleanupBatchEnded()
{
    emit batchEnded();
    if (run_->runningBatches() == 0 && closeAfterBatch_) {
        closeAfterBatch_ = false;
        if (QWidget* top = watchedWindow_) top->close();
    }
}

void MainExplorerView::refreshMapsAfterRemoval(std::vector<std::string> paths, std::function<void()> done)
{
    if (paths.empty()) {
        if (done) done();
        return;
    }
    explorer_.scanSession().applyRemovals(std::move(paths)).then(this, [done = std::move(done)](Done) {
        if (done) done();
    });
}

void MainExplorerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Its window paints no frame with a view half made (FrameSettling).
    FrameSettling::settleBeforePainting(window());
    // The top-level window's close is watched for running batches.
    QWidget* top = window();
    if (top == watchedWindow_) return;
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = top;
    if (top != this) top->installEventFilter(this);
}

namespace {

// Where a person reads `widget` in `top`, whatever is scrolled: the place
// of each scrolling area it lies in (outermost first), then its own box in
// the innermost one's content. Controls of one area follow each other as
// they stand in it, and the area stands among the rest as a whole, so the
// order stays the same while the focus scrolls an area along.
struct ReadingPlace {
    std::vector<QPoint> areas;
    QRect box;
};

ReadingPlace readingPlace(const QWidget* widget, const QWidget* top)
{
    ReadingPlace place;
    bool boxed = false;
    QPoint at;
    const auto close = [&] {
        if (boxed) {
            place.areas.push_back(at);
        } else {
            place.box = QRect(at, widget->size());
            boxed = true;
        }
        at = QPoint();
    };
    for (const QWidget* w = widget; w && w != top; w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(parent); area && area->viewport() == w) close();
        // A scrolled content's own place is the scroll offset: left out.
        const auto* area = parent ? qobject_cast<const QScrollArea*>(parent->parentWidget()) : nullptr;
        if (!area || area->widget() != w) at += w->pos();
    }
    close();
    std::reverse(place.areas.begin(), place.areas.end());
    return place;
}

}  // namespace

std::vector<QWidget*> MainExplorerView::tabStops(const QWidget* placed) const
{
    // The regions in the order Tab visits them, as they stand on screen:
    // the toolbar above all, the sidebar on the left, the canvas, the
    // drawer under it (inside the canvas column, so looked for first), and
    // the inspector on the right.
    const std::array<const QWidget*, 5> regions{toolbar_, sidebarPane(), canvasColumn(), drawerSlot_, inspectorPane()};
    const auto regionOf = [&regions](const QWidget* widget) -> std::size_t {
        if (regions[3] && regions[3]->isAncestorOf(widget)) return 3;
        for (std::size_t i = 0; i < regions.size(); ++i)
            if (i != 3 && regions[i] && (regions[i] == widget || regions[i]->isAncestorOf(widget))) return i;
        return regions.size();
    };
    struct Found {
        std::size_t region;
        ReadingPlace at;
        QWidget* widget;
    };
    std::vector<Found> found;
    const QWidget* top = window();
    for (QWidget* w = top->nextInFocusChain(); w && w != top; w = w->nextInFocusChain()) {
        if (w != placed && (!isAncestorOf(w) || !w->isVisibleTo(top) || !w->isEnabled() ||
                            !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy()))
            continue;
        const std::size_t region = regionOf(w);
        if (region >= regions.size()) continue;
        found.push_back({region, readingPlace(w, top), w});
    }
    // By region, and within one as a person reads it: line by line from
    // the top, each line from the left. Controls whose heights overlap by
    // half the lower one's stand on one line, though their tops differ (a
    // small button beside a tall field).
    const auto above = [](QPoint a, QPoint b) { return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x(); };
    const auto sameArea = [](const Found& a, const Found& b) {
        return a.region == b.region && a.at.areas == b.at.areas;
    };
    // The places from the window down: each scrolling area's, then the
    // control's own, each in the coordinates of the one before.
    const auto path = [](const ReadingPlace& place) {
        std::vector<QPoint> points = place.areas;
        points.push_back(place.box.topLeft());
        return points;
    };
    std::stable_sort(found.begin(), found.end(), [&](const Found& a, const Found& b) {
        if (a.region != b.region) return a.region < b.region;
        const std::vector<QPoint> pa = path(a.at);
        const std::vector<QPoint> pb = path(b.at);
        return std::lexicographical_compare(pa.begin(), pa.end(), pb.begin(), pb.end(), above);
    });
    for (auto line = found.begin(); line != found.end();) {
        const QRect first = line->at.box;
        const auto end = std::find_if(line + 1, found.end(), [&](const Found& f) {
            const int overlap = std::min(first.bottom(), f.at.box.bottom()) - std::max(first.top(), f.at.box.top());
            return !sameArea(*line, f) || overlap * 2 < std::min(first.height(), f.at.box.height());
        });
        std::stable_sort(line, end, [](const Found& a, const Found& b) { return a.at.box.x() < b.at.box.x(); });
        line = end;
    }
    std::vector<QWidget*> stops;
    for (const Found& f : found) {
        const QString group = FocusGroup::of(f.widget);
        if (!stops.empty() && !group.isEmpty() && FocusGroup::of(stops.back()) == group) {
            // A group is entered at its chosen member (the chart on screen,
            // the place shown), else at its first.
            if (FocusGroup::isChosen(f.widget) && !FocusGroup::isChosen(stops.back())) stops.back() = f.widget;
            continue;
        }
        stops.push_back(f.widget);
    }
    return stops;
}

bool MainExplorerView::focusNextPrevChild(bool next)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !isAncestorOf(focus)) return QWidget::focusNextPrevChild(next);
    const std::vector<QWidget*> stops = tabStops();
    if (stops.empty()) return QWidget::focusNextPrevChild(next);
    // A member of a group stands at its group's stop.
    auto at = std::find(stops.begin(), stops.end(), focus);
    if (at == stops.end() && !FocusGroup::of(focus).isEmpty())
        at = std::find_if(stops.begin(), stops.end(),
                          [focus](const QWidget* stop) { return FocusGroup::of(stop) == FocusGroup::of(focus); });
    if (at == stops.end()) {
        // The keyboard on a control that is no stop of its own (a chart's
        // picture it was put on): Tab goes on from where it stands.
        std::vector<QWidget*> around = tabStops(focus);
        const auto here = std::find(around.begin(), around.end(), focus);
        if (here == around.end() || around.size() < 2) return QWidget::focusNextPrevChild(next);
        const auto count = static_cast<std::ptrdiff_t>(around.size());
        const auto index = here - around.begin();
        around[static_cast<std::size_t>((index + (next ? 1 : count - 1)) % count)]->setFocus(
            next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    const auto index = at - stops.begin();
    const auto count = static_cast<std::ptrdiff_t>(stops.size());
    QWidget* target = stops[static_cast<std::size_t>((index + (next ? 1 : count - 1)) % count)];
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void MainExplorerView::fitDrawer()
{
    fitCanvasSpacing();
    if (!drawer_ || !drawerColumn_) return;
    // The room the column leaves the drawer: its height less what every
    // other row needs at least (the drawer's own fixed height is in the
    // column's minimum).
    const int others = drawerColumn_->layout()->minimumSize().height() - drawer_->height();
    int room = drawerColumn_->height() - others;
    // Beside the sunburst the drawer lowers to leave the rings their least
    // square, below its usual least height once the canvas has closed up;
    // where even that does not, it gives way (givePanesWay).
    if (const std::optional<double> side = chartSideNeeded())
        room = std::min(room, static_cast<int>(chartHeightWithoutDrawer() - *side));
    drawer_->setRoom(room, canvasCompact_);
}

bool MainExplorerView::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == drawerColumn_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) ||
        (watched == canvas_ && event->type() == QEvent::Resize))
        fitDrawer();
    // A window of another height may leave the sunburst too little room.
    if (watched == drawerColumn_ && event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->size().height() != resize->oldSize().height()) givePanesWay();
    }
    if (toolbar_ && watched == static_cast<QObject*>(toolbar_->collectorButton()) && collectorButtonEvent(event))
        return true;
    if (watched == watchedWindow_ && event->type() == QEvent::Close && run_->runningBatches() > 0) {
        // Not in the middle of an item: stop after it, close afterwards.
        event->ignore();
        closeAfterBatch_ = true;
        run_->stopAll();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// --- folder chooser, activation, scans -------------------------------------------

void MainExplorerView::chooseFolder(std::function<void(bool, std::optional<std::string>)> completion)
{
    auto done = [completion = std::move(completion)](std::optional<QString> chosen) {
        std::optional<std::string> folder = chosen ? existingFolder(*chosen) : std::nullopt;
        const bool accepted = folder.has_value();
        completion(accepted, std::move(folder));
    };
    if (environment_.chooseFolder)
        environment_.chooseFolder(window(), std::move(done));
    else
        defaultChooseFolder(window(), std::move(done));
}

void MainExplorerView::refreshAfterActivation()
{
    explorer_.refreshFullDiskAccessStatus();
    explorer_.refreshStorage(std::chrono::seconds(2));
}

void MainExplorerView::scanDisplayedTarget()
{
    const ScanTarget& target = explorer_.displayedTarget();
    if (target.kind() == ScanTarget::Kind::thisMac)
        explorer_.scanThisMac();
    else
        explorer_.scanFolder(target.path());
}

// --- the pane row ----------------------------------------------------------------

PaneRow::PaneRow(MainExplorerView& root, QWidget* canvasColumn, QWidget* parent)
    : QWidget(parent),
      root_(root),
      sidebar_(filledPane(ThemeColors::chromeBackground(), QStringLiteral("sidebar"), this)),
      inspector_(filledPane(ThemeColors::chromeBackground(), QStringLiteral("inspector"), this)),
      canvas_(canvasColumn)
{
    setObjectName(QStringLiteral("paneRow"));
    canvas_->setParent(this);
    sidebarHandle_ = new PaneResizeHandle(
        PaneResizeHandle::PaneSide::leading,
        {[this](double t) { root_.resizeSidebar(t); }, [this] { root_.endPaneDrag(); },
         [this] { root_.resetSidebar(); }},
        this);
    sidebarHandle_->setObjectName(QStringLiteral("sidebarHandle"));
    inspectorHandle_ = new PaneResizeHandle(
        PaneResizeHandle::PaneSide::trailing,
        {[this](double t) { root_.resizeInspector(t); }, [this] { root_.endPaneDrag(); },
         [this] { root_.resetInspector(); }},
        this);
    inspectorHandle_->setObjectName(QStringLiteral("inspectorHandle"));
    canvas_->show();
}

void PaneRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (animation_) return;
    relayout();
    // A window of another width may leave the drawer too little room.
    if (event->size().width() != event->oldSize().width()) root_.givePanesWay();
}

void PaneRow::relayout()
{
    if (animation_) {
        animation_->deleteLater();
        animation_.clear();
    }
    place(root_.paneLayout(width()));
}

void PaneRow::animateTo(double response)
{
    const PaneLayout from = shown_;
    const PaneLayout to = root_.paneLayout(width());
    if (animation_) animation_->deleteLater();
    QVariantAnimation* spring = Motion::spring(response, 0.85, this);
    animation_ = spring;
    connect(spring, &QVariantAnimation::valueChanged, this, [this, spring, from, to](const QVariant& value) {
        if (animation_ != spring) return;
        const double t = value.toDouble();
        PaneLayout now = to;
        now.sidebar = std::max(0.0, from.sidebar + (to.sidebar - from.sidebar) * t);
        now.inspector = std::max(0.0, from.inspector + (to.inspector - from.inspector) * t);
        place(now);
    });
    connect(spring, &QVariantAnimation::finished, this, [this, spring] {
        if (animation_ != spring) return;
        animation_.clear();
        spring->deleteLater();
        place(root_.paneLayout(width()));
    });
    Motion::run(spring, 0.0, 1.0);
}

void PaneRow::place(const PaneLayout& layout)
{
    shown_ = layout;
    const int h = height();
    const int w = width();
    const int sidebar = static_cast<int>(std::lround(layout.sidebar));
    const int inspector = static_cast<int>(std::lround(layout.inspector));
    const bool showsSidebar = sidebar > 0;
    const bool showsInspector = inspector > 0;

    sidebar_->setVisible(showsSidebar);
    if (showsSidebar) sidebar_->setGeometry(0, 0, sidebar, h);
    inspector_->setVisible(showsInspector);
    if (showsInspector) inspector_->setGeometry(w - inspector, 0, inspector, h);

    // Each visible side pane brings a 1-pixel divider, drawn by its handle.
    const int canvasX = sidebar + (showsSidebar ? 1 : 0);
    const int canvasRight = w - inspector - (showsInspector ? 1 : 0);
    canvas_->setGeometry(canvasX, 0, std::max(0, canvasRight - canvasX), h);

    // The handle's 9-pixel frame is centred on its divider and drawn above
    // both neighbours. A pane that is leaving has no handle.
    const bool sidebarHandle = showsSidebar && root_.explorer().isSidebarVisible();
    sidebarHandle_->setVisible(sidebarHandle);
    if (sidebarHandle) {
        sidebarHandle_->setGeometry(sidebar - PaneResizeHandle::overlap, 0, PaneResizeHandle::hitWidth, h);
        sidebarHandle_->raise();
    }
    const bool inspectorHandle = showsInspector && root_.explorer().isInspectorVisible();
    inspectorHandle_->setVisible(inspectorHandle);
    if (inspectorHandle) {
        inspectorHandle_->setGeometry(canvasRight - PaneResizeHandle::overlap, 0, PaneResizeHandle::hitWidth, h);
        inspectorHandle_->raise();
    }
}

}  // namespace brackwyn

#include "moc_MainExplorerView.cpp"
